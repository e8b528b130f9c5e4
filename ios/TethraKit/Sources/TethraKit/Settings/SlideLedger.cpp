#include "TethraKit/Settings/SlideLedger.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <set>

#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

namespace {
void storeSlideValue(platform::UserDefaults& defaults, std::string_view key, platform::StoredValue value) {
  if (auto error = defaults.set(key, std::move(value))) ViewerLog::log("preferências · " + std::string(key) + " · " + *error);
}
}  // namespace

std::string_view rawValue(SlidePlatform p) {
  switch (p) {
    case SlidePlatform::phone: return "phone";
    case SlidePlatform::pad: return "pad";
    case SlidePlatform::mac: return "mac";
  }
  return "phone";
}

const Slide& PrecisionZoomSlide::slide() {
  static const Slide s{"precision-zoom",
                       346,
                       {SlidePlatform::phone, SlidePlatform::pad},
                       {"touch.disambiguation"},
                       "dot.viewfinder",
                       "Precision Zoom",
                       "When a tap could land on the wrong small button, that spot grows so your next tap is sure.",
                       {},
                       "slide-precision-zoom",
                       "mirror.precisionTouch",
                       "Turn On Precision Zoom",
                       false,
                       std::nullopt,
                       std::nullopt,
                       true};
  return s;
}

namespace {
std::optional<std::vector<std::string>> slideIds(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& e : v->get_array()) {
    if (!e.is_string()) return std::nullopt;
    ids.emplace_back(e.get_string());
  }
  return ids;
}

std::optional<SlideSelection> selectionFrom(const boost::json::object& o) {
  auto whatsNew = slideIds(o, "whatsNew");
  auto onboarding = slideIds(o, "onboarding");
  if (!whatsNew || !onboarding) return std::nullopt;
  return SlideSelection{std::move(*whatsNew), std::move(*onboarding)};
}
}  // namespace

std::optional<SlideSelection> SlideSelection::fromCloud(const boost::json::object& answer) {
  const auto* slides = answer.if_contains("slides");
  if (!slides || !slides->is_object()) return std::nullopt;
  return selectionFrom(slides->get_object());
}

std::optional<SlideSelection> SlideSelection::stored(const platform::UserDefaults& defaults) {
  auto bytes = defaults.data(key);
  if (!bytes) return std::nullopt;
  boost::system::error_code ec;
  auto v = boost::json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), ec);
  if (ec || !v.is_object()) return std::nullopt;
  return selectionFrom(v.get_object());
}

void SlideSelection::store(platform::UserDefaults& defaults) const {
  if (stored(defaults) == *this) return;
  boost::json::array whatsNewIds(whatsNew.begin(), whatsNew.end());
  boost::json::array onboardingIds(onboarding.begin(), onboarding.end());
  boost::json::object o{{"whatsNew", std::move(whatsNewIds)}, {"onboarding", std::move(onboardingIds)}};
  storeSlideValue(defaults, key, platform::StoredValue::bytes(boost::json::serialize(o)));
}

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
