#pragma once
// The likely causes shown on a Mac's problem card, in the order a user should
// look at them, each with a symbol, a title, a detail and an optional button.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Connection/AccountValues.h"
#include "TethraKit/Connection/TailscaleAdvice.h"

namespace tethra {

struct ConnectionProblem {
  enum class Cause { macAsleep, macNoInternet, hostNotRunning, tailscaleOff, tailscaleStuck, phoneOffline, pairing, macSetUpAgain };
  enum class Action { openTailscale, pairAgain, restartHost };
  Cause cause = Cause::macAsleep;
  std::string symbol;
  std::string title;
  std::string detail;
  std::optional<Action> action;

  static std::string_view rawValue(Cause c);
  // The button's title: "Open Tailscale", "Pair Again", "Restart Wendrel Host".
  static std::string_view actionTitle(Action a);
  friend bool operator==(const ConnectionProblem&, const ConnectionProblem&) = default;
};

namespace ConnectionProblems {
inline constexpr std::string_view sheetTitle = "What might be wrong";
inline constexpr std::string_view setUpAgainDetail = "This Mac was set up again. Pair it again to connect.";

// What the card says first when the last round failed only on addresses that
// are names no resolver found (a ".local" name where nothing announces the
// Mac). The verdict's causes still follow, but alone they would send the
// owner to wake a Mac that may well be awake.
struct NameNotFound {
  std::string symbol;
  std::string title;
  std::string detail;
  friend bool operator==(const NameNotFound&, const NameNotFound&) = default;
};
// `hosts` are the addresses of the round; the names among them (not IP
// addresses) are the ones the detail quotes.
NameNotFound nameNotFound(const std::vector<std::string>& hosts, const std::optional<std::string>& mac,
                          std::string_view device);

// Whether the verdict shows a problem card.
bool showsCard(MacReachability verdict);
// The causes of the verdict in order. `mac` is the Mac's name ("your Mac"
// when absent or blank), `device` the word for this device.
std::vector<ConnectionProblem> causes(MacReachability verdict, const std::optional<TailscaleAdvice>& tailscale,
                                      const std::optional<std::string>& mac, std::string_view device,
                                      bool canRestartHost);
}  // namespace ConnectionProblems

}  // namespace tethra
