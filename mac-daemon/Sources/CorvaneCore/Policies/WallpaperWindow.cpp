#include "CorvaneCore/Policies/WallpaperWindow.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "CorvaneCore/Policies/PlainGeometry.h"

namespace corvane {

namespace {

icu::UnicodeString wallpaperLowered(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getDefault());
  return s;
}

}  // namespace

bool WallpaperWindow::isCandidate(std::optional<std::string_view> title, int64_t layer, int64_t iconLayer,
                                  const platform::Rect& frame, const platform::Rect& display) {
  if (!title || layer >= iconLayer) return false;
  if (!plain::usable(frame) || !plain::usable(display)) return false;
  const icu::UnicodeString lowered = wallpaperLowered(*title);
  if (lowered.indexOf(wallpaperLowered("wallpaper")) < 0 || lowered.indexOf(wallpaperLowered("offscreen")) >= 0) {
    return false;
  }
  if (!(display.width > 0 && display.height > 0)) return false;
  if (frame.width < coverage * display.width || frame.height < coverage * display.height) return false;
  return display.contains(platform::Point{frame.midX(), frame.midY()});
}

}  // namespace corvane
