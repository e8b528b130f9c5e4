#include "TethraKit/Files/ClipboardSync.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "TethraKit/Client/HostMessageRead.h"
#include "TethraKit/Settings/KitDefaults.h"

namespace tethra {

std::optional<ClipboardSync> ClipboardSyncStore::load() const {
  // Kept as data: the JSON encoding's bytes.
  auto bytes = KitDefaults::standard()->data(key);
  if (!bytes) return std::nullopt;
  boost::system::error_code ec;
  auto parsed = boost::json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  auto mac = hm::intAt(parsed.get_object(), "mac");
  auto phone = hm::intAt(parsed.get_object(), "phone");
  if (!mac || !phone) return std::nullopt;
  return ClipboardSync{*mac, *phone};
}

void ClipboardSyncStore::save(const ClipboardSync& sync) const {
  auto text = boost::json::serialize(boost::json::object{{"mac", sync.mac}, {"phone", sync.phone}});
  KitDefaults::standard()->set(key, platform::StoredValue(platform::StoredValue::Bytes(text.begin(), text.end())));
}

}  // namespace tethra
