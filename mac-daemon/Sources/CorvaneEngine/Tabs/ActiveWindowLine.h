#pragma once
// The host-log line that says how the assistant's window was made the active,
// main window of its app before she acted on it or when she opened it, and
// how long that took. Nothing had to change: no line.
#include <cstdint>
#include <optional>
#include <string>

#include "CorvaneEngine/Windows/WindowInput.h"

namespace corvane {

std::optional<std::string> activeWindowLine(const ActiveWindowCheck& check, const std::string& app, int64_t ms,
                                            bool opening);

}  // namespace corvane
