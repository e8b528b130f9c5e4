#include "CorvaneEngine/Capture/CursorShapeReader.h"

namespace corvane {

const std::vector<platform::CursorImage>& CursorShapeReader::textCursors() {
  std::call_once(once_, [this] { textCursors_ = {cursors_->iBeam(), cursors_->iBeamForVerticalLayout()}; });
  return textCursors_;
}

bool CursorShapeReader::matches(const platform::CursorImage& a, const platform::CursorImage& b) {
  if (a.hotSpot == b.hotSpot && a.imageSize == b.imageSize) return true;
  if (!a.tiff) return false;
  return b.tiff && *a.tiff == *b.tiff;
}

CursorShape CursorShapeReader::current() {
  if (!cursors_) return CursorShape::arrow;
  auto now = cursors_->currentSystemCursor();
  if (!now) return CursorShape::arrow;
  for (const auto& text : textCursors())
    if (matches(*now, text)) return CursorShape::text;
  return CursorShape::arrow;
}

}  // namespace corvane
