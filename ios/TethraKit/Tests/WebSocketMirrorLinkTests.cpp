// WebSocketMirrorLink against the host's real viewer server over TLS on
// loopback, and against a bare WebSocket server for what the host's server
// cannot show (the close code it receives, oversized messages).
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <array>
#include <future>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Link/Frames.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "KitTestCerts.h"
#include "TethraKit/Links/WebSocketMirrorLink.h"

using namespace tethra;
using namespace std::chrono_literals;

namespace wslinktest {

// Turns a completion into something a test can wait for.
template <class T>
struct Waiter {
  std::shared_ptr<std::promise<T>> promise = std::make_shared<std::promise<T>>();
  std::future<T> future = promise->get_future();
  T get() {
    if (future.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "no completion within 10 s";
      return T{};
    }
    return future.get();
  }
};

LinkReceipt receiveOne(MirrorLink& link) {
  Waiter<LinkReceipt> w;
  link.receive([p = w.promise](LinkReceipt r) { p->set_value(std::move(r)); });
  return w.get();
}

std::optional<LinkError> sendText(MirrorLink& link, std::string text) {
  Waiter<std::optional<LinkError>> w;
  link.sendText(std::move(text), [p = w.promise](std::optional<LinkError> e) { p->set_value(std::move(e)); });
  return w.get();
}

std::optional<LinkError> ping(MirrorLink& link) {
  Waiter<std::optional<LinkError>> w;
  link.sendPing([p = w.promise](std::optional<LinkError> e) { p->set_value(std::move(e)); });
  return w.get();
}

struct HostServer {
  corvane::Runtime runtime{2};
  std::shared_ptr<corvane::WebSocketServer> server;
  std::mutex m;
  std::vector<corvane::ViewerId> controls;
  std::condition_variable cv;

  explicit HostServer(const kittest::Pem& identity) {
    corvane::WebSocketServer::Options options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.identity = corvane::TlsServerIdentity{identity.certificate, identity.key, {}};
    std::string error;
    server = corvane::WebSocketServer::make(runtime.context(), options,
                                            std::make_shared<corvane::RecordingAdvertiser>(), error);
    EXPECT_TRUE(server) << error;
    server->onControl = [this](corvane::ViewerId id, const corvane::ClientMessage&) {
      std::lock_guard lock(m);
      controls.push_back(id);
      cv.notify_all();
    };
    server->start();
    runtime.start();
  }
  ~HostServer() {
    server->disconnectAll();
    runtime.stop();
  }
  std::string url() const { return "wss://127.0.0.1:" + std::to_string(server->port()) + "/"; }
  std::optional<corvane::ViewerId> firstControl() {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, 10s, [&] { return !controls.empty(); })) return std::nullopt;
    return controls.front();
  }
};

// A link to `host` pinned to its certificate, opened by a first message.
std::shared_ptr<WebSocketMirrorLink> openedLink(HostServer& host, const std::string& fingerprint) {
  auto pinner = std::make_shared<CertificatePinner>();
  pinner->setPinned(fingerprint);
  auto link = WebSocketMirrorLink::make(host.runtime.context(), host.url(), pinner);
  link->resume();
  EXPECT_EQ(sendText(*link, R"({"type":"keyframe"})"), std::nullopt);
  return link;
}

}  // namespace wslinktest

using namespace wslinktest;

TEST(WebSocketMirrorLink, PinnedHostExchangesTextBinaryAndPings) {
  auto identity = kittest::selfSigned();
  HostServer host(identity);
  auto pinner = std::make_shared<CertificatePinner>();
  std::string upper = identity.fingerprint;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  pinner->setPinned(upper);  // case does not matter
  auto link = WebSocketMirrorLink::make(host.runtime.context(), host.url(), pinner);
  EXPECT_EQ(link->label(), "127.0.0.1");
  EXPECT_EQ(link->path(), MirrorPath::localNetwork);
  link->resume();
  // Sent before the connection is open: it waits for it.
  EXPECT_EQ(sendText(*link, R"({"type":"keyframe"})"), std::nullopt);
  auto id = host.firstControl();
  ASSERT_TRUE(id);
  host.server->markAuthed(*id, 3);
  host.server->send(*id, corvane::sm::Error{.message = "x"});
  auto text = receiveOne(*link);
  ASSERT_TRUE(std::holds_alternative<MirrorLinkMessage>(text));
  EXPECT_EQ(std::get<MirrorLinkMessage>(text).kind, MirrorLinkMessage::Kind::text);
  EXPECT_NE(std::get<MirrorLinkMessage>(text).text.find("\"error\""), std::string::npos);

  std::vector<uint8_t> still(300, 0x5A);
  host.server->sendFrame(still, 7, corvane::FrameKind::thumbnail, {*id});
  auto frame = receiveOne(*link);
  ASSERT_TRUE(std::holds_alternative<MirrorLinkMessage>(frame));
  const auto& data = std::get<MirrorLinkMessage>(frame);
  EXPECT_EQ(data.kind, MirrorLinkMessage::Kind::data);
  ASSERT_EQ(data.data.size(), 304u);
  EXPECT_EQ(data.data[0], 0xE5);
  EXPECT_EQ(data.data[1], 7);
  // The bytes are read into storage that is not zeroed first: every one is the sent one.
  EXPECT_TRUE(std::all_of(data.data.begin() + 4, data.data.end(), [](uint8_t b) { return b == 0x5A; }));

  EXPECT_EQ(ping(*link), std::nullopt);  // the host answers with a pong
  EXPECT_FALSE(pinner->refused());
  link->cancel();
  EXPECT_TRUE(std::holds_alternative<LinkError>(receiveOne(*link)));
  EXPECT_TRUE(sendText(*link, "{}").has_value());  // after the end, sends fail
}

// The host's links end gracefully either way; one that stops to start again says so in its close, and
// the device's link reads it.
TEST(WebSocketMirrorLink, AHostThatRestartsSaysSoInItsClose) {
  for (const bool restart : {true, false}) {
    SCOPED_TRACE(restart ? "restart" : "plain end");
    auto identity = kittest::selfSigned();
    HostServer host(identity);
    auto link = openedLink(host, identity.fingerprint);
    ASSERT_TRUE(host.firstControl());
    if (restart) host.server->disconnectAllForRestart();
    else host.server->disconnectAll();
    const auto ended = receiveOne(*link);
    ASSERT_TRUE(std::holds_alternative<LinkError>(ended));
    const auto& error = std::get<LinkError>(ended);
    EXPECT_EQ(error.hostRestarting, restart) << error.message;
    if (restart) EXPECT_EQ(error.message, "the Mac's host is restarting");
  }
}

TEST(WebSocketMirrorLink, AnyOtherCertificateFailsTheHandshake) {
  auto authority = kittest::authorityAndServer();
  // The host presents a leaf and the authority above it: only the leaf counts.
  kittest::Pem chained = authority.server;
  chained.certificate += authority.authority.certificate;
  HostServer host(chained);
  struct Case {
    std::optional<std::string> pin;
    bool refused;
  } cases[] = {
      {kittest::selfSigned().fingerprint, true},   // another certificate
      {authority.authority.fingerprint, true},     // the pinned one only as an intermediate
      {std::string(), false},                      // an empty pin refuses without marking
      {std::nullopt, false},                       // no pin at all
  };
  for (const auto& c : cases) {
    auto pinner = std::make_shared<CertificatePinner>();
    pinner->setPinned(c.pin);
    auto link = WebSocketMirrorLink::make(host.runtime.context(), host.url(), pinner);
    link->resume();
    auto result = receiveOne(*link);
    EXPECT_TRUE(std::holds_alternative<LinkError>(result)) << c.pin.value_or("<none>");
    EXPECT_EQ(pinner->refused(), c.refused) << c.pin.value_or("<none>");
    // A refusal keeps the leaf it refused (the host's own, not the authority above it), until it is cleared.
    EXPECT_EQ(pinner->refusedFingerprint(), c.refused ? std::optional(authority.server.fingerprint) : std::nullopt)
        << c.pin.value_or("<none>");
    pinner->clearRefused();
    EXPECT_EQ(pinner->refusedFingerprint(), std::nullopt);
    EXPECT_TRUE(sendText(*link, "{}").has_value());
  }
  // The right pin on the same host passes.
  auto pinner = std::make_shared<CertificatePinner>();
  pinner->setPinned(authority.server.fingerprint);
  auto link = WebSocketMirrorLink::make(host.runtime.context(), host.url(), pinner);
  link->resume();
  EXPECT_EQ(ping(*link), std::nullopt);
  EXPECT_FALSE(pinner->refused());
}

namespace wslinktest {

// Bytes that differ from their neighbours, so a part written to the wrong place shows.
std::vector<uint8_t> patterned(std::size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + seed) % 251);
  return v;
}

}  // namespace wslinktest

// Large frames are read a part at a time; over TLS the layers below hold some
// of a frame's bytes, and the link still gets the whole frame when nothing
// follows it, and then a short message at once.
TEST(WebSocketMirrorLink, ALargeFrameOverTlsArrivesWholeAndWhatFollowsAtOnce) {
  auto identity = kittest::selfSigned();
  HostServer host(identity);
  auto link = openedLink(host, identity.fingerprint);
  auto id = host.firstControl();
  ASSERT_TRUE(id);
  host.server->markAuthed(*id, 3);
  for (std::size_t bytes : {std::size_t{3} << 20, std::size_t{200'000}}) {
    auto picture = patterned(bytes, static_cast<uint8_t>(bytes));
    host.server->sendFrame(picture, 7, corvane::FrameKind::thumbnail, {*id});
    auto frame = receiveOne(*link);
    ASSERT_TRUE(std::holds_alternative<MirrorLinkMessage>(frame)) << bytes;
    const auto& data = std::get<MirrorLinkMessage>(frame).data;
    ASSERT_EQ(data.size(), bytes + 4);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), data.begin() + 4)) << bytes;
    host.server->send(*id, corvane::sm::Error{.message = "after"});
    auto text = receiveOne(*link);
    ASSERT_TRUE(std::holds_alternative<MirrorLinkMessage>(text)) << bytes;
    EXPECT_NE(std::get<MirrorLinkMessage>(text).text.find("after"), std::string::npos);
  }
  link->cancel();
  EXPECT_TRUE(std::holds_alternative<LinkError>(receiveOne(*link)));
}

namespace wslinktest {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// A bare WebSocket server on loopback that runs `script` on its one connection.
struct BareServer {
  boost::asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)};
  std::thread thread;

  explicit BareServer(std::function<void(websocket::stream<tcp::socket>&)> script) {
    thread = std::thread([this, script = std::move(script)] {
      tcp::socket socket(io);
      beast::error_code ec;
      acceptor.accept(socket, ec);
      if (ec) return;
      websocket::stream<tcp::socket> ws(std::move(socket));
      ws.read_message_max(64u << 20);
      ws.accept(ec);
      if (!ec) script(ws);
    });
  }
  ~BareServer() {
    if (thread.joinable()) thread.join();
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/"; }
};

}  // namespace wslinktest

TEST(WebSocketMirrorLink, CancelClosesWithGoingAway) {
  std::promise<int> closeCode;
  BareServer server([&](websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws.read(buffer, ec);  // the hello
    ws.read(buffer, ec);  // ends with the link's close
    closeCode.set_value(ec == websocket::error::closed ? static_cast<int>(ws.reason().code) : -1);
  });
  corvane::Runtime runtime{1};
  runtime.start();
  auto link = WebSocketMirrorLink::make(runtime.context(), server.url());
  EXPECT_EQ(link->path(), MirrorPath::localNetwork);
  link->resume();
  EXPECT_EQ(sendText(*link, R"({"type":"hello"})"), std::nullopt);
  link->cancel();
  auto code = closeCode.get_future();
  ASSERT_EQ(code.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(code.get(), 1001);
  EXPECT_TRUE(std::holds_alternative<LinkError>(receiveOne(*link)));
  runtime.stop();
}

// A host that ends TCP at once after its close (here with a reset, so that the link's answer and
// its teardown both fail) is still read by its close: the code it gave decides, not the transport
// error that follows it.
TEST(WebSocketMirrorLink, TheHostsCloseCodeWinsOverTheTeardownThatFailsAfterIt) {
  for (const uint16_t code : {uint16_t{1012}, uint16_t{1000}}) {
    SCOPED_TRACE(code);
    BareServer server([&](websocket::stream<tcp::socket>& ws) {
      beast::flat_buffer buffer;
      beast::error_code ec;
      ws.read(buffer, ec);  // the hello
      const std::array<uint8_t, 4> close{0x88, 0x02, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF)};
      boost::asio::write(ws.next_layer(), boost::asio::buffer(close), ec);
      ws.next_layer().set_option(boost::asio::socket_base::linger(true, 0), ec);
      ws.next_layer().close(ec);
    });
    corvane::Runtime runtime{1};
    runtime.start();
    auto link = WebSocketMirrorLink::make(runtime.context(), server.url());
    link->resume();
    EXPECT_EQ(sendText(*link, R"({"type":"hello"})"), std::nullopt);
    const auto ended = receiveOne(*link);
    ASSERT_TRUE(std::holds_alternative<LinkError>(ended));
    const auto& error = std::get<LinkError>(ended);
    EXPECT_EQ(error.hostRestarting, code == 1012) << error.message;
    if (code == 1012) EXPECT_EQ(error.message, "the Mac's host is restarting");
    link.reset();
    runtime.stop();
  }
}

TEST(WebSocketMirrorLink, MessagesUpTo16MiBPassAndALargerOneFailsTheLink) {
  BareServer server([&](websocket::stream<tcp::socket>& ws) {
    ws.binary(true);
    beast::error_code ec;
    std::vector<uint8_t> limit(WebSocketMirrorLink::maxMessageBytes, 0x11);
    ws.write(boost::asio::buffer(limit), ec);
    std::vector<uint8_t> over(WebSocketMirrorLink::maxMessageBytes + 1, 0x22);
    ws.write(boost::asio::buffer(over), ec);
    beast::flat_buffer buffer;
    ws.read(buffer, ec);  // until the link goes
  });
  corvane::Runtime runtime{1};
  runtime.start();
  auto link = WebSocketMirrorLink::make(runtime.context(), server.url());
  link->resume();
  auto first = receiveOne(*link);
  ASSERT_TRUE(std::holds_alternative<MirrorLinkMessage>(first));
  EXPECT_EQ(std::get<MirrorLinkMessage>(first).data.size(), WebSocketMirrorLink::maxMessageBytes);
  auto second = receiveOne(*link);
  ASSERT_TRUE(std::holds_alternative<LinkError>(second));
  EXPECT_EQ(std::get<LinkError>(second).code, std::error_code(boost::system::error_code(boost::beast::websocket::error::message_too_big)));
  // The failure stays: every later receive gets it again.
  EXPECT_TRUE(std::holds_alternative<LinkError>(receiveOne(*link)));
  link.reset();
  runtime.stop();
}

TEST(WebSocketMirrorLink, LabelAndPathFollowTheURLHost) {
  boost::asio::io_context io;
  struct Case {
    const char* url;
    const char* label;
    MirrorPath path;
  } cases[] = {
      {"wss://100.101.102.103:4820/", "100.101.102.103", MirrorPath::tailscale},
      {"wss://studio.tail1234.ts.net:4820/", "studio.tail1234.ts.net", MirrorPath::tailscale},
      {"ws://192.168.1.20:4820/", "192.168.1.20", MirrorPath::localNetwork},
      {"ws:///nohost", "?", MirrorPath::localNetwork},
      {"not a url", "?", MirrorPath::localNetwork},
  };
  for (const auto& c : cases) {
    auto link = WebSocketMirrorLink::make(io, c.url);
    EXPECT_EQ(link->label(), c.label) << c.url;
    EXPECT_EQ(link->path(), c.path) << c.url;
  }
  // A link that never started fails its receive when it is resumed with no host.
  auto bad = WebSocketMirrorLink::make(io, "ws:///nohost");
  bad->resume();
  std::promise<bool> failed;
  auto outcome = failed.get_future();
  bad->receive([&](LinkReceipt r) { failed.set_value(std::holds_alternative<LinkError>(r)); });
  io.run();
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the receiver was called";
  EXPECT_TRUE(outcome.get());
}

TEST(WebSocketMirrorLink, ManyPingsInARowAreEachAnswered) {
  BareServer server([&](websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (!ec) ws.read(buffer, ec);  // reading answers every ping
  });
  corvane::Runtime runtime{2};
  runtime.start();
  auto link = WebSocketMirrorLink::make(runtime.context(), server.url());
  link->resume();
  int answered = 0;
  for (int i = 0; i < 300; ++i)
    if (ping(*link) == std::nullopt) ++answered;
    else break;
  EXPECT_EQ(answered, 300);
  link->cancel();
  EXPECT_TRUE(std::holds_alternative<LinkError>(receiveOne(*link)));
  runtime.stop();
}

// The host may split a message into fragments with pings between them and
// wait for each pong before it goes on: the link must read a ping that comes
// when it has read all there is, though much of the message is still to come.
// After the whole message, a short one and its reply go through at once. Each
// ping after the first comes only once the pong before it shows that the
// link has read everything sent so far.
TEST(WebSocketMirrorLink, APingBetweenLargeFragmentsIsAnsweredBeforeTheRestArrives) {
  auto first = patterned(700'000, 1), last = patterned(400'000, 2);
  std::promise<int> pongs;
  std::promise<std::string> reply;
  BareServer server([&](websocket::stream<tcp::socket>& ws) {
    ws.auto_fragment(false);
    ws.binary(true);
    beast::error_code ec;
    int answered = 0;
    // A masked empty pong is six bytes, and the link sends nothing else meanwhile.
    auto pingAndWait = [&] {
      ws.ping({}, ec);
      std::array<uint8_t, 6> pong{};
      boost::asio::read(ws.next_layer(), boost::asio::buffer(pong), ec);
      if (!ec && pong[0] == 0x8A && pong[1] == 0x80) ++answered;
    };
    ws.write_some(false, boost::asio::buffer(first), ec);
    pingAndWait();
    pingAndWait();
    ws.write_some(true, boost::asio::buffer(last), ec);
    pingAndWait();
    pongs.set_value(answered);
    ws.text(true);
    ws.write(boost::asio::buffer(std::string("small")), ec);
    beast::flat_buffer buffer;
    ws.read(buffer, ec);
    reply.set_value(ec ? "" : beast::buffers_to_string(buffer.data()));
  });
  corvane::Runtime runtime{1};
  runtime.start();
  auto link = WebSocketMirrorLink::make(runtime.context(), server.url());
  link->resume();
  auto whole = receiveOne(*link);
  ASSERT_TRUE(std::holds_alternative<MirrorLinkMessage>(whole));
  const auto& data = std::get<MirrorLinkMessage>(whole).data;
  ASSERT_EQ(data.size(), first.size() + last.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), data.begin()));
  EXPECT_TRUE(std::equal(last.begin(), last.end(), data.begin() + static_cast<std::ptrdiff_t>(first.size())));
  auto answered = pongs.get_future();
  ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answered.get(), 3);
  auto small = receiveOne(*link);
  ASSERT_TRUE(std::holds_alternative<MirrorLinkMessage>(small));
  EXPECT_EQ(std::get<MirrorLinkMessage>(small).text, "small");
  EXPECT_EQ(sendText(*link, "ack"), std::nullopt);
  auto answer = reply.get_future();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer.get(), "ack");
  link->cancel();
  runtime.stop();
}

namespace wslinktest {

// A host on loopback that floods each of its connections with numbered text
// messages and video frames of tab 3 (the first a keyframe, then ordinary
// frames, and a keyframe again as soon as the device asks for one), each
// connection written from its own thread as fast as the socket takes it.
struct FloodHost {
  static constexpr int rounds = 3000;
  static constexpr std::size_t frameBytes = 20000;
  boost::asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)};
  std::vector<std::thread> threads;
  std::atomic<int> finished{0};
  std::atomic<int> keyframeAsks{0};

  explicit FloodHost(int connections) {
    threads.emplace_back([this, connections] {
      std::vector<std::thread> writers;
      for (int i = 0; i < connections; ++i) {
        auto socket = std::make_shared<tcp::socket>(io);
        beast::error_code ec;
        acceptor.accept(*socket, ec);
        if (ec) break;
        writers.emplace_back([this, socket] { flood(std::move(*socket)); });
      }
      for (auto& w : writers) w.join();
    });
  }
  ~FloodHost() {
    for (auto& t : threads) t.join();
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/"; }

  void flood(tcp::socket socket) {
    websocket::stream<tcp::socket> ws(std::move(socket));
    beast::error_code ec;
    ws.accept(ec);
    if (ec) return;
    std::atomic<bool> askedKeyframe{false};
    // The device's messages are read on their own thread: its keyframe asks.
    std::thread reader([&] {
      beast::flat_buffer buffer;
      beast::error_code rec;
      for (;;) {
        buffer.clear();
        ws.read(buffer, rec);
        if (rec) return;
        if (beast::buffers_to_string(buffer.data()).find("keyframe") != std::string::npos) {
          askedKeyframe = true;
          ++keyframeAsks;
        }
      }
    });
    std::vector<uint8_t> frame(frameBytes + 4, 0x42);
    frame[0] = corvane::FrameHeader::magic;
    frame[1] = 3;
    frame[2] = static_cast<uint8_t>(corvane::FrameKind::video);
    for (int i = 0; i < rounds && !ec; ++i) {
      ws.text(true);
      ws.write(boost::asio::buffer(R"({"type":"seq","n":)" + std::to_string(i) + "}"), ec);
      frame[3] = (i == 0 || askedKeyframe.exchange(false)) ? corvane::VideoFrameFlags::keyframe : 0;
      ws.binary(true);
      if (!ec) ws.write(boost::asio::buffer(frame), ec);
    }
    ++finished;
    ws.text(true);
    if (!ec) ws.write(boost::asio::buffer(std::string(R"({"type":"end"})")), ec);
    reader.join();
  }
};

// What a reader saw of the flood.
struct FloodSeen {
  std::vector<int> numbers;
  int64_t frames = 0, others = 0;
  bool ended = false;

  // Takes one receipt; false at the end or on a failure.
  bool take(const LinkReceipt& r) {
    if (!std::holds_alternative<MirrorLinkMessage>(r)) return false;
    const auto& m = std::get<MirrorLinkMessage>(r);
    if (m.kind == MirrorLinkMessage::Kind::text) {
      if (m.text.find("end") != std::string::npos) {
        ended = true;
        return false;
      }
      auto at = m.text.find("\"n\":");
      numbers.push_back(std::stoi(m.text.substr(at + 4)));
    } else if (m.kind == MirrorLinkMessage::Kind::data) {
      ++frames;
    } else {
      ++others;
    }
    return true;
  }
};

}  // namespace wslinktest

// A device that stops receiving while the host floods it: the link holds no
// more than its bound, stops reading so that TCP holds the host back, and
// loses nothing: once it receives again every text and every video frame
// comes, in order, and it never asked the host for anything. Another device of
// the same host gets everything meanwhile.
TEST(WebSocketMirrorLink, AFloodAtAReaderThatPausesIsHeldWithinTheBound) {
  FloodHost host(2);
  corvane::Runtime runtime{2};
  runtime.start();
  MirrorLinkMailbox::Bound bound{.messages = 64, .bytes = 16 * 1024, .videoFrames = 16, .videoBytes = 64 * 1024};
  auto paused = WebSocketMirrorLink::make(runtime.context(), host.url(), nullptr, bound);
  paused->resume();
  // The second connection starts once the first is accepted, so each device has its own.
  std::this_thread::sleep_for(100ms);
  auto reading = WebSocketMirrorLink::make(runtime.context(), host.url());
  reading->resume();

  // The reading device takes everything as it comes, while the other one does not receive.
  FloodSeen other;
  while (other.take(receiveOne(*reading))) {
    const auto held = paused->held();
    EXPECT_LE(held.messages, bound.messages);
    EXPECT_LE(held.bytes, bound.bytes + 64);
    EXPECT_LE(held.videoFrames, bound.videoFrames);
    // The frame that reaches the bound is kept whole.
    EXPECT_LE(held.videoBytes, bound.videoBytes + FloodHost::frameBytes + 4);
  }
  // The other device got to the end while the paused one is still held.
  ASSERT_TRUE(other.ended);
  EXPECT_EQ(other.numbers.size(), std::size_t(FloodHost::rounds)) << "the other device is not held up";
  EXPECT_EQ(other.frames, FloodHost::rounds);
  EXPECT_EQ(host.finished.load(), 1) << "the paused device's host is held back by TCP";
  const auto held = paused->held();
  EXPECT_TRUE(held.messages >= bound.messages || held.bytes >= bound.bytes || held.videoFrames >= bound.videoFrames ||
              held.videoBytes >= bound.videoBytes)
      << "the paused device stopped reading at its bound";

  // It receives again: every text in order and every frame, nothing dropped.
  FloodSeen seen;
  while (seen.take(receiveOne(*paused))) {
  }
  ASSERT_TRUE(seen.ended);
  ASSERT_EQ(seen.numbers.size(), std::size_t(FloodHost::rounds));
  for (int i = 0; i < FloodHost::rounds; ++i) ASSERT_EQ(seen.numbers[std::size_t(i)], i);
  EXPECT_EQ(seen.frames, FloodHost::rounds);
  EXPECT_EQ(seen.others, 0);
  EXPECT_EQ(host.keyframeAsks.load(), 0) << "the link asks the host for nothing";
  paused->cancel();
  reading->cancel();
  receiveOne(*paused);
  receiveOne(*reading);
  runtime.stop();
}

// A name the resolver cannot find is said as a person reads it: the name, what could not be found and
// what to check, never the resolver's own wording ("Host not found (authoritative)").
TEST(WebSocketMirrorLink, AnAddressThatCannotBeFoundIsSaidInPlainWords) {
  corvane::Runtime runtime{1};
  runtime.start();
  // Under ".invalid", which no resolver ever finds; with no network at all the lookup cannot run.
  auto link = WebSocketMirrorLink::make(runtime.context(), "ws://studio-mac.invalid:4820/");
  link->resume();
  const auto ended = receiveOne(*link);
  ASSERT_TRUE(std::holds_alternative<LinkError>(ended));
  const auto& error = std::get<LinkError>(ended);
  EXPECT_TRUE(error.code) << "the resolver's code stays for the callers that tell failures apart";
  EXPECT_NE(error.message.find("\u201Cstudio-mac.invalid\u201D"), std::string::npos) << error.message;
  EXPECT_EQ(error.message.find("Host not found"), std::string::npos) << error.message;
  EXPECT_EQ(error.message.find("authoritative"), std::string::npos) << error.message;
  runtime.stop();

  const struct {
    bool nameUnknown;
    std::string text;
  } cases[] = {
      {true, "no computer named \u201Cmac.local\u201D could be found on this network · check that the Mac is awake and "
             "on the same network as this device"},
      {false, "the address \u201Cmac.local\u201D could not be looked up · check that this device is connected to a "
              "network"},
  };
  for (const auto& c : cases) {
    const auto e = LinkError::unresolved("mac.local", std::make_error_code(std::errc::host_unreachable), c.nameUnknown);
    EXPECT_EQ(e.message, c.text);
    EXPECT_EQ(e.nameNotFound, c.nameUnknown);
  }
}
