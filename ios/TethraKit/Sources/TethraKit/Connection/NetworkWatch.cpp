#include "TethraKit/Connection/NetworkWatch.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "TethraKit/Connection/TailscaleAdvice.h"

namespace tethra {

std::shared_ptr<NetworkWatch> NetworkWatch::make(boost::asio::io_context& main,
                                                 std::function<void(DeviceNetwork)> onChange) {
  return std::shared_ptr<NetworkWatch>(new NetworkWatch(main, std::move(onChange)));
}

void NetworkWatch::report(DeviceNetwork network) {
  boost::asio::post(main_, [weak = weak_from_this(), network] {
    auto self = weak.lock();
    if (!self || self->current_ == network) return;
    self->current_ = network;
    if (self->onChange_) self->onChange_(network);
  });
}

void NetworkWatch::readNow() { report(fromInterfaces(TailscaleTunnel::interfaceAddresses())); }

struct NetworkWatch::Monitor {
  Monitor(boost::asio::io_context& main, int fd) : socket(main, fd) {
    // Reads past the first notice return at once when nothing more is queued.
    boost::system::error_code ignored;
    socket.non_blocking(true, ignored);
  }
  boost::asio::posix::stream_descriptor socket;  // owns the netlink socket
  std::array<char, 16384> notices{};
};

NetworkWatch::NetworkWatch(boost::asio::io_context& main, std::function<void(DeviceNetwork)> onChange)
    : main_(main), onChange_(std::move(onChange)) {}

NetworkWatch::~NetworkWatch() = default;

bool NetworkWatch::startMonitor() {
  if (monitor_) return true;
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return false;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return false;
  }
  monitor_ = std::make_unique<Monitor>(main_, fd);
  awaitNotice();
  readNow();
  return true;
}

void NetworkWatch::awaitNotice() {
  auto& m = *monitor_;
  m.socket.async_read_some(boost::asio::buffer(m.notices),
                           [weak = weak_from_this()](const boost::system::error_code& ec, std::size_t) {
                             auto self = weak.lock();
                             if (!self || !self->monitor_ || ec == boost::asio::error::operation_aborted) return;
                             // A burst of notices is one change: take what else is queued, then read once.
                             // A lost notice (a full socket buffer) still reads the interfaces afresh.
                             auto& socket = self->monitor_->socket;
                             boost::system::error_code more;
                             while (!more) socket.read_some(boost::asio::buffer(self->monitor_->notices), more);
                             self->readNow();
                             if (!ec || ec == boost::asio::error::no_buffer_space) self->awaitNotice();
                           });
}

DeviceNetwork NetworkWatch::fromInterfaces(const std::vector<InterfaceAddress>& addresses) {
  using I = DeviceNetwork::Interface;
  DeviceNetwork network;
  bool named = false;
  for (const auto& [name, address] : addresses) {
    bool v6 = address.find(':') != std::string::npos;
    if (name == "lo" || address == "127.0.0.1" || address == "::1") continue;
    if (v6 && (address.starts_with("fe80:") || address.starts_with("FE80:"))) continue;
    if (v6) network.hasIPv6 = true;
    else network.hasIPv4 = true;
    if (named) continue;
    named = true;
    if (name.starts_with("wl")) network.interface = I::wifi;
    else if (name.starts_with("ww") || name.starts_with("rmnet")) network.interface = I::cellular;
    else if (name.starts_with("en") || name.starts_with("eth")) network.interface = I::wired;
    else network.interface = I::other;
  }
  return network;
}

}  // namespace tethra
