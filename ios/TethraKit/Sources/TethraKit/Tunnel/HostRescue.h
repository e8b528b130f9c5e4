#pragma once
// The device's side of the rescue route: while the host on a Mac is stopped or
// hangs, its rescue agent still answers on a QUIC endpoint of its own. These
// are the values that travel there (the hello with its proof, the restart
// request), the reading of the agent's answers, what a restart came to and the
// sentence the owner reads. Dialling the agent is the installed tunnel
// dialer's (IrohDialing::rescue); the kit's default gives `unreachable`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Connection/AccountValues.h"

namespace tethra {

// One answer of the rescue agent.
struct RescueAnswer {
  enum class Kind { state, tooSoon, refused, restarting, failed };
  Kind kind = Kind::failed;
  bool running = false;  // state
  int64_t seconds = 0;   // tooSoon
  std::string message;   // refused: the agent's code word, as sent

  static RescueAnswer state(bool running) { return {Kind::state, running, 0, {}}; }
  static RescueAnswer tooSoon(int64_t s) { return {Kind::tooSoon, false, s, {}}; }
  static RescueAnswer refused(std::string m) { return {Kind::refused, false, 0, std::move(m)}; }
  static RescueAnswer restarting() { return {Kind::restarting, false, 0, {}}; }
  static RescueAnswer failed() { return {Kind::failed, false, 0, {}}; }

  // One message received from the agent; nothing when it is not an answer.
  static std::optional<RescueAnswer> fromJson(std::string_view bytes);
  friend bool operator==(const RescueAnswer&, const RescueAnswer&) = default;
};

namespace HostRescue {
inline constexpr std::string_view alpn = "vorn-rescue/1";
inline constexpr std::size_t nodeLength = 64;
inline constexpr std::string_view restartRequest = R"({"type":"restart_host"})";

// The first message on the route: {"clientId","deviceId","proof","type":"rescue_hello"}
// with sorted keys, the proof being the tunnel hello's over the rescue node
// in the Mac node's place. `clientId` must be the endpoint id the device dials with.
std::vector<uint8_t> hello(std::string_view token, std::string_view rescueNode, std::string_view clientId,
                           std::string_view deviceId);
// What the answer to a restart request (or its absence) came to.
RescueOutcome outcome(const std::optional<RescueAnswer>& answer);
// The owner's sentence for an outcome; `mac` is the Mac's display name.
std::string note(const RescueOutcome& outcome, std::string_view mac);
}  // namespace HostRescue

}  // namespace tethra
