#include "CorvaneEngine/Identity/MacPlatformUUID.h"

#include <string_view>

#include "CorvaneCore/Files.h"

namespace corvane::MacPlatformUUID {

std::optional<std::string> read(const std::filesystem::path& root) {
  auto data = Files::read(root / "sys/class/dmi/id/product_uuid", 4096);
  if (!data) return std::nullopt;
  constexpr std::string_view edges(" \t\r\n\v\f\0", 7);
  const auto first = data->find_first_not_of(edges);
  if (first == std::string::npos) return std::nullopt;
  const auto last = data->find_last_not_of(edges);
  return data->substr(first, last - first + 1);
}

}  // namespace corvane::MacPlatformUUID
