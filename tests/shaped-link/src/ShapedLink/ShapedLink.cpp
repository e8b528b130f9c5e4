#include "ShapedLink/ShapedLink.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "ShapedLink/DelayLine.h"

extern char** environ;

namespace shaped {

int runTool(const std::vector<std::string>& args, std::string* output) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) text.append(buf, std::size_t(n));
  ::close(pipeFds[0]);
  if (output) *output = text;
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

namespace {

using namespace std::chrono_literals;

void shapedNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void shapedNoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int shapedConnectTo(const std::string& address, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  shapedNoDelay(fd);
  return fd;
}

// Sleeps in poll until one of `fds` is ready or `until` (when set) passed.
void shapedWait(std::vector<pollfd>& fds, std::optional<Clock::time_point> until) {
  timespec ts{0, 100'000'000};  // never longer than 0.1 s, so a stop is seen
  if (until) {
    const auto left = std::max(Clock::duration::zero(), std::min<Clock::duration>(*until - Clock::now(), 100ms));
    ts.tv_sec = 0;
    ts.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
  }
  ::ppoll(fds.data(), fds.size(), &ts, nullptr);
}

std::optional<Clock::time_point> shapedEarliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// tbf's burst: a few packets, or 4 ms at the rate.
int64_t tbfBurst(int64_t bitsPerSecond) { return std::max<int64_t>(3200, bitsPerSecond / 8 / 250); }

// ---------------------------------------------------------------- namespaces and TUN

class NetnsLink final : public ShapedLink {
 public:
  explicit NetnsLink(LinkProfile p) : ShapedLink(std::move(p)) {}
  ~NetnsLink() override { tearDown(); }

  bool setUp(std::string& why) {
    sweepStale();
    static std::atomic<int> runs{0};
    const int run = runs++;
    const long pid = long(::getpid());
    ns_ = "vsl-" + std::to_string(pid) + "-" + std::to_string(run);
    hostIf_ = "vs" + std::to_string(pid) + "x" + std::to_string(run) + "h";
    devIf_ = "vs" + std::to_string(pid) + "x" + std::to_string(run) + "d";
    // A /30 of 10.64.0.0/10 picked from the process and run, so parallel runs differ.
    const uint32_t index = (uint32_t(pid) * 8u + uint32_t(run)) % (1u << 20);
    const uint32_t base = (10u << 24) | (64u << 16) | (index << 2);
    const auto dotted = [](uint32_t a) {
      return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
             "." + std::to_string(a & 255);
    };
    hostAddress_ = dotted(base + 1);
    deviceAddress_ = dotted(base + 2);

    std::string out;
    if (runTool({"ip", "netns", "add", ns_}, &out) != 0) return fail(why, "ip netns add: " + out);
    nsMade_ = true;
    hostFd_ = openTun(hostIf_, why);
    if (hostFd_ < 0) return false;
    devFd_ = openTun(devIf_, why);
    if (devFd_ < 0) return false;
    const std::vector<std::vector<std::string>> steps{
        {"ip", "link", "set", devIf_, "netns", ns_},
        {"ip", "addr", "add", hostAddress_ + "/30", "dev", hostIf_},
        {"ip", "link", "set", hostIf_, "up"},
        {"ip", "-n", ns_, "addr", "add", deviceAddress_ + "/30", "dev", devIf_},
        {"ip", "-n", ns_, "link", "set", devIf_, "up"},
        {"ip", "-n", ns_, "link", "set", "lo", "up"},
        tbf("add", profile_.rateBitsPerSecond),
    };
    for (const auto& step : steps)
      if (runTool(step, &out) != 0) return fail(why, step[0] + " " + step[1] + " " + step[2] + ": " + out);
    shapedNonBlocking(hostFd_);
    shapedNonBlocking(devFd_);
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail(why, "pipe");
    forwarder_ = std::thread([this] { forward(); });
    return true;
  }

  std::string form() const override { return "network namespace + TUN delay line + tbf"; }
  bool losesPackets() const override { return true; }
  int64_t dropped() const override { return droppedCount_.load(); }

  int connect(uint16_t port) override {
    int fd = -1;
    // The socket belongs to the namespace of the thread that makes it.
    std::thread([&] {
      const int nsFd = ::open(("/run/netns/" + ns_).c_str(), O_RDONLY | O_CLOEXEC);
      if (nsFd < 0) return;
      if (::setns(nsFd, CLONE_NEWNET) == 0) fd = shapedConnectTo(hostAddress_, port);
      ::close(nsFd);
    }).join();
    return fd;
  }

  bool setRate(int64_t bitsPerSecond) override { return runTool(tbf("change", bitsPerSecond)) == 0; }

 private:
  std::vector<std::string> tbf(const std::string& verb, int64_t bitsPerSecond) const {
    return {"tc", "qdisc", verb, "dev", hostIf_, "root", "tbf", "rate", std::to_string(bitsPerSecond) + "bit",
            "burst", std::to_string(tbfBurst(bitsPerSecond)), "latency",
            std::to_string(profile_.buffer.count()) + "ms"};
  }

  static bool fail(std::string& why, std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    why = std::move(text);
    return false;
  }

  int openTun(const std::string& name, std::string& why) {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      fail(why, std::string("/dev/net/tun: ") + std::strerror(errno));
      return -1;
    }
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
      fail(why, "TUNSETIFF " + name + ": " + std::strerror(errno));
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // Namespaces of earlier runs whose process is gone (a crash) are removed.
  static void sweepStale() {
    DIR* d = ::opendir("/run/netns");
    if (!d) return;
    std::vector<std::string> stale;
    while (auto* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind("vsl-", 0) != 0) continue;
      const long pid = std::atol(name.c_str() + 4);
      if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) stale.push_back(name);
    }
    ::closedir(d);
    for (const auto& name : stale) runTool({"ip", "netns", "del", name});
  }

  void forward() {
    const auto half = std::chrono::duration_cast<Clock::duration>(profile_.roundTrip) / 2;
    const uint64_t seed = 0x5eed0000u + uint64_t(profile_.rateBitsPerSecond);
    DelayLine toDevice(half, profile_.loss, seed), toHost(half, profile_.loss, seed ^ 0xABCDEFu);
    std::vector<uint8_t> buf(65536);
    while (!stop_.load()) {
      std::vector<pollfd> fds{{hostFd_, POLLIN, 0}, {devFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      shapedWait(fds, shapedEarliest(toDevice.nextDue(), toHost.nextDue()));
      const auto now = Clock::now();
      const auto drain = [&](int fd, DelayLine& line) {
        for (;;) {
          const ssize_t n = ::read(fd, buf.data(), buf.size());
          if (n <= 0) break;
          line.push(Bytes(buf.begin(), buf.begin() + n), now);
        }
      };
      drain(hostFd_, toDevice);
      drain(devFd_, toHost);
      const auto later = Clock::now();
      for (auto& p : toDevice.due(later)) (void)!::write(devFd_, p.data(), p.size());
      for (auto& p : toHost.due(later)) (void)!::write(hostFd_, p.data(), p.size());
      droppedCount_.store(toDevice.dropped() + toHost.dropped());
    }
  }

  void tearDown() {
    stop_.store(true);
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    if (forwarder_.joinable()) forwarder_.join();
    for (int* fd : {&hostFd_, &devFd_, &wake_[0], &wake_[1]})
      if (*fd >= 0) ::close(std::exchange(*fd, -1));
    // Closing the TUN descriptors removed both devices; the namespace goes by name.
    if (nsMade_) runTool({"ip", "netns", "del", ns_});
    nsMade_ = false;
  }

  std::string ns_, hostIf_, devIf_, hostAddress_, deviceAddress_;
  bool nsMade_ = false;
  int hostFd_ = -1, devFd_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> droppedCount_{0};
  std::thread forwarder_;
};

// ---------------------------------------------------------------- loopback relay

class RelayLink final : public ShapedLink {
 public:
  explicit RelayLink(LinkProfile p) : ShapedLink(std::move(p)) {
    rate_ = profile_.rateBitsPerSecond;
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0) relay_ = std::thread([this] { run(); });
  }
  ~RelayLink() override {
    stop_.store(true);
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    if (relay_.joinable()) relay_.join();
    for (auto& pair : pairs_) {
      ::close(pair->up);
      ::close(pair->down);
    }
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
  }

  std::string form() const override { return "loopback TCP relay (delay line + token bucket; no loss)"; }
  bool losesPackets() const override { return false; }
  int64_t dropped() const override { return 0; }

  int connect(uint16_t port) override {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(listener);
      return -1;
    }
    const int device = shapedConnectTo("127.0.0.1", ntohs(addr.sin_port));
    const int down = device >= 0 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    ::close(listener);
    // A small window on the relay's side of the host link, so bytes wait in
    // the bucket's bounded buffer rather than in loopback socket buffers.
    const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 32 * 1024;
    ::setsockopt(up, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in host{};
    host.sin_family = AF_INET;
    host.sin_port = htons(port);
    host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (device < 0 || down < 0 || ::connect(up, reinterpret_cast<sockaddr*>(&host), sizeof host) != 0) {
      for (int fd : {device, down, up})
        if (fd >= 0) ::close(fd);
      return -1;
    }
    shapedNoDelay(up);
    shapedNoDelay(down);
    ::setsockopt(down, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    shapedNonBlocking(up);
    shapedNonBlocking(down);
    auto pair = std::make_unique<Pair>(up, down, profile_, rateNow());
    {
      std::lock_guard l(mutex_);
      incoming_.push_back(std::move(pair));
    }
    (void)!::write(wake_[1], "x", 1);
    return device;
  }

  bool setRate(int64_t bitsPerSecond) override {
    std::lock_guard l(mutex_);
    rate_ = bitsPerSecond;
    rateChanged_ = true;
    return true;
  }

 private:
  struct Pair {
    Pair(int u, int d, const LinkProfile& p, int64_t rate)
        : up(u),
          down(d),
          bucket(rate / 8, std::max<int64_t>(3200, rate / 8 / 250), std::max<int64_t>(16 * 1024, p.bufferBytes()),
                 Clock::now()),
          toDevice(std::chrono::duration_cast<Clock::duration>(p.roundTrip) / 2, 0, 1),
          toHost(std::chrono::duration_cast<Clock::duration>(p.roundTrip) / 2, 0, 2) {}
    int up, down;
    ByteBucket bucket;
    std::deque<uint8_t> waiting;  // admitted to the bucket, not yet released
    DelayLine toDevice, toHost;
    Bytes downBacklog, upBacklog;
    bool closed = false;
  };

  int64_t rateNow() {
    std::lock_guard l(mutex_);
    return rate_;
  }

  static bool flush(int fd, Bytes& backlog) {
    while (!backlog.empty()) {
      const ssize_t n = ::send(fd, backlog.data(), backlog.size(), MSG_NOSIGNAL);
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      backlog.erase(backlog.begin(), backlog.begin() + n);
    }
    return true;
  }

  void run() {
    std::vector<uint8_t> buf(65536);
    while (!stop_.load()) {
      {
        std::lock_guard l(mutex_);
        for (auto& p : incoming_) pairs_.push_back(std::move(p));
        incoming_.clear();
        if (rateChanged_)
          for (auto& p : pairs_) p->bucket.setRate(rate_ / 8, Clock::now());
        rateChanged_ = false;
      }
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
      std::optional<Clock::time_point> next;
      const auto now = Clock::now();
      for (auto& p : pairs_) {
        fds.push_back({p->up, short((p->bucket.room() > 0 ? POLLIN : 0) | (p->upBacklog.empty() ? 0 : POLLOUT)), 0});
        fds.push_back({p->down, short(POLLIN | (p->downBacklog.empty() ? 0 : POLLOUT)), 0});
        next = shapedEarliest(next, p->bucket.nextRelease(now));
        next = shapedEarliest(next, shapedEarliest(p->toDevice.nextDue(), p->toHost.nextDue()));
      }
      shapedWait(fds, next);
      char drop[64];
      while (::read(wake_[0], drop, sizeof drop) > 0) {
      }
      for (auto& p : pairs_) {
        const auto t = Clock::now();
        if (p->bucket.room() > 0) {
          const ssize_t n = ::recv(p->up, buf.data(), std::size_t(std::min<int64_t>(p->bucket.room(), 65536)), 0);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) p->closed = true;
          if (n > 0) {
            p->bucket.admit(n);
            p->waiting.insert(p->waiting.end(), buf.begin(), buf.begin() + n);
          }
        }
        if (const int64_t out = p->bucket.release(t); out > 0) {
          Bytes chunk(p->waiting.begin(), p->waiting.begin() + out);
          p->waiting.erase(p->waiting.begin(), p->waiting.begin() + out);
          p->toDevice.push(std::move(chunk), t);
        }
        const ssize_t m = ::recv(p->down, buf.data(), buf.size(), 0);
        if (m == 0 || (m < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) p->closed = true;
        if (m > 0) p->toHost.push(Bytes(buf.begin(), buf.begin() + m), t);
        for (auto& c : p->toDevice.due(t)) p->downBacklog.insert(p->downBacklog.end(), c.begin(), c.end());
        for (auto& c : p->toHost.due(t)) p->upBacklog.insert(p->upBacklog.end(), c.begin(), c.end());
        if (!flush(p->down, p->downBacklog) || !flush(p->up, p->upBacklog)) p->closed = true;
      }
      // A side that closed ends the pair: both sockets close, as a broken path would.
      std::erase_if(pairs_, [](const std::unique_ptr<Pair>& p) {
        if (!p->closed) return false;
        ::close(p->up);
        ::close(p->down);
        return true;
      });
    }
  }

  std::mutex mutex_;
  int64_t rate_ = 0;
  bool rateChanged_ = false;
  std::vector<std::unique_ptr<Pair>> incoming_;
  std::vector<std::unique_ptr<Pair>> pairs_;  // the relay thread's own
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::thread relay_;
};

}  // namespace

std::unique_ptr<ShapedLink> ShapedLink::open(const LinkProfile& profile, std::string& why, std::string_view only) {
  if (only != "relay") {
    auto link = std::make_unique<NetnsLink>(profile);
    if (link->setUp(why)) return link;
    if (only == "netns") return nullptr;
  }
  return std::make_unique<RelayLink>(profile);
}

}  // namespace shaped
