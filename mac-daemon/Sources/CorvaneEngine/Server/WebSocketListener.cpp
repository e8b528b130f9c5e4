#include "CorvaneEngine/Server/WebSocketListener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Format.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/DeviceReadBudget.h"
#include "CorvaneCore/Wire/MessageBounds.h"
#include "CorvaneEngine/Server/TcpInfo.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace corvane {

namespace linkstream {

// The transport under a link's WebSocket (below TLS, when there is TLS). A write
// the peer no longer takes (it reset or dropped the connection) is kept here and
// reported upwards as done: the WebSocket layer stops reading for good at its
// first failed operation, and what the peer sent before it went, already in our
// buffers or the kernel's, must still be read and handled. The link asks
// `writeFailure` after each message it writes and stops writing once it is set;
// the receive loop ends the link when it reaches the end of what arrived.
// Ends a connection at once and in order: what already arrived is read first (a socket closed
// with bytes unread would reset the connection instead), then our end goes.
inline void endTcpNow(asio::ip::tcp::socket& socket) {
  beast::error_code ec;
  std::array<char, 4096> drop;
  for (std::size_t ready = socket.available(ec); !ec && ready > 0; ready = socket.available(ec)) {
    socket.non_blocking(true, ec);
    if (ec) break;
    socket.read_some(asio::buffer(drop), ec);
  }
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

template <class NextLayer>
class WriteShield {
 public:
  using next_layer_type = NextLayer;
  // What TLS takes for its lowest layer: the socket of the TCP stream underneath.
  using lowest_layer_type = typename NextLayer::socket_type;
  using executor_type = typename NextLayer::executor_type;

  template <class... Args>
  explicit WriteShield(Args&&... args) : next_(std::forward<Args>(args)...) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }
  lowest_layer_type& lowest_layer() noexcept { return next_.socket(); }
  const lowest_layer_type& lowest_layer() const noexcept { return next_.socket(); }

  // The first write the transport refused; empty while writes go through.
  const beast::error_code& writeFailure() const noexcept { return failure_; }

  // The device's close came (its own, or its answer to ours): it sends nothing more, and once
  // the closing handshake is done TCP ends at once.
  void notePeerClose() noexcept { peerClosed_ = true; }
  // Where the close that answers ours is read without a notice (the WebSocket layer's own
  // closing handshake), the layer is asked whether it came.
  void askPeerClose(std::function<bool()> came) { peerCloseCame_ = std::move(came); }
  bool peerClosed() const { return peerClosed_ || (peerCloseCame_ && peerCloseCame_()); }
  // The next write that completes ends the connection (TLS's close_notify, the last thing sent).
  void endAfterNextWrite() noexcept { endAfterWrite_ = true; }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return next_.async_read_some(buffers, std::forward<Handler>(handler));
  }

  template <class Buffers, class Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    return asio::async_initiate<Handler, void(beast::error_code, std::size_t)>(
        [](auto h, WriteShield* self, const Buffers& b) {
          WriteOp<std::decay_t<decltype(h)>>(std::move(h), *self, b);
        },
        handler, this, buffers);
  }

 private:
  template <class Handler>
  class WriteOp : public beast::async_base<Handler, executor_type> {
   public:
    template <class Buffers>
    WriteOp(Handler&& h, WriteShield& s, const Buffers& b)
        : beast::async_base<Handler, executor_type>(std::move(h), s.get_executor()),
          s_(s),
          size_(asio::buffer_size(b)) {
      s_.next_.async_write_some(b, std::move(*this));
    }
    void operator()(beast::error_code ec, std::size_t n) {
      // Our own cancel and the handshake deadline still reach the layers above.
      if (ec && ec != asio::error::operation_aborted && ec != beast::error::timeout) {
        if (!s_.failure_) s_.failure_ = ec;
        ec = {};
        n = size_;
      }
      if (s_.endAfterWrite_) endTcpNow(s_.next_.socket());
      this->complete_now(ec, n);
    }

   private:
    WriteShield& s_;
    std::size_t size_;
  };

  NextLayer next_;
  beast::error_code failure_;
  bool peerClosed_ = false;
  std::function<bool()> peerCloseCame_;
  bool endAfterWrite_ = false;
};

// After a close the host began, a link lingers before its socket goes until the device's close
// comes: a device still sending (the rest of a message the link refused) reads our close only
// once it is done, and a socket closed with its bytes unread would reset the connection under it,
// our close unread. What comes is read and dropped, up to `closeLingerBytes` and within
// `closeLinger`, until the device closes (a TLS device's close_notify is answered with ours).
// Once the device's close came (a close it began, or its answer to ours) TCP ends at once, the
// server's end first as the device expects: it sends nothing after its close and waits for that
// end (over TLS our close_notify goes first).
inline constexpr auto closeLinger = std::chrono::seconds(5);
inline constexpr std::size_t closeLingerBytes = 4u << 20;

template <class Stream, bool Tls>
class LingerOp {
 public:
  LingerOp(Stream& stream, WriteShield<beast::tcp_stream>& shield)
      : stream_(stream),
        shield_(shield),
        tcp_(shield.next_layer()),
        buffer_(std::make_unique<std::array<char, 16'384>>()) {}

  template <class Self>
  void operator()(Self& self) {
    tcp_.expires_after(closeLinger);
    if (shield_.peerClosed()) {
      if constexpr (Tls) {
        // The write of our close_notify ends the connection; the read for the device's then fails.
        shuttingDown_ = true;
        shield_.endAfterNextWrite();
        stream_.async_shutdown(std::move(self));
        return;
      }
      // Ended here; the read on the closed socket completes the teardown, never from within its start.
      endTcpNow(tcp_.socket());
      stream_.async_read_some(asio::buffer(*buffer_), std::move(self));
      return;
    }
    // Without TLS the end of our sending goes at once; TLS still has its close_notify to send.
    if constexpr (!Tls) tcp_.socket().shutdown(tcp::socket::shutdown_send, ignored_);
    stream_.async_read_some(asio::buffer(*buffer_), std::move(self));
  }

  template <class Self>
  void operator()(Self& self, beast::error_code ec, std::size_t n = 0) {
    if (!shuttingDown_) {
      taken_ += n;
      if (!ec && taken_ < closeLingerBytes) {
        stream_.async_read_some(asio::buffer(*buffer_), std::move(self));
        return;
      }
      if constexpr (Tls) {
        // The device's close_notify came (the read ended with eof): ours answers it.
        if (ec == asio::error::eof) {
          shuttingDown_ = true;
          stream_.async_shutdown(std::move(self));
          return;
        }
      }
    }
    if (shield_.peerClosed()) endTcpNow(tcp_.socket());
    else tcp_.socket().close(ignored_);
    self.complete(beast::error_code{});
  }

 private:
  Stream& stream_;
  WriteShield<beast::tcp_stream>& shield_;
  beast::tcp_stream& tcp_;
  std::unique_ptr<std::array<char, 16'384>> buffer_;
  std::size_t taken_ = 0;
  bool shuttingDown_ = false;
  beast::error_code ignored_;
};

// The WebSocket closing handshake ends with the linger, with TLS or without.
template <class NextLayer, class Handler>
void async_teardown(beast::role_type, WriteShield<NextLayer>& stream, Handler&& handler) {
  asio::async_compose<Handler, void(beast::error_code)>(
      LingerOp<WriteShield<NextLayer>, false>(stream, stream), handler, stream);
}
template <class NextLayer, class Handler>
void async_teardown(beast::role_type, beast::ssl_stream<WriteShield<NextLayer>>& stream, Handler&& handler) {
  asio::async_compose<Handler, void(beast::error_code)>(
      LingerOp<beast::ssl_stream<WriteShield<NextLayer>>, true>(stream, stream.next_layer()), handler, stream);
}

// Between the WebSocket layer and the transport, once the upgrade is done: reads the device's
// frames as they pass and turns the code of a close past 4999 (no code RFC 6455 names; the
// WebSocket layer would echo it) into one it refuses, so the device is answered 1002. Nothing
// else is changed. A device sends its frames masked, and only after the upgrade's answer.
template <class NextLayer>
class CloseCodeCheck {
 public:
  using next_layer_type = NextLayer;
  using executor_type = typename NextLayer::executor_type;

  template <class... Args>
  explicit CloseCodeCheck(Args&&... args) : next_(std::forward<Args>(args)...) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }
  // From now on the bytes read are frames.
  void watchFrames() noexcept { watching_ = true; }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return asio::async_initiate<Handler, void(beast::error_code, std::size_t)>(
        [](auto h, CloseCodeCheck* self, const Buffers& b) {
          ReadOp<std::decay_t<decltype(h)>>(std::move(h), *self, *asio::buffer_sequence_begin(b));
        },
        handler, this, buffers);
  }

  template <class Buffers, class Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    return next_.async_write_some(buffers, std::forward<Handler>(handler));
  }

 private:
  template <class Handler>
  class ReadOp : public beast::async_base<Handler, executor_type> {
   public:
    ReadOp(Handler&& h, CloseCodeCheck& s, asio::mutable_buffer b)
        : beast::async_base<Handler, executor_type>(std::move(h), s.get_executor()), s_(s), b_(b) {
      // A byte held back from the last read comes first.
      if (s_.held_ && b_.size() > 0) {
        *static_cast<uint8_t*>(b_.data()) = *s_.held_;
        s_.held_.reset();
        carried_ = 1;
      }
      if (carried_ && b_.size() == 1) {
        asio::post(s_.get_executor(), beast::bind_front_handler(std::move(*this), beast::error_code{}, 0));
        return;
      }
      s_.next_.async_read_some(b_ + carried_, std::move(*this));
    }
    void operator()(beast::error_code ec, std::size_t n) {
      n += carried_;
      if (s_.watching_ && n > 0) n = s_.look(static_cast<uint8_t*>(b_.data()), n);
      this->complete_now(n > 0 ? beast::error_code{} : ec, n);
    }

   private:
    CloseCodeCheck& s_;
    asio::mutable_buffer b_;
    std::size_t carried_ = 0;
  };

  // Walks `n` bytes of frames; what it returns of them is handed on (a close code's first byte
  // that needs its second is held back for the next read).
  std::size_t look(uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (remaining_ == 0 && !inPayload_) {
        header_[headerHave_++] = p[i];
        if (headerHave_ == 2) {
          const uint8_t len = header_[1] & 0x7F;
          headerNeed_ = 2 + (len == 126 ? 2 : len == 127 ? 8 : 0) + ((header_[1] & 0x80) ? 4 : 0);
        }
        if (headerHave_ >= 2 && headerHave_ == headerNeed_) startPayload();
        continue;
      }
      // In a payload.
      if (isClose_ && at_ == 0) {
        const uint8_t high = p[i] ^ mask_[0];
        if (high > 0x13) {
          p[i] = uint8_t(0x03 ^ mask_[0]);
        } else if (high == 0x13) {
          if (i + 1 == n) {
            held_ = p[i];
            return n - 1;
          }
          const uint8_t low = p[i + 1] ^ mask_[1];
          if (low >= 0x88) p[i] = uint8_t(0x03 ^ mask_[0]);
        }
      }
      ++at_;
      if (--remaining_ == 0) endFrame();
    }
    return n;
  }
  void startPayload() {
    const uint8_t len = header_[1] & 0x7F;
    uint64_t length = len;
    std::size_t at = 2;
    if (len == 126) {
      length = (uint64_t(header_[2]) << 8) | header_[3];
      at = 4;
    } else if (len == 127) {
      length = 0;
      for (int k = 0; k < 8; ++k) length = (length << 8) | header_[2 + k];
      at = 10;
    }
    const bool masked = header_[1] & 0x80;
    for (int k = 0; k < 4; ++k) mask_[k] = masked ? header_[at + k] : 0;
    isClose_ = (header_[0] & 0x0F) == 0x8 && length >= 2;
    remaining_ = length;
    at_ = 0;
    inPayload_ = length > 0;
    if (!inPayload_) endFrame();
  }
  void endFrame() {
    headerHave_ = 0;
    headerNeed_ = 0;
    inPayload_ = false;
    isClose_ = false;
  }

  NextLayer next_;
  bool watching_ = false;
  std::optional<uint8_t> held_;
  uint8_t header_[14] = {};
  std::size_t headerHave_ = 0, headerNeed_ = 0;
  uint8_t mask_[4] = {};
  uint64_t remaining_ = 0, at_ = 0;
  bool inPayload_ = false, isClose_ = false;
};

template <class NextLayer, class Handler>
void async_teardown(beast::role_type role, CloseCodeCheck<NextLayer>& stream, Handler&& handler) {
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

}  // namespace linkstream

namespace {

static_assert(WebSocketListener::maxMessageAfterHello == MessageBounds::largestOfAll,
              "a link takes the largest message any type may need, and no more");
static_assert(DeviceReadBudget::perDevice >= WebSocketListener::maxMessageAfterHello,
              "a device's budget has room for the largest message on one link");
// Read room a link keeps between messages; a larger message's room is given back after it.
constexpr std::size_t keptReadRoom = 65'536;

using Transport = linkstream::WriteShield<beast::tcp_stream>;
using PlainStream = linkstream::CloseCodeCheck<Transport>;
using TlsStream = linkstream::CloseCodeCheck<beast::ssl_stream<Transport>>;

const Transport& transportOf(const PlainStream& s) { return s.next_layer(); }
const Transport& transportOf(const TlsStream& s) { return s.next_layer().next_layer(); }
Transport& transportOf(PlainStream& s) { return s.next_layer(); }
Transport& transportOf(TlsStream& s) { return s.next_layer().next_layer(); }

void tuneSocket(tcp::socket& s) {
  boost::system::error_code ec;
  s.set_option(tcp::no_delay(true), ec);
  s.set_option(asio::socket_base::keep_alive(true), ec);
  int fd = s.native_handle();
  int idle = 5, interval = 5, count = 3;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  holdUnsentToLowWater(fd);
}

// One accepted WebSocket connection. All socket work runs on the connection's
// strand; `send` and `cancel` may be called from any thread.
template <class Stream>
class WebSocketLink final : public ViewerLink, public std::enable_shared_from_this<WebSocketLink<Stream>> {
 public:
  // `pool`: the context the connection's socket, strand and timers belong to, held for as long as
  // the link is. `samples`: where the handler of a transfer sample runs (a queue at utility
  // priority shared by the listener's links), or the link's strand when none.
  WebSocketLink(std::shared_ptr<asio::io_context> pool, websocket::stream<Stream> ws,
                std::shared_ptr<SerialQueue> samples)
      : pool_(std::move(pool)), ws_(std::move(ws)), samples_(std::move(samples)) {
    ws_.next_layer().watchFrames();
    // The transport lives inside `ws_`: the question never outlives what it asks.
    transportOf(ws_.next_layer()).askPeerClose(
        [ws = &ws_] { return ws->reason().code != static_cast<std::uint16_t>(websocket::close_code::none); });
    boost::system::error_code ec;
    auto ep = beast::get_lowest_layer(ws_).socket().remote_endpoint(ec);
    if (!ec) remote_ = std::make_pair(ep.address().to_string(), std::to_string(ep.port()));
  }

  ViewerTransport transport() const override { return ViewerTransport::websocket; }
  std::optional<std::pair<std::string, std::string>> remoteHostPort() const override { return remote_; }
  std::optional<std::string> peer() const override { return std::nullopt; }

  void start(ViewerLinkEvents events) override {
    auto self = this->shared_from_this();
    asio::dispatch(ws_.get_executor(), [self, events = std::move(events)]() mutable {
      self->events_ = std::move(events);
      std::weak_ptr<WebSocketLink> weak = self;
      self->ws_.control_callback([weak](websocket::frame_type kind, beast::string_view) {
        auto s = weak.lock();
        if (!s) return;
        // After the device's close nothing more comes: the handshake done, TCP ends at once.
        if (kind == websocket::frame_type::close) transportOf(s->ws_.next_layer()).notePeerClose();
        // Pings, pongs and the peer's close prove it alive; they are never messages.
        if (s->events_.received) s->events_.received(std::nullopt, false, true);
      });
      self->readNext();
    });
  }

  void send(LinkMessage message, ViewerLinkOpcode opcode, std::function<void()> processed) override {
    auto self = this->shared_from_this();
    asio::dispatch(ws_.get_executor(),
                   [self, m = std::move(message), opcode, p = std::move(processed)]() mutable {
                     if (self->ended_ || self->writesLost()) {
                       if (p) p();
                       return;
                     }
                     self->queue_.push_back(Outgoing{std::move(m), opcode, std::move(p)});
                     if (!self->writing_) self->writeNext();
                   });
  }

  void cancel(bool abruptly) override { close(abruptly, websocket::close_code::normal); }
  // The device reads the host's restart from the close's code.
  void cancelForRestart() override { close(false, websocket::close_code::service_restart); }

  void close(bool abruptly, websocket::close_code code) {
    {
      std::lock_guard lock(transferMutex_);
      transferFrom_.reset();
    }
    auto self = this->shared_from_this();
    asio::dispatch(ws_.get_executor(), [self, abruptly, code] {
      if (self->ended_ && !self->ws_.is_open()) {
        self->reportClosed();
        return;
      }
      if (abruptly) {
        self->endNow();
        return;
      }
      // A close under way keeps its own code (a restart's 1012 is not turned into a quit's 1000)
      // and its own handshake, which the handshake timeout bounds.
      if (self->closing_) return;
      self->closing_ = true;
      // The websocket handshake timeout bounds the closing handshake too.
      self->ws_.async_close(code, [self](beast::error_code) { self->endNow(); });
    });
  }

  void collectTransfer(std::function<void(TransferSample, double)> handler) override {
    auto self = this->shared_from_this();
    asio::dispatch(ws_.get_executor(), [self, handler = std::move(handler)] {
      auto reading = readTcpInfo(beast::get_lowest_layer(self->ws_).socket().native_handle());
      auto now = HostClock::now();
      std::optional<Mark> previous;
      {
        std::lock_guard lock(self->transferMutex_);
        previous = self->transferFrom_;
        if (reading) self->transferFrom_ = Mark{*reading, now};
        else self->transferFrom_.reset();
      }
      if (!previous || !reading || !handler) return;
      TransferSample s;
      s.sentBytes = static_cast<int64_t>(reading->bytesSent - std::min(reading->bytesSent, previous->reading.bytesSent));
      s.retransmittedBytes = static_cast<int64_t>(reading->bytesRetransmitted -
                                                  std::min(reading->bytesRetransmitted, previous->reading.bytesRetransmitted));
      s.smoothedRttMs = Format::rounded(reading->smoothedRttMs);
      s.minimumRttMs = Format::rounded(reading->minimumRttMs);
      s.transport = TransferTransport::tcp;
      s.durationMs = Format::millis(HostClock::seconds(now - previous->at));
      s.unsentBytes = static_cast<int64_t>(reading->notSentBytes) + self->queuedBytes();
      const double rtt = reading->smoothedRttMs / 1000.0;
      // Read on the strand, handed on at utility priority: nobody waits on a sample.
      if (self->samples_)
        self->samples_->post([handler, s, rtt] { handler(s, rtt); });
      else
        handler(s, rtt);
    });
  }

  void helloAccepted(std::shared_ptr<DeviceReadBudget::Share> budget) override {
    auto self = this->shared_from_this();
    asio::dispatch(ws_.get_executor(), [self, budget = std::move(budget)]() mutable {
      self->ws_.read_message_max(WebSocketListener::maxMessageAfterHello);
      if (!self->budget_ && !self->ended_) self->budget_ = std::move(budget);
    });
  }

 private:
  struct Outgoing {
    LinkMessage message;
    ViewerLinkOpcode opcode;
    std::function<void()> processed;
  };
  struct Mark {
    TcpInfoReading reading;
    HostClock::time_point at;
  };

  // The peer no longer takes what we write: nothing more is, and the receive
  // loop hands on what it sent before it went, then ends the link.
  bool writesLost() const { return static_cast<bool>(transportOf(ws_.next_layer()).writeFailure()); }

  // Bytes of the messages waiting behind the one being written.
  int64_t queuedBytes() const {
    int64_t bytes = 0;
    for (std::size_t i = writing_ ? 1 : 0; i < queue_.size(); ++i) bytes += static_cast<int64_t>(queue_[i].message.size());
    return bytes;
  }

  // Reads the next piece of a message. With its device's budget, a link first takes room for what
  // it is about to read; when the device's other links leave too little, the message is refused.
  void readNext() {
    std::size_t limit = 0;  // as much as the message has ready
    if (budget_) {
      const std::size_t upTo =
          std::min(buffer_.size() + WebSocketListener::readChunk, WebSocketListener::maxMessageAfterHello);
      if (!budget_->hold(upTo)) {
        refuse();
        return;
      }
      limit = std::max<std::size_t>(1, upTo - buffer_.size());
    }
    auto self = this->shared_from_this();
    ws_.async_read_some(buffer_, limit, [self](beast::error_code ec, std::size_t) {
      if (!ec && !self->ws_.is_message_done()) {
        self->readNext();
        return;
      }
      if (self->events_.received) {
        if (ec) {
          self->reportEnd();
        } else {
          auto data = self->buffer_.data();
          std::string_view bytes(static_cast<const char*>(data.data()), data.size());
          bool isMessage = !bytes.empty();
          self->events_.received(isMessage ? std::optional<std::string_view>(bytes) : std::nullopt, isMessage, true);
        }
      }
      // The message was handled: its room goes back to the device and the link.
      self->dropMessage();
      if (ec) {
        self->endNow();
        return;
      }
      self->readNext();
    });
  }

  // What arrived of a message the link will not finish, handed on as no message.
  void reportEnd() {
    auto data = buffer_.data();
    std::string_view bytes(static_cast<const char*>(data.data()), data.size());
    if (!events_.received) return;
    if (!bytes.empty()) events_.received(bytes, false, false);
    else events_.received(std::nullopt, false, false);
  }

  void dropMessage() {
    if (budget_) budget_->release();
    buffer_.consume(buffer_.size());
    // A large message's room goes with it: a link left quiet keeps no megabytes of it.
    if (buffer_.capacity() > keptReadRoom) buffer_.shrink_to_fit();
  }

  // The device's other links hold what its budget allows: the message is refused as one past the
  // link's size limit is, with the close that says the message was too big.
  void refuse() {
    reportEnd();
    dropMessage();
    closing_ = true;
    auto self = this->shared_from_this();
    ws_.async_close(websocket::close_code::too_big, [self](beast::error_code) { self->endNow(); });
  }

  void writeNext() {
    if (queue_.empty() || ended_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    auto self = this->shared_from_this();
    Outgoing& front = queue_.front();
    auto done = [self](beast::error_code ec, std::size_t = 0) {
      auto item = std::move(self->queue_.front());
      self->queue_.pop_front();
      if (item.processed) item.processed();
      if (ec || self->ended_) {
        self->writing_ = false;
        self->endNow();
        return;
      }
      if (self->writesLost()) {
        self->writing_ = false;
        self->dropQueue();
        return;
      }
      self->writeNext();
    };
    if (front.opcode == ViewerLinkOpcode::ping) {
      ws_.async_ping(websocket::ping_data(), [done](beast::error_code ec) mutable { done(ec); });
      return;
    }
    ws_.binary(front.opcode == ViewerLinkOpcode::binary);
    std::array<asio::const_buffer, 2> buffers{
        asio::buffer(front.message.head),
        front.message.body ? asio::buffer(*front.message.body) : asio::const_buffer()};
    ws_.async_write(buffers, done);
  }

  // Ends the connection at once: unsent messages are dropped (each still
  // reported processed) and the peer gets no closing handshake.
  void endNow() {
    ended_ = true;
    // The device's budget no longer counts this link.
    if (budget_) budget_->release();
    budget_.reset();
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
    if (!writing_) dropQueue();
    reportClosed();
  }

  // Unsent messages go unwritten, each still reported processed.
  void dropQueue() {
    while (!queue_.empty()) {
      auto item = std::move(queue_.front());
      queue_.pop_front();
      if (item.processed) item.processed();
    }
  }

  void reportClosed() {
    if (events_.closed) events_.closed();
  }

  // First, so it goes last: the connection below belongs to it.
  const std::shared_ptr<asio::io_context> pool_;
  websocket::stream<Stream> ws_;
  beast::flat_buffer buffer_;
  // This link's part of its device's budget, from its hello on; touched on the strand only.
  std::shared_ptr<DeviceReadBudget::Share> budget_;
  ViewerLinkEvents events_;
  std::deque<Outgoing> queue_;
  bool writing_ = false;
  bool ended_ = false;
  bool closing_ = false;
  std::optional<std::pair<std::string, std::string>> remote_;
  std::mutex transferMutex_;
  std::optional<Mark> transferFrom_;
  const std::shared_ptr<SerialQueue> samples_;
};

template <class Stream>
void configure(websocket::stream<Stream>& ws) {
  websocket::stream_base::timeout t{};
  t.handshake_timeout = WebSocketListener::handshakeDeadline;
  t.idle_timeout = websocket::stream_base::none();
  t.keep_alive_pings = false;
  ws.set_option(t);
  ws.auto_fragment(false);
  ws.read_message_max(WebSocketListener::maxMessageBeforeHello);
}

}  // namespace

struct WebSocketListener::Impl : std::enable_shared_from_this<Impl> {
  // The links' pool (see `linkThreadName`), held by the listener and by each link it made
  // (first, so it goes last): its context outlives every socket, strand and timer made on it.
  const std::shared_ptr<asio::io_context> links;
  // The chain of accepts runs on a strand of the pool.
  tcp::acceptor acceptor;
  std::optional<ssl::context> tls;
  AcceptHandler onAccept;
  Hooks hooks;
  // Set on the acceptor's strand, read on the connections' strands too.
  std::atomic<bool> stopped = false;

  // Connections in their handshake, by arrival; each entry closes its socket.
  struct Handshaking {
    HostClock::time_point since;
    std::function<void()> close;
  };
  mutable std::mutex handshakesMutex;
  std::map<uint64_t, Handshaking> handshakes;
  uint64_t nextHandshake = 0;

  // Touched only by the chain of accepts, one at a time.
  HostClock::duration backoff{};
  bool starving = false;
  HostClock::time_point lastStarved{};

  // The links' transfer samples are handed on here; each link holds it too, so it outlives them all.
  const std::shared_ptr<SerialQueue> samples;

  explicit Impl(asio::io_context& c)
      : links(GlobalQueue::pool(c, linkThreadName, QueuePriority::userInitiated, linkThreads)),
        acceptor(asio::make_strand(*links)),
        samples(std::make_shared<SerialQueue>(c, std::string(sampleQueueLabel), QueuePriority::utility)) {}

  void log(const std::string& line) const {
    if (hooks.log) hooks.log(line);
  }

  void acceptNext() {
    auto self = shared_from_this();
    acceptor.async_accept(asio::make_strand(*links), [self](beast::error_code ec, tcp::socket socket) {
      if (self->stopped) return;
      if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
      if (ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
          ec == asio::error::no_memory) {
        self->starved(ec);
        return;
      }
      if (!ec) {
        // Asio accepts without close-on-exec; set at once, before any handshake work.
        ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
        self->fed();
        self->handshake(std::move(socket));
      }
      self->acceptNext();
    });
  }

  // No descriptor for the next connection: free one by dropping the oldest
  // idle link that has not said hello, and try again after a pause that
  // doubles while the shortage lasts, so the loop never spins.
  void starved(const beast::error_code& ec) {
    const auto now = HostClock::now();
    if (!starving) {
      starving = true;
      log("sem descritores para aceitar conexões (" + ec.message() +
          ") · dispensando as mais antigas sem hello e tentando de novo");
    }
    lastStarved = now;
    backoff = backoff == HostClock::duration{}
                  ? std::chrono::duration_cast<HostClock::duration>(firstAcceptBackoff)
                  : std::min<HostClock::duration>(backoff * 2, maxAcceptBackoff);
    freeOldest();
    std::weak_ptr<Impl> weak = weak_from_this();
    schedule(acceptor.get_executor(), backoff, [weak] {
      auto self = weak.lock();
      if (self && !self->stopped) self->acceptNext();
    });
  }

  // An accept succeeded: the pause starts small again; the shortage is over
  // once a whole longest pause passed without one.
  void fed() {
    backoff = {};
    if (starving && HostClock::now() - lastStarved > maxAcceptBackoff) {
      starving = false;
      log("descritores de volta · aceitando conexões");
    }
  }

  void freeOldest() {
    std::optional<uint64_t> oldestKey;
    std::optional<HostClock::time_point> oldestSince;
    {
      std::lock_guard lock(handshakesMutex);
      if (!handshakes.empty()) {
        oldestKey = handshakes.begin()->first;
        oldestSince = handshakes.begin()->second.since;
      }
    }
    if (hooks.dropIdle && hooks.dropIdle(oldestSince)) return;
    if (!oldestKey) return;
    std::function<void()> close;
    {
      std::lock_guard lock(handshakesMutex);
      auto it = handshakes.find(*oldestKey);
      if (it == handshakes.end()) return;
      close = std::move(it->second.close);
      handshakes.erase(it);
    }
    if (close) close();
  }

  uint64_t enroll(std::function<void()> close) {
    std::lock_guard lock(handshakesMutex);
    const uint64_t key = nextHandshake++;
    handshakes.emplace(key, Handshaking{HostClock::now(), std::move(close)});
    return key;
  }
  void settle(uint64_t key) {
    std::lock_guard lock(handshakesMutex);
    handshakes.erase(key);
  }

  void handshake(tcp::socket socket) {
    tuneSocket(socket);
    auto self = shared_from_this();
    if (tls) {
      using Ws = websocket::stream<TlsStream>;
      auto ws = std::make_shared<Ws>(std::move(socket), *tls);
      configure(*ws);
      // One deadline for the TLS handshake and the upgrade together.
      beast::get_lowest_layer(*ws).expires_after(handshakeDeadline);
      std::weak_ptr<Ws> weakWs = ws;
      const uint64_t key = enroll([weakWs] {
        if (auto w = weakWs.lock())
          asio::dispatch(w->get_executor(), [w] { beast::get_lowest_layer(*w).close(); });
      });
      ws->next_layer().next_layer().async_handshake(ssl::stream_base::server, [self, ws, key](beast::error_code ec) {
        if (ec) return self->settle(key);
        ws->async_accept([self, ws, key](beast::error_code ec2) {
          self->settle(key);
          if (ec2 || self->stopped) return;
          beast::get_lowest_layer(*ws).expires_never();
          self->deliver(std::make_shared<WebSocketLink<TlsStream>>(self->links, std::move(*ws), self->samples));
        });
      });
    } else {
      using Ws = websocket::stream<PlainStream>;
      auto ws = std::make_shared<Ws>(std::move(socket));
      configure(*ws);
      beast::get_lowest_layer(*ws).expires_after(handshakeDeadline);
      std::weak_ptr<Ws> weakWs = ws;
      const uint64_t key = enroll([weakWs] {
        if (auto w = weakWs.lock())
          asio::dispatch(w->get_executor(), [w] { beast::get_lowest_layer(*w).close(); });
      });
      ws->async_accept([self, ws, key](beast::error_code ec) {
        self->settle(key);
        if (ec || self->stopped) return;
        beast::get_lowest_layer(*ws).expires_never();
        self->deliver(std::make_shared<WebSocketLink<PlainStream>>(self->links, std::move(*ws), self->samples));
      });
    }
  }

  void deliver(std::shared_ptr<ViewerLink> link) {
    if (onAccept) onAccept(std::move(link));
  }
};

namespace {
// ALPN: accept only "http/1.1", the protocol WebSocket upgrades from.
int selectAlpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int inlen,
               void*) {
  static const unsigned char kProto[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  unsigned char* chosen = nullptr;
  if (SSL_select_next_proto(&chosen, outlen, kProto, sizeof kProto, in, inlen) != OPENSSL_NPN_NEGOTIATED)
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}
}  // namespace

std::unique_ptr<WebSocketListener> WebSocketListener::make(asio::io_context& ctx, const std::string& host,
                                                           uint16_t port, std::optional<TlsServerIdentity> identity,
                                                           std::string& error) {
  auto impl = std::make_shared<Impl>(ctx);
  if (identity) {
    impl->tls.emplace(ssl::context::tls_server);
    auto& c = *impl->tls;
    boost::system::error_code ec;
    c.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                  ssl::context::single_dh_use);
    SSL_CTX_set_min_proto_version(c.native_handle(), TLS1_2_VERSION);
    if (identity->configure) {
      std::string why;
      if (!identity->configure(c.native_handle(), &why)) {
        error = "TLS identity unusable: " + why;
        return nullptr;
      }
    } else {
      c.use_certificate_chain(asio::buffer(identity->certificatePem), ec);
      if (!ec) c.use_private_key(asio::buffer(identity->privateKeyPem), ssl::context::pem, ec);
      if (ec) {
        error = "TLS identity unusable: " + ec.message();
        return nullptr;
      }
    }
    // The minimum and the TLS 1.2 suites hold whatever the identity's own setup chose.
    SSL_CTX_set_min_proto_version(c.native_handle(), TLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(c.native_handle(), tls12Ciphers) != 1) {
      error = "TLS suites unusable";
      return nullptr;
    }
    SSL_CTX_set_alpn_select_cb(c.native_handle(), selectAlpn, nullptr);
  }
  boost::system::error_code ec;
  tcp::endpoint ep;
  if (host == "*" || host.empty()) {
    ep = tcp::endpoint(asio::ip::address_v6::any(), port);
  } else {
    auto addr = asio::ip::make_address(host, ec);
    if (ec) {
      error = "invalid listening address " + host;
      return nullptr;
    }
    ep = tcp::endpoint(addr, port);
  }
  auto& a = impl->acceptor;
  // Made close-on-exec from the start: no program the host or a library starts keeps the port.
  if (const int fd = ::socket(ep.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); fd >= 0)
    a.assign(ep.protocol(), fd, ec);
  else
    ec.assign(errno, boost::system::system_category());
  if (!ec && ep.address().is_v6() && ep.address().is_unspecified()) a.set_option(asio::ip::v6_only(false), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = ec.message();
    return nullptr;
  }
  return std::unique_ptr<WebSocketListener>(new WebSocketListener(std::move(impl)));
}

WebSocketListener::WebSocketListener(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocketListener::~WebSocketListener() { stop(); }

void WebSocketListener::start(AcceptHandler onAccept, Hooks hooks) {
  asio::dispatch(impl_->acceptor.get_executor(),
                 [impl = impl_, onAccept = std::move(onAccept), hooks = std::move(hooks)]() mutable {
    impl->onAccept = std::move(onAccept);
    impl->hooks = std::move(hooks);
    impl->acceptNext();
  });
}

void WebSocketListener::stop() {
  auto impl = impl_;
  asio::dispatch(impl->acceptor.get_executor(), [impl] {
    impl->stopped = true;
    boost::system::error_code ec;
    impl->acceptor.close(ec);
  });
}

uint16_t WebSocketListener::port() const {
  boost::system::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

bool WebSocketListener::usesTls() const { return impl_->tls.has_value(); }

std::size_t WebSocketListener::handshaking() const {
  std::lock_guard lock(impl_->handshakesMutex);
  return impl_->handshakes.size();
}

std::optional<std::string> WebSocketListener::raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  const auto text = [](rlim_t v) { return v == RLIM_INFINITY ? std::string("sem limite") : std::to_string(v); };
  if (limit.rlim_cur >= limit.rlim_max) return "descritores: limite " + text(limit.rlim_cur) + " (já no máximo)";
  const rlim_t before = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    return "descritores: limite " + text(before) + " · não subiu para " + text(limit.rlim_max) + ": " +
           std::strerror(errno);
  return "descritores: limite " + text(before) + " \u2192 " + text(limit.rlim_max);
}

}  // namespace corvane
