// The built vorn-relay program: where it takes the relay protocol.
#include <gtest/gtest.h>

#include <boost/beast/http.hpp>

#include "RelayHarness.h"
#include "RelayProgram.h"

namespace corvane {
namespace {

using namespace relaytest;
namespace http = boost::beast::http;

// An upgrade to the relay protocol at `target`: the HTTP status of the
// answer (101 when the relay took it, and then its challenge came).
unsigned upgradeStatus(uint16_t port, const std::string& caFile, const std::string& target) {
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_client};
  tls.load_verify_file(caFile);
  tls.set_verify_mode(asio::ssl::verify_peer);
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(io, tls);
  asio::ip::tcp::resolver r(io);
  beast::get_lowest_layer(ws).connect(r.resolve("127.0.0.1", std::to_string(port)));
  ws.next_layer().handshake(asio::ssl::stream_base::client);
  websocket::response_type res;
  boost::system::error_code ec;
  ws.handshake(res, "127.0.0.1", target, ec);
  if (ec) return res.result_int();
  beast::flat_buffer b;
  ws.read(b, ec);
  auto d = b.cdata();
  auto first = relay::parse({static_cast<const uint8_t*>(d.data()), d.size()});
  if (ec || !first || !std::holds_alternative<relay::Challenge>(*first)) return 0;
  return res.result_int();
}

// The relay protocol is taken at the relay's own path only, "/" unless
// `--path` names the path of the URL it is published under; an upgrade
// anywhere else is answered 404, as any other request the relay does not serve.
TEST(RelayProgram, TakesTheRelayProtocolOnlyAtItsOwnPath) {
  struct Case {
    std::vector<std::string> arguments;
    const char* target;
    unsigned status;
  };
  const Case cases[] = {
      {{}, "/", 101},
      {{}, "/?client=1", 101},
      {{}, "/other", 404},
      {{}, "/ping", 404},
      {{}, "//", 404},
      {{"--path", "/relay/"}, "/relay/", 101},
      {{"--path", "/relay/"}, "/", 404},
      {{"--path", "/relay/"}, "/relay", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + (c.arguments.empty() ? "" : " with --path " + c.arguments[1]));
    RelayProgram relay(VORN_RELAY_PROGRAM, c.arguments);
    ASSERT_NE(relay.port, 0) << "vorn-relay did not start";
    EXPECT_EQ(upgradeStatus(relay.port, relay.ca.caFile, c.target), c.status);
  }
}

// A path that is no URL path is refused at start, with the reason.
TEST(RelayProgram, RefusesAPathThatIsNoUrlPath) {
  for (const char* path : {"relay", "/a?b"}) {
    RelayProgram relay(VORN_RELAY_PROGRAM, {"--path", path});
    EXPECT_EQ(relay.port, 0) << path;
    int status = -1;
    ASSERT_EQ(::waitpid(relay.pid, &status, 0), relay.pid);
    relay.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << path;
    if (relay.drain.joinable()) relay.drain.join();
    EXPECT_EQ(relay.count(std::string("caminho inválido: ") + path), 1u) << path;
  }
}

}  // namespace
}  // namespace corvane
