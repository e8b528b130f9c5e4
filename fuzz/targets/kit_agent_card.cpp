// The device's card readers: no JSON object may crash the Mac's lenient card
// reader or the strict stored reader, and every card either accepts must come
// back equal through its stored form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Assistant/AgentCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = corvane::jr::parseObject(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  for (auto card : {tethra::AgentCard::fromJson(*parsed), tethra::AgentCard::fromStored(*parsed)}) {
    if (!card) continue;
    auto again = tethra::AgentCard::fromStored(card->storedJson());
    if (!again || !(*again == *card)) std::abort();
    (void)card->isFileBacked();
    (void)card->withoutPreview();
  }
  return 0;
}
