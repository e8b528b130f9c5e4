#pragma once
// The picture that a client's own renderer shows of the active tab, and its
// saving as PNG. The renderer is the one decoder of the stream.
#include <chrono>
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
  // Whether the picture shown is the one the Mac sends of a tab at rest: once
  // a tab's picture stops changing, the Mac encodes it once more, sharp, as a
  // keyframe about a second later (the pictures before it follow the link's
  // rate and may be smeared), so a keyframe that comes after the stream was
  // quiet for `restQuiet` is that picture; one that comes sooner (a new
  // stream's, a resize's) is not.
  static constexpr std::chrono::milliseconds restQuiet{750};
  static bool showsRest(const MirrorClient& client);
  // How long a command waits for that picture beyond its own time: the Mac's
  // still period and two of its retries when the link is busy.
  static constexpr std::chrono::seconds restWait{5};
  // The renderer's decoder error, empty when none.
  static std::string error(const MirrorClient& client);
  // Writes RGB (or, without them, RGBA) rows as an 8-bit PNG; an error text on failure.
  static std::optional<std::string> writePng(const std::string& path, const DecodedPicture& picture);
};

}  // namespace tethra::cli
