#include <gtest/gtest.h>

#include "CorvaneCore/Adapt/TransferSample.h"

using namespace corvane;

TEST(TransferSample, PercentTable) {
  struct Case { int64_t part, whole; const char* text; };
  const Case cases[] = {{15, 1000, "1,5"}, {1, 3, "33,3"}, {2, 3, "66,7"}, {1, 2000, "0,1"},
                        {5, 0, "0,0"}, {12, 100, "12,0"}, {0, 10, "0,0"}};
  for (const Case& c : cases) EXPECT_EQ(TransferSample::percent(c.part, c.whole), c.text) << c.part << "/" << c.whole;
}

TEST(TransferSample, PathSampleBetweenReadings) {
  QuicPathReading prev("p1", 30, 40'960, 7, 10, false, "relay.example");
  EXPECT_EQ(prev.relay, std::nullopt);
  QuicPathReading cur("p1", 35, 81'920, 3, 14, true, "relay.example");
  QuicPathSample s = QuicPathSample::between(&prev, cur);
  EXPECT_EQ(s, QuicPathSample(35, 81'920, 0, 4, true, "relay.example"));
  QuicPathReading other("p2", 50, 1024, 9, 9, false, std::nullopt);
  EXPECT_EQ(QuicPathSample::between(&prev, other), QuicPathSample(50, 1024, 0, 0, false, std::nullopt));
  EXPECT_EQ(QuicPathSample::between(nullptr, cur).congestionEvents, 0);
  EXPECT_EQ(s.text(), " · caminho rtt 35 ms · cwnd 80 kB · congestionamentos 0 · perdidos 4 pacotes · relay");
}

TEST(TransferSample, Lines) {
  TransferSample tcp{10'240, 2'048, 42, 30, TransferTransport::tcp, std::nullopt, std::nullopt};
  EXPECT_EQ(tcp.line("iPad"), "tcp: iPad · retx 2 kB (20,0 %) · srtt 42 ms · min 30 ms · fio 10 kB");
  EXPECT_EQ(tcp.rttLine("iPad"), std::nullopt);
  tcp.durationMs = 1001;
  EXPECT_EQ(tcp.line("iPad"), "tcp: iPad · retx 2 kB (20,0 %) · srtt 42 ms · min 30 ms · fio 10 kB em 1001 ms");

  TransferSample quic{20'480, 0, 25, 25, TransferTransport::quic, QuicPathSample(25, 2048, 2, 0, false, {}), {}};
  EXPECT_EQ(quic.line("dispositivo"),
            "quic: dispositivo · perda 0 kB (0,0 %) · srtt 25 ms · caminho rtt 25 ms · cwnd 2 kB · "
            "congestionamentos 2 · perdidos 0 pacotes");
  EXPECT_EQ(quic.rttLine("d"),
            "quic-rtt: d · srtt 25 ms · fio 20 kB · caminho rtt 25 ms · cwnd 2 kB · congestionamentos 2 · perdidos 0 pacotes");
  quic.quicPath->congestionEvents = 0;
  EXPECT_EQ(quic.line("d"), std::nullopt);
  quic.quicPath.reset();
  EXPECT_EQ(quic.rttLine("d"), "quic-rtt: d · srtt 25 ms · fio 20 kB");
  EXPECT_EQ(transferTransportFromRaw("quic"), TransferTransport::quic);
  EXPECT_EQ(transferTransportFromRaw("udp"), std::nullopt);
}
