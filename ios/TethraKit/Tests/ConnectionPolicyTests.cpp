#include <gtest/gtest.h>

#include "TethraKit/Connection/AccountValues.h"
#include "TethraKit/Connection/ReachabilityText.h"
#include "TethraKit/Connection/TailscaleAdvice.h"
#include "platform/UserDefaults.h"

using namespace tethra;
using namespace std::chrono_literals;

TEST(TailscaleAdvice, RecognisesTailscaleAddressesAndNames) {
  struct Case {
    const char* host;
    bool tailscale;
  } cases[] = {
      {"100.64.0.1", true},          {"100.127.255.254", true},    {"100.128.0.1", false},
      {"100.63.0.1", false},         {"10.0.0.1", false},          {"FD7A:115C:A1E0::53", true},
      {"fd7a:115c:a1e0:ab12::1", true}, {"studio.tail1234.ts.net", true}, {"STUDIO.TS.NET", true},
      {"studio.local", false},       {"100.100.x.1.2", true},      {"100.100", false},
      {"ts.net", false},             {"fd7a:115c:a1e1::1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TailscaleAdvice::isTailscale(c.host), c.tailscale) << c.host;
}

TEST(TailscaleAdvice, AdviceByWaitTunnelAndNetwork) {
  using K = TailscaleAdvice::Kind;
  std::vector<std::string> viaTailscale{"192.168.1.20", "100.101.102.103"};
  std::vector<std::string> homeOnly{"192.168.1.20", "studio.local"};
  struct Case {
    std::vector<std::string> hosts;
    bool tunnelUp, online;
    double waiting;
    std::optional<K> advice;
  } cases[] = {
      {viaTailscale, false, false, 5.9, std::nullopt}, {viaTailscale, false, false, 6, K::offline},
      {homeOnly, true, false, 60, K::offline},         {viaTailscale, false, true, 5.9, std::nullopt},
      {viaTailscale, false, true, 6, K::turnOn},       {viaTailscale, true, true, 14.9, std::nullopt},
      {viaTailscale, true, true, 15, K::restart},      {homeOnly, false, true, 3600, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = TailscaleAdvice::advice(c.hosts, c.tunnelUp, c.online, c.waiting);
    EXPECT_EQ(got ? std::optional<K>(got->kind) : std::nullopt, c.advice) << c.waiting;
  }
  EXPECT_EQ(TailscaleAdvice{K::turnOn}.title("iPhone"), "Tailscale is off on this iPhone");
  EXPECT_EQ(TailscaleAdvice{K::restart}.title("iPhone"), "Can\u2019t reach your Mac through Tailscale");
  EXPECT_EQ(TailscaleAdvice{K::offline}.title("iPad"), "This iPad has no internet");
  EXPECT_EQ(TailscaleAdvice{K::offline}.detail(), "Turn on Wi\u2011Fi or mobile data to reach your Mac.");
  EXPECT_TRUE(TailscaleAdvice{K::turnOn}.opensTailscale());
  EXPECT_TRUE(TailscaleAdvice{K::restart}.opensTailscale());
  EXPECT_FALSE(TailscaleAdvice{K::offline}.opensTailscale());
}

TEST(TailscaleTunnel, UpOnlyOnATunnelInterfaceWithATailscaleAddress) {
  using L = std::vector<TailscaleTunnel::InterfaceAddress>;
  EXPECT_TRUE(TailscaleTunnel::isUp(L{{"utun4", "100.70.1.2"}}));
  EXPECT_TRUE(TailscaleTunnel::isUp(L{{"tailscale0", "100.70.1.2"}}));  // Linux's name for it
  EXPECT_TRUE(TailscaleTunnel::isUp(L{{"lo", "127.0.0.1"}, {"utun2", "fd7a:115c:a1e0::5"}}));
  EXPECT_FALSE(TailscaleTunnel::isUp(L{{"en0", "100.70.1.2"}}));
  EXPECT_FALSE(TailscaleTunnel::isUp(L{{"utun4", "10.0.0.2"}}));
  EXPECT_FALSE(TailscaleTunnel::isUp(L{}));
  // The machine's own list reads without failing and names its loopback numerically.
  auto own = TailscaleTunnel::interfaceAddresses();
  bool loopback = false;
  for (const auto& [name, address] : own) loopback = loopback || address == "127.0.0.1";
  EXPECT_TRUE(loopback);
}

TEST(MirrorPath, TitlesAndTunnelFlags) {
  struct Case {
    MirrorPath path;
    const char* title;
    bool tunnel;
  } cases[] = {{MirrorPath::localNetwork, "home network", false},
               {MirrorPath::tailscale, "Tailscale", false},
               {MirrorPath::tunnelDirect, "Wendrel Relay (direct)", true},
               {MirrorPath::tunnelRelay, "Wendrel Relay (via relay)", true},
               {MirrorPath::tunnel, "Wendrel Relay", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(MirrorPaths::title(c.path), c.title);
    EXPECT_EQ(MirrorPaths::isTunnel(c.path), c.tunnel);
  }
  EXPECT_EQ(MirrorPaths::tunnel(std::nullopt), MirrorPath::tunnel);
  EXPECT_EQ(MirrorPaths::tunnel(true), MirrorPath::tunnelRelay);
  EXPECT_EQ(MirrorPaths::tunnel(false), MirrorPath::tunnelDirect);
}

TEST(ReachabilityText, HeadlinesStatusLinesAndPlaceholders) {
  using R = MacReachability;
  struct Case {
    R verdict;
    std::optional<std::string> mac;
    const char* device;
    const char* headline;
    const char* status;
  } cases[] = {
      {R::connecting, std::nullopt, "iPhone", "Connecting to your Mac\u2026", "Connecting\u2026"},
      {R::connecting, "Studio", "iPhone", "Connecting to Studio\u2026", "Connecting\u2026"},
      {R::connected, "Studio", "iPhone", "Connected", "Connected"},
      {R::unreachable, " \n", "iPhone", "Can't reach your Mac", "Not reachable right now"},
      {R::macOffline, std::nullopt, "iPhone", "Your Mac is offline", "Offline"},
      {R::macOffline, "", "iPhone", "Your Mac is offline", "Offline"},
      {R::macOffline, "studio", "iPhone", "studio is offline", "Offline"},
      {R::phoneOffline, "Studio", "iPhone", "This iPhone has no internet", "This iPhone has no internet"},
      {R::phoneOffline, "Studio", "this iPad", "This iPad has no internet", "This iPad has no internet"},
      {R::pairingProblem, "Studio", "iPhone", "Pairing problem \u2014 pair this iPhone again",
       "Pairing problem \u2014 pair this iPhone again"},
      {R::pairingProblem, "Studio", "This iPad", "Pairing problem \u2014 pair this This iPad again",
       "Pairing problem \u2014 pair this This iPad again"},
      {R::macSetUpAgain, "  ", "iPhone", "Your Mac was set up again", "Set up again \u2014 pair it again"},
      {R::macSetUpAgain, " Studio ", "iPhone", "Studio was set up again", "Set up again \u2014 pair it again"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReachabilityText::headline(c.verdict, c.mac, c.device), c.headline);
    EXPECT_EQ(ReachabilityText::statusLine(c.verdict, std::nullopt, c.device), c.status);
    std::string placeholder = ReachabilityText::placeholder(c.verdict, c.mac, c.device);
    if (c.verdict == R::connected) {
      EXPECT_EQ(placeholder, "Waiting for the screen\u2026");
      EXPECT_NE(placeholder, c.headline);
    } else {
      EXPECT_EQ(placeholder, c.headline);
    }
  }
  EXPECT_EQ(ReachabilityText::statusLine(R::connected, MirrorPath::tunnelRelay, "iPhone"),
            "Connected via Wendrel Relay (via relay)");
  EXPECT_EQ(ReachabilityText::statusLine(R::connected, MirrorPath::localNetwork, "iPhone"), "Connected via home network");
}

TEST(PathUpgrade, HomeHostsOnlyWhenAwayOnWifiOrWire) {
  DeviceNetwork wifi, cellular, wired;
  wifi.interface = DeviceNetwork::Interface::wifi;
  cellular.interface = DeviceNetwork::Interface::cellular;
  wired.interface = DeviceNetwork::Interface::wired;
  std::vector<std::string> hosts{"100.101.102.103", "192.168.1.20", "studio.tail1.ts.net", "studio.local"};
  std::vector<std::string> home{"192.168.1.20", "studio.local"};
  EXPECT_EQ(PathUpgrade::homeHosts(MirrorPath::tailscale, wifi, hosts), home);
  EXPECT_EQ(PathUpgrade::homeHosts(MirrorPath::tunnelRelay, wired, hosts), home);
  EXPECT_TRUE(PathUpgrade::homeHosts(MirrorPath::tunnel, cellular, hosts).empty());
  EXPECT_TRUE(PathUpgrade::homeHosts(MirrorPath::localNetwork, wifi, hosts).empty());
  EXPECT_TRUE(PathUpgrade::homeHosts(std::nullopt, wifi, hosts).empty());
}

TEST(ReconnectBackoff, DoublesFromTwoSecondsUpToTheCeiling) {
  std::vector<double> delays;
  ReconnectBackoff b = ReconnectBackoff::reset();
  EXPECT_EQ(b.delay().count(), 0);
  for (int i = 0; i < 5; ++i) {
    b = b.next();
    delays.push_back(b.delay().count());
  }
  EXPECT_EQ(delays, (std::vector<double>{2, 4, 8, 15, 15}));
  EXPECT_EQ(ReconnectBackoff(-3).attempt, 0);
  EXPECT_EQ(ReconnectBackoff(-3).delay().count(), 0);
  EXPECT_EQ(ReconnectBackoff(40).delay().count(), 15);
  EXPECT_EQ(ReconnectBackoff(INT64_MAX).delay().count(), 15);
  EXPECT_EQ(ReconnectBackoff(3).delay(5s).count(), 5);
  EXPECT_EQ(ReconnectBackoff(2).delay(5s).count(), 4);
}

TEST(ProbeOutcome, AnswersOnceWhicheverComesFirst) {
  std::vector<bool> got;
  ProbeOutcome waitFirst;
  waitFirst.wait([&](bool r) { got.push_back(r); });
  waitFirst.answer(true);
  waitFirst.answer(false);
  ProbeOutcome answerFirst;
  answerFirst.answer(false);
  answerFirst.answer(true);
  answerFirst.wait([&](bool r) { got.push_back(r); });
  EXPECT_EQ(got, (std::vector<bool>{true, false}));
}

TEST(MacReachability, VerdictFromSignals) {
  using R = MacReachability;
  using S = MacReachabilities::Signals;
  auto now = corvane::HostClock::WallTime{} + std::chrono::hours(1000);
  struct Case {
    const char* name;
    S signals;
    R verdict;
  } cases[] = {
      {"connected wins over offline phone", {.isConnected = true, .isPhoneOnline = false}, R::connected},
      {"phone offline", {.isPhoneOnline = false, .failedRounds = 4}, R::phoneOffline},
      {"set up again wins over refusal", {.failedRounds = 1, .lastRoundRefused = true, .macSetUpAgain = true}, R::macSetUpAgain},
      {"refused", {.failedRounds = 1, .lastRoundRefused = true}, R::pairingProblem},
      {"no failed round", {}, R::connecting},
      {"silent 181 s", {.failedRounds = 3, .macSeenAt = now - 181s}, R::macOffline},
      {"silent exactly 180 s", {.failedRounds = 3, .macSeenAt = now - 180s}, R::unreachable},
      {"relay not reached", {.failedRounds = 3, .reachedRelay = false, .macSeenAt = now - 1h}, R::unreachable},
      {"relay reached", {.failedRounds = 3, .reachedRelay = true, .macSeenAt = now - 1h}, R::macOffline},
      {"never seen", {.failedRounds = 5}, R::unreachable},
      {"two rounds only", {.failedRounds = 2, .macSeenAt = now - 1h}, R::unreachable},
  };
  for (const auto& c : cases) EXPECT_EQ(MacReachabilities::verdict(c.signals, now), c.verdict) << c.name;
  EXPECT_EQ(MacReachabilities::retryCeiling(R::connecting), 15s);
  EXPECT_EQ(MacReachabilities::retryCeiling(R::unreachable), 30s);
  EXPECT_FALSE(MacReachabilities::keepsTrying(R::macSetUpAgain));
  EXPECT_TRUE(MacReachabilities::keepsTrying(R::pairingProblem));
  EXPECT_TRUE(MacReachabilities::isHostRefusal("device_not_trusted"));
  EXPECT_TRUE(MacReachabilities::isHostRefusal("token inv\u00e1lido"));
  EXPECT_FALSE(MacReachabilities::isHostRefusal("Token inv\u00e1lido"));
  EXPECT_FALSE(MacReachabilities::isHostRefusal(std::nullopt));
  // A Mac that asks a device to wait after wrong tokens has not refused its pairing.
  EXPECT_FALSE(MacReachabilities::isHostRefusal("too many attempts, try again in 2 s"));
  EXPECT_FALSE(MacReachabilities::isHostRefusal("too many devices on this Mac"));
  EXPECT_FALSE(MacReachabilities::isRefusalFromTheMac(true, true));
  EXPECT_TRUE(MacReachabilities::isRefusalFromTheMac(true, std::nullopt));
  EXPECT_FALSE(MacReachabilities::isRefusalFromTheMac(false, false));
}

TEST(MacReachability, NetworkChangesThatRestartTheRetries) {
  DeviceNetwork wifi4;
  wifi4.interface = DeviceNetwork::Interface::wifi;
  wifi4.hasIPv4 = true;
  DeviceNetwork expensive = wifi4;
  expensive.isExpensive = true;
  DeviceNetwork withV6 = wifi4;
  withV6.hasIPv6 = true;
  DeviceNetwork cellular = wifi4;
  cellular.interface = DeviceNetwork::Interface::cellular;
  EXPECT_TRUE(MacReachabilities::restartsRetries(std::nullopt, wifi4));
  EXPECT_FALSE(MacReachabilities::restartsRetries(wifi4, expensive));
  EXPECT_TRUE(MacReachabilities::restartsRetries(wifi4, withV6));
  EXPECT_TRUE(MacReachabilities::restartsRetries(wifi4, cellular));
}

TEST(ConnectionChoice, TunnelChoiceDropsTailscaleAddressesUnlessNoneRemain) {
  std::vector<std::string> mixed{"192.168.1.20", "100.101.102.103", "fd7a:115c:a1e0::1", "s.tail.ts.net"};
  std::vector<std::string> onlyTailscale{"100.101.102.103"};
  ConnectionChoice tunnel{ConnectionChoice::Kind::vornTunnel};
  EXPECT_EQ(tunnel.hosts(mixed), std::vector<std::string>{"192.168.1.20"});
  EXPECT_EQ(tunnel.hosts(onlyTailscale), onlyTailscale);
  EXPECT_EQ(ConnectionChoice{}.hosts(mixed), mixed);
  EXPECT_EQ(ConnectionChoice{ConnectionChoice::Kind::tailscale}.hosts(mixed), mixed);
  auto defaults = platform::makeMemoryDefaults();
  EXPECT_EQ(ConnectionChoice::current(*defaults), ConnectionChoice{});
  EXPECT_EQ(tunnel.title(), "Wendrel Relay");
  EXPECT_EQ(ConnectionChoice{}.title(), "Automatic");
}

TEST(ConnectionChoice, TailscaleAddressesUnderTheRelayChoice) {
  const ConnectionChoice tunnel{ConnectionChoice::Kind::vornTunnel};
  struct Case {
    const char* address;
    bool tailscale;
  } cases[] = {
      {"100.101.102.103", true},  {"mac.tail1234.ts.net", true}, {"FD7A:115C:A1E0::5", true},
      {"MAC.TAIL1.TS.NET", true}, {"100.64.0.1", true},          {"100.127.255.255", true},
      {"100.63.0.1", false},      {"100.128.0.1", false},        {"192.168.1.20", false},
      {"+100.+64.0.1", true},     {"100..64.0.1", true},         {"100.64.x.0.1", true},
      {"100.64.0", false},        {"100.64.0.1.5", false},       {"fd7a:115c:a1e1::5", false},
      {"-100.64.0.1", false},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> list{"192.168.1.20", c.address};
    const auto expected = c.tailscale ? std::vector<std::string>{"192.168.1.20"} : list;
    EXPECT_EQ(tunnel.hosts(list), expected) << c.address;
  }
}

TEST(ConnectionChoice, StoredUnderItsKeyAndReadLeniently) {
  auto defaults = platform::makeMemoryDefaults();
  EXPECT_EQ(ConnectionChoice::current(*defaults).kind, ConnectionChoice::Kind::automatic);
  ConnectionChoice::setCurrent(*defaults, ConnectionChoice{ConnectionChoice::Kind::tailscale});
  EXPECT_EQ(defaults->text("vorn.connection"), "tailscale");
  EXPECT_EQ(ConnectionChoice::current(*defaults).kind, ConnectionChoice::Kind::tailscale);
  defaults->set("vorn.connection", platform::StoredValue("Tailscale"));
  EXPECT_EQ(ConnectionChoice::current(*defaults).kind, ConnectionChoice::Kind::automatic);
  defaults->set("vorn.connection", platform::StoredValue(int64_t{2}));
  EXPECT_EQ(ConnectionChoice::current(*defaults).kind, ConnectionChoice::Kind::automatic);
  std::vector<std::string> raw, titles;
  std::vector<bool> tunnels;
  for (const auto& c : ConnectionChoice::all) {
    raw.emplace_back(c.id());
    titles.emplace_back(c.title());
    tunnels.push_back(c.usesVornTunnel());
    EXPECT_EQ(ConnectionChoice::fromRaw(c.rawValue()), c);
  }
  EXPECT_EQ(raw, (std::vector<std::string>{"automatic", "vornTunnel", "tailscale"}));
  EXPECT_EQ(titles, (std::vector<std::string>{"Automatic", "Wendrel Relay", "Tailscale"}));
  EXPECT_EQ(tunnels, (std::vector<bool>{true, true, false}));
}

TEST(ConnectionNote, ArrivalRoundsHalvesAwayFromZero) {
  auto now = corvane::HostClock::time_point{} + 100s;
  const std::pair<std::chrono::milliseconds, const char*> cases[] = {
      {400ms, "0"}, {500ms, "1"}, {1499ms, "1"}, {2500ms, "3"}, {90000ms, "90"}};
  for (const auto& [gap, seconds] : cases)
    EXPECT_EQ(ConnectionNote::arrival("L", now - gap, now),
              std::string("L \u00b7 depois de ") + seconds + " s sem conex\u00e3o")
        << gap.count();
}

TEST(ConnectionNote, ArrivalNamesTheOfflineSeconds) {
  auto now = corvane::HostClock::time_point{} + 100s;
  EXPECT_EQ(ConnectionNote::arrival("conectado", std::nullopt, now), "conectado");
  EXPECT_EQ(ConnectionNote::arrival("conectado", now - 12500ms, now),
            "conectado \u00b7 depois de 13 s sem conex\u00e3o");
}

TEST(AccountValues, UntilAWatchReportsTheDeviceCountsAsOnline) {
  InternetPath path;
  EXPECT_TRUE(path.online());
}
