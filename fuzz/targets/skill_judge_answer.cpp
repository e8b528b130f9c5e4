// The model judge's answer text read into decisions and the echoed code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Support/SkillJudgePrompt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> ids{"a/b/one", "c/d/two", "S3"};
  (void)SkillJudgePrompt::code(in);
  auto decisions = SkillJudgePrompt::decisions(in, ids);
  if (!decisions) return 0;
  std::set<std::string> seen;
  int best = 0;
  for (const auto& d : *decisions) {
    // Each known candidate once, at most one best, reasons within their lengths.
    if (!seen.insert(d.id).second || (d.id != ids[0] && d.id != ids[1] && d.id != ids[2])) std::abort();
    if (d.kind == SkillDecision::Kind::best) ++best;
    if (jr::graphemeCount(d.why) > SkillJudgePrompt::longestWhy) std::abort();
    if (jr::graphemeCount(d.risk) > SkillJudgePrompt::longestRisk) std::abort();
  }
  if (best > 1) std::abort();
  return 0;
}
