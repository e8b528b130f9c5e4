#include "platform/audio/PipeWireSystemSound.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform {

struct PipeWireSystemSound::Link {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook streamListener{};
  OnSamples onSamples;
  std::atomic<bool> active{false};

  ~Link() {
    if (loop) pw_thread_loop_stop(loop);
    if (stream) pw_stream_destroy(stream);
    if (core) pw_core_disconnect(core);
    if (context) pw_context_destroy(context);
    if (loop) pw_thread_loop_destroy(loop);
  }

  // One cycle of the stream, on its PipeWire thread: the buffer's samples as they came.
  static void process(void* data) {
    auto* self = static_cast<Link*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream);
    if (!buffer) return;
    const spa_buffer* b = buffer->buffer;
    if (self->active.load() && b->n_datas > 0 && b->datas[0].data && b->datas[0].chunk) {
      const spa_data& d = b->datas[0];
      const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
      const uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
      std::vector<float> samples(size / sizeof(float));
      if (!samples.empty()) std::memcpy(samples.data(), static_cast<const uint8_t*>(d.data) + offset,
                                        samples.size() * sizeof(float));
      if (self->onSamples) self->onSamples(std::move(samples));
    }
    pw_stream_queue_buffer(self->stream, buffer);
  }
};

std::unique_ptr<PipeWireSystemSound> PipeWireSystemSound::make(OnSamples onSamples, std::string* why) {
  auto fail = [&](const char* text) -> std::unique_ptr<PipeWireSystemSound> {
    if (why) *why = text;
    return nullptr;
  };
  pw_init(nullptr, nullptr);
  auto link = std::make_unique<Link>();
  link->onSamples = std::move(onSamples);
  link->loop = pw_thread_loop_new("vorn-system-sound", nullptr);
  if (!link->loop) return fail("The PipeWire thread could not be made.");
  link->context = pw_context_new(pw_thread_loop_get_loop(link->loop), nullptr, 0);
  if (!link->context) return fail("The PipeWire context could not be made.");
  if (pw_thread_loop_start(link->loop) != 0) return fail("The PipeWire thread did not start.");
  pw_thread_loop_lock(link->loop);
  link->core = pw_context_connect(link->context, nullptr, 0);
  if (!link->core) {
    pw_thread_loop_unlock(link->loop);
    return fail(noDaemon);
  }
  // What plays to the default output, as the session manager links a sink's capture.
  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                           PW_KEY_MEDIA_ROLE, "Music", PW_KEY_NODE_NAME, "vorn-system-sound",
                                           PW_KEY_STREAM_CAPTURE_SINK, "true", nullptr);
  link->stream = pw_stream_new(link->core, "vorn-system-sound", props);
  if (!link->stream) {
    pw_thread_loop_unlock(link->loop);
    return fail("The PipeWire capture stream was not created.");
  }
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.process = &Link::process;
    return e;
  }();
  pw_stream_add_listener(link->stream, &link->streamListener, &events, link.get());
  uint8_t storage[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_F32;
  info.rate = rate;
  info.channels = channels;
  info.position[0] = SPA_AUDIO_CHANNEL_FL;
  info.position[1] = SPA_AUDIO_CHANNEL_FR;
  const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
  const int connected =
      pw_stream_connect(link->stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  pw_thread_loop_unlock(link->loop);
  if (connected < 0) return fail("The PipeWire capture stream did not connect.");
  return std::unique_ptr<PipeWireSystemSound>(new PipeWireSystemSound(std::move(link)));
}

PipeWireSystemSound::PipeWireSystemSound(std::unique_ptr<Link> link) : link_(std::move(link)) {}

PipeWireSystemSound::~PipeWireSystemSound() = default;

void PipeWireSystemSound::setActive(bool active) { link_->active.store(active); }

}  // namespace platform
