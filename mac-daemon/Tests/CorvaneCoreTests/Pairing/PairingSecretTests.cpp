#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Pairing/VornPairing.h"
#include "CorvaneCore/Pairing/VornPairingExchange.h"
#include "Fixture.h"

using namespace corvane;
using pairing_test::hexBytes;
using pairing_test::str;

namespace {
std::string hexOf(std::span<const uint8_t> b) { return Hex::encode(b); }
}  // namespace

TEST(PairingSecret, MatchesIndependentVectors) {
  const auto& cases = pairing_test::vectors().at("pairing").as_array();
  ASSERT_EQ(cases.size(), 3u);
  for (const auto& c : cases) {
    const auto& o = c.as_object();
    VornPairingSecret s(o.at("value").to_number<uint64_t>());
    auto app = hexBytes(o.at("appNonce")), mac = hexBytes(o.at("macNonce"));
    auto fp = str(o.at("fingerprint"));
    EXPECT_EQ(s.manualCode(), str(o.at("code")));
    EXPECT_EQ(s.pairId(), str(o.at("pairId")));
    EXPECT_EQ(hexOf(s.macProof(app, mac, fp)), str(o.at("macProof")));
    EXPECT_EQ(hexOf(s.appProof(app, mac, fp)), str(o.at("appProof")));
    EXPECT_TRUE(s.verifiesApp(hexBytes(o.at("appProof")), app, mac, fp));
    EXPECT_TRUE(s.verifiesMac(hexBytes(o.at("macProof")), app, mac, fp));
  }
}

TEST(PairingSecret, CodeWritingEdges) {
  EXPECT_EQ(VornPairingSecret(0).manualCode(), "0000-0000-00");
  EXPECT_EQ(VornPairingSecret(VornPairingSecret::mask).manualCode(), "7ZZZ-ZZZZ-ZZ");
  // Bits above bit 47 are dropped on construction.
  EXPECT_EQ(VornPairingSecret(0xFFFF'1234'5678'9ABCULL), VornPairingSecret(0x1234'5678'9ABCULL));
  for (uint64_t v : {uint64_t{0}, uint64_t{1}, uint64_t{0x800000000000}, VornPairingSecret::mask, uint64_t{0x5A5A5A5A5A5A}}) {
    VornPairingSecret s(v);
    EXPECT_EQ(VornPairingSecret::fromManualCode(s.manualCode()), s) << v;
  }
  for (int i = 0; i < 200; ++i) {
    auto s = VornPairingSecret::random();
    EXPECT_LE(s.value, VornPairingSecret::mask);
    EXPECT_EQ(VornPairingSecret::fromManualCode(s.manualCode()), s);
    auto id = s.pairId();
    ASSERT_EQ(id.size(), 8u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST(PairingSecret, CodeReading) {
  auto canonical = VornPairingSecret::fromManualCode("1ABC-D0EF-11");
  ASSERT_TRUE(canonical);
  for (const char* same : {"1abc-d0ef-11", "1ABCD0EF11", " 1 A B C - D 0 E F - 1 1 ", "1abc-dOef-iL", "--1ABC--D0EF11-"})
    EXPECT_EQ(VornPairingSecret::fromManualCode(same), canonical) << same;
  for (const char* bad : {"1ABC-D0EF-1U", "1ABC-D0EF-1!", "1ABC_D0EF-11", "1ABC-D0EF-1", "1ABC-D0EF-111", "8ABC-D0EF-11",
                          "ZABC-D0EF-11", "", "1ABC-D0EF-11\n", "1ABC-D0EF-11ZZZZZZZZZZZZZZ"})
    EXPECT_FALSE(VornPairingSecret::fromManualCode(bad)) << bad;
  EXPECT_EQ(VornPairingSecret::fromManualCode("7ZZZ-ZZZZ-ZZ")->value, VornPairingSecret::mask);
}

TEST(PairingSecret, ProofBindings) {
  VornPairingSecret s(0xABCDEF012345);
  std::vector<uint8_t> a(16, 1), m(16, 2);
  std::string fp = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
  auto lower = fp;
  for (auto& c : lower) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(s.appProof(a, m, fp), s.appProof(a, m, lower));
  auto proof = s.appProof(a, m, fp);
  EXPECT_TRUE(s.verifiesApp(proof, a, m, lower));
  EXPECT_FALSE(s.verifiesApp(proof, m, a, fp));           // nonces swapped
  EXPECT_FALSE(s.verifiesMac(proof, a, m, fp));           // other label
  EXPECT_FALSE(s.verifiesApp(proof, a, m, "00" + fp.substr(2)));
  EXPECT_FALSE(VornPairingSecret(0xABCDEF012346).verifiesApp(proof, a, m, fp));
  std::vector<uint8_t> shortProof(proof.begin(), proof.begin() + 31);
  EXPECT_FALSE(s.verifiesApp(shortProof, a, m, fp));
  EXPECT_FALSE(VornPairingSecret::equal(std::vector<uint8_t>{}, std::vector<uint8_t>{0}));
  EXPECT_TRUE(VornPairingSecret::equal(std::vector<uint8_t>{}, std::vector<uint8_t>{}));
}

// ------------------------------------------------------------- the exchange

namespace {
using Nonce = std::array<uint8_t, 16>;

struct Device {
  VornPairingSecret secret;
  Nonce nonce{};
  std::string fingerprint;
  PairHello hello() const { return {secret.pairId(), nonce}; }
  PairProof answer(const VornPairingReply& challenge) const {
    EXPECT_EQ(challenge.kind, VornPairingReply::Kind::challenge);
    EXPECT_TRUE(secret.verifiesMac(challenge.proof, nonce, challenge.nonce, fingerprint));
    return {secret.appProof(nonce, challenge.nonce, fingerprint)};
  }
};

class Exchange : public ::testing::Test {
 protected:
  HostClock::time_point t0{std::chrono::hours(1000)};
  VornPairingSecret secret{0x0123456789AB};
  VornPairingGrant grant{"tok", {"10.0.0.2", "mac.local"}, 4820, std::string(64, 'c'), "Studio"};
  VornPairingExchange ex;
  Nonce macNonce() {
    Nonce n{};
    n.fill(static_cast<uint8_t>(++nonceCounter));
    return n;
  }
  int nonceCounter = 0;
  Device device() { return {secret, Nonce{9, 9, 9}, grant.fingerprint}; }
  VornPairingReply send(const PairingMessage& m, uint64_t conn, std::chrono::milliseconds after = {}) {
    return ex.respond(m, conn, macNonce(), t0 + after);
  }
  void SetUp() override { ex.open(secret, grant, t0); }
};
}  // namespace

TEST_F(Exchange, FullPairingHandsOutGrantOnceAndCloses) {
  auto d = device();
  auto challenge = send(d.hello(), 1);
  ASSERT_EQ(challenge.kind, VornPairingReply::Kind::challenge);
  EXPECT_FALSE(challenge.disconnects());
  auto ok = send(d.answer(challenge), 1);
  ASSERT_EQ(ok.kind, VornPairingReply::Kind::pair);
  EXPECT_EQ(*ok.grant, grant);
  EXPECT_TRUE(ok.disconnects());
  EXPECT_FALSE(ex.isOpen());
  EXPECT_FALSE(ex.grant());
  // The next device finds no window.
  EXPECT_EQ(send(d.hello(), 2).kind, VornPairingReply::Kind::ignore);
}

TEST_F(Exchange, FreshNoncesDiffer) {
  auto a = VornPairingExchange::freshNonce(), b = VornPairingExchange::freshNonce();
  EXPECT_NE(a, b);
  auto d = device();
  auto challenge = ex.respond(d.hello(), 1, a, t0);
  EXPECT_EQ(challenge.nonce, a);
  EXPECT_EQ(ex.respond(d.answer(challenge), 1, b, t0).kind, VornPairingReply::Kind::pair);
}

TEST_F(Exchange, LifetimeBoundary) {
  auto d = device();
  EXPECT_EQ(send(d.hello(), 1, std::chrono::seconds(120)).kind, VornPairingReply::Kind::challenge);
  auto late = send(d.hello(), 2, std::chrono::milliseconds(120001));
  EXPECT_EQ(late.kind, VornPairingReply::Kind::refuse);
  EXPECT_EQ(late.refusal, VornPairingRefusal::expired);
  // A proof after the window expired is refused too.
  auto proofLate = send(PairProof{}, 1, std::chrono::seconds(121));
  EXPECT_EQ(proofLate.refusal, VornPairingRefusal::expired);
}

TEST_F(Exchange, WrongProofsExhaustTheWindow) {
  auto d = device();
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(send(d.hello(), 10 + i).kind, VornPairingReply::Kind::challenge);
    auto r = send(PairProof{}, 10 + i);
    EXPECT_EQ(r.refusal, VornPairingRefusal::proof);
  }
  // Still usable after four failures.
  auto c = send(d.hello(), 20);
  ASSERT_EQ(c.kind, VornPairingReply::Kind::challenge);
  EXPECT_EQ(send(PairProof{}, 20).refusal, VornPairingRefusal::proof);
  EXPECT_EQ(ex.window()->failures, 5);
  auto later = send(d.hello(), 21);
  EXPECT_EQ(later.refusal, VornPairingRefusal::exhausted);
  // A challenged connection whose proof arrives after exhaustion is refused as well.
  ex.open(secret, grant, t0);
  auto c2 = send(d.hello(), 30);
  for (int i = 0; i < 5; ++i) {
    send(d.hello(), 40 + i);
    send(PairProof{}, 40 + i);
  }
  EXPECT_EQ(send(d.answer(c2), 30).refusal, VornPairingRefusal::exhausted);
  // A new window resets the count.
  ex.open(secret, grant, t0);
  EXPECT_EQ(send(d.hello(), 50).kind, VornPairingReply::Kind::challenge);
}

TEST_F(Exchange, UnknownIdsAreNotFailures) {
  auto other = send(PairHello{"deadbeef", {}}, 1);
  EXPECT_EQ(other.refusal, VornPairingRefusal::unknown);
  std::string upper = secret.pairId();
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
  if (upper != secret.pairId()) EXPECT_EQ(send(PairHello{upper, {}}, 2).refusal, VornPairingRefusal::unknown);
  EXPECT_EQ(ex.window()->failures, 0);
}

TEST_F(Exchange, OutOfOrderMessagesAreIgnored) {
  auto d = device();
  EXPECT_EQ(send(PairProof{}, 1).kind, VornPairingReply::Kind::ignore);  // proof without hello
  EXPECT_EQ(send(d.hello(), 1).kind, VornPairingReply::Kind::ignore);    // connection already finished
  auto c = send(d.hello(), 2);
  ASSERT_EQ(c.kind, VornPairingReply::Kind::challenge);
  EXPECT_EQ(send(d.hello(), 2).kind, VornPairingReply::Kind::ignore);    // second hello
  EXPECT_EQ(send(d.answer(c), 2).kind, VornPairingReply::Kind::ignore);  // proof after it
  EXPECT_EQ(send(PairRequest{}, 3).kind, VornPairingReply::Kind::ignore);
  EXPECT_EQ(send(std::monostate{}, 4).kind, VornPairingReply::Kind::ignore);
  // Forgetting a closed connection lets a new link with the same identity start again.
  ex.forget(2);
  EXPECT_EQ(send(d.hello(), 2).kind, VornPairingReply::Kind::challenge);
  EXPECT_EQ(ex.window()->failures, 0);
}

TEST_F(Exchange, WindowClosedOrReplacedBetweenChallengeAndProof) {
  auto d = device();
  auto c = send(d.hello(), 1);
  ex.close();
  EXPECT_EQ(send(d.answer(c), 1).refusal, VornPairingRefusal::closed);

  ex.open(secret, grant, t0);
  auto c2 = send(d.hello(), 2);
  ex.open(VornPairingSecret(0x111111111111), grant, t0);
  EXPECT_EQ(send(d.answer(c2), 2).refusal, VornPairingRefusal::unknown);
  EXPECT_EQ(ex.window()->failures, 0);
}

TEST(PairingWire, DecodeRules) {
  std::string nonce16 = Base64::encode(std::string(16, 'n'));
  std::string proof32 = Base64::encode(std::string(32, 'p'));
  struct Case {
    std::string json;
    int kind;  // -1 no message, 1 request, 2 hello, 3 proof
  };
  const Case cases[] = {
      {R"({"type":"pair_request","device":"Ana's iPhone"})", 1},
      {R"({"type":"pair_request","device":7})", 1},
      {R"({"type":"pair_request"})", 1},
      {R"({"type":"pair_hello","id":"abcd1234","nonce":")" + nonce16 + "\"}", 2},
      {R"({"type":"pair_hello","id":"","nonce":")" + nonce16 + "\"}", -1},
      {R"({"type":"pair_hello","id":5,"nonce":")" + nonce16 + "\"}", -1},
      {R"({"type":"pair_hello","id":"abcd1234"})", -1},
      {R"({"type":"pair_hello","id":"abcd1234","nonce":")" + Base64::encode(std::string(15, 'n')) + "\"}", -1},
      {R"({"type":"pair_hello","id":"abcd1234","nonce":"bm5ubm5ubm5ubm5ubm5ubg"})", -1},  // unpadded
      {R"({"type":"pair_proof","proof":")" + proof32 + "\"}", 3},
      {R"({"type":"pair_proof","proof":")" + Base64::encode(std::string(33, 'p')) + "\"}", -1},
      {R"({"type":"pair_proof","proof":"!!!"})", -1},
      {R"({"type":"pair_proof"})", -1},
      {R"({"type":"hello"})", -1},
  };
  for (const auto& c : cases) {
    auto o = jr::parseObject(c.json);
    ASSERT_TRUE(o) << c.json;
    auto m = VornPairingWire::decode(*o);
    EXPECT_EQ(m ? static_cast<int>(m->index()) : -1, c.kind) << c.json;
  }
  auto r = VornPairingWire::decode(*jr::parseObject(R"({"type":"pair_request","device":7})"));
  EXPECT_FALSE(std::get<PairRequest>(*r).device);
}

TEST(PairingWire, RepliesOnTheWire) {
  VornPairingGrant noHosts{"tok", {}, 4820, "ff", "Mac"};
  auto ok = VornPairingReply{VornPairingReply::Kind::pair, {}, {}, {}, noHosts}.message();
  ASSERT_TRUE(ok);
  EXPECT_EQ(boost::json::serialize(*ok),
            R"({"type":"pair_ok","token":"tok","host":"","hosts":[],"port":4820,"fp":"ff","name":"Mac"})");
  EXPECT_EQ(boost::json::serialize(*VornPairingReply::refuse(VornPairingRefusal::exhausted).message()),
            R"({"type":"pair_refused","reason":"exhausted"})");
  EXPECT_FALSE(VornPairingReply::ignore().message());
  EXPECT_TRUE(VornPairingReply::ignore().disconnects());
  VornPairingReply challenge;
  challenge.kind = VornPairingReply::Kind::challenge;
  challenge.nonce.fill(0xFF);
  auto m = *challenge.message();
  EXPECT_EQ(*jr::text(m, "type"), "pair_challenge");
  EXPECT_EQ(jr::bytes(m, "nonce", 16)->at(0), 0xFF);
  EXPECT_EQ(jr::bytes(m, "proof", 32)->size(), 32u);
  for (auto r : {VornPairingRefusal::unknown, VornPairingRefusal::expired, VornPairingRefusal::exhausted,
                 VornPairingRefusal::closed, VornPairingRefusal::proof})
    EXPECT_EQ(pairingRefusal(text(r)), r);
  EXPECT_FALSE(pairingRefusal("Proof"));
}
