#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Pairing/Unlock.h"

using namespace corvane;

namespace {
HostClock::time_point unlockAt(double secs) { return HostClock::time_point{std::chrono::hours(10)} + HostClock::fromSeconds(secs); }
using SV = std::optional<std::string_view>;
}  // namespace

TEST(UnlockWire, Limits) {
  EXPECT_TRUE(UnlockSecretWire::acceptsId(std::string(64, 'i')));
  EXPECT_FALSE(UnlockSecretWire::acceptsId(std::string(65, 'i')));
  EXPECT_FALSE(UnlockSecretWire::acceptsId(""));
  std::string wide;
  for (int i = 0; i < 64; ++i) wide += "\xF0\x9F\x98\x80";  // 64 characters of 4 bytes each
  EXPECT_TRUE(UnlockSecretWire::acceptsId(wide));
  EXPECT_FALSE(UnlockSecretWire::acceptsId(wide + "x"));
  EXPECT_TRUE(UnlockSecretWire::acceptsPassword(std::string(1024, 'p')));
  EXPECT_FALSE(UnlockSecretWire::acceptsPassword(std::string(1025, 'p')));
  std::string twoByte;
  for (int i = 0; i < 512; ++i) twoByte += "\xC3\xA9";  // 1024 bytes
  EXPECT_TRUE(UnlockSecretWire::acceptsPassword(twoByte));
  EXPECT_FALSE(UnlockSecretWire::acceptsPassword(twoByte + "\xC3\xA9"));
  EXPECT_FALSE(UnlockSecretWire::acceptsPassword(""));
}

TEST(UnlockWire, DecodeAndResult) {
  auto ok = UnlockSecretWire::decode(*jr::parseObject(R"({"type":"unlock_secret_set","id":"r1","password":"hunter2","x":1})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->id, "r1");
  EXPECT_EQ(ok->password, "hunter2");
  for (const char* bad : {R"({"id":"r1"})", R"({"password":"p"})", R"({"id":1,"password":"p"})", R"({"id":"r1","password":""})",
                          R"({"id":"","password":"p"})", R"({"id":"r1","password":7})"})
    EXPECT_FALSE(UnlockSecretWire::decode(*jr::parseObject(bad))) << bad;

  EXPECT_EQ(boost::json::serialize(UnlockSecretWire::result("r1", UnlockSecretError::tooManyTries, 12)),
            R"({"type":"unlock_secret_result","id":"r1","ok":false,"error":"too_many_tries","retryIn":12})");
  EXPECT_EQ(boost::json::serialize(UnlockSecretWire::result("r1", std::nullopt, std::nullopt)),
            R"({"type":"unlock_secret_result","id":"r1","ok":true})");
  for (auto e : {UnlockSecretError::wrongPassword, UnlockSecretError::tooManyTries, UnlockSecretError::notAllowed,
                 UnlockSecretError::busy, UnlockSecretError::notSaved})
    EXPECT_EQ(unlockSecretError(text(e)), e);
  EXPECT_FALSE(unlockSecretError("nope"));
}

TEST(UnlockSecretGate, RefusalsAndSelfGrant) {
  UnlockGrants grants{{"dev", "key-1"}};
  using R = UnlockSecretGate::Refusal;
  EXPECT_EQ(UnlockSecretGate::refusal(false, SV("dev"), SV("key-1"), grants), R::notPerson);
  EXPECT_EQ(UnlockSecretGate::refusal(true, SV(""), SV("key-1"), grants), R::unknownDevice);
  EXPECT_EQ(UnlockSecretGate::refusal(true, std::nullopt, SV("key-1"), grants), R::unknownDevice);
  EXPECT_EQ(UnlockSecretGate::refusal(true, SV("dev"), SV(""), grants), R::keyNotProven);
  EXPECT_EQ(UnlockSecretGate::refusal(true, SV("dev"), SV("key-2"), grants), R::otherKey);
  EXPECT_EQ(UnlockSecretGate::refusal(true, SV("dev"), SV("key-1"), grants), std::nullopt);
  EXPECT_EQ(UnlockSecretGate::refusal(true, SV("new"), SV("key-9"), grants), std::nullopt);
  EXPECT_EQ(UnlockSecretGate::answer(R::otherKey), UnlockSecretError::notAllowed);
  EXPECT_EQ(UnlockSecretGate::text(R::unknownDevice), "sem id de aparelho");

  using K = UnlockSelfGrant::Verdict::Kind;
  EXPECT_EQ(UnlockSelfGrant::verdict(true, SV("dev"), SV("key-1"), grants).kind, K::alreadyGranted);
  auto fresh = UnlockSelfGrant::verdict(true, SV("new"), SV("key-9"), grants);
  EXPECT_EQ(fresh.kind, K::grant);
  EXPECT_EQ(*fresh.grant, (UnlockGrant{"new", "key-9"}));
  auto skipped = UnlockSelfGrant::verdict(true, SV("dev"), SV("key-2"), grants);
  EXPECT_EQ(skipped.kind, K::skipped);
  EXPECT_EQ(skipped.skippedFor, R::otherKey);
}

TEST(UnlockSecretAttempts, Window) {
  UnlockSecretAttempts a;
  for (double t : {0, 10, 20, 30, 40}) a = a.failing(unlockAt(t));
  EXPECT_EQ(a.recent(unlockAt(100)), 5);
  EXPECT_EQ(a.waiting(unlockAt(100)), 800);
  EXPECT_EQ(a.waiting(unlockAt(900)), std::nullopt);  // the first is exactly 900 s old
  EXPECT_EQ(a.recent(unlockAt(900)), 4);
  auto six = a.failing(unlockAt(50));
  EXPECT_EQ(six.waiting(unlockAt(100)), 810);          // the fifth newest is now the one at 10 s
  EXPECT_EQ(six.waiting(unlockAt(909.5)), 1);
  EXPECT_EQ(six.waiting(unlockAt(910)), std::nullopt);
  EXPECT_EQ(a.failing(unlockAt(5000)).failures.size(), 1u);
  EXPECT_EQ(a.succeeding(), UnlockSecretAttempts{});
  UnlockSecretAttempts four;
  for (double t : {0, 1, 2, 3}) four = four.failing(unlockAt(t));
  EXPECT_EQ(four.waiting(unlockAt(4)), std::nullopt);
}

TEST(UnlockGate, Verdicts) {
  UnlockGrants grants{{"dev", "key"}};
  UnlockGate gate;
  using K = UnlockGate::Verdict::Kind;
  EXPECT_EQ(gate.verdict(std::nullopt, SV("key"), grants, true, unlockAt(0)).kind, K::unknownDevice);
  EXPECT_EQ(gate.verdict(SV("other"), SV("key"), grants, true, unlockAt(0)).kind, K::deviceNotAllowed);
  EXPECT_EQ(gate.verdict(SV("dev"), std::nullopt, grants, true, unlockAt(0)).kind, K::keyNotProven);
  EXPECT_EQ(gate.verdict(SV("dev"), SV("kez"), grants, true, unlockAt(0)).kind, K::otherKey);
  EXPECT_EQ(gate.verdict(SV("dev"), SV("key"), grants, true, unlockAt(0)).kind, K::go);
  auto failed = gate.failing(unlockAt(0));
  EXPECT_EQ(failed.verdict(SV("dev"), SV("key"), grants, false, unlockAt(10)).kind, K::screenNotLocked);
  EXPECT_EQ(failed.verdict(SV("dev"), SV("key"), grants, true, unlockAt(10)), (UnlockGate::Verdict{K::coolingDown, 20}));
  EXPECT_EQ(failed.cooling(unlockAt(0.8)), 30);
  EXPECT_EQ(failed.verdict(SV("dev"), SV("key"), grants, true, unlockAt(30)).kind, K::go);
  EXPECT_EQ(failed.succeeding(), UnlockGate{});
}

TEST(UnlockGate, KeyChoiceAndShortForm) {
  EXPECT_EQ(UnlockKeyChoice::choose({}).kind, UnlockKeyChoice::Kind::notSeen);
  EXPECT_EQ(UnlockKeyChoice::choose({"a"}), (UnlockKeyChoice{UnlockKeyChoice::Kind::bind, "a"}));
  EXPECT_EQ(UnlockKeyChoice::choose({"a", "b"}).kind, UnlockKeyChoice::Kind::conflicting);
  EXPECT_EQ(DeviceKeyCode::shortForm("0a1b2c3d4e5f6a7b8c9d"), "0A1B 2C3D 4E5F");
  EXPECT_EQ(DeviceKeyCode::shortForm("abcde"), "ABCD E");
  EXPECT_EQ(DeviceKeyCode::shortForm(""), "");
}

TEST(UnlockAttempt, RulesAndLogLines) {
  EXPECT_TRUE(UnlockAttempt::keepsTrying(3, true));
  EXPECT_FALSE(UnlockAttempt::keepsTrying(4, true));
  EXPECT_FALSE(UnlockAttempt::keepsTrying(1, false));
  EXPECT_FALSE(UnlockAttempt::waitsForDisplay(true, true, 20));
  EXPECT_TRUE(UnlockAttempt::waitsForDisplay(true, true, 19.9));
  EXPECT_FALSE(UnlockAttempt::waitsForDisplay(false, true, 0));
  EXPECT_DOUBLE_EQ(UnlockAttempt::window, 6.4);
  EXPECT_EQ(UnlockAttempt::note(2, false, true, false, 1650),
            "desbloqueio \xC2\xB7 tentativa 2 de 4 \xC2\xB7 zuro acesa \xC2\xB7 destravou \xC2\xB7 1650 ms");
  EXPECT_EQ(UnlockAttempt::note(1, true, true, true, 7), "desbloqueio · tentativa 1 de 4 · zuro dormindo · travado antes e depois · 7 ms");
  EXPECT_EQ(UnlockAttempt::note(1, true, false, false, 7), "desbloqueio · tentativa 1 de 4 · zuro dormindo · já estava livre · 7 ms");
  EXPECT_EQ(UnlockAttempt::wakeNote(true, 300), "desbloqueio · tela dormindo · acendeu em 300 ms · agora digito");
  EXPECT_EQ(UnlockAttempt::wakeNote(false, 20000), "desbloqueio · tela dormindo · não acendeu em 20000 ms · digito assim mesmo");
}
