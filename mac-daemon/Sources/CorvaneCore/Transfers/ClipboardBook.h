#pragma once
// Which devices still have to hear of a clipboard change: each change reaches
// each device once, and a change the host wrote itself for a device reaches
// no one.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct ClipboardAnnouncement;

struct ClipboardBook {
  int64_t observed = -1;           // the pasteboard change count last looked at
  std::optional<int64_t> written;  // the count of the host's own last write for a device
  std::map<std::string, int64_t> seen;  // device key to the count it holds

  bool changed(int64_t count) const { return count != observed; }
  ClipboardBook observing(int64_t count) const;
  // The device already holds `count` (its first snapshot, or a change served on its request).
  ClipboardBook greeting(std::string_view device, int64_t count) const;
  // The host has just written the pasteboard for `device`, giving `count`.
  ClipboardBook writing(int64_t count, std::string_view device) const;
  // The devices, in the given order, that must be told of `count`.
  ClipboardAnnouncement announcing(int64_t count, const std::vector<std::string>& devices) const;

  bool operator==(const ClipboardBook&) const = default;
};

struct ClipboardAnnouncement {
  ClipboardBook book;
  std::vector<std::string> recipients;

  bool operator==(const ClipboardAnnouncement&) const = default;
};

}  // namespace corvane
