#pragma once
// The screen the floating widget hangs from: the main display's, else a built-in one, else the first,
// never the host's own virtual display "Vorn" nor a sleeping one while another remains.
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Screens.h"

namespace corvane::WidgetScreen {

inline constexpr std::string_view hostVirtualDisplayName = "Vorn";

std::optional<platform::Screen> main(const std::vector<platform::Screen>& screens, platform::DisplayID mainDisplay);
std::optional<platform::Screen> main(platform::Screens& screens);

}  // namespace corvane::WidgetScreen
