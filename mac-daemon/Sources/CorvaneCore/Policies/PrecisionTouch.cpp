#include "CorvaneCore/Policies/PrecisionTouch.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {
template <std::size_t N>
bool precisionKindAmong(const std::array<std::string_view, N>& set, std::string_view s) {
  return std::find(set.begin(), set.end(), s) != set.end();
}
}  // namespace

std::optional<PrecisionTouchKind> PrecisionTouchKind::fromRaw(std::string_view raw) {
  for (Value v : allCases) {
    if (PrecisionTouchKind(v).raw() == raw) return PrecisionTouchKind(v);
  }
  return std::nullopt;
}

PrecisionTouchKind PrecisionTouchKind::fromRole(std::optional<std::string_view> role) {
  if (!role) return other;
  if (precisionKindAmong(textRoles, *role)) return text;
  if (precisionKindAmong(buttonRoles, *role)) return button;
  if (precisionKindAmong(linkRoles, *role)) return link;
  if (precisionKindAmong(menuRoles, *role)) return menu;
  return other;
}

std::string_view PrecisionTouchKind::raw() const {
  switch (value) {
    case text: return "text";
    case button: return "button";
    case link: return "link";
    case menu: return "menu";
    case other: return "other";
  }
  return "other";
}

bool PrecisionTouchFinger::isValid() const {
  return std::isfinite(sigma) && sigma > 0 && std::isfinite(displayScale) && displayScale > 0 &&
         std::isfinite(required) && required > 0 && required <= 1;
}

PrecisionTouchReading::PrecisionTouchReading(platform::Rect frame, std::optional<std::string> title,
                                             std::optional<std::string> role, bool direct,
                                             std::optional<int64_t> hits, bool treeOnly,
                                             std::optional<std::string> identity)
    : frame(frame),
      title(std::move(title)),
      role(std::move(role)),
      direct(direct),
      hits(std::max<int64_t>(hits.value_or(0), direct ? 1 : 0)),
      treeOnly(treeOnly),
      identity(std::move(identity)) {}

boost::json::object PrecisionTouchOffer::json() const {
  return {{"type", "precision_offer"}, {"id", id},
          {"tab", tab},                {"x", x},
          {"y", y},                    {"region", region.json()},
          {"streamWidth", streamWidth}, {"streamHeight", streamHeight}};
}

boost::json::object PrecisionTouchCandidateAnalysis::json() const {
  boost::json::object o{{"frame", frame.json()},
                        {"probability", probability},
                        {"size", size},
                        {"direct", direct},
                        {"treeOnly", treeOnly}};
  if (role) o["role"] = *role;
  return o;
}

boost::json::object PrecisionTouchAnalysis::json() const {
  boost::json::array items;
  items.reserve(candidates.size());
  for (const auto& c : candidates) items.emplace_back(c.json());
  return {{"type", "precision_analysis"},
          {"id", id},
          {"tab", tab},
          {"outcome", outcome},
          {"reason", reason},
          {"ms", milliseconds},
          {"confidence", confidence},
          {"required", required},
          {"displayScale", displayScale},
          {"items", std::move(items)}};
}

}  // namespace corvane
