#pragma once
// Opening a document on the Mac for the on-Mac assistant, with its default
// app or an app named by bundle id, or revealing it in a Finder window. Only
// the owner's home folder is reached (links resolved first); the home's
// hidden items (unless the owner opened them to devices) and the owner's
// Library (but its mail and cloud-storage folders) are refused for both, since
// what shows on the Mac's screen reaches every watching device; programs,
// scripts and installers and apps that run what they open are refused for an open. Every refusal and
// failure is one sentence handed to the completion; success hands nothing.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "CorvaneEngine/Folders/FolderPolicy.h"

namespace platform {
class Workspace;
}

namespace corvane {

class FileOpener {
 public:
  using Path = std::filesystem::path;
  using Completion = std::function<void(std::optional<std::string>)>;

  static const std::set<std::string>& runnableExtensions();
  static const std::set<std::string>& executorApps();
  static constexpr std::string_view finderBundle = "com.apple.finder";

  // The policy's home is resolved once here; its hidden-items setting is the owner's for devices.
  FileOpener(std::shared_ptr<platform::Workspace> workspace, FolderPolicy policy);

  // Returns at once; the completion runs once: before returning for a
  // refusal or a reveal, from the workspace's completion after an open.
  void open(std::string_view path, bool reveal, const std::optional<std::string>& app, Completion completion) const;

  // Why revealing or opening `url` in the owner's Library is refused, or nothing.
  static std::optional<std::string> libraryRefusal(const Path& url, const Path& home);
  // Why opening `url` (with `app`) is refused, or nothing.
  static std::optional<std::string> refusal(const Path& url, const std::optional<std::string>& app, bool isExecutable,
                                            const Path& home);
  // Whether a device's opening of the already resolved `url` would run
  // something: a runnable extension on it or on any folder holding it (an
  // app's contents), or an execute bit on a file whatever its name. Stricter
  // than the assistant's rule: a device's own files can carry any name.
  static bool runs(const Path& url, bool isExecutable);
  // A device's refusal for such an item, followed by the name it asked for.
  static constexpr std::string_view deviceRefused = "Wendrel opens documents, not programs, scripts or installers: ";
  // A regular file (links followed) this process may execute.
  static bool isExecutableFile(const Path& url);

  const Path& home() const { return home_; }

 private:
  std::shared_ptr<platform::Workspace> workspace_;
  FolderPolicy policy_;
  Path home_;
};

}  // namespace corvane
