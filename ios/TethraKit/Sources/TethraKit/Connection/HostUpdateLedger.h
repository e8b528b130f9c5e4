#pragma once
// Whether this app build has asked a Mac to update its host yet: one ledger
// per Mac and app build in the user defaults, and the rules for writing it.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Connection/HostUpdateRecords.h"

namespace platform {
class UserDefaults;
}

namespace tethra {

struct HostUpdateLedger {
  using WallTime = corvane::HostClock::WallTime;
  std::string appBuild;
  std::optional<WallTime> retryAfter;  // none: never ask again for this build
  // {"appBuild": text, "retryAfter": seconds since 1 January 2001}, "retryAfter" left out when none.
  std::string encoded() const;
  // Nothing for text that does not read.
  static std::optional<HostUpdateLedger> decoded(std::string_view text);
  friend bool operator==(const HostUpdateLedger&, const HostUpdateLedger&) = default;
};

// Where one Mac's ledger is kept, and this app's build.
struct HostUpdateLedgerStore {
  static constexpr std::string_view keyPrefix = "vorn.hostUpdate.";
  std::string key;
  std::string appBuild;
  std::shared_ptr<platform::UserDefaults> defaults;
  // The store under "vorn.hostUpdate." followed by `key`.
  static HostUpdateLedgerStore named(std::string_view key, std::shared_ptr<platform::UserDefaults> defaults,
                                     std::string appBuild);
  // Keyed by the Mac's id in its canonical form.
  static HostUpdateLedgerStore forMac(const std::string& macId, std::string appBuild,
                                      std::shared_ptr<platform::UserDefaults> defaults);
  // Nothing when absent or unreadable.
  std::optional<HostUpdateLedger> load() const;
  void save(const HostUpdateLedger& ledger) const;
};

namespace HostUpdateAsk {
inline constexpr std::chrono::seconds retryAfter{3600};
inline constexpr std::chrono::seconds relaunchPatience{180};
inline constexpr std::chrono::seconds updatedLinger{2};
inline constexpr std::chrono::seconds updatingRetryCeiling{2};
inline constexpr std::string_view oldMacNotice = "Update Wendrel Host on the Mac";
// Ask without a ledger, for another build, or once its retry time has passed.
bool shouldAsk(const std::optional<HostUpdateLedger>& ledger, const std::string& appBuild,
               HostUpdateLedger::WallTime now);
// Whether a device still shows the host's update: while one is under way and
// the link is up, or was lost less than `relaunchPatience` ago.
bool stillUpdating(const std::optional<HostUpdateState>& state,
                   const std::optional<corvane::HostClock::time_point>& lostAt, corvane::HostClock::time_point now);
// How long a reconnect may wait between tries: 2 s while the host relaunches
// after an update, `otherwise` else.
std::chrono::seconds retryCeiling(bool updating, std::chrono::seconds otherwise);
// The ledger the host's answer leaves: final when current, retry in an hour after
// installing or a failure, none (unchanged) otherwise.
std::optional<HostUpdateLedger> record(HostUpdateState::Phase after, const std::string& appBuild,
                                       HostUpdateLedger::WallTime now);
}  // namespace HostUpdateAsk

}  // namespace tethra
