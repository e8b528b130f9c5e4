// Outside JSON through the shared reading rules: no input may crash or hang them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "CorvaneCore/JsonRead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto o = corvane::jr::parseObject(in);
  if (!o) return 0;
  for (const auto& kv : *o) {
    std::string_view k(kv.key().data(), kv.key().size());
    (void)corvane::jr::integer(*o, k);
    (void)corvane::jr::real(*o, k);
    (void)corvane::jr::flag(*o, k);
    (void)corvane::jr::textList(*o, k);
    (void)corvane::jr::integerList(*o, k);
    (void)corvane::jr::realListList(*o, k);
    (void)corvane::jr::bytes(*o, k, 16);
    if (auto t = corvane::jr::text(*o, k)) {
      (void)corvane::jr::graphemeCount(*t);
      (void)corvane::jr::graphemePrefix(*t, 3);
      (void)corvane::jr::isBlank(*t);
      (void)corvane::jr::moment(*t);
    }
  }
  return 0;
}
