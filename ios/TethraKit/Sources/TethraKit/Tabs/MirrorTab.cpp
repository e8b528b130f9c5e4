#include "TethraKit/Tabs/MirrorTab.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

namespace jr = corvane::jr;

std::string_view rawValue(PromptKind k) {
  switch (k) {
    case PromptKind::system: return "system";
    case PromptKind::dialog: return "dialog";
    case PromptKind::tool: return "tool";
  }
  return "system";
}

std::optional<PromptKind> promptKindFromRaw(std::string_view raw) {
  if (raw == "system") return PromptKind::system;
  if (raw == "dialog") return PromptKind::dialog;
  if (raw == "tool") return PromptKind::tool;
  return std::nullopt;
}

namespace {

// Reads the members into a fresh record `t`; whether it has an id and an app.
// One pass over the members, each read by the rule its own lookup would apply
// (an object holds every key once): a tab list arrives often, and a lookup per
// field scanned the object twenty times.
bool readMirrorTab(const boost::json::object& json, MirrorTab& t) {
  bool hasId = false, hasApp = false;
  for (const auto& member : json) {
    const std::string_view key = member.key();
    const boost::json::value& v = member.value();
    switch (key.size()) {
      case 2:
        if (hm::keyIs(key, "id")) {
          if (auto id = jr::integer(v)) t.id = *id, hasId = true;
        }
        break;
      case 3:
        if (hm::keyIs(key, "app")) {
          if (auto app = jr::text(v)) t.app = std::string(*app), hasApp = true;
        } else if (hm::keyIs(key, "pid")) {
          t.pid = jr::integer(v);
        }
        break;
      case 4:
        if (hm::keyIs(key, "zoom")) {
          t.zoomSteps = jr::integer(v);
        } else if (hm::keyIs(key, "kind")) {
          if (auto k = jr::text(v)) t.promptKind = promptKindFromRaw(*k);
        }
        break;
      case 5:
        if (hm::keyIs(key, "title")) t.title = std::string(jr::text(v).value_or(""));
        else if (hm::keyIs(key, "width")) t.width = jr::integer(v).value_or(0);
        else if (hm::keyIs(key, "fixed")) t.fixed = jr::flag(v).value_or(false);
        else if (hm::keyIs(key, "scale")) t.scale = jr::integer(v).value_or(MirrorTab::defaultScale);
        else if (hm::keyIs(key, "about")) t.isAbout = jr::flag(v).value_or(false);
        break;
      case 6:
        if (hm::keyIs(key, "height")) t.height = jr::integer(v).value_or(0);
        else if (hm::keyIs(key, "prompt")) t.isPrompt = jr::flag(v).value_or(false);
        break;
      case 7:
        if (hm::keyIs(key, "adapted")) t.adapted = jr::flag(v).value_or(false);
        else if (hm::keyIs(key, "basePid")) t.basePid = jr::integer(v);
        else if (hm::keyIs(key, "closeAt")) t.closeAt = FloatingLayout::closeAt(&v);
        break;
      case 8:
        if (hm::keyIs(key, "windowId")) {
          t.windowId = jr::integer(v).value_or(0);
        } else if (hm::keyIs(key, "minWidth")) {
          t.minWidth = jr::integer(v);
        } else if (hm::keyIs(key, "bundleId")) {
          if (auto b = jr::text(v); b && !b->empty()) t.bundleId = std::string(*b);
        }
        break;
      case 10:
        if (hm::keyIs(key, "fixedWidth")) {
          t.fixedWidth = jr::flag(v).value_or(false);
        } else if (hm::keyIs(key, "controller")) {
          if (auto c = jr::text(v)) t.controller = std::string(*c);
        }
        break;
      case 11:
        if (hm::keyIs(key, "scaleWidths")) t.scaleWidths = jr::integerList(v);
        break;
      case 18:
        if (hm::keyIs(key, "virtualUnavailable")) t.virtualUnavailable = jr::flag(v).value_or(false);
        break;
      default:
        break;
    }
  }
  return hasId && hasApp;
}

}  // namespace

std::optional<MirrorTab> MirrorTab::fromJson(const boost::json::object& json) {
  MirrorTab t;
  if (!readMirrorTab(json, t)) return std::nullopt;
  return t;
}

std::vector<MirrorTab> MirrorTab::list(const boost::json::value* items) {
  std::vector<MirrorTab> out;
  if (!items || !items->is_array()) return out;
  const auto& a = items->get_array();
  // One element that is no record makes the whole list unreadable, as for the
  // message's other lists: a list the host did not mean is shown as no tabs,
  // never as the part of it that happened to read.
  for (const auto& element : a)
    if (!element.is_object()) return out;
  out.reserve(a.size());
  for (const auto& element : a) {
    // Read in place: a record is large, and a list arrives often.
    if (!readMirrorTab(element.get_object(), out.emplace_back())) out.pop_back();
  }
  return out;
}

MirrorTab MirrorTab::owned(TabOwner by) const {
  MirrorTab copy = *this;
  copy.owner = std::move(by);
  return copy;
}

TabKey MirrorTab::chipKey() const {
  return TabKey{owner ? std::optional<std::string>(owner->id) : std::nullopt, windowId};
}

int64_t MirrorTab::windowWidth(int64_t base, int64_t scale) {
  double divisor = scale == 6 ? 6.4 : static_cast<double>(std::max<int64_t>(scale, 1));
  return static_cast<int64_t>(std::round(static_cast<double>(base) / divisor));
}

std::vector<int64_t> MirrorTab::offeredScales(std::optional<int64_t> base, bool desktop,
                                              std::optional<int64_t> minWidth, bool fixedWidth, int64_t current,
                                              const std::optional<std::vector<int64_t>>& landed) {
  if (!base || desktop) return {legacyScales.begin(), legacyScales.end()};
  if (fixedWidth) return {current};
  if (landed && landed->size() == scales.size()) return distinctScales(*landed, current);
  if (!minWidth) return {scales.begin(), scales.end()};
  std::vector<int64_t> out;
  for (int64_t s : scales) {
    if (s == current || windowWidth(*base, s) + 4 >= *minWidth) out.push_back(s);
  }
  return out;
}

std::vector<int64_t> MirrorTab::distinctScales(const std::vector<int64_t>& landed, int64_t current) {
  // width -> the step that represents it
  std::map<int64_t, int64_t> chosen;
  size_t n = std::min(landed.size(), scales.size());
  for (size_t i = 0; i < n; ++i) {
    int64_t step = scales[i];
    auto [it, inserted] = chosen.try_emplace(landed[i], step);
    if (!inserted && it->second != current && (step == current || step < it->second)) it->second = step;
  }
  std::vector<int64_t> out;
  out.reserve(chosen.size());
  for (const auto& [width, step] : chosen) out.push_back(step);
  std::sort(out.begin(), out.end());
  return out;
}

std::string MirrorTab::scaleLabel(int64_t scale, const std::vector<int64_t>& among) {
  auto it = std::find(among.begin(), among.end(), scale);
  int64_t shown = it == among.end() ? scale : static_cast<int64_t>(it - among.begin()) + 1;
  return std::to_string(shown) + "x";
}

int64_t MirrorTab::sentScale(int64_t scale, bool nativeBase) {
  if (nativeBase) return scale;
  return scale > 4 ? 4 : scale;
}

namespace TabCarouselMath {
size_t selectedIndex(const std::vector<MirrorTab>& tabs, const TabKey& selected) {
  for (size_t i = 0; i < tabs.size(); ++i) {
    if (tabs[i].chipKey() == selected) return i;
  }
  return 0;
}

double resisted(double drag, int64_t index, int64_t count) {
  const bool pastEnd = (drag > 0 && index <= 0) || (drag < 0 && index >= count - 1);
  return pastEnd ? drag * edgeResistance : drag;
}

int64_t target(int64_t index, int64_t count, double drag, double predicted, double stride) {
  if (count <= 0 || !(stride > 0)) return 0;
  int64_t next = index;
  const double p = -predicted / stride;
  const double d = -drag / stride;
  if (std::abs(p) >= flingFraction) next = p > 0 ? index + 1 : index - 1;
  else if (std::abs(d) >= commitFraction) next = d > 0 ? index + 1 : index - 1;
  return std::clamp<int64_t>(next, 0, count - 1);
}

double pageShift(double drag, double pageWidth, double stride) { return stride > 0 ? drag * pageWidth / stride : 0; }
}  // namespace TabCarouselMath

namespace FloatingLayout {
std::optional<Point> closeAt(const boost::json::value* v) {
  if (!v || !v->is_object()) return std::nullopt;
  const auto& o = v->get_object();
  const auto* xv = jr::find(o, "x");
  const auto* yv = jr::find(o, "y");
  // Numbers only: a flag is not a coordinate.
  if (!xv || !yv || !xv->is_number() || !yv->is_number()) return std::nullopt;
  auto x = jr::real(*xv);
  auto y = jr::real(*yv);
  if (!x || !y || *x < 0 || *x > 1 || *y < 0 || *y > 1) return std::nullopt;
  return Point{*x, *y};
}
}  // namespace FloatingLayout

}  // namespace tethra

size_t std::hash<tethra::TabOwner>::operator()(const tethra::TabOwner& o) const noexcept {
  size_t h = std::hash<std::string>{}(o.id);
  return h ^ (std::hash<std::string>{}(o.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

size_t std::hash<tethra::TabKey>::operator()(const tethra::TabKey& k) const noexcept {
  size_t h = k.owner ? (1 ^ (std::hash<std::string>{}(*k.owner) << 1)) : 0;
  return h ^ (std::hash<int64_t>{}(k.windowId) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}
