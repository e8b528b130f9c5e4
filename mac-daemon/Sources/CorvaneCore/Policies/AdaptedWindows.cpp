#include "CorvaneCore/Policies/AdaptedWindows.h"

#include <algorithm>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {

namespace {

std::optional<AdaptedWindow> adaptedWindowFrom(const boost::json::value& v, std::string& problem) {
  const auto* o = v.if_object();
  if (!o) {
    problem = "a window is not an object";
    return std::nullopt;
  }
  AdaptedWindow w;
  for (auto [key, slot] : {std::pair{"windowId", &w.windowId}, std::pair{"pid", &w.pid}}) {
    auto n = jr::integer(*o, key);
    if (!n) {
      problem = std::string("key \"") + key + "\" missing or not an integer";
      return std::nullopt;
    }
    *slot = *n;
  }
  for (auto [key, slot] : {std::pair{"x", &w.x}, std::pair{"y", &w.y}, std::pair{"width", &w.width},
                           std::pair{"height", &w.height}}) {
    auto n = jr::real(*o, key);
    if (!n) {
      problem = std::string("key \"") + key + "\" missing or not a number";
      return std::nullopt;
    }
    *slot = *n;
  }
  return w;
}

}  // namespace

AdaptedWindows::AdaptedWindows(const std::vector<AdaptedWindow>& windows) {
  for (const auto& w : windows) entries[std::to_string(w.windowId)] = w;
}

std::vector<AdaptedWindow> AdaptedWindows::all() const {
  std::vector<AdaptedWindow> out;
  out.reserve(entries.size());
  for (const auto& [key, w] : entries) out.push_back(w);
  std::stable_sort(out.begin(), out.end(),
                   [](const AdaptedWindow& a, const AdaptedWindow& b) { return a.windowId < b.windowId; });
  return out;
}

AdaptedWindows AdaptedWindows::remembering(const AdaptedWindow& window) const {
  AdaptedWindows next = *this;
  next.entries[std::to_string(window.windowId)] = window;
  return next;
}

AdaptedWindows AdaptedWindows::forgetting(int64_t windowId) const {
  AdaptedWindows next = *this;
  next.entries.erase(std::to_string(windowId));
  return next;
}

AdaptedWindows AdaptedWindows::forgetting(const std::vector<AdaptedWindow>& windows) const {
  AdaptedWindows next = *this;
  for (const auto& w : windows) next.entries.erase(std::to_string(w.windowId));
  return next;
}

std::vector<AdaptedWindow> AdaptedWindows::stranded(const std::set<int64_t>& excluding) const {
  auto out = all();
  std::erase_if(out, [&](const AdaptedWindow& w) { return excluding.count(w.windowId) > 0; });
  return out;
}

std::filesystem::path AdaptedWindows::fileURL() { return Paths::applicationSupport() / fileName; }

boost::json::object AdaptedWindows::json() const {
  boost::json::object map;
  for (const auto& [key, w] : entries)
    map[key] = boost::json::object{{"windowId", w.windowId}, {"pid", w.pid},       {"x", w.x},
                                   {"y", w.y},               {"width", w.width}, {"height", w.height}};
  return boost::json::object{{"entries", std::move(map)}};
}

std::optional<AdaptedWindows> AdaptedWindows::fromJson(const boost::json::object& o, std::string* problem) {
  std::string why;
  auto fail = [&](std::string text) -> std::optional<AdaptedWindows> {
    if (problem) *problem = std::move(text);
    return std::nullopt;
  };
  const auto* map = jr::objectAt(o, "entries");
  if (!map) return fail("key \"entries\" missing or not an object");
  AdaptedWindows record;
  for (const auto& [key, v] : *map) {
    auto w = adaptedWindowFrom(v, why);
    if (!w) return fail("entry \"" + std::string(key) + "\": " + why);
    record.entries[std::string(key)] = *w;
  }
  return record;
}

LedgerLoad<AdaptedWindows> AdaptedWindows::load(const std::filesystem::path& file) {
  auto read = ledgerfiles::readObject(file);
  if (read.error) return LedgerLoad<AdaptedWindows>::failure(*read.error);
  if (!read.object) return AdaptedWindows{};
  std::string problem;
  auto record = fromJson(*read.object, &problem);
  if (!record) return LedgerLoad<AdaptedWindows>::failure(problem);
  return *record;
}

std::optional<std::string> AdaptedWindows::save(const std::filesystem::path& file) const {
  return ledgerfiles::writeObject(file, json());
}

}  // namespace corvane
