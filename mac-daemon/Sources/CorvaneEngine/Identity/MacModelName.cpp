#include "CorvaneEngine/Identity/MacModelName.h"

#include <optional>
#include <string_view>

#include "CorvaneCore/Files.h"

namespace corvane::MacModelName {

std::optional<std::string> firmwareText(const std::filesystem::path& file) {
  // The kernel's firmware values, which a slow driver may hand over late.
  auto data = Files::read(file, 4096, Files::Links::follow, Files::Special::read);
  if (!data) return std::nullopt;
  constexpr std::string_view edges(" \t\r\n\v\f\0", 7);
  const auto first = data->find_first_not_of(edges);
  if (first == std::string::npos) return std::nullopt;
  const auto last = data->find_last_not_of(edges);
  return data->substr(first, last - first + 1);
}

std::string read(const std::filesystem::path& root) {
  if (auto product = firmwareText(root / "sys/class/dmi/id/product_name")) return *product;
  if (auto model = firmwareText(root / "sys/firmware/devicetree/base/model")) return *model;
  return "Mac";
}

}  // namespace corvane::MacModelName
