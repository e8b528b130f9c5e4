#include "CorvaneApp/Widget/WidgetScreen.h"

#include <algorithm>

namespace corvane::WidgetScreen {

std::optional<platform::Screen> main(const std::vector<platform::Screen>& screens, platform::DisplayID mainDisplay) {
  std::vector<const platform::Screen*> candidates;
  for (const auto& s : screens)
    if (s.localizedName != hostVirtualDisplayName && !s.asleep) candidates.push_back(&s);
  if (candidates.empty()) {
    if (screens.empty()) return std::nullopt;
    return screens.front();
  }
  // A screen without a display number counts as display 0.
  for (const auto* s : candidates)
    if (s->number.value_or(0) == mainDisplay) return *s;
  for (const auto* s : candidates)
    if (s->builtIn) return *s;
  return *candidates.front();
}

std::optional<platform::Screen> main(platform::Screens& screens) { return main(screens.screens(), screens.mainDisplay()); }

}  // namespace corvane::WidgetScreen
