#pragma once
// The kit's side of `tethra view`: the session's client on a thread of its
// own (its io_context's one runner), connection rounds as the kit makes them
// again and again while the link is down, the window's actions turned into
// the client's calls on that thread, and a snapshot of what the window shows
// handed to the GUI thread whenever it changes. No Qt here.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "TethraView/ViewWindow.h"

namespace tethra {
class MirrorClient;
}  // namespace tethra

namespace tethra::cli {
class Session;
class TethraState;
}  // namespace tethra::cli

namespace tethra::view {

class ViewSession {
 public:
  static constexpr std::chrono::milliseconds roundLimit{12'000};
  static constexpr std::chrono::milliseconds lookEvery{100};
  // While the host that said it was starting again is away: no advice about a Mac asleep or gone.
  static constexpr std::string_view hostRestarting =
      "The Mac's host is restarting · the view comes back once it is running again";

  // On the GUI thread. `tab` is the tab to bring to the front once connected.
  ViewSession(cli::TethraState& state, std::optional<int64_t> tab);
  ~ViewSession();

  // Makes the client (false, with the reason printed, when no Mac is paired).
  bool prepare();
  const std::shared_ptr<VideoRenderer>& renderer() const { return renderer_; }
  boost::asio::io_context& context();

  // Starts the kit's thread; `publish` gets each new snapshot on that thread.
  void start(std::function<void(ViewSnapshot)> publish);
  // Ends the session: the link is closed and the thread joined.
  void stop();

  // The window's actions; each runs on the kit's thread.
  ViewActions actions();

 private:
  void run();
  void connected();
  // Brings the tab the view was started with to the front once the Mac's
  // list names it, or says that it names none.
  void chooseTab(MirrorClient& c);
  // The front tab's scale keeps the Mac's text readable at the picture area's width, as a device's would.
  void keepReadable(MirrorClient& c);
  // Keeps what the window shows for this device's commands: the tab in front
  // counts as the device's front tab, and a command leaves it in the view's shape.
  void keepShown(MirrorClient& c);
  void post(std::function<void(cli::Session&)> job);
  ViewSnapshot look() const;

  cli::TethraState& state_;
  std::optional<int64_t> tab_;
  std::unique_ptr<cli::Session> session_;
  std::shared_ptr<VideoRenderer> renderer_;
  std::function<void(ViewSnapshot)> publish_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  // kit thread only
  std::optional<ViewSnapshot> published_;
  std::string problem_;
  std::optional<std::pair<int64_t, int64_t>> viewport_;
  bool tabChosen_ = false;
  std::string note_;
  std::optional<std::pair<int64_t, int64_t>> scaleAsked_;  // tab, scale
  std::string macId_;
  // What keepShown kept last: tab, window, area width and height.
  std::optional<std::array<int64_t, 4>> shownKept_;
};

}  // namespace tethra::view
