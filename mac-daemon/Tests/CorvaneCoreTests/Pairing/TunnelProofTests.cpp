#include <gtest/gtest.h>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/ProofLabels.h"
#include "CorvaneCore/Pairing/TunnelProof.h"
#include "Fixture.h"

using namespace corvane;
using pairing_test::str;

TEST(TokenMatch, Equality) {
  EXPECT_TRUE(TokenMatch::equals("", ""));
  EXPECT_FALSE(TokenMatch::equals("abc", "abcd"));
  EXPECT_FALSE(TokenMatch::equals("abcd", "abc"));
  EXPECT_FALSE(TokenMatch::equals("abcd", "abce"));
  EXPECT_FALSE(TokenMatch::equals("", "a"));
  EXPECT_TRUE(TokenMatch::equals("t\xC3\xB6ken", "t\xC3\xB6ken"));
  // A text padded with NUL bytes is not the shorter text.
  EXPECT_FALSE(TokenMatch::equals(std::string_view("ab\0", 3), "ab"));
}

TEST(TunnelProof, MatchesIndependentVectors) {
  for (const auto& c : pairing_test::vectors().at("tunnel").as_array()) {
    const auto& o = c.as_object();
    EXPECT_EQ(TunnelProof::hello(str(o.at("token")), str(o.at("macNode")), str(o.at("clientId"))), str(o.at("hello")));
    EXPECT_EQ(TunnelProof::mac(str(o.at("token")), str(o.at("nonce")), str(o.at("clientId"))), str(o.at("mac")));
  }
}

TEST(TunnelProof, CredentialRules) {
  const std::string token = "the-token", node = "mac-node", peer = "peer-node";
  const std::string good = TunnelProof::hello(token, node, peer);
  using C = TunnelProof::Credential;
  struct Case {
    const char* name;
    std::string tokenField;
    std::optional<std::string> proof;
    bool overIroh;
    std::optional<std::string> macNode, peerId;
    std::optional<C> want;
  };
  std::string upper = good;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
  const Case cases[] = {
      {"proof with wrong token", "wrong", good, true, node, peer, C::proof},
      {"wrong proof with right token", token, TunnelProof::hello(token, node, "other"), true, node, peer, std::nullopt},
      {"empty proof is no proof", token, "", true, node, peer, C::legacyToken},
      {"no proof, right token", token, std::nullopt, true, node, peer, C::legacyToken},
      {"no proof, wrong token", "nope", std::nullopt, true, node, peer, std::nullopt},
      {"proof without mac node", token, good, true, std::nullopt, peer, std::nullopt},
      {"proof without peer", token, good, true, node, std::nullopt, std::nullopt},
      {"proof for another mac node", token, TunnelProof::hello(token, "other-node", peer), true, node, peer, std::nullopt},
      {"upper-case proof", token, upper, true, node, peer, std::nullopt},
      {"off tunnel ignores proof", token, "garbage", false, std::nullopt, std::nullopt, C::token},
      {"off tunnel wrong token", "wrong", good, false, node, peer, std::nullopt},
      {"off tunnel empty token", "", std::nullopt, false, node, peer, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> proof, macNode, peerId;
    if (c.proof) proof = *c.proof;
    if (c.macNode) macNode = *c.macNode;
    if (c.peerId) peerId = *c.peerId;
    EXPECT_EQ(TunnelProof::credential(c.tokenField, proof, c.overIroh, token, macNode, peerId), c.want) << c.name;
  }
  // A Mac with an empty token admits nobody: not an empty token on either
  // link, nor a tunnel proof keyed with that empty token.
  EXPECT_EQ(TunnelProof::credential("", std::nullopt, true, "", node, peer), std::nullopt);
  EXPECT_EQ(TunnelProof::credential("", std::nullopt, false, "", node, peer), std::nullopt);
  EXPECT_EQ(TunnelProof::credential("", TunnelProof::hello("", node, peer), true, "", node, peer), std::nullopt);
}

TEST(TunnelProof, HexHelpers) {
  EXPECT_EQ(Hex::encode(std::vector<uint8_t>{0x00, 0xFF}), "00ff");
  EXPECT_FALSE(Hex::decode("0"));
  EXPECT_FALSE(Hex::decode("zz"));
  EXPECT_EQ(*Hex::decode("AB"), std::vector<uint8_t>{0xAB});
  EXPECT_EQ(*Hex::decode("ab"), std::vector<uint8_t>{0xAB});
  EXPECT_TRUE(Hex::decode("")->empty());
}

TEST(DeviceKeyProof, MessageAndChallenge) {
  const auto& v = pairing_test::vectors().at("deviceKeyMessage").as_object();
  auto m = DeviceKeyProof::message(str(v.at("fingerprint")), str(v.at("challenge")));
  EXPECT_EQ(std::string(m.begin(), m.end()), str(v.at("message")));
  auto a = DeviceKeyProof::challenge(), b = DeviceKeyProof::challenge();
  EXPECT_NE(a, b);
  for (const auto& c : {a, b}) {
    ASSERT_EQ(c.size(), 64u);
    EXPECT_EQ(c.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST(DeviceKeyProof, Verification) {
  auto kp = Crypto::ed25519Generate();
  std::string key = Hex::encode(kp.publicKey);
  std::string fp = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
  std::string challenge = DeviceKeyProof::challenge();
  auto signOver = [&](const std::vector<uint8_t>& message) { return Hex::encode(*Crypto::ed25519Sign(kp.privateKey, message)); };
  std::string sig = signOver(DeviceKeyProof::message(fp, challenge));
  std::string upperFp = fp, upperChallenge = challenge;
  for (auto& c : upperFp) c = static_cast<char>(std::toupper(c));
  for (auto& c : upperChallenge) c = static_cast<char>(std::toupper(c));

  EXPECT_TRUE(DeviceKeyProof::verifies(sig, fp, challenge, key));
  EXPECT_TRUE(DeviceKeyProof::verifies(sig, upperFp, challenge, key));
  EXPECT_TRUE(DeviceKeyProof::verifies(sig, fp, challenge, Hex::encode(kp.publicKey).insert(0, "")));
  EXPECT_FALSE(DeviceKeyProof::verifies(sig, fp, upperChallenge, key));
  EXPECT_FALSE(DeviceKeyProof::verifies(sig, fp, DeviceKeyProof::challenge(), key));
  EXPECT_FALSE(DeviceKeyProof::verifies(sig, "00" + fp.substr(2), challenge, key));
  // Signed under another label: the tunnel label must not stand in for the device-key one.
  std::string other = std::string(ProofLabels::tunnelHello) + "|" + fp + "|" + challenge;
  EXPECT_FALSE(DeviceKeyProof::verifies(signOver({other.begin(), other.end()}), fp, challenge, key));
  // Malformed keys and signatures.
  EXPECT_FALSE(DeviceKeyProof::verifies(sig, fp, challenge, key.substr(2)));         // 31 bytes
  EXPECT_FALSE(DeviceKeyProof::verifies(sig, fp, challenge, key + "00"));            // 33 bytes
  EXPECT_FALSE(DeviceKeyProof::verifies(sig.substr(1), fp, challenge, key));         // odd length
  EXPECT_FALSE(DeviceKeyProof::verifies(sig.substr(2), fp, challenge, key));         // 63 bytes
  EXPECT_FALSE(DeviceKeyProof::verifies(sig, fp, challenge, Hex::encode(Crypto::ed25519Generate().publicKey)));
}
