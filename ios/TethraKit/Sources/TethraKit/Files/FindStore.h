#pragma once
// The state behind one view of the Mac's folders: the folder shown, the pages
// of its entries loaded so far, sort order and filter, history, selection,
// places, thumbnails, the loading flag and the last failure text. It lives on
// the client's main strand; its fields are observable and announce only real
// changes (the thumbnail cache, which has no equality, on every assignment).
// Answers that come after the store moved on are dropped by a generation
// stamp; its delayed work runs in tasks that hold it weakly.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Client/Observed.h"
#include "TethraKit/Desk/FileDragPayload.h"
#include "TethraKit/Files/ClipboardSync.h"
#include "TethraKit/Files/FindClient.h"
#include "TethraKit/Files/FindDrag.h"
#include "TethraKit/Files/FindImageCache.h"
#include "TethraKit/Files/FindPaths.h"
#include "TethraKit/Files/FindPlaces.h"
#include "TethraKit/Files/FolderPaste.h"

namespace platform {
class UserDefaults;
}

namespace tethra {

struct FindTiming {
  using Duration = corvane::HostClock::duration;
  Duration filterDelay = std::chrono::milliseconds(250);
  Duration thumbnailCoalesce = std::chrono::milliseconds(60);
  Duration emptySettle = std::chrono::seconds(1);
  static FindTiming standard() { return {}; }
};

namespace find_store_detail {
// Holds the registrar so that it exists before the observable fields.
struct Registrar {
  std::shared_ptr<ObservationRegistrar> registrar_ = ObservationRegistrar::make();
};
struct Task;
}  // namespace find_store_detail

class FindStore : public std::enable_shared_from_this<FindStore>, private find_store_detail::Registrar {
  struct Private {};

 public:
  using Work = boost::asio::awaitable<void>;
  static constexpr std::size_t thumbnailLimit = 300;
  static constexpr std::size_t thumbnailBatch = 40;
  static constexpr std::size_t prefetchMargin = 20;

  // Nothing is sent to the Mac until start().
  static std::shared_ptr<FindStore> make(boost::asio::any_io_executor main, std::shared_ptr<FindClient> client,
                                         std::string path, FindSort sort, FindTiming timing,
                                         std::shared_ptr<platform::UserDefaults> defaults);
  FindStore(Private, boost::asio::any_io_executor main, std::shared_ptr<FindClient> client, std::string path,
            FindSort sort, FindTiming timing, std::shared_ptr<platform::UserDefaults> defaults);
  ~FindStore();
  FindStore(const FindStore&) = delete;
  FindStore& operator=(const FindStore&) = delete;

  const std::shared_ptr<ObservationRegistrar>& registrar() const { return registrar_; }

  Observed<std::string> path;
  // The last page received, without its entries (they are in `items`).
  Observed<std::optional<FindPage>> page;
  Observed<std::vector<FindItem>> items;
  Observed<FindSort> sort;
  Observed<std::string> filter;
  Observed<FindHistory> history;
  Observed<std::set<std::string>> selection;
  Observed<DragHiding> dragHiding;
  Observed<std::optional<DragReturn>> dragReturn;
  Observed<bool> isLoading;
  Observed<std::optional<std::string>> error;
  Observed<std::optional<FindItem>> renaming;
  Observed<bool> isSelecting;
  Observed<std::set<std::string>> downloading;
  Observed<std::optional<FindItem>> infoItem;
  Observed<std::optional<FindCloudMove>> pendingCloudMove;
  Observed<std::vector<FindPlace>> places;
  Observed<FindImageCache> thumbnails;
  Observed<FindPaths> locations;
  Observed<FindLayout> layout;
  Observed<bool> sidebarShown;
  Observed<int64_t> navigationToken;
  Observed<FindNavigationDirection> navigationDirection;
  Observed<bool> navigationAnimated;
  // The name the Mac gives the folder "/"; the trail's root title.
  Observed<std::optional<std::string>> rootVolumeName;
  std::function<void()> onForeignDrop;

  const std::shared_ptr<FindClient>& client() const { return client_; }
  const FindTiming& timing() const { return timing_; }
  const FindPreferences& preferences() const { return preferences_; }

  // A second browser on the same client, sort, timing and defaults.
  std::shared_ptr<FindStore> browser(std::optional<std::string> at = std::nullopt) const;
  Work start();
  void close();

  // Lists the folder again from its first page: `pages` pages, or as many as are loaded.
  Work reload(std::optional<int64_t> pages);
  Work receiveChange(std::optional<FindChange> change);
  const std::optional<FindChange>& lastChange() const { return client_->folderChanged(); }
  Work sortBy(FindSort::Field field);
  Work toggleAscending();
  void setFilter(std::string text);
  // The filter as sent: trimmed, none when nothing is left.
  std::optional<std::string> activeFilter() const;
  Work loadMore();
  Work loadMoreIfNeeded(FindItem after);

  std::string title() const;
  bool isWritable() const;
  bool isTrash() const { return path.get() == FindPlace::trashPath; }
  const std::vector<FindItem>& visibleItems() const { return items.get(); }
  std::vector<FindCrumb> trail() const { return FindCrumb::trail(path.get(), rootVolumeName.get()); }

  // ---- navigation, places, selection and the thumbnails in view ----
  Work open(std::string target, bool animated = true, bool clearing = false);
  Work back();
  Work forward();
  Work refresh() { return reload(std::nullopt); }
  Work loadPlaces();
  void movePlace(int64_t from, int64_t to);

  bool isSelected(const FindItem& item) const { return selection.get().count(item.path) != 0; }
  std::vector<FindItem> selectedItems() const;
  void select(const FindItem& item) { selection = std::set<std::string>{item.path}; }
  void toggle(const FindItem& item);
  void deselectAll();

  KitImage icon(const FindItem& item) const;
  KitImage thumbnail(const FindItem& item) const { return thumbnails.get().image(item.path); }
  void appeared(const FindItem& item);
  Work visible(std::vector<std::string> paths);
  static std::vector<std::vector<std::string>> batches(const std::vector<std::string>& paths, std::size_t size);

  FindNavigationDirection direction(const std::string& to) const;
  bool canGoBack() const { return history.get().canGoBack(); }
  bool canGoForward() const { return history.get().canGoForward(); }
  std::optional<bool> macIsDark() const { return client_->macIsDark(); }
  void setLayout(FindLayout value);
  void toggleSidebar();

  // ---- changes to the Mac's files (FindStoreOperations.cpp) ----
  // Each change goes to the Mac first; the listing follows the Mac's answer.
  template <class T>
  using Answer = boost::asio::awaitable<T>;
  static constexpr std::size_t operationBatch = 500;
  static constexpr std::size_t cloudQuestionLimit = 20;
  static constexpr std::string_view slashRefusal = "A name can\u2019t contain \u201C/\u201D.";
  static bool isPath(std::string_view text) { return FileDragPayload::isPath(text); }
  static std::vector<std::string> paths(const std::vector<std::string>& payload) { return FileDragPayload::paths(payload); }
  void beginRename(const FindItem& item);
  void cancelRename();
  Work rename(FindItem item, std::string name);
  void replace(const std::string& oldPath, const FindItem& item);
  Work newFolder();
  Work download(FindItem item);
  std::optional<int64_t> downloadProgress(const FindItem& item) const;
  Work duplicate(std::vector<FindItem> list);
  Work move(std::vector<FindItem> list, std::string to);
  // True when at least one path could be moved there, whatever the Mac answered.
  Answer<bool> move(std::vector<std::string> list, std::string to, FileDragPayload::CloudHints hints);
  Answer<bool> move(std::vector<std::string> list, std::string to);
  // True when the Mac moved at least one batch.
  Answer<bool> sendMove(std::vector<std::string> list, std::string to);
  Work trash(std::vector<FindItem> list);
  Work trashPaths(std::vector<std::string> list);
  bool accepts(const std::vector<std::string>& payload, const std::string& target) const;
  Work drop(std::vector<std::string> payload, std::string target);
  Work emptyTrash();
  std::vector<FindItem> targets(const FindItem& item) const;
  std::string dragPayload(const FindItem& item) const;

  // ---- items only in iCloud moved to another disk ----
  struct CloudCheck {
    std::vector<std::string> cloud;
    bool askedMac = false;
    friend bool operator==(const CloudCheck&, const CloudCheck&) = default;
  };
  Answer<CloudCheck> cloudPaths(std::vector<std::string> list, std::string destination,
                                FileDragPayload::CloudHints hints);
  Work confirmCloudMove();
  void cancelCloudMove();

  // ---- selection, information and eject ----
  std::string selectionTitle() const;
  bool isAllSelected() const;
  bool opensOnDoubleTap() const { return !isSelecting.get(); }
  bool canEditSelection() const;
  std::optional<FindItem> shareableSelection() const;
  void beginSelecting();
  void endSelecting();
  void toggleSelecting();
  void selectAll();
  void tapped(const FindItem& item);
  void backgroundTapped();
  Answer<FindItem> details(FindItem item);
  void showInfo(const FindItem& item) { infoItem = item; }
  void showInfo(bool selected);
  void beginRename(bool selected);
  Work duplicateSelected();
  Work trashSelected();
  static bool isEjectable(std::string_view path);
  Answer<bool> eject(std::string volume);
  Work ejected(std::string volume);
  // The band's hits restricted to the listed entries; an unchanged selection is not assigned.
  void marqueeSelect(const std::set<std::string>& ids);

  // ---- copies and pastes between the device and the Mac (FindStoreClipboard.cpp) ----
  using Fraction = std::function<void(double)>;
  using StageNote = std::function<void(ClipboardTransfer::Stage)>;
  // Brings one Mac file into the batch folder; its local path.
  using FetchStep = std::function<Answer<std::variant<std::filesystem::path, FindError>>(
      std::string path, std::filesystem::path batch, Fraction progress)>;
  // A loaded, writable folder other than the Trash, the recent items and the volumes.
  bool canPasteHere() const;
  // The count the Mac's answer carries; nothing for no paths or a failure (shown).
  Answer<std::optional<int64_t>> copyOnMac(std::vector<std::string> list);
  Answer<bool> pasteFromMac(std::string folder);
  // Each planned item in turn, read from the device's clipboard into a staging
  // folder and sent up; stops when the clipboard's count moves from `captured`.
  // True only when every item landed.
  Answer<bool> upload(std::vector<FolderUpload> uploads, std::string folder, std::shared_ptr<PhoneFileBoard> board,
                      int64_t captured, StageNote stage, Fraction progress);
  // The files brought into a new batch folder and put on the device's
  // clipboard; what the clipboard's put gave.
  Answer<std::optional<int64_t>> copyToDevice(std::vector<std::string> list, DeviceCopyFolders folders,
                                              FetchStep fetch, std::shared_ptr<PhoneFileBoard> board,
                                              Fraction progress);

 private:
  using Fetched = std::variant<std::vector<FindPage>, FindError>;
  boost::asio::awaitable<Fetched> fetch(int64_t pages, uint64_t generation);
  void apply(std::vector<FindItem> entries, FindPage last);
  void arriveIfNeeded();
  Work show(std::string target, FindNavigationDirection going, bool animated, bool clearing);
  Work fetchThumbnails(std::vector<std::string> batch);
  void cancelFilterTask();
  void storePlacesOrder(const std::vector<std::string>& order);
  Answer<std::set<std::string>> cloudOnMac(std::vector<std::string> list);
  // The first failing batch stops the rest; gives the paths of the batches the Mac took.
  Answer<std::vector<std::string>> inBatches(std::vector<std::string> list,
                                             std::function<FindOperation(std::vector<std::string>)> operation);

  boost::asio::any_io_executor main_;
  std::shared_ptr<FindClient> client_;
  FindTiming timing_;
  std::shared_ptr<platform::UserDefaults> defaults_;
  FindPreferences preferences_;
  uint64_t generation_ = 0;
  bool isArriving_ = false;
  std::shared_ptr<find_store_detail::Task> filterTask_;
  std::set<std::string> requestedThumbnails_;
  // The gathered paths in the order they came into view.
  std::vector<std::string> pendingVisible_;
  std::shared_ptr<find_store_detail::Task> visibleTask_;
};

}  // namespace tethra
