#pragma once
// Whether the Mac's current pointer is one of the text cursors.
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "CorvaneEngine/Capture/CaptureRules.h"
#include "platform/Cursor.h"

namespace corvane {

class CursorShapeReader {
 public:
  explicit CursorShapeReader(std::shared_ptr<platform::Cursors> cursors) : cursors_(std::move(cursors)) {}
  // `text` over an I-beam (horizontal or vertical), else `arrow`.
  CursorShape current();
  static bool matches(const platform::CursorImage& a, const platform::CursorImage& b);

 private:
  const std::vector<platform::CursorImage>& textCursors();
  std::shared_ptr<platform::Cursors> cursors_;
  std::once_flag once_;
  std::vector<platform::CursorImage> textCursors_;
};

}  // namespace corvane
