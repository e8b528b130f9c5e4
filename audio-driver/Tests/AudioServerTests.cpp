// The stand-in audio server with the built driver, in virtual time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <thread>

#include "CorvaneCore/Async.h"
#include "platform/audio/AudioServer.h"
#include "platform/audio/SampleRing.h"

using platform::AudioServer;
using platform::SampleRing;

namespace {

std::string ringName(const char* what) {
  return "/wendrel-test-" + std::string(what) + "-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

}  // namespace

TEST(SampleRing, FeedAndMicrophoneRules) {
  const auto name = ringName("ring");
  auto ring = SampleRing::create(name, 8);
  ASSERT_NE(ring, nullptr);
  auto writer = SampleRing::open(name, true);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(SampleRing::create(name + "-odd", 12), nullptr);  // a power of two only
  EXPECT_EQ(SampleRing::open(name + "-missing", false), nullptr);

  EXPECT_FALSE(ring->writerPresent());
  writer->attach();
  EXPECT_TRUE(ring->writerPresent());
  const float ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(writer->append(ten, 10), 8u);  // what does not fit is dropped
  float out[6];
  EXPECT_EQ(ring->take(out, 6), 6u);
  EXPECT_EQ(std::vector<float>(out, out + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(writer->append(ten, 3), 3u);
  EXPECT_EQ(ring->take(out, 6), 5u);  // the writer fell behind: silence after
  EXPECT_EQ(std::vector<float>(out, out + 6), (std::vector<float>{7, 8, 1, 2, 3, 0}));
  writer->detach();
  EXPECT_FALSE(ring->writerPresent());
  SampleRing::remove(name);

  const auto mic = ringName("mic");
  auto store = SampleRing::create(mic, 8);
  auto reader = SampleRing::open(mic, false);
  ASSERT_NE(reader, nullptr);
  store->store(0, ten, 4);
  store->store(6, ten + 4, 4);  // positions 4 and 5 were never written: silence
  float got[10];
  EXPECT_EQ(reader->copy(0, got, 10), 8u);  // 0 and 1 left the ring; 10 is not written yet
  EXPECT_EQ(std::vector<float>(got, got + 10), (std::vector<float>{0, 0, 3, 4, 0, 0, 5, 6, 7, 8}));
  SampleRing::remove(mic);
}

// A server that died in the middle of a store leaves its count odd for good:
// readers give up after their tries with silence instead of spinning forever.
TEST(SampleRing, MicrophoneReaderGivesUpOnAStoreThatNeverEnds) {
  const auto mic = ringName("stuck");
  auto store = SampleRing::create(mic, 8);
  auto reader = SampleRing::open(mic, false);
  ASSERT_NE(reader, nullptr);
  const float four[4] = {1, 2, 3, 4};
  store->store(0, four, 4);
  float got[4];
  ASSERT_EQ(reader->copy(0, got, 4), 4u);

  const int fd = ::shm_open(mic.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  void* at = ::mmap(nullptr, sizeof(SampleRing::Header), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(at, MAP_FAILED);
  auto* header = static_cast<SampleRing::Header*>(at);
  header->sequence.fetch_add(1);  // a store begun and never finished
  EXPECT_EQ(reader->copy(0, got, 4), 0u);
  EXPECT_EQ(std::vector<float>(got, got + 4), (std::vector<float>{0, 0, 0, 0}));
  header->sequence.fetch_add(1);  // had it finished, the frames read again
  EXPECT_EQ(reader->copy(0, got, 4), 4u);
  EXPECT_EQ(std::vector<float>(got, got + 4), (std::vector<float>{1, 2, 3, 4}));
  ::munmap(at, sizeof(SampleRing::Header));
  SampleRing::remove(mic);
}

// A reader copying while the server stores the next cycles over the same slots
// must get each frame as one cycle left it: frame p holds p + 1, so a frame
// overwritten mid-copy by a later cycle shows up as a wrong value.
TEST(SampleRing, MicrophoneReaderNeverSeesATornCycle) {
  const auto mic = ringName("torn");
  constexpr uint32_t kCap = 4096, kCycle = 512;
  auto store = SampleRing::create(mic, kCap);
  auto reader = SampleRing::open(mic, false);
  ASSERT_NE(reader, nullptr);
  // The writer stores the next cycle as soon as the reader has begun another
  // copy, until the reader has made its reads.
  constexpr uint64_t kReads = 20000;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> reads{0}, cycles{0};
  std::thread writer([&] {
    float cycle[kCycle];
    uint64_t c = 0, seen = 0;
    for (; !done.load(); ++c) {
      for (uint32_t i = 0; i < kCycle; ++i) cycle[i] = float((c * kCycle + i + 1) % (1u << 24));
      store->store(c * kCycle, cycle, kCycle);
      while (reads.load() == seen && !done.load()) std::this_thread::yield();
      seen = reads.load();
    }
    cycles = c;
  });
  while (reader->written() == 0) std::this_thread::yield();
  uint64_t torn = 0, realFrames = 0;
  float got[kCap];
  for (uint64_t r = 0; r < kReads; ++r) {
    const uint64_t end = reader->written();
    const uint64_t from = end > kCap ? end - kCap : 0;
    const uint32_t real = reader->copy(from, got, kCap);
    uint32_t nonSilent = 0;
    for (uint32_t i = 0; i < kCap; ++i) {
      if (got[i] == 0.0f) continue;
      ++nonSilent;
      torn += got[i] != float((from + i + 1) % (1u << 24));
    }
    torn += nonSilent != real;
    realFrames += real;
    reads.fetch_add(1);
  }
  done = true;
  writer.join();
  EXPECT_EQ(torn, 0u) << "over " << kReads << " reads of " << cycles.load() << " cycles";
  EXPECT_GT(realFrames, 0u);
  // Once the writer has stopped, the last cycle reads back whole.
  const uint64_t last = cycles.load() * kCycle;
  EXPECT_EQ(reader->copy(last - kCap, got, kCap), kCap);
  EXPECT_EQ(got[kCap - 1], float(last % (1u << 24)));
  SampleRing::remove(mic);
}

TEST(AudioServer, SineComesOutOfTheMicrophoneAtItsPositions) {
  boost::asio::io_context ctx;
  corvane::VirtualTimeDriver driver(ctx);
  platform::AudioServerOptions options{WENDREL_AUDIO_BUNDLE, ringName("feed"), ringName("mic"), 1u << 17, true, true};
  // No PipeWire daemon answers here: the rings carry on alone.
  const auto runtime = std::filesystem::temp_directory_path() / ("wendrel-runtime-" + std::to_string(::getpid()));
  std::filesystem::create_directories(runtime);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::unsetenv("PIPEWIRE_REMOTE");
  std::string error;
  auto server = AudioServer::load(ctx, options, &error);
  std::filesystem::remove_all(runtime);
  ASSERT_NE(server, nullptr) << error;
  EXPECT_FALSE(server->pipeWireStatus().empty());
  // The driver's announcements arrive from its own thread.
  auto waitListed = [&](bool want) {
    for (int i = 0; i < 2000 && server->microphoneListed() != want; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      driver.poll();
    }
    return server->microphoneListed() == want;
  };
  using namespace std::chrono_literals;
  server->start();
  driver.runFor(50ms);
  EXPECT_EQ(server->devices(), (std::vector<uint32_t>{4}));
  EXPECT_FALSE(server->feedStart());

  auto feed = SampleRing::open(options.feedRing, true);
  auto mic = SampleRing::open(options.microphoneRing, false);
  ASSERT_TRUE(feed && mic);
  std::vector<float> sine(48000);
  for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = float(std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
  feed->attach();
  EXPECT_EQ(feed->append(sine.data(), uint32_t(sine.size())), sine.size());
  driver.runFor(11ms);
  ASSERT_TRUE(server->feedStart());
  ASSERT_TRUE(waitListed(true));
  EXPECT_EQ(server->devices(), (std::vector<uint32_t>{2, 4}));
  driver.runFor(900ms);

  const uint64_t start = *server->feedStart();
  const uint64_t end = mic->written();
  ASSERT_GT(end, start + 40000);
  std::vector<float> heard(end - start);
  mic->copy(start, heard.data(), uint32_t(heard.size()));
  std::size_t first = 0;
  while (first < heard.size() && heard[first] == 0.0f) ++first;
  EXPECT_LE(first, 4u * AudioServer::kCycleFrames);  // the microphone joins a cycle or so later
  std::size_t compared = 0, differing = 0;
  for (std::size_t i = first; i < heard.size(); ++i, ++compared) {
    const float want = i < sine.size() ? sine[i] : 0.0f;  // silence once the feed ran dry
    differing += heard[i] != want;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(compared, 40000u);

  feed->detach();
  driver.runFor(11ms);
  EXPECT_FALSE(server->feedStart());
  EXPECT_TRUE(waitListed(false));
  EXPECT_EQ(server->devices(), (std::vector<uint32_t>{4}));
  server->stop();
}
