#pragma once
// Clipboard content a device sends to the Mac in parts ("clipboard_put")
// before asking for it to be pasted. Unlike file uploads, the bytes are held
// here, so the operations come in two forms: on a value about to be replaced
// (`std::move(uploads).receiving(...)`) they grow the held bytes in place;
// on a kept value they work on a copy.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Transfers/ClipboardItem.h"
#include "CorvaneCore/Transfers/FileUploads.h"

namespace corvane {

struct ClipboardUpload {
  UploadOwner owner = 0;
  std::string uti;  // as the latest part gave it
  int64_t total = 0;
  std::vector<uint8_t> data;  // received so far, in order
  HostClock::time_point touchedAt{};

  bool isComplete() const { return static_cast<int64_t>(data.size()) == total; }
  bool operator==(const ClipboardUpload&) const = default;
};

struct ClipboardUploadTurn;
struct ClipboardTaking;

struct ClipboardUploads {
  std::map<std::string, ClipboardUpload> entries;  // by upload id

  static constexpr int64_t maxPartBytes = 262'144;
  static constexpr int64_t maxTotal = ClipboardItemInfo::maxBytes;
  static constexpr HostClock::duration staleAfter = std::chrono::seconds(300);
  static constexpr std::string_view tooBig = "too_big";
  static constexpr std::string_view outOfOrder = "out_of_order";
  static constexpr std::string_view incomplete = "upload_incomplete";

  ClipboardUploadTurn receiving(std::string_view id, UploadOwner owner, int64_t offset, int64_t total,
                                std::string_view uti, std::span<const uint8_t> data, HostClock::time_point at) &&;
  ClipboardUploadTurn receiving(std::string_view id, UploadOwner owner, int64_t offset, int64_t total,
                                std::string_view uti, std::span<const uint8_t> data,
                                HostClock::time_point at) const&;
  // The owner's complete upload `id`, removed; nothing (and no change) otherwise.
  ClipboardTaking taking(std::string_view id, UploadOwner owner) &&;
  ClipboardTaking taking(std::string_view id, UploadOwner owner) const&;
  ClipboardUploads droppingOwner(UploadOwner owner) &&;
  ClipboardUploads droppingOwner(UploadOwner owner) const&;

  bool operator==(const ClipboardUploads&) const = default;
};

struct ClipboardUploadTurn {
  ClipboardUploads uploads;
  int64_t next = 0;  // the offset the device sends next
  std::optional<std::string> error;

  bool operator==(const ClipboardUploadTurn&) const = default;
};

struct ClipboardTaking {
  ClipboardUploads uploads;
  std::optional<ClipboardUpload> upload;

  bool operator==(const ClipboardTaking&) const = default;
};

}  // namespace corvane
