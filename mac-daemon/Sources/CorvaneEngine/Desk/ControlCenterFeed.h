#pragma once
// A device's copy of the Mac's control center: the `controlCenter` request
// opens or closes the view, an opening is answered with a snapshot at once,
// and while any viewer has the view open a feed sends each of them a fresh
// snapshot every 2 s (one read per distinct detail per cycle, only to
// authenticated viewers). The feed ends at the first cycle that finds nobody
// with the view open; an opening that meets that end still gets a feed.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Desk/DeskReaders.h"

namespace corvane {

class ControlCenterFeed : public std::enable_shared_from_this<ControlCenterFeed> {
 public:
  static constexpr HostClock::duration period = std::chrono::seconds(2);

  // Unset control center: empty snapshots.
  static std::shared_ptr<ControlCenterFeed> make(EngineCore& core, std::shared_ptr<ControlCenterReading> controlCenter);

  // The `controlCenter` request of a viewer.
  void request(ViewerId viewer, const client::ControlCenter& m);
  // Starts the feed unless one runs.
  void startControlFeed();
  bool feedRunning() const;
  // Called by a cycle that found nobody, before it clears the feed: lets a test
  // open the view in exactly that moment.
  void afterEmptyLook(std::function<void()> seam) { afterEmptyLook_ = std::move(seam); }

 private:
  ControlCenterFeed(EngineCore& core, std::shared_ptr<ControlCenterReading> controlCenter);
  void join();
  boost::asio::awaitable<ControlCenterInfo> read(std::optional<std::string> detail);
  boost::asio::awaitable<void> openingSnapshot(ViewerId viewer, std::optional<std::string> detail);
  static boost::asio::awaitable<void> feed(std::weak_ptr<ControlCenterFeed> weak, uint64_t generation);
  // One cycle; false when it found nobody with the view open and the feed ended.
  boost::asio::awaitable<bool> cycle(uint64_t generation);
  std::vector<std::pair<ViewerId, std::optional<std::string>>> openViewers() const;

  EngineCore& core_;
  const std::shared_ptr<ControlCenterReading> controlCenter_;
  // The running feed's generation; none while no feed runs.
  Box<std::optional<uint64_t>> controlFeed_;
  Box<uint64_t> generations_{0};
  std::function<void()> afterEmptyLook_;
};

}  // namespace corvane
