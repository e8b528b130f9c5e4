#include "platform/audio/AudioServer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include <cmath>
#include <mutex>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"
#include "WendrelAudio/AudioServerPlugIn.h"
#include "platform/audio/PipeWireSource.h"
#include "platform/audio/SampleRing.h"

namespace platform {

using namespace wendrel;
using corvane::HostClock;

namespace {

constexpr AudioObjectID kPlugIn = 1;

// The factory function the bundle's Info.plist names for the audio-server plug-in type.
std::optional<std::string> factoryName(const std::filesystem::path& plist) {
  auto text = corvane::Files::read(plist, 1 << 20);
  if (!text) return std::nullopt;
  auto factories = text->find("<key>CFPlugInFactories</key>");
  if (factories == std::string::npos) return std::nullopt;
  auto open = text->find("<string>", factories);
  auto close = open == std::string::npos ? open : text->find("</string>", open);
  if (close == std::string::npos) return std::nullopt;
  return text->substr(open + 8, close - open - 8);
}

UInt64 hostClockNanoseconds() { return UInt64(HostClock::now().time_since_epoch().count()); }

}  // namespace

struct AudioServer::Impl : std::enable_shared_from_this<Impl> {
  boost::asio::io_context& ctx;
  AudioServerOptions options;
  void* library = nullptr;
  AudioServerPlugInDriverRef driver = nullptr;
  std::unique_ptr<SampleRing> feed, microphone;
  std::function<void(const std::string&)> log;
  std::unique_ptr<PipeWireSource> pipeWire;
  std::string pipeWireStatus = "not asked for";

  // The host interface the driver calls back on; it outlives the server,
  // since an announcement may still be on its way when the server goes.
  struct Host {
    AudioServerPlugInHostInterface iface;
    std::mutex lock;
    std::weak_ptr<Impl> server;
  };
  Host* host = nullptr;

  // Cycle state, touched only on the io_context.
  bool running = false;
  corvane::Scheduled next;
  HostClock::time_point firstCycle{};
  uint64_t cycles = 0;
  bool feedRunning = false, micRunning = false;
  uint64_t feedBase = 0, micBase = 0;
  std::vector<uint32_t> list;
  std::optional<uint64_t> feedStarted;
  std::vector<float> buffer = std::vector<float>(kCycleFrames);
  AudioObjectID feedDevice = 0;  // the feed is always listed; its id never changes

  Impl(boost::asio::io_context& c, AudioServerOptions o) : ctx(c), options(std::move(o)) {}

  uint64_t positionNow() const { return cycles * kCycleFrames; }

  void say(const std::string& line) {
    if (log) log(line);
  }

  // Reads the device list, as the audio server does when told it changed.
  void readDevices() {
    auto& fn = **driver;
    AudioObjectPropertyAddress address{fourCC("dev#"), kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    UInt32 ids[8] = {};
    UInt32 size = 0;
    if (fn.GetPropertyData(driver, kPlugIn, 0, &address, 0, nullptr, sizeof ids, &size, ids) != 0) return;
    list.assign(ids, ids + size / sizeof(UInt32));
  }

  bool listed(AudioObjectID device) const { return std::find(list.begin(), list.end(), device) != list.end(); }

  // The ids the driver gives for the two device UIDs.
  AudioObjectID deviceFor(const char* uid) {
    auto& fn = **driver;
    AudioObjectPropertyAddress address{fourCC("uidd"), kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    CFStringRef text = WendrelStringCreate(uid);
    UInt32 id = 0, size = 0;
    fn.GetPropertyData(driver, kPlugIn, 0, &address, sizeof text, &text, sizeof id, &size, &id);
    WendrelStringRelease(text);
    return id;
  }

  void cycle() {
    auto& fn = **driver;
    const uint64_t p = positionNow();
    const AudioObjectID feedDevice = this->feedDevice;
    const bool writer = feed->writerPresent();
    if (writer && !feedRunning && feedDevice != 0 && fn.StartIO(driver, feedDevice, 1) == 0) {
      feedRunning = true;
      feedBase = p;
      feedStarted = p;
      say("feed IO started at " + std::to_string(p));
    } else if (!writer && feedRunning) {
      fn.StopIO(driver, feedDevice, 1);
      feedRunning = false;
      feedStarted.reset();
      say("feed IO stopped at " + std::to_string(p));
    }
    AudioServerPlugInIOCycleInfo info{};
    info.mIOCycleCounter = cycles;
    info.mNominalIOBufferFrameSize = kCycleFrames;
    if (feedRunning) {
      feed->take(buffer.data(), kCycleFrames);
      info.mOutputTime.mSampleTime = double(p - feedBase);
      fn.BeginIOOperation(driver, feedDevice, 1, kAudioServerPlugInIOOperationWriteMix, kCycleFrames, &info);
      fn.DoIOOperation(driver, feedDevice, 5, 1, kAudioServerPlugInIOOperationWriteMix, kCycleFrames, &info,
                       buffer.data(), nullptr);
      fn.EndIOOperation(driver, feedDevice, 1, kAudioServerPlugInIOOperationWriteMix, kCycleFrames, &info);
    }
    const AudioObjectID micDevice = deviceFor("com.qorm.vorn.host.audio.microphone");
    const bool micListed = micDevice != 0 && listed(micDevice);
    if (micListed && !micRunning && fn.StartIO(driver, micDevice, 2) == 0) {
      micRunning = true;
      micBase = p;
    } else if (!micListed && micRunning) {
      fn.StopIO(driver, 2, 2);
      micRunning = false;
    }
    if (micRunning) {
      info.mInputTime.mSampleTime = double(p - micBase);
      fn.BeginIOOperation(driver, micDevice, 2, kAudioServerPlugInIOOperationReadInput, kCycleFrames, &info);
      fn.DoIOOperation(driver, micDevice, 3, 2, kAudioServerPlugInIOOperationReadInput, kCycleFrames, &info,
                       buffer.data(), nullptr);
      fn.EndIOOperation(driver, micDevice, 2, kAudioServerPlugInIOOperationReadInput, kCycleFrames, &info);
      microphone->store(p, buffer.data(), kCycleFrames);
    }
    ++cycles;
  }

  void schedule() {
    // Each cycle at its exact place on the timeline, so no drift builds up.
    const auto due = firstCycle + std::chrono::nanoseconds(
                                      std::llround(double(cycles) * kCycleFrames * 1e9 / kSampleRate));
    std::weak_ptr<Impl> weak = shared_from_this();
    next = corvane::schedule(ctx.get_executor(), due - HostClock::now(), [weak] {
      auto self = weak.lock();
      if (!self || !self->running) return;
      self->cycle();
      self->schedule();
    });
  }

  void stopIO() {
    auto& fn = **driver;
    if (feedRunning) fn.StopIO(driver, 4, 1);
    if (micRunning) fn.StopIO(driver, 2, 2);
    feedRunning = micRunning = false;
    feedStarted.reset();
  }
};

std::unique_ptr<AudioServer> AudioServer::load(boost::asio::io_context& ctx, AudioServerOptions options,
                                               std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<AudioServer> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  auto impl = std::make_shared<Impl>(ctx, std::move(options));
  const auto contents = impl->options.bundle / "Contents";
  auto factory = factoryName(contents / "Info.plist");
  if (!factory) return fail("no plug-in factory in " + (contents / "Info.plist").string());
  impl->library = ::dlopen((contents / "MacOS/WendrelAudio").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!impl->library) return fail(std::string("driver not loaded: ") + ::dlerror());
  using Factory = void* (*)(CFAllocatorRef, CFUUIDBytes);
  auto create = reinterpret_cast<Factory>(::dlsym(impl->library, factory->c_str()));
  if (!create) return fail("no factory " + *factory);
  auto unknown = static_cast<AudioServerPlugInDriverInterface**>(create(nullptr, kAudioServerPlugInTypeUUID));
  if (!unknown) return fail("the factory refused the plug-in type");
  void* driver = nullptr;
  if ((*unknown)->QueryInterface(unknown, kAudioServerPlugInDriverInterfaceUUID, &driver) != 0 || !driver) {
    return fail("no driver interface");
  }
  impl->driver = static_cast<AudioServerPlugInDriverRef>(driver);
  if (impl->options.driverFollowsHostClock) {
    if (auto hook = reinterpret_cast<UInt64 (**)(void)>(::dlsym(impl->library, "gMicHostTime"))) *hook = hostClockNanoseconds;
  }
  impl->host = new Impl::Host;
  impl->host->server = impl;
  impl->host->iface.PropertiesChanged = [](AudioServerPlugInHostRef ref, AudioObjectID object, UInt32 count,
                                           const AudioObjectPropertyAddress* addresses) -> OSStatus {
    auto* host = reinterpret_cast<Impl::Host*>(const_cast<AudioServerPlugInHostInterface*>(ref));
    bool devices = false;
    for (UInt32 i = 0; i < count; ++i) devices |= addresses[i].mSelector == fourCC("dev#");
    std::shared_ptr<Impl> server;
    {
      std::lock_guard l(host->lock);
      server = host->server.lock();
    }
    if (!server || object != kPlugIn || !devices) return 0;
    std::weak_ptr<Impl> weak = server;
    boost::asio::post(server->ctx, [weak] {
      if (auto self = weak.lock()) self->readDevices();
    });
    return 0;
  };
  if ((*impl->driver)->Initialize(impl->driver, &impl->host->iface) != 0) return fail("the driver did not initialise");
  impl->feed = SampleRing::create(impl->options.feedRing, impl->options.ringFrames);
  impl->microphone = SampleRing::create(impl->options.microphoneRing, impl->options.ringFrames);
  if (!impl->feed || !impl->microphone) return fail("shared-memory rings not created");
  impl->readDevices();
  impl->feedDevice = impl->deviceFor("com.qorm.vorn.host.audio.feed");
  if (impl->feedDevice == 0) return fail("the driver has no feed device");
  if (impl->options.pipeWire) {
    impl->pipeWire = PipeWireSource::open(impl->options.microphoneRing, &impl->pipeWireStatus);
    if (impl->pipeWire) impl->pipeWireStatus.clear();
  }
  std::unique_ptr<AudioServer> server(new AudioServer);
  server->impl_ = std::move(impl);
  return server;
}

AudioServer::~AudioServer() {
  if (!impl_) return;
  stop();
  impl_->pipeWire.reset();
  {
    std::lock_guard l(impl_->host->lock);
    impl_->host->server.reset();
  }
  SampleRing::remove(impl_->options.feedRing);
  SampleRing::remove(impl_->options.microphoneRing);
  // The library stays loaded: its announcement thread may still run.
}

void AudioServer::start() {
  if (impl_->running) return;
  impl_->log = onLog;
  impl_->running = true;
  impl_->firstCycle = HostClock::now();
  impl_->cycles = 0;
  impl_->schedule();
}

void AudioServer::stop() {
  if (!impl_->running) return;
  impl_->running = false;
  impl_->next.cancel();
  impl_->stopIO();
}

std::vector<uint32_t> AudioServer::devices() const { return impl_->list; }
bool AudioServer::microphoneListed() const { return impl_->listed(2); }
std::optional<uint64_t> AudioServer::feedStart() const { return impl_->feedStarted; }
uint64_t AudioServer::position() const { return impl_->positionNow(); }
std::string AudioServer::pipeWireStatus() const { return impl_->pipeWireStatus; }
std::string AudioServer::defaultFeedRing() { return "/vorn-audio-feed-" + std::to_string(::geteuid()); }
std::string AudioServer::defaultMicrophoneRing() { return "/vorn-audio-microphone-" + std::to_string(::geteuid()); }

}  // namespace platform
