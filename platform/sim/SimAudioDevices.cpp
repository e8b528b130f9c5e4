// The stand-in Mac's audio hardware layer: devices by UID, the default input,
// who records from which device, and the audio clock that pulls output
// callbacks in virtual time (see SimAudio.h).
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <algorithm>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/JsonRead.h"
#include "platform/sim/SimAudio.h"
#ifdef VORN_SIM_FEED_RING
#include "platform/audio/AudioServer.h"
#include "platform/audio/SampleRing.h"
#endif

namespace platform::sim {

namespace {

namespace jr = corvane::jr;

uint32_t simAudioFourCC(const std::string& text) {
  if (text.size() != 4) return 0;
  return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
         uint32_t(uint8_t(text[3]));
}

}  // namespace

struct SimAudio::Clock {
  uint64_t run = 0;
  corvane::HostClock::time_point start;
  uint64_t frames = 0;  // pulled since the start
  corvane::Scheduled next;
  std::vector<float> buffer = std::vector<float>(clockFrames);
#ifdef VORN_SIM_FEED_RING
  std::unique_ptr<SampleRing> ring;
#endif
  ~Clock() {
    next.cancel();
#ifdef VORN_SIM_FEED_RING
    if (ring) ring->detach();
#endif
  }
};

std::optional<std::string> SimAudio::load(const boost::json::object* scene) {
  if (!scene) return std::nullopt;
  std::vector<AudioDeviceInfo> devices;
  if (const auto* list = jr::arrayAt(*scene, "devices")) {
    for (const auto& item : *list) {
      if (!item.is_object()) return std::string("an audio device is not an object");
      const auto& o = item.as_object();
      AudioDeviceInfo d;
      const auto id = jr::integer(o, "id");
      const auto uid = jr::text(o, "uid");
      if (!id || *id <= 0 || !uid) return std::string("an audio device needs an id and a uid");
      d.id = static_cast<uint32_t>(*id);
      d.uid = std::string(*uid);
      d.name = std::string(jr::text(o, "name").value_or(*uid));
      d.transport = simAudioFourCC(std::string(jr::text(o, "transport").value_or("bltn")));
      d.inputStreams = static_cast<uint32_t>(jr::integer(o, "inputs").value_or(0));
      devices.push_back(std::move(d));
    }
  }
  std::optional<uint32_t> input;
  if (const auto uid = jr::text(*scene, "defaultInput")) {
    for (const auto& d : devices)
      if (d.uid == *uid) input = d.id;
    if (!input) return "the default input " + std::string(*uid) + " is not a device of the scene";
  }
  std::lock_guard g(mutex_);
  devices_ = std::move(devices);
  defaultInput_ = input;
  driverPublished_ = false;
  return std::nullopt;
}

std::optional<AudioDeviceInfo> SimAudio::deviceLocked(AudioObjectID id) const {
  for (const auto& d : devices_)
    if (d.id == id) return d;
  return std::nullopt;
}

uint32_t SimAudio::runningLocked(AudioObjectID id) const {
  const auto d = deviceLocked(id);
  if (!d) return 0;
  uint32_t n = 0;
  for (const auto& [app, uid] : recorders_) n += uid == d->uid;
  return n;
}

std::vector<std::function<void()>> SimAudio::listenersLocked(AudioObjectID object) const {
  std::vector<std::function<void()>> out;
  for (const auto& [id, l] : listeners_)
    if (l.object == object) out.push_back([queue = l.queue, changed = l.changed] { queue(changed); });
  return out;
}

AudioStatus SimAudio::faultLocked(const std::string& operation) const {
  auto it = audioFaults_.find(operation);
  return it == audioFaults_.end() ? AudioStatuses::ok : it->second;
}

AudioReply<AudioObjectID> SimAudio::deviceForUID(const std::string& uid) {
  std::lock_guard g(mutex_);
  if (auto status = faultLocked("deviceForUID")) return {status, 0};
  for (const auto& d : devices_)
    if (d.uid == uid) return {AudioStatuses::ok, d.id};
  return {AudioStatuses::ok, audioUnknownObject};
}

AudioReply<std::string> SimAudio::deviceUID(AudioObjectID device) {
  std::lock_guard g(mutex_);
  const auto d = deviceLocked(device);
  if (!d) return {AudioStatuses::badObject, {}};
  return {AudioStatuses::ok, d->uid};
}

AudioReply<AudioObjectID> SimAudio::defaultInputDevice() {
  std::lock_guard g(mutex_);
  if (auto status = faultLocked("defaultInput")) return {status, 0};
  if (!defaultInput_ || !deviceLocked(*defaultInput_)) return {AudioStatuses::ok, audioUnknownObject};
  return {AudioStatuses::ok, *defaultInput_};
}

AudioStatus SimAudio::setDefaultInputDevice(AudioObjectID device) {
  std::lock_guard g(mutex_);
  if (auto status = faultLocked("setDefaultInput")) return status;
  const auto d = deviceLocked(device);
  if (!d) return AudioStatuses::badObject;
  if (d->inputStreams == 0) return AudioStatuses::illegalOperation;
  defaultInput_ = device;
  journal_.push_back("default input " + d->uid);
  return AudioStatuses::ok;
}

AudioReply<uint32_t> SimAudio::isRunningSomewhere(AudioObjectID device) {
  std::lock_guard g(mutex_);
  if (!deviceLocked(device)) return {AudioStatuses::badObject, 0};
  return {AudioStatuses::ok, runningLocked(device) > 0 ? 1u : 0u};
}

AudioReply<AudioListenerID> SimAudio::listenRunningSomewhere(AudioObjectID device, AudioListenerQueue queue,
                                                             std::function<void()> changed) {
  std::lock_guard g(mutex_);
  if (auto status = faultLocked("listenRunning")) return {status, 0};
  if (!deviceLocked(device) || !queue || !changed) return {AudioStatuses::badObject, 0};
  const auto id = nextListener_++;
  listeners_[id] = Listener{device, std::move(queue), std::move(changed)};
  return {AudioStatuses::ok, id};
}

AudioReply<AudioListenerID> SimAudio::listenDeviceList(AudioListenerQueue queue, std::function<void()> changed) {
  std::lock_guard g(mutex_);
  if (auto status = faultLocked("listenDeviceList")) return {status, 0};
  if (!queue || !changed) return {AudioStatuses::illegalOperation, 0};
  const auto id = nextListener_++;
  listeners_[id] = Listener{audioSystemObject, std::move(queue), std::move(changed)};
  return {AudioStatuses::ok, id};
}

AudioStatus SimAudio::removeListener(AudioObjectID object, AudioListenerID listener) {
  std::lock_guard g(mutex_);
  auto it = listeners_.find(listener);
  if (it == listeners_.end() || it->second.object != object) return AudioStatuses::badObject;
  listeners_.erase(it);
  return AudioStatuses::ok;
}

AudioReply<AudioIOProcID> SimAudio::createIOProc(AudioObjectID device, AudioOutputProc proc) {
  std::lock_guard g(mutex_);
  if (auto status = faultLocked("createIOProc")) return {status, 0};
  if (!deviceLocked(device) || !proc) return {AudioStatuses::badObject, 0};
  const auto id = nextProc_++;
  procs_[id] = IOProc{device, std::make_shared<AudioOutputProc>(std::move(proc)), false};
  return {AudioStatuses::ok, id};
}

AudioStatus SimAudio::destroyIOProc(AudioObjectID device, AudioIOProcID proc) {
  std::lock_guard g(mutex_);
  auto it = procs_.find(proc);
  if (it == procs_.end() || it->second.device != device) return AudioStatuses::badObject;
  procs_.erase(it);
  if (std::none_of(procs_.begin(), procs_.end(), [](const auto& p) { return p.second.running; })) clock_.reset();
  return AudioStatuses::ok;
}

AudioStatus SimAudio::startIO(AudioObjectID device, AudioIOProcID proc) {
  uint64_t run = 0;
  {
    std::lock_guard g(mutex_);
    if (auto status = faultLocked("startIO")) return status;
    auto it = procs_.find(proc);
    if (it == procs_.end() || it->second.device != device) return AudioStatuses::badObject;
    it->second.running = true;
    journal_.push_back("io start " + deviceLocked(device)->uid);
    if (clock_) return AudioStatuses::ok;
    clock_ = std::make_shared<Clock>();
    static uint64_t runs = 0;
    run = clock_->run = ++runs;
    clock_->start = corvane::HostClock::now();
#ifdef VORN_SIM_FEED_RING
    if (!feedRingChosen_) feedRing_ = AudioServer::defaultFeedRing();
    if (feedRing_) {
      clock_->ring = SampleRing::open(*feedRing_, true);
      if (clock_->ring) clock_->ring->attach();
    }
#endif
  }
  scheduleTick(run);
  return AudioStatuses::ok;
}

AudioStatus SimAudio::stopIO(AudioObjectID device, AudioIOProcID proc) {
  std::lock_guard g(mutex_);
  auto it = procs_.find(proc);
  if (it == procs_.end() || it->second.device != device) return AudioStatuses::badObject;
  if (it->second.running) journal_.push_back("io stop " + deviceLocked(device).value_or(AudioDeviceInfo{}).uid);
  it->second.running = false;
  if (std::none_of(procs_.begin(), procs_.end(), [](const auto& p) { return p.second.running; })) clock_.reset();
  return AudioStatuses::ok;
}

void SimAudio::scheduleTick(uint64_t run) {
  std::weak_ptr<SimAudio> weak = weak_from_this();
  std::lock_guard g(mutex_);
  if (!clock_ || clock_->run != run) return;
  const auto due = clock_->start + std::chrono::nanoseconds(static_cast<int64_t>(
                                       double(clock_->frames + clockFrames) * 1e9 / clockRate));
  clock_->next = corvane::schedule(ctx_.get_executor(), due - corvane::HostClock::now(), [weak, run] {
    if (auto self = weak.lock()) self->tick(run);
  });
}

void SimAudio::tick(uint64_t run) {
  std::shared_ptr<Clock> clock;
  std::vector<std::pair<std::string, std::shared_ptr<AudioOutputProc>>> due;
  {
    std::lock_guard g(mutex_);
    if (!clock_ || clock_->run != run) return;
    clock = clock_;
    for (const auto& [id, p] : procs_)
      if (p.running) due.emplace_back(deviceLocked(p.device).value_or(AudioDeviceInfo{}).uid, p.proc);
  }
  for (const auto& [uid, proc] : due) {
    std::fill(clock->buffer.begin(), clock->buffer.end(), 0.0f);
    AudioOutputBuffer one{clock->buffer.data(), static_cast<uint32_t>(clock->buffer.size() * sizeof(float))};
    (*proc)(std::span<AudioOutputBuffer>(&one, 1));
#ifdef VORN_SIM_FEED_RING
    if (clock->ring && uid == feedUID) clock->ring->append(clock->buffer.data(), clockFrames);
#endif
    std::lock_guard g(mutex_);
    auto& kept = heard_[uid];
    kept.insert(kept.end(), clock->buffer.begin(), clock->buffer.end());
  }
  {
    std::lock_guard g(mutex_);
    if (clock_ != clock) return;
    clock_->frames += clockFrames;
  }
  scheduleTick(run);
}

void SimAudio::restartServer(bool driverInstalled) {
  std::vector<std::function<void()>> tell;
  {
    std::lock_guard g(mutex_);
    journal_.push_back(std::string("audio server restarted · driver ") + (driverInstalled ? "loaded" : "absent"));
    std::erase_if(devices_, [](const AudioDeviceInfo& d) { return d.uid == feedUID || d.uid == microphoneUID; });
    if (driverInstalled) {
      devices_.push_back({feedDeviceID, feedUID, "Wendrel Feed", fourCharCode("virt"), 0});
      devices_.push_back({microphoneDeviceID, microphoneUID, "Wendrel", fourCharCode("virt"), 1});
    } else {
      std::erase_if(recorders_, [](const auto& r) { return r.second == microphoneUID || r.second == feedUID; });
      if (defaultInput_ && !deviceLocked(*defaultInput_)) {
        defaultInput_.reset();
        for (const auto& d : devices_)
          if (d.inputStreams > 0) {
            defaultInput_ = d.id;
            break;
          }
      }
    }
    driverPublished_ = driverInstalled;
    tell = listenersLocked(audioSystemObject);
  }
  for (auto& fn : tell) fn();
}

bool SimAudio::driverPublished() const {
  std::lock_guard g(mutex_);
  return driverPublished_;
}

bool SimAudio::startRecording(const std::string& app, const std::string& uid) {
  std::vector<std::function<void()>> tell;
  {
    std::lock_guard g(mutex_);
    const auto d = std::find_if(devices_.begin(), devices_.end(), [&](const auto& x) { return x.uid == uid; });
    if (d == devices_.end()) return false;
    const uint32_t before = runningLocked(d->id);
    recorders_[app] = uid;
    journal_.push_back("recording " + app + " " + uid);
    if (before == 0) tell = listenersLocked(d->id);
  }
  for (auto& fn : tell) fn();
  return true;
}

void SimAudio::stopRecording(const std::string& app) {
  std::vector<std::function<void()>> tell;
  {
    std::lock_guard g(mutex_);
    auto it = recorders_.find(app);
    if (it == recorders_.end()) return;
    const auto uid = it->second;
    recorders_.erase(it);
    journal_.push_back("recording stopped " + app);
    for (const auto& d : devices_)
      if (d.uid == uid && runningLocked(d.id) == 0) tell = listenersLocked(d.id);
  }
  for (auto& fn : tell) fn();
}

std::vector<float> SimAudio::heard(const std::string& uid) const {
  std::lock_guard g(mutex_);
  auto it = heard_.find(uid);
  return it == heard_.end() ? std::vector<float>{} : it->second;
}

void SimAudio::clearHeard() {
  std::lock_guard g(mutex_);
  heard_.clear();
}

void SimAudio::failAudio(const std::string& operation, AudioStatus status) {
  std::lock_guard g(mutex_);
  if (status == AudioStatuses::ok) audioFaults_.erase(operation);
  else audioFaults_[operation] = status;
}

void SimAudio::setFeedRing(std::optional<std::string> name) {
  std::lock_guard g(mutex_);
  feedRing_ = std::move(name);
  feedRingChosen_ = true;
}

}  // namespace platform::sim
