#pragma once
// The values of the saved-Mac and recovery side that the connection code
// reads: the user's route choice, arrival notes, the reachability verdict with
// its signals, the rescue agent's answers, the device's internet path and the
// push environment of this build.
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/DeviceNetwork.h"

namespace boost::asio {
class io_context;
}
namespace platform {
class UserDefaults;
}

namespace corvane {
class PriorityLane;
}

namespace tethra {

using corvane::DeviceNetwork;

// The owner's preferred route to a Mac, kept in user defaults under
// "vorn.connection" as its raw value; automatic unless another is stored.
struct ConnectionChoice {
  enum class Kind { automatic, vornTunnel, tailscale };
  Kind kind = Kind::automatic;

  static constexpr std::string_view defaultsKey = "vorn.connection";
  static const std::array<ConnectionChoice, 3> all;

  // "automatic", "vornTunnel", "tailscale"; also the choice's id.
  std::string_view rawValue() const;
  std::string_view id() const { return rawValue(); }
  std::string_view title() const;  // "Automatic", "Wendrel Relay", "Tailscale"
  // Whether a round may add the relay tunnel as a candidate.
  bool usesVornTunnel() const { return kind != Kind::tailscale; }
  static std::optional<ConnectionChoice> fromRaw(std::string_view raw);

  // The addresses a round may try: vornTunnel drops the Tailscale ones,
  // unless none would be left.
  std::vector<std::string> hosts(const std::vector<std::string>& addresses) const;

  // The stored choice (a missing or unknown text reads as automatic), and storing one.
  static ConnectionChoice current(const platform::UserDefaults& defaults);
  static void setCurrent(platform::UserDefaults& defaults, ConnectionChoice choice);
  // The same on the application's standard defaults.
  static ConnectionChoice current();
  static void setCurrent(ConnectionChoice choice);

  friend bool operator==(const ConnectionChoice&, const ConnectionChoice&) = default;
};

namespace ConnectionNote {
// The text unchanged, or the text + " · depois de " + the seconds offline
// (rounded, halves away from zero) + " s sem conexão".
std::string arrival(std::string_view text, std::optional<corvane::HostClock::time_point> offlineSince,
                    corvane::HostClock::time_point now);
}  // namespace ConnectionNote

// The reachability verdict of a Mac.
enum class MacReachability { connecting, connected, unreachable, macOffline, phoneOffline, pairingProblem, macSetUpAgain };

namespace MacReachabilities {
inline constexpr int roundsBeforeOffline = 3;
inline constexpr std::chrono::seconds cloudSilenceBeforeOffline{180};
inline constexpr std::chrono::seconds settledRetryCeiling{30};

struct Signals {
  bool isConnected = false;
  bool isPhoneOnline = true;
  int64_t failedRounds = 0;
  bool lastRoundRefused = false;
  std::optional<bool> reachedRelay;
  std::optional<corvane::HostClock::WallTime> macSeenAt;
  bool macSetUpAgain = false;
  friend bool operator==(const Signals&, const Signals&) = default;
};

MacReachability verdict(const Signals& signals, corvane::HostClock::WallTime now);
std::chrono::seconds retryCeiling(MacReachability r);
bool keepsTrying(MacReachability r);
// "token inválido", "device_not_trusted" or "role_not_allowed", exactly.
bool isHostRefusal(const std::optional<std::string>& message);
bool isRefusalFromTheMac(bool refused, std::optional<bool> reachedRelay);
bool restartsRetries(const std::optional<DeviceNetwork>& from, const DeviceNetwork& to);
}  // namespace MacReachabilities

// The rescue agent's answer to a host restart.
struct RescueOutcome {
  enum class Kind { tooSoon, refused, restarting, failed, unreachable };
  Kind kind = Kind::unreachable;
  int64_t seconds = 0;  // tooSoon
  std::string reason;   // refused

  static RescueOutcome tooSoon(int64_t s) { return {Kind::tooSoon, s, {}}; }
  static RescueOutcome refused(std::string r) { return {Kind::refused, 0, std::move(r)}; }
  static RescueOutcome restarting() { return {Kind::restarting, 0, {}}; }
  static RescueOutcome failed() { return {Kind::failed, 0, {}}; }
  static RescueOutcome unreachable() { return {Kind::unreachable, 0, {}}; }
  friend bool operator==(const RescueOutcome&, const RescueOutcome&) = default;
};

// What a path source tells of this device's interfaces and default routes.
// A `reset` forgets everything known so far: a report that starts with one
// describes the whole state afresh.
struct PathNotice {
  enum class Kind { link, linkGone, address, addressGone, defaultRoute, defaultRouteGone, reset };
  Kind kind = Kind::link;
  int64_t index = 0;     // the interface (link, address)
  std::string name;      // link
  bool up = false;       // link: up and running
  bool loopback = false;  // link
  std::string key;       // address, default route: what tells it from others
  friend bool operator==(const PathNotice&, const PathNotice&) = default;
};

// The interfaces and default routes as the notices so far describe them.
struct PathState {
  struct Link {
    std::string name;
    bool up = false;
    bool loopback = false;
    friend bool operator==(const Link&, const Link&) = default;
  };
  std::map<int64_t, Link> links;
  std::map<int64_t, std::set<std::string>> addresses;  // by interface
  std::set<std::string> defaultRoutes;

  void apply(const PathNotice& notice);
  // A non-loopback interface is up with an address, and a default route exists.
  bool isOnline() const;
};

// Where path notices come from. A source delivers one report at a time (a
// list of notices), in order, from its own strand.
class PathSource {
 public:
  using Deliver = std::function<void(const std::vector<PathNotice>&)>;
  virtual ~PathSource() = default;
  virtual void start(boost::asio::io_context& io, Deliver deliver) = 0;
  virtual void stop() = 0;
};

// The socket a netlink reader talks to the kernel through, so that a test can
// play the kernel. Reads complete on any thread.
class NetlinkPort {
 public:
  using ReadDone = std::function<void(std::error_code, std::size_t)>;
  virtual ~NetlinkPort() = default;
  // Joins the route, link and address groups; false (with a log line) when it cannot.
  virtual bool open(boost::asio::io_context& io) = 0;
  // Sends one request datagram to the kernel; false when it did not go.
  virtual bool send(const void* bytes, std::size_t size) = 0;
  // Reads the next datagram into `into`.
  virtual void read(void* into, std::size_t size, ReadDone done) = 0;
  virtual void close() = 0;
};

// The kernel's rtnetlink socket.
std::shared_ptr<NetlinkPort> makeKernelNetlinkPort();

// The kernel's routing notices (rtnetlink): links, addresses and routes,
// first as one report of how things stand, then each change as it comes.
// When the socket overflowed and notices were lost (ENOBUFS), the three
// dumps are read again and their report starts with a `reset`. `port`
// defaults to the kernel's socket.
std::shared_ptr<PathSource> makeNetlinkPathSource(std::shared_ptr<NetlinkPort> port = nullptr);

// Reports handed over by a test.
class ScriptedPathSource : public PathSource {
 public:
  void start(boost::asio::io_context& io, Deliver deliver) override;
  void stop() override;
  // Delivered on the source's strand, after the earlier ones.
  void report(std::vector<PathNotice> notices);

 private:
  struct Inner;
  std::shared_ptr<Inner> inner_;
};

// The device's internet path: online until the first report says otherwise,
// then the verdict of every report. `online()` may be read from any thread.
class InternetPath {
 public:
  InternetPath() = default;
  ~InternetPath();
  InternetPath(const InternetPath&) = delete;
  InternetPath& operator=(const InternetPath&) = delete;
  static InternetPath& shared();

  bool online() const;
  // Starts the watch with `source` (the kernel's notices when none) on the
  // path's own serial queue, a thread named "com.qorm.vorn.internet-path" at
  // utility priority, away from the caller's; a watch already running is
  // left as it is.
  void watch(std::shared_ptr<PathSource> source = nullptr);
  // The same on `io` (tests drive the source on a context of their own).
  void watch(boost::asio::io_context& io, std::shared_ptr<PathSource> source = nullptr);
  // Ends the watch; the last verdict stays.
  void stop();
  // How many reports were taken, and the state they describe.
  uint64_t reports() const;
  PathState state() const;

 private:
  void take(const std::vector<PathNotice>& notices);
  std::unique_ptr<corvane::PriorityLane> lane_;  // made by the first watch of its own; outlives the source
  mutable std::mutex lock_;
  bool online_ = true;
  uint64_t reports_ = 0;
  PathState state_;
  std::shared_ptr<PathSource> source_;
};

}  // namespace tethra
