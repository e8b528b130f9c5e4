#include "TethraKit/Tabs/TrashIconCache.h"

#include "CorvaneCore/Base64.h"
#include "TethraKit/Tabs/HeavyCache.h"
#include "TethraKit/Tabs/ImageCodec.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

const TrashIconCache& TrashIconCache::standard() {
  static const TrashIconCache cache(HeavyCache::standardBase());
  return cache;
}

bool TrashIconCache::save(std::string_view base64Icon) const {
  auto bytes = corvane::Base64::decode(base64Icon);
  if (!bytes || !ImageCodec::standard().decode(*bytes)) {
    // The Mac's icon is no picture the kit can keep: the one kept before stays.
    ViewerLog::log("lixo · ícone não foi guardado");
    return false;
  }
  HeavyCache{folder_}.write(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                            "trash-icon");
  return true;
}

}  // namespace tethra
