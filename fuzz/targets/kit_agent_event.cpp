// The device's reader of the Mac's assistant events, and the transcript's state
// machine behind it: any object is read or refused without a crash, and any
// event applied to a transcript keeps its bounds and strictly rising line ids.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Assistant/AgentTranscript.h"

namespace {
void check(const tethra::AgentTranscript& t) {
  if (t.lines.size() > tethra::AgentTranscript::maxLines) std::abort();
  int64_t last = 0;
  for (const auto& l : t.lines) {
    if (l.id <= last) std::abort();
    last = l.id;
  }
  if (!t.lines.empty() && t.nextId <= last) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = corvane::jr::parseObject(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  (*parsed)["type"] = "agent_event";
  auto event = tethra::AgentEvent::fromJson(*parsed);
  if (!event) return 0;
  corvane::HostClock::WallTime at(std::chrono::hours(500'000));
  // The event twice on a fresh transcript, then after a streamed piece and a question.
  tethra::AgentTranscript t;
  t = std::move(t).applying(*event, at).applying(*event, at);
  check(t);
  tethra::AgentEvent delta;
  delta.kind = tethra::AgentEvent::Kind::delta;
  delta.text = "piece";
  tethra::AgentTranscript u = tethra::AgentTranscript{}.saying("go", at).applying(delta, at).applying(*event, at);
  check(u);
  (void)u.openQuestion();
  (void)u.liveCardIds(at);
  (void)u.suggestionsLiveId();
  return 0;
}
