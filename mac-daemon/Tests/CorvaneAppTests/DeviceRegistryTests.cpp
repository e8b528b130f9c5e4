#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "CorvaneApp/DeviceRegistry.h"
#include "CorvaneCore/Pairing/PairingLink.h"

using namespace corvane;
namespace bj = boost::json;

namespace {

HostClock::WallTime at(double referenceSecondsValue) { return fromReferenceSeconds(referenceSecondsValue); }

std::string storedText(const platform::UserDefaults& d) {
  auto bytes = d.data(DeviceRegistry::devicesKey);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}
bj::array storedArray(const platform::UserDefaults& d) { return bj::parse(storedText(d)).as_array(); }

void store(platform::UserDefaults& d, std::string_view json) {
  d.set(DeviceRegistry::devicesKey, StoredValue::bytes(json));
}

// Counts the writes that reach the defaults underneath.
class CountingDefaults final : public platform::UserDefaults {
 public:
  std::shared_ptr<platform::UserDefaults> inner = platform::makeMemoryDefaults();
  int writes = 0;
  std::optional<StoredValue> object(std::string_view key) const override { return inner->object(key); }
  std::optional<std::string> set(std::string_view key, StoredValue value) override {
    ++writes;
    return inner->set(key, std::move(value));
  }
  std::optional<std::string> remove(std::string_view key) override { return inner->remove(key); }
  StoredDictionary dictionary() const override { return inner->dictionary(); }
};

}  // namespace

TEST(DeviceRegistry, TheListIsWrittenOnlyWhenItChanges) {
  CountingDefaults d;
  DeviceRegistry::seeing(d, "phone", "Ana", at(1000));
  EXPECT_EQ(d.writes, 1);
  DeviceRegistry::seeing(d, "phone", "Ana", at(1000));  // the same moment and name: nothing new
  EXPECT_EQ(d.writes, 1);
  DeviceRegistry::seeing(d, "phone", "Ana", at(1001));
  EXPECT_EQ(d.writes, 2);
  DeviceRegistry::allowingUnlock(d, "nobody", std::nullopt);
  EXPECT_EQ(d.writes, 2);
}

// The list keeps its bound: past it, a new proven device takes the place of
// the oldest that proved its key once and never came back; a device that came
// back keeps its place.
TEST(DeviceRegistry, AFullListKeepsItsBoundAndTheDevicesThatCameBack) {
  CountingDefaults d;
  DeviceRegistry::seeing(d, "owner", std::string("iPhone"), at(990), true);
  DeviceRegistry::seeing(d, "owner", std::nullopt, at(999), true);  // it came back
  for (std::size_t i = 0; i < PairedDeviceList::maxDevices + 40; ++i)
    DeviceRegistry::seeing(d, "dev-" + std::to_string(i), std::string(30'000, 'n'), at(1000.0 + static_cast<double>(i)),
                           true);
  auto list = DeviceRegistry::load(d);
  ASSERT_EQ(list.size(), PairedDeviceList::maxDevices);
  EXPECT_EQ(d.writes, static_cast<int>(PairedDeviceList::maxDevices) + 42);
  EXPECT_EQ(list.back().id, "owner");
  EXPECT_EQ(list[list.size() - 2].id, "dev-41") << "the oldest that never came back gave way";
  EXPECT_EQ(list.front().id, "dev-295");
  EXPECT_LT(storedText(d).size(), 64'000u);
  // The oldest known device still comes back.
  list = DeviceRegistry::seeing(d, "dev-41", std::nullopt, at(9000));
  EXPECT_EQ(list.front().id, "dev-41");
  // A device that only said hello passes through beside the full list; the owner forgets a proven one.
  list = DeviceRegistry::seeing(d, "passing", std::nullopt, at(9001));
  EXPECT_EQ(list.size(), PairedDeviceList::maxDevices + 1);
  list = DeviceRegistry::forgetting(d, "dev-70");
  EXPECT_EQ(PairedDeviceList::provenCount(list), PairedDeviceList::maxDevices - 1);
  EXPECT_EQ(DeviceRegistry::load(d), list);
}

// The list remembers the digest of the token it was kept under: a start under
// a new token keeps only the proven devices, and passing devices gone by now leave.
TEST(DeviceRegistry, ANewTokenForgetsTheDevicesThatNeverProvedTheirKey) {
  auto d = platform::makeMemoryDefaults();
  const auto now = HostClock::wallNow();
  DeviceRegistry::seeing(*d, "owner", "iPhone", now, true);
  DeviceRegistry::seeing(*d, "passing", "x", now);
  DeviceRegistry::seeing(*d, "gone", "x", now - std::chrono::minutes(11));
  auto list = DeviceRegistry::noteToken(*d, "corvane-first");
  ASSERT_EQ(list.size(), 2u) << "the first start takes the list as it is, less what is gone";
  EXPECT_EQ(d->object(DeviceRegistry::tokenKey)->text(), PairingProof::of("corvane-first"));
  EXPECT_EQ(DeviceRegistry::noteToken(*d, "corvane-first").size(), 2u);
  list = DeviceRegistry::noteToken(*d, "corvane-second");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "owner");
  EXPECT_EQ(DeviceRegistry::load(*d), list);
  EXPECT_EQ(storedText(*d).find("corvane-second"), std::string::npos) << "only the digest is kept";
  EXPECT_EQ(d->object(DeviceRegistry::tokenKey)->text(), PairingProof::of("corvane-second"));
}

TEST(DeviceRegistry, SeenDevicesAreStoredAsJsonDataNewestFirst) {
  auto d = platform::makeMemoryDefaults();
  EXPECT_TRUE(DeviceRegistry::load(*d).empty());

  DeviceRegistry::seeing(*d, "phone", "", at(1000));
  auto a = storedArray(*d);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_FALSE(a[0].as_object().contains("name")) << "an empty name is not stored";
  EXPECT_FALSE(a[0].as_object().contains("unlockKey"));
  EXPECT_DOUBLE_EQ(a[0].as_object().at("lastSeen").to_number<double>(), 1000);
  EXPECT_TRUE(d->object(DeviceRegistry::devicesKey)->data()) << "a data value, not a list";

  DeviceRegistry::seeing(*d, "phone", "Ana's phone", at(1001));
  DeviceRegistry::seeing(*d, "phone", "", at(1002));
  auto list = DeviceRegistry::load(*d);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Ana's phone") << "an empty name never erases the known one";
  EXPECT_EQ(list[0].lastSeen, at(1002));

  list = DeviceRegistry::seeing(*d, "tablet", "iPad", at(1003));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "tablet");
  EXPECT_EQ(storedArray(*d)[0].as_object().at("id").as_string(), "tablet");
  list = DeviceRegistry::seeing(*d, "phone", std::nullopt, at(1004));
  EXPECT_EQ(list[0].id, "phone");
  EXPECT_EQ(DeviceRegistry::load(*d), list);

  // An empty id is never added and changes nothing.
  const std::string before = storedText(*d);
  EXPECT_EQ(DeviceRegistry::seeing(*d, "", "ghost", at(2000)), list);
  EXPECT_EQ(storedText(*d), before);
}

TEST(DeviceRegistry, UnlockGrantsAndWithdrawals) {
  auto d = platform::makeMemoryDefaults({{"vorn.unlockGrantsReset", true}});
  DeviceRegistry::seeing(*d, "phone", "Phone", at(10));
  DeviceRegistry::seeing(*d, "tablet", "Tablet", at(20));

  auto list = DeviceRegistry::allowingUnlock(*d, "phone", "key-1");
  EXPECT_FALSE(d->object(DeviceRegistry::grantsResetKey)) << "a new grant clears the reset note";
  EXPECT_EQ(PairedDeviceList::unlockers(list), (std::map<std::string, std::string>{{"phone", "key-1"}}));
  EXPECT_EQ(DeviceRegistry::load(*d), list);

  for (std::optional<std::string_view> none : {std::optional<std::string_view>(), std::optional<std::string_view>("")}) {
    DeviceRegistry::allowingUnlock(*d, "phone", "key-1");
    list = DeviceRegistry::allowingUnlock(*d, "phone", none);
    EXPECT_TRUE(PairedDeviceList::unlockers(list).empty());
    auto a = storedArray(*d);
    ASSERT_EQ(a.size(), 2u) << "the element stays";
    for (const auto& e : a) EXPECT_FALSE(e.as_object().contains("unlockKey"));
  }
}

TEST(DeviceRegistry, StoredFormsAsOtherWritersLeaveThem) {
  auto d = platform::makeMemoryDefaults();
  store(*d, R"([{"id":"a","lastSeen":5,"unlockKey":"","extra":1},{"id":"b","lastSeen":9,"canUnlock":true}])");
  auto list = DeviceRegistry::load(*d);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "b") << "sorted newest first on reading";
  EXPECT_FALSE(list[0].canUnlock()) << "an old-format grant does not count";
  EXPECT_FALSE(list[1].canUnlock()) << "an empty key reads as none";
  EXPECT_EQ(list[1].displayName(), "Device");
}

TEST(DeviceRegistry, OldGrantsLeaveANoteForTheDashboard) {
  struct Case {
    const char* stored;
    bool noted;
  } cases[] = {
      {R"([{"id":"a","lastSeen":1,"canUnlock":true}])", true},
      {R"([{"id":"a","lastSeen":1,"canUnlock":false},{"id":"b","lastSeen":2,"canUnlock":true}])", true},
      {R"([{"id":"a","lastSeen":1,"canUnlock":true,"unlockKey":"k"}])", false},
      {R"([{"id":"a","lastSeen":1,"canUnlock":true,"unlockKey":""}])", false},
      {R"([{"id":"a","lastSeen":1,"canUnlock":1}])", false},
      {R"([{"id":"a","lastSeen":1}])", false},
      {R"([{"id":"a","lastSeen":1,"canUnlock":true}, 3])", false},  // not an array of objects
      {R"({"id":"a","canUnlock":true})", false},
      {"garbage", false},
  };
  for (const auto& c : cases) {
    auto d = platform::makeMemoryDefaults();
    store(*d, c.stored);
    DeviceRegistry::noteOldGrants(*d);
    EXPECT_EQ(d->flag(DeviceRegistry::grantsResetKey).value_or(false), c.noted) << c.stored;
  }
  auto empty = platform::makeMemoryDefaults();
  DeviceRegistry::noteOldGrants(*empty);
  EXPECT_FALSE(empty->object(DeviceRegistry::grantsResetKey));
}

TEST(DeviceRegistry, AnUnreadableListReadsEmptyAndIsKeptAsideWhenReplaced) {
  struct Case {
    StoredValue stored;
  } cases[] = {{StoredValue::bytes("not json")},
               {StoredValue::bytes(R"([{"id":"a"}])")},  // lastSeen missing
               {StoredValue(std::string(R"([{"id":"a","lastSeen":1}])"))}};  // text, not data
  for (const auto& c : cases) {
    auto d = platform::makeMemoryDefaults({{std::string(DeviceRegistry::devicesKey), c.stored}});
    EXPECT_TRUE(DeviceRegistry::load(*d).empty());
    EXPECT_EQ(*d->object(DeviceRegistry::devicesKey), c.stored) << "reading repairs nothing";
    auto list = DeviceRegistry::seeing(*d, "phone", "Phone", at(1));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(DeviceRegistry::load(*d), list);
    EXPECT_EQ(*d->object(DeviceRegistry::unreadableKey), c.stored);
  }
}
