// An audit service answer through parsing and judging.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/Support/SkillAudits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto audits = SkillAudits::parse(in, "notes");
  auto judged = SkillAudits::judge(audits);
  // Without audits a skill never passes as clean.
  if (audits.empty() && judged.verdict != SkillVerdict::unknown) std::abort();
  return 0;
}
