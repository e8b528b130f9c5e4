#include <gtest/gtest.h>

#include "CorvaneCore/Link/DeviceSessionLedger.h"

using namespace corvane;

namespace {
HostClock::WallTime wallAt(int64_t unix) { return HostClock::WallTime(std::chrono::seconds(unix)); }
using Traffic = std::map<std::string, TunnelTraffic>;
TunnelTraffic relay(int64_t n, const char* name = "r1") { return TunnelTraffic(n, 0, std::string(name)); }
TunnelTraffic direct(int64_t n) { return TunnelTraffic(0, n, std::nullopt); }
}  // namespace

TEST(DeviceSessionLedger, OneSessionClosesAtTheFirstAbsence) {
  DeviceSessionLedger l;
  l.observe({"d"}, {}, wallAt(100));
  l.observe({"d"}, {}, wallAt(110));
  l.observe({"d"}, {}, wallAt(120));
  ASSERT_EQ(l.report().size(), 1u);
  EXPECT_FALSE(l.report()[0].until);
  l.observe({}, {}, wallAt(130));
  auto report = l.report();
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].since, 100);
  EXPECT_EQ(report[0].until, 130);
  EXPECT_EQ(l.openCount(), 0u);
}

TEST(DeviceSessionLedger, ReconnectCountsFromTheLastEnd) {
  DeviceSessionLedger l;
  l.observe({"d"}, {{"d", relay(0)}}, wallAt(0));
  l.observe({}, {{"d", relay(1000)}}, wallAt(10));
  l.observe({"d"}, {{"d", relay(1000)}}, wallAt(20));
  l.observe({"d"}, {{"d", relay(1500)}}, wallAt(30));
  auto r = l.report();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].traffic.relayBytes, 1000);
  EXPECT_EQ(r[1].traffic.relayBytes, 500);
  EXPECT_EQ(r[1].traffic.relay, "r1");
  EXPECT_FALSE(r[1].until);
}

TEST(DeviceSessionLedger, CounterRestartKeepsCarriedBytes) {
  DeviceSessionLedger l;
  l.observe({"d"}, {{"d", direct(200)}}, wallAt(0));  // first session counts every byte since the counters began
  l.observe({"d"}, {{"d", direct(900)}}, wallAt(10));
  l.observe({"d"}, {{"d", direct(100)}}, wallAt(20));  // the tunnel restarted its counters
  auto r = l.report();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].traffic.directBytes, 1000);
  l.observe({}, {{"d", direct(150)}}, wallAt(30));
  EXPECT_EQ(l.report()[0].traffic.directBytes, 1050);
}

TEST(DeviceSessionLedger, CloudEntry) {
  DeviceSessionLedger::Session quiet{"d", 5, 9, TunnelTraffic::zero()};
  auto q = quiet.cloudEntry();
  EXPECT_EQ(q.size(), 3u);
  EXPECT_EQ(q.at("until"), 9);
  DeviceSessionLedger::Session busy{"d", 5, std::nullopt, relay(7)};
  auto b = busy.cloudEntry();
  EXPECT_FALSE(b.contains("until"));
  EXPECT_EQ(b.at("relayBytes"), 7);
  EXPECT_EQ(b.at("directBytes"), 0);
  EXPECT_EQ(b.at("relay"), "r1");
  DeviceSessionLedger::Session directOnly{"d", 5, 6, direct(3)};
  EXPECT_FALSE(directOnly.cloudEntry().contains("relay"));
}

TEST(DeviceSessionLedger, KeepsTheLast80Closed) {
  DeviceSessionLedger l;
  for (int i = 0; i < 81; ++i) {
    l.observe({"d"}, {}, wallAt(i * 10));
    l.observe({}, {}, wallAt(i * 10 + 5));
  }
  ASSERT_EQ(l.closed().size(), 80u);
  EXPECT_EQ(l.closed().front().since, 10);  // the first session was pushed out
}

TEST(DeviceSessionLedger, DeliveredRemovesExactlyTheReportedClosedSessions) {
  DeviceSessionLedger l;
  l.observe({"a", "b", "c"}, {}, wallAt(0));
  l.observe({"b", "c"}, {}, wallAt(10));  // a closes
  auto sent = l.report(std::set<std::string>{"a", "b"});
  ASSERT_EQ(sent.size(), 2u);  // a closed, b open; c not paired
  l.observe({"c"}, {}, wallAt(20));  // b closes after the report was taken
  l.delivered(sent);
  auto left = l.report();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].device, "b");
  EXPECT_EQ(left[0].until, 20);
  EXPECT_EQ(left[1].device, "c");
}

TEST(DeviceSessionLedger, EmptyObservationClosesEverythingInOrder) {
  DeviceSessionLedger l;
  l.observe({"z"}, {}, wallAt(0));
  l.observe({"z", "a", "m"}, {}, wallAt(5));
  l.observe({}, {}, wallAt(9));
  std::vector<std::string> order;
  for (const auto& s : l.closed()) order.push_back(s.device);
  EXPECT_EQ(order, (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(l.openCount(), 0u);
}

TEST(DeviceSessionLedger, BlinkWithinOneSecondIsForgotten) {
  DeviceSessionLedger l;
  l.observe({"d"}, {}, wallAt(50));
  l.observe({}, {}, wallAt(50));   // closed in the same second it opened: (d, 50, 50)
  l.observe({"d"}, {}, wallAt(50));  // back in that second: the blink is dropped
  auto r = l.report();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FALSE(r[0].until);
}
