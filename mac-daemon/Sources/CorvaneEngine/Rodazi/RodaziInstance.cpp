#include "CorvaneEngine/Rodazi/RodaziInstance.h"

#include <fstream>
#include <iterator>

namespace corvane::RodaziInstance {

std::optional<std::string> word(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  const auto blank = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blank);
  if (first == std::string::npos) return std::nullopt;
  const auto last = text.find_last_not_of(blank);
  return text.substr(first, last - first + 1);
}

}  // namespace corvane::RodaziInstance
