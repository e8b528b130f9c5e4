// The saved transcript's strict reader: no JSON object may crash it; what it
// accepts has ids below its next id, and comes back through its own saved form
// equal, instants within a microsecond (they are kept as seconds in a double).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Assistant/AgentTranscript.h"

namespace {
bool near(corvane::HostClock::WallTime a, corvane::HostClock::WallTime b) {
  auto d = a > b ? a - b : b - a;
  return d <= std::chrono::microseconds(1);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = corvane::jr::parseObject(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  auto t = tethra::AgentTranscript::fromJson(*parsed);
  if (!t) return 0;
  for (const auto& l : t->lines)
    if (l.id >= t->nextId) std::abort();
  auto again = tethra::AgentTranscript::fromJson(t->json());
  if (!again || again->lines.size() != t->lines.size()) std::abort();
  for (std::size_t i = 0; i < t->lines.size(); ++i) {
    if (!near(again->lines[i].at, t->lines[i].at)) std::abort();
    again->lines[i].at = t->lines[i].at;
  }
  if (again->freeUntil.has_value() != t->freeUntil.has_value()) std::abort();
  if (t->freeUntil) {
    if (!near(*again->freeUntil, *t->freeUntil)) std::abort();
    again->freeUntil = t->freeUntil;
  }
  if (!(*again == *t)) std::abort();
  return 0;
}
