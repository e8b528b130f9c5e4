#include <gtest/gtest.h>

#include <map>

#include "CorvaneCore/Link/HostCapabilities.h"
#include "CorvaneCore/Link/HostTrials.h"

using namespace corvane;

namespace {
HostTrials read(std::map<std::string, StoredValue, std::less<>> stored) {
  return HostTrials::reading([&](std::string_view key) -> std::optional<StoredValue> {
    auto it = stored.find(key);
    if (it == stored.end()) return std::nullopt;
    return it->second;
  });
}
}  // namespace

TEST(HostTrials, DefaultsAndLine) {
  auto t = read({});
  EXPECT_EQ(t.line(),
            "testes ligados: vorn.fix.linkAlarm, vorn.fix.blindStart, vorn.fix.fpsCapRecovers, vorn.fix.warmResize, "
            "vorn.stream.auto");
  EXPECT_TRUE(t.runsAuto());

  auto noAuto = read({{"vorn.stream.auto", false}});
  EXPECT_FALSE(noAuto.offersAuto);
  EXPECT_FALSE(noAuto.runsAuto());
  EXPECT_EQ(noAuto.enabledKeys().size(), 4u);
  EXPECT_FALSE(read({{"vorn.stream.autoAsSmooth", true}}).runsAuto());

  std::map<std::string, StoredValue, std::less<>> allOff;
  for (auto k : HostTrials::onByDefault) allOff.emplace(std::string(k), false);
  EXPECT_FALSE(read(allOff).line());
}

TEST(HostTrials, ReadingRuleTable) {
  // What the defaults' boolean reading makes of stored values of every type.
  const std::pair<StoredValue, bool> cases[] = {
      {StoredValue("YES"), true},  {StoredValue("yes"), true},   {StoredValue("true"), true},
      {StoredValue("T"), true},    {StoredValue("1"), true},     {StoredValue(" 7x"), true},
      {StoredValue("-01"), true},  {StoredValue("NO"), false},   {StoredValue("0"), false},
      {StoredValue(""), false},    {StoredValue("off"), false},  {StoredValue(int64_t{0}), false},
      {StoredValue(int64_t{2}), true}, {StoredValue(0.0), false}, {StoredValue(0.5), true},
      {StoredValue(true), true},   {StoredValue(false), false},
      {StoredValue(StoredValue::Bytes{1}), false}, {StoredValue(StoredList{StoredValue(true)}), false},
  };
  for (const auto& [value, on] : cases) {
    EXPECT_EQ(read({{"vorn.trace.acks", value}}).tracesAcks, on) << value.json();
    // An on-by-default key stored with any value follows the value, not its default.
    EXPECT_EQ(read({{"vorn.fix.linkAlarm", value}}).fixesLinkAlarm, on) << value.json();
  }
}

TEST(HostCapabilities, NamesFollowTheTrials) {
  EXPECT_EQ(HostCapabilities::current().names(),
            (std::vector<std::string>{"windows.realScreen", "touch.disambiguation", "text.caret", "folder.stack",
                                      "item.info"}));
  HostTrials t;
  t.offersAuto = true;
  t.autoAsSmooth = false;
  t.warmsResize = true;
  auto names = HostCapabilities::running(t).names();
  EXPECT_EQ(names.front(), "auto");
  EXPECT_EQ(names.back(), "video.smoothResize");
  EXPECT_EQ(names.size(), 7u);
  t.autoAsSmooth = true;
  EXPECT_EQ(HostCapabilities::running(t).names().front(), "windows.realScreen");
}

TEST(HostCapabilities, AdvertisedList) {
  HostTrials t;
  t.warmsResize = false;
  t.offersAuto = false;
  HostCapabilities::Context c;
  EXPECT_EQ(HostCapabilities::advertised(t, c),
            (std::vector<std::string>{"windows.realScreen", "touch.disambiguation", "text.caret", "folder.stack",
                                      "item.info", "stay.awake", "unlock.secret"}));
  c = {true, true, true, true, true, false};
  auto all = HostCapabilities::advertised(t, c);
  EXPECT_EQ(std::vector<std::string>(all.begin() + 5, all.end()),
            (std::vector<std::string>{"mic.input", "mic.install", "host.update", "stay.awake", "unlock.secret",
                                      "terminal.enable", "lid.awake"}));
  c.agentRole = true;
  EXPECT_TRUE(HostCapabilities::advertised(t, c).empty());
}

TEST(AccountGate, OnlyTheAccountMessageAndThreeHostKinds) {
  EXPECT_TRUE(AccountGate::allowedWithoutAccount("agent", "account"));
  EXPECT_FALSE(AccountGate::allowedWithoutAccount("agent", "send"));
  EXPECT_FALSE(AccountGate::allowedWithoutAccount("agent", std::nullopt));
  EXPECT_FALSE(AccountGate::allowedWithoutAccount("tap", std::nullopt));
  for (const char* t : {"auth_ok", "error", "rodazi_setup"}) EXPECT_TRUE(AccountGate::reachesAccountless(t));
  for (const char* t : {"tabs", "desk", "auth_failed", ""}) EXPECT_FALSE(AccountGate::reachesAccountless(t));
  EXPECT_EQ(AccountGate::required, "account_required");
}
