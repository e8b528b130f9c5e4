// Whether automatic quality acts on a tab, and the reason the engine logs.
#include "CorvaneCore/Auto/AutoTabRule.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

// A person watching the tab as video, wanting automatic quality or not.
AutoTabWatcher autoPerson(bool wantsAuto, bool paused = false) {
  return AutoTabWatcher{false, false, true, true, paused, wantsAuto};
}
AutoTabWatcher autoAssistant() { return AutoTabWatcher{true, false, true, true, false, true}; }

struct AutoRuleCase {
  const char* name;
  std::vector<AutoTabWatcher> focused;
  std::vector<AutoTabWatcher> holders;
  bool agentHeld = false;
  bool brake = false;
  AutoModeReason::Value reason;
};

TEST(AutoTabRule, ReasonsAndTheRuleAgree) {
  const std::vector<AutoRuleCase> cases = {
      {"nobody at all", {}, {}, false, false, AutoModeReason::nobodyWatching},
      {"one person in auto", {autoPerson(true)}, {}, false, false, AutoModeReason::everyoneChoseAuto},
      {"a paused person still counts", {autoPerson(true, true)}, {}, false, false, AutoModeReason::everyoneChoseAuto},
      {"one of two outside auto", {autoPerson(true), autoPerson(false)}, {}, false, false,
       AutoModeReason::someoneOutsideAuto},
      {"stills only", {AutoTabWatcher{false, false, true, false, false, true}}, {}, false, false,
       AutoModeReason::nobodyWatching},
      {"local and unauthenticated only",
       {AutoTabWatcher{false, true, true, true, false, true}, AutoTabWatcher{false, false, false, true, false, true}},
       {}, false, false, AutoModeReason::nobodyWatching},
      {"the assistant among the holders", {autoPerson(true)}, {autoAssistant()}, false, false,
       AutoModeReason::agentTab},
      {"the assistant among the viewers", {autoPerson(true), autoAssistant()}, {}, false, false,
       AutoModeReason::agentTab},
      {"the assistant holds the tab", {autoPerson(true)}, {}, true, false, AutoModeReason::agentTab},
      {"a holder in auto is not a viewer", {}, {autoPerson(true)}, false, false, AutoModeReason::nobodyWatching},
      {"the brake wins over the assistant", {autoPerson(true)}, {}, true, true, AutoModeReason::brake},
      {"the brake with everyone in auto", {autoPerson(true)}, {}, false, true, AutoModeReason::brake},
  };
  for (const auto& c : cases) {
    const auto reason = AutoModeReason::reading(c.focused, c.holders, c.agentHeld, c.brake);
    EXPECT_EQ(reason.value, c.reason) << c.name;
    EXPECT_EQ(AutoTabRule::acts(c.focused, c.holders, c.agentHeld, c.brake), reason.acts()) << c.name;
    EXPECT_EQ(reason.acts(), c.reason == AutoModeReason::everyoneChoseAuto) << c.name;
  }
}

TEST(AutoTabRule, HumanVideoViewerIgnoresPauseAndWish) {
  EXPECT_TRUE((AutoTabWatcher{false, false, true, true, true, false}).isHumanVideoViewer());
  EXPECT_FALSE((AutoTabWatcher{true, false, true, true, false, false}).isHumanVideoViewer());
  EXPECT_FALSE((AutoTabWatcher{false, true, true, true, false, false}).isHumanVideoViewer());
  EXPECT_FALSE((AutoTabWatcher{false, false, false, true, false, false}).isHumanVideoViewer());
  EXPECT_FALSE((AutoTabWatcher{false, false, true, false, false, false}).isHumanVideoViewer());
}

TEST(AutoModeReason, LinesAndRawTexts) {
  EXPECT_EQ(AutoModeReason(AutoModeReason::brake).line(3), "auto: aba 3 · desligado · freio vorn.stream.autoAsSmooth");
  EXPECT_EQ(AutoModeReason(AutoModeReason::everyoneChoseAuto).line(12), "auto: aba 12 · ligado · todos escolheram Auto");
  EXPECT_EQ(AutoModeReason(AutoModeReason::nobodyWatching).line(0),
            "auto: aba 0 · desligado · ninguém assistindo em vídeo");
  for (auto c : AutoModeReason::allCases) {
    auto back = AutoModeReason::fromRaw(AutoModeReason(c).raw());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value, c);
  }
  EXPECT_FALSE(AutoModeReason::fromRaw("Todos escolheram Auto"));
  EXPECT_FALSE(AutoModeReason::fromRaw("ninguem assistindo em video"));
  EXPECT_FALSE(AutoModeReason::fromRaw(""));
}

}  // namespace
}  // namespace corvane
