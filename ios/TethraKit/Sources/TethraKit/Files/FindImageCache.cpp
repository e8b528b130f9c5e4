#include "TethraKit/Files/FindImageCache.h"

#include <algorithm>
#include <set>

namespace tethra {

KitImage FindImageCache::image(std::string_view key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

void FindImageCache::trim() {
  if (order_.size() <= limit_) return;
  const auto drop = static_cast<std::ptrdiff_t>(order_.size() - limit_);
  for (auto it = order_.begin(); it != order_.begin() + drop; ++it) entries_.erase(entries_.find(*it));
  order_.erase(order_.begin(), order_.begin() + drop);
}

FindImageCache FindImageCache::inserting(const std::map<std::string, KitImage>& images) const {
  if (images.empty()) return *this;
  FindImageCache next = *this;
  std::erase_if(next.order_, [&](const std::string& k) { return images.count(k) != 0; });
  // The map's order is ascending byte order.
  for (const auto& [key, picture] : images) {
    next.entries_.insert_or_assign(key, picture);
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
  for (const auto& k : victims) next.entries_.erase(next.entries_.find(k));
  std::erase_if(next.order_, [&](const std::string& k) { return victims.count(k) != 0; });
  return next;
}

}  // namespace tethra
