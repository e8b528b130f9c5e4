#pragma once
// The connection policy the kit offers the application around the connection
// round: the words for each reachability verdict, the home addresses worth
// probing when connected the long way round, and the delay between automatic
// reconnect attempts.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Connection/AccountValues.h"
#include "TethraKit/Links/MirrorLink.h"

namespace tethra {

namespace ReachabilityText {
inline constexpr std::string_view connected = "Connected";
// `mac`: the Mac's name as the user knows it; `device`: the word for this device.
std::string headline(MacReachability r, const std::optional<std::string>& mac, std::string_view device);
std::string statusLine(MacReachability r, std::optional<MirrorPath> path, std::string_view device);
std::string placeholder(MacReachability r, const std::optional<std::string>& mac, std::string_view device);
}  // namespace ReachabilityText

namespace PathUpgrade {
// The non-Tailscale hosts when connected over Tailscale or the tunnel while on
// Wi-Fi or a wired network; otherwise nothing.
std::vector<std::string> homeHosts(std::optional<MirrorPath> path, const DeviceNetwork& network,
                                   const std::vector<std::string>& hosts);
}  // namespace PathUpgrade

struct ReconnectBackoff {
  static constexpr std::chrono::duration<double> secondDelay{2};
  static constexpr std::chrono::duration<double> ceiling{15};

  explicit ReconnectBackoff(int64_t attempt = 0) : attempt(attempt < 0 ? 0 : attempt) {}
  static ReconnectBackoff reset() { return ReconnectBackoff(0); }

  int64_t attempt = 0;  // failed attempts in a row, never negative

  // 0 at attempt 0, else 2 s × 2^(attempt − 1), at most the ceiling.
  std::chrono::duration<double> delay() const { return delay(ceiling); }
  std::chrono::duration<double> delay(std::chrono::duration<double> ceiling) const;
  ReconnectBackoff next() const { return ReconnectBackoff(attempt + 1); }

  friend bool operator==(const ReconnectBackoff&, const ReconnectBackoff&) = default;
};

// The answer of one home-path probe: whichever answer comes first is the one
// the waiter gets, once; later answers are ignored.
class ProbeOutcome {
 public:
  // Sets the waiter; an answer given before it is handed over at once.
  void wait(std::function<void(bool)> continuation);
  void answer(bool reached);

 private:
  std::mutex lock_;
  std::function<void(bool)> continuation_;
  std::optional<bool> early_;
  bool finished_ = false;
};

}  // namespace tethra
