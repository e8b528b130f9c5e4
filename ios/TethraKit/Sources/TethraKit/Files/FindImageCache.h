#pragma once
// A bounded map from key text to decoded picture, kept as a value: every
// change gives a new cache and leaves the old one as it was, so the owner
// assigns the result back (and its observers hear of every assignment: the
// cache has no equality). It keeps at most `limit` pictures, the oldest keys
// going first; it counts pictures, never their bytes, so the bound on their
// number is what bounds the memory they hold.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Tabs/ImageCodec.h"

namespace tethra {

class FindImageCache {
 public:
  explicit FindImageCache(std::size_t limit = 0) : limit_(limit) {}

  std::size_t limit() const { return limit_; }
  std::size_t count() const { return entries_.size(); }
  // Oldest first.
  const std::vector<std::string>& keys() const { return order_; }
  // Lookups never change the order.
  KitImage image(std::string_view key) const;
  bool contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }

  // Adds or replaces; the inserted keys go behind the survivors in ascending
  // byte order, then the oldest are dropped down to the limit.
  FindImageCache inserting(const std::map<std::string, KitImage>& images) const;
  // Marks the held keys of `keys` as the most recent, in the order given; never drops.
  FindImageCache touching(const std::vector<std::string>& keys) const;
  FindImageCache removing(const std::vector<std::string>& keys) const;

 private:
  void trim();
  std::size_t limit_ = 0;
  std::map<std::string, KitImage, std::less<>> entries_;
  std::vector<std::string> order_;
};

}  // namespace tethra
