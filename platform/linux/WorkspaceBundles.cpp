// The workspace's application folders and bundles on Linux: real folders, and
// the information dictionary of a bundle read from its Contents/Info.plist
// (the XML form; only the top-level dictionary's plain values).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/Workspace.h"

namespace platform {

namespace workspace_bundles {

// XML's five named entities and numeric references to ASCII.
std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const auto end = text.find(';', i);
    if (end == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    const auto name = text.substr(i + 1, end - i - 1);
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.size() > 1 && name[0] == '#' && name.size() < 8) {
      const long code = name[1] == 'x' ? std::strtol(std::string(name.substr(2)).c_str(), nullptr, 16)
                                       : std::strtol(std::string(name.substr(1)).c_str(), nullptr, 10);
      if (code > 0 && code < 0x80) out += static_cast<char>(code);
    } else {
      out += text.substr(i, end - i + 1);
    }
    i = end;
  }
  return out;
}

// The top-level dictionary's keys with their text, flag and integer values;
// other values (dates, data, arrays, nested dictionaries) are left out.
PropertyDictionary topLevel(std::string_view plist) {
  PropertyDictionary out;
  int depth = 0;  // <dict> and <array> nesting
  std::optional<std::string> key;
  std::size_t at = 0;
  while ((at = plist.find('<', at)) != std::string_view::npos) {
    const auto close = plist.find('>', at);
    if (close == std::string_view::npos) break;
    std::string_view tag = plist.substr(at + 1, close - at - 1);
    const std::size_t after = close + 1;
    at = after;
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    const bool selfClosing = tag.back() == '/';
    if (selfClosing) tag.remove_suffix(1);
    if (tag == "dict" || tag == "array") {
      if (!selfClosing) ++depth;
      if (depth > 1 || selfClosing) key.reset();
      continue;
    }
    if (tag == "/dict" || tag == "/array") {
      --depth;
      continue;
    }
    if (depth != 1) continue;
    if (tag == "true" || tag == "false") {
      if (key) out.emplace(*key, tag == "true");
      key.reset();
      continue;
    }
    if (tag == "key" || tag == "string" || tag == "integer") {
      const std::string end = "</" + std::string(tag) + ">";
      const auto stop = plist.find(end, after);
      if (stop == std::string_view::npos) break;
      std::string value = unescaped(plist.substr(after, stop - after));
      at = stop + end.size();
      if (tag == "key") {
        key = std::move(value);
        continue;
      }
      if (key && tag == "string") out.emplace(*key, std::move(value));
      if (key && tag == "integer") {
        char* rest = nullptr;
        const long long n = std::strtoll(value.c_str(), &rest, 10);
        if (rest && *rest == '\0' && !value.empty()) out.emplace(*key, static_cast<int64_t>(n));
      }
      key.reset();
      continue;
    }
    key.reset();
  }
  return out;
}

}  // namespace workspace_bundles

std::vector<std::string> Workspace::applicationFolders() {
  std::vector<std::string> out;
  if (const char* home = std::getenv("HOME"); home && *home)
    out.push_back((std::filesystem::path(home) / "Applications").string());
  out.push_back("/Applications");
  out.push_back("/System/Applications");
  return out;
}

std::optional<std::vector<std::string>> Workspace::folderEntries(const std::string& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  return names;
}

std::optional<BundleInfo> Workspace::bundleInfo(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
  BundleInfo bundle;
  std::ifstream in(std::filesystem::path(path) / "Contents" / "Info.plist", std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    bundle.info = workspace_bundles::topLevel(text.str());
  }
  bundle.identifier = textValue(bundle.info.count("CFBundleIdentifier") ? bundle.info["CFBundleIdentifier"]
                                                                          : PropertyValue{});
  if (bundle.identifier && bundle.identifier->empty()) bundle.identifier.reset();
  return bundle;
}

}  // namespace platform
