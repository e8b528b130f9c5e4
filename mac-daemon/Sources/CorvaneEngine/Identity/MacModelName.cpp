#include "CorvaneEngine/Identity/MacModelName.h"

#include <optional>
#include <string_view>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Terminal/TerminalText.h"

namespace corvane::MacModelName {

std::optional<std::string> firmwareText(const std::filesystem::path& file) {
  // The kernel's firmware values, which a slow driver may hand over late.
  auto data = Files::read(file, 4096, Files::Links::follow, Files::Special::read);
  if (!data) return std::nullopt;
  // Read as UTF-8 with every invalid sequence replaced, so what is told (the
  // announcement, the iCloud entry) is always text; then white space and
  // zero characters go from both ends.
  const std::string text = TerminalText::repaired(*data);
  std::string_view kept = text;
  for (std::size_t before = kept.size() + 1; kept.size() != before;) {
    before = kept.size();
    kept = jr::trimmed(kept);
    while (!kept.empty() && kept.front() == '\0') kept.remove_prefix(1);
    while (!kept.empty() && kept.back() == '\0') kept.remove_suffix(1);
  }
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

std::string read(const std::filesystem::path& root) {
  if (auto product = firmwareText(root / "sys/class/dmi/id/product_name")) return *product;
  if (auto model = firmwareText(root / "sys/firmware/devicetree/base/model")) return *model;
  return "Mac";
}

}  // namespace corvane::MacModelName
