// Viewer messages: no input may crash, hang or decode differently twice. Besides the bytes as
// sent, an input that parses to an object is also decoded under a "type" chosen by its first
// byte, so the fuzzer reaches every family's reader without having to find its type string.
#include <boost/json/parse.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/Wire/ClientMessage.h"

namespace {

void check(const std::optional<corvane::ClientMessage>& m, const boost::json::object* source) {
  if (!m) return;
  auto kind = static_cast<std::size_t>(m->kind());
  if (kind >= corvane::ClientKinds::count) std::abort();
  (void)m->requiresDriver();
  (void)m->isPairing();
  (void)m->allowedFromLocal();
  (void)m->isLocalInteraction();
  if (source != nullptr && corvane::ClientMessage::decode(*source) != m) std::abort();  // decoding is pure
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto whole = corvane::ClientMessage::decode(in);
  check(whole, nullptr);
  if (size < 2) return 0;
  boost::json::error_code ec;
  auto v = boost::json::parse(in.substr(1), ec);
  if (ec || !v.is_object()) return 0;
  auto& o = v.as_object();
  auto k = static_cast<corvane::ClientKind>(data[0] % corvane::ClientKinds::count);
  o["type"] = corvane::ClientKinds::wireType(k);
  check(corvane::ClientMessage::decode(o), &o);
  return 0;
}
