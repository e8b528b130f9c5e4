// The character's impression catalogue reader: no text may crash it, whatever
// it accepts holds points of at least two numbers, and every plan comes back
// unchanged through its own written form and gives a frame at any instant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <boost/json.hpp>

#include "KestrinCharacter/CharacterEngine/Impression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto items = kestrin::decodeImpressionCatalogue(in);
  if (!items) return 0;
  for (const kestrin::BakedImpressionItem& item : *items) {
    for (const auto& p : item.plan.pts)
      if (p.size() < 2) std::abort();
    if (item.plan.dot && item.plan.dot->size() < 2) std::abort();
    auto again = kestrin::ImpressionPlan::decode(boost::json::value(item.plan.encode()));
    if (!again || !(*again == item.plan)) std::abort();
    for (double t : {-1.0, 0.0, 500.0, 1500.0, 2500.0, 4000.0})
      (void)kestrin::impressionFrame(item.plan, kestrin::ImpressionInput{122.3, 1, 1, 1, t});
  }
  return 0;
}
