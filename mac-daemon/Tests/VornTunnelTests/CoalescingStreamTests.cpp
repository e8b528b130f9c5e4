#include "VornTunnel/Relay/CoalescingStream.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <numeric>

namespace corvane::coalescing_tests {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// A socket that counts the reads and writes asked of it.
struct Counted {
  using executor_type = tcp::socket::executor_type;
  explicit Counted(asio::io_context& io) : socket(io) {}
  executor_type get_executor() { return socket.get_executor(); }
  template <class B, class H>
  auto async_read_some(const B& b, H&& h) {
    reads += 1;
    return socket.async_read_some(b, std::forward<H>(h));
  }
  template <class B, class H>
  auto async_write_some(const B& b, H&& h) {
    writes += 1;
    return socket.async_write_some(b, std::forward<H>(h));
  }
  tcp::socket socket;
  int reads = 0, writes = 0;
};

// Stands for TLS between two joining layers: hands what it is given on in
// pieces of at most `piece` bytes, one after another, as records.
template <class Next>
struct Pieces {
  using executor_type = typename Next::executor_type;
  template <class... A>
  explicit Pieces(A&&... a) : next(std::forward<A>(a)...) {}
  executor_type get_executor() { return next.get_executor(); }
  Next& next_layer() { return next; }
  template <class B, class H>
  auto async_read_some(const B& b, H&& h) {
    return next.async_read_some(b, std::forward<H>(h));
  }
  template <class B, class H>
  auto async_write_some(const B& b, H&& h) {
    auto first = asio::buffer(*asio::buffer_sequence_begin(b), piece);
    return asio::async_write(next, first, std::forward<H>(h));
  }
  Next next;
  std::size_t piece = 1000;
};

std::vector<uint8_t> counting(std::size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t(0));
  return v;
}

struct Pair {
  asio::io_context io;
  tcp::socket peer{io};
  template <class S>
  void connect(S& ours) {
    tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    ours.connect(acceptor.local_endpoint());
    acceptor.accept(peer);
  }
};

TEST(CoalescingStream, ReadsAheadAndServesSmallReadsInOrderFromOneReadBelow) {
  Pair p;
  relay::CoalescingStream<Counted> s(p.io);
  p.connect(s.next_layer().socket);
  s.readAhead(64 * 1024);
  auto sent = counting(40'000);
  asio::write(p.peer, asio::buffer(sent));
  p.peer.shutdown(tcp::socket::shutdown_send);

  // Reads of odd sizes, one after another, until the peer's end shows.
  std::vector<uint8_t> got;
  std::array<uint8_t, 777> chunk;
  error_code end;
  std::function<void()> next = [&] {
    s.async_read_some(asio::buffer(chunk), [&](error_code ec, std::size_t n) {
      got.insert(got.end(), chunk.begin(), chunk.begin() + n);
      if (ec) {
        end = ec;
        return;
      }
      next();
    });
  };
  next();
  p.io.run();
  EXPECT_EQ(got, sent);
  EXPECT_EQ(end, asio::error::eof);
  // 40,000 bytes in reads of 777: far fewer reads below than above.
  EXPECT_LT(s.next_layer().reads, 10);
}

TEST(CoalescingStream, BytesThatCameBeforeTheEndAreDeliveredFirst) {
  Pair p;
  relay::CoalescingStream<Counted> s(p.io);
  p.connect(s.next_layer().socket);
  s.readAhead(4096);
  asio::write(p.peer, asio::buffer("ten bytes!", 10));
  p.peer.close();
  std::array<uint8_t, 64> into;
  std::vector<std::pair<error_code, std::size_t>> results;
  std::function<void()> next = [&] {
    s.async_read_some(asio::buffer(into), [&](error_code ec, std::size_t n) {
      results.emplace_back(ec, n);
      if (!ec) next();
    });
  };
  next();
  p.io.run();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], std::make_pair(error_code{}, std::size_t(10)));
  EXPECT_EQ(results[1].first, asio::error::eof);
  EXPECT_EQ(results[1].second, 0u);
}

// The upper layer holds the lower one while it writes: what the middle layer
// cuts into pieces leaves in one write below, not the first piece alone.
TEST(CoalescingStream, ThePiecesOfOneUpperWriteLeaveInOneWriteBelow) {
  Pair p;
  using Lower = relay::CoalescingStream<Counted>;
  relay::CoalescingStream<Pieces<Lower>> upper(p.io);
  auto& lower = upper.next_layer().next_layer();
  p.connect(lower.next_layer().socket);
  auto sent = counting(10'000);
  bool wrote = false;
  asio::async_write(upper, asio::buffer(sent), [&](error_code ec, std::size_t n) {
    EXPECT_FALSE(ec);
    EXPECT_EQ(n, sent.size());
    wrote = true;
  });
  // The whole stream, drained at both layers, before the peer reads.
  bool drained = false;
  std::function<void()> waitBoth = [&] {
    upper.whenDrained([&](error_code) { lower.whenDrained([&](error_code) { drained = true; }); });
  };
  asio::post(p.io, waitBoth);
  std::vector<uint8_t> got(sent.size());
  asio::async_read(p.peer, asio::buffer(got), [](error_code, std::size_t) {});
  p.io.run();
  EXPECT_TRUE(wrote);
  EXPECT_TRUE(drained);
  EXPECT_EQ(got, sent);
  EXPECT_EQ(lower.next_layer().writes, 1);
}

}  // namespace
}  // namespace corvane::coalescing_tests
