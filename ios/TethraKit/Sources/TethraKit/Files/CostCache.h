#pragma once
// A picture cache bounded by total cost: each entry costs what its owner says
// (for decoded pictures, bytes per row times height), and when a new entry
// would pass the limit the least recently used entries leave first. Reading
// an entry counts as using it. Runs on its owner's strand; no lock.
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TethraKit/Tabs/ImageCodec.h"

namespace tethra {

class CostCache {
 public:
  explicit CostCache(int64_t costLimit) : costLimit_(costLimit) {}

  // The cost of a decoded picture: its bytes per row times its height.
  static int64_t cost(const KitImage& image);

  int64_t costLimit() const { return costLimit_; }
  int64_t totalCost() const { return totalCost_; }
  std::size_t count() const { return entries_.size(); }
  bool contains(std::string_view key) const { return entries_.count(std::string(key)) != 0; }
  // The picture under the key, marked as the most recently used; none when absent.
  KitImage image(std::string_view key);
  // Adds or replaces, then evicts the least recently used entries until the
  // total fits. An entry costlier than the whole limit is not kept.
  void insert(std::string key, KitImage image, int64_t cost);
  void insert(std::string key, KitImage image) {
    const auto c = cost(image);
    insert(std::move(key), std::move(image), c);
  }
  void remove(std::string_view key);
  void removeAll();
  // Least recently used first.
  std::vector<std::string> keys() const;

 private:
  struct Entry {
    KitImage image;
    int64_t cost = 0;
    std::list<std::string>::iterator place;
  };
  int64_t costLimit_;
  int64_t totalCost_ = 0;
  std::list<std::string> recency_;  // least recent at the front
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tethra
