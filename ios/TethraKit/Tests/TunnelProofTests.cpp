#include <gtest/gtest.h>

#include <openssl/hmac.h>

#include <boost/json.hpp>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/ProofLabels.h"
#include "CorvaneCore/Pairing/TunnelProof.h"
#include "TethraKit/Tunnel/TunnelProof.h"

using namespace tethra;
namespace json = boost::json;

namespace prooftest {

// HMAC-SHA256 computed here from the bytes on the wire, not through the shared code.
std::string rawHmac(const std::string& key, const std::string& message) {
  unsigned char out[32];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), out, &length);
  return corvane::Hex::encode({out, length});
}

}  // namespace prooftest

TEST(TunnelProof, HelloProofIsTheHmacOfTheJoinedPartsAndTheHostAcceptsIt) {
  std::string proof = TunnelProof::hello("tok", "macnode", "client");
  EXPECT_EQ(proof, prooftest::rawHmac("tok", std::string(corvane::ProofLabels::tunnelHello) + "|macnode|client"));
  EXPECT_EQ(proof.size(), 64u);
  EXPECT_EQ(proof, TunnelProof::hello("tok", "macnode", "client"));
  for (const auto& other : {TunnelProof::hello("tok2", "macnode", "client"), TunnelProof::hello("tok", "macnode2", "client"),
                            TunnelProof::hello("tok", "macnode", "client2"), TunnelProof::hello("tok", "client", "macnode")})
    EXPECT_NE(proof, other);
  // The host's admission check takes the device's proof in place of the token.
  EXPECT_EQ(corvane::TunnelProof::credential("", proof, true, "tok", "macnode", "client"),
            corvane::TunnelProof::Credential::proof);
  EXPECT_FALSE(corvane::TunnelProof::credential("", proof, true, "other", "macnode", "client"));
}

TEST(TunnelProof, NoncesAreFreshLowerCaseHex) {
  auto a = TunnelProof::nonce(), b = TunnelProof::nonce();
  EXPECT_NE(a, b);
  for (const auto& n : {a, b}) {
    EXPECT_EQ(n.size(), 32u);
    EXPECT_EQ(n.find_first_not_of("0123456789abcdef"), std::string::npos) << n;
  }
}

TEST(TunnelProof, TunnelHelloDropsTheTokenAndAddsProofAndNonce) {
  json::object hello{{"type", "hello"}, {"token", "secret"}, {"protocol", 4}, {"device", "Mac"}, {"clientId", "me"},
                     {"role", "pane"}};
  auto tunnel = TunnelProof::tunnelHello(hello, "secret", "node1", "n0nce");
  ASSERT_TRUE(tunnel);
  EXPECT_FALSE(tunnel->contains("token"));
  EXPECT_EQ(tunnel->at("proof").as_string(), TunnelProof::hello("secret", "node1", "me"));
  EXPECT_EQ(tunnel->at("nonce").as_string(), "n0nce");
  for (const char* kept : {"type", "protocol", "device", "clientId", "role"}) EXPECT_EQ(tunnel->at(kept), hello.at(kept));
  EXPECT_EQ(json::serialize(*tunnel).find("secret"), std::string::npos);

  json::object noClient = hello;
  noClient.erase("clientId");
  json::object emptyClient = hello;
  emptyClient["clientId"] = "";
  json::object numberClient = hello;
  numberClient["clientId"] = 5;
  for (const auto& h : {noClient, emptyClient, numberClient}) EXPECT_FALSE(TunnelProof::tunnelHello(h, "secret", "n", "x"));
}

TEST(TunnelProof, TheMacsProofFromTheHostSideIsCheckedExactly) {
  std::string right = corvane::TunnelProof::mac("tok", "nonce1", "client");
  EXPECT_EQ(right, prooftest::rawHmac("tok", std::string(corvane::ProofLabels::tunnelAnswer) + "|nonce1|client"));
  std::string upper = right;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    json::object authOk;
    bool proves;
  } cases[] = {
      {{{"type", "auth_ok"}, {"macProof", right}}, true},
      {{{"type", "auth_ok"}}, false},
      {{{"type", "auth_ok"}, {"macProof", right.substr(0, 63)}}, false},
      {{{"type", "auth_ok"}, {"macProof", upper}}, false},
      {{{"type", "auth_ok"}, {"macProof", 12}}, false},
      {{{"type", "auth_ok"}, {"macProof", corvane::TunnelProof::mac("tok", "nonce2", "client")}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(TunnelProof::provesMac(c.authOk, "tok", "nonce1", "client"), c.proves) << c.authOk;
}

TEST(DeviceKeyProof, ASignatureMadeHerePassesTheHostsCheck) {
  auto keys = corvane::Crypto::ed25519Generate();
  std::string fingerprint = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
  std::string challenge = corvane::DeviceKeyProof::challenge();
  DeviceKeyProof::Signer signer = [&](std::span<const uint8_t> bytes) -> std::optional<std::vector<uint8_t>> {
    auto sig = corvane::Crypto::ed25519Sign(keys.privateKey, bytes);
    if (!sig) return std::nullopt;
    return std::vector<uint8_t>(sig->begin(), sig->end());
  };
  json::object authOk{{"type", "auth_ok"}, {"challenge", challenge}};
  auto reply = DeviceKeyProof::reply(authOk, fingerprint, signer);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->size(), 2u);
  EXPECT_EQ(reply->at("type").as_string(), "device_proof");
  std::string signature(reply->at("signature").as_string());
  EXPECT_EQ(signature.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(corvane::DeviceKeyProof::verifies(signature, fingerprint, challenge, corvane::Hex::encode(keys.publicKey)));
  // The fingerprint is lower-cased before signing: both forms sign the same bytes.
  std::string lower = fingerprint;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(DeviceKeyProof::message(fingerprint, challenge), DeviceKeyProof::message(lower, challenge));
  std::string expected = std::string(corvane::ProofLabels::deviceKey) + "|" + lower + "|" + challenge;
  EXPECT_EQ(DeviceKeyProof::message(fingerprint, challenge), std::vector<uint8_t>(expected.begin(), expected.end()));
}

TEST(DeviceKeyProof, NoReplyWithoutPinChallengeOrSignature) {
  DeviceKeyProof::Signer signs = [](std::span<const uint8_t>) { return std::optional<std::vector<uint8_t>>({1, 2}); };
  DeviceKeyProof::Signer refuses = [](std::span<const uint8_t>) { return std::optional<std::vector<uint8_t>>(); };
  json::object withChallenge{{"challenge", "abc"}};
  struct Case {
    json::object authOk;
    std::optional<std::string> pin;
    DeviceKeyProof::Signer signer;
    bool replies;
  } cases[] = {
      {withChallenge, "ff", signs, true},
      {withChallenge, std::nullopt, signs, false},
      {withChallenge, "", signs, false},
      {{{"challenge", ""}}, "ff", signs, false},
      {{{"challenge", 3}}, "ff", signs, false},
      {{}, "ff", signs, false},
      {withChallenge, "ff", refuses, false},
      {withChallenge, "ff", nullptr, false},
  };
  for (const auto& c : cases) {
    auto reply = DeviceKeyProof::reply(c.authOk, c.pin, c.signer);
    EXPECT_EQ(reply.has_value(), c.replies) << c.authOk << " " << c.pin.value_or("<none>");
    if (reply) EXPECT_EQ(reply->at("signature").as_string(), "0102");
  }
}

TEST(DeviceKeyCode, ShortCodesGroupTheFirstTwelveCharacters) {
  EXPECT_EQ(DeviceKeyCode::shortCode("abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"), "ABCD EF01 2345");
  EXPECT_EQ(DeviceKeyCode::shortCode("abc123"), "ABC1 23");
  EXPECT_EQ(DeviceKeyCode::shortCode(""), "");
  EXPECT_EQ(DeviceKeyCode::shortCode("abcd"), "ABCD");
}

TEST(RelayTokenScope, OnlyHttpsRelaysInTheRelayDomainGetTheToken) {
  std::optional<std::string> token = "t0k";
  struct Case {
    const char* url;
    bool gets;
  } cases[] = {
      {"https://eu1.relay.example", true},
      {"https://EU1.Relay.Example:443/path", true},
      {"http://eu1.relay.example", false},
      {"wss://eu1.relay.example", false},
      {"https://relay.example", false},                 // the domain itself is not inside it
      {"https://relay.example.evil.com", false},        // contains the domain without ending in it
      {"https://evilrelay.example", false},             // ends with the text, not the label
      {"https://eu1.relay.example@evil.com/", false},   // userinfo is not the host
      {"https://evil.com#.relay.example", false},
      {"https://", false},
      {"eu1.relay.example", false},
      {"not a url at all", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RelayTokenScope::token(c.url, token, "relay.example").has_value(), c.gets) << c.url;
  EXPECT_FALSE(RelayTokenScope::token("https://eu1.relay.example", std::nullopt, "relay.example"));
  // The build's own domain.
  EXPECT_EQ(RelayTokenScope::token("https://a.relay.qorm.com", token), token);
}
