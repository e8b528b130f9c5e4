#pragma once
// The engine's prompts and panels. System prompts and native alerts that the
// prompt watch finds reach the viewers as notices; a viewer answers on the
// card (a tap on the picture, a press of an alert button) or opens the prompt
// as a live tab, which closes when the prompt closes on the Mac. An app's open
// and save panels are offered to the viewers watching its tab, answered by
// them (the assistant only with the owner's approval), and while a panel may
// be on the way or is offered, the tab's video is held still and released
// with a fresh picture afterwards.
//
// Locks: `filePanels`, `filePanelApprovals`, `panelsInFlight` and `reshaping`
// each sit in their own box. `panelsInFlight` is taken before a tab's state,
// never the other way; messages and log lines go out after every lock is
// released. Every task holds the engine weakly and ends once it is gone.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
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
#include "CorvaneCore/Policies/PromptAudience.h"
#include "CorvaneCore/Policies/TabAdoption.h"
#include "CorvaneCore/Policies/WindowSettle.h"
#include "CorvaneCore/Transfers/FilePanel.h"
#include "CorvaneCore/Transfers/FilePanelWire.h"
#include "CorvaneEngine/Bridge/FilePanelService.h"
#include "CorvaneEngine/Core/Viewer.h"
#include "platform/Geometry.h"

namespace platform {
class WindowServer;
}

namespace corvane {

class EngineComponents;
class EngineCore;
class FilePanelDriving;
class InputInjector;
class Tab;
struct AppSheet;
struct AppWindow;
struct ServerMessage;
struct WindowReading;

class SystemPrompts final : public std::enable_shared_from_this<SystemPrompts> {
 public:
  template <class T>
  using Task = boost::asio::awaitable<T>;

  static constexpr HostClock::duration vanishedMemory = std::chrono::seconds(10);
  static constexpr HostClock::duration refusedTouchGap = std::chrono::seconds(2);
  static constexpr HostClock::duration panelCloseFollowUp = std::chrono::milliseconds(600);
  static constexpr HostClock::duration backOnTrackSettle = std::chrono::milliseconds(150);
  static constexpr HostClock::duration verdictRetry = TabAdoption::retryDelay;
  static constexpr HostClock::duration reshapePoll = std::chrono::milliseconds(30);
  static constexpr double shrinkQuality = 0.8;
  static constexpr std::string_view connectionPrefix = "conexão-";
  static constexpr std::string_view promptGoneReason = "the prompt is not on the Mac any more";
  static constexpr std::string_view promptTakenReason = "the prompt is open on another device";
  static constexpr std::string_view promptUncapturedReason = "the prompt could not be captured";

  // Made with the engine, after the tabs, input, video and window events;
  // joins the routes, the watch's operations, the tab rules' prompt hooks, the
  // window events and the departure sequence.
  // The components are the engine's (held weakly); the driver answers the
  // file panels, the injector taps prompts, the window server reads the frames
  // of windows being reshaped.
  static std::shared_ptr<SystemPrompts> make(EngineCore& core, std::weak_ptr<const EngineComponents> engine,
                                             std::shared_ptr<FilePanelDriving> filePanelDriver,
                                             std::shared_ptr<InputInjector> input,
                                             std::shared_ptr<platform::WindowServer> windowServer);
  SystemPrompts(const SystemPrompts&) = delete;
  SystemPrompts& operator=(const SystemPrompts&) = delete;

  // ---- State ------------------------------------------------------------------------
  Box<std::map<int64_t, OpenFilePanel>> filePanels;
  Box<std::map<std::string, FilePanelApprovalRequest>> filePanelApprovals;
  Box<std::set<int64_t>> panelsInFlight;
  // Prompt windows whose reshape is being settled, by window id.
  Box<std::map<int64_t, WindowSettle::Reshape>> reshaping;
  const FilePanelService& filePanelService() const { return *service_; }

  // ---- Notices and prompt tabs (SystemPrompts.cpp) ---------------------------------------
  // The viewers the audience rules choose from: every authenticated viewer but
  // the assistant, in the server's order, with the processes of its tabs.
  std::vector<PromptViewer<uint64_t>> promptViewers() const;
  // Delivers one message of the watch; a prompt's picture is shrunk to the
  // viewer's screen when that switch is on and it saves bytes.
  void sendPromptMessage(const ServerMessage& message, ViewerId viewer) const;
  Task<void> openPromptTab(int64_t windowId, ViewerId viewer);
  Task<void> closePromptTab(int64_t windowId);
  // Windows that vanished less than ten seconds ago.
  std::set<int64_t> recentlyVanished() const;

  // ---- Answers (PromptAnswers.cpp) -------------------------------------------------------
  void tapSystemPrompt(int64_t id, double x, double y, ViewerId viewer);
  void pressSystemDialog(int64_t id, int64_t index, const std::string& title, ViewerId viewer);
  // Whether a touch on the viewer's prompt tab still reaches the prompt (true off prompt tabs).
  bool promptReaches(platform::Point point, ViewerId viewer);
  bool closesFloatingPrompt(int64_t tabId, ViewerId viewer) const;
  // A tap on the viewer's prompt tab whose prompt another window covers:
  // true when the prompt is being brought forward and the tap follows it.
  bool raisesCoveredPrompt(double x, double y, int64_t clicks, uint64_t flags, ViewerId viewer);
  // Whether the watch sent that window's prompt to the viewer and still shows it.
  bool promptShownTo(int64_t windowId, ViewerId viewer) const;

  // ---- Following a prompt tab through moves and resizes (PromptReshape.cpp) -------------------
  // A change report of the prompt window: the first resize holds the tab's
  // video and tells its holders; the capture follows once the frame is quiet.
  void promptReshaping(int64_t windowId, bool resized);
  // The capture saw frames that do not fill the window: a resize, unless one is held already.
  void promptFrameIncomplete(int64_t windowId);
  Task<void> promptSettled(int64_t windowId, WindowSettle::Quiet::Verdict verdict, int64_t seen,
                           HostClock::time_point began);
  // Moves the tab's capture to the frame; false when the capture could not follow.
  Task<bool> followPrompt(std::shared_ptr<Tab> tab, platform::Rect frame);
  // The prompt watch's scan saw the prompt's frame change (used where no reshape watch reports).
  Task<void> promptMoved(int64_t windowId, platform::Rect frame);

  // ---- Waiting for a window's verdict (VerdictWait.cpp) ------------------------------------
  // Calls `then` at most once when the window should open as a tab; never
  // when it floats over its app's tab, nor once the engine is gone.
  void awaitVerdict(const AppWindow& window, HostClock::time_point deadline, int tries, std::function<void()> then);

  // ---- File panels (FilePanels.cpp) -------------------------------------------------------
  void notePanelWindow(const AppWindow& window);
  void noteSheet(const AppSheet& sheet);
  void notePanel(const FilePanel& panel, int64_t id, const std::string& app, int64_t pid, std::optional<int64_t> tab);
  std::vector<ViewerId> filePanelRecipients(std::optional<int64_t> tab) const;
  Task<void> offerFilePanel(int64_t id, OpenFilePanel record, std::vector<ViewerId> to);
  void reofferFilePanels(ViewerId viewer, int64_t tab);
  void forgetFilePanelViewer(ViewerId viewer);
  // Forgets a closed panel and tells everyone; false when `id` was no known panel.
  bool panelClosed(int64_t id);
  // The known panels of an app, in ascending id order.
  std::vector<int64_t> filePanelsOf(int64_t pid) const;
  static FilePanelNotice notice(int64_t id, const OpenFilePanel& record, bool pending);

  // ---- Panel answers and approvals (FilePanelActions.cpp) ------------------------------------
  void personFilePanel(ViewerId viewer, const std::string& requestId, std::optional<int64_t> panel,
                       const FilePanelAction& action);
  void agentFilePanel(ViewerId viewer, const std::string& requestId, std::optional<int64_t> panel,
                      const FilePanelAction& action);
  void answerFilePanelApproval(const std::string& id, const std::string& text);

  // ---- Held video (FilePanels.cpp) ------------------------------------------------------
  void panelStarting(int64_t pid);
  // The app's window or sheet was described or abandoned.
  void panelPassed(int64_t pid);
  void settleFrozen(int64_t pid);

 private:
  SystemPrompts(EngineCore& core, std::weak_ptr<const EngineComponents> engine,
                std::shared_ptr<FilePanelDriving> filePanelDriver, std::shared_ptr<InputInjector> input,
                std::shared_ptr<platform::WindowServer> windowServer);
  void join();
  bool isAgent(ViewerId viewer) const;
  std::string who(ViewerId viewer) const;
  void send(ViewerId viewer, const ServerMessage& message) const;
  void log(const std::string& line) const;
  void openFailed(ViewerId viewer, int64_t windowId, std::string_view reason) const;
  std::set<int64_t> agentHeldTabIds() const;
  std::vector<std::shared_ptr<Tab>> tabsOf(int64_t pid) const;
  std::shared_ptr<Tab> promptTabOf(int64_t windowId) const;
  void watchFilePanel(int64_t id, OpenFilePanel record);
  void thaw(const std::shared_ptr<Tab>& tab, int64_t pid);
  void answerPanel(ViewerId viewer, const std::string& requestId, std::optional<int64_t> panel,
                   std::optional<FilePanelError> error, std::optional<std::string> question = std::nullopt) const;
  Task<void> runFilePanel(std::string requestId, int64_t panel, FilePanelAction action, ViewerId viewer);
  void showPanelOnVideo(int64_t panel, ViewerId viewer);
  void startSettle(int64_t windowId, platform::Rect from, HostClock::time_point began);
  void verdictAnswer(const AppWindow& window, HostClock::time_point deadline, int tries, std::function<void()> then,
                     const WindowReading& reading);

  std::weak_ptr<const EngineComponents> engine_;
  EngineCore& core_;
  std::shared_ptr<FilePanelService> service_;
  const std::shared_ptr<InputInjector> input_;
  const std::shared_ptr<platform::WindowServer> windowServer_;
};

}  // namespace corvane
