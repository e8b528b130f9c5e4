#pragma once
// The gallery of the assistant's windows: the two-column split that keeps the
// columns about as tall as each other, the tab where she acted last, and each
// tile's caption. Qt-free.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TethraKit/Assistant/AgentRecords.h"

namespace tethra {

namespace Masonry {
// The windows in two columns, left first: each goes under the shorter column
// (ties left), weighed by its height per unit of width (0.625 without a size).
std::pair<std::vector<AgentWindow>, std::vector<AgentWindow>> split(const std::vector<AgentWindow>& windows);
}  // namespace Masonry

namespace RodaziGallery {
inline constexpr std::string_view title = "Rodazi's windows";
inline constexpr std::string_view emptyLine = "She has no window open right now.";
inline constexpr std::string_view closeLabel = "Back to the conversation";

// The tab whose pointer has the highest serial; the first in the map's order
// (by tab id) among equals; none without pointers.
std::optional<int64_t> actingTab(const std::map<int64_t, AgentPointer>& pointers);
// The tile's second caption line: "Holding", else "Working here", else the window's title.
std::string detail(const AgentWindow& window, bool acting, bool holding);
// The tile's accessibility label.
std::string tileLabel(const AgentWindow& window, bool acting, bool holding);
}  // namespace RodaziGallery

}  // namespace tethra
