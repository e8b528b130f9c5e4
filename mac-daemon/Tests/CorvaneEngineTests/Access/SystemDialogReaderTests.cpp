#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "AccessScene.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Access/SystemDialogReader.h"

using namespace corvane;

namespace {

// Runs an awaitable to its end in virtual time.
template <class T>
T dialogRun(VirtualTimeDriver& driver, boost::asio::io_context& ctx, boost::asio::awaitable<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  boost::asio::co_spawn(
      ctx, [task = std::move(task), out]() mutable -> boost::asio::awaitable<void> { out->emplace(co_await std::move(task)); },
      boost::asio::detached);
  driver.runUntilIdle();
  EXPECT_TRUE(out->has_value());
  return std::move(**out);
}

std::string dialogTexts(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += R"({"role": "AXStaticText", "frame": [10, 10, 100, 10], "value": "line )" + std::to_string(i) + R"("})";
  }
  return out;
}

struct SystemDialogReaderTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::unique_ptr<SystemDialogReader> reader;

  void SetUp() override {
    // 30: 24 texts and a button (26 elements with the window); 31: the same with 23 texts;
    // 32: a button four levels below the window; 33 and 34: two alerts side by side.
    access_test::loadAccessScene(*mac, R"(
      {"number": 30, "title": "", "bounds": [0, 700, 200, 100], "titleBar": false, "elements": [)" +
                                           dialogTexts(24) + R"(, {"role": "AXButton", "title": "OK", "frame": [0, 0, 10, 10]}]},
      {"number": 31, "title": "", "bounds": [300, 700, 200, 100], "titleBar": false, "elements": [)" +
                                           dialogTexts(23) + R"(, {"role": "AXButton", "title": "OK", "frame": [0, 0, 10, 10]}]},
      {"number": 32, "title": "", "bounds": [600, 700, 200, 100], "titleBar": false, "elements": [
        {"role": "AXStaticText", "frame": [0, 0, 10, 10], "value": "Deep"},
        {"role": "AXImage", "frame": [0, 0, 10, 10], "children": [
          {"role": "AXImage", "frame": [0, 0, 10, 10], "children": [
            {"role": "AXImage", "frame": [0, 0, 10, 10], "children": [
              {"role": "AXButton", "title": "Go", "frame": [0, 0, 10, 10], "children": [
                {"role": "AXButton", "title": "Hidden", "frame": [0, 0, 10, 10]}]}]}]}]}]},
      {"number": 33, "title": "", "bounds": [900, 700, 100, 100], "titleBar": false, "elements": [
        {"role": "AXStaticText", "frame": [0, 0, 10, 10], "value": "A"},
        {"role": "AXButton", "title": "OK", "frame": [0, 0, 10, 10]}]},
      {"number": 34, "title": "", "bounds": [1000, 700, 100, 100], "titleBar": false, "elements": [
        {"role": "AXStaticText", "frame": [0, 0, 10, 10], "value": "B"},
        {"role": "AXButton", "title": "OK", "frame": [0, 0, 10, 10]}]})");
    reader = std::make_unique<SystemDialogReader>(ctx, mac);
  }

  std::optional<SystemDialog> read(platform::Rect frame, int64_t id = 7) {
    return dialogRun(driver, ctx, reader->read(access_test::kEditor, frame, id));
  }
  SystemDialogPress press(platform::Rect frame, const SystemDialog& sent, int64_t index, std::string title) {
    return dialogRun(driver, ctx, reader->press(access_test::kEditor, frame, sent, index, std::move(title)));
  }
  platform::WindowNumber alert(const std::string& message, std::vector<platform::sim::PromptButton> buttons) {
    platform::sim::PromptSpec spec;
    spec.title = "Editor";
    spec.message = message;
    spec.buttons = std::move(buttons);
    spec.bounds = platform::Rect{300, 300, 420, 200};
    auto n = mac->showAlert(access_test::kEditor, spec);
    driver.runUntilIdle();
    return n.value_or(0);
  }
};

TEST_F(SystemDialogReaderTest, AnAlertIsReadWithItsButtonsUnderTheGivenId) {
  alert("Delete it?", {{"Cancel"}, {"Delete"}});
  auto dialog = read({300, 300, 420, 200}, 55);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->id, 55);
  EXPECT_EQ(dialog->title, "Editor");
  EXPECT_EQ(dialog->message, "Delete it?");
  ASSERT_EQ(dialog->buttons.size(), 2u);
  EXPECT_EQ(dialog->buttons[0].title, "Delete");
  EXPECT_EQ(dialog->buttons[1].title, "Cancel");
  // One point of slack on every side still holds the alert; a smaller frame does not.
  EXPECT_TRUE(read({301, 301, 418, 198}));
  EXPECT_FALSE(read({302, 302, 416, 196}));
}

TEST_F(SystemDialogReaderTest, TheElementBudgetAndTheFrameDecideWhatIsAnAlert) {
  struct Case {
    const char* name;
    platform::Rect frame;
    bool alert;
  };
  const Case cases[] = {
      {"26 elements", {0, 700, 200, 100}, false},
      {"25 elements, the most an alert may have", {300, 700, 200, 100}, true},
      {"a button four levels down", {600, 700, 200, 100}, true},
      {"two candidates in the frame", {900, 700, 200, 100}, false},
      {"one of the two", {900, 700, 100, 100}, true},
      {"nothing there", {0, 0, 50, 50}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.frame).has_value(), c.alert);
  }
  // Elements below depth 4 are never read: the button inside the deep button is unknown.
  auto deep = read({600, 700, 200, 100});
  ASSERT_TRUE(deep);
  ASSERT_EQ(deep->buttons.size(), 1u);
  EXPECT_EQ(deep->buttons[0].title, "Go");
  EXPECT_EQ(deep->buttons[0].path, (std::vector<int64_t>{1, 0, 0, 0}));
}

TEST_F(SystemDialogReaderTest, AButtonFourLevelsDownIsPressed) {
  auto deep = read({600, 700, 200, 100});
  ASSERT_TRUE(deep);
  mac->clearJournal();
  EXPECT_EQ(press({600, 700, 200, 100}, *deep, 0, "Go").kind, SystemDialogPress::pressed);
  auto presses = mac->journal("press");
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses.front().detail.at("title").as_string(), "Go");
}

TEST_F(SystemDialogReaderTest, APressIsRefusedUnlessTheAlertStillShowsWhatWasSent) {
  const platform::Rect frame{300, 300, 420, 200};
  alert("Delete it?", {{"Cancel"}, {"Delete"}});
  auto sent = read(frame);
  ASSERT_TRUE(sent);

  // A stale title or an index out of range: refused with the alert as it reads now.
  EXPECT_EQ(press(frame, *sent, 0, "Cancel"), SystemDialogPress::refusedWith(sent));
  EXPECT_EQ(press(frame, *sent, 5, "Delete"), SystemDialogPress::refusedWith(sent));

  // The message changed since: refused, with no alert.
  auto changed = *sent;
  changed.message = "Delete everything?";
  EXPECT_EQ(press(frame, changed, 0, "Delete"), SystemDialogPress::refusedWith(std::nullopt));
  EXPECT_TRUE(mac->journal("press").empty());

  EXPECT_EQ(press(frame, *sent, 0, "Delete").kind, SystemDialogPress::pressed);
  driver.runUntilIdle();
  EXPECT_EQ(mac->journal("press").size(), 1u);
  // Gone: nothing to read or press.
  EXPECT_FALSE(read(frame));
  EXPECT_EQ(press(frame, *sent, 0, "Delete"), SystemDialogPress::refusedWith(std::nullopt));
}

TEST_F(SystemDialogReaderTest, AnAppWithoutReadableWindowsHasNoAlert) {
  alert("Delete it?", {{"Delete"}});
  mac->inject("ax.AXWindows", {-25204, "", -1, access_test::kEditor});
  const platform::Rect frame{300, 300, 420, 200};
  EXPECT_FALSE(read(frame));
  SystemDialog sent;
  sent.message = "Delete it?";
  EXPECT_EQ(press(frame, sent, 0, "Delete"), SystemDialogPress::refusedWith(std::nullopt));
}

}  // namespace
