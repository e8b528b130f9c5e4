// A downloaded skill package through decoding, hashing, inspection and
// adaptation: no document may crash them, and adaptation never returns an unsafe path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/Support/SkillAdaptation.h"
#include "CorvaneCore/Support/SkillInspection.h"
#include "CorvaneCore/Support/SkillPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto package = SkillPackage::decode(in);
  if (!package) return 0;
  if (package->hash.size() != 64) std::abort();
  (void)SkillInspection::needs(package->files);
  (void)SkillInspection::summary(package->files);
  if (auto files = SkillAdaptation::adapt(*package, "owner/repo/skill", "owner/repo"))
    for (const auto& f : *files)
      if (!SkillAdaptation::kept(f.path)) std::abort();
  return 0;
}
