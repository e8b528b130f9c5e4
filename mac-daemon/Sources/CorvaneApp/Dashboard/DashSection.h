#pragma once
// The pages of the host window's dashboard, in the sidebar's order, each with
// its title, symbol and tile colour.
#include <array>
#include <optional>
#include <string_view>

#include "CorvaneApp/Dashboard/KitColor.h"

namespace corvane {

enum class DashSection { home, devices, remoteAccess, rodazi, permissions, settings };

namespace DashSections {
inline constexpr std::array<DashSection, 6> allCases = {DashSection::home,         DashSection::devices,
                                                        DashSection::remoteAccess, DashSection::rodazi,
                                                        DashSection::permissions,  DashSection::settings};
// The sidebar's two groups, in this order.
inline constexpr std::array<DashSection, 4> primary = {DashSection::home, DashSection::devices,
                                                       DashSection::remoteAccess, DashSection::rodazi};
inline constexpr std::array<DashSection, 2> system = {DashSection::permissions, DashSection::settings};

// The case name; it is also the section's identity in the sidebar.
std::string_view rawValue(DashSection section);
// Exact, case-sensitive; nothing for any other text.
std::optional<DashSection> from(std::string_view raw);
std::string_view title(DashSection section);
std::string_view symbol(DashSection section);
KitColor color(DashSection section);
}  // namespace DashSections

}  // namespace corvane
