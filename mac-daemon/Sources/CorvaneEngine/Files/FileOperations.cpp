#include "CorvaneEngine/Files/FileOperations.h"

#include <re2/re2.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <system_error>
#include <utility>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneEngine/Files/FileManager.h"
#include "CorvaneEngine/Files/FinderTrash.h"
#include "CorvaneEngine/Folders/Deadline.h"
#include "platform/FileFacts.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;
using FPath = std::filesystem::path;

template <class... F>
struct FileOpVisit : F... {
  using F::operator()...;
};
template <class... F>
FileOpVisit(F...) -> FileOpVisit<F...>;

bool fileOpsSameIgnoringCase(const std::string& a, const std::string& b) {
  return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

std::string fileOpsLast(const FPath& p) { return p.filename().string(); }

// A directory that is no package; a failed read counts as neither.
bool fileOpsPlainFolder(const FPath& p) {
  auto values = platform::FileFacts::values(p);
  return values && values->isDirectory && !values->isPackage;
}

// The folder's name as the file manager shows it: its last component here.
std::string fileOpsDisplayName(const FPath& folder) {
  auto name = fileOpsLast(folder);
  return name.empty() ? folder.string() : name;
}

std::string fileOpsPathExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

FileOutcome fileOpsFailed(std::string text) {
  FileOutcome out;
  out.error = std::move(text);
  return out;
}

}  // namespace

FileOperations::FileOperations(FolderPolicy policy, Trasher trasher)
    : policy_(std::move(policy)), trasher_(std::move(trasher)) {
  if (!trasher_) {
    auto with = FinderTrash::defaults(policy_, nullptr, nullptr);
    trasher_ = [with](const std::vector<Path>& items) { return FinderTrash::move(items, with); };
  }
}

// ---------------------------------------------------------------- helpers

bool FileOperations::exists(const Path& item) {
  struct stat st {};
  return ::lstat(item.c_str(), &st) == 0;
}

FolderResult<std::string> FileOperations::validName(std::string_view name) {
  std::string clean(jr::trimmed(name));
  if (clean.empty()) return FolderError(std::string(emptyName));
  if (clean.find('/') != std::string::npos || clean.find(':') != std::string::npos)
    return FolderError(std::string(slashOrColon));
  if (clean.starts_with('.')) return FolderError(std::string(dotName));
  if (clean.size() > maxNameBytes) return FolderError(std::string(longName));
  // A NUL would end the name early in every system call.
  if (clean.find('\0') != std::string::npos) return FolderError(std::string(slashOrColon));
  // A line break, a tab or a tag character would make the name show as something else, in a
  // listing as in the log.
  if (jr::holdsHiddenCharacter(clean)) return FolderError(std::string(hiddenCharacters));
  return clean;
}

FolderError FileOperations::conflict(std::string_view name, const Path& folder) {
  return FolderError("an item named " + std::string(name) + " already exists in " + fileOpsDisplayName(folder));
}

FolderResult<std::string> FileOperations::firstFree(std::string_view stem, std::string_view ext, const Path& folder) {
  for (int k = 1; k <= maxNumbered; ++k) {
    std::string candidate(stem);
    if (k > 1) candidate += " " + std::to_string(k);
    if (!ext.empty()) candidate += "." + std::string(ext);
    if (!exists(folder / candidate)) return candidate;
  }
  return FolderError("no free name for " + std::string(stem) + " in " + fileOpsLast(folder));
}

std::pair<std::string, std::string> FileOperations::nameParts(std::string_view name, bool isPlainFolder) {
  if (isPlainFolder) return {std::string(name), ""};
  auto ext = fileOpsPathExtension(name);
  if (ext.empty()) return {std::string(name), ""};
  return {std::string(name.substr(0, name.size() - ext.size() - 1)), ext};
}

std::pair<std::string, std::string> FileOperations::nameParts(const Path& item) {
  return nameParts(fileOpsLast(item), fileOpsPlainFolder(item));
}

std::pair<std::string, std::string> FileOperations::copyParts(const Path& item) {
  static const RE2 copyName(R"((.+) copy( \d+)?)");
  auto [stem, ext] = nameParts(item);
  std::string base;
  if (RE2::FullMatch(stem, copyName, &base)) return {base + " copy", ext};
  return {stem + " copy", ext};
}

// ---------------------------------------------------------------- items and folders

FolderOutcome FileOperations::existing(std::string_view path) const {
  auto item = policy_.item(path);
  if (!item) return item;
  if (!exists(item.value())) return FolderError(std::string(noSuchItem) + fileOpsLast(item.value()));
  return item;
}

FolderOutcome FileOperations::existingFolder(std::string_view path) const {
  auto expanded = policy_.expanded(path);
  if (!expanded) return expanded;
  auto url = FolderPolicy::resolved(expanded.value());
  if (!policy_.allows(url)) return FolderError(std::string(FolderPolicy::outside));
  if (!fileOpsPlainFolder(url)) return FolderError(std::string(notFolder) + fileOpsLast(url));
  return url;
}

FolderOutcome FileOperations::uploadFolder(std::string_view path) const {
  // Judged with hidden folders open first, so that one is refused as hidden.
  const FileOperations opened(policy_.withHiddenOpen(true), {});
  auto folder = opened.existingFolder(path);
  if (!folder) return folder;
  const auto& url = folder.value();
  const Path base = policy_.isInside(url, policy_.home()) ? policy_.home() : policy_.volumes();
  for (const auto& part : url.lexically_relative(base)) {
    if (part.native().starts_with('.') && part.native() != "." && part.native() != "..")
      return FolderError(std::string(hiddenFolder));
  }
  return existingFolder(path);
}

// ---------------------------------------------------------------- operations

FolderResult<FileOutcome> FileOperations::rename(std::string_view path, std::string_view name) const {
  auto item = existing(path);
  if (!item) return item.error();
  auto clean = validName(name);
  if (!clean) return clean.error();
  const Path& url = item.value();
  const Path folder = url.parent_path();
  const Path target = folder / clean.value();
  FileOutcome out;
  out.path = target.string();
  if (fileOpsLast(target) == fileOpsLast(url)) {
    out.path = url.string();
    return out;
  }
  if (!fileOpsSameIgnoringCase(fileOpsLast(target), fileOpsLast(url)) && exists(target))
    return conflict(clean.value(), folder);
  willChange(target);
  if (auto failure = FileManager::move(url, target)) return FolderError(failure->reason);
  out.touched.insert(folder.string());
  return out;
}

std::optional<FolderError> FileOperations::checkMoves(const std::vector<Path>& items, const Path& folder) const {
  // The first item, in the order asked, whose name another item shares.
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (std::size_t j = 0; j < items.size(); ++j) {
      if (j != i && fileOpsSameIgnoringCase(fileOpsLast(items[i]), fileOpsLast(items[j])))
        return FolderError("two items named " + fileOpsLast(items[i]) + " can't go to the same folder");
    }
  }
  for (const auto& item : items) {
    if (policy_.isInside(folder, item)) return FolderError(fileOpsLast(item) + " can't go inside itself");
    if (exists(folder / item.filename())) return conflict(fileOpsLast(item), folder);
  }
  return std::nullopt;
}

FolderResult<FileOutcome> FileOperations::move(const std::vector<std::string>& paths, std::string_view to) const {
  auto folder = existingFolder(to);
  if (!folder) return folder.error();
  const Path& dest = folder.value();
  std::vector<Path> items;
  for (const auto& path : paths) {
    auto item = existing(path);
    if (!item) return item.error();
    items.push_back(item.value());
  }
  std::vector<Path> moving;
  for (const auto& item : items) {
    if (item.parent_path() != dest) moving.push_back(item);
  }
  if (auto refused = checkMoves(moving, dest)) return *refused;
  for (const auto& item : moving) {
    const Path target = dest / item.filename();
    willChange(target);
    if (auto failure = FileManager::move(item, target)) return FolderError(failure->reason);
  }
  FileOutcome out;
  if (!items.empty()) out.path = (dest / items.front().filename()).string();
  out.touched.insert(dest.string());
  for (const auto& item : items) out.touched.insert(item.parent_path().string());
  return out;
}

FolderResult<FileOutcome> FileOperations::newFolder(std::string_view in, const std::optional<std::string>& name) const {
  auto folder = existingFolder(in);
  if (!folder) return folder.error();
  const Path& parent = folder.value();
  std::string chosen;
  if (name) {
    auto clean = validName(*name);
    if (!clean) return clean.error();
    if (exists(parent / clean.value())) return conflict(clean.value(), parent);
    chosen = clean.value();
  } else {
    auto free = firstFree("untitled folder", "", parent);
    if (!free) return free.error();
    chosen = free.value();
  }
  const Path target = parent / chosen;
  willChange(target);
  if (auto failure = FileManager::createFolder(target)) return FolderError(failure->reason);
  FileOutcome out;
  out.path = target.string();
  out.touched.insert(parent.string());
  return out;
}

FolderResult<FileOutcome> FileOperations::duplicate(const std::vector<std::string>& paths) const {
  std::vector<Path> items;
  for (const auto& path : paths) {
    auto item = existing(path);
    if (!item) return item.error();
    items.push_back(item.value());
  }
  FileOutcome out;
  for (const auto& item : items) {
    const auto [stem, ext] = copyParts(item);
    const Path folder = item.parent_path();
    auto name = firstFree(stem, ext, folder);
    if (!name) return name.error();
    const Path target = folder / name.value();
    willChange(target);
    if (auto failure = FileManager::copy(item, target)) return FolderError(failure->reason);
    if (!out.path) out.path = target.string();
  }
  for (const auto& item : items) out.touched.insert(item.parent_path().string());
  return out;
}

FileOutcome FileOperations::trash(const std::vector<std::string>& paths) const {
  // Each path gives the item's URL or why it cannot go.
  std::vector<std::variant<Path, std::string>> checked;
  std::vector<Path> urls;
  for (const auto& path : paths) {
    auto expanded = policy_.expanded(path);
    if (!expanded) {
      checked.emplace_back(expanded.error().reason);
      continue;
    }
    const Path& e = expanded.value();
    const Path url = FolderPolicy::resolved(e.parent_path()) / e.filename();
    const bool deepEnough = std::distance(e.begin(), e.end()) > 1;  // more than the root
    if (!deepEnough || !policy_.allows(url.parent_path()) || !policy_.allows(url)) {
      checked.emplace_back(std::string(FolderPolicy::outside));
      continue;
    }
    if (!exists(url)) {
      checked.emplace_back(std::string(noSuchItem) + fileOpsLast(url));
      continue;
    }
    checked.emplace_back(url);
    urls.push_back(url);
  }
  const auto stayed = urls.empty() ? std::map<Path, std::string>() : trasher_(urls);

  std::vector<std::string> entries;
  FileOutcome out;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The path's last component as sent, trailing slashes aside ("Old/" names "Old").
    std::string_view sent = paths[i];
    while (sent.size() > 1 && sent.back() == '/') sent.remove_suffix(1);
    const auto display = FPath(sent).filename().string();
    if (const auto* reason = std::get_if<std::string>(&checked[i])) {
      entries.push_back(display + " (" + *reason + ")");
      continue;
    }
    const auto& url = std::get<Path>(checked[i]);
    if (auto it = stayed.find(url); it != stayed.end()) {
      entries.push_back(display + " (" + it->second + ")");
      continue;
    }
    out.touched.insert(url.parent_path().string());
  }
  if (!entries.empty()) {
    std::string text(notTrashed);
    for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? ", " : "") + entries[i];
    out.error = std::move(text);
  }
  if (entries.size() < paths.size()) out.touched.insert(policy_.trash().string());
  return out;
}

bool FileOperations::touchesTrash(const std::set<std::string>& touched) const {
  for (const auto& path : touched) {
    for (const auto& place : policy_.homeTrashes()) {
      if (path == place.url.string()) return true;
    }
  }
  bool onVolume = false;
  for (const auto& path : touched) onVolume = onVolume || policy_.isInside(Path(path), policy_.volumes());
  if (!onVolume) return false;
  const auto places = policy_.trashPlaces();
  for (const auto& path : touched) {
    for (const auto& place : places) {
      if (path == place.url.string()) return true;
    }
  }
  return false;
}

FileOutcome FileOperations::perform(const FileOperation& op) const {
  auto unwrap = [](FolderResult<FileOutcome> result) {
    return result ? std::move(result.value()) : fileOpsFailed(result.error().reason);
  };
  FileOutcome out = std::visit(
      FileOpVisit{
          [&](const FileOperation::Rename& r) { return unwrap(rename(r.path, r.name)); },
          [&](const FileOperation::Move& m) { return unwrap(move(m.paths, m.to)); },
          [&](const FileOperation::NewFolder& n) { return unwrap(newFolder(n.in, n.name)); },
          [&](const FileOperation::Duplicate& d) { return unwrap(duplicate(d.paths)); },
          [&](const FileOperation::Trash& t) { return trash(t.paths); },
          [&](const FileOperation::Download&) { return fileOpsFailed(std::string(downloadElsewhere)); },
          [&](const FileOperation::Paste&) { return fileOpsFailed(std::string(pasteElsewhere)); },
      },
      op.value);
  if (touchesTrash(out.touched)) out.touched.insert(std::string(trashPath));
  return out;
}

boost::asio::awaitable<FileOutcome> FileOperations::perform(FileOperation op, HostClock::duration limit,
                                                            std::function<void(std::function<void()>)> runner) const {
  std::function<FolderResult<FileOutcome>()> work = [self = *this, op = std::move(op)] {
    return FolderResult<FileOutcome>(self.perform(op));
  };
  FolderError failure{std::string(stillAtIt)};
  auto result = co_await Deadline::run<FileOutcome>(limit, std::move(failure), std::move(work), std::move(runner));
  if (!result) co_return fileOpsFailed(result.error().reason);
  co_return std::move(result.value());
}

// ---------------------------------------------------------------- paste

FolderResult<std::vector<FileOperations::Path>> FileOperations::copySources(
    const std::vector<std::string>& paths) const {
  std::vector<Path> out;
  for (const auto& path : paths) {
    auto item = existing(path);
    if (!item) return item.error();
    if (!policy_.allows(FolderPolicy::resolved(item.value()))) return FolderError(std::string(FolderPolicy::outside));
    out.push_back(item.value());
  }
  return out;
}

FolderResult<std::pair<FileOperations::Path, std::vector<FileOperations::Path>>> FileOperations::pasteTarget(
    const std::vector<Path>& sources, PasteOrigin origin, std::string_view into) const {
  auto folder = existingFolder(into);
  if (!folder) {
    // A destination that is not there is missing, not something other than a folder.
    if (auto expanded = policy_.expanded(into)) {
      const auto url = FolderPolicy::resolved(expanded.value());
      if (policy_.allows(url) && !exists(url)) return FolderError(std::string(noSuchItem) + fileOpsLast(url));
    }
    return folder.error();
  }
  const Path& dest = folder.value();
  std::vector<Path> accepted;
  for (const auto& source : sources) {
    Path url;
    if (origin == PasteOrigin::universalClipboard) {
      url = source.lexically_normal();
      if (!exists(url)) return FolderError(std::string(noSuchItem) + fileOpsLast(url));
    } else {
      auto item = policy_.item(source.string());
      if (!item) return item.error();
      url = item.value();
      if (!exists(url)) return FolderError(std::string(noSuchItem) + fileOpsLast(url));
      if (!policy_.allows(FolderPolicy::resolved(url))) return FolderError(std::string(FolderPolicy::outside));
    }
    if (FolderPolicy::isInside(dest, url, true)) return FolderError(fileOpsLast(url) + " can't go inside itself");
    accepted.push_back(std::move(url));
  }
  return std::make_pair(dest, std::move(accepted));
}

FileOutcome FileOperations::paste(const std::vector<Path>& sources, PasteOrigin origin, std::string_view into,
                                  const std::function<void(int)>& copied) const {
  auto target = pasteTarget(sources, origin, into);
  if (!target) return fileOpsFailed(target.error().reason);
  const auto& [dest, accepted] = target.value();
  FileOutcome out;
  out.touched.insert(dest.string());
  int n = 0;
  for (const auto& source : accepted) {
    ++n;
    const auto [stem, ext] = nameParts(source);
    auto name = firstFree(stem, ext, dest);
    std::optional<std::string> failure;
    if (!name) {
      failure = name.error().reason;
    } else {
      const Path landed = dest / name.value();
      willChange(landed);
      if (auto copyFailure = FileManager::copy(source, landed)) {
        failure = copyFailure->reason;
      } else if (!out.path) {
        out.path = landed.string();
      }
    }
    if (failure) {
      out.path.reset();
      out.error = std::move(failure);
      break;
    }
    if (copied) copied(n);
  }
  if (touchesTrash(out.touched)) out.touched.insert(std::string(trashPath));
  return out;
}

}  // namespace corvane
