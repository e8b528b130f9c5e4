// The instance's log trims, cache purges and appends, on a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneEngine/Rodazi/RetentionSweep.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2026-01-31T09:15:00Z
const HostClock::WallTime sweepNow = HostClock::WallTime(std::chrono::seconds(1'769'850'900));

struct SweepFolder {
  fs::path dir = fs::temp_directory_path() /
                 ("retention-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  SweepFolder() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~SweepFolder() { fs::remove_all(dir); }

  fs::path write(const std::string& name, const std::string& text) const {
    auto p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

std::string secondsLine(std::string_view key, HostClock::WallTime t, std::string_view tag) {
  const auto s = std::chrono::duration<double>(t.time_since_epoch()).count();
  std::ostringstream out;
  out.precision(17);
  out << "{\"" << key << "\":" << s << ",\"n\":\"" << tag << "\"}";
  return out.str();
}

std::string isoLine(HostClock::WallTime t, std::string_view tag) {
  return "{\"at\":\"" + IsoDate::format(t) + "\",\"n\":\"" + std::string(tag) + "\"}";
}

TEST(RetentionSweep, TheInstanceLogs) {
  const RodaziInstance instance(fs::path("/i"));
  const std::vector<RetentionSweep::TrimmedLog> want{
      {"/i/home/logs/vorn-tools.jsonl", 2, "ts", "log de ferramentas"},
      {"/i/home/logs/vorn-actions.jsonl", 2, "ts", "log de a\xC3\xA7\xC3\xB5" "es"},
      {"/i/home/logs/judge.jsonl", 2, "at", "log do juiz"},
      {"/i/home/logs/effort.jsonl", 2, "ts", "log de esfor\xC3\xA7o"},
      {"/i/home/logs/dispatch.jsonl", 30, "at", "sombra do despacho (30 dias, sem conte\xC3\xBA" "do)"},
  };
  EXPECT_EQ(RetentionSweep::trimmedLogs(instance), want);
  EXPECT_EQ(sweepNow - RetentionSweep::cutoff(sweepNow, 2), 172'800s);
  EXPECT_EQ(sweepNow - RetentionSweep::cutoff(sweepNow, RetentionSweep::dispatchDays), 30 * 86'400s);
}

TEST(RetentionSweep, TrimsBySecondsAndDates) {
  SweepFolder f;
  const auto cut = RetentionSweep::cutoff(sweepNow, 2);
  const std::string oldTs = secondsLine("ts", cut - 1s, "old");
  const std::string fraction = secondsLine("ts", cut - 500ms, "old-fraction");
  const std::string atCut = secondsLine("ts", cut, "at-cut");
  const std::string fresh = secondsLine("ts", sweepNow, "fresh");
  const std::string isoOld = isoLine(cut - 1h, "iso-old");
  const std::string isoOffset = "{\"ts\":\"" + IsoDate::format(cut - 1h).substr(0, 19) + "+05:00\"}";  // 6 h earlier
  const std::string isoFraction = "{\"ts\":\"" + IsoDate::formatMillis(cut - 1h) + "\"}";
  const std::string unreadable[] = {"not json", "[1,2,3]", "{\"other\":1}", "{\"ts\":true}", "{\"ts\":\"yesterday\"}",
                                    "{\"ts\":null}", "{\"ts\":1} trailing", "{\"ts\":\"\xff\"}"};
  std::string text = oldTs + "\n" + unreadable[0] + "\n\n" + fraction + "\n";
  for (const auto& u : unreadable) text += u + "\n" + oldTs + "\n";
  text += atCut + "\n" + isoOld + "\n" + fresh + "\n" + isoOffset + "\n" + isoFraction + "\n" + oldTs;
  const auto log = f.write("tools.jsonl", text);

  auto ts = RetentionSweep::trimJSONL(log, cut, "ts");
  ASSERT_TRUE(ts) << ts.error().description;
  // Every line with "ts" before the cut goes, an old line after newer ones too;
  // a date with a fraction of seconds cannot be read and stays.
  EXPECT_EQ(ts.value(), 12);
  std::string want = unreadable[0] + "\n";
  for (const auto& u : unreadable) want += u + "\n";
  want += atCut + "\n" + isoOld + "\n" + fresh + "\n" + isoFraction + "\n";
  EXPECT_EQ(SweepFolder::read(log), want);

  // The judge's key: its ISO line goes, the lines holding "ts" only stay.
  auto at = RetentionSweep::trimJSONL(log, cut, "at");
  ASSERT_TRUE(at);
  EXPECT_EQ(at.value(), 1);
  EXPECT_EQ(SweepFolder::read(log).find("iso-old"), std::string::npos);
}

TEST(RetentionSweep, HowEachLineIsRead) {
  SweepFolder f;
  const auto cut = RetentionSweep::cutoff(sweepNow, 2);
  const std::string deep = std::string(70, '[') + std::string(70, ']');
  const struct {
    std::string line;
    bool dropped;
  } rows[] = {
      {R"({"\u0074s":1})", true},                                 // an escaped key is still the key
      {" {\"ts\":1}\r", true},                                   // white space around the object
      {R"({"ts":1,"ts":"2099-01-01T00:00:00Z"})", false},          // a later member of the name wins
      {R"({"ts":"2099-01-01T00:00:00Z","ts":1})", true},
      {R"({"ts":"2026-01-01T00:00:00\u005A"})", true},             // an escaped date text
      {R"({"a":{"ts":1},"b":[{"ts":1}]})", false},                 // only the top level counts
      {R"({"ts":{"x":1}})", false},
      {R"({"ts":[1]})", false},
      {R"({"ts":-5,"deep":)" + deep + "}", false},                 // past 64 levels: unreadable
      {R"({"ts":-5,"deep":[[[[1]]]]})", true},
      {"1", false},
      {R"("ts")", false},
      {R"({"ts":1}{"ts":1})", false},
      {R"({"ts":1)", false},
      {R"({"ts":1.5e2})", true},
      {R"({"ts":18446744073709551615})", false},                   // far in the future
  };
  for (const auto& r : rows) {
    const auto log = f.write("line.jsonl", r.line + "\n" + secondsLine("ts", sweepNow, "fresh") + "\n");
    auto got = RetentionSweep::trimJSONL(log, cut, "ts");
    ASSERT_TRUE(got);
    EXPECT_EQ(got.value(), r.dropped ? 1 : 0) << r.line;
  }
}

TEST(RetentionSweep, UntouchedAndEmptiedFiles) {
  SweepFolder f;
  const auto cut = RetentionSweep::cutoff(sweepNow, 2);
  const std::string kept = secondsLine("ts", sweepNow, "a") + "\n\n" + secondsLine("ts", sweepNow, "b");
  const auto log = f.write("kept.jsonl", kept);
  const auto stamp = fs::file_time_type::clock::now() - 1h;
  fs::last_write_time(log, stamp);
  auto r = RetentionSweep::trimJSONL(log, cut, "ts");
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value(), 0);
  EXPECT_EQ(fs::last_write_time(log), stamp);
  EXPECT_EQ(SweepFolder::read(log), kept);  // the empty line and the missing final line feed too

  const auto old = f.write("old.jsonl", secondsLine("ts", cut - 1s, "a") + "\n\n" + secondsLine("ts", cut - 9h, "b"));
  auto all = RetentionSweep::trimJSONL(old, cut, "ts");
  ASSERT_TRUE(all);
  EXPECT_EQ(all.value(), 2);
  EXPECT_TRUE(fs::exists(old));
  EXPECT_EQ(fs::file_size(old), 0u);

  auto missing = RetentionSweep::trimJSONL(f.dir / "missing.jsonl", cut, "ts");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.value(), 0);
  EXPECT_FALSE(fs::exists(f.dir / "missing.jsonl"));
}

TEST(RetentionSweep, DispatchLogKeepsThirtyDays) {
  SweepFolder f;
  const std::string day10 = isoLine(sweepNow - 10 * 24h, "ten"), day31 = isoLine(sweepNow - 31 * 24h, "31");
  const auto log = f.write("dispatch.jsonl", day31 + "\n" + day10 + "\n");
  const auto other = f.write("judge.jsonl", day31 + "\n" + day10 + "\n");
  auto d = RetentionSweep::trimJSONL(log, RetentionSweep::cutoff(sweepNow, RetentionSweep::dispatchDays), "at");
  auto j = RetentionSweep::trimJSONL(other, RetentionSweep::cutoff(sweepNow, RetentionSweep::days), "at");
  ASSERT_TRUE(d && j);
  EXPECT_EQ(SweepFolder::read(log), day10 + "\n");
  EXPECT_EQ(SweepFolder::read(other), "");
}

TEST(RetentionSweep, RewriteKeepsTheMode) {
  SweepFolder f;
  const auto cut = RetentionSweep::cutoff(sweepNow, 2);
  for (auto mode : {fs::perms(0600), fs::perms(0640), fs::perms(0644)}) {
    const auto log = f.write("mode.jsonl", secondsLine("ts", cut - 1s, "x") + "\n" + secondsLine("ts", sweepNow, "y"));
    fs::permissions(log, mode);
    auto r = RetentionSweep::trimJSONL(log, cut, "ts");
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), 1);
    EXPECT_EQ(fs::status(log).permissions(), mode);
  }
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir), fs::directory_iterator()), 1);
}

TEST(RetentionSweep, AFailedRewriteIsReported) {
  SweepFolder f;
  const auto cut = RetentionSweep::cutoff(sweepNow, 2);
  // The longest name a folder takes: the temporary file beside it cannot be named, even for root.
  const std::string text = secondsLine("ts", cut - 1s, "x") + "\n";
  const auto log = f.write(std::string(240, 'l') + ".jsonl", text);
  ASSERT_EQ(SweepFolder::read(log), text);
  auto r = RetentionSweep::trimJSONL(log, cut, "ts");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().description.find("llll.jsonl"), std::string::npos) << r.error().description;
  EXPECT_EQ(SweepFolder::read(log), text);
}

void sweepTouch(const fs::path& p, HostClock::WallTime t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST(RetentionSweep, PurgesOldRegularFiles) {
  SweepFolder f;
  const auto cut = RetentionSweep::cutoff(sweepNow, 2);
  const auto cache = f.dir / "image_cache";
  fs::create_directories(cache / "sub");
  std::ofstream(cache / "sub" / "inner.png") << "x";
  sweepTouch(cache / "sub" / "inner.png", cut - 48h);
  sweepTouch(cache / "sub", cut - 48h);
  for (const char* name : {"old.png", ".hidden-old", "at-cut.png", "new.png", "target.png"}) std::ofstream(cache / name) << "x";
  sweepTouch(cache / "old.png", cut - 1s);
  sweepTouch(cache / ".hidden-old", cut - 24h);
  sweepTouch(cache / "at-cut.png", cut);
  sweepTouch(cache / "new.png", sweepNow);
  sweepTouch(cache / "target.png", sweepNow);
  // An old link to a fresh file, and an old dangling link: neither is a regular file.
  fs::create_symlink(cache / "target.png", cache / "link.png");
  fs::create_symlink(cache / "gone.png", cache / "dangling.png");
  sweepTouch(cache / "link.png", cut - 48h);
  sweepTouch(cache / "dangling.png", cut - 48h);

  auto r = RetentionSweep::purgeFiles(cache, cut);
  ASSERT_TRUE(r) << r.error().description;
  EXPECT_EQ(r.value(), 2);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(cache)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"at-cut.png", "dangling.png", "link.png", "new.png", "sub", "target.png"}));
  EXPECT_TRUE(fs::exists(cache / "sub" / "inner.png"));

  auto missing = RetentionSweep::purgeFiles(f.dir / "audio_cache", cut);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.value(), 0);
}

TEST(RetentionSweep, AppendsCreateOwnerOnlyLogs) {
  SweepFolder f;
  const auto log = f.dir / "home" / "logs" / "judge.jsonl";
  ASSERT_FALSE(RetentionSweep::appendLine("{\"a\":1}\n", log));
  EXPECT_EQ(SweepFolder::read(log), "{\"a\":1}\n");
  EXPECT_EQ(fs::status(log).permissions(), fs::perms(0600));
  ASSERT_FALSE(RetentionSweep::appendLine("{\"b\":2}", log));
  EXPECT_EQ(SweepFolder::read(log), "{\"a\":1}\n{\"b\":2}");
  // An existing log keeps its own mode.
  const auto shared = f.write("shared.jsonl", "x\n");
  fs::permissions(shared, fs::perms(0644));
  ASSERT_FALSE(RetentionSweep::appendLine("y\n", shared));
  EXPECT_EQ(SweepFolder::read(shared), "x\ny\n");
  EXPECT_EQ(fs::status(shared).permissions(), fs::perms(0644));
  // A folder in the way is reported.
  const auto blocked = f.write("file", "");
  auto failure = RetentionSweep::appendLine("z\n", blocked / "log.jsonl");
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->description.empty());
}

TEST(RetentionSweep, AppendsDuringTrimsAllSurvive) {
  SweepFolder f;
  const auto cut = RetentionSweep::cutoff(sweepNow, 2);
  const auto log = f.dir / "tools.jsonl";
  std::string old;
  for (int i = 0; i < 2000; ++i) old += secondsLine("ts", cut - 1h, "old") + "\n";
  Files::writeAtomically(log, old);

  constexpr int writers = 8, each = 200;
  std::atomic<bool> running{false}, done{false};
  std::atomic<int64_t> trimmed{0};
  std::thread trimmer([&] {
    do {
      running = true;
      auto r = RetentionSweep::trimJSONL(log, cut, "ts");
      if (r) trimmed += r.value();
      // Fresh old lines keep every trim rewriting the file.
      RetentionSweep::appendLine(secondsLine("ts", cut - 1h, "old") + "\n", log);
    } while (!done.load());
  });
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      while (!running.load()) std::this_thread::yield();
      for (int i = 0; i < each; ++i)
        RetentionSweep::appendLine(secondsLine("ts", sweepNow, std::to_string(w) + "-" + std::to_string(i)) + "\n",
                                   log);
    });
  for (auto& t : threads) t.join();
  done = true;
  trimmer.join();
  ASSERT_TRUE(RetentionSweep::trimJSONL(log, cut, "ts"));

  std::istringstream in(SweepFolder::read(log));
  std::set<std::string> lines;
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    lines.insert(line);
    ++count;
  }
  EXPECT_EQ(count, writers * each);
  for (int w = 0; w < writers; ++w)
    for (int i = 0; i < each; ++i)
      EXPECT_TRUE(lines.count(secondsLine("ts", sweepNow, std::to_string(w) + "-" + std::to_string(i))))
          << w << "-" << i;
  EXPECT_GT(trimmed.load(), 0);
}

}  // namespace
}  // namespace corvane
