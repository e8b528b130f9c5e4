#pragma once
// One part of a file upload as a device sends it ("file_put"), the bookkeeping of the uploads in
// progress, and the fixed limits of files sent the other way.
//
// The bookkeeping is pure: it holds no file bytes and reads no clock. Its owner (the upload
// service) calls it from one serial queue, passes the time in, and does the file work each
// answer asks for.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

namespace FileTransfer {
inline constexpr int64_t viewerMessageLimit = 16'777'216;
inline constexpr int64_t envelopeAllowance = 4'096;
inline constexpr int64_t megabyte = 1'048'576;
inline constexpr int64_t largestFile = (viewerMessageLimit - envelopeAllowance) * 3 / 4;
inline constexpr int64_t partBytes = 4'194'304;

// True when a file of `bytes` goes whole in one message.
bool fitsInOneMessage(int64_t bytes);
// "this file is N MB; the phone takes up to 12 MB at a time", N the size in MiB rounded half away
// from zero.
std::string tooLarge(int64_t bytes);
}  // namespace FileTransfer

struct FilePutPart {
  std::string id;      // the upload's id, the same in every part of one file
  std::string folder;  // target folder on the Mac
  std::string name;    // file name in that folder
  int64_t size = 0;    // the whole file, 0 or more
  int64_t offset = 0;  // where this part starts, 0 or more
  std::vector<uint8_t> data;  // at most maxPartBytes

  static constexpr std::size_t maxPartBytes = 1'048'576;
  // Base64 text of 1 MiB: longer "data" is refused before it is decoded.
  static constexpr std::size_t maxDataChars = 1'398'105;

  static std::optional<FilePutPart> decode(const boost::json::object& message);

  bool operator==(const FilePutPart&) const = default;
};

// The key of the viewer connection an upload came from.
using UploadOwner = uint64_t;

struct FileUpload {
  UploadOwner owner = 0;
  std::string folder;  // as the first part gave it
  std::string name;    // as the first part gave it
  int64_t size = 0;    // announced by the first part
  int64_t received = 0;  // also the offset the next part must have
  HostClock::WallTime touchedAt{};  // dated: the calendar runs on while the Mac sleeps

  bool isComplete() const { return received == size; }
  bool operator==(const FileUpload&) const = default;
};

// What the upload service does with an accepted part's bytes.
enum class FileUploadWrite : uint8_t {
  create,  // a new temporary file holding exactly these bytes
  append,  // these bytes at the end of the upload's temporary file
};

struct FileUploadTurn;
struct FileUploadSweep;

struct FileUploads {
  std::map<std::string, FileUpload> entries;  // by upload id

  static constexpr int64_t maxPartBytes = 1'048'576;
  static constexpr int64_t maxBytes = 209'715'200;
  static constexpr int maxPerOwner = 2;
  static constexpr int64_t maxBytesInFlight = 419'430'400;
  static constexpr HostClock::duration staleAfter = std::chrono::seconds(300);
  // Another device's upload that sent no part for this long holds none of
  // the Mac's budget: it may still go on, but never keeps a new file out.
  static constexpr HostClock::duration reservationLapse = std::chrono::seconds(30);
  static constexpr std::string_view tooBig = "too_big";
  static constexpr std::string_view outOfOrder = "out_of_order";
  static constexpr std::string_view deviceBusy =
      "the Mac is already taking two files from this device; send this one when one of them finishes";
  static constexpr std::string_view macBusy =
      "the Mac is already taking 400 MB of files; send this one when they finish";

  // The answer to one part from `owner` at `at`.
  FileUploadTurn receiving(const FilePutPart& part, UploadOwner owner, HostClock::WallTime at) const;
  // Without the uploads that had no part for 300 s or more.
  FileUploadSweep sweeping(HostClock::WallTime at) const;
  FileUploads dropping(std::string_view id) const;
  // Without the owner's uploads; their ids in ascending order.
  FileUploadSweep droppingOwner(UploadOwner owner) const;
  // Without `id`: its file has landed.
  FileUploads finishing(std::string_view id) const;
  // Why `owner` may not start an upload of `size` beside `entries` at `at`, or nothing.
  static std::optional<std::string_view> busy(const std::map<std::string, FileUpload>& entries, UploadOwner owner,
                                              int64_t size, HostClock::WallTime at);

  bool operator==(const FileUploads&) const = default;
};

struct FileUploadTurn {
  FileUploads uploads;                   // keep in place of the old bookkeeping
  std::optional<FileUploadWrite> write;  // none when refused
  int64_t next = 0;                      // the offset to send next; 0 when refused
  std::optional<std::string> error;
  std::vector<std::string> dropped;  // ended unfinished in this call; ascending

  bool operator==(const FileUploadTurn&) const = default;
};

struct FileUploadSweep {
  FileUploads uploads;
  std::vector<std::string> dropped;  // ascending

  bool operator==(const FileUploadSweep&) const = default;
};

}  // namespace corvane
