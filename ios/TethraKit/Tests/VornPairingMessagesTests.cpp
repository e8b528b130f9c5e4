#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <deque>

#include "CorvaneCore/Base64.h"
#include "TethraKit/Pairing/VornPairingExchange.h"

using namespace tethra;
using corvane::VornPairingSecret;

namespace vornpairingmessagestest {

std::string b64(std::size_t n, uint8_t fill = 7) {
  return corvane::Base64::encode(std::span<const uint8_t>(std::vector<uint8_t>(n, fill)));
}

std::string challengeText(const std::string& nonce, const std::string& proof) {
  return R"({"type":"pair_challenge","nonce":")" + nonce + R"(","proof":")" + proof + R"("})";
}

const std::string okBase = R"("type":"pair_ok","token":"tok","host":"10.0.0.2","fp":"AbCd")";

TEST(VornPairingMessages, OutgoingTextsHaveSortedKeysAndStrictBase64) {
  std::vector<uint8_t> nonce(16);
  for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<uint8_t>(i * 17);
  EXPECT_EQ(VornPairingOutgoing::hello("0a1b2c3d", nonce).text(),
            R"({"id":"0a1b2c3d","nonce":"ABEiM0RVZneImaq7zN3u/w==","type":"pair_hello"})");
  EXPECT_EQ(VornPairingOutgoing::proof(std::vector<uint8_t>(32, 0xFF)).text(),
            R"({"proof":")" + b64(32, 0xFF) + R"(","type":"pair_proof"})");
}

TEST(VornPairingMessages, ParsesExactlyTheThreeMessages) {
  const std::string n16 = b64(16), p32 = b64(32);
  struct Case {
    std::string what;
    std::string text;
    std::optional<VornPairingIncoming::Kind> kind;
  };
  const std::vector<Case> cases = {
      {"a challenge", challengeText(n16, p32), VornPairingIncoming::Kind::challenge},
      {"15-byte nonce", challengeText(b64(15), p32), std::nullopt},
      {"17-byte nonce", challengeText(b64(17), p32), std::nullopt},
      {"31-byte proof", challengeText(n16, b64(31)), std::nullopt},
      {"nonce not base64", challengeText("!!not base64!!", p32), std::nullopt},
      {"nonce without padding", challengeText(n16.substr(0, n16.size() - 2), p32), std::nullopt},
      {"refused", R"({"type":"pair_refused","reason":"expired"})", VornPairingIncoming::Kind::refused},
      {"reason in capitals", R"({"type":"pair_refused","reason":"EXPIRED"})", std::nullopt},
      {"no reason", R"({"type":"pair_refused"})", std::nullopt},
      {"unknown reason", R"({"type":"pair_refused","reason":"busy"})", std::nullopt},
      {"a grant", "{" + okBase + R"(,"port":4820})", VornPairingIncoming::Kind::ok},
      {"port as a whole double", "{" + okBase + R"(,"port":4820.0})", VornPairingIncoming::Kind::ok},
      {"port 1", "{" + okBase + R"(,"port":1})", VornPairingIncoming::Kind::ok},
      {"port 65535", "{" + okBase + R"(,"port":65535})", VornPairingIncoming::Kind::ok},
      {"port 0", "{" + okBase + R"(,"port":0})", std::nullopt},
      {"port 65536", "{" + okBase + R"(,"port":65536})", std::nullopt},
      {"port a fraction", "{" + okBase + R"(,"port":4820.5})", std::nullopt},
      {"port as text", "{" + okBase + R"(,"port":"4820"})", std::nullopt},
      {"no port", "{" + okBase + "}", std::nullopt},
      {"empty fp", R"({"type":"pair_ok","token":"t","host":"h","fp":"","port":1})", std::nullopt},
      {"empty token", R"({"type":"pair_ok","token":"","host":"h","fp":"f","port":1})", std::nullopt},
      {"no host", R"({"type":"pair_ok","token":"t","fp":"f","port":1})", std::nullopt},
      {"blank host counts as filled", R"({"type":"pair_ok","token":"t","host":" ","fp":"f","port":1})",
       VornPairingIncoming::Kind::ok},
      {"top level array", "[" + challengeText(n16, p32) + "]", std::nullopt},
      {"not JSON", "pair_challenge", std::nullopt},
      {"type a number", R"({"type":3})", std::nullopt},
      {"type in capitals", R"({"type":"PAIR_REFUSED","reason":"proof"})", std::nullopt},
      {"another type", R"({"type":"pair_hello","id":"x"})", std::nullopt},
      {"text after the end", challengeText(n16, p32) + "x", std::nullopt},
      {"a second object after the end", challengeText(n16, p32) + "{}", std::nullopt},
      {"unused keys are ignored", R"({"type":"pair_refused","reason":"proof","extra":[1,2]})",
       VornPairingIncoming::Kind::refused},
  };
  for (const auto& c : cases) {
    auto parsed = VornPairingIncoming::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.kind.has_value()) << c.what;
    if (parsed) EXPECT_EQ(parsed->kind, *c.kind) << c.what;
  }
  for (auto reason : VornPairingRefusals::allCases) {
    auto parsed = VornPairingIncoming::parse(R"({"type":"pair_refused","reason":")" +
                                             std::string(VornPairingRefusals::rawValue(reason)) + R"("})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->refusal, reason);
  }
}

TEST(VornPairingMessages, GrantFieldsHostsAndName) {
  struct Case {
    std::string what;
    std::string extra;
    std::vector<std::string> hosts;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"no hosts, no name", "", {}, std::nullopt},
      {"hosts kept as sent", R"(,"hosts":[" a ","b","b",""])", {" a ", "b", "b", ""}, std::nullopt},
      {"a number among the hosts: none", R"(,"hosts":["a",3])", {}, std::nullopt},
      {"hosts not an array: none", R"(,"hosts":"a,b")", {}, std::nullopt},
      {"an empty name is no name", R"(,"name":"")", {}, std::nullopt},
      {"a name that is not text is no name", R"(,"name":5)", {}, std::nullopt},
      {"a name", R"(,"name":"Studio")", {}, std::string("Studio")},
  };
  for (const auto& c : cases) {
    auto parsed = VornPairingIncoming::parse("{" + okBase + R"(,"port":4820)" + c.extra + "}");
    ASSERT_TRUE(parsed) << c.what;
    EXPECT_EQ(parsed->grant, (VornPairingGrant{"tok", "10.0.0.2", c.hosts, 4820, "AbCd", c.name})) << c.what;
  }
}

TEST(VornPairingMessages, GrantBecomesConnectionSettings) {
  VornPairingGrant g{"tok", " 10.0.0.2 ", {"10.0.0.2", "10.0.0.9", "10.0.0.9", "  "}, 4821, "AbCd", "Studio"};
  auto c = g.config();
  EXPECT_EQ(c.host, " 10.0.0.2 ");
  EXPECT_EQ(c.port, 4821);
  EXPECT_EQ(c.token, "tok");
  EXPECT_EQ(c.hosts, (std::vector<std::string>{"10.0.0.2", "10.0.0.9"}));
  EXPECT_EQ(c.fingerprint, "AbCd");
  g.fingerprint.clear();
  g.hosts.clear();
  EXPECT_EQ(g.config().fingerprint, std::nullopt);
  EXPECT_EQ(g.config().hosts, (std::vector<std::string>{"10.0.0.2"}));
}

TEST(VornPairingMessages, ErrorLabelsEqualityAndBrowseMatch) {
  using K = VornPairingError::Kind;
  const std::vector<std::pair<VornPairingError, std::string>> labels = {
      {VornPairingError::refused(VornPairingRefusal::exhausted), "recusado pelo Mac (exhausted)"},
      {VornPairingError::refused(VornPairingRefusal::proof), "recusado pelo Mac (proof)"},
      {VornPairingError::of(K::macNotFound), "Mac não achado na rede"},
      {VornPairingError::of(K::unreachable), "conexão falhou"},
      {VornPairingError::of(K::timedOut), "troca passou do prazo"},
      {VornPairingError::of(K::closed), "conexão fechada no meio"},
      {VornPairingError::of(K::malformed), "resposta fora do protocolo"},
      {VornPairingError::of(K::untrustedMac), "prova do Mac não confere com o certificado"},
  };
  for (const auto& [e, label] : labels) EXPECT_EQ(e.logLabel(), label);
  EXPECT_NE(VornPairingError::refused(VornPairingRefusal::proof), VornPairingError::refused(VornPairingRefusal::closed));
  EXPECT_EQ(VornPairingError::refused(VornPairingRefusal::proof), VornPairingError::refused(VornPairingRefusal::proof));
  EXPECT_NE(VornPairingError::of(K::closed), VornPairingError::of(K::timedOut));

  EXPECT_EQ(VornPairingBrowse::serviceType, "_vorn._tcp");
  EXPECT_TRUE(VornPairingBrowse::matches({{"pid", "0A1B2C3D"}}, "0a1b2c3d"));
  EXPECT_TRUE(VornPairingBrowse::matches({{"pid", "0a1b2c3d"}}, "0A1B2C3D"));
  EXPECT_FALSE(VornPairingBrowse::matches({{"PID", "0a1b2c3d"}}, "0a1b2c3d"));
  EXPECT_FALSE(VornPairingBrowse::matches({{"name", "Studio"}}, "0a1b2c3d"));
  EXPECT_FALSE(VornPairingBrowse::matches({{"pid", "0a1b2c3e"}}, "0a1b2c3d"));
}

// ---- the exchange as a state machine ----------------------------------------------

const VornPairingSecret secret(0x0000'1234'5678'9ABCull);
const std::string seenFp = "AB12CD34";  // as the transport saw it, upper-case
const std::vector<uint8_t> appNonce(16, 1);
const std::vector<uint8_t> macNonce(16, 2);

std::string challengeFor(const VornPairingSecret& s, std::string_view fp) {
  auto proof = s.macProof(appNonce, macNonce, fp);
  return challengeText(corvane::Base64::encode(std::span<const uint8_t>(macNonce)),
                       corvane::Base64::encode(std::span<const uint8_t>(proof)));
}
std::string okFor(std::string_view fp) {
  return R"({"type":"pair_ok","token":"tok","host":"10.0.0.2","port":4820,"fp":")" + std::string(fp) + R"("})";
}

TEST(VornPairingExchange, StepsAndStagesForEachInput) {
  using Stage = VornPairingExchange::Stage;
  using StepKind = VornPairingExchange::Step::Kind;
  using K = VornPairingError::Kind;
  const std::string refused = R"({"type":"pair_refused","reason":"expired"})";
  struct Case {
    std::string what;
    std::vector<std::string> texts;
    StepKind last;
    std::optional<VornPairingError> error;
  };
  const std::vector<Case> cases = {
      {"the whole road", {challengeFor(secret, "ab12cd34"), okFor("ab12cd34")}, StepKind::paired, std::nullopt},
      {"granted fingerprint in capitals", {challengeFor(secret, "ab12cd34"), okFor("AB12CD34")}, StepKind::paired,
       std::nullopt},
      {"proof right for another fingerprint", {challengeFor(secret, "ffff")}, StepKind::failed,
       VornPairingError::of(K::untrustedMac)},
      {"proof of another secret", {challengeFor(VornPairingSecret(secret.value ^ 1), "ab12cd34")}, StepKind::failed,
       VornPairingError::of(K::untrustedMac)},
      {"grant naming another certificate", {challengeFor(secret, "ab12cd34"), okFor("ab12cd35")}, StepKind::failed,
       VornPairingError::of(K::untrustedMac)},
      {"refused awaiting the challenge", {refused}, StepKind::failed,
       VornPairingError::refused(VornPairingRefusal::expired)},
      {"refused awaiting the grant", {challengeFor(secret, "ab12cd34"), refused}, StepKind::failed,
       VornPairingError::refused(VornPairingRefusal::expired)},
      {"grant before the challenge", {okFor("ab12cd34")}, StepKind::failed, VornPairingError::of(K::malformed)},
      {"a second challenge", {challengeFor(secret, "ab12cd34"), challengeFor(secret, "ab12cd34")}, StepKind::failed,
       VornPairingError::of(K::malformed)},
      {"a short nonce", {challengeText(b64(15), b64(32))}, StepKind::failed, VornPairingError::of(K::malformed)},
      {"not JSON", {"hello"}, StepKind::failed, VornPairingError::of(K::malformed)},
  };
  for (const auto& c : cases) {
    VornPairingExchange x(secret, seenFp, appNonce);
    EXPECT_EQ(x.fingerprint(), "ab12cd34");
    EXPECT_EQ(x.stage(), Stage::awaitingChallenge);
    VornPairingExchange::Step step;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      step = x.receive(c.texts[i]);
      if (i + 1 < c.texts.size()) {
        ASSERT_EQ(step.kind, StepKind::send) << c.what;
        EXPECT_EQ(x.stage(), Stage::awaitingGrant) << c.what;
        auto proof = secret.appProof(appNonce, macNonce, "ab12cd34");
        EXPECT_EQ(step.message, VornPairingOutgoing::proof({proof.begin(), proof.end()})) << c.what;
      }
    }
    EXPECT_EQ(step.kind, c.last) << c.what;
    EXPECT_EQ(step.error, c.error) << c.what;
    EXPECT_EQ(x.stage(), Stage::finished) << c.what;
    // Anything after the end is out of turn, and the exchange stays finished.
    EXPECT_EQ(x.receive(okFor("ab12cd34")).error, VornPairingError::of(K::malformed)) << c.what;
    EXPECT_EQ(x.stage(), Stage::finished);
  }
}

TEST(VornPairingExchange, OpeningAndFreshNonces) {
  VornPairingExchange x(secret, seenFp, appNonce);
  EXPECT_EQ(x.opening(), VornPairingOutgoing::hello(secret.pairId(), appNonce));
  auto a = VornPairingExchange::freshNonce();
  auto b = VornPairingExchange::freshNonce();
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
}

// A channel that records what is sent and answers from a script.
class ScriptedChannel : public VornPairingChannel {
 public:
  std::optional<std::string> seen;
  std::vector<std::string> sent;
  std::deque<std::variant<std::string, VornPairingError>> replies;
  // Builds the Mac's answer to a hello when asked.
  std::function<std::string(const std::string& hello)> answerHello;

  std::optional<std::string> fingerprint() const override { return seen; }
  boost::asio::awaitable<std::optional<VornPairingError>> send(std::string text) override {
    sent.push_back(text);
    if (sent.size() == 1 && answerHello) replies.push_front(answerHello(text));
    co_return std::nullopt;
  }
  boost::asio::awaitable<std::variant<std::string, VornPairingError>> receive() override {
    if (replies.empty()) co_return VornPairingError::of(VornPairingError::Kind::closed);
    auto next = replies.front();
    replies.pop_front();
    co_return next;
  }
};

std::variant<VornPairingGrant, VornPairingError> runOver(ScriptedChannel& channel) {
  boost::asio::io_context ctx;
  std::optional<std::variant<VornPairingGrant, VornPairingError>> out;
  boost::asio::co_spawn(
      ctx, [&]() -> boost::asio::awaitable<void> { out = co_await VornPairingExchange::run(secret, channel); },
      boost::asio::detached);
  ctx.run();
  return *out;
}

TEST(VornPairingExchange, RunOverAChannel) {
  // Without a fingerprint nothing is sent.
  for (std::optional<std::string> none : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScriptedChannel channel;
    channel.seen = none;
    EXPECT_EQ(std::get<VornPairingError>(runOver(channel)), VornPairingError::of(VornPairingError::Kind::untrustedMac));
    EXPECT_TRUE(channel.sent.empty());
  }
  // The whole road: hello, proof, and the grant.
  ScriptedChannel channel;
  channel.seen = seenFp;
  channel.answerHello = [](const std::string& hello) {
    auto o = boost::json::parse(hello).as_object();
    auto nonce = *corvane::Base64::decode(std::string_view(o.at("nonce").as_string()));
    auto proof = secret.macProof(nonce, macNonce, "ab12cd34");
    return challengeText(corvane::Base64::encode(std::span<const uint8_t>(macNonce)),
                         corvane::Base64::encode(std::span<const uint8_t>(proof)));
  };
  channel.replies.push_back(okFor("ab12cd34"));
  auto result = runOver(channel);
  ASSERT_TRUE(std::holds_alternative<VornPairingGrant>(result));
  EXPECT_EQ(std::get<VornPairingGrant>(result).token, "tok");
  ASSERT_EQ(channel.sent.size(), 2u);
  EXPECT_NE(channel.sent[0].find(R"("type":"pair_hello")"), std::string::npos);
  EXPECT_NE(channel.sent[1].find(R"("type":"pair_proof")"), std::string::npos);
  // A channel's own error comes back unchanged.
  ScriptedChannel cut;
  cut.seen = seenFp;
  EXPECT_EQ(std::get<VornPairingError>(runOver(cut)), VornPairingError::of(VornPairingError::Kind::closed));
  EXPECT_EQ(cut.sent.size(), 1u);
}

}  // namespace vornpairingmessagestest
