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
  // rate and may be smeared) and then nothing until the tab changes. So it is
  // a keyframe that came after the stream was quiet for `restQuiet` and that
  // nothing followed for `restHeld`, longer than the Mac waits before it sends
  // its sharp one after any other picture, also when a busy link makes it wait
  // once more (a keyframe of a new encoder session, or one asked for, can come
  // after a quiet moment too).
  static constexpr std::chrono::milliseconds restQuiet{750};
  static constexpr std::chrono::milliseconds restHeld{3500};
  static bool showsRest(const MirrorClient& client);
  // How long a command waits for that picture beyond its own time: the Mac's
  // still period, one retry when the link is busy, and `restHeld`.
  static constexpr std::chrono::seconds restWait{8};
  // The renderer's decoder error, empty when none.
  static std::string error(const MirrorClient& client);
  // Writes RGB (or, without them, RGBA) rows as an 8-bit PNG; an error text on failure.
  static std::optional<std::string> writePng(const std::string& path, const DecodedPicture& picture);
};

}  // namespace tethra::cli
