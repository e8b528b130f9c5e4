// A registry search answer through the candidate reader and the name matching.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/Support/SkillMatching.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const auto& c : SkillSearch::candidates(in)) {
    if (!SkillSearch::isValidId(c.id)) std::abort();
    (void)SkillMatching::matches(c, "com.example.notes", c.skillId);
  }
  // The same bytes as an app's name.
  (void)SkillMatching::queries("com.example.app", in);
  return 0;
}
