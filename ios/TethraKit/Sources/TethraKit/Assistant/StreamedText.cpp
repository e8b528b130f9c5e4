#include "TethraKit/Assistant/StreamedText.h"

namespace tethra {

void StreamedText::begin(int64_t id, std::string text) {
  texts[id] = std::move(text);
  ids.insert(id);
}

void StreamedText::append(int64_t id, const std::string& piece) {
  auto it = texts.find(id);
  if (it != texts.end()) it->second += piece;
}

std::optional<std::string> StreamedText::end(int64_t id) {
  ids.erase(id);
  auto it = texts.find(id);
  if (it == texts.end()) return std::nullopt;
  auto text = std::move(it->second);
  texts.erase(it);
  return text;
}

}  // namespace tethra
