// The pure rules of following a host update: how long a device stays patient
// after losing the link, the version the Mac came back with and its label,
// the reconnect ceiling and the asking boundaries.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "TethraKit/Connection/HostUpdateLedger.h"
#include "platform/UserDefaults.h"

using namespace tethra;
using namespace std::chrono_literals;

namespace hostupdateasktest {
using P = HostUpdateState::Phase;
HostUpdateState in(P phase) { return HostUpdateState{phase}; }
}  // namespace hostupdateasktest

TEST(HostUpdateAsk, StillUpdatingWhileUnderwayAndForLessThanThreeMinutesAfterALoss) {
  using namespace hostupdateasktest;
  const auto now = corvane::HostClock::time_point{} + 10000s;
  struct Row {
    std::optional<HostUpdateState> state;
    std::optional<corvane::HostClock::duration> lostAgo;
    bool still;
  };
  const std::vector<Row> rows = {
      {std::nullopt, std::nullopt, false},     {in(P::installing), std::nullopt, true},
      {in(P::installing), 179s, true},         {in(P::installing), 180s, false},
      {in(P::downloading), 179999ms, true},    {in(P::waiting), 0s, true},
      {in(P::failed), std::nullopt, false},    {in(P::failed), 1s, false},
      {in(P::current), std::nullopt, false},   {in(P::checking), std::nullopt, false},
  };
  for (const auto& row : rows) {
    std::optional<corvane::HostClock::time_point> lostAt;
    if (row.lostAgo) lostAt = now - *row.lostAgo;
    EXPECT_EQ(HostUpdateAsk::stillUpdating(row.state, lostAt, now), row.still)
        << (row.state ? int(row.state->phase) : -1) << " " << (row.lostAgo ? row.lostAgo->count() : -1);
  }
}

TEST(HostUpdateAsk, RetryCeilingIsTwoSecondsOnlyWhileUpdating) {
  EXPECT_EQ(HostUpdateAsk::retryCeiling(true, 30s), 2s);
  EXPECT_EQ(HostUpdateAsk::retryCeiling(false, 30s), 30s);
  EXPECT_EQ(HostUpdateAsk::retryCeiling(false, 1s), 1s);
}

TEST(HostUpdateAsk, ShortVersionsAndTheUpdatedLabel) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"1.4.2 (142)", "1.4.2"}, {"1.4.2", "1.4.2"},   {"(142)", "(142)"},     {" \t(142)", " \t(142)"},
      {"1.4.2(142)", "1.4.2"},  {"\t1.4.2 \t(1) (2)", "1.4.2"}, {"", ""}, {"1.4 beta", "1.4 beta"},
  };
  for (const auto& [version, shortForm] : rows) EXPECT_EQ(HostUpdateAsk::shortVersion(version), shortForm) << version;
  EXPECT_EQ(HostUpdateAsk::updatedLabel("1.4.2"), "Mac updated to 1.4.2");
}

TEST(HostUpdateAsk, UpdatedVersionNeedsAnUpdateUnderwayAndANewVersion) {
  using namespace hostupdateasktest;
  using O = std::optional<std::string>;
  struct Row {
    std::optional<HostUpdateState> was;
    O from, to, result;
  };
  const std::vector<Row> rows = {
      {in(P::installing), "1.4.1 (141)", "1.4.2 (142)", "1.4.2"},
      {in(P::installing), std::nullopt, "1.4.2 (142)", "1.4.2"},
      {in(P::installing), "1.4.2 (142)", "1.4.2 (142)", std::nullopt},
      {in(P::installing), "1.4.2 (141)", "1.4.2 (142)", "1.4.2"},  // compared in full
      {in(P::current), "1.4.1 (141)", "1.4.2 (142)", std::nullopt},
      {in(P::failed), "1.4.1", "1.4.2", std::nullopt},
      {std::nullopt, "1.4.1", "1.4.2", std::nullopt},
      {in(P::downloading), "1.4.1", "", std::nullopt},
      {in(P::waiting), "1.4.1", std::nullopt, std::nullopt},
      {in(P::waiting), "1.4.1", "(142)", "(142)"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(HostUpdateAsk::updatedVersion(row.was, row.from, row.to), row.result) << row.to.value_or("-");
}

TEST(HostUpdateAsk, TheLabelAndTheBarOfAReceivedState) {
  auto state = [](const char* json) { return HostUpdateState::fromJson(boost::json::parse(json).as_object()); };
  auto downloading = state(R"({"type":"host_update_state","state":"downloading","progress":0.42})");
  EXPECT_EQ(HostUpdateAsk::label(downloading), std::optional<std::string>("Updating your Mac\u2026"));
  EXPECT_EQ(HostUpdateBar::of(downloading, true), (HostUpdateBar{false, 0.42}));
  EXPECT_EQ(HostUpdateBar::of(downloading, false), (HostUpdateBar{true, 0}));
  EXPECT_EQ(HostUpdateBar::of(state(R"({"state":"downloading","progress":1.7})"), true), (HostUpdateBar{false, 1}));
  EXPECT_EQ(HostUpdateBar::of(state(R"({"state":"downloading","progress":-0.3})"), true), (HostUpdateBar{false, 0}));
  EXPECT_EQ(HostUpdateBar::of(state(R"({"state":"downloading"})"), true), (HostUpdateBar{false, 0}));
  EXPECT_EQ(HostUpdateBar::of(state(R"({"state":"installing"})"), true), (HostUpdateBar{true, 0}));
  EXPECT_FALSE(HostUpdateBar::of(state(R"({"state":"failed"})"), true));
  EXPECT_FALSE(HostUpdateAsk::label(state(R"({"state":"current"})")));
  EXPECT_FALSE(state(R"({"state":"paused"})"));
  EXPECT_FALSE(state(R"({"to":"1.4.2"})"));
}

TEST(HostUpdateAsk, AFailureAtNoonIsAskedAgainOnlyAfterOne) {
  const auto noon = corvane::HostClock::WallTime{} + 12h;
  auto ledger = HostUpdateAsk::record(HostUpdateState::Phase::failed, "41", noon);
  ASSERT_TRUE(ledger && ledger->retryAfter);
  EXPECT_EQ(*ledger->retryAfter, noon + 1h);
  EXPECT_FALSE(HostUpdateAsk::shouldAsk(ledger, "41", noon + 1h));
  EXPECT_TRUE(HostUpdateAsk::shouldAsk(ledger, "41", noon + 1h + 1s));
  EXPECT_TRUE(HostUpdateAsk::shouldAsk(ledger, "42", noon));  // another build asks whatever the wait
  auto current = HostUpdateAsk::record(HostUpdateState::Phase::current, "41", noon);
  ASSERT_TRUE(current);
  EXPECT_FALSE(current->retryAfter);
  EXPECT_FALSE(HostUpdateAsk::shouldAsk(current, "41", noon + 1000h));
}

TEST(HostUpdateAsk, TheLedgerIsStoredAsDataUnderTheMacsCanonicalId) {
  auto defaults = platform::makeMemoryDefaults();
  const std::string key = "vorn.hostUpdate.E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  // Either spelling of one Mac's id names the same ledger.
  for (std::string id : {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})
    EXPECT_EQ(HostUpdateLedgerStore::forMac(id, "41", defaults).key, key) << id;
  // An id that is no UUID is kept as it is.
  EXPECT_EQ(HostUpdateLedgerStore::forMac("mac-1", "41", defaults).key, "vorn.hostUpdate.mac-1");
  const auto named = HostUpdateLedgerStore::named("phone-7", defaults, "43");
  EXPECT_EQ(named.key, "vorn.hostUpdate.phone-7");
  EXPECT_EQ(named.appBuild, "43");

  const auto store = HostUpdateLedgerStore::forMac("e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "41", defaults);
  const HostUpdateLedger final{"41", std::nullopt};
  store.save(final);
  auto stored = defaults->data(key);
  ASSERT_TRUE(stored) << "the ledger is one data value";
  EXPECT_EQ(boost::json::parse(std::string(stored->begin(), stored->end())), boost::json::parse(R"({"appBuild":"41"})"));
  EXPECT_EQ(store.load(), final);

  struct Case {
    const char* what;
    platform::StoredValue value;
    std::optional<HostUpdateLedger> reads;
  };
  const auto at = corvane::fromReferenceSeconds(700000000);
  const Case cases[] = {
      {"data with a retry time", platform::StoredValue::bytes(R"({"appBuild":"41","retryAfter":700000000})"),
       HostUpdateLedger{"41", at}},
      {"text an earlier build wrote", platform::StoredValue(std::string(R"({"appBuild":"40"})")),
       HostUpdateLedger{"40", std::nullopt}},
      {"a null retry time", platform::StoredValue::bytes(R"({"appBuild":"41","retryAfter":null})"),
       HostUpdateLedger{"41", std::nullopt}},
      {"a retry time that is no number", platform::StoredValue::bytes(R"({"appBuild":"41","retryAfter":"soon"})"),
       std::nullopt},
      {"no build", platform::StoredValue::bytes(R"({"retryAfter":700000000})"), std::nullopt},
      {"data that is no ledger", platform::StoredValue::bytes("not json"), std::nullopt},
      {"a value of another type", platform::StoredValue(int64_t{3}), std::nullopt},
  };
  for (const auto& c : cases) {
    defaults->set(key, c.value);
    EXPECT_EQ(store.load(), c.reads) << c.what;
  }
}
