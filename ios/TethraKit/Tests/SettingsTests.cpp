#include <gtest/gtest.h>

#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Settings/MirrorConfig.h"
#include "TethraKit/Settings/PushTokenStore.h"

using namespace tethra;

TEST(MirrorConfig, MergedHostsTrimDropEmptiesAndRepeats) {
  EXPECT_EQ(MirrorConfig::mergedHosts("  192.168.1.20 ", {"192.168.1.20", "", "studio.local", "studio.local\n", " \t"}),
            (std::vector<std::string>{"192.168.1.20", "studio.local"}));
  MirrorConfig c("192.168.1.20", 4820, "tok", {"studio.local"}, "");
  EXPECT_FALSE(c.fingerprint);
  EXPECT_EQ(c.hosts, (std::vector<std::string>{"192.168.1.20", "studio.local"}));
  MirrorConfig reordered("192.168.1.20", 4820, "tok", {"b", "a"});
  MirrorConfig ordered("192.168.1.20", 4820, "tok", {"a", "b"});
  EXPECT_NE(reordered, ordered);
}

TEST(MirrorConfig, Completeness) {
  struct Case {
    std::string host;
    int64_t port;
    std::string token;
    bool complete;
  } cases[] = {{"h", 4820, "t", true}, {"  ", 4820, "t", false}, {"h", 0, "t", false},
               {"h", 4820, " ", false}, {"h", -1, "t", false},   {"\n", 4820, "t", true}};
  for (const auto& c : cases) EXPECT_EQ(MirrorConfig(c.host, c.port, c.token).isComplete(), c.complete) << c.host;
}

TEST(MirrorConfigStore, SavesLoadsAndClearsTheFourKeys) {
  auto defaults = platform::makeMemoryDefaults();
  EXPECT_FALSE(MirrorConfigStore::load(*defaults));
  MirrorConfig pinned("192.168.1.20", 4820, "tok", {"studio.local", "100.101.102.103"}, "ab12");
  MirrorConfigStore::save(*defaults, pinned);
  auto loaded = MirrorConfigStore::load(*defaults);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->hosts, std::vector<std::string>{"192.168.1.20"});  // only the primary is kept
  EXPECT_EQ(loaded->fingerprint, "ab12");
  EXPECT_EQ(loaded->token, "tok");
  // A later save without a fingerprint leaves none behind.
  MirrorConfigStore::save(*defaults, MirrorConfig("192.168.1.20", 4820, "tok"));
  EXPECT_FALSE(defaults->object(MirrorConfigStore::fingerprintKey));
  EXPECT_FALSE(MirrorConfigStore::load(*defaults)->fingerprint);
  // Incomplete stored values load as none.
  defaults->set(MirrorConfigStore::portKey, int64_t{0});
  EXPECT_FALSE(MirrorConfigStore::load(*defaults));
  defaults->remove(MirrorConfigStore::portKey);
  EXPECT_FALSE(MirrorConfigStore::load(*defaults));
  defaults->set(MirrorConfigStore::portKey, int64_t{4820});
  defaults->set(MirrorConfigStore::hostKey, "   ");
  EXPECT_FALSE(MirrorConfigStore::load(*defaults));
  defaults->set(MirrorConfigStore::hostKey, "h");
  defaults->set(MirrorConfigStore::fingerprintKey, "");
  ASSERT_TRUE(MirrorConfigStore::load(*defaults));
  EXPECT_FALSE(MirrorConfigStore::load(*defaults)->fingerprint);
  defaults->set(MirrorConfigStore::tokenKey, int64_t{5});  // a token of another type is missing
  EXPECT_FALSE(MirrorConfigStore::load(*defaults));
  MirrorConfigStore::clear(*defaults);
  EXPECT_TRUE(defaults->dictionary().empty());
}

namespace pushtest {
struct PushFixture : ::testing::Test {
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  int posts = 0;
  KitNotifications::Observation observation;
  void SetUp() override {
    KitDefaults::install(defaults);
    WidgetVault::setPushToken(std::nullopt);
    observation = KitNotifications::observe(std::string(PushTokenStore::changed), [this] { ++posts; });
  }
  void TearDown() override {
    WidgetVault::setPushToken(std::nullopt);
    KitDefaults::install(nullptr);
  }
};
}  // namespace pushtest

using pushtest::PushFixture;

TEST_F(PushFixture, MessagesFollowTheStoredTokens) {
  EXPECT_TRUE(PushTokenStore::registrationMessages().empty());
  EXPECT_FALSE(PushTokenStore::registrationMessage());

  PushTokenStore::setActivityStartToken("start1");
  auto one = PushTokenStore::registrationMessages();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].at("kind").as_string(), "activity_start");
  EXPECT_EQ(one[0].at("token").as_string(), "start1");

  PushTokenStore::setToken("");
  EXPECT_FALSE(PushTokenStore::registrationMessage());  // an empty token counts as none
  PushTokenStore::setToken("note1");
  WidgetVault::setPushToken("widget1");
  auto all = PushTokenStore::registrationMessages();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (boost::json::object{{"type", "push_token"},
                                         {"token", "note1"},
                                         {"platform", "macos"},
                                         {"environment", PushTokenStore::environment()},
                                         {"name", PushTokenStore::deviceName()}}));
  EXPECT_EQ(all[1].at("kind").as_string(), "activity_start");
  EXPECT_EQ(all[2].at("kind").as_string(), "widget");
  EXPECT_EQ(all[2].at("token").as_string(), "widget1");

  int before = posts;
  PushTokenStore::setToken(std::nullopt);
  EXPECT_FALSE(defaults->object(PushTokenStore::tokenKey));
  EXPECT_EQ(posts, before + 1);
  PushTokenStore::setToken(std::nullopt);  // no change, still posted
  EXPECT_EQ(posts, before + 2);
}

TEST(PushTokenStore, DeviceNameFallsBackToMac) {
  EXPECT_EQ(PushTokenStore::deviceName(std::nullopt), "Mac");
  EXPECT_EQ(PushTokenStore::deviceName(std::string()), "Mac");
  EXPECT_EQ(PushTokenStore::deviceName(std::string("studio")), "studio");
  EXPECT_FALSE(PushTokenStore::deviceName().empty());
}

TEST(KitNotifications, ObservationsEndWithTheirToken) {
  int seen = 0;
  {
    auto o = KitNotifications::observe("kit.test.notice", [&] { ++seen; });
    KitNotifications::post("kit.test.notice");
    KitNotifications::post("kit.test.other");
  }
  KitNotifications::post("kit.test.notice");
  EXPECT_EQ(seen, 1);
}
