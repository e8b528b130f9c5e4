#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Policies/AdaptedWindows.h"
#include "CorvaneCore/Policies/WidthLedger.h"
#include "CorvaneCore/Policies/ZoomLedger.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// A scratch folder per test for the ledger files.
struct WindowLedgerFolder : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vorn-ledgers-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path put(const std::string& name, const std::string& text) const {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A path whose folder cannot be made: one of its parents is a regular file.
  fs::path blocked(const std::string& name) const { return put("not-a-folder", "x") / "Vorn" / name; }
};

ZoomLedger::Window ledgerZoomed(int64_t id, int64_t steps, std::optional<std::string> bundle = std::nullopt) {
  return ZoomLedger::Window{id, 500 + id, std::move(bundle), "App " + std::to_string(id), steps};
}

}  // namespace

// ------------------------------------------------------------------ zoom

TEST(ZoomLedger, StepsAreClampedAndZeroRemoves) {
  ZoomLedger l;
  EXPECT_EQ(l.version, 1);
  EXPECT_EQ(l.remembering(ledgerZoomed(1, 12)).windows.at("1").steps, 9);
  EXPECT_EQ(l.remembering(ledgerZoomed(1, -10)).windows.at("1").steps, -7);
  EXPECT_EQ(l.remembering(ledgerZoomed(1, 3)).remembering(ledgerZoomed(1, 0)), ZoomLedger{});
  EXPECT_EQ(l.remembering(ledgerZoomed(1, 0)), ZoomLedger{});
  EXPECT_EQ(l.remembering(ledgerZoomed(-4, 2)).windows.count("-4"), 1u);
  EXPECT_EQ(l.remembering(ledgerZoomed(1, 3)).remembering(ledgerZoomed(1, 5)).all(), (std::vector{ledgerZoomed(1, 5)}));
  EXPECT_EQ(l.remembering(ledgerZoomed(1, 3)).forgetting(1), ZoomLedger{});
  EXPECT_EQ(l.forgetting(1), ZoomLedger{});
  EXPECT_EQ(ledgerZoomed(1, 3).with(40).steps, 40);  // not clamped there

  auto all = l.remembering(ledgerZoomed(30, 1)).remembering(ledgerZoomed(4, 1)).remembering(ledgerZoomed(12, 1)).all();
  std::vector<int64_t> ids;
  for (const auto& w : all) ids.push_back(w.windowId);
  EXPECT_EQ(ids, (std::vector<int64_t>{4, 12, 30}));
}

TEST(ZoomLedger, DebtsAddClampAndSettle) {
  const std::string app = "com.example.app";
  auto l = ZoomLedger{}.owing(5, app).owing(6, app);
  EXPECT_EQ(l.debt(app), 9);
  EXPECT_FALSE(l.isEmpty());  // a debt alone
  EXPECT_TRUE(l.owing(-9, app).isEmpty());
  EXPECT_EQ(ZoomLedger{}.owing(-20, app).debt(app), -7);
  EXPECT_EQ(ZoomLedger{}.owing(3, app).owing(std::numeric_limits<int64_t>::max(), app).debt(app), 9);
  EXPECT_EQ(ZoomLedger{}.owing(-3, app).owing(std::numeric_limits<int64_t>::min(), app).debt(app), -7);

  auto settled = l.settlingDebt(app);
  EXPECT_EQ(settled.steps, 9);
  EXPECT_TRUE(settled.ledger.isEmpty());
  auto none = l.settlingDebt("com.other");
  EXPECT_EQ(none.steps, 0);
  EXPECT_EQ(none.ledger, l);

  EXPECT_FALSE(ZoomLedger::keepsZoom(std::nullopt));
  EXPECT_FALSE(ZoomLedger::keepsZoom("com.example.app"));
  EXPECT_FALSE(ZoomLedger::keepsZoom("COM.ANTHROPIC.CLAUDEFORDESKTOP"));
  EXPECT_TRUE(ZoomLedger::keepsZoom("com.anthropic.claudefordesktop"));
}

TEST_F(WindowLedgerFolder, ZoomLedgerFileRoundTripAndLoadingTable) {
  const auto ledger = ZoomLedger{}
                          .remembering(ledgerZoomed(6, 3, "com.example.a"))
                          .remembering(ledgerZoomed(-2, -1))
                          .owing(4, "com.example.b");
  const auto file = dir / "deep" / "er" / "zoom-ledger.json";
  ASSERT_EQ(ledger.save(file), std::nullopt);
  const auto text = contents(file);
  EXPECT_EQ(text.find('\n'), std::string::npos);  // compact
  EXPECT_EQ(text.find("bundleId\":null"), std::string::npos);
  auto loaded = ZoomLedger::load(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value(), ledger);

  const std::string w6 = R"({"windowId":6,"pid":9,"app":"A","steps":2})";
  struct Case {
    const char* name;
    std::string text;  // empty: no file
    bool ok;
    std::vector<ZoomLedger::Window> windows;
    std::map<std::string, int64_t> debts;
  } cases[] = {
      {"missing file", "", true, {}, {}},
      {"version 7 loads as 1", R"({"version":7,"windows":{"6":)" + w6 + R"(},"debts":{"x":3}})", true,
       {{6, 9, std::nullopt, "A", 2}}, {{"x", 3}}},
      {"key 5 holding window 6", R"({"version":1,"windows":{"5":)" + w6 + R"(},"debts":{}})", true,
       {{6, 9, std::nullopt, "A", 2}}, {}},
      {"repeated ids keep one", R"({"version":1,"windows":{"5":)" + w6 + R"(,"6":)" + w6 + R"(},"debts":{}})", true,
       {{6, 9, std::nullopt, "A", 2}}, {}},
      {"bundle id null", R"({"version":1,"windows":{"6":{"windowId":6,"pid":9,"app":"A","steps":2,"bundleId":null}},"debts":{}})",
       true, {{6, 9, std::nullopt, "A", 2}}, {}},
      {"bundle id kept", R"({"version":1,"windows":{"6":{"windowId":6,"pid":9,"app":"A","steps":2,"bundleId":"b"}},"debts":{}})",
       true, {{6, 9, "b", "A", 2}}, {}},
      {"counts clamped, zeros dropped, other keys ignored",
       R"({"version":1,"extra":true,"windows":{"6":{"windowId":6,"pid":9,"app":"A","steps":30,"x":1},)"
       R"("7":{"windowId":7,"pid":9,"app":"A","steps":0}},"debts":{"x":-30,"y":0}})",
       true, {{6, 9, std::nullopt, "A", 9}}, {{"x", -7}}},
      {"no debts", R"({"version":1,"windows":{}})", false, {}, {}},
      {"no windows", R"({"version":1,"debts":{}})", false, {}, {}},
      {"no version", R"({"windows":{},"debts":{}})", false, {}, {}},
      {"version true", R"({"version":true,"windows":{},"debts":{}})", false, {}, {}},
      {"steps true", R"({"version":1,"windows":{"6":{"windowId":6,"pid":9,"app":"A","steps":true}},"debts":{}})",
       false, {}, {}},
      {"debt false", R"({"version":1,"windows":{},"debts":{"x":false}})", false, {}, {}},
      {"steps as text", R"({"version":1,"windows":{"6":{"windowId":6,"pid":9,"app":"A","steps":"2"}},"debts":{}})",
       false, {}, {}},
      {"window without app", R"({"version":1,"windows":{"6":{"windowId":6,"pid":9,"steps":2}},"debts":{}})", false, {},
       {}},
      {"bundle id a number", R"({"version":1,"windows":{"6":{"windowId":6,"pid":9,"app":"A","steps":2,"bundleId":4}},"debts":{}})",
       false, {}, {}},
      {"debt as text", R"({"version":1,"windows":{},"debts":{"x":"3"}})", false, {}, {}},
      {"a list", "[]", false, {}, {}},
      {"not JSON", "{\"version\":", false, {}, {}},
  };
  for (const auto& c : cases) {
    const auto path = dir / "table.json";
    fs::remove(path);
    if (!c.text.empty()) put("table.json", c.text);
    auto got = ZoomLedger::load(path);
    ASSERT_EQ(got.ok(), c.ok) << c.name << ": " << got.error();
    if (!c.ok) {
      EXPECT_FALSE(got.error().empty()) << c.name;
      continue;
    }
    EXPECT_EQ(got.value().version, 1) << c.name;
    EXPECT_EQ(got.value().all(), c.windows) << c.name;
    EXPECT_EQ(got.value().debts, c.debts) << c.name;
    for (const auto& [key, w] : got.value().windows) EXPECT_EQ(key, std::to_string(w.windowId)) << c.name;
  }
}

// ------------------------------------------------------------------ width

TEST(WidthLedger, RefusedFixedAndNoting) {
  EXPECT_FALSE(WidthLedger::refused(800, 796));
  EXPECT_TRUE(WidthLedger::refused(800, 795));
  EXPECT_TRUE(WidthLedger::isFixed(800, 600, 603));
  EXPECT_TRUE(WidthLedger::isFixed(800, 600, 596));
  EXPECT_FALSE(WidthLedger::isFixed(800, 600, 590));
  EXPECT_FALSE(WidthLedger::isFixed(800, 800, 800));
  EXPECT_FALSE(WidthLedger::isFixed(800, 800, 100));

  auto l = WidthLedger{}.noting(700, "com.example.a");
  EXPECT_EQ(l.minimum("com.example.a"), 700);
  EXPECT_EQ(l.minimum("com.example.b"), std::nullopt);
  EXPECT_EQ(l.minimum(std::nullopt), std::nullopt);
  EXPECT_EQ(l.noting(300, std::nullopt), l);
  EXPECT_EQ(l.noting(300, "com.example.a").minimum("com.example.a"), 300);
}

TEST_F(WindowLedgerFolder, WidthLedgerFileRoundTripAndLoadingTable) {
  const auto ledger = WidthLedger{}.noting(640, "com.example.a").noting(-3, "com.example.b");
  const auto file = dir / "new" / "width-ledger.json";
  ASSERT_EQ(ledger.save(file), std::nullopt);
  EXPECT_EQ(contents(file), R"({"minimums":{"com.example.a":640,"com.example.b":-3}})");
  auto loaded = WidthLedger::load(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value(), ledger);

  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::map<std::string, int64_t> minimums;
  } cases[] = {
      {"missing file", "", true, {}},
      {"empty minimums", R"({"minimums":{}})", true, {}},
      {"other keys ignored", R"({"minimums":{"a":5},"version":2})", true, {{"a", 5}}},
      {"no minimums", R"({"widths":{}})", false, {}},
      {"a fractional width", R"({"minimums":{"a":5.5}})", false, {}},
      {"a width as text", R"({"minimums":{"a":"5"}})", false, {}},
      {"a list", "[]", false, {}},
  };
  for (const auto& c : cases) {
    const auto path = dir / "table.json";
    fs::remove(path);
    if (!c.text.empty()) put("table.json", c.text);
    auto got = WidthLedger::load(path);
    ASSERT_EQ(got.ok(), c.ok) << c.name;
    if (c.ok) EXPECT_EQ(got.value().minimums, c.minimums) << c.name;
    else EXPECT_FALSE(got.error().empty()) << c.name;
  }
}

// ------------------------------------------------------------------ adapted windows

TEST(AdaptedWindows, RecordOperations) {
  const AdaptedWindow a7{7, 1, 0, 0, 100, 100}, b7{7, 1, 5, 5, 200, 200}, w3{3, 2, 1, 1, 1, 1},
      w12{12, 2, 2, 2, 2, 2};
  AdaptedWindows twice({a7, b7});
  EXPECT_EQ(twice.all(), std::vector{b7});  // the later one wins

  AdaptedWindows record({w12, a7, w3});
  EXPECT_EQ(record.all(), (std::vector{w3, a7, w12}));
  EXPECT_EQ(record.stranded({7}), (std::vector{w3, w12}));
  EXPECT_EQ(record.stranded({}), record.all());
  EXPECT_EQ(record.forgetting(std::vector{AdaptedWindow{99, 1, 0, 0, 1, 1}}), record);
  EXPECT_EQ(record.forgetting(std::vector{w3, w12}).all(), std::vector{a7});
  EXPECT_EQ(record.forgetting(7).all(), (std::vector{w3, w12}));
  EXPECT_EQ(record.forgetting(8), record);
  EXPECT_EQ(record.remembering(b7).all(), (std::vector{w3, b7, w12}));
  EXPECT_TRUE(AdaptedWindows(std::vector<AdaptedWindow>{}).isEmpty());
  EXPECT_FALSE(record.isEmpty());
}

TEST_F(WindowLedgerFolder, AdaptedWindowsFileRoundTripAndLoadingTable) {
  const AdaptedWindows record({{7, 41, 10.25, -20.5, 800.125, 600.75}, {-3, 42, 0, 0, 1, 1}});
  const auto file = dir / "made" / "adapted-windows.json";
  ASSERT_EQ(record.save(file), std::nullopt);
  EXPECT_EQ(contents(file).find('\n'), std::string::npos);
  auto loaded = AdaptedWindows::load(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value(), record);

  const std::string w = R"({"windowId":6,"pid":9,"x":1,"y":2,"width":3,"height":4})";
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::map<std::string, AdaptedWindow> entries;
  } cases[] = {
      {"missing file", "", true, {}},
      {"empty entries", R"({"entries":{}})", true, {}},
      {"keys kept as they are", R"({"entries":{"5":)" + w + R"(},"other":1})", true, {{"5", {6, 9, 1, 2, 3, 4}}}},
      {"a list", "[]", false, {}},
      {"no entries", R"({"windows":{}})", false, {}},
      {"a window without height", R"({"entries":{"6":{"windowId":6,"pid":9,"x":1,"y":2,"width":3}}})", false, {}},
      {"a coordinate as text", R"({"entries":{"6":{"windowId":6,"pid":9,"x":"1","y":2,"width":3,"height":4}}})",
       false, {}},
      {"a window that is not an object", R"({"entries":{"6":[]}})", false, {}},
      {"cut short", R"({"entries":{"6":)", false, {}},
  };
  for (const auto& c : cases) {
    const auto path = dir / "table.json";
    fs::remove(path);
    if (!c.text.empty()) put("table.json", c.text);
    auto got = AdaptedWindows::load(path);
    ASSERT_EQ(got.ok(), c.ok) << c.name;
    if (c.ok) EXPECT_EQ(got.value().entries, c.entries) << c.name;
    else EXPECT_FALSE(got.error().empty()) << c.name;
  }
}

TEST_F(WindowLedgerFolder, SavesThatCannotWriteReturnTheError) {
  EXPECT_NE(ZoomLedger{}.owing(1, "a").save(blocked("zoom-ledger.json")), std::nullopt);
  EXPECT_NE(WidthLedger{}.noting(1, "a").save(blocked("width-ledger.json")), std::nullopt);
  EXPECT_NE(AdaptedWindows({{1, 1, 0, 0, 1, 1}}).save(blocked("adapted-windows.json")), std::nullopt);
  // A folder standing where the file should be cannot be read as a ledger either.
  fs::create_directories(dir / "zoom-ledger.json");
  EXPECT_FALSE(ZoomLedger::load(dir / "zoom-ledger.json").ok());
}

TEST_F(WindowLedgerFolder, FilesLiveInTheApplicationSupportFolder) {
  const char* old = std::getenv("HOME");
  const std::string previous = old ? old : "";
  ::setenv("HOME", dir.c_str(), 1);
  const auto support = dir / "Library" / "Application Support" / "Vorn";
  EXPECT_EQ(ZoomLedger::fileURL(), support / "zoom-ledger.json");
  EXPECT_EQ(WidthLedger::fileURL(), support / "width-ledger.json");
  EXPECT_EQ(AdaptedWindows::fileURL(), support / "adapted-windows.json");
  if (old) ::setenv("HOME", previous.c_str(), 1);
  else ::unsetenv("HOME");
}
