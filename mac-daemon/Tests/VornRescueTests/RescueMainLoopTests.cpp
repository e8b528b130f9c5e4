#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "RescueTestKit.h"
#include "VornRescue/Awaiting.h"
#include "VornRescue/RescueMainLoop.h"
#include "VornRescue/RescueServer.h"

namespace vorn::mainlooptests {

using namespace vorn::testkit;
using namespace std::chrono_literals;

// A server that runs until it is closed.
class FakeServer final : public RescueService {
 public:
  boost::asio::awaitable<void> acceptLoop() override {
    Starting<bool> start = [this](std::function<void(bool)> done) {
      if (closed)
        done(true);
      else
        wake = std::move(done);
    };
    co_await callback<bool>(std::move(start));
    loopEnded = true;
  }
  void close() override {
    closed = true;
    if (auto w = std::exchange(wake, nullptr)) w(true);
  }
  bool closed = false;
  bool loopEnded = false;
  std::function<void(bool)> wake;
};

struct MainLoopFixture : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  Scratch scratch;
  Lines lines;
  RescueLog log{ctx, scratch.path / "Logs" / "VornRescue.log", lines.sink()};
  HostFiles host{scratch.path};
  std::vector<RescueSetup> started;
  std::vector<std::shared_ptr<FakeServer>> servers;

  RescueMainLoop::Starter fakeStarter() {
    return [this](const RescueSetup& s) -> RescueMainLoop::Started {
      started.push_back(s);
      if (!s.keyBytes()) return std::string("badKey");
      servers.push_back(std::make_shared<FakeServer>());
      return std::static_pointer_cast<RescueService>(servers.back());
    };
  }
  fs::path setupFile() const { return host.files.directory / "rescue.json"; }
  void writeSetup(const RescueSetup& s, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    writeFile(setupFile(), s.serialized(), perms);
  }
  std::vector<std::string> since(std::size_t from) const {
    auto all = lines.all();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
};

using Said = std::vector<std::string>;

TEST_F(MainLoopFixture, TheLoopFollowsTheSetupFilePassByPass) {
  RescueMainLoop loop(host.files, log, fakeStarter(), 4242);
  boost::asio::co_spawn(ctx, loop.run(), boost::asio::detached);
  driver.poll();
  // No file yet: only the opening line, however long.
  driver.runFor(95s);
  EXPECT_EQ(lines.all(), Said{"socorro: processo aberto · pid 4242"});

  // Written between two passes: the server starts within one pass.
  auto a = setupWith(randomKeyHex(), {"n0"});
  writeSetup(a);
  driver.runFor(29s);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], a);
  EXPECT_EQ(lines.all().size(), 1u);

  // The same values written again (here with another layout): nothing happens.
  writeFile(setupFile(), "{\n  \"relays\": [\"n0\"],\n  \"key\": \"" + a.key + "\"\n}\n");
  driver.runFor(60s);
  EXPECT_EQ(started.size(), 1u);
  EXPECT_FALSE(servers[0]->closed);

  // One field changes: the old server goes, the new one comes, in the same pass.
  auto b = a;
  b.tokens = std::map<std::string, std::string>{{"https://relay.example/", "t"}};
  writeSetup(b);
  std::size_t mark = lines.all().size();
  driver.runFor(30s);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1], b);
  EXPECT_TRUE(servers[0]->closed);
  EXPECT_TRUE(servers[0]->loopEnded);
  EXPECT_EQ(since(mark), Said{"socorro desligado"});

  // Deleted: the server goes and the waiting line is said once.
  fs::remove(setupFile());
  mark = lines.all().size();
  driver.runFor(120s);
  EXPECT_TRUE(servers[1]->closed);
  EXPECT_EQ(since(mark), (Said{"socorro desligado", "socorro: esperando o host gravar rescue.json"}));

  // A key of the wrong length: the failure line at every pass.
  writeSetup(setupWith(std::string(62, 'a')));
  mark = lines.all().size();
  driver.runFor(90s);
  const std::string failed = "socorro: não subiu · badKey · tento de novo em 30 s";
  EXPECT_EQ(since(mark), (Said{failed, failed, failed}));
  EXPECT_EQ(servers.size(), 2u);

  // Gone while no server runs: nothing to say.
  fs::remove(setupFile());
  mark = lines.all().size();
  driver.runFor(90s);
  EXPECT_TRUE(since(mark).empty());
}

// While host control runs its tools the loop waits: a setup changed meanwhile is taken only after.
TEST_F(MainLoopFixture, TheLoopWaitsWhileHostControlRuns) {
  bool busy = true;
  std::vector<std::function<void()>> waiting;
  auto waitTurn = [&]() -> boost::asio::awaitable<void> {
    if (!busy) co_return;
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void()>(
        [&](auto handler) {
          auto held = std::make_shared<decltype(handler)>(std::move(handler));
          waiting.push_back([held] { std::move (*held)(); });
        },
        boost::asio::use_awaitable);
  };
  writeSetup(setupWith(randomKeyHex(), {"n0"}));
  RescueMainLoop loop(host.files, log, fakeStarter(), 5, waitTurn);
  boost::asio::co_spawn(ctx, loop.run(), boost::asio::detached);
  driver.runFor(95s);
  EXPECT_TRUE(started.empty()) << "no pass while host control runs";
  ASSERT_EQ(waiting.size(), 1u);
  busy = false;
  auto go = std::move(waiting.front());
  waiting.clear();
  go();
  driver.poll();
  EXPECT_EQ(started.size(), 1u);
}

TEST_F(MainLoopFixture, ASetupFileOthersCanReadIsNotUsedAndSaidOnce) {
  RescueMainLoop loop(host.files, log, fakeStarter(), 7);
  boost::asio::co_spawn(ctx, loop.run(), boost::asio::detached);
  auto a = setupWith(randomKeyHex());
  writeSetup(a, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  driver.runFor(95s);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(lines.count("socorro: rescue.json ignorado · legível por outros (modo 0644)"), 1);
  for (const auto& l : lines.all()) EXPECT_EQ(l.find(a.key), std::string::npos) << "the key is never logged";

  fs::permissions(setupFile(), fs::perms::owner_read | fs::perms::owner_write);
  driver.runFor(30s);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], a);

  // Owned by another user: refused the same way.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(setupFile().c_str(), 4321, static_cast<gid_t>(-1)), 0);
    driver.runFor(60s);
    EXPECT_EQ(lines.count("socorro: rescue.json ignorado · de outro usuário (uid 4321)"), 1);
    EXPECT_TRUE(servers[0]->closed) << "a refused file counts as absent";
  }
}

// The restart spacing belongs to the process, not to a server: a new server for a changed
// setup still counts the restart the old one granted.
TEST_F(MainLoopFixture, ARestartGrantedBeforeTheSetupChangedStillCounts) {
  StandInTools standIn{scratch.path / "tools"};
  const auto hostExe = fakeHostProgram(scratch.path);
  auto control =
      std::make_shared<HostControl>(boost::asio::make_strand(ctx), toolsFor(standIn, hostExe, scratch.path));
  auto restarts = std::make_shared<RestartGateBox>();
  const RescueServer::Agent agent{ctx, host.files, log, restarts, control};
  std::vector<std::shared_ptr<RescueServer>> real;
  RescueMainLoop loop(
      host.files, log,
      [&](const RescueSetup& s) -> RescueMainLoop::Started {
        auto result = RescueServer::start(s, agent, {"127.0.0.1:0"});
        if (auto* server = std::get_if<std::shared_ptr<RescueServer>>(&result)) {
          real.push_back(*server);
          return std::static_pointer_cast<RescueService>(*server);
        }
        return std::get<std::string>(result);
      },
      1);
  auto setup = setupWith(randomKeyHex());
  writeSetup(setup);
  boost::asio::co_spawn(ctx, loop.run(), boost::asio::detached);
  driver.poll();
  ASSERT_EQ(real.size(), 1u);

  Device d(ctx);
  host.trust(d.id(), "device-1");
  host.pair({{"device-1", true}});
  driver.runFor(20s);
  ASSERT_TRUE(d.dial(driver, real[0]->port(), real[0]->node()));
  d.sendHello(real[0]->node(), host.token, "device-1");
  EXPECT_EQ(d.next(driver), R"({"host":{"running":false},"type":"rescue_state"})");
  d.askRestart();  // T
  EXPECT_EQ(d.next(driver), R"({"how":"open","type":"restart_started"})");

  driver.runFor(5s);  // T + 5: the host writes a new setup
  setup.relays = {"none", "n0"};
  writeSetup(setup);
  driver.runFor(5s);  // T + 10: the loop's pass has replaced the server
  ASSERT_EQ(real.size(), 2u);
  EXPECT_EQ(lines.count("socorro desligado"), 1);
  Device e(ctx);
  host.trust(e.id(), "device-1");
  ASSERT_TRUE(e.dial(driver, real[1]->port(), real[1]->node()));
  e.sendHello(real[1]->node(), host.token, "device-1");
  EXPECT_EQ(e.next(driver), R"({"host":{"running":false},"type":"rescue_state"})");
  e.askRestart();
  EXPECT_EQ(e.next(driver), R"({"message":"too_soon","retryIn":50,"type":"error"})");
  // The first server's device was let go with its endpoint.
  EXPECT_TRUE(d.awaitClose(driver));
  real.back()->close();
  driver.poll();
}

TEST(RescueFilesReading, TheTokenIsTheStringUnderTokenAndEverythingElseIsEmpty) {
  Scratch scratch;
  HostFiles host{scratch.path};
  const auto config = host.files.directory / "config.json";
  const std::vector<std::pair<std::optional<std::string>, std::string>> rows = {
      {std::nullopt, ""},
      {"not json", ""},
      {R"(["token"])", ""},
      {R"({"port":4820})", ""},
      {R"({"token":12})", ""},
      {R"({"token":"abc","port":4820})", "abc"},
  };
  for (const auto& [text, token] : rows) {
    SCOPED_TRACE(text.value_or("(missing)"));
    fs::remove(config);
    if (text) writeFile(config, *text);
    EXPECT_EQ(host.files.token(), token);
  }
  // The trust book and the unlockable devices: empty when missing or unreadable, read afresh each time.
  EXPECT_EQ(host.files.trusted(), TrustedDevices{});
  writeFile(host.files.directory / "iroh-trusted.json", "{broken");
  EXPECT_EQ(host.files.trusted(), TrustedDevices{});
  host.trust("client-1", "device-1");
  EXPECT_TRUE(host.files.trusted().knows("client-1"));
  EXPECT_TRUE(host.files.unlockable().empty());
  host.pair({{"device-1", true}, {"device-2", false}});
  EXPECT_EQ(host.files.unlockable(), std::set<std::string>{"device-1"});
  host.pair({{"device-2", true}});
  EXPECT_EQ(host.files.unlockable(), std::set<std::string>{"device-2"});
}

// A FIFO where the setup file should be is no setup, read at once: the agent never waits for a
// writer (a reader held in its open is let go by one the test opens, so that the test ends).
TEST(RescueFilesReading, AFifoInTheSetupFilesPlaceIsNoSetupAndHoldsNothing) {
  Scratch scratch;
  HostFiles host{scratch.path};
  const auto setup = host.files.directory / std::string(corvane::Rescue::setupFileName);
  fs::create_directories(setup.parent_path());
  ASSERT_EQ(::mkfifo(setup.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] { return host.files.setup(); });
  const bool answered = read.wait_for(10s) == std::future_status::ready;
  while (read.wait_for(10ms) != std::future_status::ready) {
    const int fd = ::open(setup.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  EXPECT_TRUE(answered) << "the setup's reader waited for a writer";
  const auto got = read.get();
  EXPECT_FALSE(got.setup);
  EXPECT_TRUE(got.refusal.empty());
}

}  // namespace vorn::mainlooptests
