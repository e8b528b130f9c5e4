#include "VornTunnel/Tunnel/DatagramSocket.h"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <array>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

class SystemUdpSocket : public DatagramSocket, public std::enable_shared_from_this<SystemUdpSocket> {
 public:
  explicit SystemUdpSocket(const asio::any_io_executor& ex) : socket_(ex) {}

  bool open(const Address& at, std::string& error) {
    boost::system::error_code ec;
    // Close-on-exec from the start, so no program the host starts holds the tunnel's port.
    if (const int fd = ::socket(at.protocol().family(), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP); fd >= 0)
      socket_.assign(at.protocol(), fd, ec);
    else
      ec.assign(errno, boost::system::system_category());
    if (!ec) socket_.bind(at, ec);
    if (ec) {
      error = ec.message();
      return false;
    }
    boost::system::error_code ignored;
    socket_.set_option(asio::socket_base::receive_buffer_size(4 << 20), ignored);
    socket_.set_option(asio::socket_base::send_buffer_size(4 << 20), ignored);
    socket_.non_blocking(true, ec);
    if (!ec) local_ = socket_.local_endpoint(ec);
    if (ec) {
      error = ec.message();
      return false;
    }
    return true;
  }

  Address localAddress() const override { return local_; }

  void start(Handlers handlers) override {
    handlers_ = std::move(handlers);
    receive();
  }

  void send(const uint8_t* data, std::size_t len, const Address& to) override {
    if (!socket_.is_open()) return;
    boost::system::error_code ec;
    // The socket is non-blocking: a full send buffer waits here until it
    // drains (at most a moment on the strand); any other failure is a lost
    // datagram that QUIC recovers.
    for (int attempt = 0; attempt < 4; ++attempt) {
      socket_.send_to(asio::buffer(data, len), to, 0, ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) return;
      socket_.wait(asio::socket_base::wait_write, ec);
      if (ec) return;
    }
  }

  void sendBatch(const uint8_t* data, std::size_t len, std::size_t segment, const Address& to) override {
    if (segment == 0) return;
    if (len <= segment || !gso_) {
      for (std::size_t at = 0; at < len; at += segment) send(data + at, std::min(segment, len - at), to);
      return;
    }
    if (!socket_.is_open()) return;
    iovec iov{const_cast<uint8_t*>(data), len};
    msghdr msg{};
    msg.msg_name = const_cast<void*>(static_cast<const void*>(to.data()));
    msg.msg_namelen = static_cast<socklen_t>(to.size());
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* cm = CMSG_FIRSTHDR(&msg);
    cm->cmsg_level = SOL_UDP;
    cm->cmsg_type = UDP_SEGMENT;
    cm->cmsg_len = CMSG_LEN(sizeof(uint16_t));
    uint16_t size = static_cast<uint16_t>(segment);
    std::memcpy(CMSG_DATA(cm), &size, sizeof size);
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (::sendmsg(socket_.native_handle(), &msg, 0) >= 0) return;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        boost::system::error_code ec;
        socket_.wait(asio::socket_base::wait_write, ec);
        if (ec) return;
        continue;
      }
      if (errno == EIO || errno == EINVAL || errno == ENOPROTOOPT || errno == EOPNOTSUPP) {
        // No segmentation offload here: one datagram per call from now on.
        gso_ = false;
        sendBatch(data, len, segment, to);
      }
      return;
    }
  }

  bool isOpen() const override { return socket_.is_open(); }

  void close() override {
    closed_ = true;
    boost::system::error_code ec;
    socket_.close(ec);
  }

 private:
  void receive() {
    if (closed_) return;
    socket_.async_receive_from(asio::buffer(rbuf_), sender_,
                               [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                                 if (self->closed_ || ec == asio::error::operation_aborted) return;
                                 if (!ec) {
                                   self->deliver(n, self->sender_);
                                   // Drain what else is queued, then answer in one turn.
                                   for (int i = 0; i < 64 && !self->closed_; ++i) {
                                     boost::system::error_code e2;
                                     udp::endpoint from;
                                     std::size_t m = self->socket_.receive_from(asio::buffer(self->rbuf_), from, 0, e2);
                                     if (e2) break;  // would_block: nothing more queued
                                     self->deliver(m, from);
                                   }
                                   if (self->handlers_.burstDone && !self->closed_) self->handlers_.burstDone();
                                 }
                                 self->receive();
                               });
  }
  void deliver(std::size_t n, const udp::endpoint& from) {
    if (handlers_.datagram) handlers_.datagram(rbuf_.data(), n, from);
  }

  udp::socket socket_;
  Address local_;
  Handlers handlers_;
  std::vector<uint8_t> rbuf_ = std::vector<uint8_t>(65536);
  udp::endpoint sender_;
  bool gso_ = true;
  bool closed_ = false;
};

// The kernel's announcements of links and addresses coming and going.
class NetlinkWatch : public std::enable_shared_from_this<NetlinkWatch> {
 public:
  NetlinkWatch(const asio::any_io_executor& ex, std::function<void()> changed)
      : fd_(ex), changed_(std::move(changed)) {}
  ~NetlinkWatch() {
    boost::system::error_code ec;
    fd_.close(ec);
  }
  bool open() {
    int s = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (s < 0) return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(s);
      return false;
    }
    boost::system::error_code ec;
    fd_.assign(s, ec);
    if (ec) {
      ::close(s);
      return false;
    }
    return true;
  }
  void read() {
    fd_.async_read_some(asio::buffer(buffer_), [w = weak_from_this()](const boost::system::error_code& ec, std::size_t n) {
      auto self = w.lock();
      if (!self || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) return;
      // Any message of these groups (only the kernel sends to them) is a
      // change, whatever it says in detail; so is an overrun of the buffer.
      if ((!ec && n >= sizeof(nlmsghdr)) || ec == asio::error::no_buffer_space) self->changed_();
      if (!ec || ec == asio::error::would_block || ec == asio::error::no_buffer_space) self->read();
    });
  }

 private:
  asio::posix::stream_descriptor fd_;
  std::function<void()> changed_;
  std::array<uint8_t, 8192> buffer_{};
};

class SystemUdpNetwork : public DatagramNetwork {
 public:
  std::shared_ptr<void> watchChanges(const asio::any_io_executor& executor, std::function<void()> changed) override {
    auto w = std::make_shared<NetlinkWatch>(executor, std::move(changed));
    if (!w->open()) return nullptr;
    w->read();
    return w;
  }
  std::shared_ptr<DatagramSocket> bind(const asio::any_io_executor& executor, const DatagramSocket::Address& at,
                                       std::string& error) override {
    auto s = std::make_shared<SystemUdpSocket>(executor);
    if (!s->open(at, error)) return nullptr;
    return s;
  }
};

}  // namespace

std::shared_ptr<DatagramNetwork> DatagramNetwork::system() {
  static auto network = std::make_shared<SystemUdpNetwork>();
  return network;
}

}  // namespace corvane
