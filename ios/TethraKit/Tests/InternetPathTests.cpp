// The device's internet path: the online rule over links, addresses and
// default routes, the watch over a scripted source, and the kernel reader.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "CorvaneCore/ThreadPriority.h"

#include "TethraKit/Connection/AccountValues.h"

namespace internet_path_tests {

using namespace tethra;
using K = PathNotice::Kind;

PathNotice link(int64_t index, bool up, bool loopback = false) { return {K::link, index, "if" + std::to_string(index), up, loopback, {}}; }
PathNotice address(int64_t index, std::string key = "a") { return {K::address, index, {}, false, false, std::move(key)}; }
// Runs what is ready on `io`.
void drain(boost::asio::io_context& io) {
  io.restart();
  io.poll();
}

PathNotice route(std::string key = "r") { return {K::defaultRoute, 0, {}, false, false, std::move(key)}; }

TEST(PathState, OnlineRule) {
  struct Case {
    const char* name;
    std::vector<PathNotice> notices;
    bool online;
  } cases[] = {
      {"nothing known", {}, false},
      {"up with an address and a route", {link(2, true), address(2), route()}, true},
      {"no default route", {link(2, true), address(2)}, false},
      {"route gone", {link(2, true), address(2), route(), {K::defaultRouteGone, 0, {}, false, false, "r"}}, false},
      {"one of two routes gone", {link(2, true), address(2), route("a"), route("b"), {K::defaultRouteGone, 0, {}, false, false, "a"}}, true},
      {"interface down", {link(2, false), address(2), route()}, false},
      {"loopback only", {link(1, true, true), address(1), route()}, false},
      {"no address", {link(2, true), route()}, false},
      {"address gone", {link(2, true), address(2), route(), {K::addressGone, 2, {}, false, false, "a"}}, false},
      {"address on another interface", {link(2, true), address(3), route()}, false},
      {"link gone", {link(2, true), address(2), route(), {K::linkGone, 2, {}, false, false, {}}}, false},
      {"goes down later", {link(2, true), address(2), route(), link(2, false)}, false},
  };
  for (const auto& c : cases) {
    PathState state;
    for (const auto& n : c.notices) state.apply(n);
    EXPECT_EQ(state.isOnline(), c.online) << c.name;
  }
}

TEST(InternetPath, FollowsEachReportOfItsSource) {
  boost::asio::io_context io;
  auto source = std::make_shared<ScriptedPathSource>();
  InternetPath path;
  path.watch(io, source);
  drain(io);
  EXPECT_TRUE(path.online()) << "online until the first report";
  source->report({link(2, true), address(2)});
  drain(io);
  EXPECT_FALSE(path.online());
  source->report({route()});
  drain(io);
  EXPECT_TRUE(path.online());
  EXPECT_EQ(path.reports(), 2u);
  // A second watch while one runs changes nothing.
  auto ignored = std::make_shared<ScriptedPathSource>();
  path.watch(io, ignored);
  ignored->report({link(2, false)});
  drain(io);
  EXPECT_TRUE(path.online());
  path.stop();
  source->report({link(2, false)});
  drain(io);
  EXPECT_TRUE(path.online()) << "a stopped watch keeps its last verdict";
}

// Without a context of the caller's, the source runs on the path's own
// thread: named for it, at utility priority.
TEST(InternetPath, AWatchOfItsOwnRunsOnTheInternetPathQueueAtUtilityPriority) {
  struct Seen {
    std::mutex lock;
    std::string name;
    int nice = 0;
    std::thread::id thread;
  };
  struct Probe final : PathSource {
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    void start(boost::asio::io_context& io, Deliver deliver) override {
      boost::asio::post(io, [seen = seen, deliver] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        {
          std::lock_guard guard(seen->lock);
          seen->name = name;
          seen->nice = corvane::ThreadPriority::currentNice();
          seen->thread = std::this_thread::get_id();
        }
        deliver({link(2, true), address(2)});
      });
    }
    void stop() override {}
  };
  auto probe = std::make_shared<Probe>();
  auto seen = probe->seen;
  InternetPath path;
  path.watch(probe);
  for (int i = 0; i < 5000 && path.reports() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(path.reports(), 1u);
  EXPECT_FALSE(path.online());
  std::lock_guard guard(seen->lock);
  EXPECT_EQ(seen->name, "internet-path");  // the label without its reverse-domain prefix
  EXPECT_NE(seen->thread, std::this_thread::get_id());
  EXPECT_EQ(seen->nice, corvane::ThreadPriority::niceFor(corvane::QueuePriority::utility));
  path.stop();
}

TEST(InternetPath, KernelReaderReportsThisMachineOnce) {
  boost::asio::io_context io;
  InternetPath path;
  path.watch(io);
  for (int i = 0; i < 200 && path.reports() == 0; ++i) io.run_for(std::chrono::milliseconds(10));
  ASSERT_EQ(path.reports(), 1u);
  io.restart();
  io.poll();
  EXPECT_EQ(path.reports(), 1u) << "the opening dumps make one report";
  const auto state = path.state();
  bool loopback = false;
  for (const auto& [index, l] : state.links) loopback = loopback || (l.loopback && l.name == "lo");
  EXPECT_TRUE(loopback);
  EXPECT_EQ(path.online(), state.isOnline());
  path.stop();
  io.restart();
  io.poll();
}


// Plays the kernel's side of the routing socket: it answers each dump request
// from its table, multicasts what a test announces, and can be told to lose
// notices the way an overflowing socket does (the next read fails with ENOBUFS).
class KernelStandIn : public NetlinkPort {
 public:
  struct Table {
    std::map<int, bool> links;           // index: up and running
    std::set<int> addresses;             // interface index with one IPv4 address
    std::set<int> routes;                // default route through the interface
  } table;
  std::vector<uint16_t> requests;

  bool open(boost::asio::io_context& io) override {
    io_ = &io;
    return true;
  }
  bool send(const void* bytes, std::size_t) override {
    nlmsghdr h;
    std::memcpy(&h, bytes, sizeof h);
    requests.push_back(h.nlmsg_type);
    std::vector<std::string> parts;
    if (h.nlmsg_type == RTM_GETLINK)
      for (auto [index, up] : table.links) parts.push_back(linkMessage(RTM_NEWLINK, index, up));
    if (h.nlmsg_type == RTM_GETADDR)
      for (int index : table.addresses) parts.push_back(addressMessage(RTM_NEWADDR, index));
    if (h.nlmsg_type == RTM_GETROUTE)
      for (int index : table.routes) parts.push_back(routeMessage(RTM_NEWROUTE, index));
    std::string datagram;
    for (auto& p : parts) datagram += p;
    datagram += message(NLMSG_DONE, h.nlmsg_seq, {});
    queue(std::move(datagram), false);
    return true;
  }
  void read(void* into, std::size_t size, ReadDone done) override {
    reader_ = {into, size, std::move(done)};
    serve();
  }
  void close() override {
    closed_ = true;
    if (reader_.done) boost::asio::post(*io_, [done = std::move(reader_.done)] { done(std::make_error_code(std::errc::operation_canceled), 0); });
    reader_ = {};
  }

  // A change the kernel multicasts.
  void announce(std::string notice) { queue(std::move(notice), true); }
  // The socket overflows: the notices of the changes made meanwhile are lost.
  void overflow() {
    overflowed_ = true;
    serve();
  }

  static std::string message(uint16_t type, uint32_t seq, std::string body) {
    nlmsghdr h{};
    h.nlmsg_len = uint32_t(NLMSG_LENGTH(body.size()));
    h.nlmsg_type = type;
    h.nlmsg_seq = seq;
    std::string out(NLMSG_SPACE(body.size()), '\0');
    std::memcpy(out.data(), &h, sizeof h);
    std::memcpy(out.data() + NLMSG_HDRLEN, body.data(), body.size());
    return out;
  }
  template <class T>
  static std::string withAttribute(const T& head, uint16_t type, const void* value, std::size_t size) {
    std::string body(NLMSG_ALIGN(sizeof head) + RTA_SPACE(size), '\0');
    std::memcpy(body.data(), &head, sizeof head);
    rtattr a{uint16_t(RTA_LENGTH(size)), type};
    std::memcpy(body.data() + NLMSG_ALIGN(sizeof head), &a, sizeof a);
    std::memcpy(body.data() + NLMSG_ALIGN(sizeof head) + RTA_LENGTH(0), value, size);
    return body;
  }
  static std::string linkMessage(uint16_t type, int index, bool up) {
    ifinfomsg info{};
    info.ifi_index = index;
    info.ifi_flags = up ? IFF_UP | IFF_RUNNING : 0;
    const std::string name = "eth" + std::to_string(index);
    return message(type, 0, withAttribute(info, IFLA_IFNAME, name.c_str(), name.size() + 1));
  }
  static std::string addressMessage(uint16_t type, int index) {
    ifaddrmsg info{};
    info.ifa_family = AF_INET;
    info.ifa_prefixlen = 24;
    info.ifa_scope = RT_SCOPE_UNIVERSE;
    info.ifa_index = uint32_t(index);
    const uint8_t address[4] = {192, 168, 1, uint8_t(index)};
    return message(type, 0, withAttribute(info, IFA_ADDRESS, address, sizeof address));
  }
  static std::string routeMessage(uint16_t type, int index) {
    rtmsg info{};
    info.rtm_family = AF_INET;
    info.rtm_table = RT_TABLE_MAIN;
    info.rtm_type = RTN_UNICAST;
    const uint32_t oif = uint32_t(index);
    return message(type, 0, withAttribute(info, RTA_OIF, &oif, sizeof oif));
  }

 private:
  struct Reader {
    void* into = nullptr;
    std::size_t size = 0;
    ReadDone done;
  };
  void queue(std::string datagram, bool multicast) {
    datagrams_.push_back({std::move(datagram), multicast});
    serve();
  }
  void serve() {
    if (!reader_.done || closed_) return;
    std::error_code ec;
    std::size_t n = 0;
    if (overflowed_) {
      // Multicast notices still queued are lost with the overflow; a dump's
      // answers are not (the kernel writes them only where there is room).
      overflowed_ = false;
      std::erase_if(datagrams_, [](const Datagram& d) { return d.multicast; });
      ec = std::make_error_code(std::errc::no_buffer_space);
    } else if (!datagrams_.empty()) {
      n = std::min(reader_.size, datagrams_.front().bytes.size());
      std::memcpy(reader_.into, datagrams_.front().bytes.data(), n);
      datagrams_.pop_front();
    } else {
      return;
    }
    boost::asio::post(*io_, [done = std::move(reader_.done), ec, n] { done(ec, n); });
    reader_ = {};
  }

  boost::asio::io_context* io_ = nullptr;
  Reader reader_;
  struct Datagram {
    std::string bytes;
    bool multicast = false;
  };
  std::deque<Datagram> datagrams_;
  bool overflowed_ = false, closed_ = false;
};

TEST(InternetPath, AfterAnOverflowTheKernelStateIsReadAgain) {
  boost::asio::io_context io;
  auto kernel = std::make_shared<KernelStandIn>();
  kernel->table = {{{1, true}, {2, true}}, {2}, {2}};
  InternetPath path;
  path.watch(io, makeNetlinkPathSource(kernel));
  drain(io);
  ASSERT_EQ(path.reports(), 1u);
  ASSERT_TRUE(path.online());
  EXPECT_EQ(kernel->requests, (std::vector<uint16_t>{RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE}));

  // A notice that does arrive is applied as before.
  kernel->table.links[3] = true;
  kernel->announce(KernelStandIn::linkMessage(RTM_NEWLINK, 3, true));
  drain(io);
  EXPECT_EQ(path.reports(), 2u);
  EXPECT_EQ(path.state().links.count(3), 1u);

  // The default route and interface 3 go while the socket overflows: their
  // removals are never seen, yet the view must not stay online.
  kernel->table.routes.clear();
  kernel->table.links.erase(3);
  kernel->overflow();
  drain(io);
  EXPECT_FALSE(path.online()) << "a lost route removal leaves no stale online view";
  EXPECT_EQ(path.reports(), 3u) << "the fresh dumps make one report";
  EXPECT_TRUE(path.state().defaultRoutes.empty());
  EXPECT_EQ(path.state().links.count(3), 0u) << "the state is replaced, not added to";
  EXPECT_EQ(path.state().links.count(2), 1u);
  EXPECT_EQ(kernel->requests.size(), 6u);

  // And the other way: a route that came back while notices were lost.
  kernel->table.routes.insert(2);
  kernel->overflow();
  drain(io);
  EXPECT_TRUE(path.online()) << "a lost route addition leaves no stale offline view";
  EXPECT_EQ(path.reports(), 4u);
  path.stop();
  drain(io);
}

TEST(InternetPath, AnOverflowDuringTheDumpsReadsThemAgainOnceMore) {
  boost::asio::io_context io;
  auto kernel = std::make_shared<KernelStandIn>();
  kernel->table = {{{2, true}}, {2}, {}};
  InternetPath path;
  path.watch(io, makeNetlinkPathSource(kernel));
  // Before the dumps are in, the socket overflows; a route came meanwhile.
  kernel->table.routes.insert(2);
  kernel->overflow();
  drain(io);
  EXPECT_TRUE(path.online());
  EXPECT_EQ(path.reports(), 1u) << "nothing is reported until a whole round of dumps is in";
  EXPECT_EQ(kernel->requests.size(), 6u) << "the round that was cut short is read again";
  path.stop();
  drain(io);
}

}  // namespace internet_path_tests
