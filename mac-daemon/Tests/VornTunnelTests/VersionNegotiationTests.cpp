// A first packet of a QUIC version the endpoint does not speak is answered with a
// Version Negotiation packet that lists the versions it does, so the dialer need
// not wait out its timeout; nothing else is answered that way.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <poll.h>

#include <cstring>
#include <optional>
#include <vector>

#include "TunnelLoopback.h"

namespace corvane {
namespace {

using namespace corvane::testing;
namespace asio = boost::asio;
using udp = asio::ip::udp;

const std::vector<uint8_t> kDcid{1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<uint8_t> kScid{9, 10, 11, 12, 13};

// A long-header datagram of `version`, padded to `size` bytes.
std::vector<uint8_t> longHeader(uint32_t version, std::size_t size, uint8_t first = 0xc0) {
  std::vector<uint8_t> p{first, uint8_t(version >> 24), uint8_t(version >> 16), uint8_t(version >> 8), uint8_t(version)};
  p.push_back(uint8_t(kDcid.size()));
  p.insert(p.end(), kDcid.begin(), kDcid.end());
  p.push_back(uint8_t(kScid.size()));
  p.insert(p.end(), kScid.begin(), kScid.end());
  p.resize(std::max(size, p.size()), 0);
  return p;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The endpoint's answer to one datagram, if one comes within half a second.
std::optional<std::vector<uint8_t>> answerTo(uint16_t port, const std::vector<uint8_t>& datagram) {
  asio::io_context io;
  udp::socket s(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  s.send_to(asio::buffer(datagram), udp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  pollfd pfd{s.native_handle(), POLLIN, 0};
  if (::poll(&pfd, 1, 500) != 1) return std::nullopt;
  std::vector<uint8_t> in(2048);
  udp::endpoint from;
  in.resize(s.receive_from(asio::buffer(in), from));
  return in;
}

struct Listening {
  Runtime runtime{1};
  std::shared_ptr<QuicEndpoint> endpoint;
  explicit Listening(bool acceptIncoming) {
    QuicEndpointOptions o;
    o.bindAddress = "127.0.0.1:0";
    o.secretKey = freshSecret();
    o.acceptIncoming = acceptIncoming;
    std::string error;
    endpoint = QuicEndpoint::bind(runtime.context(), o, error);
    EXPECT_TRUE(endpoint) << error;
    runtime.start();
  }
  ~Listening() {
    closeAndWait(*endpoint);
    runtime.stop();
  }
};

TEST(VersionNegotiation, AFirstPacketOfAnUnknownVersionIsAnsweredWithTheVersionsWeSpeak) {
  Listening host(true);
  // 0x1a2a3a4a is a version reserved for trying just this; 0x00000002 one not yet given.
  for (uint32_t version : {0x1a2a3a4au, 0x00000002u}) {
    SCOPED_TRACE(version);
    auto vn = answerTo(host.endpoint->port(), longHeader(version, 1200));
    ASSERT_TRUE(vn) << "no answer to a packet of an unknown version";
    ASSERT_GE(vn->size(), 7u + kDcid.size() + kScid.size() + 4);
    EXPECT_TRUE((*vn)[0] & 0x80) << "a long header";
    EXPECT_EQ(be32(vn->data() + 1), 0u) << "version 0 marks Version Negotiation";
    // Its ids are the dialer's, swapped: the dialer's source id first.
    std::size_t at = 5;
    ASSERT_EQ((*vn)[at], kScid.size());
    EXPECT_EQ(std::vector<uint8_t>(vn->begin() + at + 1, vn->begin() + at + 1 + kScid.size()), kScid);
    at += 1 + kScid.size();
    ASSERT_EQ((*vn)[at], kDcid.size());
    EXPECT_EQ(std::vector<uint8_t>(vn->begin() + at + 1, vn->begin() + at + 1 + kDcid.size()), kDcid);
    at += 1 + kDcid.size();
    ASSERT_EQ((vn->size() - at) % 4, 0u);
    std::vector<uint32_t> versions;
    for (; at < vn->size(); at += 4) versions.push_back(be32(vn->data() + at));
    EXPECT_EQ(versions, std::vector<uint32_t>{1}) << "QUIC version 1, and not the one asked for";
  }
}

TEST(VersionNegotiation, NothingElseGetsIt) {
  Listening host(true);
  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
  };
  const Case cases[] = {
      {"a datagram too small to open a connection", longHeader(0x1a2a3a4a, 1199)},
      {"a Version Negotiation packet itself", longHeader(0, 1200, 0x80)},
  };
  for (const auto& c : cases) EXPECT_FALSE(answerTo(host.endpoint->port(), c.datagram)) << c.what;

  // An endpoint that only dials answers no one.
  Listening dialer(false);
  EXPECT_FALSE(answerTo(dialer.endpoint->port(), longHeader(0x1a2a3a4a, 1200))) << "a dial-only endpoint answered";

  // A real dial still opens a connection after all that.
  auto client = dialerEndpoint(host.runtime.context(), freshSecret());
  auto dialed = dial(*client, host.endpoint->port(), host.endpoint->id());
  ASSERT_TRUE(dialed.connection) << dialed.error;
  dialed.connection->close(0, "bye");
  closeAndWait(*client);
}

}  // namespace
}  // namespace corvane
