#include <gtest/gtest.h>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/Link/ICloudDevices.h"
#include "CorvaneCore/Link/ICloudDirectory.h"
#include "CorvaneCore/Link/ICloudSameMac.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace {
HostClock::WallTime moment(const char* iso) { return *IsoDate::parse(iso); }
StoredValue json(const std::string& s) { return StoredValue::bytes(s); }
std::string entryJson(const char* name, const char* model, const char* machine, const char* published,
                      const char* hosts = R"(["10.0.0.9"])", int port = 4820) {
  std::string s = std::string(R"({"hosts":)") + hosts + R"(,"port":)" + std::to_string(port) +
                  R"(,"token":"t","tunnel":"hmac1")";
  if (name) s += std::string(R"(,"name":")") + name + "\"";
  if (model) s += std::string(R"(,"model":")") + model + "\"";
  if (machine) s += std::string(R"(,"machine":")") + machine + "\"";
  if (published) s += std::string(R"(,"publishedAt":")") + published + "\"";
  return s + "}";
}
}  // namespace

TEST(ICloudSameMac, MachineIdAndStamp) {
  auto bare = ICloudSameMac::machine("564D1234-ABCD-EF00-1122-334455667788");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->size(), 32u);
  EXPECT_EQ(ICloudSameMac::machine("  564D1234-ABCD-EF00-1122-334455667788 \n"), bare);
  EXPECT_FALSE(ICloudSameMac::machine(" \n\t"));
  // Unicode white space and line breaks count too: NEL, no-break space, line separator, ideographic space.
  EXPECT_FALSE(ICloudSameMac::machine("\xc2\x85\xc2\xa0\xe2\x80\xa8\xe3\x80\x80"));
  EXPECT_EQ(ICloudSameMac::machine("\xc2\xa0" "564D1234-ABCD-EF00-1122-334455667788" "\xe2\x80\xa8"), bare);
  // First 16 bytes of SHA-256("vorn.machine.X"), computed independently.
  EXPECT_EQ(ICloudSameMac::machine("X"), "b91d895275c72582fb686b9a896553c8");
  EXPECT_EQ(ICloudSameMac::stamp(moment("2026-03-04T05:06:07Z")), "2026-03-04T05:06:07Z");
}

TEST(ICloudSameMac, EntriesAndGhosts) {
  StoredDictionary store{
      {"vorn.pair.", json(entryJson("A", "M", "m1", "2026-01-01T10:00:00Z"))},
      {"vorn.pair.OLD", json(entryJson("Studio", "Mac13,1", "m1", "2026-01-01T10:00:00Z"))},
      {"vorn.pair.NEW", json(entryJson("Studio", "Mac13,1", "m1", "2026-01-01T11:00:00Z"))},
      {"vorn.pair.LEGACY", json(entryJson("Studio", "Mac13,1", nullptr, nullptr))},
      {"vorn.pair.OTHERMACHINE", json(entryJson("Studio", "Mac13,1", "m2", "2026-01-01T09:00:00Z"))},
      {"vorn.pair.TEXT", StoredValue("not bytes")},
      {"vorn.pair.BAD", json("[1]")},
      {"vorn.device.X", json(R"({"seen":"2026-01-01T00:00:00Z"})")},
  };
  auto entries = ICloudSameMac::entries(store);
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.macId);
  EXPECT_EQ(ids, (std::vector<std::string>{"LEGACY", "NEW", "OLD", "OTHERMACHINE"}));

  auto own = *ICloudSameMac::entry("NEW", std::vector<uint8_t>{'{', '}'});
  own.machine = "m1";
  own.name = "Studio";
  own.model = "Mac13,1";
  auto ghosts = ICloudSameMac::ghosts(own, store);
  EXPECT_EQ(ghosts, (std::vector<ICloudSameMac::Ghost>{{"LEGACY", ICloudSameMac::Rule::legacyNameAndModel},
                                                        {"OLD", ICloudSameMac::Rule::sameMachine}}));

  // An own entry without a machine id never condemns an entry that has one.
  auto ownLegacy = own;
  ownLegacy.machine.reset();
  ownLegacy.macId = "LEGACY2";
  auto g2 = ICloudSameMac::ghosts(ownLegacy, store);
  ASSERT_EQ(g2.size(), 1u);
  EXPECT_EQ(g2[0].macId, "LEGACY");

  // Superseding: OLD loses to NEW; LEGACY (no time) loses to the timed entries of the same name and model.
  std::vector<std::string> newest;
  for (const auto& e : ICloudSameMac::newestPerMac(entries)) newest.push_back(e.macId);
  EXPECT_EQ(newest, (std::vector<std::string>{"NEW", "OTHERMACHINE"}));
}

// Entry times and device sightings are internet date-times: whole seconds, "Z" or an
// offset with or without its colon; a fraction of seconds makes the time unreadable.
TEST(ICloudSameMac, PublicationAndSightingTimesAreInternetDates) {
  struct Case {
    const char* text;
    std::optional<const char*> utc;  // the instant it stands for, absent when unreadable
  } cases[] = {
      {"2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z"},
      {"2026-01-01T11:00:00+01:00", "2026-01-01T10:00:00Z"},
      {"2026-01-01T05:30:00-04:30", "2026-01-01T10:00:00Z"},
      {"2026-01-01T11:00:00+0100", "2026-01-01T10:00:00Z"},
      {"2026-01-01T10:00:00.250Z", std::nullopt},
      {"2026-01-01 10:00:00Z", std::nullopt},
      {"2026-01-01T10:00:00", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto e = ICloudSameMac::entry("M", [&] {
      auto s = entryJson("n", "m", nullptr, c.text);
      return std::vector<uint8_t>(s.begin(), s.end());
    }());
    ASSERT_TRUE(e);
    const std::string seen = std::string(R"({"seen":")") + c.text + "\"}";
    auto d = ICloudDevices::device("D", std::vector<uint8_t>(seen.begin(), seen.end()));
    if (c.utc) {
      EXPECT_EQ(e->publishedAt, moment(*c.utc));
      ASSERT_TRUE(d);
      EXPECT_EQ(d->seen, moment(*c.utc));
    } else {
      EXPECT_FALSE(e->publishedAt);
      EXPECT_FALSE(d);
    }
  }
}

TEST(ICloudSameMac, NewerAndSameMacRules) {
  ICloudMacEntry a{"a", std::nullopt, "n", "m", moment("2026-01-01T00:00:00Z")};
  ICloudMacEntry b{"b", std::nullopt, "n", "m", std::nullopt};
  EXPECT_TRUE(ICloudSameMac::isNewer(a, b));
  EXPECT_FALSE(ICloudSameMac::isNewer(b, a));
  EXPECT_FALSE(ICloudSameMac::isNewer(b, b));
  auto c = a;
  c.macId = "c";
  EXPECT_EQ(ICloudSameMac::newestPerMac({a, c}).size(), 2u);  // equal times both survive
  b.machine = "x";
  EXPECT_TRUE(ICloudSameMac::isSameMac(a, b));  // one side without machine: name and model
  a.machine = "y";
  EXPECT_FALSE(ICloudSameMac::isSameMac(a, b));
  EXPECT_FALSE(ICloudSameMac::rule(a, a));
}

TEST(ICloudDirectory, PeerParsing) {
  auto parse = [](const std::string& s) { return ICloudDirectory::peer("id", std::vector<uint8_t>(s.begin(), s.end())); };
  EXPECT_TRUE(parse(R"({"hosts":["a"],"port":1})"));
  EXPECT_FALSE(parse(R"({"hosts":["",""],"port":1})"));
  EXPECT_FALSE(parse(R"({"hosts":["a"],"port":0})"));
  EXPECT_FALSE(parse(R"({"hosts":["a"],"port":-1})"));
  EXPECT_FALSE(parse(R"({"hosts":["a"],"port":"4820"})"));
  EXPECT_FALSE(parse(R"({"hosts":["a"],"port":true})"));
  EXPECT_FALSE(parse(R"({"hosts":"a","port":1})"));
  EXPECT_FALSE(parse(R"({"hosts":["a",1],"port":1})"));
  EXPECT_FALSE(parse(R"({"port":1})"));
  auto p = parse(R"({"hosts":["","10.0.0.2"],"port":4820,"name":""})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->hosts, std::vector<std::string>{"10.0.0.2"});
  EXPECT_EQ(p->displayName(), "10.0.0.2");
  EXPECT_EQ(p->address(), "10.0.0.2:4820");
}

TEST(ICloudDirectory, PeersExcludeThisMacAndSortIgnoringCase) {
  StoredDictionary store{
      {"vorn.pair.SELF", json(entryJson("Me", "M", "m0", "2026-01-01T10:00:00Z", R"(["10.0.0.1"])"))},
      {"vorn.pair.MYGHOST", json(entryJson("Me", "M", "m0", "2026-01-01T09:00:00Z", R"(["10.0.0.77"])"))},
      {"vorn.pair.SHARES", json(entryJson("Z", "Q", "m9", "2026-01-01T10:00:00Z", R"(["10.0.0.5","10.0.0.1"])"))},
      {"vorn.pair.B", json(entryJson("b", "M", "mb", nullptr, R"(["10.0.1.2"])"))},
      {"vorn.pair.A", json(entryJson("A", "M", "ma", nullptr, R"(["10.0.1.1"])"))},
      {"vorn.pair.C", json(entryJson("c", "M", "mc", nullptr, R"(["10.0.1.3"])"))},
      {"vorn.pair.NOPORT", json(entryJson("d", "M", "md", nullptr, R"(["10.0.1.4"])", 0))},
  };
  ICloudMacEntry own{"SELF", "m0", "Me", "M", moment("2026-01-01T10:00:00Z")};
  const std::vector<std::string> ownHosts{"10.0.0.1"};
  auto peers = ICloudDirectory::peers(store, std::string_view("SELF"), ownHosts, own);
  std::vector<std::string> names;
  for (const auto& p : peers) names.push_back(p.displayName());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));

  // Without an own entry the stale entry is still superseded by the newer one of its machine.
  auto noOwn = ICloudDirectory::peers(store, std::nullopt, {}, std::nullopt);
  std::vector<std::string> ids;
  for (const auto& p : noOwn) ids.push_back(p.id);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "MYGHOST"), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "SELF"), 1);
}

TEST(ICloudDevices, ListRules) {
  const auto now = moment("2026-02-01T00:00:00Z");
  StoredDictionary store{
      {"vorn.device.plain", json(R"({"seen":"2026-01-31T00:00:00Z"})")},
      {"vorn.device.pad", json(R"({"seen":"2026-01-30T00:00:00Z","model":"iPad Pro","name":""})")},
      {"vorn.device.lower", json(R"({"seen":"2026-01-29T00:00:00Z","model":"ipad mini","name":"Kid"})")},
      {"vorn.device.edge", json(R"({"seen":"2026-01-02T00:00:00Z","model":"MacBook"})")},  // exactly 30 days
      {"vorn.device.old", json(R"({"seen":"2026-01-01T23:59:59Z"})")},                  // one second older
      {"vorn.device.future", json(R"({"seen":"2026-03-01T00:00:00Z"})")},
      {"vorn.device.number", json(R"({"seen":12345})")},
      {"vorn.device.", json(R"({"seen":"2026-01-31T00:00:00Z"})")},
      {"vorn.device.text", StoredValue(R"({"seen":"2026-01-31T00:00:00Z"})")},
  };
  auto list = ICloudDevices::devices(store, now);
  std::vector<std::string> ids;
  for (const auto& d : list) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"future", "plain", "pad", "lower", "edge"}));
  EXPECT_EQ(list[1].name, "iPhone");
  EXPECT_EQ(list[1].model, "iPhone");
  EXPECT_EQ(list[2].name, "iPad Pro");
  EXPECT_EQ(list[2].symbol(), "ipad");
  EXPECT_EQ(list[3].symbol(), "iphone");
  EXPECT_EQ(list[4].symbol(), "laptopcomputer");
}
