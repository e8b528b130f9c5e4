// Reading the pairing entries Macs publish in iCloud, the selection of the
// current ones, and the device's presence entry.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "CorvaneCore/IsoDate.h"
#include "TethraKit/Macs/ICloudPairing.h"
#include "platform/KeyValueStore.h"

namespace icloud_pairing_tests {

using namespace tethra;
namespace json = boost::json;

json::object entry() {
  return json::object{{"token", "tok"}, {"port", 4820}, {"hosts", json::array{"10.0.0.5"}}};
}

std::optional<ICloudMac> decoded(const json::object& o) { return ICloudPairing::decode(json::serialize(o)); }

corvane::HostClock::WallTime at(const char* iso) { return *corvane::IsoDate::parseInternet(iso); }

TEST(ICloudPairing, DecodeAcceptsAndRejects) {
  struct Case {
    const char* name;
    const char* key;
    json::value value;  // null removes the key
    bool reads;
  } cases[] = {
      {"plain entry", "model", "Mac14,3", true},
      {"port 0", "port", 0, false},
      {"port -1", "port", -1, false},
      {"port 70000", "port", 70000, true},
      {"port as text", "port", "4820", false},
      {"no token", "token", nullptr, false},
      {"empty token", "token", "", false},
      {"hosts only empty", "hosts", json::array{"", ""}, false},
      {"hosts with a number", "hosts", json::array{"10.0.0.5", 3}, false},
      {"no hosts", "hosts", nullptr, false},
      {"name of the wrong kind", "name", 7, true},
  };
  for (const auto& c : cases) {
    auto o = entry();
    if (c.value.is_null()) o.erase(c.key);
    else o[c.key] = c.value;
    EXPECT_EQ(decoded(o).has_value(), c.reads) << c.name;
  }
  EXPECT_FALSE(ICloudPairing::decode("[1]"));
  EXPECT_FALSE(ICloudPairing::decode("not json"));
}

TEST(ICloudPairing, DecodeTakesTheFieldsAsTheEntryGivesThem) {
  auto o = entry();
  o["hosts"] = json::array{"", "10.0.0.5", " mac.local", "10.0.0.5"};
  o["name"] = "";
  o["fingerprint"] = "ab:cd";
  o["tunnel"] = "hmac1";
  o["machine"] = "0123456789ABCDEF0123456789ABCDEF";
  o["publishedAt"] = "2024-03-05T10:20:30Z";
  auto mac = decoded(o);
  ASSERT_TRUE(mac);
  // No trimming and no de-duplication here: the empty text alone goes.
  EXPECT_EQ(mac->hosts, (std::vector<std::string>{"10.0.0.5", " mac.local", "10.0.0.5"}));
  EXPECT_EQ(mac->name, std::nullopt);
  EXPECT_EQ(mac->tunnelAuth, "hmac1");
  EXPECT_EQ(mac->machine, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(mac->publishedAt, at("2024-03-05T10:20:30Z"));
  auto config = mac->config();
  EXPECT_EQ(config.host, "10.0.0.5");
  EXPECT_EQ(config.hosts, (std::vector<std::string>{"10.0.0.5", "mac.local"}));
  EXPECT_EQ(config.fingerprint, "ab:cd");
  EXPECT_EQ(config.port, 4820);
}

TEST(ICloudPairing, MachineIdsAndPublicationTimes) {
  struct Machine {
    json::value value;
    std::optional<std::string> id;
  } machines[] = {
      {json::string(std::string(32, 'A')), std::string(32, 'a')},
      {json::string(std::string(31, 'a')), std::nullopt},
      {json::string(std::string(33, 'a')), std::nullopt},
      {json::string(std::string(31, 'a') + "g"), std::nullopt},
      {12345, std::nullopt},
  };
  for (const auto& m : machines) {
    EXPECT_EQ(ICloudPairing::machine(&m.value), m.id) << json::serialize(m.value);
    auto o = entry();
    o["machine"] = m.value;
    ASSERT_TRUE(decoded(o)) << "the entry still reads";
  }
  EXPECT_EQ(ICloudPairing::machine(nullptr), std::nullopt);

  const auto whole = at("2024-03-05T10:20:30Z");
  struct Time {
    json::value value;
    std::optional<corvane::HostClock::WallTime> time;
  } times[] = {
      {"2024-03-05T10:20:30Z", whole},
      {"2024-03-05T10:20:30.125Z", whole + std::chrono::milliseconds(125)},
      {"2024-03-05", std::nullopt},
      {"", std::nullopt},
      {731000000, std::nullopt},
  };
  for (const auto& t : times) {
    EXPECT_EQ(ICloudPairing::publishedAt(&t.value), t.time) << json::serialize(t.value);
    auto o = entry();
    o["publishedAt"] = t.value;
    ASSERT_TRUE(decoded(o));
  }
}

TEST(ICloudPairing, PublishedSkipsOtherKeysValuesAndExcludedHosts) {
  auto bytes = [](const json::object& o) { return platform::StoredValue::bytes(json::serialize(o)); };
  auto other = entry();
  other["hosts"] = json::array{"10.0.0.8", "10.0.0.9"};
  other["token"] = "other";
  corvane::StoredDictionary store{
      {"vorn.pair.A", bytes(entry())},
      {"vorn.pair.B", bytes(other)},
      {"vorn.pair.C", platform::StoredValue(json::serialize(entry()))},  // text, not bytes
      {"vorn.pair.D", platform::StoredValue::bytes("{")},
      {"vorn.device.X", bytes(entry())},
  };
  auto all = ICloudPairing::published(store, {});
  ASSERT_EQ(all.size(), 2u);
  auto excluded = ICloudPairing::published(store, {"10.0.0.9"});
  ASSERT_EQ(excluded.size(), 1u);
  EXPECT_EQ(excluded[0].token, "tok");

  auto kvs = platform::makeMemoryKeyValueStore();
  for (const auto& [k, v] : store) kvs->set(k, v);
  EXPECT_EQ(ICloudPairing::published(*kvs, {}), all);
  EXPECT_EQ(ICloudPairing::macs(*kvs, {"10.0.0.5"}).size(), 1u);
}

ICloudMac mac(std::string token, std::optional<std::string> machine, std::optional<std::string> name,
              std::optional<std::string> model, std::optional<const char*> published) {
  ICloudMac m;
  m.token = std::move(token);
  m.hosts = {"10.0.0.5"};
  m.port = 4820;
  m.machine = std::move(machine);
  m.name = std::move(name);
  m.model = std::move(model);
  if (published) m.publishedAt = at(*published);
  return m;
}

TEST(ICloudSelection, VerdictsOverEntriesOfOneMac) {
  const std::string m(32, 'c'), other(32, 'd');
  const auto ten = mac("10", m, std::nullopt, std::nullopt, "2024-03-05T10:00:00Z");
  const auto eleven = mac("11", m, std::nullopt, std::nullopt, "2024-03-05T11:00:00Z");
  const auto untimedA = mac("a", m, std::nullopt, std::nullopt, std::nullopt);
  const auto untimedB = mac("b", m, std::nullopt, std::nullopt, std::nullopt);
  const auto byNameOld = mac("n1", m, "Studio", "Mac14,3", "2024-03-05T09:00:00Z");
  const auto byNameNew = mac("n2", std::nullopt, "Studio", "Mac14,3", "2024-03-05T10:00:00Z");
  const auto otherMachine = mac("o", other, "Studio", "Mac14,3", "2024-03-05T12:00:00Z");
  using R = ICloudSelection::Replacement;
  struct Case {
    const char* name;
    std::vector<ICloudMac> input;
    std::vector<ICloudMac> kept;
    std::vector<R> replaced;
    int64_t dropped;
    std::vector<ICloudMac> undecided;
  } cases[] = {
      {"10:00 and 11:00", {ten, eleven}, {eleven}, {{ten, eleven}}, 1, {}},
      {"11:00 listed first", {eleven, ten}, {eleven}, {{ten, eleven}}, 1, {}},
      {"no times", {untimedA, untimedB}, {untimedA, untimedB}, {}, 0, {untimedA, untimedB}},
      {"equal times", {ten, ten}, {ten, ten}, {}, 0, {ten, ten}},
      {"a time beats none", {untimedA, ten}, {ten}, {{untimedA, ten}}, 1, {}},
      {"name and model match without a machine", {byNameOld, byNameNew}, {byNameNew}, {{byNameOld, byNameNew}}, 1, {}},
      {"different machines", {byNameOld, otherMachine}, {byNameOld, otherMachine}, {}, 0, {}},
      {"empty", {}, {}, {}, 0, {}},
  };
  for (const auto& c : cases) {
    ICloudSelection s(c.input);
    EXPECT_EQ(s.kept(), c.kept) << c.name;
    EXPECT_EQ(s.replaced(), c.replaced) << c.name;
    EXPECT_EQ(s.dropped(), c.dropped) << c.name;
    EXPECT_EQ(s.undecided(), c.undecided) << c.name;
  }
}

TEST(ICloudSelection, SamenessIsNotTransitive) {
  const std::string m(32, 'e');
  const auto a = mac("A", m, std::nullopt, std::nullopt, "2024-03-05T09:00:00Z");
  const auto b = mac("B", std::nullopt, "N", "M", "2024-03-05T10:00:00Z");
  const auto c = mac("C", m, "N", "M", "2024-03-05T11:00:00Z");
  ICloudSelection s({a, b, c});
  EXPECT_EQ(s.kept(), std::vector<ICloudMac>{c});
  EXPECT_EQ(s.replaced(), (std::vector<ICloudSelection::Replacement>{{a, c}, {b, c}}));
  EXPECT_EQ(s.dropped(), 2);
  EXPECT_TRUE(s.undecided().empty());

  // B is superseded by C, yet two kept entries match it: no replacement for B.
  const auto c2 = mac("C2", std::string(32, 'f'), "N", "M", "2024-03-05T11:00:00Z");
  ICloudSelection twoMatches({b, c, c2});
  EXPECT_EQ(twoMatches.dropped(), 1);
  EXPECT_TRUE(twoMatches.replaced().empty());

  EXPECT_TRUE(a.identity().isSameMac(c.identity()));
  EXPECT_TRUE(b.identity().isSameMac(c.identity()));
  EXPECT_FALSE(a.identity().isSameMac(b.identity()));
  EXPECT_FALSE(MacIdentity{}.isNewer(MacIdentity{}));
}

TEST(ICloudDevicePresence, KeyAndPayload) {
  EXPECT_EQ(ICloudDevicePresence::key("D1"), "vorn.device.D1");
  EXPECT_EQ(ICloudDevicePresence::payload("Ana\xe2\x80\x99s iPhone", "iPhone15,2", at("2024-03-05T10:20:30Z")),
            "{\"model\":\"iPhone15,2\",\"name\":\"Ana\xe2\x80\x99s iPhone\",\"seen\":\"2024-03-05T10:20:30Z\"}");
}

}  // namespace icloud_pairing_tests
