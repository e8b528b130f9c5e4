#pragma once
// The state behind the Dock's folder tile: the folder it shows, its icon
// while closed, whether the stack is closed, loading, open or closing, the
// stack or its failure, and the items' thumbnails. While open the stack is
// fetched again every 2 s, so new downloads appear without a watcher on the
// Mac. Everything runs on the client's main strand; every result that comes
// after a wait must match the generation it started under, and each task
// holds the model weakly.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Client/Observed.h"
#include "TethraKit/Desk/DockFolder.h"
#include "TethraKit/Files/FindClient.h"

namespace tethra {

namespace dock_folder_detail {
// Holds the registrar so that it exists before the observable fields.
struct Registrar {
  std::shared_ptr<ObservationRegistrar> registrar_ = ObservationRegistrar::make();
};
struct RefreshTask;
}  // namespace dock_folder_detail

class DockFolderModel : public std::enable_shared_from_this<DockFolderModel>,
                        private dock_folder_detail::Registrar {
  struct Private {};

 public:
  using Duration = corvane::HostClock::duration;
  using Work = boost::asio::awaitable<void>;
  using Client = std::shared_ptr<DockFolderClient>;
  static constexpr Duration standardRefreshEvery = std::chrono::seconds(2);
  static constexpr Duration standardCloseTakes = std::chrono::milliseconds(320);

  static std::shared_ptr<DockFolderModel> make(boost::asio::any_io_executor main,
                                               Duration refreshEvery = standardRefreshEvery,
                                               Duration closeTakes = standardCloseTakes);
  DockFolderModel(Private, boost::asio::any_io_executor main, Duration refreshEvery, Duration closeTakes);
  ~DockFolderModel();
  DockFolderModel(const DockFolderModel&) = delete;
  DockFolderModel& operator=(const DockFolderModel&) = delete;

  const std::shared_ptr<ObservationRegistrar>& registrar() const { return registrar_; }

  Observed<std::optional<DockFolderStack>> stack;
  Observed<std::optional<DockFolderFailure>> failure;
  Observed<bool> isOpen;
  Observed<bool> isMounted;
  Observed<bool> isLoading;
  Observed<KitImage> icon;
  Observed<std::map<std::string, KitImage>> thumbnails;

  Duration refreshEvery() const { return refreshEvery_; }
  Duration closeTakes() const { return closeTakes_; }
  const std::optional<std::string>& path() const { return path_; }
  int64_t generation() const { return generation_; }

  // Points the tile at a folder (another folder closes at once and clears the tile), then loads a missing icon.
  Work show(std::string path, Client client);
  // The folder's icon for the closed tile, when it has none and nothing is open or loading.
  Work loadIcon(Client client);
  // Fetches the stack, opens it (a failure opens it too) and keeps it fresh.
  Work open(Client client, int64_t capacity);
  // With `animated` the view stays mounted for `closeTakes`.
  void close(bool animated);
  // The tile's tap: closes what is mounted or loading, opens otherwise.
  Work toggle(Client client, int64_t capacity);
  KitImage thumbnail(const FindItem& item) const;

 private:
  using Result = std::variant<FindPage, FindError>;
  void apply(const Result& result, const Client& client, int64_t capacity);
  void fetchThumbnails(const DockFolderStack& fresh, const Client& client);
  static Work keepFresh(std::weak_ptr<DockFolderModel> weak, std::string path, std::weak_ptr<DockFolderClient> client,
                        int64_t capacity, int64_t generation, std::shared_ptr<dock_folder_detail::RefreshTask> task);
  void cancelRefresh();

  boost::asio::any_io_executor main_;
  std::optional<std::string> path_;
  int64_t generation_ = 0;
  std::shared_ptr<dock_folder_detail::RefreshTask> refreshing_;
  Duration refreshEvery_;
  Duration closeTakes_;
};

}  // namespace tethra
