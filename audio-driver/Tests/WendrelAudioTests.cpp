// The driver as the audio server sees it: loaded with dlopen, reached through
// its factory and function table, plus the exported helpers and state.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/ThreadPriority.h"
#include "WendrelAudio/WendrelAudio.h"

using namespace wendrel;

namespace {

struct Driver {
  void* handle = nullptr;
  AudioServerPlugInDriverRef ref = nullptr;
  AudioServerPlugInDriverInterface* fn = nullptr;
  MicDriverState* state = nullptr;
  UInt64 (**hostTime)(void) = nullptr;
  decltype(&MicRingWrite) ringWrite = nullptr;
  decltype(&MicRingRead) ringRead = nullptr;
  decltype(&MicAcceptsFormat) acceptsFormat = nullptr;
  decltype(&MicIsPublished) isPublished = nullptr;
  decltype(&WendrelAudio_Create) create = nullptr;

  // Announcements the driver made, counted by the host callbacks below.
  std::mutex lock;
  std::condition_variable changed;
  int announcements = 0;
  std::thread::id announcedOn;
  int announcedWithNice = 0;
  std::string announcedByName;
  AudioServerPlugInHostInterface host{};

  static Driver& get() {
    static Driver* d = new Driver;
    return *d;
  }
  // The driver with this harness as its host again (the stand-in server's tests
  // in the same process install their own).
  static Driver& fresh() {
    auto& d = get();
    if (d.fn) d.fn->Initialize(d.ref, &d.host);
    return d;
  }
  Driver() {
    handle = dlopen(WENDREL_AUDIO_DRIVER, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    create = reinterpret_cast<decltype(create)>(dlsym(handle, "WendrelAudio_Create"));
    state = static_cast<MicDriverState*>(dlsym(handle, "gMicDriver"));
    hostTime = reinterpret_cast<decltype(hostTime)>(dlsym(handle, "gMicHostTime"));
    ringWrite = reinterpret_cast<decltype(ringWrite)>(dlsym(handle, "MicRingWrite"));
    ringRead = reinterpret_cast<decltype(ringRead)>(dlsym(handle, "MicRingRead"));
    acceptsFormat = reinterpret_cast<decltype(acceptsFormat)>(dlsym(handle, "MicAcceptsFormat"));
    isPublished = reinterpret_cast<decltype(isPublished)>(dlsym(handle, "MicIsPublished"));
    ref = static_cast<AudioServerPlugInDriverRef>(create(nullptr, kAudioServerPlugInTypeUUID));
    fn = *ref;
    host.PropertiesChanged = [](AudioServerPlugInHostRef, AudioObjectID object, UInt32 count,
                                const AudioObjectPropertyAddress* addresses) -> OSStatus {
      auto& d = get();
      EXPECT_EQ(object, kMicPlugIn);
      EXPECT_EQ(count, 2u);
      EXPECT_EQ(addresses[0].mSelector, fourCC("dev#"));
      EXPECT_EQ(addresses[1].mSelector, fourCC("ownd"));
      std::lock_guard l(d.lock);
      ++d.announcements;
      d.announcedOn = std::this_thread::get_id();
      d.announcedWithNice = corvane::ThreadPriority::currentNice();
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      d.announcedByName = name;
      d.changed.notify_all();
      return 0;
    };
    fn->Initialize(ref, &host);
  }
  // Waits for `count` announcements in all, then a moment for any extra one.
  int announcedAfter(int count) {
    std::unique_lock l(lock);
    changed.wait_for(l, std::chrono::seconds(5), [&] { return announcements >= count; });
    changed.wait_for(l, std::chrono::milliseconds(50), [&] { return announcements > count; });
    return announcements;
  }
};

AudioObjectPropertyAddress at(const char (&selector)[5], UInt32 scope = kAudioObjectPropertyScopeGlobal) {
  return {fourCC(selector), scope, kAudioObjectPropertyElementMain};
}

struct Got {
  OSStatus status;
  UInt32 size;
  std::vector<uint8_t> bytes;
};

Got get(AudioObjectID object, AudioObjectPropertyAddress address, UInt32 capacity = 64, UInt32 qualifierSize = 0,
        const void* qualifier = nullptr) {
  auto& d = Driver::get();
  uint8_t out[64] = {};
  UInt32 size = 0xEEEE;
  OSStatus s = d.fn->GetPropertyData(d.ref, object, 0, &address, qualifierSize, qualifier, capacity, &size, out);
  return {s, size, std::vector<uint8_t>(out, out + (s == 0 ? std::min<UInt32>(size, 64) : 0))};
}

template <class T>
std::vector<uint8_t> bytesOf(const T& v) {
  std::vector<uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}
std::vector<uint8_t> ids(std::initializer_list<UInt32> list) {
  std::vector<uint8_t> b;
  for (UInt32 v : list) {
    auto one = bytesOf(v);
    b.insert(b.end(), one.begin(), one.end());
  }
  return b;
}

std::string stringAt(AudioObjectID object, AudioObjectPropertyAddress address) {
  auto g = get(object, address);
  if (g.status != 0 || g.size != sizeof(CFStringRef)) return "<status " + std::to_string(g.status) + ">";
  CFStringRef s;
  std::memcpy(&s, g.bytes.data(), sizeof s);
  std::string text(s->bytes, s->length);
  WendrelStringRelease(s);
  return text;
}

UInt32 translate(const char* uid) {
  CFStringRef s = WendrelStringCreate(uid);
  auto g = get(kMicPlugIn, at("uidd"), 64, sizeof s, &s);
  WendrelStringRelease(s);
  UInt32 v = 0xFFFF;
  if (g.status == 0 && g.size == 4) std::memcpy(&v, g.bytes.data(), 4);
  return v;
}

constexpr const char* micUID = "com.qorm.vorn.host.audio.microphone";
constexpr const char* feedUID = "com.qorm.vorn.host.audio.feed";

}  // namespace

TEST(WendrelAudio, FactoryAndReferences) {
  auto& d = Driver::get();
  ASSERT_NE(d.handle, nullptr) << dlerror();
  EXPECT_EQ(d.create(nullptr, kAudioServerPlugInDriverInterfaceUUID), nullptr);
  EXPECT_EQ(d.create(nullptr, kAudioServerPlugInTypeUUID), d.ref);
  EXPECT_EQ(d.fn->_reserved, nullptr);

  void* out = nullptr;
  EXPECT_EQ(d.fn->QueryInterface(d.ref, IUnknownUUID, &out), 0);
  EXPECT_EQ(out, d.ref);
  EXPECT_EQ(d.fn->QueryInterface(d.ref, kAudioServerPlugInDriverInterfaceUUID, &out), 0);
  EXPECT_EQ(d.fn->QueryInterface(d.ref, kAudioServerPlugInTypeUUID, &out), E_NOINTERFACE);
  EXPECT_EQ(d.fn->QueryInterface(d.ref, IUnknownUUID, nullptr), kAudioHardwareBadObjectError);
  int other = 0;
  EXPECT_EQ(d.fn->QueryInterface(&other, IUnknownUUID, &out), kAudioHardwareBadObjectError);
  // Back to no references (another user of the driver in this process may hold some).
  ULONG count = d.fn->AddRef(d.ref);
  EXPECT_GE(count, 3u);
  while (count > 0) EXPECT_EQ(d.fn->Release(d.ref), --count);
  EXPECT_EQ(d.fn->Release(d.ref), 0u);  // never below zero
  EXPECT_EQ(d.fn->AddRef(d.ref), 1u);
  EXPECT_EQ(d.fn->AddRef(&other), 0u);
  EXPECT_EQ(d.fn->Release(d.ref), 0u);

  AudioObjectID made = 0;
  EXPECT_EQ(d.fn->CreateDevice(d.ref, nullptr, nullptr, &made), kAudioHardwareUnsupportedOperationError);
  EXPECT_EQ(d.fn->DestroyDevice(d.ref, 2), kAudioHardwareUnsupportedOperationError);
  EXPECT_EQ(d.fn->AddDeviceClient(d.ref, 2, nullptr), 0);
  EXPECT_EQ(d.fn->RemoveDeviceClient(d.ref, 4, nullptr), 0);
  EXPECT_EQ(d.fn->PerformDeviceConfigurationChange(d.ref, 3, 0, nullptr), kAudioHardwareBadObjectError);
  EXPECT_EQ(d.fn->AbortDeviceConfigurationChange(reinterpret_cast<AudioServerPlugInDriverRef>(&other), 2, 0, nullptr),
            kAudioHardwareBadObjectError);
  EXPECT_EQ(d.fn->Initialize(reinterpret_cast<AudioServerPlugInDriverRef>(&other), &d.host),
            kAudioHardwareBadObjectError);
}

TEST(WendrelAudio, PropertyTable) {
  auto& d = Driver::get();
  ASSERT_NE(d.handle, nullptr);
  const auto in = kAudioObjectPropertyScopeInput, out = kAudioObjectPropertyScopeOutput;
  AudioStreamBasicDescription format{48000.0, kAudioFormatLinearPCM, 9, 4, 1, 4, 1, 32, 0};
  AudioChannelLayout layout{};
  layout.mNumberChannelDescriptions = 1;
  layout.mChannelDescriptions[0].mChannelLabel = 42;
  const double rate = 48000.0;
  auto rateBytes = bytesOf(rate);
  struct Row {
    AudioObjectID object;
    AudioObjectPropertyAddress address;
    UInt32 capacity;
    OSStatus status;
    std::vector<uint8_t> bytes;
  };
  const Row rows[] = {
      {1, at("bcls"), 64, 0, ids({fourCC("aobj")})},
      {1, at("clas"), 64, 0, ids({fourCC("aplg")})},
      {1, at("stdv"), 64, 0, ids({0})},
      {1, at("dev#"), 64, 0, ids({4})},
      {1, at("ownd"), 64, 0, ids({4})},
      {1, at("nsrt"), 64, kAudioHardwareUnknownPropertyError, {}},
      {2, at("clas"), 64, 0, ids({fourCC("adev")})},
      {2, at("stdv"), 64, 0, ids({1})},
      {2, at("tran"), 64, 0, ids({fourCC("virt")})},
      {4, at("akin"), 64, 0, ids({4})},
      {2, at("clkd"), 64, 0, ids({fourCC("Kvpz")})},
      {2, at("goin"), 64, 0, ids({0})},
      {2, at("dflt", in), 64, 0, ids({1})},
      {2, at("dflt"), 64, 0, ids({0})},
      {4, at("dflt", out), 64, 0, ids({0})},
      {2, at("hidn"), 64, 0, ids({0})},
      {4, at("hidn"), 64, 0, ids({1})},
      {2, at("stm#"), 64, 0, ids({3})},
      {2, at("stm#", in), 64, 0, ids({3})},
      {2, at("stm#", out), 64, 0, {}},
      {4, at("stm#", in), 64, 0, {}},
      {4, at("ownd", out), 64, 0, ids({5})},
      {4, at("ctrl"), 64, 0, {}},
      {4, at("nsrt"), 64, 0, bytesOf(rate)},
      {4, at("nsrt"), 4, 0, std::vector<uint8_t>(rateBytes.begin(), rateBytes.begin() + 4)},
      {2, at("nsr#"), 64, 0, bytesOf(AudioValueRange{rate, rate})},
      {2, at("ring"), 64, 0, ids({16384})},
      {4, at("dch2"), 64, 0, ids({1, 1})},
      {2, at("srnd"), 64, 0, bytesOf(layout)},
      {2, at("fsiz"), 64, kAudioHardwareUnknownPropertyError, {}},
      {2, at("icon"), 64, kAudioHardwareUnknownPropertyError, {}},
      {2, at("lnam"), 4, kAudioHardwareBadPropertySizeError, {}},
      {3, at("stdv"), 64, 0, ids({2})},
      {5, at("stdv"), 64, 0, ids({4})},
      {3, at("sdir"), 64, 0, ids({1})},
      {5, at("sdir"), 64, 0, ids({0})},
      {3, at("term"), 64, 0, ids({fourCC("micr")})},
      {5, at("term"), 64, 0, ids({fourCC("spkr")})},
      {5, at("schn"), 64, 0, ids({1})},
      {3, at("sact"), 64, 0, ids({1})},
      {3, at("ownd"), 64, 0, {}},
      {5, at("pft "), 64, 0, bytesOf(format)},
      {3, at("sfma"), 64, 0, bytesOf(AudioStreamRangedDescription{format, {rate, rate}})},
      {3, at("goin"), 64, kAudioHardwareUnknownPropertyError, {}},
      {0, at("clas"), 64, kAudioHardwareBadObjectError, {}},
      {6, at("clas"), 64, kAudioHardwareBadObjectError, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.object) + " '" + std::string(reinterpret_cast<const char*>(&r.address.mSelector), 4) +
                 "' scope " + std::to_string(r.address.mScope));
    auto g = get(r.object, r.address, r.capacity);
    EXPECT_EQ(g.status, r.status);
    if (r.status == 0) {
      EXPECT_EQ(g.size, r.bytes.size());
      EXPECT_EQ(g.bytes, r.bytes);
    }
    UInt32 size = 0;
    OSStatus sizeStatus = d.fn->GetPropertyDataSize(d.ref, r.object, 0, &r.address, 0, nullptr, &size);
    EXPECT_EQ(d.fn->HasProperty(d.ref, r.object, 0, &r.address), sizeStatus == 0);
    if (r.status != kAudioHardwareBadPropertySizeError) EXPECT_EQ(sizeStatus, r.status);
    if (r.status == 0 && r.capacity == 64) EXPECT_EQ(size, r.bytes.size());
  }

  EXPECT_EQ(stringAt(1, at("lmak")), "Wendrel");
  EXPECT_EQ(stringAt(1, at("rsrc")), "");
  EXPECT_EQ(stringAt(2, at("lnam")), "Wendrel");
  EXPECT_EQ(stringAt(4, at("lnam")), "Wendrel Feed");
  EXPECT_EQ(stringAt(2, at("uid ")), micUID);
  EXPECT_EQ(stringAt(4, at("uid ")), feedUID);
  EXPECT_EQ(stringAt(4, at("muid")), "com.qorm.vorn.host.audio.model");
  UInt32 size = 0;
  auto name = at("lnam");
  EXPECT_EQ(d.fn->GetPropertyDataSize(d.ref, 2, 0, &name, 0, nullptr, &size), 0);
  EXPECT_EQ(size, sizeof(CFStringRef));

  // Null pointers and a foreign driver reference.
  auto bogus = reinterpret_cast<AudioServerPlugInDriverRef>(&size);
  uint8_t buffer[8];
  EXPECT_EQ(d.fn->GetPropertyData(d.ref, 2, 0, &name, 0, nullptr, 8, &size, nullptr), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(d.fn->GetPropertyData(bogus, 2, 0, &name, 0, nullptr, 8, &size, buffer), kAudioHardwareBadObjectError);
  EXPECT_EQ(d.fn->GetPropertyDataSize(d.ref, 2, 0, nullptr, 0, nullptr, &size), kAudioHardwareIllegalOperationError);
  EXPECT_FALSE(d.fn->HasProperty(bogus, 2, 0, &name));
  EXPECT_FALSE(d.fn->HasProperty(d.ref, 2, 0, nullptr));

  // What may be set, and what setting does.
  struct SetRow {
    AudioObjectID object;
    const char* selector;
    std::vector<uint8_t> data;
    OSStatus status;
  };
  auto with = [&](auto change) {
    auto f = format;
    change(f);
    return bytesOf(f);
  };
  auto shortFormat = bytesOf(format);
  shortFormat.resize(36);
  const SetRow sets[] = {
      {3, "sfmt", bytesOf(format), 0},
      {5, "pft ", with([](auto& f) { f.mBytesPerFrame = 8; }), 0},  // byte counts are not examined
      {3, "sfmt", with([](auto& f) { f.mSampleRate = 44100; }), kAudioDeviceUnsupportedFormatError},
      {3, "pft ", with([](auto& f) { f.mChannelsPerFrame = 2; }), kAudioDeviceUnsupportedFormatError},
      {5, "sfmt", with([](auto& f) { f.mBitsPerChannel = 16; f.mFormatFlags = 12; }), kAudioDeviceUnsupportedFormatError},
      {3, "sfmt", shortFormat, kAudioHardwareBadPropertySizeError},
      {3, "sact", ids({0, 0}), kAudioHardwareBadPropertySizeError},
      {3, "term", ids({0}), kAudioHardwareUnsupportedOperationError},
      {2, "nsrt", bytesOf(44100.0), kAudioHardwareUnsupportedOperationError},
      {1, "dev#", ids({2}), kAudioHardwareUnsupportedOperationError},
      {6, "sact", ids({0}), kAudioHardwareBadObjectError},
  };
  for (const auto& s : sets) {
    auto address = at(reinterpret_cast<const char(&)[5]>(*s.selector));
    EXPECT_EQ(d.fn->SetPropertyData(d.ref, s.object, 0, &address, 0, nullptr, UInt32(s.data.size()), s.data.data()),
              s.status)
        << s.object << " " << s.selector;
  }
  Boolean settable = 2;
  auto active = at("sact");
  EXPECT_EQ(d.fn->IsPropertySettable(d.ref, 5, 0, &active, &settable), 0);
  EXPECT_EQ(settable, 1);
  EXPECT_EQ(d.fn->IsPropertySettable(d.ref, 2, 0, &name, &settable), 0);
  EXPECT_EQ(settable, 0);
  auto unknown = at("zzzz");
  EXPECT_EQ(d.fn->IsPropertySettable(d.ref, 2, 0, &unknown, &settable), kAudioHardwareUnknownPropertyError);
  EXPECT_EQ(d.fn->IsPropertySettable(d.ref, 2, 0, &unknown, nullptr), kAudioHardwareIllegalOperationError);

  UInt32 off = 0, on = 7;
  ASSERT_EQ(d.fn->SetPropertyData(d.ref, 5, 0, &active, 0, nullptr, 4, &off), 0);
  EXPECT_EQ(get(5, active).bytes, ids({0}));
  EXPECT_EQ(get(3, active).bytes, ids({1}));
  ASSERT_EQ(d.fn->SetPropertyData(d.ref, 5, 0, &active, 0, nullptr, 4, &on), 0);
  EXPECT_EQ(get(5, active).bytes, ids({1}));
}

TEST(WendrelAudio, MicrophoneListedWhileTheFeedRuns) {
  auto& d = Driver::fresh();
  ASSERT_NE(d.handle, nullptr);
  const int before = d.announcedAfter(0);
  EXPECT_EQ(translate(feedUID), 4u);
  EXPECT_EQ(translate(micUID), 0u);
  EXPECT_EQ(translate("other"), 0u);
  auto g = get(kMicPlugIn, at("uidd"), 64, 4, "abcd");  // not a string reference: 0
  EXPECT_EQ(g.bytes, ids({0}));

  EXPECT_EQ(d.fn->StartIO(d.ref, 4, 1), 0);
  EXPECT_EQ(d.fn->StartIO(d.ref, 4, 2), 0);
  EXPECT_EQ(d.announcedAfter(before + 1), before + 1);  // two starts announce once
  EXPECT_NE(d.announcedOn, std::this_thread::get_id());
  EXPECT_EQ(d.announcedWithNice, corvane::ThreadPriority::niceFor(corvane::QueuePriority::userInitiated));
  EXPECT_EQ(d.announcedByName, "vorn.mic.notify");
  EXPECT_EQ(get(1, at("dev#")).bytes, ids({2, 4}));
  EXPECT_EQ(get(1, at("ownd")).bytes, ids({2, 4}));
  EXPECT_EQ(translate(micUID), 2u);
  EXPECT_EQ(get(4, at("goin")).bytes, ids({1}));
  EXPECT_EQ(get(2, at("goin")).bytes, ids({0}));
  EXPECT_TRUE(d.isPublished());

  EXPECT_EQ(d.fn->StopIO(d.ref, 4, 1), 0);
  EXPECT_EQ(d.announcedAfter(before + 1), before + 1);
  EXPECT_EQ(translate(micUID), 2u);
  EXPECT_EQ(d.fn->StopIO(d.ref, 4, 2), 0);
  EXPECT_EQ(d.announcedAfter(before + 2), before + 2);  // the last stop announces
  EXPECT_EQ(get(1, at("dev#")).bytes, ids({4}));
  EXPECT_EQ(translate(micUID), 0u);
  EXPECT_EQ(translate(feedUID), 4u);

  EXPECT_EQ(d.fn->StopIO(d.ref, 4, 1), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(d.state->devices[1].ioClients, 0u);
  EXPECT_EQ(d.fn->StartIO(d.ref, 3, 1), kAudioHardwareBadObjectError);
  EXPECT_EQ(d.fn->StopIO(d.ref, 5, 1), kAudioHardwareBadObjectError);
  // The microphone's own IO never changes the list.
  EXPECT_EQ(d.fn->StartIO(d.ref, 2, 1), 0);
  EXPECT_EQ(d.fn->StopIO(d.ref, 2, 1), 0);
  EXPECT_EQ(d.announcedAfter(before + 2), before + 2);

  // At the count's maximum a start is refused and changes nothing.
  d.state->devices[0].ioClients = 0xFFFFFFFFu;
  EXPECT_EQ(d.fn->StartIO(d.ref, 2, 1), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(d.state->devices[0].ioClients, 0xFFFFFFFFu);
  d.state->devices[0].ioClients = 0;
}

TEST(WendrelAudio, RingRules) {
  auto& d = Driver::get();
  ASSERT_NE(d.handle, nullptr);
  auto state = std::make_unique<MicDriverState>();
  auto ramp = [](int64_t first, UInt32 count) {
    std::vector<float> v(count);
    for (UInt32 i = 0; i < count; ++i) v[i] = float(first + i) + 0.5f;  // each frame tells its index
    return v;
  };
  auto write = [&](int64_t at, UInt32 count) {
    auto v = ramp(at, count);
    d.ringWrite(state.get(), at, v.data(), count);
  };
  // Frame f as read back: its index (+0.5) when kept, 0 when silent.
  auto frame = [&](int64_t f) {
    float out = -1;
    d.ringRead(state.get(), f, &out, 1);
    return out;
  };
  struct Check {
    int64_t frame;
    float want;  // -1: the first write's sample for this frame
  };
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, UInt32>> writes;
    int64_t writeEnd;
    std::vector<Check> checks;
  };
  const Case cases[] = {
      {"before any write", {}, 0, {{0, 0}, {1000, 0}}},
      {"write then read back; at the end silence",
       {{1000, 512}},
       1512,
       {{1000, 1000.5f}, {1511, 1511.5f}, {1512, 0}, {999, 0}}},
      {"a gap in the feed becomes silence",
       {{1000, 512}, {2000, 512}},
       2512,
       {{1511, 1511.5f}, {1512, 0}, {1999, 0}, {2000, 2000.5f}}},
      {"an overlap replaces and keeps the end",
       {{1000, 512}, {900, 512}},
       1512,
       {{900, 900.5f}, {1411, 1411.5f}, {1412, 1412.5f}, {1511, 1511.5f}}},
      {"a gap of the ring's size clears it",
       {{1000, 512}, {67048, 512}},
       67560,
       {{66536, 0}, {67047, 0}, {67048, 67048.5f}}},
      {"a gap one short of the ring's size clears nothing, but the gap is silent",
       {{1000, 512}, {67047, 512}},
       67559,
       {{66536, 0}, {67046, 0}, {67047, 67047.5f}}},
      {"a write longer than the ring keeps its last frames",
       {{0, 70000}},
       70000,
       {{4463, 0}, {4464, 4464.5f}, {69999, 69999.5f}}},
      {"a far jump back restarts the window",
       {{200000, 512}, {1000, 512}},
       1512,
       {{1000, 1000.5f}, {200000, 0}, {1512, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *state = MicDriverState{};
    for (auto [at, count] : c.writes) write(at, count);
    EXPECT_EQ(state->writeEnd, c.writeEnd);
    for (const auto& check : c.checks) EXPECT_EQ(frame(check.frame), check.want) << check.frame;
  }
  // A read spanning the ring's end comes back whole.
  *state = MicDriverState{};
  write(65000, 1000);
  std::vector<float> out(1000);
  d.ringRead(state.get(), 65000, out.data(), 1000);
  EXPECT_EQ(out, ramp(65000, 1000));
}

TEST(WendrelAudio, ClockZeroTimeStampsAndIO) {
  auto& d = Driver::get();
  ASSERT_NE(d.handle, nullptr);
  static UInt64 fakeNow = 0;
  auto realClock = *d.hostTime;
  *d.hostTime = [] { return fakeNow; };
  fakeNow = 7'000'000'000ull;
  ASSERT_EQ(d.fn->Initialize(d.ref, &d.host), 0);
  EXPECT_EQ(d.state->anchorHostTime, fakeNow);
  EXPECT_DOUBLE_EQ(d.state->hostTicksPerFrame, 1e9 / 48000.0);

  fakeNow += 1'000'000'000ull;  // one second on: frame 48,000
  const int before = d.announcedAfter(0);
  ASSERT_EQ(d.fn->StartIO(d.ref, 4, 1), 0);
  ASSERT_EQ(d.fn->StartIO(d.ref, 2, 1), 0);
  EXPECT_EQ(d.state->devices[1].ioStartFrame, 48000);
  const UInt64 started = fakeNow;

  Float64 sampleTime = -1;
  UInt64 hostTime = 0, seed = 0;
  fakeNow = started + 500'000'000ull;
  ASSERT_EQ(d.fn->GetZeroTimeStamp(d.ref, 2, 1, &sampleTime, &hostTime, &seed), 0);
  const double period = 16384 * 1e9 / 48000.0;
  EXPECT_EQ(sampleTime, 16384.0);
  EXPECT_EQ(hostTime, started + UInt64(period));
  EXPECT_EQ(seed, 1u);
  fakeNow = started + 100'000'000ull;
  ASSERT_EQ(d.fn->GetZeroTimeStamp(d.ref, 4, 1, &sampleTime, &hostTime, &seed), 0);
  EXPECT_EQ(sampleTime, 0.0);
  EXPECT_EQ(hostTime, started);
  EXPECT_EQ(d.fn->GetZeroTimeStamp(d.ref, 3, 1, &sampleTime, &hostTime, &seed), kAudioHardwareBadObjectError);

  Boolean will = 9, inPlace = 9;
  EXPECT_EQ(d.fn->WillDoIOOperation(d.ref, 2, 1, kAudioServerPlugInIOOperationReadInput, &will, &inPlace), 0);
  EXPECT_TRUE(will && inPlace);
  EXPECT_EQ(d.fn->WillDoIOOperation(d.ref, 2, 1, kAudioServerPlugInIOOperationWriteMix, &will, nullptr), 0);
  EXPECT_FALSE(will);
  EXPECT_EQ(d.fn->WillDoIOOperation(d.ref, 4, 1, kAudioServerPlugInIOOperationWriteMix, &will, nullptr), 0);
  EXPECT_TRUE(will);
  EXPECT_EQ(d.fn->BeginIOOperation(d.ref, 5, 1, 0, 512, nullptr), kAudioHardwareBadObjectError);

  // The feed writes a cycle at its sample time 1024; the microphone, started at
  // the same moment, reads the same frames at its own sample time 1024.
  AudioServerPlugInIOCycleInfo cycle{};
  cycle.mOutputTime.mSampleTime = 1024.4;  // rounded to the nearest frame
  std::vector<float> fed(512);
  for (int i = 0; i < 512; ++i) fed[i] = float(i + 1);
  EXPECT_EQ(d.fn->DoIOOperation(d.ref, 4, 5, 1, kAudioServerPlugInIOOperationWriteMix, 512, &cycle, fed.data(), nullptr),
            0);
  EXPECT_EQ(d.state->writeEnd, 48000 + 1024 + 512);
  std::vector<float> heard(512, -1);
  cycle.mInputTime.mSampleTime = 1024;
  // Wrong pairs, streams and missing buffers do nothing and succeed.
  EXPECT_EQ(d.fn->DoIOOperation(d.ref, 2, 3, 1, kAudioServerPlugInIOOperationWriteMix, 512, &cycle, heard.data(), nullptr),
            0);
  EXPECT_EQ(d.fn->DoIOOperation(d.ref, 2, 5, 1, kAudioServerPlugInIOOperationReadInput, 512, &cycle, heard.data(), nullptr),
            0);
  EXPECT_EQ(d.fn->DoIOOperation(d.ref, 2, 3, 1, kAudioServerPlugInIOOperationReadInput, 512, nullptr, heard.data(), nullptr),
            0);
  EXPECT_EQ(heard, std::vector<float>(512, -1));
  EXPECT_EQ(d.fn->DoIOOperation(d.ref, 2, 3, 1, kAudioServerPlugInIOOperationReadInput, 512, &cycle, heard.data(), nullptr),
            0);
  EXPECT_EQ(heard, fed);
  EXPECT_EQ(d.fn->DoIOOperation(d.ref, 6, 3, 1, kAudioServerPlugInIOOperationReadInput, 512, &cycle, heard.data(), nullptr),
            kAudioHardwareBadObjectError);

  EXPECT_EQ(d.fn->StopIO(d.ref, 2, 1), 0);
  EXPECT_EQ(d.fn->StopIO(d.ref, 4, 1), 0);
  EXPECT_EQ(d.announcedAfter(before + 2), before + 2);
  *d.hostTime = realClock;
}
