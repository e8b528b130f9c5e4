// The Mac's virtual microphone: the install rules, its screen's texts and steps, and the uplink.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "TethraKit/Client/MicInstall.h"

namespace tethra {

namespace mic_install_tests {
using P = MicInstallPhase;
using E = MicInstallFlow::Effect;
using S = MicInstallStepStatus;
constexpr P allPhases[] = {P::preparing, P::waitingForAdmin, P::installing, P::restartingAudio,
                           P::ready,     P::failed,          P::cancelled};
}  // namespace mic_install_tests

using namespace mic_install_tests;

TEST(MicInstallTests, PhasesRunAndFinishAndKeepTheirWireValues) {
  for (auto phase : allPhases) {
    MicInstallState state{phase, std::nullopt};
    bool finished = phase == P::ready || phase == P::failed || phase == P::cancelled;
    EXPECT_EQ(state.isFinished(), finished);
    EXPECT_EQ(state.isRunning(), !finished);
    EXPECT_EQ(micInstallPhaseNamed(micInstallPhaseName(phase)), phase);
  }
  EXPECT_EQ(micInstallPhaseName(P::waitingForAdmin), "waitingForAdmin");
  EXPECT_EQ(micInstallPhaseNamed("paused"), std::nullopt);
}

TEST(MicInstallTests, FlowRules) {
  // asksInstall: installs, takes, phase
  EXPECT_TRUE(MicInstallFlow::asksInstall(true, false, std::nullopt));
  EXPECT_TRUE(MicInstallFlow::asksInstall(true, false, P::failed));
  EXPECT_TRUE(MicInstallFlow::asksInstall(true, false, P::cancelled));
  EXPECT_FALSE(MicInstallFlow::asksInstall(true, true, P::failed));  // the host already takes input
  EXPECT_FALSE(MicInstallFlow::asksInstall(true, false, P::ready));
  EXPECT_FALSE(MicInstallFlow::asksInstall(true, false, P::installing));
  EXPECT_FALSE(MicInstallFlow::asksInstall(false, false, std::nullopt));

  EXPECT_TRUE(MicInstallFlow::hostTakesMic(true, std::nullopt));
  EXPECT_TRUE(MicInstallFlow::hostTakesMic(false, P::ready));
  EXPECT_FALSE(MicInstallFlow::hostTakesMic(false, P::restartingAudio));

  EXPECT_FALSE(MicInstallFlow::switchShowsOn(true, false, P::cancelled));
  EXPECT_FALSE(MicInstallFlow::switchShowsOn(true, false, std::nullopt));
  EXPECT_TRUE(MicInstallFlow::switchShowsOn(true, false, P::waitingForAdmin));
  EXPECT_TRUE(MicInstallFlow::switchShowsOn(true, true, P::failed));
  EXPECT_FALSE(MicInstallFlow::switchShowsOn(false, true, P::installing));

  for (auto phase : allPhases) {
    bool running = phase <= P::restartingAudio;
    EXPECT_EQ(MicInstallFlow::effect(phase, false), phase == P::ready ? E::enable : E::wait);
    EXPECT_EQ(MicInstallFlow::effect(phase, true), running ? E::wait : phase == P::ready ? E::enable : E::giveUp);
  }
}

TEST(MicInstallTests, ScreenTextsByteExact) {
  struct Row {
    P phase;
    std::string_view title, step, detail;
  };
  for (const auto& r : {
           Row{P::preparing, "Getting Ready", "Check the Mac", "Checking the microphone on your Mac."},
           Row{P::waitingForAdmin, "Waiting for Your Mac's Password", "Mac password",
               "Enter an administrator password in the request on your Mac, or here when it shows up."},
           Row{P::installing, "Installing the Microphone", "Install the microphone",
               "Adding “Wendrel” to the Mac's microphones."},
           Row{P::restartingAudio, "Restarting the Mac's Audio", "Restart the audio",
               "The Mac's sound pauses for a moment."},
           Row{P::ready, "Ready", "Turn it on", "Your Mac can use this microphone now."},
           Row{P::failed, "Couldn't Install", "Couldn't Install", "The Mac didn't finish the install. Try again."},
           Row{P::cancelled, "Cancelled", "Cancelled",
               "The Mac's password request was cancelled. Turn it on to try again."}}) {
    EXPECT_EQ(MicInstallCopy::title(r.phase), r.title);
    EXPECT_EQ(MicInstallCopy::stepTitle(r.phase), r.step);
    EXPECT_EQ(MicInstallCopy::detail({r.phase, std::nullopt}), r.detail);
  }
  struct Failure {
    std::optional<std::string> reason;
    std::string_view text;
  };
  for (const auto& f : {Failure{"not_allowed", "Only your iPhone or iPad can set this up."},
                        Failure{"unavailable", "This version of Wendrel Host can't add the microphone."},
                        Failure{"signature", "The microphone in Wendrel Host isn't signed. Reinstall Wendrel Host."},
                        Failure{"audio", "The Mac's audio didn't load the microphone. Restart the Mac and try again."},
                        Failure{"timeout", "Nobody entered the Mac's password in time."},
                        Failure{"install", "The Mac didn't finish the install. Try again."},
                        Failure{std::nullopt, "The Mac didn't finish the install. Try again."}})
    EXPECT_EQ(MicInstallCopy::detail({P::failed, f.reason}), f.text);
  // Read from the wire: a failure without a reason gets the general text.
  auto read = MicInstallState::fromJson(boost::json::parse(R"({"type":"mic_install_state","state":"failed"})").as_object());
  ASSERT_TRUE(read);
  EXPECT_EQ(MicInstallCopy::detail(*read), "The Mac didn't finish the install. Try again.");
}

TEST(MicInstallTests, StepsFollowThePhase) {
  auto statuses = [](P phase) {
    std::vector<S> out;
    for (const auto& step : MicInstallCopy::steps({phase, std::nullopt})) out.push_back(step.status);
    return out;
  };
  EXPECT_EQ(statuses(P::installing), (std::vector<S>{S::done, S::done, S::current, S::upcoming, S::upcoming}));
  EXPECT_EQ(statuses(P::preparing), (std::vector<S>{S::current, S::upcoming, S::upcoming, S::upcoming, S::upcoming}));
  EXPECT_EQ(statuses(P::ready), std::vector<S>(5, S::done));
  EXPECT_TRUE(statuses(P::failed).empty());
  EXPECT_TRUE(statuses(P::cancelled).empty());
  auto steps = MicInstallCopy::steps({P::restartingAudio, std::nullopt});
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[1].id(), "waitingForAdmin");
  EXPECT_EQ(steps[3].status, S::current);
}

TEST(MicInstallTests, UplinkMessagesFrameAndBackPressure) {
  EXPECT_EQ(MicInstallWire::request(), (boost::json::object{{"type", "mic_install"}}));
  EXPECT_EQ(MicUplinkPolicy::message(true), (boost::json::object{{"type", "mic"}, {"enabled", true}}));
  EXPECT_EQ(MicUplinkPolicy::message(false), (boost::json::object{{"type", "mic"}, {"enabled", false}}));
  std::vector<uint8_t> samples(960 * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7);
  auto frame = MicUplinkPolicy::frame(samples);
  ASSERT_EQ(frame.size(), 4u + 1920u);
  EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4), (std::vector<uint8_t>{0xE5, 0x00, 0x08, 0x00}));
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), frame.begin() + 4));
  EXPECT_TRUE(MicUplinkPolicy::shouldSend(0));
  EXPECT_TRUE(MicUplinkPolicy::shouldSend(49));
  EXPECT_FALSE(MicUplinkPolicy::shouldSend(50));
  EXPECT_FALSE(MicUplinkPolicy::shouldSend(51));
  EXPECT_EQ(MicUplinkPolicy::wantedKey, "mirror.micInput");
}

TEST(MicInstallTests, TheDeviceHasNoMicrophoneUntilItsProgramSaysSo) {
  EXPECT_FALSE(MicAvailability::onThisDevice());
  MicAvailability::setOnThisDevice(true);
  EXPECT_TRUE(MicAvailability::onThisDevice());
  MicAvailability::setOnThisDevice(false);
}

}  // namespace tethra
