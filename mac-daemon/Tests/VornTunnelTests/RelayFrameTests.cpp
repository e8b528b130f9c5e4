#include "VornTunnel/Relay/RelayFrame.h"

#include <gtest/gtest.h>

#include "VornTunnel/Relay/Reflector.h"

namespace corvane::relay {
namespace {

Key keyOf(uint8_t b) {
  Key k;
  k.fill(b);
  return k;
}

TEST(RelayFrame, EveryFrameSurvivesEncodingAndParsing) {
  std::vector<Frame> frames = {
      Challenge{{7, 7, 7}},
      Auth{keyOf(1), {9, 9}, "tok-EN_1"},
      Auth{keyOf(1), {}, ""},
      Ready{},
      Send{keyOf(2), std::vector<uint8_t>(maxDatagram, 0xab)},
      Send{keyOf(2), {}},
      Receive{keyOf(3), {1, 2, 3}},
      PeerGone{keyOf(4)},
      Ping{{1, 2, 3, 4, 5, 6, 7, 8}},
      Pong{{8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const auto& f : frames) {
    auto bytes = encode(f);
    auto back = parse(bytes);
    ASSERT_TRUE(back) << "type " << int(bytes[0]);
    EXPECT_EQ(encode(*back), bytes);
    EXPECT_EQ(back->index(), f.index());
  }
  auto send = std::get<Send>(*parse(encode(Send{keyOf(2), {5, 6}})));
  EXPECT_EQ(send.to, keyOf(2));
  EXPECT_EQ(send.datagram, (std::vector<uint8_t>{5, 6}));
  EXPECT_EQ(std::get<Auth>(*parse(encode(Auth{keyOf(1), {}, "abc"}))).token, "abc");
}

TEST(RelayFrame, MalformedMessagesAreRefused) {
  auto withLength = [](FrameType t, std::size_t body) {
    std::vector<uint8_t> m(1 + body, 0x41);
    m[0] = uint8_t(t);
    return m;
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"unknown type", {0x7f, 1, 2}},
      {"short challenge", withLength(FrameType::challenge, 31)},
      {"long challenge", withLength(FrameType::challenge, 33)},
      {"auth without signature", withLength(FrameType::auth, 32 + 63)},
      {"auth with a huge token", withLength(FrameType::auth, 96 + maxTokenSize + 1)},
      {"ready with a body", withLength(FrameType::ready, 1)},
      {"send without a whole id", withLength(FrameType::send, 31)},
      {"oversized datagram", withLength(FrameType::send, 32 + maxDatagram + 1)},
      {"oversized receive", withLength(FrameType::receive, 32 + maxDatagram + 1)},
      {"peer gone too long", withLength(FrameType::peerGone, 33)},
      {"short ping", withLength(FrameType::ping, 7)},
      {"long pong", withLength(FrameType::pong, 9)},
  };
  auto control = encode(Auth{keyOf(1), {}, "ab"});
  control.back() = '\n';
  cases.emplace_back("token with a control byte", control);
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(parse(bytes)) << name;
}

// A batch carries back-to-back datagrams of one size (the last shorter) in
// order; a batch with no datagram, more than maxBatch, an empty or oversized one, or
// a length running past the end is refused whole.
TEST(RelayFrame, ABatchCarriesItsDatagramsInOrderAndMalformedOnesAreRefused) {
  std::vector<uint8_t> data(3 * maxDatagram + 7);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
  auto bytes = encodeBatch(FrameType::sendBatch, keyOf(2), data, maxDatagram);
  EXPECT_TRUE(isBatch(bytes));
  auto frame = parse(bytes);
  ASSERT_TRUE(frame && std::holds_alternative<SendBatch>(*frame));
  const auto& batch = std::get<SendBatch>(*frame);
  EXPECT_EQ(batch.peer, keyOf(2));
  ASSERT_EQ(batch.size(), 4u);
  std::vector<uint8_t> joined;
  for (std::size_t i = 0; i < batch.size(); ++i) joined.insert(joined.end(), batch[i].begin(), batch[i].end());
  EXPECT_EQ(joined, data);
  EXPECT_EQ(batch[3].size(), 7u);
  EXPECT_EQ(encode(*frame), bytes);
  auto received = encodeBatch(FrameType::receiveBatch, keyOf(3), data, 200);
  ASSERT_TRUE(parse(received) && std::holds_alternative<ReceiveBatch>(*parse(received)));

  auto full = encodeBatch(FrameType::sendBatch, keyOf(2), std::vector<uint8_t>(maxBatch * 10, 1), 10);
  EXPECT_TRUE(parse(full));
  auto overfull = encodeBatch(FrameType::sendBatch, keyOf(2), std::vector<uint8_t>((maxBatch + 1) * 10, 1), 10);
  auto emptyOne = encodeBatch(FrameType::sendBatch, keyOf(2), {}, 10);
  emptyOne.insert(emptyOne.end(), {0, 0});
  auto oversized = encodeBatch(FrameType::sendBatch, keyOf(2), std::vector<uint8_t>(maxDatagram + 1, 1), maxDatagram + 1);
  auto overrun = encodeBatch(FrameType::sendBatch, keyOf(2), std::vector<uint8_t>(20, 1), 10);
  overrun.pop_back();
  auto dangling = encodeBatch(FrameType::sendBatch, keyOf(2), std::vector<uint8_t>(20, 1), 10);
  dangling.push_back(0);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"no datagram", encodeBatch(FrameType::sendBatch, keyOf(2), {}, 10)},
      {"one datagram too many", overfull},
      {"an empty datagram", emptyOne},
      {"an oversized datagram", oversized},
      {"a length past the end", overrun},
      {"a lone length byte", dangling},
      {"no whole id", std::vector<uint8_t>(20, uint8_t(FrameType::sendBatch))},
  };
  for (const auto& [name, m] : cases) {
    EXPECT_FALSE(parse(m)) << name;
    EXPECT_FALSE(isBatch(m)) << name;
  }
}

TEST(RelayFrame, TheSignedMessageIsTheLabelAndTheChallenge) {
  std::array<uint8_t, 32> nonce{};
  nonce.fill(5);
  auto m = authMessage(nonce);
  ASSERT_EQ(m.size(), 13u + 32u);
  EXPECT_EQ(std::string(m.begin(), m.begin() + 13), "vorn-relay-v1");
  EXPECT_EQ(m.back(), 5);
}

TEST(Reflector, AnswersAProbeWithTheObservedAddressNeverLongerThanIt) {
  Reflector::TransactionId id{1, 2, 3, 4, 5, 6, 7, 8};
  auto probe = Reflector::probe(id);
  Reflector::Observed v4{{203, 0, 113, 7}, 40001};
  Reflector::Observed v6{std::vector<uint8_t>(16, 0x20), 443};
  for (const auto& from : {v4, v6}) {
    auto answer = Reflector::answer(probe, from);
    ASSERT_TRUE(answer);
    EXPECT_LE(answer->size(), probe.size());
    EXPECT_EQ(Reflector::read(*answer, id), from);
    EXPECT_FALSE(Reflector::read(*answer, Reflector::TransactionId{}));
  }
  EXPECT_EQ(v4.text(), "203.0.113.7:40001");

  // A probe too short for the answer about an IPv6 sender gets none; one
  // long enough for IPv4 still gets its answer.
  std::vector<uint8_t> shortProbe(probe.begin(), probe.begin() + 19);
  EXPECT_TRUE(Reflector::answer(shortProbe, v4));
  EXPECT_FALSE(Reflector::answer(shortProbe, v6));
  std::vector<uint8_t> notProbe = probe;
  notProbe[0] = 'X';
  EXPECT_FALSE(Reflector::answer(notProbe, v4));
  EXPECT_FALSE(Reflector::answer(std::vector<uint8_t>{'V', 'R', 'P', '1'}, v4));
  EXPECT_FALSE(Reflector::answer(probe, Reflector::Observed{{1, 2, 3}, 1}));
}

}  // namespace
}  // namespace corvane::relay
