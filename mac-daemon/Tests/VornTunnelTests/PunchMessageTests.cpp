// The hole-punching messages: what survives a round trip, what is dropped or
// refused, and that none of them can pass for a QUIC packet.
#include <gtest/gtest.h>

#include "VornTunnel/Tunnel/PunchMessage.h"

namespace corvane::punch {
namespace {

Address v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) { return {{a, b, c, d}, port}; }

TEST(PunchMessage, CandidatesSurviveARoundTripAndEveryMessageHasBothHighBitsClear) {
  Candidates c;
  c.answerWanted = true;
  c.nonce = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> six(16, 0);
  six[0] = 0x20;
  six[1] = 0x01;
  six[15] = 7;
  c.addresses = {v4(192, 168, 1, 20, 40000), {six, 7842}};
  auto bytes = encode(c);
  auto back = readCandidates(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);
  for (const auto& m : {bytes, probe(c.nonce), answer(c.nonce)}) {
    EXPECT_TRUE(isPunch(m));
    EXPECT_EQ(m[0] & 0xC0, 0);
  }
  // A QUIC long header (greased or not) and a short header are not punching.
  EXPECT_FALSE(isPunch(std::vector<uint8_t>{0xC3, 0, 0, 0, 1}));
  EXPECT_FALSE(isPunch(std::vector<uint8_t>{0x83, 0, 0, 0, 1}));
  EXPECT_FALSE(isPunch(std::vector<uint8_t>{0x41, 9, 9}));
  EXPECT_FALSE(isPunch({}));
}

TEST(PunchMessage, UnusableAddressesAndTheSeventeenthAreDropped) {
  Candidates c;
  c.nonce = {9, 9, 9, 9, 9, 9, 9, 9};
  c.addresses = {v4(0, 0, 0, 0, 5000),        // unspecified
                 v4(224, 0, 0, 251, 5353),    // multicast
                 v4(10, 0, 0, 1, 0),          // port 0
                 {std::vector<uint8_t>(16, 0), 80},  // unspecified v6
                 {{0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 80}};  // multicast v6
  for (uint8_t i = 1; i <= 17; ++i) c.addresses.push_back(v4(10, 0, 0, i, 7000));
  auto back = readCandidates(encode(c));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->addresses.size(), maxCandidates);
  EXPECT_EQ(back->addresses.front(), v4(10, 0, 0, 1, 7000));
  EXPECT_EQ(back->addresses.back(), v4(10, 0, 0, 16, 7000));

  // A peer that sends them anyway has them dropped on reading, the message kept.
  std::vector<uint8_t> raw = {kCandidates, 0, 1, 1, 1, 1, 1, 1, 1, 1, 18};
  for (uint8_t i = 0; i < 18; ++i) {
    std::vector<uint8_t> a = {4, 10, 1, 0, i, 0x1B, 0x58};
    if (i == 0) a = {4, 0, 0, 0, 0, 0x1B, 0x58};
    raw.insert(raw.end(), a.begin(), a.end());
  }
  auto read = readCandidates(raw);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->addresses.size(), maxCandidates);
  EXPECT_EQ(read->addresses.front(), v4(10, 1, 0, 1, 7000));
}

TEST(PunchMessage, MalformedMessagesAreRefused) {
  Nonce n = {1, 1, 1, 1, 1, 1, 1, 1};
  auto good = encode({false, n, {v4(10, 0, 0, 1, 7000)}});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"too short", {kCandidates, 0, 1, 1}},
      {"count beyond the bytes", [&] { auto b = good; b[10] = 2; return b; }()},
      {"trailing bytes", [&] { auto b = good; b.push_back(0); return b; }()},
      {"unknown family", [&] { auto b = good; b[11] = 5; return b; }()},
      {"cut address", [&] { auto b = good; b.pop_back(); return b; }()},
      {"another type", [&] { auto b = good; b[0] = kProbe; return b; }()},
  };
  for (const auto& c : cases) EXPECT_FALSE(readCandidates(c.bytes)) << c.what;
  auto p = probe(n);
  EXPECT_EQ(readProbe(p), n);
  EXPECT_FALSE(readProbe(std::vector<uint8_t>(p.begin(), p.end() - 1)));
  EXPECT_FALSE(readProbe(answer(n)));
  EXPECT_EQ(readAnswer(answer(n)), n);
  EXPECT_FALSE(readAnswer(p));
  // An answer is never longer than the probe it answers.
  EXPECT_LT(answer(n).size(), p.size());
}

}  // namespace
}  // namespace corvane::punch
