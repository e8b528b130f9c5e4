#pragma once
// The rescue route: how a trusted device reaches the rescue agent while the
// host is down, the messages of one session and their checks, the agent's
// setup file "rescue.json", and the pure decisions of restarting the host.
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneCore/Pairing/TrustedDevices.h"

namespace corvane {

struct RescueRoute {
  std::string node;  // the agent's endpoint identity, 64 hexadecimal digits
  int64_t port = 7844;

  boost::json::object json() const;
  // The device's reading: "node" of exactly 64 hexadecimal digits and an integer "port".
  static std::optional<RescueRoute> from(const boost::json::value& v);
  friend bool operator==(const RescueRoute&, const RescueRoute&) = default;
};

struct RescueHello {
  static constexpr std::string_view type = "rescue_hello";
  std::string clientId;
  std::string deviceId;
  std::string proof;

  static std::optional<RescueHello> fromJson(std::string_view bytes);
  boost::json::object json() const;
  friend bool operator==(const RescueHello&, const RescueHello&) = default;
};

enum class RescueRequest { status, restart };
std::string_view text(RescueRequest r);
std::optional<RescueRequest> rescueRequest(std::string_view rawValue);
std::optional<RescueRequest> rescueRequestFromJson(std::string_view bytes);

enum class RescueRefusal { notTrusted, badProof, cannotUnlock };
std::string_view text(RescueRefusal r);
std::optional<RescueRefusal> rescueRefusal(std::string_view rawValue);

enum class RescueStart { kickstart, open };
std::string_view text(RescueStart s);

struct HostState {
  bool running = false;
  std::optional<int32_t> pid;
  std::optional<HostClock::WallTime> since;
  boost::json::object json() const;
  friend bool operator==(const HostState&, const HostState&) = default;
};

struct RescueReply {
  enum class Kind { state, restarting, refused, tooSoon, failed };
  Kind kind = Kind::failed;
  HostState host;                                 // state
  RescueStart start = RescueStart::kickstart;     // restarting
  RescueRefusal refusal = RescueRefusal::notTrusted;  // refused
  int64_t seconds = 0;                            // tooSoon

  static RescueReply state(HostState h) { return {Kind::state, std::move(h)}; }
  static RescueReply restarting(RescueStart s) { return {Kind::restarting, {}, s}; }
  static RescueReply refused(RescueRefusal r) { return {Kind::refused, {}, RescueStart::kickstart, r}; }
  static RescueReply tooSoon(int64_t n) { return {Kind::tooSoon, {}, RescueStart::kickstart, RescueRefusal::notTrusted, n}; }
  static RescueReply failed() { return {}; }

  // One JSON object, keys in sorted order, no white space.
  std::string encoded() const;
  friend bool operator==(const RescueReply&, const RescueReply&) = default;
};

struct RescueContext {
  std::string token;
  TrustedDevices trusted;
  std::set<std::string> unlockable;
};

struct RescueSession {
  std::string peer;
  std::string rescueNode;
  std::optional<RescueHello> hello;

  RescueSession(std::string peer, std::string rescueNode) : peer(std::move(peer)), rescueNode(std::move(rescueNode)) {}
  std::optional<std::string> deviceId() const {
    return hello ? std::optional<std::string>(hello->deviceId) : std::nullopt;
  }
  // Stores the hello when it passes; a refusal leaves the session unchanged.
  std::optional<RescueRefusal> admit(const RescueHello& h, const RescueContext& context);
  // Checks the stored hello again against a fresh context.
  std::optional<RescueRefusal> mayRestart(const RescueContext& context) const;
};

struct RescueSetup {
  std::string key;                 // hex of the 32-byte endpoint secret key
  std::vector<std::string> relays;
  std::optional<std::string> token;
  std::optional<std::string> tokenRelay;
  std::optional<std::map<std::string, std::string>> tokens;

  std::optional<std::vector<uint8_t>> keyBytes() const;
  std::map<std::string, std::string> relayTokens() const;

  static std::optional<RescueSetup> from(const boost::json::value& v);
  static std::optional<RescueSetup> fromBytes(std::string_view bytes);
  boost::json::object json() const;
  std::string serialized() const;
  friend bool operator==(const RescueSetup&, const RescueSetup&) = default;
};

// Not persisted: the gate lives in the agent's memory. It reads the date, so a
// minute the Mac spends asleep counts toward the spacing.
struct RescueRestartGate {
  std::optional<HostClock::WallTime> lastAt;

  int64_t waitBeforeRestart(HostClock::WallTime now) const;
  RescueRestartGate restarting(HostClock::WallTime at) const { return RescueRestartGate{at}; }
  RescueRestartGate settled(std::optional<RescueStart> started, const RescueRestartGate& before) const {
    return started ? *this : before;
  }
  friend bool operator==(const RescueRestartGate&, const RescueRestartGate&) = default;
};

struct RescueRestartPlan {
  std::vector<int32_t> quit;
  RescueStart start = RescueStart::open;
  friend bool operator==(const RescueRestartPlan&, const RescueRestartPlan&) = default;
};

namespace Rescue {
inline constexpr std::string_view alpn = "vorn-rescue/1";
inline constexpr uint16_t port = 7844;
inline constexpr std::chrono::seconds helloDeadline{10};
inline constexpr std::size_t frameLimit = 65536;

// Application close codes of a rescue connection, with their reasons.
inline constexpr uint64_t closeBye = 0, closeBusy = 1, closeNoHello = 2;
inline constexpr std::string_view byeReason = "bye", busyReason = "busy", noHelloReason = "no hello";

inline constexpr std::string_view setupFileName = "rescue.json";
inline constexpr int16_t filePermissions = 0600;
inline constexpr std::size_t keyBytes = 32;
inline constexpr std::chrono::seconds setupCheckEvery{30};
inline constexpr std::string_view agentLabel = "com.qorm.vorn.host.rescue";
inline constexpr std::string_view plistName = "com.qorm.vorn.host.rescue.plist";
inline constexpr std::string_view hostAgentLabel = OwnApps::hostAgentLabel;
inline constexpr std::string_view pairedDevicesKey = "vorn.pairedDevices";
inline constexpr std::chrono::seconds restartEvery{60};

std::optional<RescueRefusal> refusal(const RescueHello& hello, std::string_view peer, std::string_view rescueNode,
                                     std::string_view token, const TrustedDevices& trusted,
                                     const std::set<std::string>& unlockable);

// The ids of the paired devices that hold an unlock key, from the stored list.
std::set<std::string> unlockable(std::optional<std::string_view> pairedDevices);

RescueReply reply(std::optional<RescueStart> started);
RescueRestartPlan restartPlan(std::optional<std::string_view> agentReport, const std::vector<int32_t>& hostPids);
std::string agentTarget(uint32_t uid);
std::vector<std::string> kickstartArguments(uint32_t uid);
}  // namespace Rescue

}  // namespace corvane
