#include "TethraKit/Files/CostCache.h"

namespace tethra {

int64_t CostCache::cost(const KitImage& image) {
  if (!image) return 0;
  return int64_t{image->width} * 4 * int64_t{image->height};
}

KitImage CostCache::image(std::string_view key) {
  auto it = entries_.find(std::string(key));
  if (it == entries_.end()) return nullptr;
  recency_.splice(recency_.end(), recency_, it->second.place);
  return it->second.image;
}

void CostCache::insert(std::string key, KitImage image, int64_t cost) {
  remove(key);
  if (cost < 0) cost = 0;
  if (cost > costLimit_) return;
  while (!recency_.empty() && totalCost_ + cost > costLimit_) remove(std::string(recency_.front()));
  recency_.push_back(key);
  auto place = std::prev(recency_.end());
  entries_.emplace(std::move(key), Entry{std::move(image), cost, place});
  totalCost_ += cost;
}

void CostCache::remove(std::string_view key) {
  auto it = entries_.find(std::string(key));
  if (it == entries_.end()) return;
  totalCost_ -= it->second.cost;
  recency_.erase(it->second.place);
  entries_.erase(it);
}

void CostCache::removeAll() {
  entries_.clear();
  recency_.clear();
  totalCost_ = 0;
}

std::vector<std::string> CostCache::keys() const { return {recency_.begin(), recency_.end()}; }

}  // namespace tethra
