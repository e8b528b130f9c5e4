#pragma once
// Text builders for viewer log lines: why the video is paused, the app
// scene's phase, the end of a pinch or two-finger pan, and the display's
// frame-rate capability. They write nothing themselves.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tethra {

enum class VideoPauseReason { background, inactive, unwanted };
inline constexpr std::array<VideoPauseReason, 3> allVideoPauseReasons{
    VideoPauseReason::background, VideoPauseReason::inactive, VideoPauseReason::unwanted};
std::string_view rawValue(VideoPauseReason r);
std::optional<VideoPauseReason> videoPauseReasonFromRaw(std::string_view raw);

struct VideoPauseNote {
  bool paused = false;
  std::optional<std::vector<VideoPauseReason>> reasons;

  // Reasons in this order: not in the foreground, Mac tab inactive, video not
  // wanted; paused exactly when there is one.
  static VideoPauseNote from(bool isForeground, bool isActive, bool wanted);
  std::string line() const;

  friend bool operator==(const VideoPauseNote&, const VideoPauseNote&) = default;
};

enum class ScenePhase { background, inactive, active };
namespace ScenePhaseNote {
std::string line(ScenePhase phase);
}

namespace GestureNote {
std::string pinch(double scale, int64_t ms, bool cancelled);
std::string twoFingerPan(double x, double y, int64_t ms, bool cancelled);
// (to − from) in ms rounded half away from zero; 0 when negative or not finite.
int64_t milliseconds(double from, double to);
}  // namespace GestureNote

namespace DisplayRateNote {
// Begins "zuro · taxa máxima " as the rule for the line says (one example
// elsewhere shows "tela · "; the rule is followed).
std::string line(int64_t maxFps, bool lowPower);
}

}  // namespace tethra
