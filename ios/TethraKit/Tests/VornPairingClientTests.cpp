// Pairing by code on the device side without a host: the Mac browser over the
// in-memory discovery, the time limits in virtual time, and the pairing socket
// against a small fake Mac (TLS WebSocket on loopback) that answers from a script.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json.hpp>

#include <thread>

#include "CorvaneCore/Base64.h"
#include "KitTestCerts.h"
#include "TethraKit/Pairing/VornPairingClient.h"

using namespace tethra;
using namespace std::chrono_literals;
using corvane::VornPairingSecret;
using platform::DiscoveredService;
using platform::MemoryServiceDiscovery;
using platform::ServiceAddress;

namespace vornpairingclienttest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

DiscoveredService service(std::string name, std::optional<std::map<std::string, std::string>> txt) {
  return DiscoveredService{std::move(name), "_vorn._tcp", "local", 1, std::move(txt)};
}

// A Mac on loopback that serves TLS with its own certificate and answers each
// text it receives with what `answer` gives (nothing: stays silent; a text
// starting "!binary" or "!close": that kind of message instead).
class FakeMac {
 public:
  using Answer = std::function<std::optional<std::string>(const std::string& received, const std::string& fp)>;
  FakeMac(asio::io_context& ctx, Answer answer)
      : identity(kittest::selfSigned()), tls(asio::ssl::context::tls_server), acceptor(ctx, {asio::ip::make_address("127.0.0.1"), 0}),
        answer_(std::move(answer)) {
    tls.use_certificate_chain(asio::buffer(identity.certificate));
    tls.use_private_key(asio::buffer(identity.key), asio::ssl::context::pem);
    asio::co_spawn(ctx, serve(), asio::detached);
  }
  uint16_t port() const { return acceptor.local_endpoint().port(); }

  kittest::Pem identity;
  asio::ssl::context tls;
  tcp::acceptor acceptor;
  std::vector<std::string> received;
  bool peerClosed = false;

 private:
  asio::awaitable<void> serve() {
    try {
      auto accepting = acceptor.async_accept(asio::use_awaitable);
      tcp::socket socket = co_await std::move(accepting);
      websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), tls);
      auto shaking = ws.next_layer().async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
      co_await std::move(shaking);
      auto upgrading = ws.async_accept(asio::use_awaitable);
      co_await std::move(upgrading);
      for (;;) {
        beast::flat_buffer buffer;
        auto reading = ws.async_read(buffer, asio::use_awaitable);
        co_await std::move(reading);
        received.push_back(beast::buffers_to_string(buffer.data()));
        auto reply = answer_(received.back(), identity.fingerprint);
        if (!reply) continue;
        if (*reply == "!close") {
          auto closing = ws.async_close(websocket::close_code::normal, asio::use_awaitable);
          co_await std::move(closing);
          continue;
        }
        ws.binary(*reply == "!binary");
        const std::string payload = *reply == "!binary" ? std::string("{\"type\":\"pair_ok\"}") : *reply;
        auto writing = ws.async_write(asio::buffer(payload), asio::use_awaitable);
        co_await std::move(writing);
      }
    } catch (const std::exception&) {
      peerClosed = true;
    }
  }
  Answer answer_;
};

// The Mac's challenge to a hello, with a proof made for `fp`.
std::string challengeTo(const std::string& hello, const VornPairingSecret& secret, const std::string& fp) {
  auto o = boost::json::parse(hello).as_object();
  auto appNonce = *corvane::Base64::decode(std::string_view(o.at("nonce").as_string()));
  std::vector<uint8_t> macNonce(16, 9);
  auto proof = secret.macProof(appNonce, macNonce, fp);
  return R"({"type":"pair_challenge","nonce":")" + corvane::Base64::encode(std::span<const uint8_t>(macNonce)) +
         R"(","proof":")" + corvane::Base64::encode(std::span<const uint8_t>(proof)) + R"("})";
}

class VornPairingClientTest : public ::testing::Test {
 protected:
  asio::io_context ctx;
  corvane::VirtualTimeDriver driver{ctx};
  std::shared_ptr<MemoryServiceDiscovery> discovery = std::make_shared<MemoryServiceDiscovery>();
  std::vector<std::string> lines;
  VornPairingClient client{discovery, [this](const std::string& l) { lines.push_back(l); }};
  const VornPairingSecret secret{0x0000'2468'ACE0'1357ull};
  std::optional<VornPairingResult<VornPairingGrant>> outcome;

  void pair() {
    asio::co_spawn(
        ctx,
        [this]() -> asio::awaitable<void> {
          auto pairing = client.pair(secret);
          outcome = co_await std::move(pairing);
        },
        asio::detached);
    driver.poll();
  }
  // Runs the loop on the real clock (virtual time stands still) until `done` holds.
  bool pump(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < giveUp) {
      if (driver.poll() == 0) std::this_thread::sleep_for(1ms);
    }
    return done();
  }
  bool logged(std::string_view line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  void announceMac(uint16_t port) {
    discovery->announce({{service("Studio", std::map<std::string, std::string>{{"pid", secret.pairId()}}),
                          ServiceAddress{"127.0.0.1", port}}});
  }
  VornPairingError error() const { return std::get<VornPairingError>(*outcome); }
};

TEST_F(VornPairingClientTest, NoMacForTenSecondsIsMacNotFoundAndTheLookupLeaves) {
  discovery->announce({{service("Other", std::map<std::string, std::string>{{"pid", "00000000"}}), std::nullopt}});
  pair();
  EXPECT_EQ(client.browser().waiting(), 1u);
  driver.runFor(VornPairingClient::findTimeout - 1ms);
  EXPECT_FALSE(outcome);
  driver.runFor(2ms);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(error(), VornPairingError::of(VornPairingError::Kind::macNotFound));
  EXPECT_EQ(client.browser().waiting(), 0u);
  EXPECT_EQ(lines, std::vector<std::string>{"pareamento por código · Mac não achado na rede"});
  EXPECT_FALSE(corvane::earliestDeadline());  // nothing left waiting
  // The browse keeps running for the next attempt.
  EXPECT_TRUE(client.browser().browsing());
}

// The search's 10 s count the device's sleep.
TEST_F(VornPairingClientTest, ASleepOfTheDeviceCountsTowardTheSearchsTenSeconds) {
  pair();
  driver.runFor(VornPairingClient::findTimeout / 2);
  driver.sleepMachine(VornPairingClient::findTimeout / 2);
  driver.poll();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(error(), VornPairingError::of(VornPairingError::Kind::macNotFound));
  EXPECT_EQ(client.browser().waiting(), 0u);
}

TEST_F(VornPairingClientTest, StoppingDuringTheSearchCancelsWithoutALogLine) {
  pair();
  ASSERT_EQ(client.browser().waiting(), 1u);
  client.stop();
  driver.poll();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<VornPairingCancelled>(*outcome));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(client.browser().browsing());
  EXPECT_EQ(client.browser().waiting(), 0u);
  EXPECT_FALSE(corvane::earliestDeadline());
}

TEST_F(VornPairingClientTest, BrowserResultsReplaceFoundWhole) {
  client.start();
  client.start();
  EXPECT_EQ(discovery->browsesMade(), 1);
  const auto upper = service("Upper", std::map<std::string, std::string>{{"pid", "ABCDEF01"}});
  discovery->announce({
      {service("No TXT", std::nullopt), std::nullopt},
      {service("No pid", std::map<std::string, std::string>{{"name", "x"}}), std::nullopt},
      {upper, std::nullopt},
      {service("Second", std::map<std::string, std::string>{{"pid", "abcdef01"}}), std::nullopt},
  });
  auto found = client.browser().found();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.at("abcdef01"), upper);  // the first of two with one id wins
  // A Mac that stops announcing is forgotten at the next result set.
  discovery->announce({});
  EXPECT_TRUE(client.browser().found().empty());
  discovery->report("failed", "sem rede");
  discovery->report("waiting", "sem rota");
  discovery->report("ready", "");  // every other state is not logged
  EXPECT_EQ(lines, (std::vector<std::string>{"pareamento por código · busca Bonjour falhou · sem rede",
                                             "pareamento por código · busca Bonjour esperando · sem rota"}));
}

TEST_F(VornPairingClientTest, AMacAlreadyFoundIsUsedAtOnceWhateverTheCaseOfItsId) {
  std::string upperId = secret.pairId();
  for (auto& c : upperId) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Announced without an address: the attempt then fails at resolution.
  discovery->announce({{service("Studio", std::map<std::string, std::string>{{"pid", upperId}}), std::nullopt}});
  client.start();
  const auto before = corvane::HostClock::now();
  pair();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(corvane::HostClock::now(), before);
  EXPECT_EQ(error(), VornPairingError::of(VornPairingError::Kind::unreachable));
  EXPECT_EQ(discovery->resolutions(), 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"pareamento por código · Mac achado na rede · trocando provas",
                                             "pareamento por código · conexão falhou"}));
}

TEST(VornPairingAddress, UrlsOfEndpointsAndPassThrough) {
  using E = VornPairingEndpoint;
  struct Case {
    E endpoint;
    std::optional<std::string> url;
  };
  const std::vector<Case> cases = {
      {E::ofHost(E::HostKind::ipv4, "192.168.1.5", 4820), "wss://192.168.1.5:4820/"},
      {E::ofHost(E::HostKind::ipv4, "192.168.1.5%en0", 4821), "wss://192.168.1.5:4821/"},
      {E::ofHost(E::HostKind::ipv4, "%%192.168.1.5%en0", 1), "wss://192.168.1.5:1/"},
      {E::ofHost(E::HostKind::name, "studio.local", 4820), "wss://studio.local:4820/"},
      {E::ofHost(E::HostKind::ipv6, "fe80::1", 4820), std::nullopt},
      {E::ofUrl("wss://a:1/"), std::nullopt},
      {E::ofService(service("Studio", std::nullopt)), std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = VornPairingAddress::url(c.endpoint);
    EXPECT_EQ(url ? std::optional(url->url) : std::nullopt, c.url) << c.endpoint.host;
  }
  // Resolving a host and port or a URL asks the discovery nothing.
  asio::io_context ctx;
  MemoryServiceDiscovery discovery;
  std::vector<VornPairingResult<E>> out;
  for (const auto& e : {E::ofHost(E::HostKind::ipv4, "10.0.0.1", 5), E::ofUrl("wss://a:1/")})
    asio::co_spawn(
        ctx,
        [&, e]() -> asio::awaitable<void> {
          auto resolving = VornPairingAddress::resolve(e, discovery);
          out.push_back(co_await std::move(resolving));
        },
        asio::detached);
  ctx.run();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::get<E>(out[0]), E::ofHost(E::HostKind::ipv4, "10.0.0.1", 5));
  EXPECT_EQ(std::get<E>(out[1]), E::ofUrl("wss://a:1/"));
  EXPECT_EQ(discovery.resolutions(), 0);
}

TEST_F(VornPairingClientTest, AChallengeProvedForAnotherCertificateIsUntrusted) {
  FakeMac mac(ctx, [this](const std::string& text, const std::string&) -> std::optional<std::string> {
    if (text.find("pair_hello") == std::string::npos) return std::nullopt;
    return challengeTo(text, secret, std::string(64, 'a'));  // right secret, wrong certificate
  });
  announceMac(mac.port());
  pair();
  ASSERT_TRUE(pump([&] { return outcome && mac.peerClosed; }));
  EXPECT_EQ(error(), VornPairingError::of(VornPairingError::Kind::untrustedMac));
  ASSERT_EQ(mac.received.size(), 1u);  // the hello; no proof was sent
  EXPECT_TRUE(logged("pareamento por código · conexão ready"));
  EXPECT_TRUE(logged("pareamento por código · prova do Mac não confere com o certificado"));
}

TEST_F(VornPairingClientTest, AnExchangeStillRunningAtTenSecondsTimesOutAndItsConnectionEnds) {
  FakeMac mac(ctx, [](const std::string&, const std::string&) { return std::nullopt; });  // never answers
  announceMac(mac.port());
  pair();
  ASSERT_TRUE(pump([&] { return mac.received.size() == 1; }));
  EXPECT_FALSE(outcome);
  driver.runFor(VornPairingClient::exchangeTimeout);
  ASSERT_TRUE(pump([&] { return outcome && mac.peerClosed; }));
  EXPECT_EQ(error(), VornPairingError::of(VornPairingError::Kind::timedOut));
  EXPECT_TRUE(logged("pareamento por código · conexão cancelled"));
  EXPECT_TRUE(logged("pareamento por código · troca passou do prazo"));
  EXPECT_FALSE(corvane::earliestDeadline());
}

TEST_F(VornPairingClientTest, ACloseOrBinaryMessageEndsTheExchangeAsClosed) {
  for (std::string kind : {"!close", "!binary"}) {
    FakeMac mac(ctx, [kind](const std::string&, const std::string&) { return kind; });
    announceMac(mac.port());
    outcome.reset();
    pair();
    ASSERT_TRUE(pump([&] { return outcome.has_value() && mac.peerClosed; })) << kind;
    EXPECT_EQ(error(), VornPairingError::of(VornPairingError::Kind::closed)) << kind;
  }
}

TEST_F(VornPairingClientTest, TheWholeRoadWithAFakeMacThatKnowsTheCode) {
  FakeMac mac(ctx, [this](const std::string& text, const std::string& fp) -> std::optional<std::string> {
    if (text.find("pair_hello") != std::string::npos) return challengeTo(text, secret, fp);
    return R"({"type":"pair_ok","token":"tok","host":"127.0.0.1","hosts":["127.0.0.1"],"port":4820,"fp":")" +
           fp + R"("})";
  });
  announceMac(mac.port());
  pair();
  ASSERT_TRUE(pump([&] { return outcome && mac.peerClosed; }));
  ASSERT_TRUE(std::holds_alternative<VornPairingGrant>(*outcome));
  EXPECT_EQ(std::get<VornPairingGrant>(*outcome).fingerprint, mac.identity.fingerprint);
  EXPECT_TRUE(logged("pareamento por código · aceito por '127.0.0.1'"));  // no name: the host
  ASSERT_EQ(mac.received.size(), 2u);
}

}  // namespace vornpairingclienttest
