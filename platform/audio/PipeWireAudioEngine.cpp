#include "platform/audio/PipeWireAudioEngine.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/AudioDevices.h"
#include "platform/linux/LidState.h"

namespace platform {

namespace {

const char* prop(const spa_dict* props, const char* key) {
  const char* v = props ? spa_dict_lookup(props, key) : nullptr;
  return v ? v : "";
}

uint32_t transportOf(const spa_dict* props) {
  const std::string api = prop(props, "device.api"), name = prop(props, PW_KEY_NODE_NAME),
                    factory = prop(props, PW_KEY_FACTORY_NAME), cls = prop(props, PW_KEY_MEDIA_CLASS);
  if (api.find("bluez") != std::string::npos) return fourCharCode("blue");
  if (name.find("usb") != std::string::npos) return fourCharCode("usb ");
  if (factory.find("null-audio-sink") != std::string::npos || cls.find("Virtual") != std::string::npos ||
      std::string(prop(props, PW_KEY_NODE_VIRTUAL)) == "true")
    return fourCharCode("virt");
  return fourCharCode("bltn");
}

// The name in a default-node value ({"name": "..."}).
std::optional<std::string> defaultName(const char* value) {
  if (!value) return std::nullopt;
  boost::system::error_code ec;
  auto v = boost::json::parse(value, ec);
  if (ec || !v.is_object()) return std::nullopt;
  if (auto* n = v.as_object().if_contains("name"); n && n->is_string()) return std::string(n->as_string());
  return std::nullopt;
}

// One connection to the daemon on a PipeWire thread of its own, with the
// registry's audio nodes kept up to date.
struct PipeWireLink {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  pw_metadata* metadata = nullptr;
  spa_hook coreListener{}, registryListener{}, metadataListener{};
  int pending = -1;
  bool synced = false;
  bool broken = false;
  std::vector<PipeWireAudioSystem::Node> nodes;
  std::optional<std::string> defaultSource;
  // Audio nodes came or went, or the daemon went away; on the PipeWire thread.
  std::function<void()> changed;

  static void onDone(void* data, uint32_t id, int seq) {
    auto* self = static_cast<PipeWireLink*>(data);
    if (id == PW_ID_CORE && seq == self->pending) {
      self->synced = true;
      pw_thread_loop_signal(self->loop, false);
    }
  }
  static void onError(void* data, uint32_t id, int, int res, const char*) {
    auto* self = static_cast<PipeWireLink*>(data);
    if (id == PW_ID_CORE && res == -EPIPE) {
      self->broken = true;
      pw_thread_loop_signal(self->loop, false);
      if (self->changed) self->changed();
    }
  }
  static int onProperty(void* data, uint32_t, const char* key, const char*, const char* value) {
    auto* self = static_cast<PipeWireLink*>(data);
    if (key && std::strcmp(key, "default.audio.source") == 0) self->defaultSource = defaultName(value);
    return 0;
  }
  static void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
    auto* self = static_cast<PipeWireLink*>(data);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
      if (self->metadata || std::string(prop(props, "metadata.name")) != "default") return;
      self->metadata =
          static_cast<pw_metadata*>(pw_registry_bind(self->registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
      static const pw_metadata_events events = [] {
        pw_metadata_events e{};
        e.version = PW_VERSION_METADATA_EVENTS;
        e.property = &PipeWireLink::onProperty;
        return e;
      }();
      if (self->metadata) pw_metadata_add_listener(self->metadata, &self->metadataListener, &events, self);
      return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
    const std::string cls = prop(props, PW_KEY_MEDIA_CLASS);
    if (!cls.starts_with("Audio/Source") && !cls.starts_with("Audio/Sink") && cls != "Audio/Duplex") return;
    PipeWireAudioSystem::Node node;
    node.mediaClass = cls;
    node.info.id = id;
    node.info.uid = prop(props, PW_KEY_NODE_NAME);
    node.info.name = prop(props, PW_KEY_NODE_DESCRIPTION);
    if (node.info.name.empty()) node.info.name = node.info.uid;
    node.info.transport = transportOf(props);
    node.info.inputStreams = node.sink() ? 0 : 1;
    self->nodes.push_back(std::move(node));
    if (self->synced && self->changed) self->changed();
  }
  static void onGlobalRemove(void* data, uint32_t id) {
    auto* self = static_cast<PipeWireLink*>(data);
    const auto before = self->nodes.size();
    std::erase_if(self->nodes, [id](const auto& n) { return n.info.id == id; });
    if (self->nodes.size() != before && self->synced && self->changed) self->changed();
  }

  // Connects and lists the registry; a failure as its text.
  std::optional<std::string> open(const char* name) {
    pw_init(nullptr, nullptr);
    loop = pw_thread_loop_new(name, nullptr);
    if (!loop) return "No PipeWire loop.";
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (!context) return "No PipeWire context.";
    if (pw_thread_loop_start(loop) != 0) return "The PipeWire thread did not start.";
    pw_thread_loop_lock(loop);
    core = pw_context_connect(context, nullptr, 0);
    if (!core) {
      pw_thread_loop_unlock(loop);
      return std::string(PipeWireAudioSystem::noDaemon);
    }
    static const pw_core_events coreEvents = [] {
      pw_core_events e{};
      e.version = PW_VERSION_CORE_EVENTS;
      e.done = &PipeWireLink::onDone;
      e.error = &PipeWireLink::onError;
      return e;
    }();
    pw_core_add_listener(core, &coreListener, &coreEvents, this);
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    static const pw_registry_events registryEvents = [] {
      pw_registry_events e{};
      e.version = PW_VERSION_REGISTRY_EVENTS;
      e.global = &PipeWireLink::onGlobal;
      e.global_remove = &PipeWireLink::onGlobalRemove;
      return e;
    }();
    pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
    // Twice: the first lists the globals, the second the default metadata they bound.
    bool ok = syncLocked() && syncLocked();
    pw_thread_loop_unlock(loop);
    if (!ok) return std::string(PipeWireAudioSystem::noDaemon);
    return std::nullopt;
  }

  // With the loop locked: waits for the daemon to answer everything sent so far.
  bool syncLocked() {
    synced = false;
    pending = pw_core_sync(core, PW_ID_CORE, pending);
    // Waits as long as a busy machine may need, never forever.
    for (int tries = 0; !synced && !broken && tries < 10; ++tries) pw_thread_loop_timed_wait(loop, 1);
    return synced && !broken;
  }

  ~PipeWireLink() {
    if (loop) pw_thread_loop_stop(loop);
    if (metadata) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(metadata));
    if (registry) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    if (core) pw_core_disconnect(core);
    if (context) pw_context_destroy(context);
    if (loop) pw_thread_loop_destroy(loop);
  }
};

class PipeWireEngine : public AudioEngine {
 public:
  explicit PipeWireEngine(std::shared_ptr<const PipeWireAudioSystem> system) : system_(std::move(system)) {
    notifier_ = std::thread([this] { notify(); });
  }
  ~PipeWireEngine() override {
    {
      std::lock_guard g(lock_);
      notifyQuit_ = true;
      changed_ = nullptr;
    }
    notifyWake_.notify_all();
    // The last holder may be a handler running on the notifier itself; else a
    // handler under way (which may start the engine again) ends before the stop.
    if (notifier_.get_id() == std::this_thread::get_id()) notifier_.detach();
    else notifier_.join();
    stop();
  }

  AudioStreamFormat inputFormat() const override { return {PipeWireAudioSystem::captureRate, 1}; }

  std::optional<Status> setInputDevice(uint32_t deviceId) override {
    for (const auto& n : system_->snapshot().nodes)
      if (n.info.id == deviceId) {
        std::lock_guard g(lock_);
        target_ = n;
        return AudioStatuses::ok;
      }
    return AudioStatuses::badObject;
  }

  void installTap(uint32_t frames, std::function<void(const AudioBuffer&)> tap) override {
    std::lock_guard g(lock_);
    tapFrames_ = std::max<uint32_t>(frames, 1);
    tap_ = std::move(tap);
    pending_.clear();
  }
  void removeTap() override {
    std::lock_guard g(lock_);
    tap_ = nullptr;
    pending_.clear();
  }

  void connectPlayer(AudioStreamFormat format) override {
    std::lock_guard g(lock_);
    playerFormat_ = format;
  }

  std::optional<std::string> start() override {
    // The owner and a configuration-change handler on the notifier may both start and stop.
    std::lock_guard control(control_);
    if (link_ && running_) return std::nullopt;
    stop();  // after a configuration change: the streams are made anew
    auto link = std::make_unique<PipeWireLink>();
    link->changed = [this] { configurationChanged(); };
    if (auto failed = link->open("vorn-audio")) return failed;
    pw_thread_loop_lock(link->loop);
    std::optional<std::string> failure;
    bool wantCapture = false;
    std::optional<AudioStreamFormat> player;
    std::optional<PipeWireAudioSystem::Node> target;
    {
      std::lock_guard g(lock_);
      wantCapture = bool(tap_);
      player = playerFormat_;
      target = target_;
    }
    if (wantCapture) failure = connectCapture(*link, target);
    if (!failure && player) failure = connectPlayback(*link, *player);
    if (!failure && !link->syncLocked()) failure = std::string(PipeWireAudioSystem::noDaemon);
    pw_thread_loop_unlock(link->loop);
    if (failure) {
      destroyStreams(*link);
      return failure;
    }
    link_ = std::move(link);
    running_ = true;
    return std::nullopt;
  }

  void stop() override {
    std::lock_guard control(control_);
    if (!link_) return;
    destroyStreams(*link_);
    running_ = false;
    if (pw_thread_loop_in_thread(link_->loop)) {
      // Called from one of the link's own callbacks (a completion that held the
      // engine's last owner): its thread cannot stop and join itself, so another
      // thread ends it once this callback has returned.
      std::thread([link = std::move(link_)]() mutable { link.reset(); }).detach();
      return;
    }
    link_.reset();
  }

  bool isRunning() const override { return running_; }

  void onConfigurationChange(std::function<void()> handler) override {
    std::lock_guard g(lock_);
    changed_ = std::move(handler);
  }

  void play() override {
    std::lock_guard g(lock_);
    playing_ = true;
  }
  void stopPlayer() override {
    std::lock_guard g(lock_);
    playing_ = false;
    queue_.clear();
  }
  void schedule(AudioBuffer buffer, std::function<void()> playedBack) override {
    std::lock_guard g(lock_);
    queue_.push_back({std::move(buffer), std::move(playedBack), 0});
  }
  std::optional<AudioPlayerTime> playerTime() const override {
    std::lock_guard g(lock_);
    if (!rendered_ || !playerFormat_) return std::nullopt;
    return AudioPlayerTime{renderedFrames_, playerFormat_->sampleRate};
  }

 private:
  struct Scheduled {
    AudioBuffer buffer;
    std::function<void()> playedBack;
    std::size_t at = 0;
  };

  static const spa_pod* rawFormat(spa_pod_builder& b, double rate, uint32_t channels) {
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = uint32_t(rate);
    info.channels = channels;
    for (uint32_t c = 0; c < channels && c < SPA_AUDIO_MAX_CHANNELS; ++c)
      info.position[c] = channels == 1 ? SPA_AUDIO_CHANNEL_MONO : (c == 0 ? SPA_AUDIO_CHANNEL_FL : SPA_AUDIO_CHANNEL_FR);
    return spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info);
  }

  static void onCapture(void* data) { static_cast<PipeWireEngine*>(data)->captureCycle(); }
  static void onPlayback(void* data) { static_cast<PipeWireEngine*>(data)->playbackCycle(); }
  static void onStreamState(void* data, pw_stream_state, pw_stream_state state, const char*) {
    if (state == PW_STREAM_STATE_ERROR) static_cast<PipeWireEngine*>(data)->configurationChanged();
  }

  // One stream of the engine, linked by the session manager, in 32-bit float
  // at `format`; a failure as its text ("capture" or "playback" in it).
  std::optional<std::string> connectStream(PipeWireLink& link, bool capture, pw_properties* props,
                                           AudioStreamFormat format) {
    const char* kind = capture ? "capture" : "playback";
    const char* name = capture ? "vorn-microphone" : "vorn-player";
    pw_properties_set(props, PW_KEY_MEDIA_TYPE, "Audio");
    pw_properties_set(props, PW_KEY_MEDIA_CATEGORY, capture ? "Capture" : "Playback");
    pw_properties_set(props, PW_KEY_MEDIA_ROLE, "Communication");
    pw_properties_set(props, PW_KEY_NODE_NAME, name);
    pw_stream*& stream = capture ? capture_ : playback_;
    stream = pw_stream_new(link.core, name, props);
    if (!stream) return std::string("The PipeWire ") + kind + " stream was not created.";
    static const auto eventsFor = [](void (*process)(void*)) {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.process = process;
      e.state_changed = &PipeWireEngine::onStreamState;
      return e;
    };
    static const pw_stream_events captureEvents = eventsFor(&PipeWireEngine::onCapture);
    static const pw_stream_events playbackEvents = eventsFor(&PipeWireEngine::onPlayback);
    pw_stream_add_listener(stream, capture ? &captureListener_ : &playbackListener_,
                           capture ? &captureEvents : &playbackEvents, this);
    uint8_t buffer[1024];
    spa_pod_builder b{};
    spa_pod_builder_init(&b, buffer, sizeof buffer);
    const spa_pod* params[1] = {rawFormat(b, format.sampleRate, format.channels)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
    if (pw_stream_connect(stream, capture ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) != 0)
      return std::string("The PipeWire ") + kind + " stream did not connect.";
    return std::nullopt;
  }

  std::optional<std::string> connectCapture(PipeWireLink& link, const std::optional<PipeWireAudioSystem::Node>& target) {
    pw_properties* props = pw_properties_new(nullptr, nullptr);
    if (target) {
      pw_properties_set(props, PW_KEY_TARGET_OBJECT, target->info.uid.c_str());
      if (target->sink()) pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
    }
    return connectStream(link, true, props, {PipeWireAudioSystem::captureRate, 1});
  }

  std::optional<std::string> connectPlayback(PipeWireLink& link, AudioStreamFormat format) {
    if (!(format.sampleRate > 0) || format.channels == 0) return "The player's format has no rate or no channels.";
    return connectStream(link, false, pw_properties_new(nullptr, nullptr), format);
  }

  void destroyStreams(PipeWireLink& link) {
    pw_thread_loop_lock(link.loop);
    if (capture_) pw_stream_destroy(capture_);
    if (playback_) pw_stream_destroy(playback_);
    capture_ = playback_ = nullptr;
    link.changed = nullptr;
    pw_thread_loop_unlock(link.loop);
  }

  // On the PipeWire thread: captured frames, handed over in buffers of the tap's size.
  void captureCycle() {
    pw_buffer* b = pw_stream_dequeue_buffer(capture_);
    if (!b) return;
    const spa_data& d = b->buffer->datas[0];
    std::vector<AudioBuffer> ready;
    std::function<void(const AudioBuffer&)> tap;
    if (d.data && d.chunk) {
      const auto* samples =
          reinterpret_cast<const float*>(static_cast<const uint8_t*>(d.data) + std::min(d.chunk->offset, d.maxsize));
      const uint32_t frames = std::min(d.chunk->size, d.maxsize - std::min(d.chunk->offset, d.maxsize)) / sizeof(float);
      std::lock_guard g(lock_);
      tap = tap_;
      if (tap) {
        pending_.insert(pending_.end(), samples, samples + frames);
        while (pending_.size() >= tapFrames_) {
          ready.push_back({inputFormat(), {std::vector<float>(pending_.begin(), pending_.begin() + tapFrames_)}});
          pending_.erase(pending_.begin(), pending_.begin() + tapFrames_);
        }
      }
    }
    pw_stream_queue_buffer(capture_, b);
    for (const auto& r : ready) tap(r);
  }

  // On the PipeWire thread: the next frames of the scheduled buffers, silence where none is.
  void playbackCycle() {
    pw_buffer* b = pw_stream_dequeue_buffer(playback_);
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    std::vector<std::function<void()>> done;
    if (d.data) {
      std::lock_guard g(lock_);
      const uint32_t channels = playerFormat_ ? playerFormat_->channels : 1;
      const uint32_t stride = uint32_t(sizeof(float)) * channels;
      uint32_t frames = d.maxsize / stride;
      if (b->requested) frames = std::min<uint32_t>(frames, uint32_t(b->requested));
      auto* out = static_cast<float*>(d.data);
      std::fill(out, out + std::size_t(frames) * channels, 0.0f);
      uint32_t written = 0;
      while (playing_ && written < frames && !queue_.empty()) {
        auto& item = queue_.front();
        const std::size_t left = item.buffer.frames() - item.at;
        const std::size_t n = std::min<std::size_t>(left, frames - written);
        for (std::size_t i = 0; i < n; ++i)
          for (uint32_t c = 0; c < channels; ++c) {
            const auto& source = item.buffer.channels[std::min<std::size_t>(c, item.buffer.channels.size() - 1)];
            out[(written + i) * channels + c] = source[item.at + i];
          }
        item.at += n;
        written += uint32_t(n);
        if (item.at >= item.buffer.frames()) {
          if (item.playedBack) done.push_back(std::move(item.playedBack));
          queue_.pop_front();
        }
      }
      renderedFrames_ += frames;
      rendered_ = true;
      d.chunk->offset = 0;
      d.chunk->stride = int32_t(stride);
      d.chunk->size = frames * stride;
    }
    pw_stream_queue_buffer(playback_, b);
    for (auto& f : done) f();
  }

  // The graph changed under the engine (on the PipeWire thread): it stops, as
  // the system's engine does, and its observer is told from the notifier, where
  // the observer may stop or start the engine again.
  void configurationChanged() {
    {
      std::lock_guard g(lock_);
      running_ = false;
      notifyPending_ = true;
    }
    notifyWake_.notify_all();
  }

  void notify() {
    std::unique_lock g(lock_);
    for (;;) {
      notifyWake_.wait(g, [&] { return notifyQuit_ || notifyPending_; });
      if (notifyQuit_) return;
      notifyPending_ = false;
      auto handler = changed_;
      g.unlock();
      if (handler) handler();
      g.lock();
    }
  }

  std::shared_ptr<const PipeWireAudioSystem> system_;
  std::recursive_mutex control_;  // start and stop, which a restart nests
  std::unique_ptr<PipeWireLink> link_;
  pw_stream* capture_ = nullptr;
  pw_stream* playback_ = nullptr;
  spa_hook captureListener_{}, playbackListener_{};
  std::atomic<bool> running_{false};

  mutable std::mutex lock_;
  std::optional<PipeWireAudioSystem::Node> target_;
  uint32_t tapFrames_ = 4096;
  std::function<void(const AudioBuffer&)> tap_;
  std::vector<float> pending_;
  std::optional<AudioStreamFormat> playerFormat_;
  bool playing_ = false;
  std::deque<Scheduled> queue_;
  int64_t renderedFrames_ = 0;
  bool rendered_ = false;
  std::function<void()> changed_;
  std::thread notifier_;
  std::condition_variable notifyWake_;
  bool notifyPending_ = false;
  bool notifyQuit_ = false;
};

}  // namespace

std::shared_ptr<PipeWireAudioSystem> PipeWireAudioSystem::make() {
  return std::shared_ptr<PipeWireAudioSystem>(new PipeWireAudioSystem);
}

PipeWireAudioSystem::Snapshot PipeWireAudioSystem::snapshot() const {
  PipeWireLink link;
  Snapshot s;
  if (auto failed = link.open("vorn-audio-registry")) {
    s.failure = failed;
    return s;
  }
  pw_thread_loop_lock(link.loop);
  s.nodes = link.nodes;
  s.defaultSource = link.defaultSource;
  pw_thread_loop_unlock(link.loop);
  return s;
}

std::optional<std::string> PipeWireAudioSystem::reachable() const { return snapshot().failure; }

std::shared_ptr<AudioEngine> PipeWireAudioSystem::makeEngine() {
  return std::make_shared<PipeWireEngine>(shared_from_this());
}

std::vector<AudioDeviceInfo> PipeWireAudioSystem::devices() const {
  std::vector<AudioDeviceInfo> out;
  for (auto& n : snapshot().nodes) out.push_back(n.info);
  return out;
}

namespace {
// The session manager's default source, else the first source.
const PipeWireAudioSystem::Node* defaultSourceOf(const PipeWireAudioSystem::Snapshot& s) {
  if (s.defaultSource)
    for (const auto& n : s.nodes)
      if (n.info.uid == *s.defaultSource) return &n;
  for (const auto& n : s.nodes)
    if (!n.sink()) return &n;
  return nullptr;
}
}  // namespace

std::optional<uint32_t> PipeWireAudioSystem::defaultInput() const {
  const auto s = snapshot();
  if (const auto* n = defaultSourceOf(s)) return n->info.id;
  return std::nullopt;
}

bool PipeWireAudioSystem::lidClosed() const { return lidClosedAt(); }

std::optional<std::string> PipeWireAudioSystem::defaultCaptureDeviceName() const {
  const auto s = snapshot();
  if (const auto* n = defaultSourceOf(s)) return n->info.name;
  return std::nullopt;
}

}  // namespace platform
