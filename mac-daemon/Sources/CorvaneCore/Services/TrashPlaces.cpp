#include "CorvaneCore/Services/TrashPlaces.h"

#include <algorithm>
#include <string>

namespace corvane {

namespace {

// "." and ".." removed, repeated separators folded, no trailing separator
// (except for the root itself).
std::filesystem::path trashPlacesStandard(const std::filesystem::path& p) {
  auto n = p.lexically_normal();
  auto s = n.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return std::filesystem::path(s);
}

std::size_t trashPlacesDepth(const std::filesystem::path& p) {
  std::size_t n = 0;
  for (const auto& c : p) {
    if (!c.empty() && c != "/") ++n;
  }
  return n;
}

}  // namespace

std::vector<std::filesystem::path> TrashPlace::watchCandidates() const {
  const auto trash = trashPlacesStandard(url);
  const auto bound = trashPlacesStandard(boundary);
  std::vector<std::filesystem::path> trashParts(trash.begin(), trash.end());
  std::vector<std::filesystem::path> boundParts(bound.begin(), bound.end());
  const bool inside = boundParts.size() <= trashParts.size() &&
                      std::equal(boundParts.begin(), boundParts.end(), trashParts.begin());
  if (!inside) return {trash};
  std::vector<std::filesystem::path> out;
  for (std::size_t n = trashParts.size(); n >= boundParts.size() && n > 0; --n) {
    std::filesystem::path p;
    for (std::size_t i = 0; i < n; ++i) p /= trashParts[i];
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<TrashPlace> TrashPlaces::home(const std::filesystem::path& home,
                                          const std::optional<std::filesystem::path>& trash) {
  return {TrashPlace{trash ? *trash : home / std::string(homeTrash), home},
          TrashPlace{home / std::string(cloudTrash), home}};
}

TrashPlace TrashPlaces::volume(const std::filesystem::path& root, uint32_t uid) {
  return TrashPlace{root / std::string(volumeTrashes) / std::to_string(uid), root};
}

std::vector<std::filesystem::path> TrashPlaces::volumeRoots(const std::vector<std::filesystem::path>& candidates,
                                                            const std::filesystem::path& parent) {
  auto base = trashPlacesStandard(parent);
  std::string prefix = base.native();
  if (prefix != "/") prefix += '/';
  std::size_t depth = trashPlacesDepth(base);
  std::vector<std::filesystem::path> kept;
  for (const auto& c : candidates) {
    auto s = trashPlacesStandard(c);
    if (!s.native().starts_with(prefix) || trashPlacesDepth(s) != depth + 1) continue;
    if (std::find(kept.begin(), kept.end(), s) != kept.end()) continue;
    kept.push_back(std::move(s));
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.native() < b.native(); });
  return kept;
}

std::vector<TrashPlace> TrashPlaces::all(const std::vector<TrashPlace>& home,
                                         const std::vector<std::filesystem::path>& volumeRoots, uint32_t uid) {
  std::vector<TrashPlace> out = home;
  for (const auto& root : volumeRoots) out.push_back(volume(root, uid));
  return out;
}

}  // namespace corvane
