#include "TethraKit/Voice/AddresseeCheck.h"

#include <unicode/uchar.h>

#include "TethraKit/Voice/VoiceText.h"

namespace tethra::AddresseeCheck {

bool namesHer(std::string_view words) {
  auto pieces = VoiceText::splitWhere(
      words, [](int32_t c) { return u_isUWhiteSpace(c) || u_ispunct(c); }, true);
  std::vector<std::size_t> looked;
  for (std::size_t i = 0; i < pieces.size() && i < 2; ++i) looked.push_back(i);
  for (std::size_t i = pieces.size() >= 2 ? pieces.size() - 2 : 0; i < pieces.size(); ++i) looked.push_back(i);
  for (auto i : looked)
    for (auto name : names)
      if (pieces[i] == name) return true;
  return false;
}

std::string quoted(std::string_view text) {
  auto pieces = VoiceText::splitWhere(text, [](int32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
  });
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) joined += (i ? " " : "") + pieces[i];
  if (VoiceText::characters(joined) > 240) joined = VoiceText::prefix(joined, 240) + "…";
  return "\"" + joined + "\"";
}

namespace detail {

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

std::string instructions(std::string_view situation, std::string_view ownerWords) {
  return joinLines({
      "You are the ears of Rodazi, the owner's voice assistant, on a hands-free call. The owner may also be talking to "
      "other people in the room, on the phone, or thinking aloud. Decide whether the owner's last turn is meant for "
      "Rodazi, and call exactly one tool, saying nothing.",
      "Call ask_rodazi with the owner's words exactly as they said them when they are talking to her: a request, a "
      "question to her, an answer to something she asked, a reply to what she just said, or a remark that clearly "
      "belongs to what she is doing (an addition, a correction or an idea for that task).",
      "Call stop_rodazi when they tell her to stop, wait or cancel.",
      "Call not_for_rodazi when they are talking to someone else, about something that has nothing to do with her or "
      "her task, or thinking aloud. Most talk on a call that does not name her and does not belong to her task is for "
      "the people around the owner: when nothing links it to her, choose not_for_rodazi.",
      "What is going on:",
      std::string(situation),
      "The owner's last turn: " + AddresseeCheck::quoted(ownerWords),
  });
}

}  // namespace detail

}  // namespace tethra::AddresseeCheck
