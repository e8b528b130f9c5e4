#include "CorvaneCore/Policies/SiblingSizing.h"

#include <cmath>

#include "CorvaneCore/Policies/GeometryRounding.h"

namespace corvane {

namespace {

platform::Rect siblingCurrentFrame(const WindowInfo& w) {
  return {double(w.x), double(w.y), double(w.width), double(w.height)};
}

bool moreThanSiblingSlack(double a, double b) { return std::abs(a - b) > SiblingSizing::tolerance; }

}  // namespace

std::vector<WindowInfo> SiblingSizing::targets(const std::vector<WindowInfo>& in, int64_t pid,
                                               const std::set<int64_t>& tabbed,
                                               const std::function<platform::Rect(const WindowInfo&)>& frames) {
  std::vector<WindowInfo> out;
  for (const auto& w : in) {
    if (w.pid != pid || tabbed.count(w.id) > 0) continue;
    const auto wanted = frames(w);
    if (!geometry::finite(wanted) || wanted.isEmpty()) continue;
    const auto now = siblingCurrentFrame(w);
    if (moreThanSiblingSlack(wanted.width, now.width) || moreThanSiblingSlack(wanted.height, now.height) ||
        moreThanSiblingSlack(wanted.x, now.x) || moreThanSiblingSlack(wanted.y, now.y))
      out.push_back(w);
  }
  return out;
}

platform::Rect SiblingSizing::frame(const WindowInfo& window, const platform::Size& sizedTo) {
  return {double(window.x), double(window.y), sizedTo.width, sizedTo.height};
}

platform::Rect SiblingSizing::parked(const platform::Size& size, const platform::Rect& area) {
  return {area.maxX() - size.width, area.maxY() - size.height, size.width, size.height};
}

platform::Rect SiblingSizing::placing(const WindowInfo& window, const platform::Size& size,
                                      const platform::Rect& virtualArea, const std::vector<platform::Rect>& avoiding) {
  if (size.width <= virtualArea.width && size.height <= virtualArea.height) {
    const auto corner = parked(size, virtualArea);
    bool clear = true;
    for (const auto& r : avoiding) clear = clear && !corner.intersects(r);
    if (clear) return corner;
  }
  return frame(window, size);
}

std::optional<platform::Size> SiblingSizing::refitted(const platform::Size& asked, const platform::Size& landed) {
  if (!(asked.width > 0) || !(asked.width + tolerance < landed.width)) return std::nullopt;
  return platform::Size{landed.width, std::round(asked.height * landed.width / asked.width)};
}

std::vector<platform::Rect> SiblingSizing::frames(const std::vector<WindowInfo>& windows,
                                                  const std::set<int64_t>& ids) {
  std::vector<platform::Rect> out;
  for (const auto& w : windows)
    if (ids.count(w.id) > 0) out.push_back(siblingCurrentFrame(w));
  return out;
}

std::vector<WindowInfo> SiblingSizing::placed(std::vector<WindowInfo> windows,
                                              const std::map<int64_t, platform::Rect>& at) {
  for (auto& w : windows) {
    auto it = at.find(w.id);
    if (it == at.end()) continue;
    w.x = geometry::roundedWhole(it->second.minX());
    w.y = geometry::roundedWhole(it->second.minY());
    w.width = geometry::roundedWhole(it->second.width);
    w.height = geometry::roundedWhole(it->second.height);
  }
  return windows;
}

SiblingHomes::SiblingHomes(const std::vector<AdaptedWindow>& homes) {
  for (const auto& h : homes) entries_.emplace(h.windowId, h);  // emplace keeps the first
}

std::vector<AdaptedWindow> SiblingHomes::all() const {
  std::vector<AdaptedWindow> out;
  out.reserve(entries_.size());
  for (const auto& [id, h] : entries_) out.push_back(h);
  return out;
}

std::optional<AdaptedWindow> SiblingHomes::home(int64_t windowId) const {
  auto it = entries_.find(windowId);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::vector<int64_t> SiblingHomes::windowIds(int64_t pid) const {
  std::vector<int64_t> out;
  for (const auto& [id, h] : entries_)
    if (h.pid == pid) out.push_back(id);
  return out;
}

SiblingHomes SiblingHomes::noting(const WindowInfo& window) const {
  if (entries_.count(window.id) > 0) return *this;
  SiblingHomes next = *this;
  next.entries_.emplace(window.id, AdaptedWindow{window.id, window.pid, double(window.x), double(window.y),
                                                 double(window.width), double(window.height)});
  return next;
}

SiblingHomes::Taken SiblingHomes::taking(int64_t pid) const {
  Taken out;
  for (const auto& [id, h] : entries_) {
    if (h.pid == pid) out.homes.push_back(h);
    else out.rest.entries_.emplace(id, h);
  }
  return out;
}

SiblingHomes::Taken SiblingHomes::takingAll() const { return Taken{all(), SiblingHomes{}}; }

}  // namespace corvane
