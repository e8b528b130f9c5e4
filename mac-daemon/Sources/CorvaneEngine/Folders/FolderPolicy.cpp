#include "CorvaneEngine/Folders/FolderPolicy.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "CorvaneCore/Files.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"

namespace corvane {

namespace {

using FPath = std::filesystem::path;

// The C library stops at a NUL while the checks judge the whole text, so a
// path holding one would be judged as one path and acted on as another.
bool folderPolicyHasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }
bool folderPolicyHasNul(const FPath& p) { return folderPolicyHasNul(std::string_view(p.native())); }

// "." and ".." removed lexically, no trailing separator except on the root.
FPath folderPolicyStandard(const FPath& p) {
  auto s = p.lexically_normal().native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return FPath(std::move(s));
}

std::vector<std::string> folderPolicyComponents(const FPath& p) {
  std::vector<std::string> out;
  for (const auto& c : folderPolicyStandard(p)) {
    if (!c.empty()) out.push_back(c.native());
  }
  return out;
}

bool folderPolicySameName(const std::string& a, const std::string& b, bool foldsCase) {
  if (a == b) return true;
  if (!foldsCase) return false;
  return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

std::optional<std::vector<FPath>> folderPolicyListFolder(const FPath& folder) {
  std::error_code ec;
  const auto items = Files::folderItems(folder, ec);
  if (ec) return std::nullopt;
  std::vector<FPath> out;
  for (const auto& item : items) out.push_back(item.path());
  return out;
}

}  // namespace

FolderPolicy::FolderPolicy(const Path& home, const Path& volumes, const std::optional<Path>& trash, uint32_t uid,
                           bool foldsCase)
    : home_(resolved(home)),
      volumes_(resolved(volumes)),
      trash_(resolved(trash ? *trash : home_ / std::string(TrashPlaces::homeTrash))),
      uid_(uid),
      foldsCase_(foldsCase),
      lister_(folderPolicyListFolder) {
  for (auto place : TrashPlaces::home(home_, trash_)) {
    place.url = resolved(place.url);
    homeTrashes_.push_back(std::move(place));
  }
}

FolderPolicy FolderPolicy::owner() { return owner(platform::mountedVolumesFolder()); }

FolderPolicy FolderPolicy::owner(const platform::MountedVolumes* disks) {
  if (!disks) return owner();
  // An empty folder would hold every path of the machine.
  const auto folder = disks->folder();
  return owner(folder.empty() ? platform::mountedVolumesFolder() : folder);
}

FolderPolicy FolderPolicy::owner(const Path& volumes) {
  // Linux disks keep names that differ only in letter case apart.
  FolderPolicy policy(Paths::home(), volumes, std::nullopt, static_cast<uint32_t>(::getuid()), false);
  const auto defaults = platform::openStandardDefaults();
  return policy.withHiddenOpen(defaults && defaults->flag(hiddenOpenKey).value_or(false));
}

FolderPolicy FolderPolicy::withHiddenOpen(bool open) const {
  FolderPolicy copy = *this;
  copy.hiddenOpen_ = open;
  return copy;
}

FolderPolicy FolderPolicy::withVolumesLister(FolderLister lister) const {
  FolderPolicy copy = *this;
  copy.lister_ = std::move(lister);
  return copy;
}

FolderPolicy::Path FolderPolicy::resolved(const Path& url) {
  Path standard = folderPolicyStandard(url);
  if (folderPolicyHasNul(standard)) return standard;
  std::error_code ec;
  const bool exists = std::filesystem::exists(standard, ec);
  if (!exists && folderPolicyComponents(standard).size() >= 2) {
    return resolved(standard.parent_path()) / standard.filename();
  }
  auto real = std::filesystem::canonical(standard, ec);
  if (ec) return standard;
  return real;
}

FolderOutcome FolderPolicy::expanded(std::string_view path) const {
  if (folderPolicyHasNul(path)) return FolderError(std::string(outside));
  std::string text;
  if (path == "~") {
    text = home_.native();
  } else if (path.starts_with("~/")) {
    text = home_.native();
    text.append(path.substr(1));
  } else {
    text = std::string(path);
  }
  if (!text.starts_with('/')) return FolderError(std::string(notAbsolute) + std::string(path));
  return folderPolicyStandard(Path(text));
}

bool FolderPolicy::isInside(const Path& a, const Path& b, bool foldsCase) {
  auto ca = folderPolicyComponents(a);
  auto cb = folderPolicyComponents(b);
  if (ca.size() < cb.size()) return false;
  for (std::size_t i = 0; i < cb.size(); ++i) {
    if (!folderPolicySameName(ca[i], cb[i], foldsCase)) return false;
  }
  return true;
}

bool FolderPolicy::allows(const Path& url) const {
  if (folderPolicyHasNul(url)) return false;
  if (isInside(url, home_)) {
    for (const auto& place : homeTrashes_) {
      if (isInside(url, place.url)) return true;
    }
    // Refused in any letter case, whatever the disk does: a Library spelled
    // otherwise may still be the Library.
    if (isInside(url, home_ / "Library", true)) return false;
    return hiddenOpen_ || !isHidden(url);
  }
  return isInside(url, volumes_) && folderPolicyComponents(url).size() > folderPolicyComponents(volumes_).size();
}

bool FolderPolicy::isHidden(const Path& url) const {
  const auto below = folderPolicyComponents(url);
  const auto depth = folderPolicyComponents(home_).size();
  return below.size() > depth && below[depth].starts_with('.');
}

bool FolderPolicy::hides(const Path& url) const {
  if (hiddenOpen_ || folderPolicyHasNul(url) || !isInside(url, home_)) return false;
  for (const auto& place : homeTrashes_)
    if (isInside(url, place.url)) return false;
  return isHidden(url);
}

bool FolderPolicy::hidesNamed(std::string_view path) const {
  auto named = expanded(path);
  if (!named) return false;
  const Path& url = named.value();
  if (hides(url)) return true;
  if (folderPolicyComponents(url).size() >= 2 && hides(resolved(url.parent_path()) / url.filename())) return true;
  return hides(resolved(url));
}

std::string FolderPolicy::closedReason(const Path& url) const {
  return !isInside(url, home_ / "Library", true) && isHidden(url) ? std::string(hiddenClosed) : std::string(noListing);
}

bool FolderPolicy::lists(const Path& url) const {
  if (folderPolicyHasNul(url)) return false;
  return isInside(url, home_) ? allows(url) : true;
}

FolderOutcome FolderPolicy::item(std::string_view path) const {
  auto expandedUrl = expanded(path);
  if (!expandedUrl) return expandedUrl;
  const Path& url = expandedUrl.value();
  if (folderPolicyComponents(url).size() < 2) return FolderError(std::string(outside));
  Path parentUrl = resolved(url.parent_path());
  Path itemUrl = parentUrl / url.filename();
  if (!allows(parentUrl) || !allows(itemUrl)) return FolderError(std::string(outside));
  return itemUrl;
}

FolderOutcome FolderPolicy::target(std::string_view path) const {
  auto named = item(path);
  if (!named) return named;
  const Path reached = resolved(named.value());
  if (!allows(reached)) return FolderError(std::string(outside));
  return reached;
}

FolderOutcome FolderPolicy::folder(std::string_view path) const {
  auto expandedUrl = expanded(path);
  if (!expandedUrl) return expandedUrl;
  Path url = resolved(expandedUrl.value());
  if (!isInside(url, home_) || allows(url)) return url;
  return FolderError(closedReason(url));
}

FolderOutcome FolderPolicy::writableFolder(std::string_view path) const {
  auto expandedUrl = expanded(path);
  if (!expandedUrl) return expandedUrl;
  Path url = resolved(expandedUrl.value());
  if (allows(url)) return url;
  return FolderError(std::string(outside));
}

FolderOutcome FolderPolicy::inspected(std::string_view path) const {
  auto expandedUrl = expanded(path);
  if (!expandedUrl) return expandedUrl;
  const Path& url = expandedUrl.value();
  if (folderPolicyComponents(url).size() < 2) return url;
  Path itemUrl = resolved(url.parent_path()) / url.filename();
  if (isInside(itemUrl, home_) && !allows(itemUrl)) {
    // A hidden item of the home itself makes no entry, so its details are
    // already "no longer on the Mac"; what lies inside it is closed.
    const bool hiddenChild = !isInside(itemUrl, home_ / "Library", true) && isHidden(itemUrl) &&
                             folderPolicyComponents(itemUrl).size() == folderPolicyComponents(home_).size() + 1;
    if (!hiddenChild) return FolderError(closedReason(itemUrl));
  }
  return itemUrl;
}

std::optional<std::string> FolderPolicy::parent(const Path& of) const {
  if (folderPolicyHasNul(of)) return std::nullopt;
  Path url = folderPolicyStandard(of);
  Path up = url.parent_path();
  if (up.empty() || up == url) return std::nullopt;
  if (!isInside(up, home_) || allows(up)) return up.native();
  return std::nullopt;
}

std::vector<TrashPlace> FolderPolicy::trashPlaces() const {
  std::vector<Path> entries;
  if (lister_) {
    if (auto listed = lister_(volumes_)) entries = std::move(*listed);
  }
  std::vector<Path> real;
  real.reserve(entries.size());
  for (const auto& entry : entries) {
    std::error_code ec;
    auto r = std::filesystem::canonical(entry, ec);
    real.push_back(ec ? entry : r);
  }
  return TrashPlaces::all(homeTrashes_, TrashPlaces::volumeRoots(real, volumes_), uid_);
}

}  // namespace corvane
