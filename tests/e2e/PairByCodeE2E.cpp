// Pairing by code end to end on loopback: the engine in this process opens its
// pairing window on its TLS viewer server and announces the window's pair id
// through the folder registry; the kit's pairing client (and then the built
// `tethra pair-code`) finds it there, proves the code and gets the grant,
// whose settings then open an authenticated, pinned connection.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <filesystem>
#include <mutex>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Server/FolderAdvertiser.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "ProgramRun.h"
#include "TethraKit/Pairing/VornPairingClient.h"
#include "TlsDevice.h"
#include "../../mac-daemon/Tests/CorvaneEngineTests/Server/TestTls.h"

// Each file keeps its names to itself: the files here build together.
namespace pair_by_code_e2e_unit {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace pairbycodee2e {

constexpr std::string_view accessToken = "0123456789abcdef0123";
using Outcome = tethra::VornPairingResult<tethra::VornPairingGrant>;
using tethra::VornPairingError;

class PairByCodeE2E : public ::testing::Test {
 protected:
  asio::io_context ctx;
  std::unique_ptr<corvane::VirtualTimeDriver> driver = std::make_unique<corvane::VirtualTimeDriver>(ctx);
  fs::path registry, deviceHome;
  corvane::TlsServerIdentity identity = testtls::makeIdentity();
  std::string fingerprint = testtls::fingerprintOfPem(identity.certificatePem);
  std::shared_ptr<corvane::Engine> engine;
  std::vector<std::string> kitLines;
  std::unique_ptr<tethra::VornPairingClient> client;

  void SetUp() override {
    static int runs = 0;
    const std::string stem = "vpc-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
    registry = fs::temp_directory_path() / (stem + "r");
    deviceHome = fs::temp_directory_path() / (stem + "d");
    fs::remove_all(registry);
    fs::remove_all(deviceHome);
    fs::create_directories(deviceHome);
    corvane::DaemonConfig config(std::string(accessToken), "127.0.0.1", 0, 60, 1000, 0.6, 8'000'000, std::nullopt,
                                 180, 10);
    corvane::Engine::ServerSetup setup;
    setup.identity = identity;
    setup.advertiser = std::make_shared<corvane::FolderAdvertiser>(registry, nullptr);
    std::string error;
    engine = corvane::Engine::make(ctx, std::move(config), std::move(setup), corvane::Engine::Collaborators{}, error);
    ASSERT_TRUE(engine) << error;
    engine->callbacks().tlsFingerprint = fingerprint;
    engine->start();
    engine->announce(corvane::MacAnnouncement{"Mac de teste", "Mac15,3", "1.0", std::nullopt});
    client = std::make_unique<tethra::VornPairingClient>(
        std::make_shared<platform::FolderServiceRegistry>(registry),
        [this](const std::string& line) { kitLines.push_back(line); });
  }
  void TearDown() override {
    if (client) client->stop();
    if (engine) engine->disconnect();
    driver->poll();
    fs::remove_all(registry);
    fs::remove_all(deviceHome);
  }

  uint16_t port() { return engine->viewerServer()->port(); }
  corvane::VornPairingGrant grant() {
    return corvane::VornPairingGrant{std::string(accessToken), {"127.0.0.1"}, port(), fingerprint, "Mac de teste"};
  }
  // Runs the engine and the kit on this thread without moving virtual time.
  bool pump(const std::function<bool()>& done, std::chrono::seconds limit = 15s) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < giveUp)
      if (driver->poll() == 0) std::this_thread::sleep_for(1ms);
    return done();
  }
  std::shared_ptr<std::optional<Outcome>> pair(corvane::VornPairingSecret secret) {
    auto out = std::make_shared<std::optional<Outcome>>();
    asio::co_spawn(
        ctx,
        [this, secret, out]() -> asio::awaitable<void> {
          auto pairing = client->pair(secret);
          *out = co_await std::move(pairing);
        },
        asio::detached);
    return out;
  }
  bool kitLogged(std::string_view line) const {
    return std::find(kitLines.begin(), kitLines.end(), line) != kitLines.end();
  }
};

TEST_F(PairByCodeE2E, TheKitPairsByTheCodeAndItsSettingsAreAuthenticatedOverThePinnedCertificate) {
  const auto secret = corvane::VornPairingSecret::random();
  ASSERT_TRUE(engine->openPairing(secret, grant()));
  auto outcome = pair(secret);
  ASSERT_TRUE(pump([&] { return outcome->has_value(); }));
  ASSERT_TRUE(std::holds_alternative<tethra::VornPairingGrant>(**outcome));
  const auto& g = std::get<tethra::VornPairingGrant>(**outcome);
  EXPECT_EQ(g.token, accessToken);
  EXPECT_EQ(g.fingerprint, fingerprint);
  EXPECT_EQ(g.name, "Mac de teste");
  EXPECT_TRUE(kitLogged("pareamento por código · aceito por 'Mac de teste'"));
  for (const auto& line : kitLines) EXPECT_EQ(line.find(accessToken), std::string::npos) << line;

  // The settings reach the Mac whose certificate the exchange bound.
  const auto settings = g.config();
  EXPECT_EQ(settings.port, port());
  ASSERT_TRUE(settings.fingerprint);
  auto device = corvane::e2e::driveDevice(nullptr, [&] { driver->poll(); },
                                          [&] { return std::make_unique<corvane::e2e::TlsDevice>(settings.port); });
  EXPECT_EQ(device->pinned, *settings.fingerprint);
  auto answer = corvane::e2e::driveDevice(device.get(), [&] { driver->poll(); }, [&] {
    device->send(boost::json::object{{"type", "hello"}, {"token", settings.token}, {"device", "iPhone"},
                                     {"protocol", 4}, {"screenWidth", 390}, {"screenHeight", 844}});
    return device->readType("auth_ok");
  });
  EXPECT_TRUE(answer);
}

TEST_F(PairByCodeE2E, ACodeOfAnotherSecretFindsNoMacInTenSeconds) {
  const auto secret = corvane::VornPairingSecret::random();
  ASSERT_TRUE(engine->openPairing(secret, grant()));
  auto outcome = pair(corvane::VornPairingSecret(secret.value ^ 0x10));
  ASSERT_TRUE(pump([&] { return client->browser().waiting() == 1; }));
  driver->runFor(tethra::VornPairingClient::findTimeout);
  ASSERT_TRUE(outcome->has_value());
  EXPECT_EQ(std::get<VornPairingError>(**outcome), VornPairingError::of(VornPairingError::Kind::macNotFound));
  EXPECT_EQ(client->browser().waiting(), 0u);
}

TEST_F(PairByCodeE2E, AfterFiveWrongProofsTheKitIsRefusedAsExhausted) {
  const auto secret = corvane::VornPairingSecret::random();
  ASSERT_TRUE(engine->openPairing(secret, grant()));
  // A test client that knows the pair id but proves another code.
  const corvane::VornPairingSecret wrong(secret.value ^ 1);
  int refusedForProof = 0;
  bool done = false;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < corvane::VornPairingWindow::maximumFailures; ++i) {
          auto ex = co_await asio::this_coro::executor;
          tethra::VornPairingSocket socket(ex, tethra::VornPairingEndpoint::ofUrl("wss://127.0.0.1:" +
                                                                                    std::to_string(port()) + "/"),
                                           nullptr);
          auto opening = socket.start();
          if (co_await std::move(opening)) break;
          const auto nonce = tethra::VornPairingExchange::freshNonce();
          auto hello = socket.send(tethra::VornPairingOutgoing::hello(secret.pairId(), nonce).text());
          co_await std::move(hello);
          auto receiving = socket.receive();
          auto challenge = co_await std::move(receiving);
          auto parsed = tethra::VornPairingIncoming::parse(std::get<std::string>(challenge));
          if (!parsed) break;
          auto proof = wrong.appProof(nonce, parsed->nonce, *socket.fingerprint());
          auto proving = socket.send(tethra::VornPairingOutgoing::proof({proof.begin(), proof.end()}).text());
          co_await std::move(proving);
          auto answering = socket.receive();
          auto answer = co_await std::move(answering);
          auto refusal = tethra::VornPairingIncoming::parse(std::get<std::string>(answer));
          if (refusal && refusal->refusal == corvane::VornPairingRefusal::proof) ++refusedForProof;
          socket.cancel();
        }
        done = true;
      },
      asio::detached);
  ASSERT_TRUE(pump([&] { return done; }));
  EXPECT_EQ(refusedForProof, corvane::VornPairingWindow::maximumFailures);
  auto outcome = pair(secret);
  ASSERT_TRUE(pump([&] { return outcome->has_value(); }));
  EXPECT_EQ(std::get<VornPairingError>(**outcome), VornPairingError::refused(corvane::VornPairingRefusal::exhausted));
  EXPECT_TRUE(kitLogged("pareamento por código · recusado pelo Mac (exhausted)"));
}

TEST_F(PairByCodeE2E, AMacWithNoWindowOpenClosesTheConnection) {
  // A stale record still names the id, but the Mac has no window open.
  const auto secret = corvane::VornPairingSecret::random();
  platform::FolderServiceRegistry(registry).publish(
      platform::RegisteredService{"Stale", "_vorn._tcp", port(), "127.0.0.1", {{"pid", secret.pairId()}}});
  auto outcome = pair(secret);
  ASSERT_TRUE(pump([&] { return outcome->has_value(); }));
  EXPECT_EQ(std::get<VornPairingError>(**outcome), VornPairingError::of(VornPairingError::Kind::closed));
  EXPECT_TRUE(kitLogged("pareamento por código · conexão fechada no meio"));
}

TEST_F(PairByCodeE2E, TethraPairsByTheTypedCodeAndSavesTheMac) {
  const auto secret = corvane::VornPairingSecret::random();
  ASSERT_TRUE(engine->openPairing(secret, grant()));
  // The code as a person types it: lower case, blanks instead of dashes.
  std::string typed = secret.manualCode();
  for (auto& c : typed) c = c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> seen;
  engine->callbacks().onDeviceSeen = [&](const std::string& id, const std::optional<std::string>&) {
    seen.push_back(id);
  };
  corvane::e2e::ProgramRun run(VORN_TETHRA_PROGRAM, deviceHome, {"pair-code", typed}, "pair-code",
                      {"VORN_SERVICE_REGISTRY=" + registry.string()});
  ASSERT_TRUE(pump([&] { return run.ended(); }, 30s)) << run.errors();
  EXPECT_EQ(run.exitCode(), 0) << run.errors();
  EXPECT_EQ(run.output(), "paired with Mac de teste\n");
  // The device said hello right after pairing: the Mac lists it before any connect.
  EXPECT_EQ(seen.size(), 1u);
  const auto log = corvane::e2e::fileText(deviceHome / "Library" / "Logs" / "VornViewer.log");
  EXPECT_NE(log.find("pareamento por código · aceito por 'Mac de teste'"), std::string::npos) << log;
  EXPECT_EQ(log.find(accessToken), std::string::npos);
  EXPECT_EQ(run.output().find(accessToken), std::string::npos);

  // The saved Mac connects: `tethra connect` is authenticated with the granted token.
  corvane::e2e::ProgramRun connect(VORN_TETHRA_PROGRAM, deviceHome, {"connect"}, "connect");
  ASSERT_TRUE(pump([&] { return connect.ended(); }, 30s)) << connect.errors();
  EXPECT_EQ(connect.exitCode(), 0) << connect.errors();
  EXPECT_NE(connect.output().find("name: "), std::string::npos) << connect.output();

  // A code that no Mac announces fails after the search time.
  corvane::e2e::ProgramRun wrong(VORN_TETHRA_PROGRAM, deviceHome, {"pair-code", "nonsense"}, "wrong");
  EXPECT_EQ(wrong.exitCode(), 2);
}

}  // namespace pairbycodee2e

}  // namespace pair_by_code_e2e_unit
