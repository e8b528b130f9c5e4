#include "TethraKit/Files/CostCache.h"

namespace tethra {

int64_t CostCache::cost(const KitImage& image) {
  if (!image) return 0;
  return int64_t{image->width} * 4 * int64_t{image->height};
}

KitImage CostCache::image(std::string_view key) {
  const KitImage* found = find(std::string(key));
  return found ? *found : nullptr;
}

}  // namespace tethra
