#include <gtest/gtest.h>

#include "CorvaneCore/Services/Onboarding.h"

using namespace corvane;
using OS = OnboardingStage;

TEST(OnboardingStage, CurrentInOrder) {
  struct Row {
    const char* name;
    bool ax, sr, restart, device, tab, welcomed, fda, skipped;
    OS want;
  };
  const Row rows[] = {
      {"all done, not welcomed", true, true, false, true, true, false, true, true, OS::welcome},
      {"accessibility missing", false, true, false, true, true, true, true, true, OS::permissions},
      {"screen recording missing", true, false, true, true, true, true, true, true, OS::permissions},
      {"restart before a tab", true, true, true, true, true, true, true, true, OS::reopening},
      {"recommended not settled", true, true, false, true, true, true, false, false, OS::recommended},
      {"skipped, no device", true, true, false, false, false, true, false, true, OS::pair},
      {"disk access, device, no tab", true, true, false, true, false, true, true, false, OS::account},
      {"tab open", true, true, false, false, true, true, true, false, OS::live},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(OnboardingStages::current(r.ax, r.sr, r.restart, r.device, r.tab, r.welcomed, r.fda, r.skipped), r.want);
  }
}

TEST(OnboardingStage, StepsAndNavigation) {
  const OS all[] = {OS::welcome, OS::permissions, OS::recommended, OS::reopening, OS::pair, OS::account, OS::live};
  const int steps[] = {0, 1, 1, 1, 2, 3, 3};
  const std::optional<OS> back[] = {std::nullopt, OS::welcome, OS::welcome, OS::welcome,
                                    OS::permissions, OS::pair, OS::pair};
  for (std::size_t i = 0; i < std::size(all); ++i) {
    EXPECT_EQ(OnboardingStages::step(all[i]), steps[i]) << i;
    EXPECT_LT(OnboardingStages::step(all[i]), OnboardingStages::stepCount);
    EXPECT_EQ(OnboardingStages::previous(all[i]), back[i]) << i;
  }
  // Every pair of (from, current): forward leads only toward where the owner already is.
  for (OS from : all) {
    for (OS cur : all) {
      std::optional<OS> want;
      if (from == OS::welcome && (cur == OS::pair || cur == OS::account || cur == OS::live)) want = OS::permissions;
      if ((from == OS::permissions || from == OS::recommended || from == OS::reopening) &&
          (cur == OS::account || cur == OS::live))
        want = OS::pair;
      EXPECT_EQ(OnboardingStages::forward(from, cur), want) << int(from) << " " << int(cur);
    }
  }
  EXPECT_EQ(OnboardingStages::forward(OS::welcome, OS::recommended), std::nullopt);
  EXPECT_EQ(OnboardingStages::forward(OS::recommended, OS::live), OS::pair);

  EXPECT_FALSE(OnboardingStages::publishesPairing(false, OS::reopening));
  EXPECT_FALSE(OnboardingStages::publishesPairing(false, OS::permissions));
  EXPECT_TRUE(OnboardingStages::publishesPairing(false, OS::recommended));
  EXPECT_TRUE(OnboardingStages::publishesPairing(true, OS::welcome));
  EXPECT_FALSE(OnboardingStages::isShown(true, true));
  EXPECT_TRUE(OnboardingStages::isShown(true, false));
  EXPECT_TRUE(OnboardingStages::isShown(false, true));
  EXPECT_TRUE(OnboardingStages::reopensNow(OS::reopening, true));
  EXPECT_FALSE(OnboardingStages::reopensNow(OS::reopening, false));
  EXPECT_FALSE(OnboardingStages::reopensNow(OS::pair, true));
}

TEST(SetupStep, RowsActionsAndMenuLine) {
  using St = SetupSteps::State;
  struct Row {
    bool ax, sr;
    St axState, srState, restartState;
  };
  const Row rows[] = {
      {false, false, St::current, St::upcoming, St::upcoming},
      {true, false, St::done, St::current, St::upcoming},
      {false, true, St::current, St::done, St::upcoming},
      {true, true, St::done, St::done, St::current},
  };
  for (const auto& r : rows) {
    for (bool restart : {false, true}) {
      EXPECT_EQ(SetupSteps::state(SetupStep::accessibility, r.ax, r.sr, restart), r.axState);
      EXPECT_EQ(SetupSteps::state(SetupStep::screenRecording, r.ax, r.sr, restart), r.srState);
      EXPECT_EQ(SetupSteps::state(SetupStep::restart, r.ax, r.sr, restart), r.restartState);
    }
  }
  using A = SetupSteps::Action;
  EXPECT_EQ(SetupSteps::action(SetupStep::restart, false), A::restart);
  EXPECT_EQ(SetupSteps::action(SetupStep::accessibility, false), A::request);
  EXPECT_EQ(SetupSteps::action(SetupStep::screenRecording, true), A::openSettings);

  EXPECT_EQ(SetupSignal::menuLine(true, false, true), "Screen Recording is off · Open Wendrel Host to fix");
  EXPECT_EQ(SetupSignal::menuLine(false, true, false), "Accessibility is off · Open Wendrel Host to fix");
  EXPECT_EQ(SetupSignal::menuLine(false, false, false),
            "Accessibility and Screen Recording are off · Open Wendrel Host to fix");
  EXPECT_EQ(SetupSignal::menuLine(true, true, true), "Restart Wendrel Host to apply the new permissions");
  EXPECT_EQ(SetupSignal::menuLine(true, true, false), std::nullopt);
}
