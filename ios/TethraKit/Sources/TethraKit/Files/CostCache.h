#pragma once
// A cache bounded by total cost: each entry costs what its owner says (for
// decoded pictures, bytes per row times height), and when a new entry would
// pass the limit the least recently used entries leave first. Reading an
// entry counts as using it. Runs on its owner's strand; no lock.
//
// Linux gives a process no memory-pressure signal of the kind a phone's
// system sends, so the kit's process-wide caches bound themselves by cost
// instead of waiting to be told to shrink.
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TethraKit/Tabs/ImageCodec.h"

namespace tethra {

template <class Value, class Key = std::string, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class BasicCostCache {
 public:
  explicit BasicCostCache(int64_t costLimit) : costLimit_(costLimit) {}
  BasicCostCache(const BasicCostCache&) = delete;
  BasicCostCache& operator=(const BasicCostCache&) = delete;

  int64_t costLimit() const { return costLimit_; }
  int64_t totalCost() const { return totalCost_; }
  std::size_t count() const { return entries_.size(); }
  bool contains(const Key& key) const { return entries_.count(key) != 0; }
  // The value under the key, marked as the most recently used; none when absent.
  const Value* find(const Key& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    recency_.splice(recency_.end(), recency_, it->second.place);
    return &it->second.value;
  }
  // Adds or replaces, then evicts the least recently used entries until the
  // total fits. An entry costlier than the whole limit is not kept.
  void insert(Key key, Value value, int64_t cost) {
    remove(key);
    if (cost < 0) cost = 0;
    if (cost > costLimit_) return;
    while (!recency_.empty() && totalCost_ + cost > costLimit_) remove(*recency_.front());
    auto [it, added] = entries_.emplace(std::move(key), Entry{std::move(value), cost, {}});
    // Element addresses survive rehashing, so the recency list holds the
    // map's own key and never a second copy of it.
    recency_.push_back(&it->first);
    it->second.place = std::prev(recency_.end());
    totalCost_ += cost;
  }
  void remove(const Key& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    totalCost_ -= it->second.cost;
    recency_.erase(it->second.place);
    entries_.erase(it);
  }
  void removeAll() {
    entries_.clear();
    recency_.clear();
    totalCost_ = 0;
  }
  // Least recently used first.
  std::vector<Key> keys() const {
    std::vector<Key> out;
    out.reserve(recency_.size());
    for (const Key* k : recency_) out.push_back(*k);
    return out;
  }

 private:
  struct Entry {
    Value value;
    int64_t cost = 0;
    typename std::list<const Key*>::iterator place;
  };
  int64_t costLimit_;
  int64_t totalCost_ = 0;
  std::list<const Key*> recency_;  // least recent at the front
  std::unordered_map<Key, Entry, Hash, Equal> entries_;
};

// Decoded pictures by text key.
class CostCache : public BasicCostCache<KitImage> {
 public:
  using BasicCostCache::BasicCostCache;

  // The cost of a decoded picture: its bytes per row times its height.
  static int64_t cost(const KitImage& image);

  bool contains(std::string_view key) const { return BasicCostCache::contains(std::string(key)); }
  // The picture under the key, marked as the most recently used; none when absent.
  KitImage image(std::string_view key);
  using BasicCostCache::insert;
  void insert(std::string key, KitImage image) {
    const auto c = cost(image);
    insert(std::move(key), std::move(image), c);
  }
  void remove(std::string_view key) { BasicCostCache::remove(std::string(key)); }
};

}  // namespace tethra
