#pragma once
// The engine's watcher of windows a device must see although no tab shows
// them: permission and password prompts, native alerts of system processes
// and apps, and the small panels an app floats over a window a device holds
// as a tab. About once a second it lists the Mac's windows, picks out the
// prompts and panels, decides who receives each, and tells those viewers
// (the prompt with its picture, the alert read from it, and that it is gone).
// Its book records what was shown and to whom, so each viewer hears once per
// change. It tells the engine when a prompt moves or leaves and when an app's
// floating panels change, only through the operations it was given.
//
// Locks: every piece of state sits in its own box, changed in short steps;
// none is held across a capture, a read, a send or an operation (the one
// exception is the arrival log line, written under the book lock, so the log
// operation must not call back into the watch).
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Policies/PromptAudience.h"
#include "CorvaneCore/Policies/PromptKind.h"
#include "CorvaneCore/Policies/SystemDialog.h"
#include "CorvaneCore/Policies/SystemPrompt.h"
#include "CorvaneCore/Policies/TrafficLights.h"
#include "CorvaneCore/Policies/WindowKind.h"
#include "CorvaneCore/Records/TabWindow.h"
#include "CorvaneCore/Transfers/FilePanel.h"
#include "CorvaneEngine/Access/SystemDialogReader.h"
#include "platform/Platform.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

struct ServerMessage;
class WindowVerdicts;

class SystemPromptWatch final : public std::enable_shared_from_this<SystemPromptWatch> {
 public:
  using ViewerKey = uint64_t;  // the engine's identity of one viewer connection
  using Person = PromptViewer<ViewerKey>;

  static constexpr HostClock::duration pause = std::chrono::seconds(1);
  static constexpr double pictureQuality = 0.8;
  static constexpr double pictureScale = 2;
  static constexpr double receiverTimeout = 0.5;  // seconds, on the system-wide element

  // One engine tab that shows a window.
  using TabWindow = corvane::TabWindow;

  // One discovered prompt or panel.
  struct Found {
    int64_t id = 0;
    std::string owner;
    std::string title;
    platform::Rect frame;
    bool isProtected = false;
    int64_t pid = 0;
    int64_t layer = 0;
    std::optional<std::set<ViewerKey>> viewers;  // only for a panel: who holds the tabs it lies over
    PromptKind kind = PromptKind::system;
    std::optional<int64_t> basePid;
    bool floating = false;
    bool isAbout = false;
    std::optional<TrafficLights> lights;
  };

  // Any on-screen window as the panel search sees it.
  struct Candidate {
    int64_t id = 0;
    int64_t pid = 0;
    int64_t layer = 0;
    platform::Rect frame;
    std::string owner;
    std::string title;
  };

  // What the accessibility interface told about a candidate.
  struct Seen {
    std::optional<bool> accessible;
    std::optional<WindowKind> kind;
    bool isAbout = false;
    std::optional<TrafficLights> lights;
    std::optional<AXWindowTraits> traits;
    bool isPopover = false;
  };

  // What the engine supplies; each holds the engine weakly and is inert (empty
  // answers, nothing done) once the engine is gone. An unset one is inert too.
  struct Operations {
    std::function<std::vector<Person>()> people;
    std::function<std::vector<TabWindow>()> tabs;
    std::function<void(ViewerKey, const ServerMessage&)> send;
    std::function<void(int64_t windowId)> ended;
    std::function<void(int64_t windowId, platform::Rect frame)> moved;
    std::function<void(int64_t pid)> floatingChanged;
    std::function<std::set<int64_t>()> nativeMenuPids;
    std::function<std::set<int64_t>()> filePanelIds;
    std::function<void(const std::string&)> log;
  };

  // `mac` needs the window server, workspace, accessibility and screen capture;
  // a missing facility reads as an empty answer.
  static std::shared_ptr<SystemPromptWatch> make(boost::asio::io_context& ctx, platform::Platform mac,
                                                 std::shared_ptr<WindowVerdicts> verdicts, Operations operations);
  ~SystemPromptWatch();
  SystemPromptWatch(const SystemPromptWatch&) = delete;
  SystemPromptWatch& operator=(const SystemPromptWatch&) = delete;

  // Starts the scan loop (1 s after each scan ends), which runs while the watch
  // exists; a second call does nothing.
  void start();
  bool running() const;
  // A device asked the Finder to move items to the Trash just now.
  void noteFinderAsk(FinderAsk ask);

  // ---- taps, presses and queries on shown prompts
  // Whether a tap at `point` (global points) would reach the prompt's own window.
  static bool receives(platform::WindowServer& windows, platform::Accessibility& ax, const SystemPrompt& prompt,
                       platform::Point point);
  bool receives(const SystemPrompt& prompt, platform::Point point) const;
  // Drops the stored picture, so the next scan takes a new one and resends.
  void touched(int64_t windowId);
  // The alert `viewer` was shown for that window, when it is in the audience.
  std::optional<SystemDialog> dialog(int64_t windowId, ViewerKey viewer) const;
  boost::asio::awaitable<SystemDialogPress> press(int64_t windowId, int64_t index, std::string title, ViewerKey by);
  // The window ids of the app's floating panels.
  std::vector<int64_t> floatingPanelIds(int64_t pid) const;
  // Whether the window is one of the panels offered over a held tab.
  bool isPanel(int64_t windowId) const;

  // ---- one scan and its parts (public for the tests and the benchmark)
  boost::asio::awaitable<void> scan();
  std::vector<Found> promptWindows(const std::vector<Person>& people);
  bool isSystemProcess(int64_t pid);
  std::string subrole(int64_t windowId, int64_t pid);
  static std::vector<Candidate> candidates(const std::vector<platform::WindowRecord>& list);
  std::vector<Found> tabPanels(const std::vector<platform::WindowRecord>& list);
  std::optional<Seen> seen(const Candidate& candidate);
  static std::optional<Found> panel(const Candidate& candidate, const Seen& view, const std::vector<TabWindow>& holders,
                                    const std::map<int64_t, platform::Rect>& frames);
  static std::string arrival(const Found& found, bool reaches);
  // A still of the window alone at twice its point size, as JPEG; none on failure.
  static boost::asio::awaitable<std::optional<std::vector<uint8_t>>> capture(platform::ScreenCapture& screen,
                                                                             int64_t windowId, platform::Size size);

  // What the book holds now, for the tests.
  std::optional<SystemPrompt> shown(int64_t windowId) const;
  std::set<ViewerKey> sentTo(int64_t windowId) const;
  std::size_t cachedSubroles() const;
  std::size_t cachedSystemPids() const;
  std::size_t lastPanelCount() const;

 private:
  struct Pressed {
    ViewerKey viewer = 0;
    HostClock::time_point at;
  };
  struct Book {
    std::map<int64_t, SystemPrompt> shown;
    std::map<int64_t, std::set<ViewerKey>> sentTo;
    std::set<int64_t> panels;
    std::set<int64_t> floating;
    std::map<int64_t, SystemDialog> dialogs;
    std::map<int64_t, Pressed> pressed;
  };

  SystemPromptWatch(boost::asio::io_context& ctx, platform::Platform mac, std::shared_ptr<WindowVerdicts> verdicts,
                    Operations operations);

  boost::asio::awaitable<void> handle(const Found& found, const std::vector<Person>& people);
  boost::asio::awaitable<std::pair<std::optional<SystemDialog>, bool>> nativeDialog(const Found& found);
  void stuckDialogs();
  std::optional<std::vector<platform::WindowRecord>> windowList() const;

  // The operations, inert when unset.
  std::vector<Person> people() const;
  std::vector<TabWindow> tabs() const;
  void send(ViewerKey viewer, const ServerMessage& message) const;
  void ended(int64_t windowId) const;
  void moved(int64_t windowId, platform::Rect frame) const;
  void floatingChanged(int64_t pid) const;
  std::set<int64_t> nativeMenuPids() const;
  std::set<int64_t> filePanelIds() const;
  void log(const std::string& line) const;

  boost::asio::io_context& ctx_;
  platform::Platform mac_;
  Box<Book> book_;
  struct Loop {
    bool running = false;
  };
  Box<Loop> loop_;
  Box<std::map<int64_t, std::string>> subroles_;
  Box<std::map<int64_t, bool>> systemPids_;
  Box<std::optional<FinderAsk>> finderAsk_;
  Box<std::map<int64_t, Seen>> lastPanels_;
  const Operations ops_;
  std::shared_ptr<WindowVerdicts> verdicts_;
  std::unique_ptr<SystemDialogReader> dialogReader_;
};

}  // namespace corvane
