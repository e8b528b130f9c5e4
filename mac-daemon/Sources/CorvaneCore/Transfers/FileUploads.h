#pragma once
// One part of a file upload as a device sends it ("file_put"), and the fixed limits of files sent
// the other way.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace corvane
