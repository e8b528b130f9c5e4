#include "SimFixture.h"

#include <filesystem>

namespace platform::sim::testing {

class SimPrivacyTest : public SimFixture {};

TEST_F(SimPrivacyTest, ByDefaultBothGrantsAreThereAndTheMicrophoneIsUndecided) {
  EXPECT_TRUE(p.privacy->screenCapturePreflight());
  EXPECT_TRUE(p.privacy->accessibilityTrusted(false));
  EXPECT_TRUE(mac->isProcessTrusted());
  EXPECT_EQ(p.privacy->microphoneStatus(), PrivacyState::notDetermined);
  // Asking a granted permission asks nobody.
  EXPECT_TRUE(p.privacy->requestScreenCapture());
  auto asked = mac->journal("privacy.request");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].detail.at("asked"), false);
  EXPECT_EQ(asked[0].detail.at("granted"), true);
}

TEST_F(SimPrivacyTest, TheSceneSetsStatesAndTheOwnersAnswers) {
  load(R"({"privacy":{"screenRecording":"notDetermined","accessibility":"denied","microphone":"notDetermined",
           "answers":{"screenRecording":"deny","microphone":"grant"}}})");
  EXPECT_FALSE(p.privacy->screenCapturePreflight());
  EXPECT_FALSE(mac->isProcessTrusted());
  // A denied permission is not asked again; an undecided one takes the scripted answer.
  EXPECT_FALSE(p.privacy->accessibilityTrusted(true));
  EXPECT_FALSE(p.privacy->requestScreenCapture());
  EXPECT_FALSE(p.privacy->screenCapturePreflight());
  std::optional<bool> heard;
  p.privacy->requestMicrophone([&](bool granted) { heard = granted; });
  EXPECT_FALSE(heard);  // answered on the Mac's queue
  driver.poll();
  EXPECT_EQ(heard, true);
  EXPECT_EQ(p.privacy->microphoneStatus(), PrivacyState::granted);
  auto asked = mac->journal("privacy.request");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].detail.at("permission").as_string(), "accessibility");
  EXPECT_EQ(asked[0].detail.at("asked"), false);
  EXPECT_EQ(asked[1].detail.at("asked"), true);
  EXPECT_EQ(asked[1].detail.at("granted"), false);
  EXPECT_EQ(asked[2].detail.at("granted"), true);
}

TEST_F(SimPrivacyTest, AnOpenMicrophoneQuestionWaitsForTheOwner) {
  load(R"({"privacy":{"answers":{"microphone":"open"}}})");
  std::vector<bool> heard;
  p.privacy->requestMicrophone([&](bool granted) { heard.push_back(granted); });
  p.privacy->requestMicrophone([&](bool granted) { heard.push_back(granted); });
  driver.poll();
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(p.privacy->microphoneStatus(), PrivacyState::notDetermined);
  EXPECT_TRUE(mac->answerMicrophone(false));
  EXPECT_FALSE(mac->answerMicrophone(true));  // nothing open any more
  driver.poll();
  EXPECT_EQ(heard, (std::vector<bool>{false, false}));
  EXPECT_EQ(p.privacy->microphoneStatus(), PrivacyState::denied);
}

// System Settings opens its Full Disk Access list at the list's address. The owner's switch there
// is kept with the Mac and gives the access from the host's next start, as a Mac does; a scene
// that names the access decides instead.
TEST_F(SimPrivacyTest, TheFullDiskAccessSwitchInSettingsGrantsTheAccessFromTheNextStart) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(::testing::TempDir()) / "sim-privacy-switch";
  fs::remove_all(folder);
  mac->setStateFolder(folder.string());
  load("{}");
  std::vector<std::string> shown;
  mac->setSettingsWindow([&](const std::string& anchor) { shown.push_back(anchor); });
  EXPECT_TRUE(p.workspace->openURL("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
  EXPECT_TRUE(p.workspace->openURL("https://example.com/?Privacy_AllFiles"));
  EXPECT_EQ(shown, std::vector<std::string>{"Privacy_AllFiles"});

  EXPECT_FALSE(mac->fullDiskAccessSwitch());
  mac->setFullDiskAccessSwitch(true);
  EXPECT_TRUE(mac->fullDiskAccessSwitch());
  EXPECT_FALSE(fs::exists(mac->fullDiskAccessProbe())) << "the running host has no access yet";
  ASSERT_EQ(mac->journal("privacy.settings").size(), 1u);
  EXPECT_EQ(mac->journal("privacy.settings")[0].detail.at("on"), true);

  // The next start on the same Mac: the probe opens.
  auto next = [&](const char* scene) {
    auto started = SimMac::make(ctx);
    started->setStateFolder(folder.string());
    EXPECT_FALSE(started->loadScene(boost::json::parse(scene)));
    return fs::exists(started->fullDiskAccessProbe());
  };
  EXPECT_TRUE(next("{}"));
  EXPECT_FALSE(next(R"({"privacy":{"fullDiskAccess":false}})"));
  mac->setFullDiskAccessSwitch(false);
  EXPECT_FALSE(next("{}"));
  EXPECT_TRUE(next(R"({"privacy":{"fullDiskAccess":true}})"));
  fs::remove_all(folder);
}

TEST_F(SimPrivacyTest, UnknownWordsInTheSceneAreRefused) {
  const char* scenes[] = {
      R"({"privacy":{"screenRecording":"maybe"}})",
      R"({"privacy":{"microphone":true}})",
      R"({"privacy":{"answers":{"camera":"grant"}}})",
      R"({"privacy":{"answers":{"accessibility":"later"}}})",
  };
  for (const char* scene : scenes) EXPECT_TRUE(mac->loadScene(boost::json::parse(scene))) << scene;
  EXPECT_FALSE(mac->setPrivacyState("camera", PrivacyState::granted));
  EXPECT_TRUE(mac->setPrivacyState("screenRecording", PrivacyState::restricted));
  EXPECT_FALSE(p.privacy->screenCapturePreflight());
  EXPECT_EQ(privacyStateFrom("restricted"), PrivacyState::restricted);
  EXPECT_EQ(privacyWord(PrivacyState::granted), "granted");
  EXPECT_FALSE(privacyStateFrom("Granted"));
}

}  // namespace platform::sim::testing
