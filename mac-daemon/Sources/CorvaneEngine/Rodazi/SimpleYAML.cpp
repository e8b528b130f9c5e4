#include "CorvaneEngine/Rodazi/SimpleYAML.h"

namespace corvane::SimpleYAML {

std::string unquote(std::string_view text) {
  if (text.size() < 2) return std::string(text);
  const char mark = text.front();
  if ((mark != '"' && mark != '\'') || text.back() != mark) return std::string(text);
  auto inner = text.substr(1, text.size() - 2);
  if (mark == '\'') return std::string(inner);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    out += inner[i];
  }
  return out;
}

}  // namespace corvane::SimpleYAML
