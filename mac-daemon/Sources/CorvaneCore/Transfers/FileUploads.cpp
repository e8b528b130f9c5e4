#include "CorvaneCore/Transfers/FileUploads.h"

#include <boost/json/object.hpp>

#include <algorithm>
#include <utility>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Transfers/FolderWire.h"

namespace corvane {

std::optional<FilePutPart> FilePutPart::decode(const boost::json::object& message) {
  auto id = jr::nonEmptyText(message, "id");
  if (!id) return std::nullopt;
  auto folder = FileOperation::text(message, "folder");
  if (!folder) return std::nullopt;
  auto name = FileOperation::text(message, "name");
  if (!name) return std::nullopt;
  auto size = jr::integer(message, "size");
  if (!size || *size < 0) return std::nullopt;
  auto offset = jr::integer(message, "offset");
  if (!offset || *offset < 0) return std::nullopt;
  auto text = jr::text(message, "data");
  if (!text || text->size() > maxDataChars) return std::nullopt;
  auto data = Base64::decode(*text);
  if (!data || data->size() > maxPartBytes) return std::nullopt;
  if (data->empty() && *size != 0) return std::nullopt;
  return FilePutPart{std::string(*id), std::string(*folder), std::string(*name), *size, *offset, std::move(*data)};
}

bool FileTransfer::fitsInOneMessage(int64_t bytes) { return bytes <= largestFile; }

std::string FileTransfer::tooLarge(int64_t bytes) {
  // Whole MiB, halves away from zero, in integers so that no size overflows.
  int64_t whole = bytes / megabyte;
  int64_t rest = bytes % megabyte;
  if (rest >= megabyte - rest) ++whole;
  else if (rest < 0 && -rest >= megabyte + rest) --whole;
  return "this file is " + std::to_string(whole) + " MB; the phone takes up to 12 MB at a time";
}

namespace {

bool fileUploadsStale(const FileUpload& upload, HostClock::WallTime at) {
  return at - upload.touchedAt >= FileUploads::staleAfter;
}

}  // namespace

FileUploadSweep FileUploads::sweeping(HostClock::WallTime at) const {
  FileUploadSweep out;
  for (const auto& [id, upload] : entries) {
    if (fileUploadsStale(upload, at)) out.dropped.push_back(id);
    else out.uploads.entries.emplace(id, upload);
  }
  // The map is ordered by id already: dropped comes out ascending.
  return out;
}

FileUploads FileUploads::dropping(std::string_view id) const {
  FileUploads out = *this;
  if (auto it = out.entries.find(std::string(id)); it != out.entries.end()) out.entries.erase(it);
  return out;
}

FileUploadSweep FileUploads::droppingOwner(UploadOwner owner) const {
  FileUploadSweep out;
  for (const auto& [id, upload] : entries) {
    if (upload.owner == owner) out.dropped.push_back(id);
    else out.uploads.entries.emplace(id, upload);
  }
  return out;
}

FileUploads FileUploads::finishing(std::string_view id) const { return dropping(id); }

std::optional<std::string_view> FileUploads::busy(const std::map<std::string, FileUpload>& entries,
                                                  UploadOwner owner, int64_t size, HostClock::WallTime at) {
  int own = 0;
  int64_t total = size;
  for (const auto& [id, upload] : entries) {
    if (upload.owner == owner) ++own;
    if (upload.owner == owner || at - upload.touchedAt < reservationLapse) total += upload.size;
  }
  if (own >= maxPerOwner) return deviceBusy;
  if (total > maxBytesInFlight) return macBusy;
  return std::nullopt;
}

FileUploadTurn FileUploads::receiving(const FilePutPart& part, UploadOwner owner, HostClock::WallTime at) const {
  auto swept = sweeping(at);
  auto finish = [](FileUploadTurn turn) {
    std::sort(turn.dropped.begin(), turn.dropped.end());
    return turn;
  };
  auto refuse = [&](FileUploads uploads, std::string_view error, std::vector<std::string> dropped) {
    return finish(FileUploadTurn{std::move(uploads), std::nullopt, 0, std::string(error), std::move(dropped)});
  };

  std::optional<FileUpload> existing;
  if (auto it = swept.uploads.entries.find(part.id); it != swept.uploads.entries.end()) {
    // Another connection's upload under this id is left alone.
    if (it->second.owner != owner) return refuse(swept.uploads, outOfOrder, swept.dropped);
    existing = it->second;
  }
  FileUploads others = swept.uploads;
  others.entries.erase(part.id);
  std::vector<std::string> droppedWithOwn = swept.dropped;
  if (existing) droppedWithOwn.push_back(part.id);

  const int64_t length = static_cast<int64_t>(part.data.size());
  // offset + length > size, without a sum that could overflow.
  const bool beyond = length > part.size || part.offset > part.size - length;
  if (part.size > maxBytes || length > maxPartBytes || part.offset < 0 || beyond) {
    return refuse(std::move(others), tooBig, std::move(droppedWithOwn));
  }

  if (part.offset != 0) {
    if (!existing || existing->folder != part.folder || existing->name != part.name || existing->size != part.size ||
        existing->received != part.offset) {
      return refuse(std::move(others), outOfOrder, std::move(droppedWithOwn));
    }
    FileUpload grown = *existing;
    grown.received = part.offset + length;
    grown.touchedAt = at;
    others.entries[part.id] = grown;
    return finish(FileUploadTurn{std::move(others), FileUploadWrite::append, grown.received, std::nullopt,
                                 std::move(swept.dropped)});
  }

  if (auto objection = busy(others.entries, owner, part.size, at)) {
    return refuse(std::move(swept.uploads), *objection, std::move(swept.dropped));
  }
  others.entries[part.id] = FileUpload{owner, part.folder, part.name, part.size, length, at};
  return finish(FileUploadTurn{std::move(others), FileUploadWrite::create, length, std::nullopt,
                               std::move(droppedWithOwn)});
}

}  // namespace corvane
