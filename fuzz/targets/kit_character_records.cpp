// The character's configuration and spec readers: no JSON object may crash
// them, and whatever they accept must come back unchanged through its own
// written form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <boost/json.hpp>

#include "CorvaneCore/JsonRead.h"
#include "KestrinCharacter/CharacterEngine/Types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto parsed = corvane::jr::parseObject(in);
  if (!parsed) return 0;
  boost::json::value v(*parsed);
  if (auto config = kestrin::CharacterConfig::decode(v)) {
    auto again = kestrin::CharacterConfig::decode(config->encode());
    if (!again || !(*again == *config)) std::abort();
  } else if (config.error().describe().empty()) {
    std::abort();
  }
  if (auto spec = kestrin::CharacterSpec::decode(v)) {
    auto again = kestrin::CharacterSpec::decode(spec->encode());
    if (!again || !(*again == *spec)) std::abort();
  } else if (spec.error().describe().empty()) {
    std::abort();
  }
  return 0;
}
