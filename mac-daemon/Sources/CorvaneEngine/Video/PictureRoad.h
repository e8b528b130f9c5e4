#pragma once
// The small records and constants of the picture road: the road a captured
// picture of the tab in scene takes through admission and the encoder, the
// encoded picture's way to the viewers, the system-audio gate and the sharp
// refresh of a resting picture. The operations are members of VideoDelivery.
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "CorvaneCore/Adapt/StreamPolicy.h"
#include "CorvaneCore/Auto/AutoStillRefresh.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneEngine/Capture/CaptureBuffer.h"
#include "CorvaneEngine/Server/VideoPressure.h"

namespace corvane {

// What a refresh of a tab's last picture does to the held-frame book:
// `admitting` ends the tab's hold (the picture went out), `marking` records a
// hold unless one is recorded already (the picture waits for the gate).
enum class HeldFrameStep { admitting, marking };

namespace PictureRoad {
// The system-audio gate: audio stops when the link's cap falls below the first
// figure and comes back only at the second; never while the bitrate ladder is
// below the floor.
inline constexpr int64_t audioStopBelow = 2'536'000;
inline constexpr int64_t audioBackAt = 4'072'000;
inline constexpr double audioLadderFloor = 0.3;
// A plain sharp refresh of a resting picture, and the ladder factor it needs.
inline constexpr int64_t restMaxQP = 20;
inline constexpr double restBitrateFactor = 4.0;
inline constexpr double restLadderFloor = 0.75;
// Every refused refresh asks again this much later, in seconds.
inline constexpr double restRetry = 2;
// Budget lines: at most one per this many seconds, unless the budget moved by
// a tenth or more.
inline constexpr double pacingSpacing = 2;
// "keyframe fundido" lines: at most one per this many seconds.
inline constexpr double mergeLogSpacing = 1;

inline constexpr std::string_view idleReturnCause = "volta do ocioso";
inline constexpr std::string_view landedCause = "retomado";
inline constexpr std::string_view restCause = "descanso nítido";
inline constexpr std::string_view resumeCause = "retomada";
// A device joined: its first picture is captured now (nobody kept the window's
// pictures while no device watched).
inline constexpr std::string_view joinCause = "hello";
}  // namespace PictureRoad

}  // namespace corvane
