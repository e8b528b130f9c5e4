#pragma once
// The owner's Trash read and changed through the folder policy's trash
// places: the count of visible items over every place, moving items into the
// home trash, and emptying every place. Pictures are not rendered, the Trash
// is not watched, and the Finder is not asked: moves and deletions are plain
// file operations.
#include "CorvaneEngine/Desk/DeskReaders.h"
#include "CorvaneEngine/Folders/FolderPolicy.h"

namespace corvane {

class FolderTrash final : public TrashReading, public DeskTrashing {
 public:
  explicit FolderTrash(FolderPolicy policy) : policy_(std::move(policy)) {}

  boost::asio::awaitable<TrashInfo> snapshot() override;
  boost::asio::awaitable<std::optional<std::string>> empty() override;
  std::vector<std::string> trash(const std::vector<std::string>& paths, const OnError& onError) override;

  // The names in a folder, hidden ones left out; none when it cannot be listed.
  static std::vector<std::string> visibleNames(const std::filesystem::path& folder);

 private:
  FolderPolicy policy_;
};

}  // namespace corvane
