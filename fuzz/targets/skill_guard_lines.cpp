// The Skills Guard's answer lines read into outcomes, then through the rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Support/SkillGuard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const auto& [id, outcome] : SkillGuard::outcomes(in)) {
    if (const auto* failure = outcome.failure()) {
      // A guard's error text is cut to 200 characters.
      if (jr::graphemeCount(*failure) > SkillGuard::longestError) std::abort();
      continue;
    }
    const auto floor = SkillGuard::floor(outcome, {"SKILL.md", "run.sh"});
    // The floor never holds more findings than the check.
    if (floor.check()->findings.size() > outcome.check()->findings.size()) std::abort();
    (void)SkillGuard::beyond(outcome, {"SKILL.md", "run.sh"});
    (void)SkillGuard::places(*outcome.check());
    // A ZeltraHub skill is never clean.
    if (SkillGuard::zeltrahub(outcome).verdict == SkillVerdict::clean) std::abort();
  }
  return 0;
}
