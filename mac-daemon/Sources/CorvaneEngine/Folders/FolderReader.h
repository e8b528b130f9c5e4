#pragma once
// Turns a device's folder request into one page of a listing: reads the
// folder (or the Trash, or the recent files) under the folder policy and a
// 20-second limit, filters, sorts and pages the entries, and attaches the
// icons the device does not hold yet. It also answers item details, makes
// thumbnails (cached, 300 at most) and keeps the folder watches in step with
// what devices look at.
//
// Blocking reads run on a thread pool of its own (or the given runner), so a
// hung read never holds a caller past the limit; a late result is dropped.
// Thumbnails are decoded on a second pool, the devices asking taking turns.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Transfers/FolderInfo.h"
#include "CorvaneCore/Transfers/FolderWire.h"
#include "CorvaneEngine/Folders/Deadline.h"
#include "CorvaneEngine/Folders/FairLane.h"
#include "CorvaneEngine/Folders/FolderEntry.h"
#include "CorvaneEngine/Folders/FolderPolicy.h"
#include "CorvaneEngine/Folders/FolderWatchers.h"
#include "CorvaneEngine/Folders/RecentsSource.h"

namespace corvane {

struct FolderListing {
  std::string path;
  std::string name;
  std::optional<std::string> parent;
  bool writable = false;
  std::vector<FolderEntry> entries;

  bool operator==(const FolderListing&) const = default;
};

class FolderReader : public std::enable_shared_from_this<FolderReader> {
 public:
  using Path = std::filesystem::path;
  using Entries = FolderResult<std::vector<FolderEntry>>;
  using RenderIcon = std::function<boost::asio::awaitable<std::optional<std::string>>(FolderIconSource)>;
  // `runBlocking`: where its decoding runs, in the asking device's turn.
  using Thumbnailer = std::function<boost::asio::awaitable<std::optional<std::string>>(Path, double side,
                                                                                       Deadline::Runner runBlocking)>;
  // The entries of one folder (with the volumes folder when listing it).
  using DirectoryReader = std::function<Entries(const Path& folder, const std::optional<Path>& disksIn)>;

  static constexpr HostClock::duration listingTimeout = std::chrono::seconds(20);
  static constexpr std::string_view waitingText =
      "the Mac is waiting for the owner to allow Wendrel Host to read that folder (System Settings › Privacy & "
      "Security › Files and Folders)";
  static constexpr std::string_view goneText = "this item is no longer on the Mac";
  static constexpr std::string_view recentsName = "Recents";
  static constexpr std::string_view trashName = "Trash";
  static constexpr std::size_t recentsLimit = 200;
  static constexpr std::size_t thumbnailCapacity = 300;
  static constexpr double defaultThumbnailSide = 160;
  static constexpr double entryIconSide = 96;
  static constexpr double stackIconSide = 192;
  static inline const std::set<std::string, std::less<>> skippedInRecents = {"node_modules"};

  struct Options {
    std::optional<FolderPolicy> policy;       // none: the owner's
    std::shared_ptr<RecentsSource> recents;   // none: find(1) over the home folder
    HostClock::duration timeout = listingTimeout;
    HostClock::duration settle = FolderWatchers::defaultSettle;
    RenderIcon icons;                         // none: pages carry no icons
    Thumbnailer thumbnailer;                  // none: pictures and videos as HEIC
    Deadline::Runner runBlocking;             // none: a pool of two threads belonging to `ctx`
    Deadline::Runner runPictures;             // none: another such pool (none there either: `runBlocking`)
    DirectoryReader directories;              // none: `entries`
    FolderEntry::CloudLookup cloud;           // none: only iCloud placeholders count as not on the Mac
  };

  static std::shared_ptr<FolderReader> make(boost::asio::io_context& ctx, Options options);
  ~FolderReader();

  boost::asio::awaitable<FolderResult<FolderPage>> page(FolderRequest request, std::set<std::string> excluding);
  boost::asio::awaitable<FolderResult<FolderListing>> listing(FolderRequest request);
  boost::asio::awaitable<FolderResult<FolderItemInfo>> itemInfo(std::string path);
  boost::asio::awaitable<std::map<std::string, std::string>> icons(std::vector<FolderIconSource> sources,
                                                                   std::set<std::string> excluding);
  // Pictures are decoded apart from listings, so no listing waits behind them, each asker's
  // (a device's) in turn with the others'.
  boost::asio::awaitable<std::map<std::string, std::string>> thumbnails(std::vector<std::string> paths, double side,
                                                                        std::string asker = {});
  // Follows exactly these real folders (pseudo-folders and relative paths are left out).
  void watch(const std::set<std::string>& paths);

  static FolderResult<FolderListing> folderListing(std::string_view path, const FolderPolicy& policy,
                                                   const DirectoryReader& directories);
  static Entries entries(const Path& folder, const std::optional<Path>& disksIn,
                         const FolderEntry::CloudLookup& cloud = {});
  static FolderResult<FolderListing> trashListing(const FolderPolicy& policy, const DirectoryReader& directories);
  static Entries trashEntries(const std::vector<TrashPlace>& places, const DirectoryReader& directories);
  static std::vector<FolderEntry> recentEntries(const std::vector<std::string>& paths, const FolderPolicy& policy,
                                                const FolderEntry::CloudLookup& cloud = {});
  static FolderResult<FolderItemInfo> itemInfo(std::string_view path, const FolderPolicy& policy,
                                               const FolderEntry::CloudLookup& cloud = {});
  // The mounted disk a link directly inside `folder` stands for.
  static std::optional<Path> diskBehind(const Path& item, const Path& folder);
  // Path, modification time (shortest exact decimal, at least one decimal)
  // and, unless it is 160, the side.
  static std::string thumbnailKey(const std::string& path, double modified, double side);

  const FolderPolicy& policy() const { return policy_; }
  FolderWatchers& watchers() { return *watchers_; }
  ThumbnailCache thumbnailCache() const { return thumbnailCache_.get(); }

 private:
  FolderReader(boost::asio::io_context& ctx, Options options);
  boost::asio::awaitable<std::optional<std::string>> thumbnail(std::string path, double side, const std::string& asker);
  template <class T>
  boost::asio::awaitable<FolderResult<T>> limited(std::function<FolderResult<T>()> work);

  const FolderPolicy policy_;
  std::shared_ptr<RecentsSource> recents_;
  const HostClock::duration timeout_;
  RenderIcon renderIcon_;
  Thumbnailer thumbnailer_;
  Deadline::Runner runBlocking_;
  std::shared_ptr<FairLane> pictures_;
  FolderEntry::CloudLookup cloud_;
  DirectoryReader directories_;
  std::shared_ptr<FolderWatchers> watchers_;
  Box<ThumbnailCache> thumbnailCache_;
  struct Pool;
};

}  // namespace corvane
