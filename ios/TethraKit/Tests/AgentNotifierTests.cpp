// What the device tells the owner about an assistant event, the log line it
// writes for one, and the first-use and account-offer rules.
#include <gtest/gtest.h>

#include <vector>

#include "TethraKit/Assistant/AccountOffer.h"
#include "TethraKit/Assistant/AgentNotifier.h"

namespace agent_notifier_tests {

using namespace tethra;
using K = AgentEvent::Kind;

namespace {
AgentEvent ev(K kind, std::optional<std::string> text = std::nullopt) {
  AgentEvent e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}
using Content = std::optional<std::pair<std::string, std::string>>;
Content pair(const char* title, const char* body) { return std::pair{std::string(title), std::string(body)}; }

MacEntry mac(std::string id, bool fromICloud) {
  MacEntry m;
  m.host = "h";
  m.id = std::move(id);
  m.fromICloud = fromICloud;
  return m;
}
}  // namespace

TEST(AgentNotifier, ContentPerKind) {
  AgentEvent captioned = ev(K::card);
  captioned.card = AgentCard{};
  captioned.card->kind = AgentCard::Kind::audio;
  captioned.card->caption = " Your clip ";
  AgentEvent named = captioned;
  named.card->caption.reset();
  named.card->name = "memo.m4a";
  struct Case {
    AgentEvent event;
    Content content;
  } cases[] = {
      {ev(K::reply, " \n "), std::nullopt},
      {ev(K::reply, " Done. "), pair("Rodazi", "Done.")},
      {ev(K::image), pair("Rodazi sent a picture", "")},
      {ev(K::question), std::nullopt},
      {ev(K::question, "Which one?"), pair("Rodazi is asking", "Which one?")},
      {ev(K::error), pair("Rodazi hit a problem", "Open the chat for details.")},
      {ev(K::takenOver), pair("You took over the Mac", "Rodazi stopped; hand the Mac back when you are done.")},
      {captioned, pair("Rodazi shared an audio clip", " Your clip ")},
      {named, pair("Rodazi shared an audio clip", "memo.m4a")},
      {ev(K::card, "no card"), std::nullopt},
      {ev(K::done), std::nullopt},
      {ev(K::stopped), std::nullopt},
      {ev(K::step, "vorn_look"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AgentNotifier::content(c.event), c.content) << AgentEvent::rawValue(c.event.kind);
}

TEST(AgentNotifier, PostsOnlyWhileTheAppIsNotInFront) {
  using N = AgentNotifier::Notification;
  struct Case {
    AgentEvent event;
    bool inFront;
    std::vector<N> posted;
  } cases[] = {
      {ev(K::reply, " Done. "), false, {N{"rodazi", "Rodazi", "Done."}}},
      {ev(K::error), false, {N{"rodazi", "Rodazi hit a problem", "Open the chat for details."}}},
      {ev(K::reply, " Done. "), true, {}},
      {ev(K::reply, " "), false, {}},
      {ev(K::done), false, {}},
      // The assistant's Mac application is always in front.
      {ev(K::question, "Which one?"), AgentNotifier::appIsInFront, {}},
  };
  for (const auto& c : cases) {
    std::vector<N> posted;
    AgentNotifier::notify(c.event, c.inFront, [&](const N& n) { posted.push_back(n); });
    EXPECT_EQ(posted, c.posted) << AgentEvent::rawValue(c.event.kind) << " in front " << c.inFront;
  }
  EXPECT_EQ(AgentNotifier::threadIdentifier, "rodazi");
  EXPECT_TRUE(AgentNotifier::appIsInFront);
}

TEST(AgentEventLogLine, KindsStepsAndCutErrors) {
  EXPECT_EQ(AgentEventLogLine::of(K::step, std::nullopt), "agente · evento step · ");
  EXPECT_EQ(AgentEventLogLine::of(K::step, "vorn_look"), "agente · evento step · vorn_look");
  EXPECT_EQ(AgentEventLogLine::of(K::takenOver, "x"), "agente · evento taken_over");
  EXPECT_EQ(AgentEventLogLine::of(K::error, ""), "agente · evento error");
  // The cut counts user-perceived characters: a flag is one, though eight bytes.
  std::string flags;
  for (int i = 0; i < 200; ++i) flags += "\U0001F1F5\U0001F1F9";
  std::string first160;
  for (int i = 0; i < 160; ++i) first160 += "\U0001F1F5\U0001F1F9";
  EXPECT_EQ(AgentEventLogLine::of(K::error, flags), "agente · evento error · " + first160 + "\u2026");
  std::string exact(160, 'e');
  EXPECT_EQ(AgentEventLogLine::of(K::error, exact), "agente · evento error · " + exact);
}

TEST(AccountOffer, FirstUseArrivalAndDueRules) {
  EXPECT_TRUE(FirstUse::showsWelcome({}));
  EXPECT_FALSE(FirstUse::showsWelcome({mac("a", false)}));
  EXPECT_EQ(ICloudArrival::found({}, {mac("a", false), mac("b", true), mac("c", true)})->id, "b");
  EXPECT_FALSE(ICloudArrival::found({mac("a", false)}, {mac("b", true)}));
  EXPECT_EQ(AccountOffer::macKey(mac("0a1b2c3d-aaaa-bbbb-cccc-ddddeeeeffff", false)),
            "0A1B2C3D-AAAA-BBBB-CCCC-DDDDEEEEFFFF");
  RodaziSetup noAccount;
  RodaziSetup withAccount;
  withAccount.account = true;
  EXPECT_TRUE(AccountOffer::isDue(noAccount, true, false, false));
  EXPECT_FALSE(AccountOffer::isDue(std::nullopt, true, false, false));
  EXPECT_FALSE(AccountOffer::isDue(withAccount, true, false, false));
  EXPECT_FALSE(AccountOffer::isDue(noAccount, true, true, false));
  EXPECT_FALSE(AccountOffer::isDue(noAccount, false, false, false));
  EXPECT_FALSE(AccountOffer::isDue(noAccount, true, false, true));
  EXPECT_EQ(accountStep(withAccount, true), AccountStep::done);
  EXPECT_EQ(accountStep(noAccount, true), AccountStep::signingIn);
  EXPECT_EQ(accountStep(std::nullopt, false), AccountStep::offer);
}

TEST(AccountOffer, LedgerInTheUserDefaults) {
  auto defaults = platform::makeMemoryDefaults();
  AccountOfferLedger ledger(defaults);
  EXPECT_FALSE(ledger.wasOffered("A"));
  ledger.markOffered("A");
  ledger.markOffered("A");
  EXPECT_EQ(defaults->object("onboarding.accountOffered"), platform::StoredValue(corvane::StoredList{"A"}));
  ledger.seedOnce({"B", "A"});
  EXPECT_EQ(defaults->flag("onboarding.accountOfferSeeded"), true);
  EXPECT_TRUE(ledger.wasOffered("B"));
  ledger.seedOnce({"C"});
  EXPECT_FALSE(ledger.wasOffered("C"));
  const auto value = defaults->object("onboarding.accountOffered");
  ASSERT_TRUE(value);
  const auto* stored = value->as<corvane::StoredList>();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->size(), 2u);
}

TEST(AccountRow, RowsForASetup) {
  using S = AccountRow::State;
  RodaziSetup setup;
  auto rows = AccountRow::rows(setup);
  EXPECT_EQ(rows, (std::vector<AccountRow>{{AccountRow::Kind::away, "Away from home", "Getting ready\u2026", S::working},
                                           {AccountRow::Kind::alerts, "Alerts", "Needs your account", S::off}}));
  setup.away = true;
  setup.account = true;
  rows = AccountRow::rows(setup);
  EXPECT_EQ(rows[0].status, "Ready");
  EXPECT_EQ(rows[1], (AccountRow{AccountRow::Kind::alerts, "Alerts", "On", S::done}));
  struct Case {
    RodaziSetup::Rodazi install;
    const char* status;
    S state;
  } cases[] = {{RodaziSetup::Rodazi::missing, "Not installed yet", S::waiting},
               {RodaziSetup::Rodazi::installing, "Installing\u2026", S::working},
               {RodaziSetup::Rodazi::ready, "Ready", S::done}};
  for (const auto& c : cases) {
    setup.rodazi = c.install;
    EXPECT_EQ(AccountRow::rodazi(setup), (AccountRow{AccountRow::Kind::rodazi, "Rodazi", c.status, c.state}));
  }
  EXPECT_EQ(AccountRow::kindFromRaw("alerts"), AccountRow::Kind::alerts);
  EXPECT_FALSE(AccountRow::kindFromRaw("Alerts"));
}

}  // namespace agent_notifier_tests
