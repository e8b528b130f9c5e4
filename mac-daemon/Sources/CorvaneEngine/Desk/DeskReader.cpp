#include "CorvaneEngine/Desk/DeskReader.h"

#include "platform/FileFacts.h"
#include "platform/UniformTypes.h"

namespace corvane::DeskReader {

std::string lastComponent(const std::filesystem::path& url) {
  std::string text = url.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text == "/") return text;
  const auto slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::optional<DeskEntry> entry(const std::filesystem::path& url, bool screenshots) {
  return entry(url, platform::FileFacts::values(url), screenshots);
}

std::optional<DeskEntry> entry(const std::filesystem::path& url, const std::optional<platform::FileValues>& values,
                               bool /*screenshots*/) {
  const std::string name = lastComponent(url);
  if (name.empty() || skipped.contains(name)) return std::nullopt;
  auto date = [](const std::optional<HostClock::WallTime>& t) { return t ? *t : DeskEntry::distantPast; };
  DeskEntry out;
  out.url = url;
  out.added = values ? date(values->added) : DeskEntry::distantPast;
  out.modified = values ? date(values->modified) : DeskEntry::distantPast;
  constexpr std::string_view placeholder = ".icloud";
  if (name.size() > 1 + placeholder.size() && name.front() == '.' && name.ends_with(placeholder)) {
    out.name = name.substr(1, name.size() - 1 - placeholder.size());
    const auto ext = platform::UniformTypes::pathExtension(out.name);
    if (const auto* type = ext.empty() ? nullptr : platform::UniformTypes::withExtension(ext))
      out.type = std::string(type->identifier);
    out.cloud = true;
    return out;
  }
  if (name.front() == '.') return std::nullopt;
  if (values && values->isHidden) return std::nullopt;
  out.name = name;
  if (values) {
    out.isFolder = values->isDirectory && !values->isPackage;
    out.type = values->contentType;
  }
  return out;
}

}  // namespace corvane::DeskReader
