#include "CorvaneEngine/Identity/MacModelName.h"

#include <optional>
#include <string_view>

#include "CorvaneCore/Files.h"

namespace corvane::MacModelName {

namespace {

// The file's text without white space or zero characters at either end; nothing when that leaves nothing.
std::optional<std::string> trimmedFile(const std::filesystem::path& file) {
  auto data = Files::read(file, 4096);
  if (!data) return std::nullopt;
  constexpr std::string_view edges(" \t\r\n\v\f\0", 7);
  const auto first = data->find_first_not_of(edges);
  if (first == std::string::npos) return std::nullopt;
  const auto last = data->find_last_not_of(edges);
  return data->substr(first, last - first + 1);
}

}  // namespace

std::string read(const std::filesystem::path& root) {
  if (auto product = trimmedFile(root / "sys/class/dmi/id/product_name")) return *product;
  if (auto model = trimmedFile(root / "sys/firmware/devicetree/base/model")) return *model;
  return "Mac";
}

}  // namespace corvane::MacModelName
