#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>
#include <mutex>
#include <vector>
#include <filesystem>
#include <unistd.h>
#include <pthread.h>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Link/DeviceReadBudget.h"
#include "CorvaneEngine/Identity/TLSIdentity.h"
#include "CorvaneCore/Wire/MessageBounds.h"
#include "CorvaneEngine/Server/WebSocketListener.h"
#include "TestTls.h"

using namespace corvane;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// What the server side of the links saw, with waiting for a condition.
struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::shared_ptr<ViewerLink>> links;
  std::vector<std::tuple<std::string, bool, bool>> receptions;  // bytes ("<none>"), isMessage, isAlive
  int closed = 0;
  // Runs on the link's strand after each message is recorded; set before any link exists.
  std::function<void(const std::string&)> onMessage;

  ViewerLinkEvents events() {
    return {[this](std::optional<std::string_view> b, bool isMessage, bool isAlive) {
              {
                std::lock_guard lock(m);
                receptions.emplace_back(b ? std::string(*b) : "<none>", isMessage, isAlive);
                cv.notify_all();
              }
              if (isMessage && b && onMessage) onMessage(std::string(*b));
            },
            [this] {
              std::lock_guard lock(m);
              ++closed;
              cv.notify_all();
            }};
  }
  template <class F>
  bool waitFor(F f) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), f);
  }
};

struct ServerFixture {
  Runtime runtime{1};
  std::unique_ptr<WebSocketListener> listener;
  Recorder rec;

  explicit ServerFixture(std::optional<TlsServerIdentity> identity = std::nullopt) {
    std::string error;
    listener = WebSocketListener::make(runtime.context(), "127.0.0.1", 0, std::move(identity), error);
    EXPECT_TRUE(listener) << error;
    listener->start([this](std::shared_ptr<ViewerLink> link) {
      link->start(rec.events());
      std::lock_guard lock(rec.m);
      rec.links.push_back(std::move(link));
      rec.cv.notify_all();
    });
    runtime.start();
  }
  ~ServerFixture() {
    listener->stop();
    {
      std::lock_guard lock(rec.m);
      for (auto& l : rec.links) l->cancel(true);
    }
    runtime.stop();
  }
  std::shared_ptr<ViewerLink> firstLink() {
    EXPECT_TRUE(rec.waitFor([&] { return !rec.links.empty(); }));
    std::lock_guard lock(rec.m);
    return rec.links.empty() ? nullptr : rec.links.front();
  }
};

// A plain WebSocket device connected to the fixture's listener.
websocket::stream<tcp::socket> connectedClient(ServerFixture& server, asio::io_context& io) {
  websocket::stream<tcp::socket> client(io);
  client.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.listener->port()));
  client.handshake("127.0.0.1", "/");
  return client;
}

// A device connected to the fixture's listener over TLS or in the clear: the stream in use is
// `secure` or `plain`, the other stays unconnected.
struct EitherClient {
  asio::io_context io;
  ssl::context tlsContext = unverified();
  websocket::stream<tcp::socket> plain{io};
  websocket::stream<beast::ssl_stream<tcp::socket>> secure{io, tlsContext};
  const bool tls;

  EitherClient(ServerFixture& server, bool useTls) : tls(useTls) {
    const tcp::endpoint host(asio::ip::make_address("127.0.0.1"), server.listener->port());
    if (tls) {
      beast::get_lowest_layer(secure).connect(host);
      secure.next_layer().handshake(ssl::stream_base::client);
      secure.handshake("127.0.0.1", "/");
    } else {
      plain.next_layer().connect(host);
      plain.handshake("127.0.0.1", "/");
    }
  }
  tcp::socket& socket() { return tls ? beast::get_lowest_layer(secure) : plain.next_layer(); }

  // The test's own listener has a certificate made for the test: nothing to verify it against.
  static ssl::context unverified() {
    ssl::context context(ssl::context::tls_client);
    context.set_verify_mode(ssl::verify_none);
    return context;
  }
};

// One masked frame from a device, as a device writes it on the wire (payloads under 126 bytes).
std::string deviceFrame(uint8_t opcode, std::string_view payload) {
  const std::array<char, 4> mask{0x1d, 0x2c, 0x3b, 0x4a};
  std::string frame{static_cast<char>(0x80 | opcode), static_cast<char>(0x80 | payload.size())};
  frame.append(mask.data(), mask.size());
  for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return frame;
}

}  // namespace

TEST(WebSocketLink, MessagesBothWaysPingsAndClose) {
  ServerFixture server;
  asio::io_context io;
  auto client = connectedClient(server, io);
  auto link = server.firstLink();
  ASSERT_TRUE(link);
  EXPECT_EQ(link->transport(), ViewerTransport::websocket);
  ASSERT_TRUE(link->remoteHostPort());
  EXPECT_EQ(link->remoteHostPort()->first, "127.0.0.1");

  // Text from the viewer is a message; an empty one is not, but proves it alive; a ping is alive only.
  client.text(true);
  client.write(asio::buffer(std::string(R"({"type":"hello"})")));
  client.write(asio::buffer(std::string()));
  client.ping({});
  ASSERT_TRUE(server.rec.waitFor([&] { return server.rec.receptions.size() >= 3; }));
  {
    std::lock_guard lock(server.rec.m);
    EXPECT_EQ(server.rec.receptions[0], std::make_tuple(std::string(R"({"type":"hello"})"), true, true));
    EXPECT_EQ(server.rec.receptions[1], std::make_tuple(std::string("<none>"), false, true));
    EXPECT_EQ(server.rec.receptions[2], std::make_tuple(std::string("<none>"), false, true));
  }

  // A shared body goes out after each link's own head, as one binary message.
  auto body = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
  int processed = 0;
  std::mutex pm;
  link->send({std::string("\xE5\x01\x02\x00", 4), body}, ViewerLinkOpcode::binary, [&] {
    std::lock_guard lock(pm);
    ++processed;
  });
  link->send({R"({"type":"auth_ok"})", nullptr}, ViewerLinkOpcode::text, [&] {
    std::lock_guard lock(pm);
    ++processed;
  });
  beast::flat_buffer buf;
  client.read(buf);
  EXPECT_TRUE(client.got_binary());
  EXPECT_EQ(beast::buffers_to_string(buf.data()), std::string("\xE5\x01\x02\x00\x01\x02\x03", 7));
  buf.consume(buf.size());
  client.read(buf);
  EXPECT_TRUE(client.got_text());
  EXPECT_EQ(beast::buffers_to_string(buf.data()), R"({"type":"auth_ok"})");

  // A graceful cancel closes with a handshake and reports closed.
  link->cancel(false);
  buf.consume(buf.size());
  beast::error_code ec;
  client.read(buf, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_TRUE(server.rec.waitFor([&] { return server.rec.closed >= 1; }));
  std::lock_guard lock(pm);
  EXPECT_EQ(processed, 2);
}

// A device that writes its last messages and goes at once (its close frame right behind them,
// or none, its socket reset because it left the host's bytes unread, or just closed) while
// the host is still busy with an earlier message: the host answers into the dead socket, and
// every message that arrived before the end is still handed on, in order.
TEST(WebSocketLink, MessagesThatArrivedBeforeThePeerWentAreAllHandedOn) {
  struct Case {
    bool tls;
    bool closeFrame;
    bool leavesBytesUnread;  // the device's socket resets instead of closing
  };
  const Case cases[] = {{false, true, true}, {false, false, true}, {false, false, false},
                        {true, true, true},  {true, false, true},  {true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tls ? "tls" : "plain") + (c.closeFrame ? ", close frame" : ", no close frame") +
                 (c.leavesBytesUnread ? ", reset" : ", closed"));
    // Declared before the server, whose thread may still wait on them when a check fails.
    std::mutex gate;
    std::condition_variable opened;
    bool released = false;
    int answered = 0;
    ServerFixture server(c.tls ? std::optional<TlsServerIdentity>(testtls::makeIdentity()) : std::nullopt);
    // The host works on "one" until the device has gone, then answers it twice.
    server.rec.onMessage = [&](const std::string& message) {
      if (message != "one") return;
      {
        std::unique_lock lock(gate);
        opened.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
      }
      std::shared_ptr<ViewerLink> link;
      {
        std::lock_guard lock(server.rec.m);
        link = server.rec.links.front();
      }
      for (int i = 0; i < 2; ++i)
        link->send({R"({"type":"ok"})", nullptr}, ViewerLinkOpcode::text, [&] {
          std::lock_guard lock(server.rec.m);
          ++answered;
          server.rec.cv.notify_all();
        });
    };

    EitherClient device(server, c.tls);
    auto& plain = device.plain;
    auto& secure = device.secure;
    tcp::socket& socket = device.socket();
    // As devices do: the last messages leave at once, not held back behind an unacknowledged one.
    socket.set_option(tcp::no_delay(true));
    auto writeRaw = [&](const std::string& bytes) {
      if (c.tls) asio::write(secure.next_layer(), asio::buffer(bytes));
      else asio::write(socket, asio::buffer(bytes));
    };

    auto link = server.firstLink();
    ASSERT_TRUE(link);
    link->send({R"({"type":"welcome"})", nullptr}, ViewerLinkOpcode::text);
    beast::flat_buffer buf;
    if (c.leavesBytesUnread) {
      // The welcome waits in the device's socket, so closing it resets the connection.
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (socket.available() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_GT(socket.available(), 0u);
    } else if (c.tls) {
      secure.read(buf);
    } else {
      plain.read(buf);
    }

    writeRaw(deviceFrame(0x1, "one"));
    ASSERT_TRUE(server.rec.waitFor([&] { return !server.rec.receptions.empty(); }));
    std::string last = deviceFrame(0x1, "two") + deviceFrame(0x1, "three");
    if (c.closeFrame) last += deviceFrame(0x8, std::string("\x03\xe9", 2));  // going away
    writeRaw(last);
    socket.close();
    {
      std::lock_guard lock(gate);
      released = true;
    }
    opened.notify_all();

    ASSERT_TRUE(server.rec.waitFor([&] { return server.rec.closed >= 1 && answered == 2; }));
    std::lock_guard lock(server.rec.m);
    std::vector<std::string> messages;
    for (const auto& [bytes, isMessage, isAlive] : server.rec.receptions)
      if (isMessage) messages.push_back(bytes);
    EXPECT_EQ(messages, (std::vector<std::string>{"one", "two", "three"}));
    // The end itself is reported last, as a reception that proves nothing alive.
    EXPECT_FALSE(std::get<2>(server.rec.receptions.back()));
  }
}

TEST(WebSocketLink, OversizedMessageBeforeHelloEndsTheLinkButNotAfter) {
  ServerFixture server;
  asio::io_context io;
  auto client = connectedClient(server, io);
  auto link = server.firstLink();
  link->helloAccepted(nullptr);
  std::string big(WebSocketListener::maxMessageBeforeHello + 10, 'x');
  client.write(asio::buffer(big));
  ASSERT_TRUE(server.rec.waitFor([&] { return !server.rec.receptions.empty(); }));
  {
    std::lock_guard lock(server.rec.m);
    EXPECT_EQ(std::get<0>(server.rec.receptions[0]).size(), big.size());
    EXPECT_TRUE(std::get<1>(server.rec.receptions[0]));
  }

  websocket::stream<tcp::socket> stranger(io);
  stranger.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.listener->port()));
  stranger.handshake("127.0.0.1", "/");
  stranger.write(asio::buffer(big));
  beast::flat_buffer buf;
  beast::error_code ec;
  stranger.read(buf, ec);
  EXPECT_TRUE(ec);  // the server ended the link
  EXPECT_TRUE(server.rec.waitFor([&] { return server.rec.closed >= 1; }));
}

// After the hello a link takes the largest message any type needs (a file part with its fields)
// and ends at one byte more, instead of holding 16 MiB for a message no device sends.
TEST(WebSocketLink, AfterTheHelloALinkTakesTheLargestMessageAnyTypeNeedsAndNoMore) {
  ServerFixture server;
  asio::io_context io;
  auto client = connectedClient(server, io);
  auto link = server.firstLink();
  link->helloAccepted(nullptr);
  const std::string largest(MessageBounds::largestOfAll, 'x');
  client.write(asio::buffer(largest));
  ASSERT_TRUE(server.rec.waitFor([&] { return !server.rec.receptions.empty(); }));
  {
    std::lock_guard lock(server.rec.m);
    EXPECT_EQ(std::get<0>(server.rec.receptions[0]).size(), largest.size());
    EXPECT_EQ(server.rec.closed, 0);
  }
  client.write(asio::buffer(largest + "x"));
  // The server's close is read (and answered) here; a server that kept the link sends nothing.
  auto read = std::async(std::launch::async, [&] {
    beast::flat_buffer buf;
    beast::error_code ec;
    client.read(buf, ec);
    return ec;
  });
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    beast::error_code ignored;
    client.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    ADD_FAILURE() << "the link took a message past its limit";
  }
  EXPECT_TRUE(read.get());  // the server ended the link
  EXPECT_TRUE(server.rec.waitFor([&] { return server.rec.closed >= 1; }));
}

// A device that sends a message past the limit, as a simple client does (the whole message, then
// a read), reads the host's close and its code: the host does not reset the connection under the
// rest of the message, before or after the hello, with TLS or without.
TEST(WebSocketLink, ADeviceThatSentAMessageTooLargeReadsTheClose) {
  struct Case {
    bool tls;
    bool afterHello;
    std::size_t size;
  };
  const Case cases[] = {{false, false, 70'000}, {true, false, 70'000},
                        {false, true, WebSocketListener::maxMessageAfterHello + 100},
                        {true, true, WebSocketListener::maxMessageAfterHello + 100}};
  for (const auto& c : cases) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      SCOPED_TRACE(std::string(c.tls ? "tls" : "plain") + (c.afterHello ? " after hello, " : " before hello, ") +
                   std::to_string(c.size) + " bytes, attempt " + std::to_string(attempt));
      ServerFixture server(c.tls ? std::optional<TlsServerIdentity>(testtls::makeIdentity()) : std::nullopt);
      EitherClient device(server, c.tls);
      auto& plain = device.plain;
      auto& secure = device.secure;
      // One frame that announces the whole message, as such a client writes it: the host refuses
      // it from its header, with all of its bytes still to come.
      plain.auto_fragment(false);
      secure.auto_fragment(false);
      auto link = server.firstLink();
      ASSERT_TRUE(link);
      if (c.afterHello) link->helloAccepted(nullptr);
      const std::string message(c.size, 'x');
      // On a thread, so that a host that keeps the link fails the test instead of hanging it.
      auto outcome = std::async(std::launch::async, [&]() -> std::string {
        beast::error_code ec;
        if (c.tls) secure.write(asio::buffer(message), ec);
        else plain.write(asio::buffer(message), ec);
        if (ec) return "the message could not be sent: " + ec.message();
        beast::flat_buffer buf;
        if (c.tls) secure.read(buf, ec);
        else plain.read(buf, ec);
        if (ec != websocket::error::closed) return "no close read: " + ec.message();
        return "close " + std::to_string((c.tls ? secure.reason() : plain.reason()).code);
      });
      if (outcome.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        beast::error_code ignored;
        tcp::socket& socket = device.socket();
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        ADD_FAILURE() << "the host kept the link";
      }
      EXPECT_EQ(outcome.get(), "close 1009");
      EXPECT_TRUE(server.rec.waitFor([&] { return server.rec.closed >= 1; }));
    }
  }
}

// A device that waits, after the closing handshake, for the host to end the connection (as the
// WebSocket standard has the server end TCP first) is not kept waiting, whoever began the close:
// the host ends TCP as soon as the device's close came, over TLS after its close_notify. The
// device here never closes its end; the host's end must come well inside its 5 s linger.
TEST(WebSocketLink, ADeviceThatWaitsForTheHostToEndTcpIsNotKeptWaiting) {
  struct Case {
    bool tls;
    bool deviceBegins;
  };
  const Case cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tls ? "tls" : "plain") + (c.deviceBegins ? ", the device closes" : ", the host closes"));
    ServerFixture server(c.tls ? std::optional<TlsServerIdentity>(testtls::makeIdentity()) : std::nullopt);
    EitherClient device(server, c.tls);
    auto link = server.firstLink();
    ASSERT_TRUE(link);
    // Below the WebSocket layer, as a device that reads the wire itself.
    auto write = [&](const std::string& bytes) {
      if (c.tls) asio::write(device.secure.next_layer(), asio::buffer(bytes));
      else asio::write(device.plain.next_layer(), asio::buffer(bytes));
    };
    auto readSome = [&](std::array<char, 512>& into, beast::error_code& ec) {
      return c.tls ? device.secure.next_layer().read_some(asio::buffer(into), ec)
                   : device.plain.next_layer().read_some(asio::buffer(into), ec);
    };
    const std::string close1000("\x03\xe8", 2);
    if (c.deviceBegins) write(deviceFrame(0x8, close1000));
    else link->cancel(false);
    // What the device reads until the host's end, answering the host's close with its own.
    auto ending = std::async(std::launch::async, [&] {
      std::string got;
      std::array<char, 512> chunk{};
      beast::error_code ec;
      bool answered = c.deviceBegins;
      while (!ec) {
        const std::size_t n = readSome(chunk, ec);
        got.append(chunk.data(), n);
        if (!answered && got.size() >= 4) {
          answered = true;
          write(deviceFrame(0x8, close1000));
        }
      }
      return std::make_pair(got, ec);
    });
    if (ending.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
      beast::error_code ignored;
      device.socket().shutdown(tcp::socket::shutdown_both, ignored);
      ADD_FAILURE() << "the host kept the connection open after the closing handshake";
    }
    const auto [got, ec] = ending.get();
    // The host's close frame with its code, then its end of the connection.
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(static_cast<uint8_t>(got[0]), 0x88);
    EXPECT_EQ(got.substr(2, 2), close1000);
    EXPECT_EQ(ec, asio::error::eof) << ec.message();
    EXPECT_TRUE(server.rec.waitFor([&] { return server.rec.closed >= 1; }));
  }
}

// The links of one device share one budget for large messages: while one of them holds part of a
// large message, another of the same device is refused a large one as a message past its limit is
// (closed as too big), a link of another device is not, and the budget comes back when the
// holding link ends.
TEST(WebSocketLink, ALargeMessageIsRefusedWhileAnotherLinkOfItsDeviceHoldsOne) {
  ServerFixture server;
  DeviceReadBudget budget;
  asio::io_context io;
  std::deque<websocket::stream<tcp::socket>> clients;  // each stays where it is as more come
  std::vector<std::shared_ptr<ViewerLink>> links;
  // One link for `device`, its hello accepted, after the links made before it.
  auto open = [&](const std::string& device) -> websocket::stream<tcp::socket>& {
    clients.push_back(connectedClient(server, io));
    EXPECT_TRUE(server.rec.waitFor([&] { return server.rec.links.size() == clients.size(); }));
    std::lock_guard lock(server.rec.m);
    links.push_back(server.rec.links.back());
    links.back()->helloAccepted(budget.share(device));
    return clients.back();
  };
  auto messages = [&] {
    std::lock_guard lock(server.rec.m);
    std::vector<std::size_t> sizes;
    for (const auto& [bytes, isMessage, isAlive] : server.rec.receptions)
      if (isMessage) sizes.push_back(bytes.size());
    return sizes;
  };
  // The close the link's end gets, read on a thread so that a link kept open fails the test instead of hanging it.
  auto closeOf = [](websocket::stream<tcp::socket>& client) -> std::optional<websocket::close_code> {
    auto read = std::async(std::launch::async, [&] {
      beast::flat_buffer buf;
      beast::error_code ec;
      client.read(buf, ec);
      return ec == websocket::error::closed ? std::optional(websocket::close_code(client.reason().code)) : std::nullopt;
    });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      beast::error_code ignored;
      client.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
      ADD_FAILURE() << "the link was not closed";
    }
    return read.get();
  };
  const std::size_t large = 1'500'000, part = 1'400'000;
  const std::string message(large, 'x');

  // The first link has most of a large message in; it holds that much of its device's budget.
  // A link takes room a chunk ahead of what it has read, so it holds a chunk past the part only
  // once it has read all of it: before then it still takes more, and the second link's message,
  // read on the pool's other thread meanwhile, could leave it no room.
  auto& first = open("phone");
  first.write_some(false, asio::buffer(message.data(), part));
  const std::size_t firstHolds = part + WebSocketListener::readChunk;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (budget.held("phone") < firstHolds && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(budget.held("phone"), firstHolds);

  // Another link of the same device: its large message is refused, the link closed as for one too big.
  auto& second = open("phone");
  second.write(asio::buffer(message));
  EXPECT_EQ(closeOf(second), websocket::close_code::too_big);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(budget.held("phone"), firstHolds);

  // A link of another device takes its large message.
  auto& other = open("tablet");
  other.write(asio::buffer(message));
  ASSERT_TRUE(server.rec.waitFor([&] {
    for (const auto& [bytes, isMessage, isAlive] : server.rec.receptions)
      if (isMessage) return true;
    return false;
  }));
  EXPECT_EQ(messages(), std::vector<std::size_t>{large});
  // The link gives its room back once the message is handed on, a moment after it is seen.
  const auto heldComesTo0 = [&](const char* device) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (budget.held(device) != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return budget.held(device);
  };
  EXPECT_EQ(heldComesTo0("tablet"), 0u);

  // The first link ends: its part of the budget comes back, and a new link of the device takes a large message.
  links.front()->cancel(true);
  ASSERT_TRUE(server.rec.waitFor([&] { return server.rec.closed >= 2; }));
  EXPECT_EQ(heldComesTo0("phone"), 0u);
  EXPECT_EQ(budget.devices(), 0u);
  auto& again = open("phone");
  again.write(asio::buffer(message));
  ASSERT_TRUE(server.rec.waitFor([&] {
    int n = 0;
    for (const auto& [bytes, isMessage, isAlive] : server.rec.receptions) n += isMessage ? 1 : 0;
    return n == 2;
  }));
  EXPECT_EQ(messages(), (std::vector<std::size_t>{large, large}));
}

TEST(WebSocketLink, AbruptCancelDropsQueuedMessagesButReportsThemProcessed) {
  ServerFixture server;
  asio::io_context io;
  auto client = connectedClient(server, io);
  auto link = server.firstLink();
  std::mutex pm;
  std::condition_variable pcv;
  int processed = 0;
  auto big = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>(4 << 20, 7));
  for (int i = 0; i < 20; ++i) {
    link->send({"", big}, ViewerLinkOpcode::binary, [&] {
      std::lock_guard lock(pm);
      ++processed;
      pcv.notify_all();
    });
  }
  link->cancel(true);
  std::unique_lock lock(pm);
  EXPECT_TRUE(pcv.wait_for(lock, std::chrono::seconds(10), [&] { return processed == 20; }));
}

TEST(WebSocketLink, TransferSamplesCoverTheIntervalBetweenCalls) {
  ServerFixture server;
  asio::io_context io;
  auto client = connectedClient(server, io);
  auto link = server.firstLink();
  std::mutex m;
  std::condition_variable cv;
  std::vector<TransferSample> samples;
  int calls = 0;
  auto collect = [&] {
    link->collectTransfer([&](TransferSample s, double) {
      std::lock_guard lock(m);
      samples.push_back(s);
      cv.notify_all();
    });
    std::lock_guard lock(m);
    ++calls;
  };
  collect();  // the first call only starts the interval
  link->send({std::string(10000, 'a'), nullptr}, ViewerLinkOpcode::text);
  beast::flat_buffer buf;
  client.read(buf);
  collect();
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !samples.empty(); }));
  EXPECT_EQ(samples.size(), 1u);
  EXPECT_GE(samples[0].sentBytes, 10000);
  EXPECT_EQ(samples[0].transport, TransferTransport::tcp);
  EXPECT_TRUE(samples[0].durationMs.has_value());
}

// A sample is read on the link's strand and handed on from the listener's own queue, a thread at utility
// priority: nobody waits on it.
TEST(WebSocketLink, TransferSamplesAreHandedOnAtUtilityPriority) {
  ServerFixture server;
  asio::io_context io;
  auto client = connectedClient(server, io);
  auto link = server.firstLink();
  ASSERT_TRUE(link);
  std::mutex m;
  std::condition_variable cv;
  std::string thread;
  int nice = 0;
  bool got = false;
  auto collect = [&] {
    link->collectTransfer([&](TransferSample, double) {
      char name[16] = {};
      ::pthread_getname_np(::pthread_self(), name, sizeof name);
      std::lock_guard lock(m);
      thread = name;
      nice = ThreadPriority::currentNice();
      got = true;
      cv.notify_all();
    });
  };
  collect();  // starts the interval
  collect();
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return got; }));
  EXPECT_EQ(thread, WebSocketListener::sampleQueueLabel);
  EXPECT_EQ(nice, ThreadPriority::niceFor(QueuePriority::utility));
  lock.unlock();
  link->cancel(true);
}

// The listener's accept, a link's receptions and its closed report all run on the links' pool:
// threads of its name at user-initiated priority, never on the host's shared pool.
TEST(WebSocketLink, AcceptsReceptionsAndClosesRunOnTheLinksPoolAtUserInitiated) {
  struct Seen {
    std::string what;
    std::string thread;
    int nice = 99;
  };
  std::mutex m;
  std::condition_variable cv;
  std::vector<Seen> seen;
  auto note = [&](std::string what) {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    std::lock_guard lock(m);
    seen.push_back({std::move(what), name, ThreadPriority::currentNice()});
    cv.notify_all();
  };
  std::vector<std::shared_ptr<ViewerLink>> links;
  {
    Runtime runtime{1};
    std::string error;
    auto listener = WebSocketListener::make(runtime.context(), "127.0.0.1", 0, std::nullopt, error);
    ASSERT_TRUE(listener) << error;
    listener->start([&](std::shared_ptr<ViewerLink> link) {
      note("accept");
      link->start({[&](std::optional<std::string_view>, bool isMessage, bool) {
                      if (isMessage) note("message");
                    },
                    [&] { note("closed"); }});
      std::lock_guard lock(m);
      links.push_back(std::move(link));
    });
    runtime.start();
    asio::io_context io;
    websocket::stream<tcp::socket> client(io);
    client.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), listener->port()));
    client.handshake("127.0.0.1", "/");
    client.write(asio::buffer(std::string(R"({"type":"hello"})")));
    client.close(websocket::close_code::normal);
    {
      std::unique_lock lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] {
        return std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.what == "closed"; });
      }));
    }
    listener->stop();
    runtime.stop();
  }
  std::lock_guard lock(m);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].what, "accept");
  EXPECT_EQ(seen[1].what, "message");
  for (const auto& s : seen) {
    EXPECT_EQ(s.thread, WebSocketListener::linkThreadName) << s.what;
    EXPECT_EQ(s.nice, ThreadPriority::niceFor(QueuePriority::userInitiated)) << s.what;
  }
  // The links outlived the host's context; they end without it.
  links.clear();
}

// A device that reads nothing: what the host still holds (its socket's unsent bytes and the
// messages queued behind the one being written) is reported with the sample, since the
// transport's round trips never see that queue.
TEST(WebSocketLink, TransferSamplesCountWhatTheHostStillHolds) {
  ServerFixture server;
  asio::io_context io;
  auto client = connectedClient(server, io);
  auto link = server.firstLink();
  std::mutex m;
  std::condition_variable cv;
  std::vector<TransferSample> samples;
  auto collect = [&] {
    link->collectTransfer([&](TransferSample s, double) {
      std::lock_guard lock(m);
      samples.push_back(s);
      cv.notify_all();
    });
  };
  collect();
  auto chunk = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>(1 << 20, 7));
  constexpr int64_t sent = 16;
  for (int i = 0; i < sent; ++i) link->send({"", chunk}, ViewerLinkOpcode::binary);
  collect();
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !samples.empty(); }));
  ASSERT_TRUE(samples[0].unsentBytes.has_value());
  // The kernel's buffers on both ends take a few megabytes at most; the rest waits in the host.
  EXPECT_GT(*samples[0].unsentBytes, 4 << 20);
  EXPECT_LE(*samples[0].unsentBytes, sent << 20);
  lock.unlock();
  link->cancel(true);
}

// A message counts as processed (and so leaves the video frames in flight) only when the
// socket has sent nearly all of it: the kernel's send buffer does not take a queue of
// pictures. Each sample and the processed count are read on the link's strand, so the
// socket's own unsent bytes are the sample's less the messages still queued behind.
TEST(WebSocketLink, AMessageIsProcessedOnlyWhenItsSocketHasSentNearlyAllOfIt) {
  ServerFixture server;
  asio::io_context io;
  auto client = connectedClient(server, io);
  auto link = server.firstLink();
  ASSERT_TRUE(link);
  constexpr int64_t messages = 16, size = 256 << 10;
  std::mutex m;
  std::condition_variable cv;
  int64_t processed = 0;
  std::vector<int64_t> socketUnsent;  // per sample while a message is being written
  auto body = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>(size, 7));
  for (int64_t i = 0; i < messages; ++i) {
    link->send({"", body}, ViewerLinkOpcode::binary, [&] {
      std::lock_guard lock(m);
      ++processed;
      cv.notify_all();
    });
  }
  int samples = 0;
  auto collect = [&] {
    link->collectTransfer([&](TransferSample s, double) {
      std::lock_guard lock(m);
      ++samples;
      if (s.unsentBytes && processed < messages) socketUnsent.push_back(*s.unsentBytes - (messages - processed - 1) * size);
      cv.notify_all();
    });
  };
  collect();  // starts the interval
  for (int i = 1; i <= 20; ++i) {
    collect();
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return samples >= i; }));
  }
  {
    std::lock_guard lock(m);
    ASSERT_FALSE(socketUnsent.empty());
    // The low-water mark and one segment the kernel may still fill past it; the send buffer alone takes megabytes.
    for (auto unsent : socketUnsent) EXPECT_LE(unsent, WebSocketListener::unsentLowWater + (96 << 10));
    EXPECT_LT(processed, messages);  // the device read nothing
  }
  // Once the device reads, every message is sent and reported.
  beast::flat_buffer buf;
  for (int64_t i = 0; i < messages; ++i) {
    client.read(buf);
    EXPECT_EQ(buf.size(), static_cast<std::size_t>(size));
    buf.consume(buf.size());
  }
  std::unique_lock lock(m);
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return processed == messages; }));
  lock.unlock();
  link->cancel(true);
}

TEST(WebSocketLink, TlsTwelveAndUpOnlyWithAlpn) {
  ServerFixture server(testtls::makeIdentity());
  EXPECT_TRUE(server.listener->usesTls());
  auto connect = [&](int maxVersion, bool alpn) {
    asio::io_context io;
    ssl::context ctx(ssl::context::tls_client);
    SSL_CTX_set_max_proto_version(ctx.native_handle(), maxVersion);
    SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_VERSION);
    SSL_CTX_set_security_level(ctx.native_handle(), 0);
    ctx.set_verify_mode(ssl::verify_none);
    websocket::stream<beast::ssl_stream<tcp::socket>> client(io, ctx);
    if (alpn) {
      static const unsigned char kProto[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
      SSL_set_alpn_protos(client.next_layer().native_handle(), kProto, sizeof kProto);
    }
    beast::get_lowest_layer(client).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.listener->port()));
    beast::error_code ec;
    client.next_layer().handshake(ssl::stream_base::client, ec);
    if (ec) return std::string("tls failed");
    client.handshake("127.0.0.1", "/", ec);
    if (ec) return std::string("websocket failed");
    client.write(asio::buffer(std::string("hi")));
    return std::string("ok");
  };
  EXPECT_EQ(connect(TLS1_2_VERSION, true), "ok");
  EXPECT_EQ(connect(TLS1_3_VERSION, true), "ok");
  EXPECT_EQ(connect(TLS1_3_VERSION, false), "ok");  // a client that offers no ALPN is served too
  EXPECT_EQ(connect(TLS1_1_VERSION, true), "tls failed");
}

TEST(WebSocketListener, ATakenPortIsAnErrorNotACrash) {
  Runtime runtime{1};
  std::string error;
  auto first = WebSocketListener::make(runtime.context(), "127.0.0.1", 0, std::nullopt, error);
  ASSERT_TRUE(first);
  auto second = WebSocketListener::make(runtime.context(), "127.0.0.1", first->port(), std::nullopt, error);
  EXPECT_FALSE(second);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(WebSocketListener::make(runtime.context(), "not-an-address", 0, std::nullopt, error));
}

TEST(WebSocketListener, ServesTheHostIdentityWhoseFingerprintTheDevicePins) {
  auto folder = std::filesystem::temp_directory_path() / ("vorn-listener-tls-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  auto made = TLSIdentity::loadOrCreate(folder);
  ASSERT_TRUE(std::holds_alternative<TLSIdentity>(made));
  auto identity = std::get<TLSIdentity>(made);
  TlsServerIdentity serving;
  serving.configure = [identity](ssl_ctx_st* ctx, std::string* error) { return identity.configure(ctx, error); };
  ServerFixture server(serving);
  asio::io_context io;
  ssl::context ctx(ssl::context::tls_client);
  ctx.set_verify_mode(ssl::verify_none);
  websocket::stream<beast::ssl_stream<tcp::socket>> client(io, ctx);
  beast::get_lowest_layer(client).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.listener->port()));
  client.next_layer().handshake(ssl::stream_base::client);
  X509* cert = SSL_get1_peer_certificate(client.next_layer().native_handle());
  ASSERT_TRUE(cert);
  int len = i2d_X509(cert, nullptr);
  std::vector<uint8_t> der(static_cast<std::size_t>(len));
  unsigned char* p = der.data();
  i2d_X509(cert, &p);
  X509_free(cert);
  EXPECT_EQ(TLSIdentity::fingerprintOf(der), identity.fingerprint());
  EXPECT_EQ(TLSIdentity::fingerprint(folder), identity.fingerprint());
  client.handshake("127.0.0.1", "/");
  client.write(asio::buffer(std::string(R"({"type":"keyframe"})")));
  EXPECT_TRUE(server.rec.waitFor([&] { return !server.rec.receptions.empty(); }));
  std::filesystem::remove_all(folder);
}

TEST(WebSocketLink, TlsTwelveTakesOnlyForwardSecretAeadSuites) {
  ServerFixture server(testtls::makeIdentity());
  auto handshake = [&](int version, const char* suites) {
    asio::io_context io;
    ssl::context ctx(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(ctx.native_handle(), version);
    SSL_CTX_set_max_proto_version(ctx.native_handle(), version);
    SSL_CTX_set_security_level(ctx.native_handle(), 0);
    if (suites) SSL_CTX_set_cipher_list(ctx.native_handle(), suites);
    ctx.set_verify_mode(ssl::verify_none);
    beast::ssl_stream<tcp::socket> client(io, ctx);
    client.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.listener->port()));
    beast::error_code ec;
    client.handshake(ssl::stream_base::client, ec);
    return ec ? std::string("refused") : std::string(SSL_get_cipher_name(client.native_handle()));
  };
  EXPECT_EQ(handshake(TLS1_2_VERSION, "ECDHE-ECDSA-AES256-SHA"), "refused");
  EXPECT_EQ(handshake(TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256"), "refused");
  EXPECT_EQ(handshake(TLS1_2_VERSION, "AES128-GCM-SHA256"), "refused");  // no forward secrecy
  EXPECT_EQ(handshake(TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256"), "ECDHE-ECDSA-AES128-GCM-SHA256");
  EXPECT_EQ(handshake(TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305"), "ECDHE-ECDSA-CHACHA20-POLY1305");
  EXPECT_NE(handshake(TLS1_3_VERSION, nullptr), "refused");
}

TEST(WebSocketListener, AConnectionThatNeverUpgradesIsClosedAtTheHandshakeDeadline) {
  ServerFixture server(testtls::makeIdentity());
  asio::io_context io;
  // One that sends nothing at all, and one that finishes TLS but never asks for the upgrade.
  tcp::socket bare(io);
  bare.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.listener->port()));
  ssl::context ctx(ssl::context::tls_client);
  ctx.set_verify_mode(ssl::verify_none);
  beast::ssl_stream<tcp::socket> quiet(io, ctx);
  quiet.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.listener->port()));
  quiet.handshake(ssl::stream_base::client);
  const auto started = std::chrono::steady_clock::now();
  // Both are closed by the host; a generous bound only keeps a failing run from hanging.
  auto closedByHost = [&](auto& stream) {
    struct timeval limit{30, 0};
    ::setsockopt(beast::get_lowest_layer(stream).native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    beast::error_code ec;
    stream.read_some(asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::ssl::error::stream_truncated;
  };
  EXPECT_TRUE(closedByHost(bare));
  EXPECT_TRUE(closedByHost(quiet));
  // Closed by the deadline, not at once.
  EXPECT_GE(std::chrono::steady_clock::now() - started, WebSocketListener::handshakeDeadline - std::chrono::milliseconds(500));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server.listener->handshaking() != 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.listener->handshaking(), 0u);
  EXPECT_TRUE(server.rec.links.empty());
}
