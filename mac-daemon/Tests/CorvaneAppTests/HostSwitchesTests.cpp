#include <gtest/gtest.h>

#include <thread>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/HostSwitches.h"
#include "CorvaneCore/ThreadPriority.h"
#include "platform/AudioEngine.h"
#include "LocalesOnlySpeech.h"
#include "platform/SpeechTranscription.h"

using namespace corvane;

TEST(HostSwitches, AFreshMacReadsTheDefaults) {
  auto d = platform::makeMemoryDefaults();
  EXPECT_TRUE(StayAwakeSwitch::isOn(*d));
  EXPECT_FALSE(LidAwakeSwitch::isOn(*d));
  EXPECT_TRUE(OwnerBringsBackSwitch::isOn(*d));
  EXPECT_EQ(NativeAppsSwitch::current(*d), NativeAppAccess::signup());
  EXPECT_EQ(VevudaroChoice::wanted(*d), std::nullopt);
}

TEST(HostSwitches, StoredValuesAndValuesOfAnotherType) {
  struct Case {
    StoredValue stored;
    bool stayAwake, lidAwake, bringsBack;
    std::optional<bool> vevudaro;
  } cases[] = {
      {StoredValue(true), true, true, true, true},
      {StoredValue(false), false, false, false, false},
      {StoredValue("false"), true, false, true, std::nullopt},  // a text is not a Boolean
      {StoredValue(int64_t{1}), true, false, true, std::nullopt},
      {StoredValue(int64_t{0}), true, false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = platform::makeMemoryDefaults({{"vorn.stayAwake", c.stored},
                                           {"vorn.lidAwake", c.stored},
                                           {"vorn.owner.bringsBack", c.stored},
                                           {"vorn.rodazi.vevudaro", c.stored}});
    EXPECT_EQ(StayAwakeSwitch::isOn(*d), c.stayAwake);
    EXPECT_EQ(LidAwakeSwitch::isOn(*d), c.lidAwake);
    EXPECT_EQ(OwnerBringsBackSwitch::isOn(*d), c.bringsBack);
    EXPECT_EQ(VevudaroChoice::wanted(*d), c.vevudaro);
  }
}

TEST(HostSwitches, NativeAppsStoredList) {
  using Off = std::set<GatedApp>;
  struct Case {
    StoredValue stored;
    Off off;
  } cases[] = {
      {StoredValue(StoredList{}), Off{}},  // stored but empty: everything on
      {StoredValue(StoredList{"rodazi", "mail"}), Off{GatedApp::rodazi}},
      {StoredValue(StoredList{"terminal", "find", "desktop"}), Off{GatedApp::find, GatedApp::terminal, GatedApp::desktop}},
      {StoredValue(StoredList{"rodazi", int64_t{3}}), Off{GatedApp::ridirir, GatedApp::rodazi}},  // not all texts
      {StoredValue("rodazi"), Off{GatedApp::ridirir, GatedApp::rodazi}},                      // not a list
  };
  for (const auto& c : cases) {
    auto d = platform::makeMemoryDefaults({{"vorn.nativeApps.off", c.stored}});
    EXPECT_EQ(NativeAppsSwitch::current(*d).off, c.off);
  }
}

TEST(HostSwitches, PermissionAskedKeys) {
  EXPECT_EQ(PermissionAsked::key(PermissionPane::screenRecording), "vorn.asked.Privacy_ScreenCapture");
  EXPECT_EQ(PermissionAsked::key(PermissionPane::accessibility), "vorn.asked.Privacy_Accessibility");
  EXPECT_EQ(PermissionAsked::key(PermissionPane::fullDiskAccess), "vorn.asked.Privacy_AllFiles");
  EXPECT_EQ(PermissionAsked::key(PermissionPane::microphone), "vorn.asked.Privacy_Microphone");
}

TEST(NativeAppAccess, FromCloudAndStoredNames) {
  using Off = std::set<GatedApp>;
  EXPECT_EQ(NativeAppAccess::fromCloud({{"terminal", false}, {"find", true}, {"mail", false}}).off,
            Off{GatedApp::terminal});
  EXPECT_EQ(NativeAppAccess::fromCloud({}), NativeAppAccess::everything());
  EXPECT_EQ(NativeAppAccess::fromStored({"rodazi", "rodazi", "Terminal"}).off, Off{GatedApp::rodazi});

  EXPECT_EQ(NativeAppAccess::signup().stored(), (std::vector<std::string>{"ridirir", "rodazi"}));
  EXPECT_TRUE(NativeAppAccess::everything().stored().empty());
  EXPECT_EQ(NativeAppAccess(Off{GatedApp::terminal, GatedApp::desktop, GatedApp::find}).stored(),
            (std::vector<std::string>{"desktop", "find", "terminal"}));
  EXPECT_TRUE(NativeAppAccess::signup().allows(GatedApp::terminal));
  EXPECT_FALSE(NativeAppAccess::signup().allows(GatedApp::ridirir));
  for (GatedApp app : GatedApps::allCases) EXPECT_EQ(GatedApps::from(GatedApps::rawValue(app)), app);
}

TEST(PermissionPane, RawValuesAndSettingsAddresses) {
  EXPECT_EQ(PermissionPanes::from("Privacy_Microphone"), PermissionPane::microphone);
  EXPECT_EQ(PermissionPanes::from("privacy_microphone"), std::nullopt);
  EXPECT_EQ(PermissionPanes::settingsURL(PermissionPane::fullDiskAccess),
            "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
  for (PermissionPane pane : PermissionPanes::allCases)
    EXPECT_EQ(PermissionPanes::from(PermissionPanes::rawValue(pane)), pane);
}

TEST(HostSwitches, TheAssistantsSwitchLanguageAndMicrophone) {
  EXPECT_TRUE(RodaziOnMacSwitch::isOn(*platform::makeMemoryDefaults()));
  EXPECT_FALSE(RodaziOnMacSwitch::isOn(*platform::makeMemoryDefaults({{"vorn.rodazi.onMac", StoredValue(false)}})));
  EXPECT_TRUE(RodaziOnMacSwitch::isOn(*platform::makeMemoryDefaults({{"vorn.rodazi.onMac", StoredValue("no")}})));

  // No suite, an empty one, a text of another type, and stored choices.
  EXPECT_EQ(RodaziVoiceLanguage::chosen(nullptr), "auto");
  EXPECT_EQ(RodaziMicrophone::chosen(nullptr), "auto");
  auto suite = platform::makeMemoryDefaults({{"rodazi.speechLocale", StoredValue(int64_t{3})}});
  EXPECT_EQ(RodaziVoiceLanguage::chosen(suite.get()), "auto");
  EXPECT_EQ(RodaziMicrophone::chosen(suite.get()), "auto");
  RodaziVoiceLanguage::choose(suite.get(), "pt-BR");
  RodaziMicrophone::choose(suite.get(), "BuiltInMicrophoneDevice");
  EXPECT_EQ(RodaziVoiceLanguage::chosen(suite.get()), "pt-BR");
  EXPECT_EQ(RodaziMicrophone::chosen(suite.get()), "BuiltInMicrophoneDevice");
  RodaziMicrophone::choose(nullptr, "ignored");  // no suite: nothing to write
  EXPECT_TRUE(RodaziMicrophone::inputs(nullptr).empty());
}

namespace {
// An audio system that only lists its devices.
struct ListedDevices final : platform::AudioSystem {
  std::vector<platform::AudioDeviceInfo> all;
  std::shared_ptr<platform::AudioEngine> makeEngine() override { return nullptr; }
  std::vector<platform::AudioDeviceInfo> devices() const override { return all; }
  std::optional<uint32_t> defaultInput() const override { return std::nullopt; }
  bool lidClosed() const override { return false; }
  int32_t microphoneAuthorization() const override { return 0; }
  std::optional<std::string> defaultCaptureDeviceName() const override { return std::nullopt; }
};
}  // namespace

// The microphones offered are the input devices, in the system's order, whose identifier and name
// were both read; outputs and devices the system could not name are left out.
TEST(HostSwitches, TheMicrophonesAreTheInputsWithAnIdentifierAndAName) {
  ListedDevices audio;
  audio.all = {{1, "BuiltInMicrophoneDevice", "MacBook Pro Microphone", 0, 1},
               {2, "BuiltInSpeakerDevice", "MacBook Pro Speakers", 0, 0},
               {3, "", "USB Mic", 0, 1},
               {4, "usb-mic-2", "", 0, 2},
               {5, "usb-mic-3", "Studio Mic", 0, 2}};
  EXPECT_EQ(RodaziMicrophone::inputs(&audio),
            (std::vector<RodaziMicrophone::Device>{{"BuiltInMicrophoneDevice", "MacBook Pro Microphone"},
                                                   {"usb-mic-3", "Studio Mic"}}));
  audio.all = {{3, "", "", 0, 1}};
  EXPECT_TRUE(RodaziMicrophone::inputs(&audio).empty());
}

namespace {
// A transcriber framework that only lists its locales.
struct ListedLocales final : corvane::apptest::LocalesOnlySpeech {
  bool on = true;
  std::vector<std::string> locales;
  bool available() const override { return on; }
  std::optional<int> askedWithNice;  // the nice value of the thread that last asked for the locales
  std::vector<std::string> supportedLocales() override {
    askedWithNice = ThreadPriority::currentNice();
    return locales;
  }
};
}  // namespace

TEST(HostSwitches, TheAssistantsSpeechLanguagesByTheirOwnNames) {
  const std::pair<const char*, const char*> names[] = {
      {"de-DE", "Deutsch"}, {"pt-BR", "Português"}, {"en-US", "English"}, {"fr", "Français"}, {"zz-ZZ", "zz-ZZ"},
  };
  for (const auto& [id, name] : names) EXPECT_EQ(RodaziVoiceLanguage::name(id), name) << id;

  ListedLocales speech;
  speech.locales = {"pt-BR", "en-US", "de-DE", "en-GB", "fr-FR"};
  // Sorted by name; the two English ones keep the framework's order.
  EXPECT_EQ(RodaziVoiceLanguage::available(&speech),
            (std::vector<std::string>{"de-DE", "en-US", "en-GB", "fr-FR", "pt-BR"}));
  speech.on = false;
  EXPECT_TRUE(RodaziVoiceLanguage::available(&speech).empty());
  EXPECT_TRUE(RodaziVoiceLanguage::available(nullptr).empty());
}

// The dashboard fetches the speech languages off the main queue and stores the answer back on it,
// only while its list is empty and only while someone still shows the list.
TEST(HostSwitches, TheSpeechLanguagesAreFetchedOffTheMainQueue) {
  auto speech = std::make_shared<ListedLocales>();
  speech->locales = {"pt-BR", "de-DE"};
  std::vector<std::function<void()>> blocking, main;
  DashboardModel::Environment env;
  env.defaults = platform::makeMemoryDefaults();
  env.rodaziSuite = platform::makeMemoryDefaults();
  env.platform.speech = speech;
  env.runBlocking = [&](std::function<void()> job) { blocking.push_back(std::move(job)); };
  env.onMain = [&](std::function<void()> job) { main.push_back(std::move(job)); };
  DashboardModel d(std::move(env), std::nullopt, {}, 0);

  bool shown = true;
  d.fetchRodaziLanguages([&] { return shown; });
  ASSERT_EQ(blocking.size(), 1u) << "the facility is asked off the main queue";
  EXPECT_TRUE(main.empty());
  // On a thread of its own, as the host's runner gives each job, at the level of work a person waits on.
  std::thread([&] { blocking[0](); }).join();
  EXPECT_EQ(speech->askedWithNice, ThreadPriority::niceFor(QueuePriority::userInitiated));
  EXPECT_TRUE(d.rodaziLanguages.get().empty()) << "the answer waits for the main queue";
  ASSERT_EQ(main.size(), 1u);
  main[0]();
  EXPECT_EQ(d.rodaziLanguages.get(), (std::vector<std::string>{"de-DE", "pt-BR"}));

  d.fetchRodaziLanguages([&] { return shown; });
  EXPECT_EQ(blocking.size(), 1u) << "a list that holds codes is not fetched again";

  // A picker gone before the answer came: nothing is stored, and the next showing asks again.
  d.rodaziLanguages = std::vector<std::string>{};
  d.fetchRodaziLanguages([&] { return shown; });
  ASSERT_EQ(blocking.size(), 2u);
  blocking[1]();
  shown = false;
  main[1]();
  EXPECT_TRUE(d.rodaziLanguages.get().empty());
}
