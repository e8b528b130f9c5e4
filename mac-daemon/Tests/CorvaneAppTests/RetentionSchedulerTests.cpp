// The assistant's retention sweep in virtual time: when it runs, and what its
// one line says, with the file work stood in for or real.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include "CorvaneApp/Rodazi/RetentionScheduler.h"
#include "TempHome.h"

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace retention {

struct RetentionSchedulerTest : VirtualTimeHome {
  std::vector<std::string> lines;
  std::vector<std::string> calls;
  RodaziInstance instance{fs::path()};

  void SetUp() override {
    VirtualTimeHome::SetUp();
    instance = RodaziInstance(home / "Agent");
  }

  // Two logs and the two caches, each answering as the table says.
  RetentionScheduler::Operations standIn(std::map<std::string, platform::Result<int64_t>> answers) {
    RetentionScheduler::Operations ops;
    ops.trimmedLogs = [](const RodaziInstance& i) {
      return std::vector<RetentionSweep::TrimmedLog>{{i.judgeLog(), 2, "ts", "judge"},
                                                     {i.dispatchLog(), 30, "at", "dispatch"}};
    };
    auto answer = [this, answers](const std::string& what) -> platform::Result<int64_t> {
      calls.push_back(what);
      auto found = answers.find(what);
      return found == answers.end() ? platform::Result<int64_t>(int64_t{0}) : found->second;
    };
    ops.trimJSONL = [answer](const fs::path& file, HostClock::WallTime, std::string_view) {
      return answer(file.stem().string());
    };
    ops.purgeFiles = [answer](const fs::path& folder, HostClock::WallTime) {
      return answer(folder.filename().string());
    };
    return ops;
  }
  std::shared_ptr<RetentionScheduler> scheduler(RetentionScheduler::Operations ops = {}) {
    return RetentionScheduler::make(ctx, instance, [this](const std::string& l) { lines.push_back(l); },
                                    std::move(ops));
  }
};

TEST_F(RetentionSchedulerTest, TheFirstSweepComesAfter90SecondsThenEverySixHours) {
  auto s = scheduler(standIn({}));
  s->start();
  driver->runFor(89s);
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(calls.empty());
  driver->runFor(2s);
  // A sweep that removed nothing says only that conversations are kept.
  EXPECT_EQ(lines, (std::vector<std::string>{"retenção (2 dias): conversas guardadas sem prazo (D1)"}));
  EXPECT_EQ(calls, (std::vector<std::string>{"judge", "dispatch", "image_cache", "audio_cache"}));
  driver->runFor(6h - 2s);
  EXPECT_EQ(lines.size(), 1u);
  driver->runFor(4s);
  EXPECT_EQ(lines.size(), 2u);
  // Gone with its owner: no further sweeps.
  s.reset();
  driver->runFor(7h);
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(RetentionSchedulerTest, ASlowSweepDoesNotPushTheNextOnesBack) {
  // Each sweep takes a minute of the clock (a large log being rewritten).
  auto ops = standIn({});
  auto purge = ops.purgeFiles;
  ops.purgeFiles = [purge](const fs::path& folder, HostClock::WallTime cutoff) {
    HostClock::advanceBy(30s);
    return purge(folder, cutoff);
  };
  std::vector<HostClock::duration> at;
  const auto start = HostClock::now();
  auto s = RetentionScheduler::make(ctx, instance, [&](const std::string&) { at.push_back(HostClock::now() - start); },
                                    std::move(ops));
  s->start();
  driver->runFor(19h);
  // Sweeps start at 90 s, 6 h 90 s, 12 h 90 s, 18 h 90 s and each ends a minute later.
  EXPECT_EQ(at, (std::vector<HostClock::duration>{150s, 6h + 150s, 12h + 150s, 18h + 150s}));
}

TEST_F(RetentionSchedulerTest, AFailureBecomesANoteAndTheRestOfTheSweepGoesOn) {
  auto s = scheduler(standIn({
      {"judge", platform::PlatformError{"NSPOSIXErrorDomain", 13, "cannot read judge.jsonl"}},
      {"dispatch", int64_t{3}},
      {"image_cache", platform::PlatformError{"NSPOSIXErrorDomain", 2, "no such folder"}},
      {"audio_cache", int64_t{2}},
  }));
  s->sweep();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "retenção (2 dias): conversas guardadas sem prazo (D1) · judge: cannot read judge.jsonl · "
                       "3 linha(s) do dispatch · image_cache: no such folder · 2 arquivo(s) de audio_cache"}));
}

TEST_F(RetentionSchedulerTest, TheRealSweepTrimsOldLinesAndOldCacheFiles) {
  const auto now = HostClock::wallNow();
  const auto secs = [](HostClock::WallTime t) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
  };

  write(instance.home() / "audio_cache" / "old.wav", "x");
  write(instance.home() / "audio_cache" / "new.wav", "y");
  const auto old = std::chrono::duration_cast<std::chrono::seconds>((now - 72h).time_since_epoch()).count();
  struct utimbuf times{old, old};
  ASSERT_EQ(::utime((instance.home() / "audio_cache" / "old.wav").c_str(), &times), 0);
  std::string judgeName, key;
  for (const auto& log : RetentionSweep::trimmedLogs(instance))
    if (log.url == instance.judgeLog()) judgeName = log.name, key = log.timeKey;
  ASSERT_FALSE(judgeName.empty());
  write(instance.judgeLog(),
        "{\"" + key + "\":" + secs(now - 72h) + "}\n{\"" + key + "\":" + secs(now - 1h) + "}\n");
  auto s = scheduler();
  s->sweep();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "retenção (2 dias): conversas guardadas sem prazo (D1) · 1 linha(s) do " + judgeName +
                          " · 1 arquivo(s) de audio_cache");
  EXPECT_FALSE(fs::exists(instance.home() / "audio_cache" / "old.wav"));
  EXPECT_TRUE(fs::exists(instance.home() / "audio_cache" / "new.wav"));
}

}  // namespace retention
