// The problem card's causes, the device's network watch, and the equality of
// the client's small records.
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <sched.h>

#include <boost/asio/io_context.hpp>

#include "TethraKit/Client/ClientRecords.h"
#include "TethraKit/Connection/ConnectionProblems.h"
#include "TethraKit/Connection/NetworkWatch.h"
#include "TethraKit/Files/FindChannel.h"

using namespace tethra;

namespace connectionproblemstest {
using Cause = ConnectionProblem::Cause;
using Action = ConnectionProblem::Action;
std::vector<Cause> causesOf(const std::vector<ConnectionProblem>& problems) {
  std::vector<Cause> out;
  for (const auto& p : problems) out.push_back(p.cause);
  return out;
}
}  // namespace connectionproblemstest

using namespace connectionproblemstest;

TEST(ConnectionProblems, EachVerdictListsItsCausesInOrder) {
  using R = MacReachability;
  using K = TailscaleAdvice::Kind;
  struct Row {
    R verdict;
    std::optional<TailscaleAdvice> advice;
    std::vector<Cause> causes;
  };
  std::vector<Row> rows = {
      {R::unreachable, TailscaleAdvice{K::turnOn}, {Cause::tailscaleOff, Cause::macAsleep, Cause::macNoInternet, Cause::hostNotRunning}},
      {R::unreachable, TailscaleAdvice{K::restart}, {Cause::tailscaleStuck, Cause::macAsleep, Cause::macNoInternet, Cause::hostNotRunning}},
      {R::unreachable, TailscaleAdvice{K::offline}, {Cause::macAsleep, Cause::macNoInternet, Cause::hostNotRunning}},
      {R::unreachable, std::nullopt, {Cause::macAsleep, Cause::macNoInternet, Cause::hostNotRunning}},
      {R::macOffline, TailscaleAdvice{K::turnOn}, {Cause::macAsleep, Cause::macNoInternet, Cause::hostNotRunning}},
      {R::phoneOffline, std::nullopt, {Cause::phoneOffline}},
      {R::pairingProblem, std::nullopt, {Cause::pairing}},
      {R::macSetUpAgain, std::nullopt, {Cause::macSetUpAgain}},
      {R::connecting, std::nullopt, {}},
      {R::connected, std::nullopt, {}},
  };
  for (const auto& row : rows) {
    auto problems = ConnectionProblems::causes(row.verdict, row.advice, "Studio", "iPhone", true);
    EXPECT_EQ(causesOf(problems), row.causes) << int(row.verdict);
    EXPECT_EQ(ConnectionProblems::showsCard(row.verdict), !row.causes.empty()) << int(row.verdict);
  }
}

TEST(ConnectionProblems, AnUnresolvedNameIsSaidWithTheNamesOfTheRound) {
  struct Row {
    std::vector<std::string> hosts;
    std::optional<std::string> mac;
    std::string title;
    std::string detail;
  };
  const std::vector<Row> rows = {
      {{"studio.local"}, "Studio", "Studio\u2019s name wasn\u2019t found",
       "This iPhone couldn\u2019t look up studio.local. Pair again with a link from the Mac that names its address."},
      // Addresses are left out: only names can go unfound.
      {{"192.0.2.2", "studio.local", "mac.example", "fe80::1"}, std::nullopt, "Your Mac\u2019s name wasn\u2019t found",
       "This iPhone couldn\u2019t look up studio.local, mac.example. Pair again with a link from the Mac that names "
       "its address."},
      {{}, " ", "Your Mac\u2019s name wasn\u2019t found",
       "This iPhone couldn\u2019t look up the Mac\u2019s name. Pair again with a link from the Mac that names its "
       "address."},
  };
  for (const auto& row : rows) {
    const auto said = ConnectionProblems::nameNotFound(row.hosts, row.mac, "iPhone");
    EXPECT_EQ(said.title, row.title);
    EXPECT_EQ(said.detail, row.detail);
    EXPECT_EQ(said.symbol, "questionmark.circle");
  }
}

TEST(ConnectionProblems, TextsAreExactAndNameTheMacAndDevice) {
  auto problems = ConnectionProblems::causes(MacReachability::unreachable, TailscaleAdvice{TailscaleAdvice::Kind::turnOn},
                                             std::nullopt, "iPhone", false);
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0], (ConnectionProblem{Cause::tailscaleOff, "network.slash", "Tailscale is off on this iPhone",
                                            "Away from home, Wendrel reaches your Mac through Tailscale. Open it and turn it on.",
                                            Action::openTailscale}));
  EXPECT_EQ(problems[1].title, "Your Mac is asleep or turned off");
  EXPECT_EQ(problems[1].detail,
            "Wake it or turn it on. A MacBook with its lid closed sleeps, unless it\u2019s plugged in with an external display.");
  EXPECT_EQ(problems[2].detail, "Check that the Mac is on Wi\u2011Fi or Ethernet and can open a web page.");
  EXPECT_EQ(problems[3].title, "Wendrel Host isn\u2019t running");
  EXPECT_EQ(problems[3].detail, "Open Wendrel Host on the Mac. It stays in the menu bar so this iPhone can reach it.");
  EXPECT_FALSE(problems[3].action);  // this device cannot restart the host
  auto canRestart = ConnectionProblems::causes(MacReachability::macOffline, std::nullopt, "Studio", "iPad", true);
  EXPECT_EQ(canRestart[2].action, std::optional<Action>(Action::restartHost));
  EXPECT_EQ(canRestart[0].title, "Studio is asleep or turned off");

  auto pairing = ConnectionProblems::causes(MacReachability::pairingProblem, std::nullopt, "Studio", "iPhone", true);
  EXPECT_EQ(pairing[0], (ConnectionProblem{Cause::pairing, "lock.slash", "Studio doesn\u2019t recognize this iPhone",
                                           "The pairing was removed or changed on the Mac. Pair this iPhone again to reach it.",
                                           Action::pairAgain}));
  // A name of blanks and line breaks only is "your Mac".
  auto blank = ConnectionProblems::causes(MacReachability::macSetUpAgain, std::nullopt, " \n\t ", "iPhone", true);
  EXPECT_EQ(blank[0].title, "Your Mac was set up again");
  EXPECT_EQ(blank[0].detail, "This Mac was set up again. Pair it again to connect.");
  // White space beyond ASCII counts as blank too, at either end of a name.
  const struct {
    const char* name;
    const char* want;
  } names[] = {
      {"\u00a0\u2028\u3000", "Your Mac was set up again"},
      {"\u00a0Studio\u2029", "Studio was set up again"},
      {"\u0085 Office \u202f", "Office was set up again"},
      {"Ana\u00a0Mac", "Ana\u00a0Mac was set up again"},
  };
  for (const auto& n : names)
    EXPECT_EQ(ConnectionProblems::causes(MacReachability::macSetUpAgain, std::nullopt, n.name, "iPhone", true)[0].title,
              n.want)
        << n.name;
  EXPECT_EQ(ConnectionProblems::causes(MacReachability::phoneOffline, std::nullopt, "  Studio ", "iPad", true)[0].detail,
            "Turn on Wi\u2011Fi or mobile data to reach your Mac.");
  EXPECT_EQ(ConnectionProblem::actionTitle(Action::restartHost), "Restart Wendrel Host");
  EXPECT_EQ(ConnectionProblem::actionTitle(Action::pairAgain), "Pair Again");
  EXPECT_EQ(ConnectionProblem::actionTitle(Action::openTailscale), "Open Tailscale");
  EXPECT_EQ(ConnectionProblems::sheetTitle, "What might be wrong");
}

TEST(NetworkWatch, ReadsTheKindAndFamiliesFromTheInterfaces) {
  using I = DeviceNetwork::Interface;
  struct Row {
    std::vector<NetworkWatch::InterfaceAddress> addresses;
    DeviceNetwork expected;
  };
  std::vector<Row> rows = {
      {{{"lo", "127.0.0.1"}, {"wlan0", "192.168.1.5"}, {"wlan0", "fe80::1"}}, {I::wifi, false, false, true, false}},
      {{{"eth0", "10.0.0.2"}, {"eth0", "2001:db8::2"}}, {I::wired, false, false, true, true}},
      {{{"wwan0", "2001:db8::9"}}, {I::cellular, false, false, false, true}},
      {{{"tailscale0", "100.64.0.1"}, {"wlan0", "192.168.1.5"}}, {I::other, false, false, true, false}},
      {{{"lo", "::1"}}, {I::other, false, false, false, false}},
  };
  for (const auto& row : rows) EXPECT_EQ(NetworkWatch::fromInterfaces(row.addresses), row.expected);
}

TEST(NetworkWatch, TellsEachChangeOnceOnTheMainStrand) {
  boost::asio::io_context main;
  std::vector<DeviceNetwork> told;
  auto watch = NetworkWatch::make(main, [&](DeviceNetwork n) { told.push_back(n); });
  DeviceNetwork wifi{DeviceNetwork::Interface::wifi, false, false, true, false};
  DeviceNetwork cell{DeviceNetwork::Interface::cellular, true, false, true, false};
  watch->report(wifi);
  EXPECT_TRUE(told.empty());  // only on the main strand
  main.poll();
  watch->report(wifi);
  watch->report(cell);
  main.restart();
  main.poll();
  EXPECT_EQ(told, (std::vector<DeviceNetwork>{wifi, cell}));
  EXPECT_EQ(watch->current(), cell);
  watch->report(wifi);
  watch.reset();  // gone before its main-strand step: nothing is told
  main.restart();
  main.poll();
  EXPECT_EQ(told.size(), 2u);
}

// The monitor hears the kernel's notices: an interface and an address added to a network of the
// test's own (a new network namespace for one thread) reach `onChange` with no reading asked for.
TEST(NetworkWatch, ItsMonitorTellsAChangeOfTheMachinesNetwork) {
  std::optional<std::string> skipped;
  std::vector<DeviceNetwork> told;
  bool monitored = false;
  std::thread own([&] {
    // A network namespace is a thread's own: the test's interfaces touch nothing else.
    if (::unshare(CLONE_NEWNET) != 0) {
      skipped = std::string("no network namespace of its own: ") + std::strerror(errno);
      return;
    }
    boost::asio::io_context main;
    auto watch = NetworkWatch::make(main, [&](DeviceNetwork n) { told.push_back(n); });
    monitored = watch->startMonitor();
    if (!monitored) return;
    auto runFor = [&](std::chrono::milliseconds d, const std::function<bool()>& done) {
      const auto end = std::chrono::steady_clock::now() + d;
      while (!done() && std::chrono::steady_clock::now() < end) {
        main.restart();
        main.run_for(std::chrono::milliseconds(20));
      }
    };
    runFor(std::chrono::seconds(5), [&] { return !told.empty(); });
    // Forked from this thread, the commands work in its namespace.
    if (std::system("ip link add vw0 type veth peer name vw1 && ip addr add 10.77.0.2/24 dev vw0") != 0) {
      skipped = "ip cannot add a veth pair here";
      return;
    }
    runFor(std::chrono::seconds(10), [&] { return !told.empty() && told.back().hasIPv4; });
  });
  own.join();
  if (skipped) GTEST_SKIP() << *skipped;
  ASSERT_TRUE(monitored);
  ASSERT_GE(told.size(), 2u);
  EXPECT_FALSE(told.front().hasIPv4) << "a new namespace has only its loopback";
  EXPECT_TRUE(told.back().hasIPv4);
  EXPECT_EQ(told.back().interface, DeviceNetwork::Interface::other);
}

TEST(ClientRecordsEquality, FindRequestsAndClipboardRequestsCompareEveryField) {
  FindItem item;
  item.name = "a.txt";
  item.path = "/a.txt";
  FindRequest a{"/a.txt", 1, item};
  EXPECT_EQ(a, (FindRequest{"/a.txt", 1, item}));
  EXPECT_NE(a, (FindRequest{"/a.txt", 2, item}));
  EXPECT_NE(a, (FindRequest{"/a.txt", 1, std::nullopt}));
  EXPECT_EQ((FindRequest{"/a.txt", 1, std::nullopt}), (FindRequest{"/a.txt", 1, std::nullopt}));
  auto other = item;
  other.available = 5;  // the thirteenth field counts too
  EXPECT_NE(a, (FindRequest{"/a.txt", 1, other}));

  using CR = ClipboardRequest;
  EXPECT_EQ((CR{CR::Paste{3}}), (CR{CR::Paste{3}}));
  EXPECT_NE((CR{CR::Paste{3}}), (CR{CR::Paste{std::nullopt}}));
  EXPECT_NE((CR{CR::Image{3}}), (CR{CR::Paste{3}}));
  EXPECT_EQ((CR{CR::Copy{}}), (CR{CR::Copy{}}));
  EXPECT_NE((CR{CR::CopyToDevice{std::nullopt}}), (CR{CR::CopyToDevice{5}}));
}
