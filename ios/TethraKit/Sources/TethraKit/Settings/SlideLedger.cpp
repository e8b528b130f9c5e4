#include "TethraKit/Settings/SlideLedger.h"

#include <algorithm>
#include <set>

#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

namespace {
void storeSlideValue(platform::UserDefaults& defaults, std::string_view key, platform::StoredValue value) {
  if (auto error = defaults.set(key, std::move(value))) ViewerLog::log("preferências · " + std::string(key) + " · " + *error);
}
}  // namespace

const std::map<std::string, std::vector<std::string>, std::less<>>& SlideLedger::legacySeen() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> table{
      {"2026-12-precision-zoom", {"precision-zoom"}}};
  return table;
}

void SlideLedger::adoptLegacy() {
  if (defaults_.boolReading("slides.seeded")) return;
  if (!defaults_.boolReading("whatsNew.seeded")) return;
  storeSlideValue(defaults_, "slides.seeded", true);
  storeSlideValue(defaults_, "slides.onboarded", true);
  auto last = defaults_.text("whatsNew.seen");
  if (!last) return;
  if (auto it = legacySeen().find(*last); it != legacySeen().end()) markSeen(it->second);
}

std::vector<std::string> SlideLedger::seen() const {
  std::vector<std::string> out;
  auto stored = defaults_.object("slides.seen");
  if (!stored) return out;
  if (const auto* list = stored->as<corvane::StoredList>())
    for (const auto& v : *list)
      if (auto t = v.text()) out.emplace_back(*t);
  return out;
}

void SlideLedger::markSeen(const std::vector<std::string>& ids) {
  std::set<std::string> all;
  for (auto& id : seen()) all.insert(std::move(id));
  all.insert(ids.begin(), ids.end());
  corvane::StoredList list;
  for (const auto& id : all) list.emplace_back(id);
  storeSlideValue(defaults_, "slides.seen", std::move(list));
}

}  // namespace tethra
