#include "TethraKit/Files/ClipboardSync.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>


#include "TethraKit/Client/HostMessageRead.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Client/RandomUuid.h"

namespace tethra {

ClipboardSyncStore::ClipboardSyncStore(const std::string& clipboardKey, std::shared_ptr<platform::UserDefaults> d)
    : key("clipboardSync." + clipboardKey), defaults(std::move(d)) {}

ClipboardSyncStore ClipboardSyncStore::forMac(const std::string& clipboardKey) {
  return ClipboardSyncStore(clipboardKey, KitDefaults::standard());
}

std::optional<ClipboardSync> ClipboardSyncStore::load() const {
  if (!defaults) return std::nullopt;
  auto bytes = defaults->data(key);
  if (!bytes) return std::nullopt;
  boost::system::error_code ec;
  auto parsed = boost::json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  return ClipboardSync::fromJson(parsed.get_object());
}

void ClipboardSyncStore::save(const ClipboardSync& sync) const {
  if (!defaults) return;
  auto text = boost::json::serialize(sync.json());
  defaults->set(key, platform::StoredValue(platform::StoredValue::Bytes(text.begin(), text.end())));
}

ClipboardNotice ClipboardNotice::fresh(std::string text) { return {randomUuidText(), std::move(text)}; }

}  // namespace tethra
