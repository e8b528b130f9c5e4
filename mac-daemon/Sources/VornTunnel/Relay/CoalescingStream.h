#pragma once
// A stream layer that joins small writes: while the owner holds it (it has
// more frames queued) and while one write to the layer below is under way,
// what is written waits and then leaves in one write, so a burst of relay
// frames (one WebSocket message each) costs one TLS record run and one system
// call instead of one per frame. The bytes and their order are unchanged. A
// write completes at once while at most `softCap` bytes wait, else when the
// write under way ends, which keeps the owner's back-pressure.
// Used twice per connection, every call on the stream's one strand: between
// a Beast WebSocket and its TLS stream (frames into few TLS writes), and
// between the TLS stream and its socket, where it also reads ahead. TLS hands
// the socket one record (at most 16 KiB) at a time and asks for one at a
// time, so without it every record costs a system call and a wake-up of the
// peer's thread; here the records of a batch leave in one write and arrive in
// one read. While the upper layer writes, it holds the lower one, so a batch
// written as several records still leaves as one write.
#include <boost/asio/append.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace corvane::relay {

// What a relay connection reads from its socket at once: a full batch with
// its TLS records' overhead.
inline constexpr std::size_t readAheadBytes = 128 * 1024;

template <class Next>
class CoalescingStream {
 public:
  using executor_type = typename Next::executor_type;
  static constexpr std::size_t softCap = 256 * 1024;

  template <class... Args>
  explicit CoalescingStream(Args&&... args) : next_(std::forward<Args>(args)...) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  Next& next_layer() noexcept { return next_; }
  const Next& next_layer() const noexcept { return next_; }
  // TLS over this layer asks for the socket by these names.
  using lowest_layer_type = boost::beast::lowest_layer_type<Next>;
  lowest_layer_type& lowest_layer() noexcept { return boost::beast::get_lowest_layer(next_); }

  // What keeps the owner alive while a joined write is under way after every
  // write of the owner completed (the owner's weak self, locked).
  void setAnchor(std::function<std::shared_ptr<void>()> anchor) { anchor_ = std::move(anchor); }

  // Told of every write to the layer below: its bytes as it starts (`done`
  // false) and again once the layer below took them (`done` true).
  void observeWrites(std::function<void(std::size_t bytes, bool done)> observer) { observer_ = std::move(observer); }

  // Holds what is written until `release` (or until `softCap` bytes wait).
  void hold() { held_ = true; }
  void release() {
    held_ = false;
    if (!writing_) flush();
  }

  // Reads up to `bytes` from the layer below at once and serves smaller
  // reads from them; 0 (the default) reads straight through.
  void readAhead(std::size_t bytes) { readAhead_ = bytes; }

  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    if (readAhead_ == 0 && readAt_ == readEnd_) return next_.async_read_some(buffers, std::forward<Handler>(handler));
    return boost::asio::async_initiate<Handler, void(boost::system::error_code, std::size_t)>(
        [this](auto h, const MutableBuffers& b) { this->readSome(std::move(h), b); }, handler, buffers);
  }

  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(boost::system::error_code, std::size_t)>(
        [this](auto h, const ConstBuffers& b) { this->take(std::move(h), b); }, handler, buffers);
  }

  // Bytes written here that the layer below has not yet taken (what waits and
  // the write under way); the owner counts them with its own queue.
  std::size_t waiting() const noexcept { return pending_.size() + (writing_ ? inFlight_.size() : 0); }

  // Runs `done` once nothing waits and no write is under way.
  template <class Handler>
  void whenDrained(Handler&& done) {
    if (!writing_ && pending_.empty()) {
      boost::asio::post(get_executor(), boost::asio::append(std::forward<Handler>(done), failed_));
      return;
    }
    drainers_.push_back(makeWaiter(std::forward<Handler>(done)));
  }

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void run(executor_type ex, boost::system::error_code ec) = 0;
  };
  template <class H>
  struct WaiterOf final : Waiter {
    explicit WaiterOf(H h) : handler(std::move(h)) {}
    void run(executor_type ex, boost::system::error_code ec) override {
      boost::asio::post(ex, boost::asio::append(std::move(handler), ec));
    }
    H handler;
  };
  template <class H>
  static std::unique_ptr<Waiter> makeWaiter(H&& h) {
    return std::make_unique<WaiterOf<std::decay_t<H>>>(std::forward<H>(h));
  }

  // What was read ahead goes first; else one read below fills the buffer.
  template <class H, class MutableBuffers>
  void readSome(H handler, const MutableBuffers& buffers) {
    if (readAt_ < readEnd_ || boost::asio::buffer_size(buffers) == 0) {
      std::size_t n = boost::asio::buffer_copy(buffers, boost::asio::buffer(ahead_.data() + readAt_, readEnd_ - readAt_));
      readAt_ += n;
      boost::asio::post(get_executor(), boost::asio::append(std::move(handler), boost::system::error_code{}, n));
      return;
    }
    ahead_.resize(std::max(readAhead_, boost::asio::buffer_size(buffers)));
    // The handler keeps the owner, and so this layer, alive until it runs.
    next_.async_read_some(boost::asio::buffer(ahead_),
                          [this, h = std::move(handler), buffers](boost::system::error_code ec, std::size_t got) mutable {
                            readAt_ = 0;
                            readEnd_ = got;
                            std::size_t n = boost::asio::buffer_copy(buffers, boost::asio::buffer(ahead_.data(), got));
                            readAt_ = n;
                            // Bytes that came with an error are delivered first; the next read reports it.
                            h(n ? boost::system::error_code{} : ec, n);
                          });
  }

  // The layer below when it is one of these (under TLS), held while this one writes.
  template <class F>
  void withBelow(F&& f) {
    if constexpr (requires { next_.next_layer().hold(); }) f(next_.next_layer());
  }

  template <class H, class ConstBuffers>
  void take(H handler, const ConstBuffers& buffers) {
    std::size_t n = boost::asio::buffer_size(buffers);
    if (failed_) {
      boost::asio::post(get_executor(), boost::asio::append(std::move(handler), failed_, std::size_t(0)));
      return;
    }
    std::size_t at = pending_.size();
    pending_.resize(at + n);
    boost::asio::buffer_copy(boost::asio::buffer(pending_.data() + at, n), buffers);
    if (!writing_ && (!held_ || pending_.size() > softCap)) flush();
    if (pending_.size() <= softCap) {
      boost::asio::post(get_executor(), boost::asio::append(std::move(handler), boost::system::error_code{}, n));
      return;
    }
    // Too much waits: this write completes with the one under way.
    blocked_.push_back(makeWaiter([h = std::move(handler), n](boost::system::error_code ec) mutable {
      h(ec, ec ? std::size_t(0) : n);
    }));
  }

  void flush() {
    if (pending_.empty()) {
      writing_ = false;
      auto drainers = std::move(drainers_);
      drainers_.clear();
      for (auto& d : drainers) d->run(get_executor(), failed_);
      return;
    }
    writing_ = true;
    std::swap(inFlight_, pending_);
    pending_.clear();
    auto keep = anchor_ ? anchor_() : nullptr;
    withBelow([](auto& below) { below.hold(); });
    if (observer_) observer_(inFlight_.size(), false);
    boost::asio::async_write(next_, boost::asio::buffer(inFlight_),
                             [this, keep = std::move(keep)](boost::system::error_code ec, std::size_t) {
                               if (observer_ && !ec) observer_(inFlight_.size(), true);
                               withBelow([](auto& below) { below.release(); });
                               if (ec && !failed_) failed_ = ec;
                               auto blocked = std::move(blocked_);
                               blocked_.clear();
                               for (auto& b : blocked) b->run(get_executor(), failed_);
                               if (failed_) pending_.clear();
                               if (held_ && !failed_ && pending_.size() <= softCap) {
                                 writing_ = false;
                                 return;
                               }
                               flush();
                             });
  }

  Next next_;
  std::size_t readAhead_ = 0;
  std::vector<uint8_t> ahead_;
  std::size_t readAt_ = 0, readEnd_ = 0;
  std::vector<uint8_t> pending_;
  std::vector<uint8_t> inFlight_;
  bool writing_ = false;
  std::function<void(std::size_t, bool)> observer_;
  bool held_ = false;
  boost::system::error_code failed_;
  std::vector<std::unique_ptr<Waiter>> blocked_;
  std::vector<std::unique_ptr<Waiter>> drainers_;
  std::function<std::shared_ptr<void>()> anchor_;
};

// The WebSocket's closing handshake ends the layer below once what waits went out.
template <class Next>
void teardown(boost::beast::role_type role, CoalescingStream<Next>& stream, boost::system::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer(), ec);
}

// When the layer below TLS joins writes too, the teardown ends once what TLS
// wrote last (its closing alert among it) has also left, so that an owner who
// closes the socket then loses nothing.
template <class Next, class Handler>
void async_teardown(boost::beast::role_type role, CoalescingStream<Next>& stream, Handler&& handler) {
  stream.whenDrained([&stream, role, h = std::forward<Handler>(handler)](boost::system::error_code) mutable {
    using boost::beast::websocket::async_teardown;
    if constexpr (requires { stream.next_layer().next_layer().whenDrained([](boost::system::error_code) {}); }) {
      async_teardown(role, stream.next_layer(), [&stream, h = std::move(h)](boost::system::error_code ec) mutable {
        stream.next_layer().next_layer().whenDrained(
            [ec, h = std::move(h)](boost::system::error_code) mutable { h(ec); });
      });
    } else {
      async_teardown(role, stream.next_layer(), std::move(h));
    }
  });
}

}  // namespace corvane::relay
