// The relay client's bound on what it holds, in virtual time: a client that
// offers datagrams faster than its road to the relay carries, the road
// modelled as the client's socket is (one frame written at a time, done once
// the socket's unsent bytes are under its low water, the road taking them at
// its rate).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <vector>

#include "CorvaneCore/Net/UnsentLowWater.h"
#include "VornTunnel/Relay/RelayClient.h"
#include "VornTunnel/Relay/RelaySendBound.h"

namespace corvane {
namespace {

using clock = RelaySendBound::clock;

struct Road {
  std::function<double(double)> rate;  // bits per second the road takes at a time, seconds since the start
};

struct Outcome {
  std::vector<double> waits;  // seconds each datagram admitted after `from` waited in the client
  int64_t offered = 0, admitted = 0;
  double carried = 0;         // bytes the road took after `from`
};

// `limit(bound, now)` is what the client may hold; 1200-byte datagrams offered at `offeredBps`.
Outcome run(const Road& road, double offeredBps, double duration, double from,
            const std::function<std::size_t(const RelaySendBound&, clock::time_point)>& limit) {
  const clock::time_point t0{};
  constexpr std::size_t size = 1200;
  constexpr double dt = 0.0005;
  RelaySendBound bound;
  std::deque<std::pair<std::size_t, double>> queue;  // bytes, admitted at
  double socketUnsent = 0;                           // bytes in the socket, not yet on the road
  bool writing = false;
  double nextOffer = 0;
  Outcome out;
  for (double t = 0; t < duration; t += dt) {
    const auto now = t0 + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(t));
    // The road takes bytes out of the socket.
    const double taken = std::min(socketUnsent, road.rate(t) / 8 * dt);
    socketUnsent -= taken;
    if (t >= from) out.carried += taken;
    // The write under way is done once the socket has room for it under its low water.
    if (writing && socketUnsent + static_cast<double>(queue.front().first) <= unsentLowWater) {
      socketUnsent += static_cast<double>(queue.front().first);
      bound.writeDone(queue.front().first, now);
      if (queue.front().second >= from) out.waits.push_back(t - queue.front().second);
      queue.pop_front();
      writing = false;
    }
    // Datagrams offered now, admitted when what the client holds stays within the bound.
    for (; nextOffer <= t; nextOffer += size * 8 / offeredBps) {
      ++out.offered;
      std::size_t held = 0;
      for (const auto& q : queue) held += q.first;
      if (held + size > limit(bound, now)) continue;
      ++out.admitted;
      queue.emplace_back(size, t);
    }
    if (!writing && !queue.empty()) {
      bound.writeStarted(now);
      writing = true;
    }
  }
  return out;
}

double p95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(v.size()))) - 1];
}

// A road of 2 Mbit/s offered 4: the queue a byte cap of 384 KiB lets build waits about 1.5 s;
// bounded by time it stays near 100 ms while the road stays full.
TEST(RelaySendBound, ASlowRoadKeepsTheQueueNearAHundredMilliseconds) {
  const Road slow{[](double) { return 2e6; }};
  const auto byBytes = run(slow, 4e6, 8, 3, [](const RelaySendBound&, clock::time_point) {
    return RelayClient::sendQueueCap;
  });
  EXPECT_GT(p95(byBytes.waits), 1.0) << "a cap in bytes alone";

  const auto byTime = run(slow, 4e6, 8, 3, [](const RelaySendBound& b, clock::time_point at) { return b.limit(at); });
  ASSERT_FALSE(byTime.waits.empty());
  EXPECT_LT(p95(byTime.waits), 0.12);
  EXPECT_LT(*std::max_element(byTime.waits.begin(), byTime.waits.end()), 0.15);
  EXPECT_GT(byTime.carried * 8 / (5 * 2e6), 0.97) << "the road is kept busy";
  // The offer is twice the road: about half is dropped, and the tunnel sees it as loss.
  EXPECT_NEAR(static_cast<double>(byTime.admitted) / static_cast<double>(byTime.offered), 0.5, 0.06);
}

// The bound follows the road: floor, ceiling, and the time bound between them.
TEST(RelaySendBound, FollowsTheRoadBetweenItsFloorAndCeiling) {
  struct Case {
    const char* name;
    double bps;
    std::size_t expected;
  };
  for (const auto& c : {Case{"stalled nearly", 100e3, RelaySendBound::floorBytes},
                        Case{"4 Mbit/s", 4e6, std::size_t(4e6 / 8 * RelaySendBound::span)},
                        Case{"loopback-fast", 2e9, RelaySendBound::ceilingBytes}}) {
    RelaySendBound b;
    const clock::time_point t0{};
    auto at = [&](double s) { return t0 + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(s)); };
    // Back-to-back writes of 10 kB at the road's rate.
    double t = 0;
    for (int i = 0; i < 40; ++i) {
      b.writeStarted(at(t));
      t += 10'000 * 8 / c.bps;
      b.writeDone(10'000, at(t));
    }
    const auto limit = b.limit(at(t));
    EXPECT_NEAR(static_cast<double>(limit), static_cast<double>(c.expected), 0.02 * static_cast<double>(c.expected))
        << c.name;
  }
  // Nothing measured yet: the ceiling.
  EXPECT_EQ(RelaySendBound{}.limit(clock::time_point{}), RelaySendBound::ceilingBytes);
}

// A relay that stops taking bytes: the write under way counts against the rate, so within a
// second the bound is at its floor (not the ceiling a byte cap keeps filling), and once the road
// moves again the bound follows it back up.
TEST(RelaySendBound, AStalledRelayBringsTheBoundToItsFloorAndBack) {
  const Road stalling{[](double t) { return t >= 2 && t < 5 ? 0.0 : 8e6; }};
  std::vector<std::pair<double, std::size_t>> limits;
  run(stalling, 16e6, 9, 0, [&](const RelaySendBound& b, clock::time_point at) {
    const auto l = b.limit(at);
    limits.emplace_back(std::chrono::duration<double>(at.time_since_epoch()).count(), l);
    return l;
  });
  auto limitAt = [&](double s) {
    return std::lower_bound(limits.begin(), limits.end(), std::pair<double, std::size_t>{s, 0})->second;
  };
  EXPECT_NEAR(static_cast<double>(limitAt(1.5)), 8e6 / 8 * RelaySendBound::span, 10e3);
  EXPECT_EQ(limitAt(3.2), RelaySendBound::floorBytes);
  EXPECT_EQ(limitAt(4.9), RelaySendBound::floorBytes);
  EXPECT_NEAR(static_cast<double>(limitAt(7.5)), 8e6 / 8 * RelaySendBound::span, 10e3);
}

}  // namespace
}  // namespace corvane
