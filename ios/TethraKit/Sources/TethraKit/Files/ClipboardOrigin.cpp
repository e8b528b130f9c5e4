// The clipboard's pure rules: the agreement's JSON form, the transfer record's copies, the winner of a
// paste, the upload's part sizes and the host build of a version text.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "TethraKit/Files/ClipboardSync.h"
#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

std::optional<ClipboardSync> ClipboardSync::fromJson(const boost::json::object& object) {
  auto mac = hm::intAt(object, "mac");
  auto phone = hm::intAt(object, "phone");
  if (!mac || !phone) return std::nullopt;
  return ClipboardSync{*mac, *phone};
}

boost::json::object ClipboardSync::json() const { return {{"mac", mac}, {"phone", phone}}; }

ClipboardTransfer ClipboardTransfer::moving(int64_t bytes) const {
  auto copy = *this;
  copy.moved = bytes;
  return copy;
}

ClipboardTransfer ClipboardTransfer::sized(int64_t bytes) const {
  auto copy = *this;
  copy.size = bytes;
  return copy;
}

ClipboardTransfer ClipboardTransfer::staged(Stage next) const {
  auto copy = *this;
  copy.stage = next;
  copy.moved = 0;
  return copy;
}

ClipboardTransfer ClipboardTransfer::ending(Phase end) const {
  auto copy = *this;
  copy.phase = end;
  if (end == Phase::done) copy.moved = copy.size;
  return copy;
}

std::string_view ClipboardTransfer::title(Stage stage, bool upward) {
  switch (stage) {
    case Stage::transfer:
      return upward ? "Sending to the Mac" : "Copying to iPhone";
    case Stage::cloud:
      return "Downloading from iCloud";
    case Stage::reading:
      return "Getting the file";
  }
  return {};
}

double ClipboardTransfer::progress() const {
  if (phase == Phase::done) return 1;
  if (size < 1) return 0;
  return std::min(1.0, static_cast<double>(moved) / static_cast<double>(size));
}

IslandPresentation IslandPlan::transfer(const std::optional<ClipboardTransfer>& transfer, bool connected,
                                        corvane::HostClock::WallTime now,
                                        const std::optional<corvane::HostClock::WallTime>& endedAt) {
  if (!connected || !transfer || !transfer->showsInIsland()) return IslandPresentation::hidden;
  if (transfer->isMoving()) return IslandPresentation::expanded;
  if (!endedAt) return IslandPresentation::hidden;
  // Time points are whole counts, so every difference is a number.
  return now - *endedAt < expandedLead ? IslandPresentation::expanded : IslandPresentation::hidden;
}

ClipboardWinner ClipboardOrigin::winner(const std::optional<ClipboardSync>& sync, std::optional<int64_t> mac,
                                        std::optional<Time> macChangedAt, int64_t phone,
                                        std::optional<Time> phoneChangedAt) {
  if (!sync) return ClipboardWinner::phone;
  if (!mac || phone == sync->phone || *mac == sync->mac)
    return phone != sync->phone ? ClipboardWinner::phone : ClipboardWinner::mac;
  if (macChangedAt && phoneChangedAt) return *macChangedAt > *phoneChangedAt ? ClipboardWinner::mac : ClipboardWinner::phone;
  return ClipboardWinner::phone;
}

int64_t ClipboardOrigin::partBytes(int64_t bytes, double seconds) {
  if (!(seconds > 0)) return maxPart;
  const double next = std::trunc(static_cast<double>(bytes) / seconds * partSeconds);
  if (!(next < static_cast<double>(maxPart))) return maxPart;
  return std::max(minPart, static_cast<int64_t>(next));
}

std::optional<int64_t> ClipboardOrigin::hostBuild(const std::optional<std::string>& version) {
  if (!version) return std::nullopt;
  auto open = version->rfind('(');
  auto close = version->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close <= open + 1) return std::nullopt;
  std::string_view digits(version->data() + open + 1, close - open - 1);
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
    if (value > (INT64_MAX - (ch - '0')) / 10) return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  return negative ? -value : value;
}

bool ClipboardOrigin::hostHolds(const std::optional<std::string>& version) {
  auto build = hostBuild(version);
  return build && *build >= holdHostBuild;
}

bool ClipboardOrigin::hostTakesImages(const std::optional<std::string>& version) {
  auto build = hostBuild(version);
  return build && *build >= imageHostBuild;
}

}  // namespace tethra
