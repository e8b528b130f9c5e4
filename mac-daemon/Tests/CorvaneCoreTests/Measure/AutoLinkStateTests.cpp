#include <gtest/gtest.h>

#include <cmath>

#include "CorvaneCore/Measure/AutoLinkState.h"
#include "CorvaneCore/Measure/AutoLinks.h"
#include "MeasureTestTime.h"

using namespace corvane;
using corvane::measure_test::ledger;
using corvane::measure_test::T;
using Entry = SendLedger::Entry;

namespace {

// Frames 1 … n of `bytes` each, sent 0.1 s apart ending at `lastSent`; frame 1 is a keyframe.
SendLedger frames(int n, int64_t bytes, double lastSent) {
  std::vector<Entry> e;
  for (int i = 1; i <= n; ++i) e.push_back({static_cast<uint16_t>(i), bytes, T(lastSent - (n - i) * 0.1), i == 1});
  return ledger(std::move(e));
}

}  // namespace

TEST(AutoLinkState, AcceptsNewAcknowledgementsInWrapAroundOrder) {
  AutoLinkState fresh;
  EXPECT_TRUE(fresh.accepts(500, T(0)));
  AutoLinkState s;
  s.lastSeq = 100;
  s.lastAckAt = T(0);
  struct Case {
    uint16_t seq;
    double at;
    bool accepted;
  };
  for (auto c : {Case{100, 1, false}, Case{101, 1, true}, Case{99, 1, false}, Case{100 + 32'767, 1, true},
                 Case{100 + 32'768, 1, false}, Case{99, 9.999, false}, Case{99, 10, true}})
    EXPECT_EQ(s.accepts(c.seq, T(c.at)), c.accepted) << c.seq << " at " << c.at;
  s.lastSeq = 65'535;
  EXPECT_TRUE(s.accepts(0, T(1)));
}

TEST(AutoLinkState, ImplausibleOrRefusedAcknowledgementsChangeNothing) {
  const auto before = frames(3, 10'000, 0.9);
  const auto after = before.acknowledging(2);
  const AutoLinkState fresh;
  for (double rtt : {10.0, -0.001, std::nan(""), 11.0})
    EXPECT_EQ(fresh.acknowledging(2, before, after, rtt, 10.0, T(1)), fresh) << rtt;
  auto zero = fresh.acknowledging(2, before, after, 0.0, 10.0, T(1));
  EXPECT_EQ(zero.lastSeq, 2);
  EXPECT_EQ(zero.lastAckAt, T(1));
  EXPECT_NE(zero.controller, fresh.controller);
  // The same sequence again within 10 s is refused.
  EXPECT_EQ(zero.acknowledging(2, after, after, 0.05, 10.0, T(1.1)), zero);
}

TEST(AutoLinkState, FoldsSamplesHearsHeavyPeriodsAndTracksKeyframes) {
  const AutoLinkState fresh;
  const auto before = frames(3, 10'000, 0.9);
  const auto after = before.acknowledging(2);
  auto s = fresh.acknowledging(2, before, after, 0.05, 10.0, T(1));
  const auto sample = DeliverySample::from(before.acknowledgedEntries(2), T(1), 0.05, before, after, true);
  ASSERT_TRUE(sample);
  ASSERT_TRUE(s.keyframe);
  EXPECT_EQ(*s.keyframe, (QueueDelayTracker::Keyframe{T(0.7), 10'000}));
  EXPECT_EQ(s.controller, fresh.controller.recording(*sample, std::nullopt, s.keyframe, std::nullopt));

  // An acknowledgement that covers no entry still moves the sequence, time and keyframe.
  const auto later = ledger({{10, 5'000, T(1.5), true}, {11, 5'000, T(1.6), false}});
  auto none = s.acknowledging(9, later, later, 0.05, 10.0, T(1.7));
  EXPECT_EQ(none.lastSeq, 9);
  EXPECT_EQ(none.lastAckAt, T(1.7));
  EXPECT_EQ(none.keyframe, (QueueDelayTracker::Keyframe{T(1.5), 5'000}));
  EXPECT_EQ(none.controller, s.controller);

  // A ledger without a keyframe, or with an older one, keeps the stored keyframe.
  auto kept = none.acknowledging(12, frames(1, 1, 0.1), SendLedger{}, 0.05, 10.0, T(1.8));
  EXPECT_EQ(kept.keyframe, none.keyframe);

  // During a heavy period the controller only hears the link.
  const auto heavy = ledger({{1, 10'000, T(0.9), false}}, T(2));
  auto heard = fresh.acknowledging(1, heavy, SendLedger{}, 0.05, 10.0, T(1));
  EXPECT_EQ(heard.controller, fresh.controller.hearing(T(1)));
  EXPECT_EQ(heard.lastSeq, 1);

  // Nominal: the next acknowledgement records with it, or without it once cleared.
  auto nominated = fresh.nominating(3'000'000);
  EXPECT_EQ(nominated.nominal, 3'000'000);
  auto withNominal = nominated.acknowledging(2, before, after, 0.05, 10.0, T(1));
  EXPECT_EQ(withNominal.controller,
            fresh.controller.recording(*sample, std::nullopt, withNominal.keyframe, 3'000'000));
  EXPECT_FALSE(nominated.nominating(std::nullopt).nominal);
}

TEST(AutoLinkState, ReturningFromAStall) {
  const AutoLinkState fresh;
  // Oldest frame sent 1.6 s before the acknowledgement: a stall; exactly 1.5 s is not.
  const auto stalled = ledger({{1, 1'000, T(-0.6), false}});
  EXPECT_TRUE(fresh.acknowledging(1, stalled, SendLedger{}, 0.05, 10.0, T(1)).isReturning);
  const auto edge = ledger({{1, 1'000, T(-0.5), false}});
  EXPECT_FALSE(fresh.acknowledging(1, edge, SendLedger{}, 0.05, 10.0, T(1)).isReturning);

  // While returning, an acknowledgement without a stall clears the flag when what is left
  // fits the window (32,000 bytes without an estimate), and keeps it otherwise.
  AutoLinkState returning;
  returning.isReturning = true;
  auto left = [](int64_t bytes) { return ledger({{50, bytes, T(0.9), false}}); };
  EXPECT_FALSE(returning.acknowledging(40, left(32'000), left(32'000), 0.05, 10.0, T(1)).isReturning);
  EXPECT_TRUE(returning.acknowledging(40, left(32'001), left(32'001), 0.05, 10.0, T(1)).isReturning);

  // Readings while returning: no estimate, as is; with one, the pace is at most half of it.
  EXPECT_EQ(returning.reading(T(1)), fresh.reading(T(1)));
  AutoLinkState estimated = returning;
  estimated.controller.retained = 3'000'001;
  estimated.controller.phase = RatePhase::steady;
  const auto plain = estimated.controller.reading(T(1));
  ASSERT_EQ(plain.pace, 3'000'001);
  auto r = estimated.reading(T(1));
  EXPECT_EQ(r.pace, 1'500'001);
  r.pace = plain.pace;
  EXPECT_EQ(r, plain);
  estimated.isReturning = false;
  EXPECT_EQ(estimated.reading(T(1)), plain);
}

TEST(AutoLinkState, TransportReadingsAndPathChanges) {
  TransferSample sample;
  sample.sentBytes = 100'000;
  sample.retransmittedBytes = 10'000;
  const auto at = T(5);
  AutoLinkState s;
  s.controller.retained = 6'000'000;
  const auto lossOnly = s.controller.noting(sample, at);

  auto unknown = s.transferring(sample, std::nullopt, at);
  EXPECT_FALSE(unknown.path);
  EXPECT_EQ(unknown.controller, lossOnly);
  auto direct = s.transferring(sample, TunnelPath::direct, at);
  EXPECT_EQ(direct.path, TunnelPath::direct);
  EXPECT_EQ(direct.controller, lossOnly);
  EXPECT_EQ(direct.transferring(sample, TunnelPath::unread, at).path, TunnelPath::direct);

  auto same = direct.transferring(sample, TunnelPath::direct, at);
  EXPECT_EQ(same.controller, direct.controller.noting(sample, at));
  auto relay = direct.transferring(sample, TunnelPath::relay, at);
  EXPECT_EQ(relay.path, TunnelPath::relay);
  EXPECT_EQ(relay.controller, direct.controller.noting(sample, at).noting(RatePathChange::directToRelay));
  EXPECT_EQ(relay.controller.restartRate, 4'000'000);
  auto back = relay.transferring(sample, TunnelPath::direct, at);
  EXPECT_EQ(back.controller, relay.controller.noting(sample, at).noting(RatePathChange::relayToDirect));

  EXPECT_EQ(AutoLinkState::change(std::nullopt, TunnelPath::relay), std::nullopt);
  EXPECT_EQ(AutoLinkState::change(TunnelPath::unread, TunnelPath::relay), std::nullopt);
  EXPECT_EQ(AutoLinkState::change(TunnelPath::relay, TunnelPath::relay), std::nullopt);
  EXPECT_TRUE(AutoLinkState::isKnown(TunnelPath::relay));
  EXPECT_FALSE(AutoLinkState::isKnown(TunnelPath::unread));
  EXPECT_FALSE(AutoLinkState::isKnown(std::nullopt));
  EXPECT_EQ(s.noting(RatePathChange::newInterface).controller, s.controller.noting(RatePathChange::newInterface));
}

TEST(AutoLinks, FoldsOnlyLinksInAutomaticMode) {
  AutoLinks links(10.0);
  const auto before = frames(2, 20'000, 0.9);
  const auto after = before.acknowledging(1);
  int pathReads = 0;
  auto path = [&]() -> std::optional<TunnelPath> {
    ++pathReads;
    return TunnelPath::relay;
  };
  links.noteAck(7, 1, before, after, 0.05, T(1));
  links.noteTransfer(7, TransferSample{}, path, T(1));
  links.notePathChange(7);
  links.noteNominal(7, 1'000);
  EXPECT_FALSE(links.isAuto(7));
  EXPECT_FALSE(links.state(7));
  EXPECT_EQ(pathReads, 0);
  const std::vector<AutoLinks::LinkId> some{7, 8};
  EXPECT_TRUE(links.readings(some, T(1)).empty());
  EXPECT_TRUE(links.readings({}, T(1)).empty());

  links.setAuto(7, true);
  links.noteAck(7, 65'537, before, after, 0.05, T(1));  // low 16 bits: 1
  EXPECT_EQ(links.state(7)->lastSeq, 1);
  const auto folded = *links.state(7);
  links.setAuto(7, true);  // an existing state stays
  EXPECT_EQ(links.state(7), folded);
  links.setAuto(7, false);
  links.setAuto(7, true);
  EXPECT_EQ(links.state(7), AutoLinkState{});

  links.noteAck(7, 65'536, before, before.acknowledging(0), 10.0, T(1));
  EXPECT_EQ(links.state(7), AutoLinkState{});  // a round trip of 10 s is dropped
  links.noteAck(7, 65'536, before, before.acknowledging(0), 9.999, T(1));
  EXPECT_EQ(links.state(7)->lastSeq, 0);

  links.noteTransfer(7, TransferSample{}, path, T(2));
  EXPECT_EQ(pathReads, 1);
  EXPECT_EQ(links.state(7)->path, TunnelPath::relay);
  links.noteNominal(7, 2'000'000);
  EXPECT_EQ(links.state(7)->nominal, 2'000'000);

  const std::vector<AutoLinks::LinkId> twice{7, 7, 9};
  auto readings = links.readings(twice, T(3));
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings.at(7), links.state(7)->reading(T(3)));

  // Switched off while the path was being read: not re-added.
  auto switchOff = [&]() -> std::optional<TunnelPath> {
    links.setAuto(7, false);
    return TunnelPath::direct;
  };
  links.noteTransfer(7, TransferSample{}, switchOff, T(4));
  EXPECT_FALSE(links.isAuto(7));

  links.setAuto(9, true);
  links.notePathChange(9);
  EXPECT_TRUE(links.isAuto(9));
  links.forget(9);
  EXPECT_FALSE(links.isAuto(9));
}
