#include "CorvaneApp/TokenGenerator.h"

#include "CorvaneCore/Crypto.h"

namespace corvane::TokenGenerator {

std::string make() {
  static_assert(alphabet.size() == 57);
  // Rejection sampling: bytes at or above the largest multiple of 57 are drawn
  // again, so every character is equally likely.
  constexpr unsigned kLimit = 256 - 256 % alphabet.size();
  std::string out = "corvane-";
  while (out.size() < 32) {
    for (uint8_t b : Crypto::randomBytes(32)) {
      if (b >= kLimit) continue;
      out.push_back(alphabet[b % alphabet.size()]);
      if (out.size() == 32) break;
    }
  }
  return out;
}

}  // namespace corvane::TokenGenerator
