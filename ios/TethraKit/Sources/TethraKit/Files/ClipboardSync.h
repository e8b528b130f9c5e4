#pragma once
// The clipboard models of the device: the per-Mac counters of the last moment
// both pasteboards agreed (kept so that after a restart the device knows which
// side changed its clipboard last), the rule that picks the side a paste uses,
// the record of a clipboard transfer on show, and the upload's part plan.
#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"
#include "platform/UserDefaults.h"

namespace tethra {

struct ClipboardSync {
  int64_t mac = 0;
  int64_t phone = 0;
  // Needs integer "mac" and "phone".
  static std::optional<ClipboardSync> fromJson(const boost::json::object& object);
  boost::json::object json() const;
  friend bool operator==(const ClipboardSync&, const ClipboardSync&) = default;
};

// Kept in user defaults under "clipboardSync." + the Mac's key, as the JSON text's bytes.
struct ClipboardSyncStore {
  std::string key;  // the whole key, prefix included
  std::shared_ptr<platform::UserDefaults> defaults;
  ClipboardSyncStore(const std::string& clipboardKey, std::shared_ptr<platform::UserDefaults> defaults);
  // Over the application's standard defaults.
  static ClipboardSyncStore forMac(const std::string& clipboardKey);
  // Nothing when nothing is stored or the stored text does not read.
  std::optional<ClipboardSync> load() const;
  void save(const ClipboardSync& sync) const;
  friend bool operator==(const ClipboardSyncStore&, const ClipboardSyncStore&) = default;
};

// One clipboard transfer as the owner sees it: an image going up or coming
// down, or files copied by the application.
struct ClipboardTransfer {
  enum class Phase { moving, done, failed };
  enum class Stage { transfer, cloud, reading };
  // From this size a transfer the owner did not ask for still shows in the island.
  static constexpr int64_t islandBytes = 1'048'576;
  // What the owner reads while the stage runs; only `transfer` depends on the direction.
  static std::string_view title(Stage stage, bool upward);
  std::string id;
  bool upward = false;  // from the device to the Mac
  int64_t size = 0;
  int64_t moved = 0;
  corvane::HostClock::WallTime startedAt{};
  Phase phase = Phase::moving;
  bool explicitly = false;  // asked for by the owner (a copy to the device, file copies), not an image paste
  Stage stage = Stage::transfer;

  ClipboardTransfer moving(int64_t bytes) const;
  ClipboardTransfer sized(int64_t bytes) const;
  // Another stage starts its count again at 0.
  ClipboardTransfer staged(Stage next) const;
  // A transfer that ends done has moved all of it.
  ClipboardTransfer ending(Phase end) const;
  bool isMoving() const { return phase == Phase::moving; }
  // 1 once done; otherwise the share moved, 0 for no size, never above 1.
  double progress() const;
  bool showsInIsland() const { return explicitly || size >= islandBytes; }
  friend bool operator==(const ClipboardTransfer&, const ClipboardTransfer&) = default;
};

enum class IslandPresentation { hidden, expanded };

// Whether the application's island shows the clipboard transfer.
struct IslandPlan {
  // How long an ended transfer stays on show.
  static constexpr std::chrono::milliseconds expandedLead{1600};
  static IslandPresentation transfer(const std::optional<ClipboardTransfer>& transfer, bool connected,
                                     corvane::HostClock::WallTime now,
                                     const std::optional<corvane::HostClock::WallTime>& endedAt);
};

enum class ClipboardWinner { mac, phone };

// Which clipboard a paste uses, and how images go up to the Mac.
struct ClipboardOrigin {
  using Time = corvane::HostClock::WallTime;
  static constexpr int64_t firstPart = 65'536;
  static constexpr int64_t minPart = 16'384;
  static constexpr int64_t maxPart = 262'144;
  static constexpr double partSeconds = 0.5;
  // Hosts before this build know no "hold" input and get a single click instead.
  static constexpr int64_t holdHostBuild = 191;
  static constexpr int64_t imageHostBuild = 192;

  // Without an agreement the device wins. While one side is unchanged since
  // the agreement, the side that changed wins (the Mac when neither did);
  // when both changed, the later change wins, the device on a tie or when
  // either instant is unknown.
  static ClipboardWinner winner(const std::optional<ClipboardSync>& sync, std::optional<int64_t> mac,
                                std::optional<Time> macChangedAt, int64_t phone, std::optional<Time> phoneChangedAt);
  // The bytes that would move in half a second at the rate just measured, within the part bounds.
  static int64_t partBytes(int64_t bytes, double seconds);
  // The decimal number between the last "(" and the last ")" of a version text.
  static std::optional<int64_t> hostBuild(const std::optional<std::string>& version);
  static bool hostHolds(const std::optional<std::string>& version);
  static bool hostTakesImages(const std::optional<std::string>& version);
};

// A short notice for the owner; the same text twice is two notices.
struct ClipboardNotice {
  std::string id;  // a fresh UUID
  std::string text;
  static ClipboardNotice fresh(std::string text);
  friend bool operator==(const ClipboardNotice&, const ClipboardNotice&) = default;
};

// The Mac's refusal of an image part.
struct ClipboardPutError {
  std::string reason;
  friend bool operator==(const ClipboardPutError&, const ClipboardPutError&) = default;
};

}  // namespace tethra
