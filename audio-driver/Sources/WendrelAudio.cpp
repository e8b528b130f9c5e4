// The virtual microphone: a hidden feed device the host plays into and a
// visible microphone device apps record from, sharing one clock, the samples
// passing through a ring of 65,536 frames. Everything the audio server asks is
// answered from fixed tables except the IO state, which lives in gMicDriver.
#include "WendrelAudio/WendrelAudio.h"

#include "CorvaneCore/ThreadPriority.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

using namespace wendrel;

namespace {

UInt64 monotonicNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return UInt64(ts.tv_sec) * 1'000'000'000ull + UInt64(ts.tv_nsec);
}

}  // namespace

// Zero everywhere but the two stream-active flags, and constant: no code runs at load.
MicDriverState gMicDriver = {PTHREAD_MUTEX_INITIALIZER, nullptr, 0, 0.0, {{0, 0, 0, 1}, {0, 0, 0, 1}}, {}, 0, false};
UInt64 (*gMicHostTime)(void) = monotonicNanoseconds;

namespace {

// The host-time base: nanoseconds, numerator and denominator 1.
constexpr Float64 kTimebaseNumer = 1, kTimebaseDenom = 1;

constexpr const char* kManufacturer = "Wendrel";
constexpr const char* kMicName = "Wendrel";
constexpr const char* kFeedName = "Wendrel Feed";
constexpr const char* kMicUID = "com.qorm.vorn.host.audio.microphone";
constexpr const char* kFeedUID = "com.qorm.vorn.host.audio.feed";
constexpr const char* kModelUID = "com.qorm.vorn.host.audio.model";
constexpr UInt32 kClockDomain = fourCC("Kvpz");

struct Locked {
  Locked() { pthread_mutex_lock(&gMicDriver.lock); }
  ~Locked() { pthread_mutex_unlock(&gMicDriver.lock); }
};

extern AudioServerPlugInDriverInterface gInterface;
AudioServerPlugInDriverInterface* gInterfacePointer = &gInterface;
std::atomic<UInt32> gReferences{0};

bool isDriver(const void* driver) { return driver == &gInterfacePointer; }
bool isDevice(AudioObjectID id) { return id == kMicDevice || id == kFeedDevice; }
MicDeviceState& deviceRecord(AudioObjectID device) { return gMicDriver.devices[device == kMicDevice ? 0 : 1]; }

// Properties-changed calls run here, never under the lock nor on the thread
// that started or stopped IO, at the level of work a person waits on (an app
// looking for the microphone). Its parts are never freed: the worker may still
// run while the process ends.
struct Announcer {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<std::function<void()>> jobs;
  Announcer() {
    std::thread([this] {
      corvane::ThreadPriority::applyToThisThread(corvane::QueuePriority::userInitiated, "vorn.mic.notify");
      for (;;) {
        std::unique_lock hold(lock);
        ready.wait(hold, [this] { return !jobs.empty(); });
        auto job = std::move(jobs.front());
        jobs.pop_front();
        hold.unlock();
        job();
      }
    }).detach();
  }
  void submit(std::function<void()> job) {
    {
      std::lock_guard hold(lock);
      jobs.push_back(std::move(job));
    }
    ready.notify_one();
  }
};

void MicAnnounceDeviceList() {
  AudioServerPlugInHostRef host;
  {
    Locked l;
    host = gMicDriver.host;
  }
  if (!host || !host->PropertiesChanged) return;
  static Announcer* announcer = new Announcer;
  announcer->submit([host] {
    const AudioObjectPropertyAddress changed[2] = {
        {fourCC("dev#"), kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain},
        {fourCC("ownd"), kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain},
    };
    host->PropertiesChanged(host, kMicPlugIn, 2, changed);
  });
}

// --- Describing properties -------------------------------------------------

// One answer: a fixed-size value, or a string.
struct Answer {
  OSStatus status = kAudioHardwareNoError;
  const char* string = nullptr;
  unsigned char bytes[64];
  UInt32 size = 0;

  template <class T>
  static Answer of(const T& value) {
    Answer a;
    static_assert(sizeof(T) <= sizeof a.bytes);
    std::memcpy(a.bytes, &value, sizeof(T));
    a.size = sizeof(T);
    return a;
  }
  static Answer list(std::initializer_list<UInt32> ids) {
    Answer a;
    UInt32 i = 0;
    for (UInt32 id : ids) std::memcpy(a.bytes + 4 * i++, &id, 4);
    a.size = 4 * i;
    return a;
  }
  static Answer text(const char* s) {
    Answer a;
    a.string = s;
    a.size = sizeof(CFStringRef);
    return a;
  }
  static Answer error(OSStatus s) {
    Answer a;
    a.status = s;
    return a;
  }
};

bool publishedLocked() { return gMicDriver.devices[1].ioClients != 0; }

AudioStreamBasicDescription streamFormat() {
  AudioStreamBasicDescription f{};
  MicStreamFormat(&f);
  return f;
}

Answer plugInProperty(const AudioObjectPropertyAddress& a, UInt32 qualifierSize, const void* qualifier) {
  switch (a.mSelector) {
    case fourCC("bcls"): return Answer::of(kAudioObjectClassID);
    case fourCC("clas"): return Answer::of(kAudioPlugInClassID);
    case fourCC("stdv"): return Answer::of(UInt32(0));
    case fourCC("lmak"): return Answer::text(kManufacturer);
    case fourCC("rsrc"): return Answer::text("");
    case fourCC("dev#"):
    case fourCC("ownd"): {
      Locked l;
      return publishedLocked() ? Answer::list({kMicDevice, kFeedDevice}) : Answer::list({kFeedDevice});
    }
    case fourCC("uidd"): {
      CFStringRef uid = nullptr;
      if (qualifierSize == sizeof(CFStringRef) && qualifier) std::memcpy(&uid, qualifier, sizeof uid);
      UInt32 device = 0;
      if (uid && WendrelStringEquals(uid, kFeedUID)) {
        device = kFeedDevice;
      } else if (uid && WendrelStringEquals(uid, kMicUID)) {
        Locked l;
        device = publishedLocked() ? kMicDevice : 0;
      }
      return Answer::of(device);
    }
    default: return Answer::error(kAudioHardwareUnknownPropertyError);
  }
}

Answer deviceProperty(AudioObjectID id, const AudioObjectPropertyAddress& a) {
  const bool mic = id == kMicDevice;
  const UInt32 ownScope = mic ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
  switch (a.mSelector) {
    case fourCC("bcls"): return Answer::of(kAudioObjectClassID);
    case fourCC("clas"): return Answer::of(kAudioDeviceClassID);
    case fourCC("stdv"): return Answer::of(UInt32(kMicPlugIn));
    case fourCC("lnam"): return Answer::text(mic ? kMicName : kFeedName);
    case fourCC("lmak"): return Answer::text(kManufacturer);
    case fourCC("uid "): return Answer::text(mic ? kMicUID : kFeedUID);
    case fourCC("muid"): return Answer::text(kModelUID);
    case fourCC("tran"): return Answer::of(fourCC("virt"));
    case fourCC("akin"): return Answer::list({id});
    case fourCC("clkd"): return Answer::of(kClockDomain);
    case fourCC("livn"): return Answer::of(UInt32(1));
    case fourCC("goin"): {
      Locked l;
      return Answer::of(UInt32(deviceRecord(id).ioClients != 0 ? 1 : 0));
    }
    case fourCC("dflt"): return Answer::of(UInt32(mic && a.mScope == kAudioObjectPropertyScopeInput ? 1 : 0));
    case fourCC("sflt"): return Answer::of(UInt32(0));
    case fourCC("hidn"): return Answer::of(UInt32(mic ? 0 : 1));
    case fourCC("ltnc"):
    case fourCC("saft"): return Answer::of(UInt32(0));
    case fourCC("stm#"):
    case fourCC("ownd"):
      if (a.mScope == kAudioObjectPropertyScopeGlobal || a.mScope == ownScope) {
        return Answer::list({mic ? kMicStream : kFeedStream});
      }
      return Answer::list({});
    case fourCC("ctrl"): return Answer::list({});
    case fourCC("nsrt"): return Answer::of(kMicSampleRate);
    case fourCC("nsr#"): return Answer::of(AudioValueRange{kMicSampleRate, kMicSampleRate});
    case fourCC("ring"): return Answer::of(kMicZeroTimeStampPeriod);
    case fourCC("dch2"): return Answer::list({1, 1});
    case fourCC("srnd"): {
      AudioChannelLayout layout{};
      layout.mNumberChannelDescriptions = 1;
      layout.mChannelDescriptions[0].mChannelLabel = kAudioChannelLabel_Mono;
      return Answer::of(layout);
    }
    default: return Answer::error(kAudioHardwareUnknownPropertyError);
  }
}

Answer streamProperty(AudioObjectID id, const AudioObjectPropertyAddress& a) {
  const bool mic = id == kMicStream;
  switch (a.mSelector) {
    case fourCC("bcls"): return Answer::of(kAudioObjectClassID);
    case fourCC("clas"): return Answer::of(kAudioStreamClassID);
    case fourCC("stdv"): return Answer::of(UInt32(mic ? kMicDevice : kFeedDevice));
    case fourCC("ownd"): return Answer::list({});
    case fourCC("sact"): {
      Locked l;
      return Answer::of(UInt32(MicDeviceFor(id)->streamActive));
    }
    case fourCC("sdir"): return Answer::of(UInt32(mic ? 1 : 0));
    case fourCC("term"): return Answer::of(mic ? fourCC("micr") : fourCC("spkr"));
    case fourCC("schn"): return Answer::of(UInt32(1));
    case fourCC("ltnc"): return Answer::of(UInt32(0));
    case fourCC("sfmt"):
    case fourCC("pft "): return Answer::of(streamFormat());
    case fourCC("sfma"):
    case fourCC("pfta"):
      return Answer::of(AudioStreamRangedDescription{streamFormat(), {kMicSampleRate, kMicSampleRate}});
    default: return Answer::error(kAudioHardwareUnknownPropertyError);
  }
}

// --- Entry points ------------------------------------------------------------

HRESULT MicQueryInterface(void* driver, REFIID uuid, void** out) {
  if (!isDriver(driver) || !out) return kAudioHardwareBadObjectError;
  // Interface ids arrive as plain 16-byte values here, so there is no UUID
  // object to make (or fail to make) and release.
  if (uuid == IUnknownUUID || uuid == kAudioServerPlugInDriverInterfaceUUID) {
    gReferences.fetch_add(1);
    *out = &gInterfacePointer;
    return kAudioHardwareNoError;
  }
  return E_NOINTERFACE;
}

ULONG MicAddRef(void* driver) {
  if (!isDriver(driver)) return 0;
  return gReferences.fetch_add(1) + 1;
}

ULONG MicRelease(void* driver) {
  if (!isDriver(driver)) return 0;
  UInt32 count = gReferences.load();
  while (count != 0 && !gReferences.compare_exchange_weak(count, count - 1)) {
  }
  return count == 0 ? 0 : count - 1;
}

OSStatus MicInitialize(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host) {
  if (!isDriver(driver)) return kAudioHardwareBadObjectError;
  const Float64 ticksPerSecond = kTimebaseDenom * 1'000'000'000.0 / kTimebaseNumer;
  Locked l;
  gMicDriver.host = host;
  gMicDriver.anchorHostTime = gMicHostTime();
  gMicDriver.hostTicksPerFrame = ticksPerSecond / kMicSampleRate;
  return kAudioHardwareNoError;
}

OSStatus MicCreateDevice(AudioServerPlugInDriverRef, CFDictionaryRef, const AudioServerPlugInClientInfo*,
                         AudioObjectID*) {
  return kAudioHardwareUnsupportedOperationError;
}
OSStatus MicDestroyDevice(AudioServerPlugInDriverRef, AudioObjectID) { return kAudioHardwareUnsupportedOperationError; }

OSStatus deviceCheck(AudioServerPlugInDriverRef driver, AudioObjectID device) {
  return isDriver(driver) && isDevice(device) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}
OSStatus MicAddDeviceClient(AudioServerPlugInDriverRef d, AudioObjectID device, const AudioServerPlugInClientInfo*) {
  return deviceCheck(d, device);
}
OSStatus MicRemoveDeviceClient(AudioServerPlugInDriverRef d, AudioObjectID device,
                               const AudioServerPlugInClientInfo*) {
  return deviceCheck(d, device);
}
OSStatus MicPerformConfigurationChange(AudioServerPlugInDriverRef d, AudioObjectID device, UInt64, void*) {
  return deviceCheck(d, device);
}
OSStatus MicAbortConfigurationChange(AudioServerPlugInDriverRef d, AudioObjectID device, UInt64, void*) {
  return deviceCheck(d, device);
}

Boolean MicHasProperty(AudioServerPlugInDriverRef driver, AudioObjectID id, pid_t,
                       const AudioObjectPropertyAddress* address) {
  if (!isDriver(driver) || !address) return false;
  UInt32 size = 0;
  return MicDescribe(id, address, 0, nullptr, false, 0, &size, nullptr) == kAudioHardwareNoError;
}

OSStatus MicIsPropertySettable(AudioServerPlugInDriverRef driver, AudioObjectID id, pid_t,
                               const AudioObjectPropertyAddress* address, Boolean* out) {
  if (!isDriver(driver)) return kAudioHardwareBadObjectError;
  if (!address || !out) return kAudioHardwareIllegalOperationError;
  UInt32 size = 0;
  if (OSStatus s = MicDescribe(id, address, 0, nullptr, false, 0, &size, nullptr); s != kAudioHardwareNoError) return s;
  *out = MicIsSettable(id, address);
  return kAudioHardwareNoError;
}

OSStatus MicGetPropertyDataSize(AudioServerPlugInDriverRef driver, AudioObjectID id, pid_t,
                                const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                const void* qualifier, UInt32* outSize) {
  if (!isDriver(driver)) return kAudioHardwareBadObjectError;
  if (!address || !outSize) return kAudioHardwareIllegalOperationError;
  return MicDescribe(id, address, qualifierSize, qualifier, false, 0, outSize, nullptr);
}

OSStatus MicGetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID id, pid_t,
                            const AudioObjectPropertyAddress* address, UInt32 qualifierSize, const void* qualifier,
                            UInt32 capacity, UInt32* outSize, void* outData) {
  if (!isDriver(driver)) return kAudioHardwareBadObjectError;
  if (!address || !outSize || !outData) return kAudioHardwareIllegalOperationError;
  return MicDescribe(id, address, qualifierSize, qualifier, true, capacity, outSize, outData);
}

OSStatus MicSetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID id, pid_t,
                            const AudioObjectPropertyAddress* address, UInt32, const void*, UInt32 size,
                            const void* data) {
  if (!isDriver(driver)) return kAudioHardwareBadObjectError;
  if (!address || !data) return kAudioHardwareIllegalOperationError;
  return MicAssign(id, address, size, data);
}

OSStatus MicStartIO(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32) {
  if (deviceCheck(driver, device) != kAudioHardwareNoError) return kAudioHardwareBadObjectError;
  UInt32 before;
  {
    Locked l;
    auto& d = deviceRecord(device);
    before = d.ioClients;
    if (before == 0xFFFFFFFFu) return kAudioHardwareIllegalOperationError;
    if (before == 0) {
      d.ioStartHostTime = gMicHostTime();
      // Halves away from zero.
      d.ioStartFrame = std::llround(Float64(int64_t(d.ioStartHostTime - gMicDriver.anchorHostTime)) /
                                    gMicDriver.hostTicksPerFrame);
    }
    d.ioClients = before + 1;
  }
  if (device == kFeedDevice && before == 0) MicAnnounceDeviceList();
  return kAudioHardwareNoError;
}

OSStatus MicStopIO(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32) {
  if (deviceCheck(driver, device) != kAudioHardwareNoError) return kAudioHardwareBadObjectError;
  UInt32 after;
  {
    Locked l;
    auto& d = deviceRecord(device);
    if (d.ioClients == 0) return kAudioHardwareIllegalOperationError;
    after = --d.ioClients;
  }
  if (device == kFeedDevice && after == 0) MicAnnounceDeviceList();
  return kAudioHardwareNoError;
}

OSStatus MicGetZeroTimeStamp(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32, Float64* outSampleTime,
                             UInt64* outHostTime, UInt64* outSeed) {
  if (deviceCheck(driver, device) != kAudioHardwareNoError) return kAudioHardwareBadObjectError;
  Locked l;
  const auto& d = deviceRecord(device);
  const Float64 period = gMicDriver.hostTicksPerFrame * kMicZeroTimeStampPeriod;
  const UInt64 now = gMicHostTime();
  const Float64 elapsed = Float64(int64_t(now - d.ioStartHostTime));
  const Float64 cycles = std::trunc(elapsed / period);
  if (outSampleTime) *outSampleTime = kMicZeroTimeStampPeriod * cycles;
  if (outHostTime) *outHostTime = d.ioStartHostTime + UInt64(int64_t(cycles * period));
  if (outSeed) *outSeed = 1;
  return kAudioHardwareNoError;
}

OSStatus MicWillDoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32, UInt32 operation,
                              Boolean* outWillDo, Boolean* outInPlace) {
  if (deviceCheck(driver, device) != kAudioHardwareNoError) return kAudioHardwareBadObjectError;
  if (outWillDo) {
    *outWillDo = (device == kMicDevice && operation == kAudioServerPlugInIOOperationReadInput) ||
                 (device == kFeedDevice && operation == kAudioServerPlugInIOOperationWriteMix);
  }
  if (outInPlace) *outInPlace = true;
  return kAudioHardwareNoError;
}

OSStatus MicBeginIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32, UInt32, UInt32,
                             const AudioServerPlugInIOCycleInfo*) {
  return deviceCheck(driver, device);
}
OSStatus MicEndIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32, UInt32, UInt32,
                           const AudioServerPlugInIOCycleInfo*) {
  return deviceCheck(driver, device);
}

OSStatus MicDoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device, AudioObjectID stream, UInt32,
                          UInt32 operation, UInt32 frames, const AudioServerPlugInIOCycleInfo* cycle, void* main,
                          void*) {
  if (deviceCheck(driver, device) != kAudioHardwareNoError) return kAudioHardwareBadObjectError;
  const bool read = device == kMicDevice && operation == kAudioServerPlugInIOOperationReadInput;
  const bool write = device == kFeedDevice && operation == kAudioServerPlugInIOOperationWriteMix;
  if ((!read && !write) || !cycle || !main) return kAudioHardwareNoError;
  Locked l;
  if (read && stream == kMicStream) {
    int64_t start = gMicDriver.devices[0].ioStartFrame + std::llround(cycle->mInputTime.mSampleTime);
    MicRingRead(&gMicDriver, start, static_cast<float*>(main), frames);
  } else if (write && stream == kFeedStream) {
    int64_t start = gMicDriver.devices[1].ioStartFrame + std::llround(cycle->mOutputTime.mSampleTime);
    MicRingWrite(&gMicDriver, start, static_cast<const float*>(main), frames);
  }
  return kAudioHardwareNoError;
}

AudioServerPlugInDriverInterface gInterface = {
    nullptr,
    MicQueryInterface,
    MicAddRef,
    MicRelease,
    MicInitialize,
    MicCreateDevice,
    MicDestroyDevice,
    MicAddDeviceClient,
    MicRemoveDeviceClient,
    MicPerformConfigurationChange,
    MicAbortConfigurationChange,
    MicHasProperty,
    MicIsPropertySettable,
    MicGetPropertyDataSize,
    MicGetPropertyData,
    MicSetPropertyData,
    MicStartIO,
    MicStopIO,
    MicGetZeroTimeStamp,
    MicWillDoIOOperation,
    MicBeginIOOperation,
    MicDoIOOperation,
    MicEndIOOperation,
};

}  // namespace

// --- Exports -------------------------------------------------------------------

void* WendrelAudio_Create(CFAllocatorRef, CFUUIDBytes requestedType) {
  return requestedType == kAudioServerPlugInTypeUUID ? &gInterfacePointer : nullptr;
}

MicDeviceState* MicDeviceFor(AudioObjectID id) {
  if (id == kMicDevice || id == kMicStream) return &gMicDriver.devices[0];
  if (id == kFeedDevice || id == kFeedStream) return &gMicDriver.devices[1];
  return nullptr;
}

bool MicIsPublished(void) {
  Locked l;
  return publishedLocked();
}

AudioStreamBasicDescription* MicStreamFormat(AudioStreamBasicDescription* out) {
  *out = {kMicSampleRate, kAudioFormatLinearPCM, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked, 4, 1, 4, 1, 32, 0};
  return out;
}

bool MicAcceptsFormat(const AudioStreamBasicDescription* f) {
  return f->mSampleRate == kMicSampleRate && f->mFormatID == kAudioFormatLinearPCM &&
         f->mFormatFlags == (kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked) && f->mChannelsPerFrame == 1 &&
         f->mBitsPerChannel == 32;
}

OSStatus MicDescribe(AudioObjectID id, const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                     const void* qualifier, bool copyData, UInt32 capacity, UInt32* outSize, void* outData) {
  if (id < kMicPlugIn || id > kFeedStream) return kAudioHardwareBadObjectError;
  Answer a = id == kMicPlugIn ? plugInProperty(*address, qualifierSize, qualifier)
             : isDevice(id)   ? deviceProperty(id, *address)
                              : streamProperty(id, *address);
  if (a.status != kAudioHardwareNoError) return a.status;
  if (!copyData) {
    *outSize = a.size;
    return kAudioHardwareNoError;
  }
  if (a.string) {
    if (capacity < sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
    CFStringRef copy = WendrelStringCreate(a.string);
    std::memcpy(outData, &copy, sizeof copy);
    *outSize = sizeof copy;
    return kAudioHardwareNoError;
  }
  const UInt32 n = std::min(a.size, capacity);
  std::memcpy(outData, a.bytes, n);
  *outSize = n;
  return kAudioHardwareNoError;
}

bool MicIsSettable(AudioObjectID id, const AudioObjectPropertyAddress* address) {
  if (id != kMicStream && id != kFeedStream) return false;
  const UInt32 s = address->mSelector;
  return s == fourCC("sact") || s == fourCC("sfmt") || s == fourCC("pft ");
}

OSStatus MicAssign(AudioObjectID id, const AudioObjectPropertyAddress* address, UInt32 size, const void* data) {
  MicDeviceState* record = MicDeviceFor(id);
  if (id != kMicPlugIn && !record) return kAudioHardwareBadObjectError;
  if (id == kMicPlugIn || isDevice(id)) return kAudioHardwareUnsupportedOperationError;
  switch (address->mSelector) {
    case fourCC("pft "):
    case fourCC("sfmt"): {
      if (size != sizeof(AudioStreamBasicDescription)) return kAudioHardwareBadPropertySizeError;
      AudioStreamBasicDescription f;
      std::memcpy(&f, data, sizeof f);
      return MicAcceptsFormat(&f) ? kAudioHardwareNoError : kAudioDeviceUnsupportedFormatError;
    }
    case fourCC("sact"): {
      if (size != sizeof(UInt32)) return kAudioHardwareBadPropertySizeError;
      UInt32 value;
      std::memcpy(&value, data, sizeof value);
      Locked l;
      record->streamActive = value != 0 ? 1 : 0;
      return kAudioHardwareNoError;
    }
    default: return kAudioHardwareUnsupportedOperationError;
  }
}

void MicRingWrite(MicDriverState* s, int64_t start, const float* samples, UInt32 count) {
  constexpr int64_t ring = kMicRingFrames;
  constexpr int64_t mask = ring - 1;
  const int64_t n = std::min<int64_t>(count, ring);
  const int64_t skip = int64_t(count) - n;
  const int64_t first = start + skip;
  bool overlap = false;
  int64_t gap = ring;
  if (s->hasData) {
    gap = first - s->writeEnd;
    overlap = gap >= -(ring - 1) && gap <= -1;
    if (gap <= -ring || gap >= ring) std::fill(std::begin(s->samples), std::end(s->samples), 0.0f);
  } else {
    std::fill(std::begin(s->samples), std::end(s->samples), 0.0f);
  }
  if (!overlap && gap >= 1 && gap <= ring - 1) {
    for (int64_t f = s->writeEnd; f < first; ++f) s->samples[f & mask] = 0.0f;
  }
  // At most two runs: up to the ring's end, then from its start.
  const int64_t slot = first & mask;
  const int64_t head = std::min(n, ring - slot);
  std::memcpy(s->samples + slot, samples + skip, size_t(head) * sizeof(float));
  std::memcpy(s->samples, samples + skip + head, size_t(n - head) * sizeof(float));
  s->writeEnd = overlap ? std::max(s->writeEnd, first + n) : first + n;
  s->hasData = true;
}

void MicRingRead(const MicDriverState* s, int64_t start, float* out, UInt32 count) {
  constexpr int64_t ring = kMicRingFrames;
  constexpr int64_t mask = ring - 1;
  if (!s->hasData) {
    std::fill(out, out + count, 0.0f);
    return;
  }
  const int64_t low = std::max<int64_t>(0, s->writeEnd - ring), high = s->writeEnd;
  for (UInt32 i = 0; i < count;) {
    const int64_t f = start + i;
    if (f < low || f >= high) {
      out[i++] = 0.0f;
      continue;
    }
    // A run of readable frames within one pass of the ring.
    const int64_t run = std::min({int64_t(count - i), high - f, ring - (f & mask)});
    std::memcpy(out + i, s->samples + (f & mask), size_t(run) * sizeof(float));
    i += UInt32(run);
  }
}
