// Outside JSON as accessibility elements: no input may crash the reader, what
// it accepts must read back equal from its own JSON, and its fingerprint and a
// comparison with itself must finish.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "CorvaneCore/Access/AXDiff.h"
#include "CorvaneCore/Access/AXElementInfo.h"
#include "CorvaneCore/JsonRead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto o = corvane::jr::parseObject(in);
  if (!o) return 0;
  auto element = corvane::AXElementInfo::from(*o);
  if (!element) return 0;
  auto again = corvane::AXElementInfo::from(element->json());
  if (!again || *again != *element) std::abort();
  (void)corvane::AXDiff::fingerprint(*element);
  auto same = [](const std::string& a, const std::string& b) { return a == b; };
  auto diff = corvane::AXDiff::compute({*element}, {*element, *element}, same);
  if (diff.added.size() != 1 || !diff.removed.empty() || !diff.changed.empty()) std::abort();
  return 0;
}
