#include "TethraKit/Assistant/StreamedText.h"

namespace tethra {

void StreamedText::begin(int64_t id, std::string text) {
  texts.insert_or_assign(id, std::move(text));
  ids.insert(id);
}

void StreamedText::append(int64_t id, std::string_view piece) {
  auto it = texts.find(id);
  if (it != texts.end()) it->second.append(piece);
}

std::optional<std::string> StreamedText::end(int64_t id) {
  ids.erase(id);
  auto it = texts.find(id);
  if (it == texts.end()) return std::nullopt;
  std::string text = std::move(it->second);
  texts.erase(it);
  return text;
}

const std::string* StreamedText::text(int64_t id) const {
  auto it = texts.find(id);
  return it == texts.end() ? nullptr : &it->second;
}

void StreamedText::clear() {
  ids.clear();
  texts.clear();
}

}  // namespace tethra
