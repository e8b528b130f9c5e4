#pragma once
// A bounded map from key text to decoded picture, kept as a value: every
// change gives a new cache and leaves the old one as it was, so the owner
// assigns the result back (and its observers hear of every assignment: the
// cache has no equality). It keeps at most `limit` pictures and, when given,
// at most `byteLimit` bytes of pixels; the oldest keys go first.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Tabs/ImageCodec.h"

namespace tethra {

class FindImageCache {
 public:
  // What a device can hold of decoded pictures in one cache.
  static constexpr std::size_t decodedByteLimit = 64u << 20;

  explicit FindImageCache(std::size_t limit = 0, std::optional<std::size_t> byteLimit = std::nullopt)
      : limit_(limit), byteLimit_(byteLimit) {}

  std::size_t limit() const { return limit_; }
  std::optional<std::size_t> byteLimit() const { return byteLimit_; }
  std::size_t count() const { return entries_.size(); }
  std::size_t bytes() const { return bytes_; }
  // Oldest first.
  const std::vector<std::string>& keys() const { return order_; }
  // Lookups never change the order.
  KitImage image(std::string_view key) const;
  bool contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }

  // Adds or replaces; the inserted keys go behind the survivors in ascending
  // byte order, then the oldest are dropped down to the bounds. A picture
  // larger than the whole byte bound is never kept.
  FindImageCache inserting(const std::map<std::string, KitImage>& images) const;
  // Marks the held keys of `keys` as the most recent, in the order given; never drops.
  FindImageCache touching(const std::vector<std::string>& keys) const;
  FindImageCache removing(const std::vector<std::string>& keys) const;

 private:
  static std::size_t weight(const KitImage& image) { return image ? image->rgba.size() : 0; }
  void trim();
  std::size_t limit_ = 0;
  std::optional<std::size_t> byteLimit_;
  std::map<std::string, KitImage, std::less<>> entries_;
  std::vector<std::string> order_;
  std::size_t bytes_ = 0;
};

}  // namespace tethra
