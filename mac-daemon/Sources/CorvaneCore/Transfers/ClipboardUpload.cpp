#include "CorvaneCore/Transfers/ClipboardUpload.h"

#include <iterator>
#include <utility>

namespace corvane {

namespace {

int64_t clipboardHeld(const ClipboardUploads& uploads, std::string_view id) {
  auto it = uploads.entries.find(std::string(id));
  return it == uploads.entries.end() ? 0 : static_cast<int64_t>(it->second.data.size());
}

}  // namespace

ClipboardUploadTurn ClipboardUploads::receiving(std::string_view id, UploadOwner owner, int64_t offset, int64_t total,
                                                std::string_view uti, std::span<const uint8_t> data,
                                                HostClock::time_point at) && {
  const int64_t length = static_cast<int64_t>(data.size());
  // offset + length > total, without a sum that could overflow.
  const bool beyond = offset < 0 || length > total || offset > total - length;
  if (total < 1 || total > maxTotal || length > maxPartBytes || beyond) {
    int64_t held = clipboardHeld(*this, id);
    return {std::move(*this), held, std::string(tooBig)};
  }

  for (auto it = entries.begin(); it != entries.end();) {
    if (at - it->second.touchedAt >= staleAfter) it = entries.erase(it);
    else ++it;
  }

  const std::string key(id);
  auto found = entries.find(key);
  if (offset != 0) {
    if (found == entries.end() || found->second.owner != owner || found->second.total != total ||
        static_cast<int64_t>(found->second.data.size()) != offset) {
      int64_t held = found == entries.end() ? 0 : static_cast<int64_t>(found->second.data.size());
      return {std::move(*this), held, std::string(outOfOrder)};
    }
    ClipboardUpload& upload = found->second;
    upload.uti = std::string(uti);
    upload.data.insert(upload.data.end(), data.begin(), data.end());
    upload.touchedAt = at;
    int64_t next = static_cast<int64_t>(upload.data.size());
    return {std::move(*this), next, std::nullopt};
  }

  // A start under another connection's id would throw that connection's
  // bytes away; it is refused as a continuation for that id would be.
  if (found != entries.end() && found->second.owner != owner) {
    int64_t held = static_cast<int64_t>(found->second.data.size());
    return {std::move(*this), held, std::string(outOfOrder)};
  }
  // One clipboard upload per connection: a start ends the earlier one.
  std::erase_if(entries, [owner](const auto& entry) { return entry.second.owner == owner; });
  ClipboardUpload fresh{owner, std::string(uti), total, std::vector<uint8_t>(data.begin(), data.end()), at};
  auto next = static_cast<int64_t>(fresh.data.size());
  entries.emplace(key, std::move(fresh));
  return {std::move(*this), next, std::nullopt};
}

ClipboardUploadTurn ClipboardUploads::receiving(std::string_view id, UploadOwner owner, int64_t offset, int64_t total,
                                                std::string_view uti, std::span<const uint8_t> data,
                                                HostClock::time_point at) const& {
  ClipboardUploads copy = *this;
  return std::move(copy).receiving(id, owner, offset, total, uti, data, at);
}

ClipboardTaking ClipboardUploads::taking(std::string_view id, UploadOwner owner) && {
  auto it = entries.find(std::string(id));
  if (it == entries.end() || it->second.owner != owner || !it->second.isComplete()) {
    return {std::move(*this), std::nullopt};
  }
  ClipboardUpload upload = std::move(it->second);
  entries.erase(it);
  return {std::move(*this), std::move(upload)};
}

ClipboardTaking ClipboardUploads::taking(std::string_view id, UploadOwner owner) const& {
  ClipboardUploads copy = *this;
  return std::move(copy).taking(id, owner);
}

ClipboardUploads ClipboardUploads::droppingOwner(UploadOwner owner) && {
  std::erase_if(entries, [owner](const auto& entry) { return entry.second.owner == owner; });
  return std::move(*this);
}

ClipboardUploads ClipboardUploads::droppingOwner(UploadOwner owner) const& {
  ClipboardUploads copy = *this;
  return std::move(copy).droppingOwner(owner);
}

}  // namespace corvane
