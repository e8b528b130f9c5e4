#include <gtest/gtest.h>

#include "CorvaneCore/Services/Onboarding.h"

using namespace corvane;
using OnbStage = OnboardingStage;

TEST(OnboardingStage, CurrentInOrder) {
  struct Row {
    const char* name;
    bool ax, sr, restart, device, tab, welcomed, fda, skipped;
    OnbStage want;
  };
  const Row rows[] = {
      {"all done, not welcomed", true, true, false, true, true, false, true, true, OnbStage::welcome},
      {"accessibility missing", false, true, false, true, true, true, true, true, OnbStage::permissions},
      {"screen recording missing", true, false, true, true, true, true, true, true, OnbStage::permissions},
      {"restart before a tab", true, true, true, true, true, true, true, true, OnbStage::reopening},
      {"recommended not settled", true, true, false, true, true, true, false, false, OnbStage::recommended},
      {"skipped, no device", true, true, false, false, false, true, false, true, OnbStage::pair},
      {"disk access, device, no tab", true, true, false, true, false, true, true, false, OnbStage::account},
      {"tab open", true, true, false, false, true, true, true, false, OnbStage::live},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(OnboardingStages::current(r.ax, r.sr, r.restart, r.device, r.tab, r.welcomed, r.fda, r.skipped), r.want);
  }
}

TEST(OnboardingStage, StepsAndNavigation) {
  const OnbStage all[] = {OnbStage::welcome, OnbStage::permissions, OnbStage::recommended, OnbStage::reopening, OnbStage::pair, OnbStage::account, OnbStage::live};
  const int steps[] = {0, 1, 1, 1, 2, 3, 3};
  const std::optional<OnbStage> back[] = {std::nullopt, OnbStage::welcome, OnbStage::welcome, OnbStage::welcome,
                                    OnbStage::permissions, OnbStage::pair, OnbStage::pair};
  for (std::size_t i = 0; i < std::size(all); ++i) {
    EXPECT_EQ(OnboardingStages::step(all[i]), steps[i]) << i;
    EXPECT_LT(OnboardingStages::step(all[i]), OnboardingStages::stepCount);
    EXPECT_EQ(OnboardingStages::previous(all[i]), back[i]) << i;
  }
  // Every pair of (from, current): forward leads only toward where the owner already is.
  for (OnbStage from : all) {
    for (OnbStage cur : all) {
      std::optional<OnbStage> want;
      if (from == OnbStage::welcome && (cur == OnbStage::pair || cur == OnbStage::account || cur == OnbStage::live)) want = OnbStage::permissions;
      if ((from == OnbStage::permissions || from == OnbStage::recommended || from == OnbStage::reopening) &&
          (cur == OnbStage::account || cur == OnbStage::live))
        want = OnbStage::pair;
      EXPECT_EQ(OnboardingStages::forward(from, cur), want) << int(from) << " " << int(cur);
    }
  }
  EXPECT_EQ(OnboardingStages::forward(OnbStage::welcome, OnbStage::recommended), std::nullopt);
  EXPECT_EQ(OnboardingStages::forward(OnbStage::recommended, OnbStage::live), OnbStage::pair);

  EXPECT_FALSE(OnboardingStages::publishesPairing(false, OnbStage::reopening));
  EXPECT_FALSE(OnboardingStages::publishesPairing(false, OnbStage::permissions));
  EXPECT_TRUE(OnboardingStages::publishesPairing(false, OnbStage::recommended));
  EXPECT_TRUE(OnboardingStages::publishesPairing(true, OnbStage::welcome));
  EXPECT_FALSE(OnboardingStages::isShown(true, true));
  EXPECT_TRUE(OnboardingStages::isShown(true, false));
  EXPECT_TRUE(OnboardingStages::isShown(false, true));
  EXPECT_TRUE(OnboardingStages::reopensNow(OnbStage::reopening, true));
  EXPECT_FALSE(OnboardingStages::reopensNow(OnbStage::reopening, false));
  EXPECT_FALSE(OnboardingStages::reopensNow(OnbStage::pair, true));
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
