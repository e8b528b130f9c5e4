#include "VornTurnActivity/PushEnvironment.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/MainBundle.h"

namespace tethra::PushEnvironment {

namespace pt = boost::property_tree;

namespace {

// The entry that follows <key>`key`</key> in a property-list dictionary, whose
// children alternate a key and its value: its tag names the value's type.
const pt::ptree::value_type* dictEntry(const pt::ptree& dict, std::string_view key) {
  for (auto it = dict.begin(); it != dict.end(); ++it) {
    if (it->first != "key") continue;
    auto value = std::next(it);
    if (value == dict.end()) return nullptr;
    if (it->second.data() == key) return &*value;
    it = value;
  }
  return nullptr;
}

std::optional<std::string> dictText(const pt::ptree& dict, std::string_view key) {
  const auto* entry = dictEntry(dict, key);
  if (!entry || entry->first != "string") return std::nullopt;
  return entry->second.data();
}

std::optional<std::vector<uint8_t>> readAll(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::string_view fromProfile(std::span<const uint8_t> profile) {
  const std::string_view bytes(reinterpret_cast<const char*>(profile.data()), profile.size());
  const auto start = bytes.find("<?xml");
  if (start == std::string_view::npos) return production;
  constexpr std::string_view end = "</plist>";
  const auto stop = bytes.find(end, start);
  if (stop == std::string_view::npos) return production;
  pt::ptree tree;
  try {
    std::istringstream in(std::string(bytes.substr(start, stop + end.size() - start)));
    pt::read_xml(in, tree);
  } catch (const std::exception&) {
    return production;
  }
  const auto plist = tree.get_child_optional("plist");
  if (!plist) return production;
  // The property list's one top-level value must be a dictionary.
  const pt::ptree* top = nullptr;
  for (const auto& [name, child] : *plist) {
    if (name == "<xmlattr>" || name == "<xmlcomment>") continue;
    if (top || name != "dict") return production;
    top = &child;
  }
  if (!top) return production;
  const auto* entitlements = dictEntry(*top, "Entitlements");
  if (!entitlements || entitlements->first != "dict") return production;
  auto environment = dictText(entitlements->second, "aps-environment");
  if (!environment) environment = dictText(entitlements->second, "com.apple.developer.aps-environment");
  return environment && *environment == "development" ? sandbox : production;
}

std::string_view of(const std::filesystem::path& bundle) {
  for (const auto& candidate : {bundle / "embedded.mobileprovision", bundle / "Contents" / "embedded.provisionprofile"})
    if (auto bytes = readAll(candidate)) return fromProfile(*bytes);
  return production;
}

std::filesystem::path mainBundle() {
  if (auto bundle = platform::mainBundleFolder()) return *bundle;
  // A program outside a package (tethra, a test) is its own folder.
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

std::string_view current() {
  static const std::string_view value = of(mainBundle());
  return value;
}

}  // namespace tethra::PushEnvironment
