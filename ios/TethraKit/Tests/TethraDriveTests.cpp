// What tethra's drive commands make of the client's state: the Mac's dialogs
// and the ids taken as native alerts, the other end of a dragged selection,
// the tab a floating prompt closes back to, and the view setting that moves
// from an app's name to its bundle id.
#include "DriveRules.h"
#include "MirrorClientTestKit.h"
#include "TethraKit/Settings/AppViewSettings.h"
#include "TethraSession.h"
#include "platform/UserDefaults.h"

using namespace mirrorclienttest;
using namespace std::chrono_literals;
using corvane::HostClock;

namespace {

class TethraDrive : public SendingClientTest {
 protected:
  void hand(std::string_view text) {
    client->handleControl(text);
    driver->poll();
  }
};

// A pressed dialog leaves the list at once but stays a native alert while the Mac still shows its prompt,
// for up to 5 s; a dialog without a prompt leaves the set when its grace lapses.
TEST_F(TethraDrive, TheDialogListingNamesTheNativeAlertsAndKeepsAPressedOneFiveSeconds) {
  hand(R"({"type":"auth_ok","capabilities":[]})");
  hand(R"({"type":"system_prompt","id":12,"owner":"Finder","title":"Quit?","width":260,"height":120})");
  for (int64_t id : {12, 13})
    hand(R"({"type":"system_dialog","id":)" + std::to_string(id) +
         R"(,"title":"Quit?","message":"Unsaved","buttons":[{"index":0,"title":"OK","default":true}]})");
  EXPECT_EQ(cli::dialogsText(*client),
            "dialog 12: Quit? — Unsaved\n  0: OK (default)\n"
            "dialog 13: Quit? — Unsaved\n  0: OK (default)\n"
            "prompt 12: Finder — Quit? (260×120, card)\n"
            "native alerts: 12 13\n");
  for (int64_t id : {12, 13}) {
    const auto card = [&] {
      for (const auto& c : client->systemDialogs())
        if (c.id == id) return c;
      return SystemDialogCard{};
    }();
    ASSERT_EQ(card.id, id);
    client->sendSystemDialogPress(card, card.choices.front());
  }
  EXPECT_EQ(cli::dialogsText(*client), "prompt 12: Finder — Quit? (260×120, card)\nnative alerts: 12 13\n");
  driver->runFor(4s);
  EXPECT_EQ(cli::dialogsText(*client), "prompt 12: Finder — Quit? (260×120, card)\nnative alerts: 12 13\n");
  driver->runFor(1100ms);
  EXPECT_EQ(cli::dialogsText(*client), "prompt 12: Finder — Quit? (260×120, card)\n")
      << "the Mac never answered: no id is taken as an alert";
}

// A press counts as done only on the Mac's word that the alert is gone within the grace; an alert the Mac
// reports again, or one still unanswered after 5 s, is still on the Mac.
TEST_F(TethraDrive, APressedDialogIsClosedOnlyOnTheMacsWord) {
  hand(R"({"type":"auth_ok","capabilities":[]})");
  for (int64_t id : {12, 13, 14}) {
    hand(R"({"type":"system_prompt","id":)" + std::to_string(id) + R"(,"owner":"Finder","width":260,"height":120})");
    hand(R"({"type":"system_dialog","id":)" + std::to_string(id) +
         R"(,"title":"Quit?","message":"","buttons":[{"index":0,"title":"OK"}]})");
  }
  const auto pressedAt = HostClock::now();
  auto press = [&](int64_t id) {
    for (const auto& c : client->systemDialogs())
      if (c.id == id) return client->sendSystemDialogPress(c, c.choices.front());
    ADD_FAILURE() << "no dialog " << id;
  };
  for (int64_t id : {12, 13, 14}) press(id);
  driver->runFor(1s);
  hand(R"({"type":"system_dialog_gone","id":12})");
  hand(R"({"type":"system_dialog","id":14,"title":"Quit?","message":"","buttons":[{"index":0,"title":"OK"}]})");
  using P = cli::PressOutcome;
  EXPECT_EQ(cli::pressOutcome(*client, 12, HostClock::now() - pressedAt), P::closed);
  EXPECT_EQ(cli::pressOutcome(*client, 14, HostClock::now() - pressedAt), P::shownAgain);
  driver->runFor(4100ms);
  EXPECT_FALSE(client->systemDialogIds().count(13)) << "the grace ran out";
  EXPECT_EQ(cli::pressOutcome(*client, 13, HostClock::now() - pressedAt), P::unconfirmed);
  client->disconnect();
  EXPECT_EQ(cli::pressOutcome(*client, 12, HostClock::now() - pressedAt), P::lost);
}

TEST(TethraDriveRules, ASelectionHandleIsAnchoredAtTheMiddleOfTheOtherBar) {
  TextCaret selected;
  selected.location = 3;
  selected.length = 5;
  selected.start = TextCaretBar{0.1, 0.2, 0.04};
  selected.end = TextCaretBar{0.3, 0.4, 0.06};
  TextCaret bare = selected;
  bare.length = 0;
  struct Case {
    const char* what;
    TextCaret caret;
    TextEdge edge;
    std::optional<TabPoint> anchor;
  };
  for (const auto& c : {Case{"start: the end bar", selected, TextEdge::start, TabPoint{0.3, 0.43}},
                        Case{"end: the start bar", selected, TextEdge::end, TabPoint{0.1, 0.22}},
                        Case{"the caret has none", selected, TextEdge::caret, std::nullopt},
                        Case{"no selection", bare, TextEdge::end, std::nullopt}}) {
    const auto got = cli::grabAnchor(c.caret, c.edge);
    ASSERT_EQ(got.has_value(), c.anchor.has_value()) << c.what;
    if (!got) continue;
    EXPECT_NEAR(got->x, c.anchor->x, 1e-9) << c.what;
    EXPECT_NEAR(got->y, c.anchor->y, 1e-9) << c.what;
  }
}

TEST(TethraDriveRules, AFloatingPromptClosesBackToThePlainTabOfItsApp) {
  auto tab = [](int64_t id, std::optional<int64_t> pid, bool prompt = false) {
    MirrorTab t;
    t.id = id;
    t.app = "TextPad";
    t.pid = pid;
    t.isPrompt = prompt;
    if (prompt) t.promptKind = PromptKind::dialog;
    return t;
  };
  auto floating = tab(5, 42, true);
  floating.basePid = 42;
  struct Case {
    const char* what;
    std::vector<MirrorTab> others;
    MirrorTab floating;
    std::optional<int64_t> base;
  };
  auto noBase = floating;
  noBase.basePid.reset();
  for (const auto& c : {Case{"its app's tab", {tab(0, 42), tab(1, 7), tab(3, 42)}, floating, 3},
                        Case{"another prompt of the app is no base", {tab(4, 42, true)}, floating, std::nullopt},
                        Case{"no tab of the app", {tab(1, 7)}, floating, std::nullopt},
                        Case{"a prompt without its app's process", {tab(3, 42)}, noBase, std::nullopt}}) {
    auto tabs = c.others;
    tabs.push_back(c.floating);
    EXPECT_EQ(cli::floatingBase(tabs, c.floating), c.base) << c.what;
  }
}

// A scale kept under the app's name while only the name was known is found again once the tab names the
// app's bundle id; a tab still known only by name keeps it where it is.
TEST(TethraDriveRules, ASettingKeptUnderTheAppsNameMovesToItsBundleId) {
  auto defaults = platform::makeMemoryDefaults();
  AppViewSettings settings("mac-1", *defaults);
  settings.saving(5, "name:TextPad");
  MirrorTab byName;
  byName.id = 3;
  byName.app = "TextPad";
  EXPECT_EQ(cli::appKeyMoving(settings, byName, {}, {}), "name:TextPad");
  EXPECT_EQ(settings.setting("name:TextPad").scale, 5);

  AppSummary running;
  running.bundleId = "com.qorm.sim.TextPad";
  running.name = "TextPad";
  EXPECT_EQ(cli::appKeyMoving(settings, byName, {running}, {}), "com.qorm.sim.TextPad");
  EXPECT_EQ(settings.setting("com.qorm.sim.TextPad").scale, 5);
  EXPECT_EQ(settings.setting("name:TextPad"), AppViewSetting::standard);
  // A later setting under the name does not overwrite the bundle id's own.
  settings.saving(7, "name:TextPad");
  EXPECT_EQ(cli::appKeyMoving(settings, byName, {running}, {}), "com.qorm.sim.TextPad");
  EXPECT_EQ(settings.setting("com.qorm.sim.TextPad").scale, 5);
}

}  // namespace
