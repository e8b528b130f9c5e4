#pragma once
// The precision labs of the viewers: at most one lab child per viewer, its
// window once found, and the tabs that show lab windows. Opening starts (or
// reuses) the child on the main queue and looks for its window five times,
// 250 ms apart (a child whose window never shows is ended, and the device hears nothing); closing, the child's
// exit, the lab tab's closing and the viewer's departure all end the lab and clear its entries.
//
// A viewer that leaves while its lab is still opening would leave the child
// behind: the opening checks that the viewer is still there after starting
// the child and after finding its window, and ends the child otherwise.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneEngine/Input/PrecisionLabWindow.h"
#include "CorvaneEngine/Server/ViewerLink.h"

namespace corvane {

class SerialQueue;
class SerialTasks;

class PrecisionLabs : public std::enable_shared_from_this<PrecisionLabs> {
 public:
  static constexpr int listings = 5;
  static constexpr HostClock::duration listingGap = std::chrono::milliseconds(250);

  struct Services {
    std::function<void(const std::string&)> log;
    std::function<void(ViewerId, const ServerMessage&)> send;
    std::function<bool(ViewerId)> isAgent;
    // The viewer's link still stands.
    std::function<bool(ViewerId)> present;
    // The Mac's windows; a listing that fails is an empty one.
    std::function<boost::asio::awaitable<std::vector<WindowInfo>>()> listWindows;
    std::function<void(std::vector<WindowInfo>)> setWindowCache;
    // The tab that shows a window, if any.
    std::function<std::optional<int64_t>(int64_t windowId)> tabShowing;
    // Closes a tab without a watcher; run as a job of the serial chain.
    std::function<boost::asio::awaitable<void>(int64_t tabId)> closeTab;
  };

  // `lab` may be none: then no lab can be started.
  static std::shared_ptr<PrecisionLabs> make(SerialQueue& main, SerialTasks& serial,
                                             std::shared_ptr<PrecisionLabWindow> lab, Services services);

  // Starts the opening on the main queue; the assistant's requests are ignored.
  void open(ViewerId viewer);
  // The viewer asked to close its lab, or left.
  void close(ViewerId viewer);
  // The child of this pid exited.
  void closeProcess(int32_t pid);
  void closeWindow(int64_t windowId);
  // Tab opening: the viewer's lab window now shows in this tab.
  void noteTab(ViewerId viewer, int64_t tabId);
  // Tab closing: a lab tab closed, so its lab ends.
  void tabClosed(int64_t tabId);
  // The two halves of that: the tab's entry and every viewer's entries for its
  // lab window leave the tables (the window is answered), and the window closes.
  std::optional<int64_t> takeTab(int64_t tabId);
  void closeOnMain(int64_t windowId);

  std::optional<int64_t> window(ViewerId viewer) const;
  std::optional<int32_t> process(ViewerId viewer) const;
  std::map<int64_t, int64_t> labTabs() const { return tabs_.get(); }

 private:
  PrecisionLabs(SerialQueue& main, SerialTasks& serial, std::shared_ptr<PrecisionLabWindow> lab, Services services);
  boost::asio::awaitable<void> opening(ViewerId viewer);
  void log(const std::string& line) const;
  void onMain(std::function<void(PrecisionLabWindow&)> fn);
  void queueCloseTab(int64_t tabId);

  SerialQueue& main_;
  SerialTasks& serial_;
  const std::shared_ptr<PrecisionLabWindow> lab_;
  const Services services_;
  Box<std::map<ViewerId, int32_t>> processes_;
  Box<std::map<ViewerId, int64_t>> windows_;
  Box<std::map<int64_t, int64_t>> tabs_;  // tab id → lab window id
};

}  // namespace corvane
