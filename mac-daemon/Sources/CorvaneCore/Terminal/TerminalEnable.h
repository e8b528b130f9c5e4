#pragma once
// A device asks the host to switch the terminal on for this Mac: the message types, the
// capability the host advertises when it can run the terminal at all, the texts the owner is
// shown when it cannot, the order of the checks and the answer.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane::TerminalEnable {

inline constexpr std::string_view requestType = "terminal_enable";
inline constexpr std::string_view stateType = "terminal_state";
inline constexpr std::string_view capabilityName = "terminal.enable";
inline constexpr std::string_view notThisDevice = "Only your iPhone or iPad can turn on Terminal";
inline constexpr std::string_view notInThisHost = "Terminal isn't available in this version of Wendrel Host";
inline constexpr std::string_view turnedOffForMac = "Terminal is turned off for this Mac";
inline constexpr std::string_view didNotStart = "Terminal couldn't start on your Mac";

struct Decision {
  struct Refuse {
    std::string text;
    bool operator==(const Refuse&) const = default;
  };
  struct AlreadyOn {
    bool operator==(const AlreadyOn&) const = default;
  };
  struct Prepare {
    bool operator==(const Prepare&) const = default;
  };
  std::variant<Refuse, AlreadyOn, Prepare> value;

  static Decision refuse(std::string_view text) { return {Refuse{std::string(text)}}; }
  static Decision alreadyOn() { return {AlreadyOn{}}; }
  static Decision prepare() { return {Prepare{}}; }
  bool operator==(const Decision&) const = default;
};

// The first that applies: not the owner's device, not available in this host, switched off for
// this Mac, already on; otherwise the tmux server is to be prepared.
Decision decide(bool isOwnerDevice, bool available, bool allowed, bool enabled);

// {"type": "terminal_state", "on"}, with "id" and "error" only when given.
boost::json::object state(const std::optional<std::string>& id, bool on, const std::optional<std::string>& error);

}  // namespace corvane::TerminalEnable
