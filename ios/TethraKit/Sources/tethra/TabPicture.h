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
  // Whether the picture shown is the sharp one of a tab at rest: once a tab's
  // picture stops changing, the Mac encodes it once more, sharp, as a keyframe
  // about a second later (the pictures before it follow the link's rate and may
  // be smeared), and a keyframe asked of a tab at rest is that sharp picture
  // too. So it is a keyframe, newer than the `shownBefore`th picture, that came
  // after the stream was quiet for `restQuiet`, with nothing after it for
  // `restHeld`.
  static constexpr std::chrono::milliseconds restQuiet{750};
  static constexpr std::chrono::milliseconds restHeld{300};
  static bool showsRest(const MirrorClient& client, int64_t shownBefore = 0);
  // A stream quiet this long shows a tab at rest whose sharp picture has not
  // come (the Mac sends its own by about 1.5 s after the last change, unless
  // it found the link busy, say): a command then asks for it, again at most
  // every `askAgain`, as a request that meets a keyframe already on its way is
  // answered by that one.
  static constexpr std::chrono::milliseconds askQuiet{2000};
  static constexpr std::chrono::milliseconds askAgain{1500};
  // How long the stream has shown nothing newer than its latest picture; zero before the first.
  static std::chrono::milliseconds quietFor(const MirrorClient& client);
  // How long a command waits for that picture beyond its own time.
  static constexpr std::chrono::seconds restWait{8};
  // The renderer's decoder error, empty when none.
  static std::string error(const MirrorClient& client);
  // Writes RGB (or, without them, RGBA) rows as an 8-bit PNG; an error text on failure.
  static std::optional<std::string> writePng(const std::string& path, const DecodedPicture& picture);
};

}  // namespace tethra::cli
