#include "CorvaneApp/Dashboard/DashSection.h"

namespace corvane::DashSections {

namespace {
struct SectionRow {
  DashSection section;
  std::string_view raw, title, symbol;
  KitColor color;
};
constexpr SectionRow sectionRows[] = {
    {DashSection::home, "home", "Home", "house.fill", KitColor::azure},
    {DashSection::devices, "devices", "Devices", "iphone", KitColor::teal},
    {DashSection::remoteAccess, "remoteAccess", "Remote access", "globe", KitColor::indigo},
    {DashSection::rodazi, "rodazi", "Rodazi", "sparkles", KitColor::purple},
    {DashSection::permissions, "permissions", "Permissions", "hand.raised.fill", KitColor::orange},
    {DashSection::settings, "settings", "Settings", "gearshape.fill", KitColor::gray},
};
const SectionRow& sectionRow(DashSection section) { return sectionRows[static_cast<int>(section)]; }
}  // namespace

std::string_view rawValue(DashSection section) { return sectionRow(section).raw; }

std::optional<DashSection> from(std::string_view raw) {
  for (const auto& row : sectionRows)
    if (row.raw == raw) return row.section;
  return std::nullopt;
}

std::string_view title(DashSection section) { return sectionRow(section).title; }
std::string_view symbol(DashSection section) { return sectionRow(section).symbol; }
KitColor color(DashSection section) { return sectionRow(section).color; }

}  // namespace corvane::DashSections
