#include "TethraKit/Files/FindImageCache.h"

#include <algorithm>
#include <set>

namespace tethra {

KitImage FindImageCache::image(std::string_view key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

void FindImageCache::trim() {
  std::size_t drop = order_.size() > limit_ ? order_.size() - limit_ : 0;
  // Past the count, the byte bound drops the oldest as well.
  if (byteLimit_) {
    std::size_t held = bytes_;
    for (std::size_t i = 0; i < drop; ++i) held -= weight(entries_.find(order_[i])->second);
    while (drop < order_.size() && held > *byteLimit_) held -= weight(entries_.find(order_[drop++])->second);
  }
  if (drop == 0) return;
  for (std::size_t i = 0; i < drop; ++i) {
    auto it = entries_.find(order_[i]);
    bytes_ -= weight(it->second);
    entries_.erase(it);
  }
  order_.erase(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(drop));
}

FindImageCache FindImageCache::inserting(const std::map<std::string, KitImage>& images) const {
  if (images.empty()) return *this;
  FindImageCache next = *this;
  std::vector<std::string> added;  // the map's order is ascending byte order
  for (const auto& [key, picture] : images) {
    if (byteLimit_ && weight(picture) > *byteLimit_) continue;
    added.push_back(key);
  }
  if (added.empty()) return *this;
  std::erase_if(next.order_, [&](const std::string& k) { return images.count(k) && std::binary_search(added.begin(), added.end(), k); });
  for (const auto& key : added) {
    const auto& picture = images.at(key);
    auto [it, fresh] = next.entries_.try_emplace(key, picture);
    if (!fresh) {
      next.bytes_ -= weight(it->second);
      it->second = picture;
    }
    next.bytes_ += weight(picture);
    next.order_.push_back(key);
  }
  next.trim();
  return next;
}

FindImageCache FindImageCache::touching(const std::vector<std::string>& keys) const {
  std::vector<std::string> touched;
  std::set<std::string_view> seen;
  for (const auto& k : keys)
    if (contains(k) && seen.insert(k).second) touched.push_back(k);
  if (touched.empty()) return *this;
  FindImageCache next = *this;
  const std::set<std::string, std::less<>> moving(touched.begin(), touched.end());
  std::erase_if(next.order_, [&](const std::string& k) { return moving.count(k) != 0; });
  next.order_.insert(next.order_.end(), touched.begin(), touched.end());
  return next;
}

FindImageCache FindImageCache::removing(const std::vector<std::string>& keys) const {
  std::set<std::string, std::less<>> victims;
  for (const auto& k : keys)
    if (contains(k)) victims.insert(k);
  if (victims.empty()) return *this;
  FindImageCache next = *this;
  for (const auto& k : victims) {
    auto it = next.entries_.find(k);
    next.bytes_ -= weight(it->second);
    next.entries_.erase(it);
  }
  std::erase_if(next.order_, [&](const std::string& k) { return victims.count(k) != 0; });
  return next;
}

}  // namespace tethra
