#pragma once
// The picture that a client's own renderer shows of the active tab, and its
// saving as PNG. The renderer is the one decoder of the stream.
#include <optional>
#include <string>

#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Video/VideoFrameDecoder.h"

namespace tethra::cli {

struct TabPicture {
  // The latest picture the client's renderer has shown (RGBA); nothing before the first.
  static std::optional<DecodedPicture> shown(const MirrorClient& client);
  // Counts the pictures shown so far (0 before the first), so a caller can wait for a newer one.
  static int64_t shownCount(const MirrorClient& client);
  // The renderer's decoder error, empty when none.
  static std::string error(const MirrorClient& client);
  // Writes RGB (or, without them, RGBA) rows as an 8-bit PNG; an error text on failure.
  static std::optional<std::string> writePng(const std::string& path, const DecodedPicture& picture);
};

}  // namespace tethra::cli
