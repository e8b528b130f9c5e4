// The device's readers of the Mac's coding-session events and pages, and the
// flattening of tool input. No JSON object may crash them; a message that
// reads always holds a block, and flattening keeps every key of an object
// and gives nothing for any other value.
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Ridirir/RidirirModel.h"

namespace {
void checkFlattened(const boost::json::value* value) {
  const auto flat = tethra::RidirirBlock::flatten(value);
  if (!value || !value->is_object()) {
    if (!flat.empty()) std::abort();
    return;
  }
  std::set<std::string_view> keys;
  for (const auto& e : value->get_object()) keys.insert(e.key());
  if (flat.size() != keys.size()) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = corvane::jr::parseObject(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  using namespace tethra;
  const auto& m = *parsed;
  if (auto event = RidirirEvent::fromJson(m))
    if (const auto* message = event->as<RidirirEvent::Message>(); message && message->message.blocks.empty()) std::abort();
  auto page = RidirirPage::reply(m);
  if (const auto* p = std::get_if<RidirirPage>(&page))
    for (const auto& message : p->messages)
      if (message.blocks.empty()) std::abort();
  checkFlattened(m.if_contains("input"));
  const boost::json::value whole = m;
  checkFlattened(&whole);
  return 0;
}
