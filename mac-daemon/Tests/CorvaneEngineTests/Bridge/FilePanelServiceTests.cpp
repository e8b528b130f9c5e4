#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/FilePanelService.h"

using namespace corvane;

namespace file_panel_service_test {

// A panel scripted by the test: every call is journaled; presses may close the
// panel or raise the replace sheet.
class ScriptedPanel final : public FilePanelDriving {
 public:
  std::vector<std::string> calls;
  std::optional<FilePanelReading> reading = FilePanelReading{};
  bool front = true;
  bool goToOk = true;
  std::optional<std::string> folderAfterGoTo;  // what `whereShown` becomes; none: the folder's last component
  bool selectResult = true;
  std::optional<std::vector<std::string>> shownSelection;  // none: the names asked for
  bool setNameOk = true;
  std::optional<std::string> nameShown;  // none: the name asked for
  std::map<FilePanelButton, bool> pressOk;
  std::function<void(FilePanelButton)> onPress;
  int reads = 0;

  std::optional<FilePanelReading> read(const FilePanelTarget&) override {
    ++reads;
    calls.push_back("read");
    return reading;
  }
  boost::asio::awaitable<void> closeGoTo(FilePanelTarget) override {
    calls.push_back("closeGoTo");
    co_return;
  }
  boost::asio::awaitable<bool> bringForward(FilePanelTarget) override {
    calls.push_back("bringForward");
    co_return front;
  }
  boost::asio::awaitable<bool> goTo(FilePanelTarget, std::string path) override {
    calls.push_back("goTo " + path);
    if (goToOk && reading) {
      auto slash = path.find_last_of('/');
      reading->whereShown = folderAfterGoTo ? *folderAfterGoTo : path.substr(slash + 1);
    }
    co_return goToOk;
  }
  bool select(const FilePanelTarget&, const std::vector<std::string>& names) override {
    calls.push_back("select");
    if (reading) reading->selected = shownSelection ? *shownSelection : names;
    return selectResult;
  }
  bool setName(const FilePanelTarget&, const std::string& name) override {
    calls.push_back("setName " + name);
    if (reading) reading->name = nameShown ? *nameShown : name;
    return setNameOk;
  }
  bool press(const FilePanelTarget&, FilePanelButton button) override {
    static const char* names[] = {"ok", "cancel", "discard", "replace", "keep"};
    calls.push_back(std::string("press ") + names[int(button)]);
    auto it = pressOk.find(button);
    const bool ok = it == pressOk.end() || it->second;
    if (ok && onPress) onPress(button);
    return ok;
  }
  bool exists(const FilePanelTarget&) override { return true; }
};

class FilePanelServiceTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<ScriptedPanel> panel = std::make_shared<ScriptedPanel>();
  bool open = true;
  const FilePanelTarget target{77, 501, FilePanel::Shape::sheet};

  void SetUp() override {
    panel->reading->prompt = "Open";
    panel->reading->okEnabled = true;
    // By default the panel closes when a button works.
    panel->onPress = [this](FilePanelButton) { open = false; };
  }

  FilePanelOutcome perform(FilePanelAction action, FilePanelTiming timing = FilePanelTiming::standard()) {
    auto service = std::make_shared<FilePanelService>(panel, timing);
    std::optional<FilePanelOutcome> out;
    auto body = [&, service]() -> boost::asio::awaitable<void> {
      out = co_await service->perform(action, target, [this] { return open; });
    };
    boost::asio::co_spawn(ctx, body(), boost::asio::detached);
    driver.runUntilIdle();
    EXPECT_TRUE(out.has_value());
    return out.value_or(FilePanelOutcome{});
  }

  std::optional<FilePanelReading> details(FilePanelTiming timing) {
    auto service = std::make_shared<FilePanelService>(panel, timing);
    std::optional<FilePanelReading> out;
    bool done = false;
    auto body = [&, service]() -> boost::asio::awaitable<void> {
      out = co_await service->details(target);
      done = true;
    };
    boost::asio::co_spawn(ctx, body(), boost::asio::detached);
    driver.runUntilIdle();
    EXPECT_TRUE(done);
    return out;
  }

  static FilePanelAction choose(std::vector<std::string> paths) {
    return FilePanelAction{FilePanelAction::Choose{std::move(paths)}};
  }
  static FilePanelAction save(std::string dir, std::string name, bool replace) {
    return FilePanelAction{FilePanelAction::Save{std::move(dir), std::move(name), replace}};
  }
};

}  // namespace file_panel_service_test

using namespace file_panel_service_test;
using Calls = std::vector<std::string>;

TEST_F(FilePanelServiceTest, VideoTouchesNothing) {
  EXPECT_EQ(perform(FilePanelAction{FilePanelAction::Video{}}), FilePanelOutcome::success());
  EXPECT_TRUE(panel->calls.empty());
}

TEST_F(FilePanelServiceTest, ChooseOutsideOneFolderStopsAfterClosingGoTo) {
  for (const auto& paths : {std::vector<std::string>{"/Users/a/x.txt", "/Users/b/y.txt"}, std::vector<std::string>{}}) {
    panel->calls.clear();
    EXPECT_EQ(perform(choose(paths)), FilePanelOutcome::failure(FilePanelError::oneFolder));
    EXPECT_EQ(panel->calls, Calls{"closeGoTo"});
  }
}

TEST_F(FilePanelServiceTest, ChooseSelectsChecksAndConfirms) {
  const auto start = HostClock::now();
  EXPECT_EQ(perform(choose({"/Users/a/Docs/x.txt", "/Users/a/Docs/y.txt"})), FilePanelOutcome::success());
  EXPECT_EQ(panel->calls,
            (Calls{"closeGoTo", "bringForward", "goTo /Users/a/Docs", "read", "select", "read", "press ok"}));
  // Two settle pauses, then one poll finds the panel closed.
  EXPECT_EQ(HostClock::now() - start, 2 * FilePanelTiming::standard().settle);
}

TEST_F(FilePanelServiceTest, ChooseCountsAHiddenExtensionAndIgnoresWhatSelectSaid) {
  panel->shownSelection = std::vector<std::string>{"x"};
  panel->selectResult = false;
  EXPECT_EQ(perform(choose({"/Users/a/Docs/x.txt"})), FilePanelOutcome::success());
  EXPECT_EQ(panel->calls.back(), "press ok");
}

TEST_F(FilePanelServiceTest, EveryFailureOfItsTable) {
  struct Case {
    const char* what;
    std::function<void(ScriptedPanel&, bool& open)> setup;
    FilePanelAction action;
    FilePanelOutcome expected;
    std::optional<std::string> lastCall;
  };
  const auto chosen = choose({"/Users/a/Docs/x.txt"});
  const auto saved = save("/Users/a/Docs", "Report.pdf", false);
  const Case cases[] = {
      {"not brought forward", [](ScriptedPanel& p, bool&) { p.front = false; }, chosen,
       FilePanelOutcome::failure(FilePanelError::notFront), "closeGoTo"},
      {"go-to path not entered", [](ScriptedPanel& p, bool&) { p.goToOk = false; }, saved,
       FilePanelOutcome::failure(FilePanelError::goToFailed), "closeGoTo"},
      {"another folder shown", [](ScriptedPanel& p, bool&) { p.folderAfterGoTo = "Downloads"; }, chosen,
       FilePanelOutcome::failure(FilePanelError::wrongFolder), "closeGoTo"},
      {"folder shown in isolate marks matches",
       [](ScriptedPanel& p, bool&) { p.folderAfterGoTo = "\u2068Docs\u2069"; }, chosen, FilePanelOutcome::success(),
       "press ok"},
      {"selection differs", [](ScriptedPanel& p, bool&) { p.shownSelection = std::vector<std::string>{"y.txt"}; },
       chosen, FilePanelOutcome::failure(FilePanelError::mismatch), "read"},
      {"chosen kind refused", [](ScriptedPanel& p, bool&) { p.reading->okEnabled = false; }, chosen,
       FilePanelOutcome::failure(FilePanelError::typeRefused), "read"},
      {"open button press failed", [](ScriptedPanel& p, bool&) { p.pressOk[FilePanelButton::ok] = false; }, chosen,
       FilePanelOutcome::failure(FilePanelError::panelStayed), "press ok"},
      {"panel stays open", [](ScriptedPanel& p, bool&) { p.onPress = nullptr; }, chosen,
       FilePanelOutcome::failure(FilePanelError::panelStayed), "press ok"},
      {"name not set", [](ScriptedPanel& p, bool&) { p.setNameOk = false; }, saved,
       FilePanelOutcome::failure(FilePanelError::mismatch), "setName Report.pdf"},
      {"name reads back otherwise", [](ScriptedPanel& p, bool&) { p.nameShown = "Report"; }, saved,
       FilePanelOutcome::failure(FilePanelError::mismatch), "read"},
      {"save refused", [](ScriptedPanel& p, bool&) { p.reading->okEnabled = false; }, saved,
       FilePanelOutcome::failure(FilePanelError::typeRefused), "read"},
      {"save press failed", [](ScriptedPanel& p, bool&) { p.pressOk[FilePanelButton::ok] = false; }, saved,
       FilePanelOutcome::failure(FilePanelError::panelStayed), "press ok"},
      {"no discard button", [](ScriptedPanel&, bool&) {}, FilePanelAction{FilePanelAction::Discard{}},
       FilePanelOutcome::failure(FilePanelError::noDiscard), "read"},
      {"discard offered", [](ScriptedPanel& p, bool&) { p.reading->discard = "Delete"; },
       FilePanelAction{FilePanelAction::Discard{}}, FilePanelOutcome::success(), "press discard"},
      {"cancel", [](ScriptedPanel&, bool&) {}, FilePanelAction{FilePanelAction::Cancel{}},
       FilePanelOutcome::success(), "press cancel"},
      {"cancel press failed", [](ScriptedPanel& p, bool&) { p.pressOk[FilePanelButton::cancel] = false; },
       FilePanelAction{FilePanelAction::Cancel{}}, FilePanelOutcome::failure(FilePanelError::panelStayed),
       "press cancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    panel = std::make_shared<ScriptedPanel>();
    panel->reading->prompt = "Open";
    panel->reading->okEnabled = true;
    open = true;
    panel->onPress = [this](FilePanelButton) { open = false; };
    c.setup(*panel, open);
    EXPECT_EQ(perform(c.action), c.expected);
    if (c.lastCall) {
      ASSERT_FALSE(panel->calls.empty());
      EXPECT_EQ(panel->calls.back(), *c.lastCall);
    }
    EXPECT_EQ(panel->calls.front(), "closeGoTo");
  }
}

TEST_F(FilePanelServiceTest, ChooseWithNoReadingAfterSelectingIsAMismatch) {
  // The panel can be read until the items are selected, and then no more.
  class DropAfterSelect final : public FilePanelDriving {
   public:
    std::shared_ptr<ScriptedPanel> inner;
    bool selected = false;
    std::optional<FilePanelReading> read(const FilePanelTarget& t) override {
      return selected ? std::nullopt : inner->read(t);
    }
    boost::asio::awaitable<void> closeGoTo(FilePanelTarget t) override { return inner->closeGoTo(t); }
    boost::asio::awaitable<bool> bringForward(FilePanelTarget t) override { return inner->bringForward(t); }
    boost::asio::awaitable<bool> goTo(FilePanelTarget t, std::string p) override { return inner->goTo(t, p); }
    bool select(const FilePanelTarget& t, const std::vector<std::string>& n) override {
      selected = true;
      return inner->select(t, n);
    }
    bool setName(const FilePanelTarget& t, const std::string& n) override { return inner->setName(t, n); }
    bool press(const FilePanelTarget& t, FilePanelButton b) override { return inner->press(t, b); }
    bool exists(const FilePanelTarget& t) override { return inner->exists(t); }
  };
  auto drop = std::make_shared<DropAfterSelect>();
  drop->inner = panel;
  FilePanelService service(drop);
  std::optional<FilePanelOutcome> out;
  const auto action = choose({"/Users/a/Docs/x.txt"});
  auto body = [&]() -> boost::asio::awaitable<void> {
    out = co_await service.perform(action, target, [] { return true; });
  };
  boost::asio::co_spawn(ctx, body(), boost::asio::detached);
  driver.runUntilIdle();
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, FilePanelOutcome::failure(FilePanelError::mismatch));
  EXPECT_EQ(panel->calls.back(), "select");
}

TEST_F(FilePanelServiceTest, SaveOverAnExistingFileKeepsOrReplacesIt) {
  // Save raises the replace sheet; keep or replace closes it (replace closes the panel too).
  auto script = [this] {
    panel->onPress = [this](FilePanelButton b) {
      if (b == FilePanelButton::ok) panel->reading->replaceQuestion = "\"Report.pdf\" already exists. Replace it?";
      if (b == FilePanelButton::keep) panel->reading->replaceQuestion.reset();
      if (b == FilePanelButton::replace) open = false;
    };
  };
  script();
  EXPECT_EQ(perform(save("/Users/a/Docs", "Report.pdf", false)),
            (FilePanelOutcome{FilePanelError::exists, "\"Report.pdf\" already exists. Replace it?"}));
  EXPECT_EQ(panel->calls.back(), "press keep");

  panel = std::make_shared<ScriptedPanel>();
  panel->reading->prompt = "Save";
  panel->reading->okEnabled = true;
  open = true;
  script();
  EXPECT_EQ(perform(save("/Users/a/Docs", "Report.pdf", true)), FilePanelOutcome::success());
  EXPECT_EQ(panel->calls.back(), "press replace");

  // Keep pressed in vain: the panel stayed.
  panel = std::make_shared<ScriptedPanel>();
  panel->reading->okEnabled = true;
  open = true;
  script();
  panel->pressOk[FilePanelButton::keep] = false;
  EXPECT_EQ(perform(save("/Users/a/Docs", "Report.pdf", false)),
            FilePanelOutcome::failure(FilePanelError::panelStayed));
}

TEST_F(FilePanelServiceTest, SaveThatClosesAtOnceSucceedsWithoutAnotherReading) {
  EXPECT_EQ(perform(save("/Users/a/Docs", "Report.pdf", false)), FilePanelOutcome::success());
  EXPECT_EQ(panel->calls, (Calls{"closeGoTo", "bringForward", "goTo /Users/a/Docs", "read", "setName Report.pdf",
                                 "read", "press ok"}));
}

TEST_F(FilePanelServiceTest, SaveWaitsAtMostGoneForTheReplaceSheet) {
  panel->onPress = nullptr;
  const auto start = HostClock::now();
  EXPECT_EQ(perform(save("/Users/a/Docs", "Report.pdf", false)),
            FilePanelOutcome::failure(FilePanelError::panelStayed));
  EXPECT_GE(HostClock::now() - start, FilePanelTiming::standard().gone);
  EXPECT_LE(HostClock::now() - start,
            FilePanelTiming::standard().gone + FilePanelTiming::standard().settle + FilePanelTiming::standard().poll);
}

TEST_F(FilePanelServiceTest, DroppingThePanelWhileConfirmWaitsEndsWithSuccessAtTheNextPoll) {
  panel->onPress = nullptr;
  auto service = std::make_shared<FilePanelService>(panel);
  std::optional<FilePanelOutcome> out;
  auto body = [&]() -> boost::asio::awaitable<void> {
    out = co_await service->perform(FilePanelAction{FilePanelAction::Cancel{}}, target, [this] { return open; });
  };
  const auto start = HostClock::now();
  boost::asio::co_spawn(ctx, body(), boost::asio::detached);
  driver.runFor(std::chrono::milliseconds(250));
  EXPECT_FALSE(out);
  open = false;
  driver.runUntilIdle();
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, FilePanelOutcome::success());
  EXPECT_EQ(HostClock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(FilePanelServiceTest, DetailsReadsUntilThePromptShowsOrTheAttemptsRunOut) {
  // Prompt present: one reading.
  EXPECT_EQ(details(FilePanelTiming::standard())->prompt, "Open");
  EXPECT_EQ(panel->reads, 1);

  // Never a prompt: six attempts and a final read, returned as it is.
  panel->reads = 0;
  panel->reading->prompt.reset();
  panel->reading->name = "Untitled";
  const auto start = HostClock::now();
  auto last = details(FilePanelTiming::standard());
  EXPECT_EQ(panel->reads, 7);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->name, "Untitled");
  EXPECT_EQ(HostClock::now() - start, 6 * FilePanelTiming::standard().detailsDelay);

  // No attempts at all count as one: two readings.
  for (int64_t attempts : {0, -3}) {
    panel->reads = 0;
    auto timing = FilePanelTiming::standard();
    timing.detailsAttempts = attempts;
    details(timing);
    EXPECT_EQ(panel->reads, 2) << attempts;
  }

  // A panel that cannot be read gives nothing.
  panel->reading.reset();
  EXPECT_FALSE(details(FilePanelTiming::standard()));
}
