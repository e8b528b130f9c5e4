#include "CorvaneEngine/Files/FileOpener.h"

#include "CorvaneCore/Files.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "CorvaneEngine/Folders/FolderPolicy.h"
#include "platform/Workspace.h"

namespace corvane {

namespace {

std::string openerLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Standardized, every link resolved; a missing tail kept.
std::filesystem::path openerResolved(const std::filesystem::path& p) { return FolderPolicy::resolved(p); }

std::string openerExtension(const std::filesystem::path& url) {
  const auto name = url.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

const std::set<std::string>& FileOpener::runnableExtensions() {
  static const std::set<std::string> out = {
      "app",      "command", "sh",       "tool",    "terminal",     "workflow", "action",
      "pkg",      "mpkg",    "scpt",     "applescript", "fileloc",  "webloc",   "inetloc",
      "mobileconfig", "dmg", "jar",      "prefpane", "saver",       "shortcut", "wflow"};
  return out;
}

const std::set<std::string>& FileOpener::executorApps() {
  static const std::set<std::string> out = {"com.apple.terminal",     "com.googlecode.iterm2", "com.apple.scripteditor2",
                                            "com.apple.automator",    "com.apple.installer",   "com.apple.shortcuts"};
  return out;
}

FileOpener::FileOpener(std::shared_ptr<platform::Workspace> workspace, FolderPolicy policy)
    : workspace_(std::move(workspace)), policy_(std::move(policy)), home_(openerResolved(policy_.home())) {}

bool FileOpener::isExecutableFile(const Path& url) {
  std::error_code ec;
  if (!std::filesystem::exists(url, ec) || std::filesystem::is_directory(url, ec)) return false;
  return ::access(url.c_str(), X_OK) == 0;
}

bool FileOpener::runs(const Path& url, bool isExecutable) {
  if (isExecutable) return true;
  for (const auto& part : url)
    if (runnableExtensions().contains(openerLower(openerExtension(part)))) return true;
  return false;
}

std::optional<std::string> FileOpener::libraryRefusal(const Path& url, const Path& home) {
  const Path library = home / "Library";
  if (!FolderPolicy::isInside(url, library, true)) return std::nullopt;
  for (const char* open : {"Mobile Documents", "CloudStorage", "Mail", "Containers/com.apple.mail"})
    if (FolderPolicy::isInside(url, library / open, true)) return std::nullopt;
  return "the owner's Library folder is not opened: " + url.string();
}

std::optional<std::string> FileOpener::refusal(const Path& url, const std::optional<std::string>& app,
                                               bool isExecutable, const Path& home) {
  const auto ext = openerLower(openerExtension(url));
  if (runnableExtensions().contains(ext) || (isExecutable && ext.empty()))
    return "Rodazi opens documents, not programs, scripts or installers: " + url.filename().string();
  if (auto refused = libraryRefusal(url, home)) return refused;
  if (app && executorApps().contains(openerLower(*app)))
    return *app + " runs what it opens; open the file with a viewer or editor instead";
  return std::nullopt;
}

void FileOpener::open(std::string_view path, bool reveal, const std::optional<std::string>& app,
                      Completion completion) const {
  const std::string expanded = Paths::expandingTilde(path, home_.string());
  if (!expanded.starts_with('/') || expanded.find('\0') != std::string::npos) {
    completion("the path must be absolute: " + std::string(path));
    return;
  }
  const Path url = openerResolved(Path(expanded));
  // Exact components, letter case included.
  if (!FolderPolicy::isInside(url, home_, false)) {
    completion("only files in the owner's folders can be opened: " + std::string(path));
    return;
  }
  if (policy_.hidesNamed(expanded)) {
    completion(std::string(FolderPolicy::hiddenClosed));
    return;
  }
  // A reveal only shows where the item is: the Library's rule is for opening.
  if (reveal) {
    if (workspace_) workspace_->activateFileViewerSelecting({url.string()});
    completion(std::nullopt);
    return;
  }
  if (auto refused = refusal(url, app, isExecutableFile(url), home_)) {
    completion(std::move(refused));
    return;
  }
  if (!workspace_) {
    completion(std::string("the Mac's workspace is not available"));
    return;
  }
  std::optional<std::string> appUrl;
  if (app) {
    appUrl = workspace_->urlForApplication(*app);
    if (!appUrl) {
      completion("no app installed with id " + *app);
      return;
    }
  } else {
    std::error_code ec;
    // A folder opens in the Finder; anything else with its default app.
    appUrl = std::filesystem::is_directory(url, ec) ? workspace_->urlForApplication(std::string(finderBundle))
                                                    : workspace_->urlForApplicationToOpen(url.string());
    if (!appUrl) {
      completion("no app on this Mac opens " + url.filename().string());
      return;
    }
  }
  platform::OpenConfiguration config;
  config.activates = true;
  workspace_->open({url.string()}, *appUrl, config,
                   [completion = std::move(completion)](platform::Result<platform::RunningApplication> opened) {
                     if (opened) {
                       completion(std::nullopt);
                     } else {
                       completion(opened.error().description);
                     }
                   });
}

}  // namespace corvane
