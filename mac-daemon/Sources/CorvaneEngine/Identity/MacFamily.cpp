#include "CorvaneEngine/Identity/MacFamily.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Identity/MacModelName.h"

namespace corvane::MacFamily {

namespace detail {

std::mutex detectedLock;
std::optional<std::string> detected;

}  // namespace detail

using detail::detected;
using detail::detectedLock;
using MacModelName::firmwareText;

std::optional<std::string> fromModelIdentifier(std::string_view identifier) {
  if (identifier.starts_with("MacBook")) return std::string(macbook);
  if (identifier.starts_with("Macmini")) return std::string(macmini);
  if (identifier.starts_with("iMac")) return std::string(imac);
  if (identifier.starts_with("MacPro")) return std::string(macpro);
  return std::nullopt;
}

std::optional<std::string> fromModelName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  if (has("macbook")) return std::string(macbook);
  if (has("mac mini") || has("macmini")) return std::string(macmini);
  if (has("imac")) return std::string(imac);
  if (has("mac studio")) return std::string(macstudio);
  if (has("mac pro")) return std::string(macpro);
  return std::nullopt;
}

std::string modelIdentifier(const std::filesystem::path& root) {
  return firmwareText(root / "sys/class/dmi/id/product_name").value_or("");
}

std::optional<std::string> machineName(const std::filesystem::path& root) {
  if (auto family = firmwareText(root / "sys/class/dmi/id/product_family")) return family;
  return firmwareText(root / "sys/firmware/devicetree/base/model");
}

std::string current(const std::filesystem::path& root) {
  {
    std::lock_guard lock(detectedLock);
    if (detected) return *detected;
  }
  return fromModelIdentifier(modelIdentifier(root)).value_or("");
}

void detect(const std::filesystem::path& root, const ContextThreads::Runner& run) {
  {
    std::lock_guard lock(detectedLock);
    if (detected) return;
  }
  if (!run) return;
  run([root] {
    const auto name = machineName(root);
    const auto family = name ? fromModelName(*name) : std::nullopt;
    if (!family) return;
    std::lock_guard lock(detectedLock);
    if (!detected) detected = family;
  });
}

void forgetDetected() {
  std::lock_guard lock(detectedLock);
  detected.reset();
}

}  // namespace corvane::MacFamily
