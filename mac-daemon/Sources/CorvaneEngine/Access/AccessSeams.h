#pragma once
// What the accessibility component and the text reading reach: the reader of
// a picture's text lines and the live accessibility reader. Each is
// replaceable on its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Access/AXElementInfo.h"
#include "CorvaneCore/Access/AXFrame.h"
#include "CorvaneCore/Access/AXResult.h"

namespace platform {
struct PixelBuffer;
}  // namespace platform

namespace corvane {

class AXReading;

struct AccessSeams {
  // Reads the text lines of a picture, optionally within a region (top-left
  // fractions); nothing when recognition fails. Unset: the on-device text
  // reader, whose models start loads in the background.
  std::function<std::optional<std::vector<AXTextItem>>(const platform::PixelBuffer& frame,
                                                       std::optional<AXFrame> region)>
      textReader;
  // An app's menu bar for the close shortcut (pid, scope "tab-<id>"); unset:
  // the accessibility reader's listing (none: the shortcut reaches the app).
  std::function<AXResult(int64_t pid, const std::string& scope)> axMenus;
  // Carries out devices' and the assistant's accessibility requests; unset:
  // the live reader over the platform's accessibility (when there is one).
  std::shared_ptr<AXReading> axReader;
};

}  // namespace corvane
