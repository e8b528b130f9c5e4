#pragma once
// The owner's Desktop as devices see it: the Desktop folder's items and the
// mounted volumes the Finder would show, ordered by the Finder's settings
// into items and stacks, each dressed with its icon, a thumbnail for the
// first members of a stack and the app that opens it, plus the list of those
// apps. The folder is watched and a change is reported once it has been
// quiet for 600 ms; desktop items (direct children only) go to the Trash on
// request.
//
// The entry rules here are shared with the folder browser, so the desk and
// the browser skip and describe items alike.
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
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Records/DeskInfo.h"
#include "CorvaneEngine/Desk/AppIconRenderer.h"
#include "CorvaneEngine/Desk/DeskEntry.h"
#include "CorvaneEngine/Desk/DeskReaders.h"
#include "platform/FileFacts.h"
#include "platform/Workspace.h"

namespace platform {
class MountedVolumes;
}

namespace corvane {

class FolderEventStream;

class DeskReader final : public DeskTrashing, public std::enable_shared_from_this<DeskReader> {
 public:
  using Path = std::filesystem::path;
  // Moves items to the Trash; the failure text of each item that stayed.
  using Trasher = std::function<std::map<Path, std::string>(const std::vector<Path>&)>;
  // The encoded thumbnail bytes of a file fitted into side × side; nothing for other types.
  using Thumbnailer = std::function<std::optional<std::string>(const Path&, int side)>;
  // The iCloud state of an item; nothing when it is not in iCloud.
  using CloudLookup = std::function<std::optional<platform::UbiquitousItemStatus>(const Path&)>;

  static constexpr int thumbnailSide = 192;
  static constexpr std::size_t picturesPerStack = 24;
  static constexpr HostClock::duration settle = std::chrono::milliseconds(600);
  static constexpr std::string_view queueLabel = "com.qorm.vorn.desk";
  static constexpr std::string_view recentsSearch =
      "/System/Library/CoreServices/Finder.app/Contents/Resources/MyLibraries/myDocuments.cannedSearch";
  static constexpr std::string_view outsideDesk = "fora da Mesa (";
  // Names never shown.
  static inline const std::set<std::string, std::less<>> skipped = {".DS_Store", ".localized"};
  // The extended attribute that marks a screen capture, and the Finder's info
  // whose invisible flag hides an item.
  static constexpr const char* screenCaptureAttribute = "com.apple.metadata:kMDItemIsScreenCapture";
  static constexpr const char* finderInfoAttribute = "com.apple.FinderInfo";

  struct Services {
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::MountedVolumes> volumes;
    Trasher trasher;          // none: nothing can be moved
    Thumbnailer thumbnailer;  // none: the folder thumbnails' decoder
    // Whether a device may see the picture at this path (links followed);
    // none: every desk item.
    std::function<bool(const std::string&)> mayShow;
    // Runs the thumbnails' decoding away from the engine's threads; none: where the snapshot runs.
    std::function<void(std::function<void()>)> runBlocking;
  };

  static std::shared_ptr<DeskReader> make(boost::asio::io_context& ctx, Path directory, bool pictures,
                                          Services services);
  ~DeskReader() override;

  const Path& directory() const { return directory_; }

  // The desk now, with the given Finder settings.
  boost::asio::awaitable<DeskInfo> snapshot(FinderDesktopPreferences preferences);
  // The volumes the settings show, then the Desktop's files.
  std::vector<DeskEntry> entries(const FinderDesktopPreferences& preferences) const;
  // Starts watching; `onChange` runs once 600 ms after the last change of a burst.
  void watch(std::function<void()> onChange);
  // Moves direct children of the Desktop to the Trash; the names not moved.
  std::vector<std::string> trash(const std::vector<std::string>& paths, const OnError& onError) override;

  // The shown entries of one folder.
  static std::vector<DeskEntry> files(const Path& folder, const CloudLookup& cloud = {});
  // The volumes that the settings show.
  static std::vector<DeskEntry> volumes(const FinderDesktopPreferences& preferences,
                                        platform::MountedVolumes* mounted);
  // The app that opens an item; nothing for a stack or when none does.
  static std::optional<std::string> opener(const DeskItemInfo& item, platform::Workspace& workspace);

  // The name an item shows by default: its last path component ("/" for the root).
  static std::string lastComponent(const Path& url);
  // The entry of one item, or nothing when it is not shown (skipped names,
  // names beginning with "." other than iCloud placeholders, hidden items).
  // Without `cloud`, only placeholders count as iCloud items.
  static std::optional<DeskEntry> entry(const Path& url, bool screenshots = false);
  static std::optional<DeskEntry> entry(const Path& url, const std::optional<platform::FileValues>& values,
                                        bool screenshots = false, const CloudLookup& cloud = {});
  static bool isScreenCapture(const Path& url);
  static bool isMarkedHidden(const Path& url);

 private:
  DeskReader(boost::asio::io_context& ctx, Path directory, bool pictures, Services services);
  using Openers = std::map<std::string, std::string>;  // bundle id to app path
  boost::asio::awaitable<DeskItemInfo> dress(DeskItemInfo item, Openers& openers);
  boost::asio::awaitable<std::optional<std::string>> icon(const DeskItemInfo& item);
  boost::asio::awaitable<std::optional<std::string>> thumbnail(const DeskItemInfo& item);
  boost::asio::awaitable<std::vector<DeskAppInfo>> appList(const Openers& openers);
  void noticed();

  boost::asio::io_context& ctx_;
  const Path directory_;
  const bool pictures_;
  const Services services_;
  AppIconRenderer icons_;
  Box<std::map<std::string, std::string>> thumbnails_;
  struct Watch;
  std::shared_ptr<Watch> watch_;
};

}  // namespace corvane
