#include "CorvaneApp/PackageInfo.h"

#include <cctype>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Net/OutsideServices.h"

namespace corvane::PackageInfo {

std::optional<std::string> text(const std::filesystem::path& bundle, std::string_view name) {
  auto plist = Files::read(bundle / "Contents" / "Info.plist", 1 << 20);
  if (!plist) return std::nullopt;
  const std::string key = "<key>" + std::string(name) + "</key>";
  auto at = plist->find(key);
  if (at == std::string::npos) return std::nullopt;
  auto open = plist->find("<string>", at + key.size());
  if (open == std::string::npos) return std::nullopt;
  for (auto i = at + key.size(); i < open; ++i)
    if (!std::isspace(static_cast<unsigned char>((*plist)[i]))) return std::nullopt;
  open += 8;
  auto close = plist->find("</string>", open);
  if (close == std::string::npos || close == open) return std::nullopt;
  return plist->substr(open, close - open);
}

boost::json::object outsideServices(const std::filesystem::path& bundle) {
  boost::json::object info;
  for (auto key : {OutsideServices::cloudKey, OutsideServices::judgeKey, OutsideServices::registryKey,
                   OutsideServices::auditKey, OutsideServices::skillsIndexKey, OutsideServices::registryNameKey,
                   OutsideServices::extraAuthorityKey}) {
    if (auto value = text(bundle, key)) info[key] = *value;
  }
  return info;
}

}  // namespace corvane::PackageInfo
