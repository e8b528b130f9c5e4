#pragma once
// The changes a device asks for in the owner's folders: rename, move, new
// folder, duplicate, move to the Trash, and paste; the checks of an upload's
// folder and name; the name rules. Every path is a device's text and passes
// the folder policy before the disk is touched; every refusal is a short
// sentence for the owner.
//
// Nothing is ever replaced: a taken name is refused (rename, move, new folder)
// or numbered (duplicate, paste), and the change itself refuses a target that
// appeared after the check (see FileManager). Multi-item requests check all
// they can first; once changes began, a failure stops the run and what was
// done stays.
//
// An immutable value: share it between threads. The members block on the
// disk; `perform` with a limit runs them away from the caller.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Transfers/FolderWire.h"
#include "CorvaneEngine/Folders/FolderError.h"
#include "CorvaneEngine/Folders/FolderPolicy.h"

namespace corvane {

// The end of a file operation or paste.
struct FileOutcome {
  std::optional<std::string> path;   // the item to show afterwards
  std::optional<std::string> error;  // the sentence for the owner
  std::set<std::string> touched;     // folders whose listings changed, "trash:" for the Trash

  bool operator==(const FileOutcome&) const = default;
};

// Where pasted items come from: copied on this Mac (held to the folder
// policy), or from another of the owner's devices (not held to it).
enum class PasteOrigin { mac, universalClipboard };

class FileOperations {
 public:
  using Path = std::filesystem::path;
  // Moves items to the Trash; answers each item that stayed, with the reason.
  using Trasher = std::function<std::map<Path, std::string>(const std::vector<Path>&)>;

  static constexpr HostClock::duration timeout = std::chrono::seconds(20);
  static constexpr HostClock::duration pasteTimeout = std::chrono::seconds(3600);
  static constexpr int maxNumbered = 10'000;
  static constexpr std::size_t maxNameBytes = 255;
  static constexpr std::string_view trashPath = "trash:";

  static constexpr std::string_view emptyName = "the name can't be empty";
  static constexpr std::string_view slashOrColon = "names can't contain / or :";
  static constexpr std::string_view dotName = "names starting with a dot are hidden on the Mac";
  static constexpr std::string_view longName = "the name is too long";
  static constexpr std::string_view hiddenCharacters = "names can't contain tabs, line breaks or invisible characters";
  static constexpr std::string_view noSuchItem = "no such item: ";
  static constexpr std::string_view notFolder = "not a folder: ";
  static constexpr std::string_view hiddenFolder = "files from the device don't go into hidden folders";
  static constexpr std::string_view notTrashed = "these did not go to the Trash: ";
  static constexpr std::string_view downloadElsewhere =
      "a download runs through the cloud downloads, not the file operations";
  static constexpr std::string_view pasteElsewhere =
      "a paste runs through the Mac's clipboard, not the file operations";
  static constexpr std::string_view stillAtIt =
      "the Mac is still at it, or waiting for the owner to allow Wendrel Host to change that folder (System "
      "Settings \u203a Privacy & Security \u203a Files and Folders)";

  // Without a trasher: the Finder's, with the file manager's second try into
  // the trash of each item's disk.
  explicit FileOperations(FolderPolicy policy, Trasher trasher = {});

  const FolderPolicy& policy() const { return policy_; }

  // A test seam: called with the path a change is about to create, just
  // before the change.
  std::function<void(const Path&)> beforeChange;

  // Runs `perform` through `runner` under `limit`; the late result of work
  // that passed the limit is dropped.
  boost::asio::awaitable<FileOutcome> perform(FileOperation op, HostClock::duration limit,
                                              std::function<void(std::function<void()>)> runner) const;
  FileOutcome perform(const FileOperation& op) const;

  FolderResult<FileOutcome> rename(std::string_view path, std::string_view name) const;
  FolderResult<FileOutcome> move(const std::vector<std::string>& paths, std::string_view to) const;
  FolderResult<FileOutcome> newFolder(std::string_view in, const std::optional<std::string>& name) const;
  FolderResult<FileOutcome> duplicate(const std::vector<std::string>& paths) const;
  FileOutcome trash(const std::vector<std::string>& paths) const;
  FolderOutcome uploadFolder(std::string_view path) const;
  FolderOutcome existing(std::string_view path) const;
  FolderOutcome existingFolder(std::string_view path) const;

  // The paste members. The accepted file URLs of items to put on the clipboard.
  FolderResult<std::vector<Path>> copySources(const std::vector<std::string>& paths) const;
  // The destination folder and the accepted sources, in order.
  FolderResult<std::pair<Path, std::vector<Path>>> pasteTarget(const std::vector<Path>& sources, PasteOrigin origin,
                                                                std::string_view into) const;
  // Copies the sources under free names; `copied` hears the count after each copy.
  FileOutcome paste(const std::vector<Path>& sources, PasteOrigin origin, std::string_view into,
                    const std::function<void(int)>& copied) const;

  // The trimmed name, or why it cannot be a name.
  static FolderResult<std::string> validName(std::string_view name);
  static FolderError conflict(std::string_view name, const Path& folder);
  static FolderResult<std::string> firstFree(std::string_view stem, std::string_view ext, const Path& folder);
  // Stem and extension; a plain folder keeps its whole name as the stem.
  static std::pair<std::string, std::string> nameParts(std::string_view name, bool isPlainFolder);
  static std::pair<std::string, std::string> nameParts(const Path& item);
  // The stem and extension of a duplicate: "Report", "Report copy" and "Report copy 4" give "Report copy".
  static std::pair<std::string, std::string> copyParts(const Path& item);
  // Present without following a final link: a dangling link exists.
  static bool exists(const Path& item);

 private:
  std::optional<FolderError> checkMoves(const std::vector<Path>& items, const Path& folder) const;
  bool touchesTrash(const std::set<std::string>& touched) const;
  void willChange(const Path& target) const {
    if (beforeChange) beforeChange(target);
  }

  FolderPolicy policy_;
  Trasher trasher_;
};

}  // namespace corvane
