#include "platform/audio/PipeWireSource.h"

#include "platform/audio/SampleRing.h"

#ifdef VORN_HAVE_PIPEWIRE
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#endif

#include <algorithm>
#include <cstdint>

namespace platform {

#ifdef VORN_HAVE_PIPEWIRE

struct PipeWireSource::Impl {
  std::unique_ptr<SampleRing> ring;
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  bool positioned = false;
  uint64_t position = 0;  // the next ring position to play

  // On PipeWire's real-time thread: the next stretch of the ring, silence
  // where the ring has nothing yet. A reader too far behind or ahead starts
  // again just behind the newest frames.
  static void process(void* data) {
    auto* self = static_cast<Impl*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(self->stream);
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    if (!d.data) {
      pw_stream_queue_buffer(self->stream, b);
      return;
    }
    uint32_t frames = d.maxsize / sizeof(float);
    if (b->requested) frames = std::min<uint32_t>(frames, uint32_t(b->requested));
    const uint64_t end = self->ring->written();
    if (!self->positioned || self->position + self->ring->capacity() < end || self->position > end) {
      self->position = end > frames ? end - frames : 0;
      self->positioned = true;
    }
    self->ring->copy(self->position, static_cast<float*>(d.data), frames);
    self->position += frames;
    d.chunk->offset = 0;
    d.chunk->stride = sizeof(float);
    d.chunk->size = frames * sizeof(float);
    pw_stream_queue_buffer(self->stream, b);
  }

  ~Impl() {
    if (loop) pw_thread_loop_stop(loop);
    if (stream) pw_stream_destroy(stream);
    if (core) pw_core_disconnect(core);
    if (context) pw_context_destroy(context);
    if (loop) pw_thread_loop_destroy(loop);
  }
};

std::unique_ptr<PipeWireSource> PipeWireSource::open(const std::string& microphoneRing, std::string* why) {
  auto fail = [&](const char* text) -> std::unique_ptr<PipeWireSource> {
    if (why) *why = text;
    return nullptr;
  };
  pw_init(nullptr, nullptr);
  auto impl = std::make_unique<Impl>();
  impl->ring = SampleRing::open(microphoneRing, false);
  if (!impl->ring) return fail("microphone ring not found");
  impl->loop = pw_thread_loop_new("wendrel", nullptr);
  if (!impl->loop) return fail("no PipeWire loop");
  impl->context = pw_context_new(pw_thread_loop_get_loop(impl->loop), nullptr, 0);
  if (!impl->context) return fail("no PipeWire context");
  impl->core = pw_context_connect(impl->context, nullptr, 0);
  if (!impl->core) return fail("no PipeWire daemon answers");
  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                           PW_KEY_MEDIA_CLASS, "Audio/Source", PW_KEY_NODE_NAME, "Wendrel",
                                           PW_KEY_NODE_DESCRIPTION, "Wendrel", nullptr);
  impl->stream = pw_stream_new(impl->core, "Wendrel", props);
  if (!impl->stream) return fail("PipeWire stream not created");
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.process = &Impl::process;
    return e;
  }();
  pw_stream_add_listener(impl->stream, &impl->listener, &events, impl.get());
  uint8_t buffer[1024];
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, buffer, sizeof buffer);
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_F32;
  info.rate = 48000;
  info.channels = 1;
  info.position[0] = SPA_AUDIO_CHANNEL_MONO;
  const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
  const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
  if (pw_stream_connect(impl->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) != 0) {
    return fail("PipeWire stream not connected");
  }
  if (pw_thread_loop_start(impl->loop) != 0) return fail("PipeWire loop not started");
  std::unique_ptr<PipeWireSource> source(new PipeWireSource);
  source->impl_ = std::move(impl);
  return source;
}

#else

struct PipeWireSource::Impl {};

std::unique_ptr<PipeWireSource> PipeWireSource::open(const std::string&, std::string* why) {
  if (why) *why = "built without PipeWire";
  return nullptr;
}

#endif

PipeWireSource::~PipeWireSource() = default;

}  // namespace platform
