// The saved Mac records: reading and writing the stored form, the record
// operations, the store in user defaults and the filters over a list.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "TethraKit/Macs/LocalMacs.h"
#include "TethraKit/Macs/MacStore.h"
#include "TethraKit/Settings/MirrorConfig.h"
#include "platform/UserDefaults.h"

namespace mac_records_tests {

using namespace tethra;
namespace json = boost::json;

constexpr const char* idA = "5B0E8C1A-3F2D-4C6B-9A7E-1D2C3B4A5F60";
constexpr const char* idB = "0F9E8D7C-6B5A-4938-8271-605F4E3D2C1B";

json::object storedRecord() {
  return json::object{{"id", idA}, {"host", "10.0.0.2"}, {"port", 4820}, {"token", "tok"}};
}

std::optional<MacEntry> read(const json::object& o) { return MacEntry::from(o); }

IrohRoute route(std::optional<std::string> auth) {
  IrohRoute r;
  r.node = "node-1";
  r.port = 7843;
  r.auth = std::move(auth);
  return r;
}

TEST(MacEntry, AddressAndDisplayName) {
  MacEntry onDefault(idA, "10.0.0.2", 4820, "t");
  MacEntry onOther(idA, "10.0.0.2", 5000, "t", std::string(""));
  EXPECT_EQ(onDefault.address(), "10.0.0.2");
  EXPECT_EQ(onOther.address(), "10.0.0.2:5000");
  EXPECT_EQ(onOther.displayName(), "10.0.0.2");
  EXPECT_EQ(MacEntry(idA, "h", 1, "t", std::string("Studio")).displayName(), "Studio");
}

TEST(MacEntry, ConstructorsKeepTheRecordRules) {
  MacEntry e(idA, "10.0.0.2", 4820, "t", std::nullopt, {" 10.0.0.2 ", "", "mac.local", "mac.local\n"}, false,
             StreamQuality::automatic, StreamLimits::standard, std::string(""), route("hmac1"), std::string("hmac2"));
  EXPECT_EQ(e.hosts, (std::vector<std::string>{"10.0.0.2", "mac.local"}));
  EXPECT_EQ(e.fingerprint, std::nullopt);
  EXPECT_EQ(e.tunnelAuth, "hmac1");  // the route speaks it
  EXPECT_EQ(e.hasConnected, false);
  EXPECT_FALSE(e.addedByLink);
  EXPECT_EQ(MacEntry(idA, "h", 1, "t", std::nullopt, {}, false, StreamQuality::automatic, StreamLimits::standard,
                     std::nullopt, route("hmac2"), std::string("hmac2"))
                .tunnelAuth,
            std::nullopt);

  MirrorConfig config("10.0.0.3", 4900, "t2", {"10.0.0.3", "mac.local"}, std::string("AB"));
  MacEntry fromConfig(idB, config, std::string("Studio"), true);
  EXPECT_EQ(fromConfig.host, "10.0.0.3");
  EXPECT_EQ(fromConfig.port, 4900);
  EXPECT_EQ(fromConfig.hosts, config.hosts);
  EXPECT_EQ(fromConfig.fingerprint, "AB");
  EXPECT_TRUE(fromConfig.fromICloud);
  EXPECT_EQ(fromConfig.limits, StreamLimits::standard);
  EXPECT_EQ(fromConfig.iroh, std::nullopt);
  EXPECT_EQ(fromConfig.config(), config);
}

TEST(MacEntry, QualityCarriesIntoThePriorityOnReading) {
  const StreamLimits standard = StreamLimits::standard;
  StreamLimits sharpStandard = standard;
  sharpStandard.priority = StreamPriority::sharp;
  sharpStandard.wantsAuto = false;
  StreamLimits balancedStandard = sharpStandard;
  balancedStandard.priority = StreamPriority::balanced;
  StreamLimits storedSharp(std::nullopt, 30, 1.0, StreamPriority::sharp, false);
  StreamLimits storedBalanced(2000, std::nullopt, 0.5, StreamPriority::balanced, false);
  struct Case {
    const char* name;
    std::optional<std::string> quality;
    std::optional<StreamLimits> limits;
    StreamLimits expectedLimits;
    StreamQuality expectedQuality;
  } cases[] = {
      {"sharp, no limits", "sharp", std::nullopt, sharpStandard, StreamQuality::sharp},
      {"fast, no limits", "fast", std::nullopt, balancedStandard, StreamQuality::automatic},
      {"balanced, no limits", "balanced", std::nullopt, balancedStandard, StreamQuality::automatic},
      {"auto, no limits", "auto", std::nullopt, standard, StreamQuality::automatic},
      {"nothing stored", std::nullopt, std::nullopt, standard, StreamQuality::automatic},
      {"sharp priority beats balanced", "balanced", storedSharp, storedSharp, StreamQuality::sharp},
      {"balanced priority beats sharp", "sharp", storedBalanced, storedBalanced, StreamQuality::automatic},
  };
  for (const auto& c : cases) {
    auto o = storedRecord();
    if (c.quality) o["quality"] = *c.quality;
    if (c.limits) o["limits"] = c.limits->stored();
    auto e = read(o);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->limits, c.expectedLimits) << c.name;
    EXPECT_EQ(e->quality, c.expectedQuality) << c.name;
  }
}

TEST(MacEntry, ReadingFailsOnlyOnRequiredOrUnreadableKeys) {
  struct Case {
    const char* name;
    const char* key;
    json::value value;  // null: the key is removed
    bool reads;
  } cases[] = {
      {"port as text", "port", "4820", false},
      {"no port", "port", nullptr, false},
      {"no token", "token", nullptr, false},
      {"id not a UUID", "id", "mac-1", false},
      {"lower-case id", "id", "5b0e8c1a-3f2d-4c6b-9a7e-1d2c3b4a5f60", true},
      {"quality naming no case", "quality", "ultra", false},
      {"limits of the wrong kind", "limits", json::object{{"priority", "loud"}}, false},
      {"name as a number", "name", 3, false},
      {"hosts with a number", "hosts", json::array{"a", 1}, false},
      {"fromICloud as text", "fromICloud", "yes", false},
      {"fingerprint as a number", "fingerprint", 5, false},
      {"tunnelAuth as a number", "tunnelAuth", 1, false},
      {"addedByLink as text", "addedByLink", "true", false},
      {"publishedAt as text", "publishedAt", "2024-03-05T10:20:30Z", false},
      {"hasConnected as a number", "hasConnected", 1, false},
      {"malformed route", "iroh", json::object{{"relays", 3}}, true},
      {"route of the wrong kind", "iroh", 5, true},
      {"placement naming no case", "windowPlacement", "sideways", true},
      {"placement of the wrong kind", "windowPlacement", 2, true},
  };
  for (const auto& c : cases) {
    auto o = storedRecord();
    if (c.value.is_null()) o.erase(c.key);
    else o[c.key] = c.value;
    auto e = read(o);
    EXPECT_EQ(e.has_value(), c.reads) << c.name;
    if (e) {
      EXPECT_EQ(e->id, idA) << c.name;
      EXPECT_EQ(e->iroh, std::nullopt) << c.name;
      EXPECT_EQ(e->windowPlacement, WindowPlacement::virtualDisplay) << c.name;
    }
  }
}

TEST(MacEntry, ReadingNormalisesWhatItTakes) {
  auto o = storedRecord();
  o["name"] = "";
  o["fingerprint"] = "";
  o["tunnelAuth"] = "hmac2";
  o["hosts"] = json::array{" 10.0.0.2 ", "", "mac.local", "mac.local"};
  o["windowPlacement"] = "realScreen";
  auto e = read(o);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "");  // an empty name stays empty
  EXPECT_EQ(e->fingerprint, std::nullopt);
  EXPECT_EQ(e->tunnelAuth, std::nullopt);
  EXPECT_EQ(e->hosts, (std::vector<std::string>{"10.0.0.2", "mac.local"}));
  EXPECT_EQ(e->windowPlacement, WindowPlacement::realScreen);
  EXPECT_EQ(e->hasConnected, std::nullopt);  // missing stays absent
  EXPECT_FALSE(e->fromICloud);

  auto withRoute = storedRecord();
  withRoute["iroh"] = route("hmac1").json();
  auto r = read(withRoute);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tunnelAuth, "hmac1");
  EXPECT_EQ(r->iroh, route("hmac1"));
}

TEST(MacEntry, StoredFormKeepsKeyOrderAndReadsBack) {
  MacEntry e(idA, "10.0.0.2", 5000, "tok", std::string("Studio"), {"mac.local"}, true, StreamQuality::automatic,
             StreamLimits::standard, std::string("ab:cd"), route(std::nullopt), std::string("hmac1"),
             WindowPlacement::realScreen);
  e.addedByLink = true;
  e.machine = std::string(32, 'a');
  e.model = "Mac14,3";
  e.publishedAt = corvane::fromReferenceSeconds(700000000.5);
  e = e.connectedOnce();
  const auto o = e.json();
  std::vector<std::string> keys;
  for (const auto& kv : o) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "host", "port", "token", "name", "hosts", "fromICloud", "quality",
                                            "limits", "fingerprint", "iroh", "tunnelAuth", "windowPlacement",
                                            "addedByLink", "machine", "model", "publishedAt", "hasConnected"}));
  EXPECT_EQ(o.at("publishedAt").as_double(), 700000000.5);  // seconds since 2001
  EXPECT_EQ(o.at("quality").as_string(), "auto");
  EXPECT_EQ(read(o), e);

  std::vector<std::string> bare;
  for (const auto& kv : MacEntry(idB, "h", 1, "t").json()) bare.emplace_back(kv.key());
  EXPECT_EQ(bare, (std::vector<std::string>{"id", "host", "port", "token", "hosts", "fromICloud", "quality", "limits",
                                            "windowPlacement", "addedByLink", "hasConnected"}));
}

TEST(MacEntry, SameMacAndMatches) {
  MacEntry withPrint(idA, "10.0.0.2", 4820, "t1", std::nullopt, {}, false, StreamQuality::automatic,
                     StreamLimits::standard, std::string("AbCd"));
  MacEntry noPrint(idA, "10.0.0.2", 4820, "t1");
  struct Case {
    const char* name;
    const MacEntry& entry;
    MirrorConfig config;
    bool same;
    bool matches;
  } cases[] = {
      {"same token, other port", withPrint, MirrorConfig("10.0.0.2", 4821, "t1"), false, false},
      {"same token and port", noPrint, MirrorConfig("10.0.0.9", 4820, "t1"), true, true},
      {"prints differ in case only", withPrint, MirrorConfig("h", 4820, "t2", {}, std::string("aBcD")), true, false},
      {"one print missing", noPrint, MirrorConfig("h", 4820, "t2", {}, std::string("abcd")), false, false},
      {"prints differ", withPrint, MirrorConfig("h", 4820, "t2", {}, std::string("abce")), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.entry.isSameMac(c.config), c.same) << c.name;
    EXPECT_EQ(c.entry.matches(c.config), c.matches) << c.name;
  }
}

TEST(MacEntry, AbsorbingANewerPairing) {
  MacEntry e(idA, "10.0.0.2", 4820, "old", std::string("Studio"), {"10.0.0.9"}, true, StreamQuality::automatic,
             StreamLimits(1000, 30, 0.5, StreamPriority::balanced, false), std::string("AA"), route(std::nullopt),
             std::string("hmac1"));
  e.addedByLink = true;
  MirrorConfig newer("10.0.0.5", 4820, "new", {"10.0.0.5", "10.0.0.2"}, std::string("BB"));
  auto a = e.absorbing(newer);
  EXPECT_EQ(a.host, "10.0.0.5");
  EXPECT_EQ(a.token, "new");
  EXPECT_EQ(a.hosts, (std::vector<std::string>{"10.0.0.5", "10.0.0.2", "10.0.0.9"}));
  EXPECT_EQ(a.fingerprint, "BB");
  EXPECT_EQ(a.iroh, std::nullopt);  // a new certificate drops the old route
  EXPECT_EQ(a.tunnelAuth, "hmac1");
  EXPECT_EQ(a.name, "Studio");
  EXPECT_EQ(a.limits, e.limits);
  EXPECT_TRUE(a.fromICloud);
  EXPECT_TRUE(a.addedByLink);
  EXPECT_EQ(a.id, e.id);

  auto samePrint = e.absorbing(MirrorConfig("10.0.0.5", 4820, "new", {}, std::string("AA")));
  EXPECT_EQ(samePrint.iroh, e.iroh);
  auto noPrint = e.absorbing(MirrorConfig("10.0.0.5", 4820, "new"));
  EXPECT_EQ(noPrint.fingerprint, "AA");
  EXPECT_EQ(noPrint.iroh, e.iroh);
}

TEST(MacEntry, RefreshedFromICloud) {
  MacEntry e(idA, "10.0.0.2", 4820, "old", std::string("Studio"), {"10.0.0.9"});
  e.addedByLink = true;
  e = e.connectedOnce();
  auto r = e.refreshed(MirrorConfig("10.0.0.7", 4900, "new", {"10.0.0.7", "mac.local"}), std::nullopt);
  EXPECT_EQ(r.name, std::nullopt);
  EXPECT_TRUE(r.fromICloud);
  EXPECT_FALSE(r.addedByLink);
  EXPECT_EQ(r.hosts, (std::vector<std::string>{"10.0.0.7", "mac.local"}));  // old addresses are not kept
  EXPECT_EQ(r.port, 4900);
  EXPECT_EQ(r.token, "new");
  EXPECT_EQ(r.hasConnected, true);
  EXPECT_EQ(e.refreshed(MirrorConfig("h", 1, "t"), std::string("Office")).name, "Office");
}

TEST(MacEntry, SmallOperations) {
  MacEntry unnamed(idA, "h", 1, "t", std::string(""));
  MacEntry office(idA, "h", 1, "t", std::string("Office"));
  EXPECT_EQ(unnamed.naming(std::string("Studio")).name, "Studio");
  EXPECT_EQ(office.naming(std::string("Studio")), office);
  EXPECT_EQ(unnamed.naming(std::string("")), unnamed);
  EXPECT_EQ(unnamed.naming(std::nullopt), unnamed);

  EXPECT_EQ(office.announcing(std::string("hmac1")).tunnelAuth, "hmac1");
  auto announced = office.announcing(std::string("hmac1"));
  for (const auto& scheme : {std::optional<std::string>(), std::optional<std::string>("hmac2")}) {
    EXPECT_EQ(office.announcing(scheme), office);
    EXPECT_EQ(announced.announcing(scheme), announced);  // never cleared
  }

  struct Paired {
    bool was, byLink, is;
  } paired[] = {{false, true, false}, {true, true, true}, {true, false, false}, {false, false, false}};
  for (const auto& p : paired) {
    MacEntry e = office;
    e.addedByLink = p.was;
    EXPECT_EQ(e.pairedAgain(p.byLink).addedByLink, p.is) << p.was << p.byLink;
  }

  ICloudMac mac;
  mac.machine = std::string(32, 'b');
  mac.publishedAt = corvane::fromReferenceSeconds(10);
  MacEntry known = office;
  known.model = "Mac14,3";
  auto stamped = known.stamped(mac);
  EXPECT_EQ(stamped.machine, mac.machine);
  EXPECT_EQ(stamped.model, "Mac14,3");  // kept: the entry has none
  EXPECT_EQ(stamped.publishedAt, mac.publishedAt);
  EXPECT_EQ(stamped.identity(), (MacIdentity{mac.machine, std::string("Office"), std::string("Mac14,3"), mac.publishedAt}));

  EXPECT_EQ(office.dialRoute(), std::nullopt);
  MacEntry withRoute(idA, "h", 1, "t", std::nullopt, {}, false, StreamQuality::automatic, StreamLimits::standard,
                     std::nullopt, route(std::nullopt), std::string("hmac1"));
  EXPECT_EQ(withRoute.dialRoute(), route("hmac1"));
}

class MacStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  void storeOlderSetting() { MirrorConfigStore::save(*defaults, MirrorConfig("10.0.0.2", 4820, "tok", {}, std::string("AB"))); }
};

TEST_F(MacStoreTest, NothingStoredLoadsEmptyAndWritesNothing) {
  EXPECT_TRUE(MacStore::load(*defaults).empty());
  EXPECT_TRUE(defaults->dictionary().empty());
}

TEST_F(MacStoreTest, OlderSettingMigratesOnceAndBecomesActive) {
  storeOlderSetting();
  auto first = MacStore::load(*defaults);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].host, "10.0.0.2");
  EXPECT_EQ(first[0].fingerprint, "AB");
  EXPECT_EQ(MacUuid::canonical(first[0].id), first[0].id);
  EXPECT_EQ(MacStore::activeId(*defaults), first[0].id);
  EXPECT_TRUE(defaults->data("vorn.macs"));
  // The list now exists: the older setting is not read again.
  EXPECT_EQ(MacStore::load(*defaults), first);
  EXPECT_FALSE(defaults->object("vorn.macs.unreadable"));
}

TEST_F(MacStoreTest, SavedListReadsBackAsStored) {
  std::vector<MacEntry> list{MacEntry(idA, "10.0.0.2", 4820, "a"), MacEntry(idB, "10.0.0.3", 5000, "b")};
  EXPECT_EQ(MacStore::save(*defaults, list), std::nullopt);
  EXPECT_EQ(MacStore::load(*defaults), list);
  auto bytes = defaults->data("vorn.macs");  // a data value, one JSON array
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), MacStore::encoded(list));
  EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 2), "[{");
  MacStore::setActive(*defaults, std::string("0f9e8d7c-6b5a-4938-8271-605f4e3d2c1b"));
  EXPECT_EQ(defaults->text("vorn.macs.active"), idB);
  EXPECT_EQ(MacStore::activeId(*defaults), idB);
  MacStore::setActive(*defaults, std::nullopt);
  EXPECT_FALSE(defaults->object("vorn.macs.active"));
  defaults->set("vorn.macs.active", platform::StoredValue("not-a-uuid"));
  EXPECT_EQ(MacStore::activeId(*defaults), std::nullopt);
}

TEST_F(MacStoreTest, UnreadableListIsKeptAsideBeforeAnythingReplacesIt) {
  auto o = storedRecord();
  o["port"] = "4820";  // one unreadable record fails the whole list
  const auto bad = platform::StoredValue::bytes(json::serialize(json::array{storedRecord(), o}));
  defaults->set("vorn.macs", bad);
  // Without an older setting nothing is written.
  EXPECT_TRUE(MacStore::load(*defaults).empty());
  EXPECT_FALSE(defaults->object("vorn.macs.unreadable"));
  storeOlderSetting();
  auto migrated = MacStore::load(*defaults);
  ASSERT_EQ(migrated.size(), 1u);
  EXPECT_EQ(defaults->data("vorn.macs.unreadable"), *bad.data());
  EXPECT_EQ(MacStore::activeId(*defaults), migrated[0].id);

  // A save over an unreadable list keeps it aside too.
  auto other = platform::makeMemoryDefaults();
  other->set("vorn.macs", platform::StoredValue("not bytes"));
  MacStore::save(*other, {MacEntry(idA, "h", 1, "t")});
  EXPECT_EQ(other->text("vorn.macs.unreadable"), "not bytes");
  EXPECT_EQ(MacStore::load(*other).size(), 1u);
}

TEST_F(MacStoreTest, ClearForgetsTheListAndTheOlderSetting) {
  storeOlderSetting();
  MacStore::load(*defaults);
  defaults->set("vorn.macs.unreadable", platform::StoredValue("x"));
  MacStore::clear(*defaults);
  EXPECT_TRUE(defaults->dictionary().empty());
  EXPECT_TRUE(MacStore::load(*defaults).empty());
}

TEST(LocalMacFilter, RemoteMacsAndTheActiveOne) {
  MacEntry a(idA, "10.0.0.2", 4820, "a", std::nullopt, {"mac.local"});
  MacEntry b(idB, "10.0.0.3", 4820, "b");
  const std::vector<MacEntry> both{a, b};
  EXPECT_EQ(LocalMacFilter::remote(both, {}), both);
  EXPECT_EQ(LocalMacFilter::remote(both, {"mac.local", "192.168.9.9"}), std::vector<MacEntry>{b});
  EXPECT_EQ(LocalMacFilter::activeId(std::string(idB), both), idB);
  EXPECT_EQ(LocalMacFilter::activeId(std::string("11111111-2222-4333-8444-555555555555"), both), idA);
  EXPECT_EQ(LocalMacFilter::activeId(std::nullopt, both), idA);
  EXPECT_EQ(LocalMacFilter::activeId(std::string(idA), {}), std::nullopt);
  EXPECT_TRUE(LocalHosts::addresses().empty());
  EXPECT_TRUE(LocalMacFinder().macs().empty());
}

}  // namespace mac_records_tests
