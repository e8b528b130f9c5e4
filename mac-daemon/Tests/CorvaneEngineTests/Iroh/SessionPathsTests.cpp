// The session path records in virtual time: the watcher's refreshes of tunnel
// and Tailscale paths, the lines they log, the summary at the end, and when
// the watcher runs at all.
#include <gtest/gtest.h>
#include <pthread.h>

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/ContextThreads.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Iroh/SessionPaths.h"
#include "CorvaneEngine/Iroh/TailscaleStatus.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kStatus = R"({"Peer":{"nodekey:a":{"TailscaleIPs":["100.101.1.2","fd7a:115c:a1e0::2"],)"
                            R"("Active":true,"CurAddr":"198.51.100.7:41641","Relay":"fra"}}})";

struct Paths : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::vector<std::string> lines;
  int statusReads = 0;
  SessionPaths::Status status = [] { return std::optional<std::string>(); };
  std::shared_ptr<SessionPaths> paths;

  void make() {
    paths = SessionPaths::make(
        ctx.get_executor(),
        [this] {
          ++statusReads;
          return status();
        },
        &HostClock::now, [](std::function<void()> job) { job(); });
    paths->setLog([this](const std::string& l) { lines.push_back(l); });
  }
  std::vector<std::string> matching(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // A second of video for the summary.
  void carry(ViewerId link) { paths->noteSample(link, 20, 35, false, 250'000); }
};

TEST_F(Paths, ATunnelSessionLogsEachPathChangeAndSharesItsTimeInTheSummary) {
  make();
  std::vector<TunnelPath> answers{TunnelPath::unread, TunnelPath::relay, TunnelPath::relay, TunnelPath::direct};
  std::size_t asked = 0;
  paths->setTunnelReader([&](ViewerId link) -> std::optional<TunnelPath> {
    EXPECT_EQ(link, 7u);
    const auto p = answers[std::min(asked, answers.size() - 1)];
    ++asked;
    return p;
  });
  paths->begin(7, "iPhone", std::nullopt, DeviceNetwork{DeviceNetwork::Interface::cellular}, ViewerTransport::iroh);
  paths->watch();
  paths->watch();  // one watcher
  driver.poll();
  EXPECT_EQ(asked, 1u);  // the first refresh runs at once
  for (int i = 0; i < 4; ++i) driver.runFor(10s);
  EXPECT_EQ(asked, 5u);
  EXPECT_EQ(matching("caminho:"),
            (std::vector<std::string>{"caminho: iPhone tunnel → relay", "caminho: iPhone tunnel → direto"}));
  EXPECT_EQ(statusReads, 0);  // no Tailscale session: the tool never runs
  auto e = paths->entry(7);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->address, ConnectionAddress::Kind::tunnel);
  EXPECT_EQ(e->stats.networks, std::vector<std::string>{"celular"});

  carry(7);
  paths->end(7);
  ASSERT_EQ(matching("sessão:").size(), 1u);
  const auto summary = matching("sessão:").front();
  EXPECT_EQ(summary.rfind("sessão: iPhone · tunnel · ", 0), 0u) << summary;
  EXPECT_NE(summary.find("sem leitura 25 % / relay 50 % / direto 25 %"), std::string::npos) << summary;
  EXPECT_NE(summary.find("rede celular"), std::string::npos) << summary;

  // The watcher ends at its next check and a new tunnel session gets a new one.
  EXPECT_TRUE(paths->isWatching());
  driver.runFor(10s);
  EXPECT_FALSE(paths->isWatching());
  EXPECT_EQ(asked, 5u);
  paths->begin(8, "iPad", std::nullopt, std::nullopt, ViewerTransport::iroh);
  paths->watch();
  EXPECT_TRUE(paths->isWatching());
}

// The 10 s count a sleep of the Mac: the refresh the Mac slept through runs at wake.
TEST_F(Paths, TheRefreshesWaitCountsASleepOfTheMac) {
  make();
  std::size_t asked = 0;
  paths->setTunnelReader([&](ViewerId) -> std::optional<TunnelPath> {
    ++asked;
    return TunnelPath::direct;
  });
  paths->begin(7, "iPhone", std::nullopt, std::nullopt, ViewerTransport::iroh);
  paths->watch();
  driver.poll();
  ASSERT_EQ(asked, 1u);
  driver.runFor(2s);
  driver.sleepMachine(10s);
  driver.runFor(1ms);
  EXPECT_EQ(asked, 2u);
  paths->end(7);
}

TEST_F(Paths, AStandInToolListingTheDevicesAddressGivesItsPathLine) {
  const fs::path tool = fs::temp_directory_path() / ("tailscale-stand-in-" + std::to_string(::getpid()));
  {
    std::ofstream script(tool);
    script << "#!/bin/sh\ncat <<'EOF'\n" << kStatus << "\nEOF\n";
  }
  fs::permissions(tool, fs::perms::owner_all);
  platform::ProcessRunner runner;
  status = [&] { return TailscaleStatus::read(runner, tool, {}); };
  make();
  paths->begin(1, "iPad", "100.101.1.2", std::nullopt, ViewerTransport::websocket);
  paths->begin(2, "Mac mini", "100.101.9.9", std::nullopt, ViewerTransport::websocket);
  paths->begin(1, "other", "192.168.1.4", std::nullopt, ViewerTransport::websocket);  // the first record stays
  paths->watch();
  driver.poll();
  EXPECT_EQ(statusReads, 1);  // one reading serves every session
  EXPECT_EQ(matching("caminho:"), std::vector<std::string>{"caminho: iPad 100.101.1.2 → direto 198.51.100.7:41641"});
  driver.runFor(10s);
  EXPECT_EQ(statusReads, 2);
  EXPECT_EQ(matching("caminho:").size(), 1u);  // the same path again logs nothing
  const auto e = paths->entry(1);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->device, "iPad");
  EXPECT_EQ(e->address, ConnectionAddress::Kind::tailscale);
  ASSERT_TRUE(e->path);
  EXPECT_EQ(e->path->kind, TailscalePeerPath::Kind::direct);
  EXPECT_FALSE(paths->entry(2)->path);  // not among the peers: unread, skipped
  fs::remove(tool);
}

TEST_F(Paths, AnIPv4DeviceNamedInMappedFormIsClassedAndFollowedByItsIPv4) {
  status = [] { return std::optional<std::string>(kStatus); };
  make();
  paths->begin(1, "iPad", "::ffff:100.101.1.2", std::nullopt, ViewerTransport::websocket);
  paths->begin(2, "iMac", "::ffff:192.168.1.4", std::nullopt, ViewerTransport::websocket);
  paths->begin(3, "here", "::ffff:127.0.0.1", std::nullopt, ViewerTransport::websocket);
  paths->begin(4, "far", "2001:db8::1", std::nullopt, ViewerTransport::websocket);
  EXPECT_EQ(paths->entry(1)->address, ConnectionAddress::Kind::tailscale);
  EXPECT_EQ(paths->entry(2)->address, ConnectionAddress::Kind::lan);
  EXPECT_EQ(paths->entry(3)->address, ConnectionAddress::Kind::loopback);
  EXPECT_EQ(paths->entry(4)->address, ConnectionAddress::Kind::ipv6);
  EXPECT_TRUE(paths->watchesPaths());
  paths->watch();
  driver.poll();
  EXPECT_EQ(statusReads, 1);
  EXPECT_EQ(matching("caminho:"), std::vector<std::string>{"caminho: iPad 100.101.1.2 → direto 198.51.100.7:41641"});
  carry(2);
  paths->end(2);
  ASSERT_EQ(matching("sessão:").size(), 1u);
  EXPECT_EQ(matching("sessão:").front().rfind("sessão: iMac · lan · ", 0), 0u) << matching("sessão:").front();
}

TEST_F(Paths, AMissingToolIsSaidOnceAcrossSessions) {
  platform::ProcessRunner runner;
  status = [&] { return TailscaleStatus::read(runner, "/nonexistent/vorn/tailscale", {}); };
  make();
  paths->begin(1, "iPad", "100.101.1.2", std::nullopt, ViewerTransport::websocket);
  paths->watch();
  driver.runFor(25s);
  paths->end(1);  // no video carried: no summary
  driver.runFor(20s);
  EXPECT_FALSE(paths->isWatching());
  paths->begin(2, "iPhone", "100.101.1.3", std::nullopt, ViewerTransport::websocket);
  paths->watch();
  driver.runFor(25s);
  EXPECT_GE(statusReads, 6);
  EXPECT_EQ(lines, std::vector<std::string>{std::string(SessionPaths::unreadLine)});
  paths->end(2);
  paths->end(2);  // twice, or never begun: nothing
  paths->end(99);
}

TEST_F(Paths, ALocalSessionNeverRunsTheToolYetIsSummedUp) {
  status = [] { return std::optional<std::string>(kStatus); };
  make();
  paths->begin(3, "iPad", "192.168.1.4", DeviceNetwork{DeviceNetwork::Interface::wifi}, ViewerTransport::websocket);
  paths->watch();
  EXPECT_FALSE(paths->isWatching());
  driver.runFor(60s);
  EXPECT_EQ(statusReads, 0);
  paths->noteNetwork(3, DeviceNetwork{DeviceNetwork::Interface::wired});
  paths->noteNetwork(99, DeviceNetwork{DeviceNetwork::Interface::wired});  // no record: nothing
  carry(3);
  paths->end(3);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("sessão: iPad · lan · ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("rede wifi→cabo"), std::string::npos) << lines[0];
}

TEST_F(Paths, TheWatcherHoldsTheRecordsOnlyWeakly) {
  make();
  paths->begin(1, "iPad", std::nullopt, std::nullopt, ViewerTransport::iroh);
  paths->watch();
  driver.poll();
  std::weak_ptr<SessionPaths> weak = paths;
  paths.reset();
  EXPECT_TRUE(weak.expired());
  driver.runUntilIdle();  // the pending wait ends the loop
}

// In real time: nobody waits on the Tailscale tool's answer, so its pipe is read on a thread at the
// utility level, away from the engine's threads.
TEST(PathsLevel, TheToolsAnswerIsReadOnAThreadAtTheUtilityLevel) {
  ASSERT_FALSE(HostClock::isVirtual());
  boost::asio::io_context ctx;
  struct Seen {
    std::string name;
    int nice = 99;
  };
  auto read = std::make_shared<std::promise<Seen>>();
  auto once = std::make_shared<std::once_flag>();
  auto paths = SessionPaths::make(
      ctx.get_executor(),
      [read, once] {
        std::call_once(*once, [&] {
          char buf[16] = {};
          ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
          read->set_value(Seen{buf, ThreadPriority::currentNice()});
        });
        return std::optional<std::string>(kStatus);
      },
      &HostClock::now, ContextThreads::runner(ctx));
  std::vector<std::string> lines;
  paths->setLog([&](const std::string& l) { lines.push_back(l); });
  paths->begin(1, "iPad", "100.101.1.2", std::nullopt, ViewerTransport::websocket);
  paths->watch();
  auto seen = read->get_future();
  for (int i = 0; i < 3000 && lines.empty(); ++i) ctx.run_for(std::chrono::milliseconds(10));
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const auto s = seen.get();
  EXPECT_EQ(s.name, "vorn.tailscale");
  EXPECT_EQ(s.nice, ThreadPriority::niceFor(QueuePriority::utility));
  EXPECT_EQ(lines, std::vector<std::string>{"caminho: iPad 100.101.1.2 → direto 198.51.100.7:41641"});
  paths->end(1);
}

}  // namespace
}  // namespace corvane
