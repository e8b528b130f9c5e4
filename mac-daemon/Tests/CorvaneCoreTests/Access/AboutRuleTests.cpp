#include <gtest/gtest.h>

#include <optional>

#include "CorvaneCore/Access/AboutRule.h"

using namespace corvane;

namespace {

struct AboutButtons {
  std::optional<bool> close;
  std::optional<bool> zoom;
  std::optional<bool> fullScreen;
  std::optional<bool> resizable;
  bool titled;
};

const AboutButtons aboutShape{true, false, std::nullopt, false, false};

}  // namespace

TEST(AboutRule, MatchesOnlyTheAboutWindowsButtons) {
  const auto n = std::nullopt;
  struct Case {
    const char* name;
    AboutButtons b;
    bool matches;
  } cases[] = {
      {"about shape", aboutShape, true},
      {"zoom missing", {true, n, n, false, false}, true},
      {"zoom enabled", {true, true, n, false, false}, false},
      {"close disabled", {false, false, n, false, false}, false},
      {"close missing", {n, false, n, false, false}, false},
      {"full-screen disabled is still a button", {true, false, false, false, false}, false},
      {"full-screen enabled", {true, false, true, false, false}, false},
      {"resizable missing is not enough", {true, false, n, n, false}, false},
      {"resizable", {true, false, n, true, false}, false},
      {"titled", {true, false, n, false, true}, false},
  };
  for (const auto& c : cases) {
    const auto& b = c.b;
    EXPECT_EQ(AboutRule::matches(b.close, b.zoom, b.fullScreen, b.resizable, b.titled), c.matches) << c.name;
    EXPECT_EQ(AboutRule::isAbout(WindowKind::dialog, b.close, b.zoom, b.fullScreen, b.resizable, b.titled), c.matches)
        << c.name;
    EXPECT_FALSE(AboutRule::isAbout(WindowKind::tab, b.close, b.zoom, b.fullScreen, b.resizable, b.titled)) << c.name;
    EXPECT_FALSE(AboutRule::isAbout(WindowKind::tool, b.close, b.zoom, b.fullScreen, b.resizable, b.titled)) << c.name;
  }
}

TEST(AboutRule, JudgedMakesAnAboutDialogOfAnythingButATool) {
  const AboutButtons resizableUnknown{true, false, std::nullopt, std::nullopt, false};
  using J = AboutRule::Judgement;
  struct Case {
    const char* name;
    WindowKind kind;
    AboutButtons b;
    J judgement;
  } cases[] = {
      {"tab with the about shape", WindowKind::tab, aboutShape, J{WindowKind::dialog, true}},
      {"dialog with the about shape", WindowKind::dialog, aboutShape, J{WindowKind::dialog, true}},
      {"tool never", WindowKind::tool, aboutShape, J{WindowKind::tool, false}},
      {"tab, resizable unknown", WindowKind::tab, resizableUnknown, J{WindowKind::tab, false}},
      {"dialog, resizable unknown", WindowKind::dialog, resizableUnknown, J{WindowKind::dialog, false}},
  };
  for (const auto& c : cases) {
    const auto& b = c.b;
    EXPECT_EQ(AboutRule::judged(c.kind, b.close, b.zoom, b.fullScreen, b.resizable, b.titled), c.judgement) << c.name;
  }
  EXPECT_NE((J{WindowKind::dialog, true}), (J{WindowKind::dialog, false}));
  EXPECT_NE((J{WindowKind::tab, false}), (J{WindowKind::dialog, false}));
}

TEST(AboutRule, ReadsChromeOnlyOfFixedSizeDialogsOrUntitledMinimizableWindows) {
  const auto n = std::nullopt;
  using M = MinimizeState;
  struct Case {
    WindowKind kind;
    MinimizeState minimize;
    std::optional<bool> resizable;
    bool untitled;
    bool reads;
  } cases[] = {
      {WindowKind::tab, M::enabled, false, true, true},
      {WindowKind::tab, M::enabled, false, false, false},
      {WindowKind::tab, M::disabled, false, true, false},
      {WindowKind::tab, M::unknown, false, true, false},
      {WindowKind::tab, M::enabled, true, true, false},
      {WindowKind::dialog, M::absent, false, false, true},
      {WindowKind::dialog, M::absent, true, false, false},
      {WindowKind::tool, M::absent, false, false, false},
      {WindowKind::tool, M::enabled, false, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AboutRule::readsChrome(c.kind, c.minimize, c.resizable, c.untitled), c.reads)
        << c.kind.raw() << " " << c.minimize.raw() << " " << c.untitled;
  }
  // Unknown resizability never reads the buttons, whatever the kind.
  for (WindowKind::Value k : WindowKind::allCases) {
    for (MinimizeState::Value m : MinimizeState::allCases) {
      EXPECT_FALSE(AboutRule::readsChrome(k, m, n, true)) << WindowKind(k).raw();
      EXPECT_FALSE(AboutRule::readsChrome(k, m, n, false)) << WindowKind(k).raw();
    }
  }
}
