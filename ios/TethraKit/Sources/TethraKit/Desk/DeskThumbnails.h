#pragma once
// The desktop's previews, asked of the Mac only for what a view shows: views
// say which item is shown where and how large (`show`), stop showing it
// (`hide`) or leave (`forget`); the wanted pictures are gathered for a short
// settle time, sent in batches of at most 24 with the largest side wanted,
// kept in a cache bounded by cost, and a key the Mac did not deliver is never
// asked again. Everything runs on the client's main strand; the one pump at a
// time holds this object weakly, and the client is held weakly too.
#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Client/Observed.h"
#include "TethraKit/Desk/DeskSnapshot.h"
#include "TethraKit/Files/CostCache.h"
#include "TethraKit/Files/FindClient.h"

namespace tethra {

namespace desk_thumbnails_detail {
// Holds the registrar so that it exists before the observable fields.
struct Registrar {
  std::shared_ptr<ObservationRegistrar> registrar_ = ObservationRegistrar::make();
};
}  // namespace desk_thumbnails_detail

class DeskThumbnails : public std::enable_shared_from_this<DeskThumbnails>,
                       private desk_thumbnails_detail::Registrar {
  struct Private {};

 public:
  using Duration = corvane::HostClock::duration;
  static constexpr std::size_t batch = 24;
  static constexpr std::size_t coverFaces = 3;
  static constexpr int64_t costLimit = 20 * 1048576;
  static constexpr Duration settle = std::chrono::milliseconds(80);
  static constexpr std::chrono::seconds timeout{15};
  static constexpr int64_t fallbackSide = 160;
  static constexpr std::string_view deskPlace = "desk";

  struct Ask {
    std::string path;
    int64_t side = 0;
    std::set<std::string> places;
    friend bool operator==(const Ask&, const Ask&) = default;
  };

  static std::shared_ptr<DeskThumbnails> make(boost::asio::any_io_executor main,
                                              std::weak_ptr<DeskThumbnailClient> client = {},
                                              int64_t costLimit = DeskThumbnails::costLimit,
                                              Duration settle = DeskThumbnails::settle);
  DeskThumbnails(Private, boost::asio::any_io_executor main, std::weak_ptr<DeskThumbnailClient> client,
                 int64_t costLimit, Duration settle);
  DeskThumbnails(const DeskThumbnails&) = delete;
  DeskThumbnails& operator=(const DeskThumbnails&) = delete;

  // An owner that makes this object in its own constructor hands itself over afterwards.
  void setClient(std::weak_ptr<DeskThumbnailClient> client) { client_ = std::move(client); }

  const std::shared_ptr<ObservationRegistrar>& registrar() const { return registrar_; }
  // Owners may raise it to make every reader of image(for:) read again.
  Observed<int64_t> revision;

  // The host's thumbnail when it sent one; otherwise the landed picture of the item's key.
  KitImage image(const DeskItem& item);
  void show(const DeskItem& item, int64_t side, std::string_view place);
  void hide(const DeskItem& item, std::string_view place);
  void forget(std::string_view place);
  // Starts a pump when keys are due (the session calls it when its connection is back).
  void resume();

  std::size_t pending() const { return due(SIZE_MAX).size(); }
  int64_t requests() const { return requests_; }
  int64_t asked() const { return asked_; }
  bool pumping() const { return pumping_; }
  // Always true; reading it makes the reader depend on the landing of that key's picture.
  bool landed(const std::string& key) const;
  const CostCache& cache() const { return cache_; }
  const std::map<std::string, Ask>& asks() const { return asks_; }

  // The path, or the path, a blank and the modification seconds since 1970 as
  // the shortest decimal that reads back the same (a whole number keeps ".0").
  static std::string key(const DeskItem& item);
  // A file is its own face; a stack shows the files among its first three members.
  static std::vector<const DeskItem*> faces(const DeskItem& item);

 private:
  static std::string holder(std::string_view place, std::string_view path);
  static boost::asio::awaitable<void> pumpBody(std::weak_ptr<DeskThumbnails> weak, Duration settle);
  void release(const std::string& holder);
  void pump();
  std::vector<std::string> due(std::size_t most) const;
  void land(const std::string& key, KitImage image);

  boost::asio::any_io_executor main_;
  int64_t requests_ = 0;
  int64_t asked_ = 0;
  std::weak_ptr<DeskThumbnailClient> client_;
  CostCache cache_;
  Duration settle_;
  std::map<std::string, Ask> asks_;
  std::vector<std::string> order_;
  std::map<std::string, std::vector<std::string>> holders_;
  std::set<std::string> inFlight_;
  std::set<std::string> failed_;
  std::set<std::string> fetched_;
  bool pumping_ = false;
};

}  // namespace tethra
