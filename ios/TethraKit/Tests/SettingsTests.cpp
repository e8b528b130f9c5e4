#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <set>

#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Settings/MirrorConfig.h"
#include "TethraKit/Settings/PreferenceMigration.h"
#include "TethraKit/Settings/PushTokenStore.h"
#include "TethraKit/Settings/SlideLedger.h"
#include "VornTurnActivity/WidgetVault.h"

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
               {"h", 4820, " ", false}, {"h", -1, "t", false},   {"\n", 4820, "t", true},
               {"\u00A0\u3000", 4820, "t", false}, {"h", 4820, "\u2003\t", false}};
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
    WidgetVault::install(std::make_shared<platform::MemorySecretStore>());
    observation = KitNotifications::observe(std::string(PushTokenStore::changed), [this] { ++posts; });
  }
  void TearDown() override {
    WidgetVault::install(nullptr);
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

TEST(SlideLedger, AdoptsAnOlderWhatsNewRecordOnce) {
  using corvane::StoredList;
  struct Case {
    const char* what;
    platform::StoredDictionary before;
    bool adopted;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"fresh install", {}, false, {}},
      {"older record, known entry", {{"whatsNew.seeded", true}, {"whatsNew.seen", "2026-12-precision-zoom"}}, true,
       {"precision-zoom"}},
      {"older record, unknown entry", {{"whatsNew.seeded", true}, {"whatsNew.seen", "2025-01-other"}}, true, {}},
      {"older record, nothing seen", {{"whatsNew.seeded", true}}, true, {}},
      {"older record not set", {{"whatsNew.seeded", false}, {"whatsNew.seen", "2026-12-precision-zoom"}}, false, {}},
      {"already adopted",
       {{"slides.seeded", true}, {"whatsNew.seeded", true}, {"whatsNew.seen", "2026-12-precision-zoom"}}, false, {}},
      {"kept sorted with what was seen",
       {{"whatsNew.seeded", true}, {"whatsNew.seen", "2026-12-precision-zoom"},
        {"slides.seen", StoredList{"welcome", "a-first", "precision-zoom"}}},
       true, {"a-first", "precision-zoom", "welcome"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto defaults = platform::makeMemoryDefaults(c.before);
    SlideLedger ledger(*defaults);
    ledger.adoptLegacy();
    EXPECT_EQ(defaults->flag("slides.onboarded").value_or(false), c.adopted);
    EXPECT_EQ(defaults->flag("slides.seeded").value_or(false), c.adopted || c.before.count("slides.seeded"));
    auto seen = ledger.seen();
    EXPECT_EQ(seen, c.seen);
    // A second run changes nothing.
    const auto after = defaults->dictionary();
    ledger.adoptLegacy();
    EXPECT_EQ(defaults->dictionary(), after);
  }
}

TEST(PreferenceMigration, TurnsStoredChoicesOffOnce) {
  auto defaults = platform::makeMemoryDefaults({{"mirror.showStats", true}, {"whatsNew.seeded", true}});
  PreferenceMigration::run(*defaults);
  EXPECT_EQ(defaults->flag("mirror.showStats"), false);
  EXPECT_FALSE(defaults->object("mirror.autoHideChrome"));  // never stored: left unset
  EXPECT_EQ(defaults->flag(PreferenceMigration::doneKey), true);
  EXPECT_EQ(defaults->flag("slides.seeded"), true);  // the slide record is adopted first

  defaults->set("mirror.showStats", true);
  defaults->set("mirror.autoHideChrome", "yes");
  PreferenceMigration::run(*defaults);
  EXPECT_EQ(defaults->flag("mirror.showStats"), true);  // the owner's later choice stays
  EXPECT_EQ(defaults->text("mirror.autoHideChrome"), "yes");

  // A value of another type is still a stored choice and is reset.
  auto other = platform::makeMemoryDefaults({{"mirror.autoHideChrome", int64_t{1}}});
  PreferenceMigration::run(*other);
  EXPECT_EQ(other->flag("mirror.autoHideChrome"), false);
}

TEST(FeatureSlides, ThePrecisionZoomSlideAndItsPlaces) {
  const auto& s = PrecisionZoomSlide::slide();
  EXPECT_EQ(s.id, "precision-zoom");
  EXPECT_EQ(s.number, 346);
  EXPECT_EQ(s.platforms, (std::set<SlidePlatform>{SlidePlatform::phone, SlidePlatform::pad}));
  EXPECT_EQ(s.requiredCapabilities, std::set<std::string>{"touch.disambiguation"});
  EXPECT_EQ(s.symbol, "dot.viewfinder");
  EXPECT_EQ(s.title, "Precision Zoom");
  EXPECT_EQ(s.body, "When a tap could land on the wrong small button, that spot grows so your next tap is sure.");
  EXPECT_TRUE(s.list.empty());
  EXPECT_EQ(s.art, "slide-precision-zoom");
  EXPECT_EQ(s.settingKey, "mirror.precisionTouch");
  EXPECT_EQ(s.actionTitle, "Turn On Precision Zoom");
  EXPECT_FALSE(s.firstFlag);
  EXPECT_FALSE(s.firstText);
  EXPECT_FALSE(s.secondText);
  EXPECT_TRUE(s.secondFlag);
  EXPECT_EQ(rawValue(SlidePlatform::mac), "mac");
  EXPECT_EQ(SlideLedger::legacySeen().at("2026-12-precision-zoom"), std::vector<std::string>{s.id});
}

TEST(FeatureSlides, SelectionsReadFromTheCloudAndStoreOnlyWhenChanged) {
  auto read = [](const char* text) { return SlideSelection::fromCloud(boost::json::parse(text).as_object()); };
  EXPECT_FALSE(read(R"({"slides":{"whatsNew":["precision-zoom"]}})"));
  EXPECT_FALSE(read(R"({"slides":{"whatsNew":["a"],"onboarding":[1]}})"));
  EXPECT_FALSE(read(R"({"slides":[]})"));
  auto selection = read(R"({"slides":{"whatsNew":["b","a"],"onboarding":[]},"other":1})");
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->whatsNew, (std::vector<std::string>{"b", "a"}));

  auto defaults = platform::makeMemoryDefaults();
  EXPECT_FALSE(SlideSelection::stored(*defaults));
  selection->store(*defaults);
  EXPECT_EQ(SlideSelection::stored(*defaults), selection);
  auto data = defaults->data("slides.selection");
  ASSERT_TRUE(data);
  EXPECT_EQ(boost::json::parse(std::string(data->begin(), data->end())),
            boost::json::parse(R"({"whatsNew":["b","a"],"onboarding":[]})"));
  // An equal selection writes nothing: a marker put in the stored bytes' place survives.
  auto marked = std::string(data->begin(), data->end()) + " ";
  defaults->set("slides.selection", platform::StoredValue::bytes(marked));
  selection->store(*defaults);
  EXPECT_EQ(*defaults->data("slides.selection"), platform::StoredValue::Bytes(marked.begin(), marked.end()));
  SlideSelection other{{"a", "b"}, {}};  // order counts
  other.store(*defaults);
  EXPECT_EQ(SlideSelection::stored(*defaults), other);
  defaults->set("slides.selection", platform::StoredValue::bytes("{"));
  EXPECT_FALSE(SlideSelection::stored(*defaults));
}
