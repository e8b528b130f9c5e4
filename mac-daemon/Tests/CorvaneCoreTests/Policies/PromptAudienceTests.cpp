#include <gtest/gtest.h>

#include <cmath>

#include "CorvaneCore/Policies/PromptAudience.h"
#include "CorvaneCore/Policies/PromptFront.h"
#include "CorvaneCore/Policies/PromptImageFit.h"

using namespace corvane;
using namespace std::chrono_literals;
using AudienceViewer = PromptViewer<int>;

namespace {

const HostClock::time_point audienceNow{std::chrono::hours(5)};

// Two devices: the phone connected twice (main 1 and pane 2), the pad once (3), plus the assistant (9).
std::vector<AudienceViewer> audienceRoom(std::set<int64_t> phonePanePids = {}, std::set<int64_t> padPids = {},
                                 std::set<int64_t> agentPids = {}) {
  return {{1, "phone", false, false, {}},
          {2, "phone", true, false, std::move(phonePanePids)},
          {3, "pad", false, false, std::move(padPids)},
          {9, "mac", false, true, std::move(agentPids)}};
}

}  // namespace

TEST(PromptAudience, SystemProcesses) {
  struct Case {
    std::optional<std::string_view> path;
    bool regular;
    bool system;
  } cases[] = {
      {"/System/Library/CoreServices/Agent.app/Contents/MacOS/Agent", false, true},
      {"/System/Library/CoreServices/Finder.app/Contents/MacOS/Finder", true, false},
      {"/Applications/Tool.app/Contents/MacOS/Tool", false, false},
      {"/system/Library/x", false, false},
      {std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PromptAudience::isSystemProcess(c.path, c.regular), c.system) << c.path.value_or("(none)");
  }
  EXPECT_TRUE(PromptAudience::isSystem("loginwindow", false));
  EXPECT_TRUE(PromptAudience::isSystem("SecurityAgent", false));
  EXPECT_TRUE(PromptAudience::isSystem("TextEdit", true));
  EXPECT_FALSE(PromptAudience::isSystem("TextEdit", false));
}

TEST(PromptAudience, WhoGetsAPromptAndItsKind) {
  const FinderAsk padAsked{"pad", audienceNow - 10s};
  struct Case {
    const char* name;
    const char* owner;
    bool systemProcess;
    std::vector<AudienceViewer> viewers;
    std::optional<FinderAsk> ask;
    std::vector<int> audience;
    PromptKind::Value kind;
  } cases[] = {
      {"no viewers", "TextEdit", false, {}, std::nullopt, {}, PromptKind::system},
      {"no viewers, system", "SecurityAgent", false, {}, std::nullopt, {}, PromptKind::system},
      {"system prompt: every main connection", "SecurityAgent", false, audienceRoom(), std::nullopt, {1, 3},
       PromptKind::system},
      {"login window", "loginwindow", false, audienceRoom({50}), std::nullopt, {1, 3}, PromptKind::system},
      {"process under /System/", "Helper", true, audienceRoom({50}), std::nullopt, {1, 3}, PromptKind::system},
      {"app prompt held by the phone's pane", "TextEdit", false, audienceRoom({50}), std::nullopt, {1, 2},
       PromptKind::dialog},
      {"app prompt nobody holds", "TextEdit", false, audienceRoom({7}, {8}), std::nullopt, {}, PromptKind::system},
      {"the assistant holding the app counts for nothing", "TextEdit", false, audienceRoom({}, {}, {50}),
       std::nullopt, {}, PromptKind::system},
      {"Finder 10 s after the pad's trash request", "Finder", false, audienceRoom(), padAsked, {3},
       PromptKind::system},
      {"Finder prompt also to the holders", "Finder", false, audienceRoom({50}), padAsked, {1, 2, 3},
       PromptKind::system},
      {"Finder 31 s after", "Finder", false, audienceRoom(), FinderAsk{"pad", audienceNow - 31s}, {},
       PromptKind::system},
      {"Finder 31 s after, held by the pad", "Finder", false, audienceRoom({}, {50}),
       FinderAsk{"pad", audienceNow - 31s}, {3}, PromptKind::dialog},
      {"Finder at exactly 30 s", "Finder", false, audienceRoom(), FinderAsk{"pad", audienceNow - 30s}, {3},
       PromptKind::system},
      {"an ask dated in the future", "Finder", false, audienceRoom(), FinderAsk{"pad", audienceNow + 1s}, {},
       PromptKind::system},
      {"an ask is the Finder's only", "TextEdit", false, audienceRoom(), padAsked, {}, PromptKind::system},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PromptAudience::forPrompt(c.owner, 50, c.systemProcess, c.viewers, c.ask, audienceNow), c.audience)
        << c.name;
    EXPECT_EQ(PromptAudience::kind(c.owner, 50, c.systemProcess, c.viewers, c.ask, audienceNow).value, c.kind)
        << c.name;
  }
}

TEST(PromptAudience, ResultsKeepTheViewersOrderOnce) {
  // The same connection listed twice is answered once.
  std::vector<AudienceViewer> viewers{{3, "pad", false, false, {50}}, {1, "phone", false, false, {50}},
                              {3, "pad", false, false, {50}}};
  EXPECT_EQ(PromptAudience::forPrompt("TextEdit", 50, false, viewers, std::nullopt, audienceNow),
            (std::vector<int>{3, 1}));
  EXPECT_EQ(PromptAudience::forPrompt("SecurityAgent", 50, false, viewers, std::nullopt, audienceNow),
            (std::vector<int>{3, 1}));
}

TEST(PromptAudience, Panels) {
  EXPECT_EQ(PromptAudience::forPanel<int>({2}, audienceRoom()), (std::vector<int>{1, 2}));
  EXPECT_EQ(PromptAudience::forPanel<int>({3, 1}, audienceRoom()), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(PromptAudience::forPanel<int>({4, 5}, audienceRoom()).empty());
  EXPECT_TRUE(PromptAudience::forPanel<int>({9}, audienceRoom()).empty());  // the assistant holds no panel
}

TEST(PromptFront, StepAndTap) {
  using S = PromptFront::Step;
  using T = PromptFront::TapAction;
  EXPECT_EQ(PromptFront::step(PromptKind::dialog, false), S::focus);
  EXPECT_EQ(PromptFront::step(PromptKind::tool, true), S::raiseOnly);
  EXPECT_EQ(PromptFront::step(PromptKind::system, true), S::focus);
  EXPECT_EQ(PromptFront::step(PromptKind::system, false), S::none);
  EXPECT_EQ(PromptFront::step(std::nullopt, true), S::none);

  struct Case {
    bool reaches, sameFrame;
    S step;
    bool retried;
    T action;
  } cases[] = {
      {true, false, S::none, true, T::deliver},
      {false, true, S::focus, false, T::raiseThenDeliver},
      {false, true, S::raiseOnly, false, T::raiseThenDeliver},
      {false, false, S::focus, false, T::drop},
      {false, true, S::none, false, T::drop},
      {false, true, S::focus, true, T::drop},
  };
  for (const auto& c : cases) EXPECT_EQ(PromptFront::tap(c.reaches, c.sameFrame, c.step, c.retried), c.action);
}

TEST(PromptImageFit, MaxPixelSize) {
  using platform::Size;
  struct Case {
    int64_t w, h;
    std::optional<Size> screen;
    std::optional<int64_t> side;
  } cases[] = {
      {1200, 800, Size{390, 844}, 390},
      {800, 1200, Size{390, 844}, 585},
      {300, 200, Size{390, 844}, std::nullopt},
      {300, 200, std::nullopt, std::nullopt},
      {400, 900, Size{400, 700}, std::nullopt},   // side equal to the width
      {401, 900, Size{400.7, 700}, 897},          // fraction dropped: floor(400 / 401 x 900)
      {1200, 800, Size{0.5, 844}, std::nullopt},
      {0, 800, Size{390, 844}, std::nullopt},
      {1200, -1, Size{390, 844}, std::nullopt},
      {1200, 800, Size{std::nan(""), 844}, std::nullopt},
      {100000, 1, Size{1, 1}, 1},                 // at least 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PromptImageFit::maxPixelSize(c.w, c.h, c.screen), c.side) << c.w << "x" << c.h;
  }
}
