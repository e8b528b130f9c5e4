#pragma once
// The pointer's image on an X11 desktop (XFixes) in the platform's cursor
// terms, and the text cursors to compare it with: a themed cursor carries its
// name ("xterm", "text", "vertical-text"), a cursor drawn from the core cursor
// font only its size and hot spot, which the font's own I-beam glyph gives.
// Internal to platform/x11.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Cursor.h"
#include "platform/x11/X11Connection.h"

namespace platform::x11 {

// What a cursor's theme name says it is.
enum class CursorName { other, text, verticalText };
CursorName cursorNameKind(const std::string& name);

class X11Cursors : public Cursors {
 public:
  explicit X11Cursors(std::shared_ptr<X11Connection> x) : x_(std::move(x)) {}

  // Nothing when the server has no XFixes or went away.
  std::optional<CursorImage> currentSystemCursor() override;
  CursorImage iBeam() override;
  CursorImage iBeamForVerticalLayout() override;

 private:
  std::shared_ptr<X11Connection> x_;
  std::once_flag glyphOnce_;
  CursorImage glyph_;
};

}  // namespace platform::x11
