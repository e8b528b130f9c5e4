#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "CorvaneCore/Async.h"
#include "TethraKit/Connection/AccountValues.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

namespace asio = boost::asio;

void PathState::apply(const PathNotice& n) {
  using K = PathNotice::Kind;
  switch (n.kind) {
    case K::link: links[n.index] = Link{n.name, n.up, n.loopback}; break;
    case K::linkGone:
      links.erase(n.index);
      addresses.erase(n.index);
      break;
    case K::address: addresses[n.index].insert(n.key); break;
    case K::addressGone:
      if (auto it = addresses.find(n.index); it != addresses.end()) {
        it->second.erase(n.key);
        if (it->second.empty()) addresses.erase(it);
      }
      break;
    case K::defaultRoute: defaultRoutes.insert(n.key); break;
    case K::defaultRouteGone: defaultRoutes.erase(n.key); break;
    case K::reset:
      links.clear();
      addresses.clear();
      defaultRoutes.clear();
      break;
  }
}

bool PathState::isOnline() const {
  if (defaultRoutes.empty()) return false;
  for (const auto& [index, link] : links) {
    if (!link.up || link.loopback) continue;
    auto it = addresses.find(index);
    if (it != addresses.end() && !it->second.empty()) return true;
  }
  return false;
}

struct ScriptedPathSource::Inner {
  explicit Inner(asio::io_context& io) : strand(asio::make_strand(io)) {}
  asio::strand<asio::io_context::executor_type> strand;
  std::mutex lock;
  Deliver deliver;
};

void ScriptedPathSource::start(asio::io_context& io, Deliver deliver) {
  inner_ = std::make_shared<Inner>(io);
  std::lock_guard guard(inner_->lock);
  inner_->deliver = std::move(deliver);
}

void ScriptedPathSource::stop() {
  if (!inner_) return;
  std::lock_guard guard(inner_->lock);
  inner_->deliver = nullptr;
}

void ScriptedPathSource::report(std::vector<PathNotice> notices) {
  if (!inner_) return;
  asio::post(inner_->strand, [inner = inner_, notices = std::move(notices)] {
    Deliver deliver;
    {
      std::lock_guard guard(inner->lock);
      deliver = inner->deliver;
    }
    if (deliver) deliver(notices);
  });
}

namespace internet_path_detail {

class KernelNetlinkPort : public NetlinkPort {
 public:
  bool open(asio::io_context& io) override {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
      ViewerLog::log(std::string("rede · sem avisos do kernel: ") + std::strerror(errno));
      return false;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ViewerLog::log(std::string("rede · sem avisos do kernel: ") + std::strerror(errno));
      ::close(fd);
      return false;
    }
    socket_.emplace(io, fd);
    return true;
  }
  bool send(const void* bytes, std::size_t size) override {
    if (!socket_) return false;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(socket_->native_handle(), bytes, size, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0;
  }
  void read(void* into, std::size_t size, ReadDone done) override {
    if (!socket_) return;
    socket_->async_read_some(asio::buffer(into, size),
                             [done = std::move(done)](boost::system::error_code ec, std::size_t n) { done(ec, n); });
  }
  void close() override {
    if (!socket_) return;
    boost::system::error_code ignored;
    socket_->close(ignored);
  }

 private:
  std::optional<asio::posix::stream_descriptor> socket_;
};

// Reads rtnetlink on its own strand: one dump each of links, addresses and
// routes (a socket runs one dump at a time), delivered as one report, then
// every notice the kernel multicasts. A socket that overflowed has lost
// notices, so the view they built can no longer be trusted: the dumps are
// read again and their report replaces the state.
class NetlinkPathSource : public PathSource, public std::enable_shared_from_this<NetlinkPathSource> {
 public:
  explicit NetlinkPathSource(std::shared_ptr<NetlinkPort> port) : port_(std::move(port)) {}

  void start(asio::io_context& io, Deliver deliver) override {
    strand_.emplace(asio::make_strand(io));
    deliver_ = std::move(deliver);
    if (!port_->open(io)) return;
    open_ = true;
    asio::post(*strand_, [self = shared_from_this()] {
      self->requestDump(RTM_GETLINK);
      self->read();
    });
  }

  void stop() override {
    if (!strand_) return;
    asio::post(*strand_, [self = shared_from_this()] {
      self->deliver_ = nullptr;
      self->open_ = false;
      self->port_->close();
    });
  }

 private:
  void requestDump(uint16_t type) {
    struct {
      nlmsghdr header;
      rtgenmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++sequence_;
    request.body.rtgen_family = AF_UNSPEC;
    dumping_ = type;
    if (!port_->send(&request, sizeof request)) dumpFinished();
  }

  void dumpFinished() {
    if (dumping_ == RTM_GETLINK) return requestDump(RTM_GETADDR);
    if (dumping_ == RTM_GETADDR) return requestDump(RTM_GETROUTE);
    dumping_ = 0;
    if (dumpAgain_) {
      // The socket overflowed while this round ran: it may have missed changes too.
      dumpAgain_ = false;
      return requestDump(RTM_GETLINK);
    }
    settled_ = true;
  }

  // Notices were dropped by the kernel: what is known is read again from the
  // start, and until those dumps are in nothing is reported.
  void overflowed() {
    ViewerLog::log("rede · avisos do kernel perdidos (fila cheia) · lendo tudo de novo");
    pending_.clear();
    pending_.push_back(PathNotice{PathNotice::Kind::reset, 0, {}, false, false, {}});
    settled_ = false;
    if (dumping_) dumpAgain_ = true;
    else requestDump(RTM_GETLINK);
  }

  void read() {
    port_->read(buffer_.data(), buffer_.size(), [self = shared_from_this()](std::error_code ec, std::size_t n) {
      asio::dispatch(*self->strand_, [self, ec, n] {
        if (!self->open_ || ec == std::errc::operation_canceled) return;
        if (ec == std::errc::no_buffer_space) self->overflowed();
        else if (!ec) self->parse(n);
        self->read();
      });
    });
  }

  void parse(std::size_t size) {
    const bool wasSettled = settled_;
    int remaining = int(size);
    // The kernel header's NLMSG_OK compares the unsigned message length with the signed count it takes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer_.data()); NLMSG_OK(h, remaining); h = NLMSG_NEXT(h, remaining)) {
#pragma GCC diagnostic pop
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        if (dumping_ && h->nlmsg_seq == sequence_) dumpFinished();
        continue;
      }
      notice(h);
    }
    // A report of how things stand waits until all three dumps are in.
    if (!settled_) return;
    if (wasSettled && pending_.empty()) return;
    auto report = std::move(pending_);
    pending_.clear();
    if (deliver_) deliver_(report);
  }

  void notice(const nlmsghdr* h) {
    switch (h->nlmsg_type) {
      case RTM_NEWLINK:
      case RTM_DELLINK: return link(h);
      case RTM_NEWADDR:
      case RTM_DELADDR: return address(h);
      case RTM_NEWROUTE:
      case RTM_DELROUTE: return route(h);
      default: return;
    }
  }

  void link(const nlmsghdr* h) {
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
    PathNotice n;
    n.index = info->ifi_index;
    if (h->nlmsg_type == RTM_DELLINK) {
      n.kind = PathNotice::Kind::linkGone;
      pending_.push_back(n);
      return;
    }
    n.kind = PathNotice::Kind::link;
    n.up = (info->ifi_flags & IFF_UP) && (info->ifi_flags & IFF_RUNNING);
    n.loopback = info->ifi_flags & IFF_LOOPBACK;
    int length = int(IFLA_PAYLOAD(h));
    for (auto* a = IFLA_RTA(info); RTA_OK(a, length); a = RTA_NEXT(a, length))
      if (a->rta_type == IFLA_IFNAME)
        n.name = std::string(static_cast<const char*>(RTA_DATA(a)), ::strnlen(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
    pending_.push_back(std::move(n));
  }

  void address(const nlmsghdr* h) {
    const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
    // Link-local and host addresses reach no further than the link.
    if (info->ifa_scope >= RT_SCOPE_LINK) return;
    std::string bytes;
    int length = int(IFA_PAYLOAD(h));
    for (auto* a = IFA_RTA(info); RTA_OK(a, length); a = RTA_NEXT(a, length))
      if (a->rta_type == IFA_ADDRESS || (a->rta_type == IFA_LOCAL && bytes.empty()))
        bytes.assign(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a));
    PathNotice n;
    n.kind = h->nlmsg_type == RTM_NEWADDR ? PathNotice::Kind::address : PathNotice::Kind::addressGone;
    n.index = info->ifa_index;
    n.key = std::to_string(info->ifa_family) + "/" + std::to_string(info->ifa_prefixlen) + "/" + bytes;
    pending_.push_back(std::move(n));
  }

  void route(const nlmsghdr* h) {
    const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(h));
    if (info->rtm_dst_len != 0 || info->rtm_type != RTN_UNICAST) return;
    uint32_t table = info->rtm_table, oif = 0, priority = 0;
    int length = int(RTM_PAYLOAD(h));
    for (auto* a = RTM_RTA(info); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
      if (RTA_PAYLOAD(a) < sizeof(uint32_t)) continue;
      uint32_t value = 0;
      std::memcpy(&value, RTA_DATA(a), sizeof value);
      if (a->rta_type == RTA_TABLE) table = value;
      if (a->rta_type == RTA_OIF) oif = value;
      if (a->rta_type == RTA_PRIORITY) priority = value;
    }
    if (table != RT_TABLE_MAIN) return;
    PathNotice n;
    n.kind = h->nlmsg_type == RTM_NEWROUTE ? PathNotice::Kind::defaultRoute : PathNotice::Kind::defaultRouteGone;
    n.key = std::to_string(info->rtm_family) + "/" + std::to_string(oif) + "/" + std::to_string(priority);
    pending_.push_back(std::move(n));
  }

  std::shared_ptr<NetlinkPort> port_;
  std::optional<asio::strand<asio::io_context::executor_type>> strand_;
  Deliver deliver_;
  std::array<char, 32768> buffer_{};
  std::vector<PathNotice> pending_;
  uint32_t sequence_ = 0;
  uint16_t dumping_ = 0;
  bool settled_ = false, open_ = false, dumpAgain_ = false;
};

}  // namespace internet_path_detail

std::shared_ptr<NetlinkPort> makeKernelNetlinkPort() { return std::make_shared<internet_path_detail::KernelNetlinkPort>(); }

std::shared_ptr<PathSource> makeNetlinkPathSource(std::shared_ptr<NetlinkPort> port) {
  return std::make_shared<internet_path_detail::NetlinkPathSource>(port ? std::move(port) : makeKernelNetlinkPort());
}

InternetPath& InternetPath::shared() {
  static InternetPath path;
  return path;
}

InternetPath::~InternetPath() { stop(); }

bool InternetPath::online() const {
  std::lock_guard guard(lock_);
  return online_;
}

void InternetPath::watch(std::shared_ptr<PathSource> source) {
  {
    std::lock_guard guard(lock_);
    if (source_) return;
    if (!lane_) lane_ = std::make_unique<corvane::PriorityLane>("com.qorm.vorn.internet-path", corvane::QueuePriority::utility);
  }
  watch(lane_->context(), std::move(source));
}

void InternetPath::watch(asio::io_context& io, std::shared_ptr<PathSource> source) {
  {
    std::lock_guard guard(lock_);
    if (source_) return;
    source_ = source ? std::move(source) : makeNetlinkPathSource();
    source = source_;
  }
  source->start(io, [this](const std::vector<PathNotice>& notices) { take(notices); });
}

void InternetPath::stop() {
  std::shared_ptr<PathSource> source;
  {
    std::lock_guard guard(lock_);
    source = std::move(source_);
    source_.reset();
  }
  if (source) source->stop();
}

uint64_t InternetPath::reports() const {
  std::lock_guard guard(lock_);
  return reports_;
}

PathState InternetPath::state() const {
  std::lock_guard guard(lock_);
  return state_;
}

void InternetPath::take(const std::vector<PathNotice>& notices) {
  std::lock_guard guard(lock_);
  for (const auto& n : notices) state_.apply(n);
  online_ = state_.isOnline();
  ++reports_;
}

}  // namespace tethra
