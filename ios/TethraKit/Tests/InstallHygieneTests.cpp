// Fresh-install clean-up of an earlier owner's voiceprint.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Macs/InstallHygiene.h"
#include "TethraKit/Voice/VoiceEmbedding.h"
#include "VoiceTestKit.h"
#include "platform/SecretStore.h"

namespace install_hygiene_tests {

using namespace tethra;

constexpr const char* deleted = "instalação nova · voz que sobrou de uma instalação antiga apagada do chaveiro";

TEST(InstallHygiene, FreshKeys) {
  struct Case {
    std::vector<std::string> keys;
    bool fresh;
  } cases[] = {
      {{}, true},
      {{"vorn.installSeen"}, false},
      {{"mirror.volume"}, false},
      {{"find.recent"}, false},
      {{"corvane.host"}, false},
      {{"account"}, false},
      {{"onboardingDone"}, false},
      {{"launcher.grid"}, false},
      {{"unlock.hint"}, false},
      {{"vornish"}, false},
      {{"com.example.find"}, true},
      {{"Mirror.volume"}, true},
      {{"AppleLanguages", "NSInterfaceStyle"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(InstallHygiene::isFresh(c.keys), c.fresh) << (c.keys.empty() ? "" : c.keys[0]);
}

class InstallHygieneRun : public ::testing::Test {
 protected:
  void SetUp() override {
    logPath = ::testing::TempDir() + "install-hygiene-viewer.log";
    ::setenv("VORN_VIEWER_LOG", logPath.c_str(), 0);
    logPath = ViewerLog::filePath();
    ViewerLog::flush();
    logStart = logText().size();
  }
  std::string logText() const {
    std::ifstream in(logPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The lines written since the test began.
  std::string newLog() {
    ViewerLog::flush();
    return logText().substr(logStart);
  }
  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  std::string logPath;
  std::size_t logStart = 0;
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
  KeychainVoiceprintStore store{secrets, defaults};
};

TEST_F(InstallHygieneRun, FreshDomainDeletesTheLeftVoiceOnce) {
  ASSERT_TRUE(store.save(voicetest::print("old", 1)));
  InstallHygiene::run(*defaults, store);
  EXPECT_FALSE(store.load());
  EXPECT_EQ(defaults->flag("vorn.installSeen"), true);
  EXPECT_FALSE(defaults->object("vorn.installSeen.voiceLeft"));
  // The next run sees the marker: a print stored since stays.
  ASSERT_TRUE(store.save(voicetest::print("new", 2)));
  InstallHygiene::run(*defaults, store);
  EXPECT_TRUE(store.load());
  EXPECT_EQ(count(newLog(), deleted), 1u);
}

TEST_F(InstallHygieneRun, EarlierUseKeepsTheVoiceAndStillMarks) {
  defaults->set("mirror.volume", platform::StoredValue(int64_t{3}));
  ASSERT_TRUE(store.save(voicetest::print("kept", 1)));
  InstallHygiene::run(*defaults, store);
  EXPECT_TRUE(store.load());
  EXPECT_EQ(defaults->flag("vorn.installSeen"), true);
}

TEST_F(InstallHygieneRun, FreshWithoutAVoiceLogsNothing) {
  InstallHygiene::run(*defaults, store);
  EXPECT_EQ(defaults->flag("vorn.installSeen"), true);
  EXPECT_FALSE(defaults->object("vorn.installSeen.voiceLeft"));
  EXPECT_EQ(newLog(), "");
}

TEST_F(InstallHygieneRun, AVoiceThatSurvivesDeletionIsTriedAgainNextRun) {
  ASSERT_TRUE(store.save(voicetest::print("old", 1)));
  secrets->keepItemsOnRemove(true);
  InstallHygiene::run(*defaults, store);
  EXPECT_TRUE(store.load());
  EXPECT_EQ(defaults->flag("vorn.installSeen.voiceLeft"), true);
  EXPECT_EQ(count(newLog(), deleted), 0u);
  // Not fresh any more, but the flag makes the next run delete again.
  secrets->keepItemsOnRemove(false);
  InstallHygiene::run(*defaults, store);
  EXPECT_FALSE(store.load());
  EXPECT_FALSE(defaults->object("vorn.installSeen.voiceLeft"));
  EXPECT_EQ(count(newLog(), deleted), 1u);
  EXPECT_EQ(secrets->calls(platform::MemorySecretStore::Op::remove), 2);
}

}  // namespace install_hygiene_tests
