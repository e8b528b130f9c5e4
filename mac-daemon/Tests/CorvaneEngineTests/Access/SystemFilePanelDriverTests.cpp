#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>

#include "AccessScene.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Access/SystemFilePanelDriver.h"
#include "CorvaneEngine/Bridge/InputInjector.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

template <class T>
T panelRun(VirtualTimeDriver& driver, boost::asio::io_context& ctx, boost::asio::awaitable<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  boost::asio::co_spawn(
      ctx,
      [task = std::move(task), out]() mutable -> boost::asio::awaitable<void> { out->emplace(co_await std::move(task)); },
      boost::asio::detached);
  driver.runUntilIdle();
  EXPECT_TRUE(out->has_value());
  return std::move(**out);
}

void panelRunVoid(VirtualTimeDriver& driver, boost::asio::io_context& ctx, boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(ctx, std::move(task), boost::asio::detached);
  driver.runUntilIdle();
}

// Elements of a made-up panel window, for the shapes a real folder cannot have.
std::string panelTexts(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += R"({"role": "AXStaticText", "frame": [0, 0, 10, 10], "value": "t"})";
  }
  return out;
}

struct SystemFilePanelDriverTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<InputInjector> injector;
  std::vector<std::string> keys;
  bool keysReachTheMac = true;
  std::unique_ptr<SystemFilePanelDriver> panels;
  fs::path folder;

  void SetUp() override { build(""); }

  void build(const std::string& editorWindows) {
    access_test::loadAccessScene(*mac, editorWindows);
    injector = InputInjector::make(ctx, mac);
    panels = std::make_unique<SystemFilePanelDriver>(
        mac->platform(), [this](std::string_view name, const std::vector<KeyModifier>& modifiers) {
          std::string stroke;
          for (auto m : modifiers) stroke += m == KeyModifier::command ? "cmd+" : m == KeyModifier::shift ? "shift+" : "?+";
          keys.push_back(stroke + std::string(name));
          return keysReachTheMac && injector->key(name, modifiers);
        });
    folder = fs::temp_directory_path() /
             ("panel-driver-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder / "Sub");
    for (const char* name : {"a.txt", "b.txt", "report", "Sub/inner.txt"}) std::ofstream(folder / name) << "x";
  }
  void TearDown() override { fs::remove_all(folder); }

  FilePanelTarget show(bool save, std::string view = "list", std::string name = "", bool sheet = false) {
    platform::sim::FilePanelSpec spec;
    spec.pid = access_test::kEditor;
    spec.save = save;
    spec.sheet = sheet;
    spec.folder = folder.string();
    spec.view = std::move(view);
    spec.name = std::move(name);
    auto n = mac->showFilePanel(spec);
    driver.runUntilIdle();
    EXPECT_TRUE(n);
    return FilePanelTarget{int64_t(n.value_or(0)), access_test::kEditor,
                           sheet ? FilePanel::Shape::sheet : FilePanel::Shape::window};
  }
};

TEST_F(SystemFilePanelDriverTest, ReadsEveryFieldOfASavePanel) {
  const auto target = show(true, "list", "Untitled.txt");
  auto reading = panels->read(target);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->prompt, "Save");
  EXPECT_EQ(reading->name, "Untitled.txt");
  EXPECT_EQ(reading->whereShown, folder.filename().string());
  EXPECT_TRUE(reading->selected.empty());
  EXPECT_TRUE(reading->okEnabled);
  EXPECT_EQ(reading->question, std::nullopt);
  EXPECT_EQ(reading->discard, std::nullopt);
  EXPECT_EQ(reading->replaceQuestion, std::nullopt);

  // Saving over an existing name brings the replace sheet, read inside the panel.
  ASSERT_TRUE(panels->setName(target, "a.txt"));
  ASSERT_TRUE(panels->press(target, FilePanelButton::ok));
  driver.runUntilIdle();
  reading = panels->read(target);
  ASSERT_TRUE(reading && reading->replaceQuestion);
  EXPECT_NE(reading->replaceQuestion->find("already exists"), std::string::npos);
  // `ok` never presses a button of the attached sheet; `keep` does.
  EXPECT_TRUE(panels->press(target, FilePanelButton::keep));
  driver.runUntilIdle();
  EXPECT_EQ(panels->read(target)->replaceQuestion, std::nullopt);
  EXPECT_TRUE(panels->exists(target));
}

TEST_F(SystemFilePanelDriverTest, SelectsInEveryViewAndReadsTheSelectionBack) {
  for (std::string view : {"list", "column", "icon"}) {
    SCOPED_TRACE(view);
    const auto target = show(false, view);
    EXPECT_TRUE(panels->select(target, {"b.txt", "a.txt"}));
    auto reading = panels->read(target);
    ASSERT_TRUE(reading);
    auto selected = reading->selected;
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(reading->prompt, "Open");
    EXPECT_EQ(reading->name, std::nullopt);
    ASSERT_TRUE(panels->press(target, FilePanelButton::cancel));
    driver.runUntilIdle();
    EXPECT_FALSE(panels->exists(target));
    EXPECT_EQ(panels->read(target), std::nullopt);
  }
}

TEST_F(SystemFilePanelDriverTest, SelectRefusesWhatDoesNotPickOneItemEachAndTakesANameWithoutItsExtension) {
  const auto target = show(false, "list");
  struct Case {
    std::vector<std::string> names;
    bool ok;
  } cases[] = {
      {{}, false},
      {{"missing.txt"}, false},
      {{"a.txt", "a.txt"}, false},
      {{"inner.txt"}, false},  // a row inside an expanded folder is not an item
      {{"report.pdf"}, true},  // shown without its extension
      {{"Sub"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.empty() ? std::string("(none)") : c.names.front());
    const auto before = panels->read(target)->selected;
    EXPECT_EQ(panels->select(target, c.names), c.ok);
    if (!c.ok) EXPECT_EQ(panels->read(target)->selected, before);
  }
  EXPECT_EQ(panels->read(target)->selected, (std::vector<std::string>{"Sub"}));
}

TEST_F(SystemFilePanelDriverTest, ANameShownTwiceIsRefusedAndAPanelWithoutAFileListSelectsNothing) {
  // A made-up panel: a list whose two rows show the same name, and one without any list.
  build(R"({"number": 60, "title": "", "bounds": [200, 200, 500, 400], "elements": [
      {"role": "AXButton", "identifier": "OKButton", "title": "Open", "frame": [0, 0, 10, 10]},
      {"role": "AXOutline", "identifier": "ListView", "frame": [0, 20, 400, 300], "children": [
        {"role": "AXRow", "frame": [0, 20, 400, 20], "children": [{"role": "AXCell", "frame": [0, 20, 400, 20],
          "children": [{"role": "AXStaticText", "frame": [0, 20, 100, 20], "value": "same.txt"}]}]},
        {"role": "AXRow", "frame": [0, 40, 400, 20], "children": [{"role": "AXCell", "frame": [0, 40, 400, 20],
          "children": [{"role": "AXStaticText", "frame": [0, 40, 100, 20], "value": "same.txt"}]}]}]}]},
    {"number": 61, "title": "", "bounds": [200, 200, 500, 400], "elements": [
      {"role": "AXButton", "identifier": "DontSaveButton", "title": "Delete", "frame": [0, 0, 10, 10]},
      {"role": "AXStaticText", "frame": [0, 20, 100, 20], "value": "Keep the new document?"}]})");
  const FilePanelTarget twice{60, access_test::kEditor, FilePanel::Shape::window};
  EXPECT_FALSE(panels->select(twice, {"same.txt"}));
  EXPECT_TRUE(panels->read(twice)->selected.empty());

  const FilePanelTarget bare{61, access_test::kEditor, FilePanel::Shape::window};
  auto reading = panels->read(bare);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->prompt, std::nullopt);
  EXPECT_FALSE(reading->okEnabled);
  EXPECT_EQ(reading->question, "Keep the new document?");
  EXPECT_EQ(reading->discard, "Delete");
  EXPECT_FALSE(panels->select(bare, {"a.txt"}));
  EXPECT_FALSE(panels->press(bare, FilePanelButton::replace));
  EXPECT_FALSE(panels->press(bare, FilePanelButton::keep));
  // A target that matches no window reads as nothing.
  EXPECT_EQ(panels->read(FilePanelTarget{62, access_test::kEditor, FilePanel::Shape::window}), std::nullopt);
  EXPECT_EQ(panels->read(FilePanelTarget{60, access_test::kEditor, FilePanel::Shape::sheet}), std::nullopt);
}

TEST_F(SystemFilePanelDriverTest, TheWalkStopsAtExactlyFourThousandElements) {
  build(R"({"number": 63, "title": "", "bounds": [0, 0, 500, 400], "titleBar": false, "elements": [)" + panelTexts(4001) +
        R"(, {"role": "AXButton", "identifier": "OKButton", "title": "Open", "frame": [0, 0, 10, 10]}]},
    {"number": 64, "title": "", "bounds": [0, 0, 500, 400], "titleBar": false, "elements": [)" + panelTexts(3999) +
        R"(, {"role": "AXButton", "identifier": "OKButton", "title": "Open", "frame": [0, 0, 10, 10]}]})");
  auto& ax = *mac;
  for (auto [window, walked, prompt] : {std::tuple{63, std::size_t(4000), false}, std::tuple{64, std::size_t(4000), true}}) {
    const FilePanelTarget target{window, access_test::kEditor, FilePanel::Shape::window};
    auto element = SystemFilePanelDriver::element(ax, target);
    ASSERT_TRUE(element);
    auto walk = SystemFilePanelDriver::search(ax, *element, false, SystemFilePanelDriver::bulky());
    // 4002 elements below window 63, 4000 below window 64: the button lies past the cap only in 63.
    EXPECT_EQ(walk.size(), walked);
    EXPECT_EQ(panels->read(target)->prompt.has_value(), prompt);
  }
}

TEST_F(SystemFilePanelDriverTest, AQuestionNeedsTheDiscardButtonAndAReplaceSheetNeedsItsButton) {
  // Made-up panels: a question without a discard button, a discard button without a question, and two
  // attached sheets, one of them without the replace button.
  build(R"({"number": 70, "title": "", "bounds": [0, 0, 500, 400], "elements": [
      {"role": "AXButton", "identifier": "OKButton", "title": "Save", "frame": [0, 0, 10, 10]},
      {"role": "AXStaticText", "frame": [0, 20, 100, 20], "value": "Where?"}]},
    {"number": 71, "title": "", "bounds": [0, 0, 500, 400], "elements": [
      {"role": "AXButton", "identifier": "DontSaveButton", "title": "Don't Save", "frame": [0, 0, 10, 10]},
      {"role": "AXStaticText", "frame": [0, 20, 100, 20], "value": "Save changes."}]},
    {"number": 72, "title": "", "bounds": [0, 0, 500, 400], "elements": [
      {"role": "AXSheet", "frame": [0, 0, 300, 100], "children": [
        {"role": "AXStaticText", "frame": [0, 0, 100, 20], "value": "Something else"},
        {"role": "AXButton", "identifier": "other-button", "title": "OK", "frame": [0, 40, 10, 10]}]}]},
    {"number": 73, "title": "", "bounds": [0, 0, 500, 400], "elements": [
      {"role": "AXSheet", "frame": [0, 0, 300, 100], "children": [
        {"role": "AXStaticText", "frame": [0, 0, 100, 20], "value": "“a.txt” already exists."},
        {"role": "AXButton", "identifier": "action-button-1", "title": "Replace", "frame": [0, 40, 10, 10]}]}]})");
  const auto read = [&](int64_t window) {
    auto reading = panels->read(FilePanelTarget{window, access_test::kEditor, FilePanel::Shape::window});
    EXPECT_TRUE(reading) << window;
    return reading.value_or(FilePanelReading{});
  };
  auto r = read(70);
  EXPECT_EQ(r.question, std::nullopt);
  EXPECT_EQ(r.discard, std::nullopt);
  r = read(71);
  EXPECT_EQ(r.question, std::nullopt);
  EXPECT_EQ(r.discard, "Don't Save");
  EXPECT_EQ(read(72).replaceQuestion, std::nullopt);
  EXPECT_EQ(read(73).replaceQuestion, "“a.txt” already exists.");
}

TEST_F(SystemFilePanelDriverTest, GoToTypesTheFolderAndConfirmsOnlyAnExactPath) {
  const auto target = show(false, "list");
  EXPECT_TRUE(panelRun(driver, ctx, panels->bringForward(target)));
  ASSERT_TRUE(panelRun(driver, ctx, panels->goTo(target, (folder / "Sub").string())));
  EXPECT_EQ(keys, (std::vector<std::string>{"cmd+shift+g", "return"}));
  EXPECT_EQ(mac->panelFolder(platform::WindowNumber(target.panel)), (folder / "Sub").string());
  EXPECT_EQ(panels->read(target)->whereShown, "Sub");
}

TEST_F(SystemFilePanelDriverTest, GoToRefusesWhenThePanelIsNotInFrontOrTheFieldNeverTakesTheFocus) {
  const auto target = show(false, "list");
  // Another app in front: nothing typed.
  mac->activate(access_test::kViewer);
  driver.runUntilIdle();
  EXPECT_FALSE(panelRun(driver, ctx, panels->goTo(target, folder.string())));
  EXPECT_TRUE(keys.empty());

  // Back in front, but the Go To window never opens: "g" only, never Return.
  EXPECT_TRUE(panelRun(driver, ctx, panels->bringForward(target)));
  keysReachTheMac = false;
  EXPECT_FALSE(panelRun(driver, ctx, panels->goTo(target, folder.string())));
  EXPECT_EQ(keys, (std::vector<std::string>{"cmd+shift+g"}));
}

TEST_F(SystemFilePanelDriverTest, GoToNeverConfirmsAPathTheFieldRewrote) {
  platform::sim::FilePanelSpec spec;
  spec.pid = access_test::kEditor;
  spec.folder = folder.string();
  spec.goToRewrites = true;
  auto n = mac->showFilePanel(spec);
  driver.runUntilIdle();
  ASSERT_TRUE(n);
  const FilePanelTarget target{int64_t(*n), access_test::kEditor, FilePanel::Shape::window};
  EXPECT_FALSE(panelRun(driver, ctx, panels->goTo(target, (folder / "Sub").string())));
  EXPECT_EQ(keys, (std::vector<std::string>{"cmd+shift+g"}));
  EXPECT_EQ(mac->panelFolder(*n), folder.string());

  // The Go To window left open is closed with Escape; with none open nothing is posted.
  panelRunVoid(driver, ctx, panels->closeGoTo(target));
  EXPECT_EQ(keys, (std::vector<std::string>{"cmd+shift+g", "escape"}));
  panelRunVoid(driver, ctx, panels->closeGoTo(target));
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_TRUE(panels->exists(target));
}

TEST_F(SystemFilePanelDriverTest, BringForwardFailsAtOnceForAnAppThatDoesNotRun) {
  const auto target = show(false, "list");
  EXPECT_FALSE(panelRun(driver, ctx, panels->bringForward(FilePanelTarget{target.panel, 4444, target.shape})));
  // A panel that never takes the focus is never reported in front.
  platform::sim::FilePanelSpec spec;
  spec.pid = access_test::kEditor;
  spec.folder = folder.string();
  spec.takesFocus = false;
  auto n = mac->showFilePanel(spec);
  driver.runUntilIdle();
  ASSERT_TRUE(n);
  EXPECT_FALSE(panelRun(driver, ctx,
                        panels->bringForward(FilePanelTarget{int64_t(*n), access_test::kEditor,
                                                             FilePanel::Shape::window})));
}

TEST_F(SystemFilePanelDriverTest, ASheetPanelIsFoundAmongItsWindowsSheets) {
  const auto target = show(true, "column", "Notes.txt", true);
  auto reading = panels->read(target);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->prompt, "Save");
  EXPECT_EQ(reading->name, "Notes.txt");
  EXPECT_TRUE(panels->setName(target, "Other.txt"));
  EXPECT_EQ(panels->read(target)->name, "Other.txt");
}

}  // namespace
