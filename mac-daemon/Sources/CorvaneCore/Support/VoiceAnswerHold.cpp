#include "CorvaneCore/Support/VoiceAnswerHold.h"

#include "CorvaneCore/Records/RecordText.h"

namespace corvane {

std::vector<VoiceAnswerHold::Output> VoiceAnswerHold::release(std::string text) {
  std::vector<Output> out;
  if (!heldReply) return out;
  IslandEvent shown = *heldReply;
  shown.text = text;
  out.emplace_back(Island{std::move(shown)});
  if (pushes) out.emplace_back(Push{std::move(text)});
  for (auto& e : held) out.emplace_back(Island{std::move(e)});
  *this = VoiceAnswerHold{};
  return out;
}

std::vector<VoiceAnswerHold::Output> VoiceAnswerHold::reply(const IslandEvent& event, bool push,
                                                            HostClock::time_point at) {
  auto out = flush();
  heldReply = event;
  pushes = push;
  held.clear();
  deadline = at + wait;
  return out;
}

std::vector<VoiceAnswerHold::Output> VoiceAnswerHold::flush() {
  if (!heldReply) return {};
  return release(heldReply->text.value_or(""));
}

std::vector<VoiceAnswerHold::Output> VoiceAnswerHold::later(const IslandEvent& event) {
  if (!heldReply) return {Island{event}};
  held.push_back(event);
  return {};
}

std::vector<VoiceAnswerHold::Output> VoiceAnswerHold::spoken(std::string_view text) {
  auto words = records::trimmed(text);
  if (!heldReply || words.empty()) return {};
  return release(std::string(words));
}

std::vector<VoiceAnswerHold::Output> VoiceAnswerHold::expire(HostClock::time_point at) {
  if (!deadline || at < *deadline || !heldReply) return {};
  return flush();
}

}  // namespace corvane
