#pragma once
// The engine's side of the assistant: who she is to the engine (the
// authenticated connections whose role is exactly "agent") and which tabs are
// hers (the tabs those connections hold), the lookups by which the tab code
// hands a window between her and a person, and the list of her windows that
// devices show as a gallery.
//
// Her hold on windows after a turn (AgentHolds.cpp): when her connection goes
// idle the windows she worked in stay her tabs for the hold time, so that the
// devices still see what she left and she can go on where she stopped. The hold
// box is the presence keeper's (it ends the hold when her connection works
// again); this side starts it, arms its timer, lets the windows go when it runs
// out or the owner takes over, and hands one window to a person who takes it.
//
// The relay (AgentRelay.cpp) is the road between the owner's devices and her
// worker: a device's request goes to the worker wrapped in its context notes,
// and every event of a turn is recorded, sent to the viewers and, when nobody
// watches, handed to the application for a push. Devices on which the owner's
// account hides her get none of it, and their requests are refused.
//
// Her windows (AgentWindows.cpp) are placed in her working frame when she
// opens them and captured where they stand; a watch follows them four times a
// second, restarting the capture when one moves or changes size, and keeps
// her arrow on the Mac. Her touches (AgentAim.cpp) are aimed at her window
// without the owner's cursor when the Mac can deliver input to one window,
// and never press where the host's own panels lie.
//
// The island (AgentIsland.cpp) follows each turn on the owner's lock screen:
// the events of a turn become live-activity events under one ref, and the
// answer to a spoken request is held until the phone has said it.
//
// Her questions to the owner (AgentAsks.cpp): she never unlocks the Mac or
// opens a privacy pane on her own word; the owner's devices are asked and the
// answer decides. Her reads (AgentReads.cpp): the owner's calendars and
// reminders through the host, the judge beside her and the skills service.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/Agent/AgentCard.h"
#include "CorvaneCore/Agent/AgentContextNotes.h"
#include "CorvaneCore/Agent/AgentHistory.h"
#include "CorvaneCore/Agent/CopilotTally.h"
#include "CorvaneCore/Agent/IslandBook.h"
#include "CorvaneCore/Agent/AgentTurnItem.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/Records/AgentWire.h"
#include "CorvaneCore/Rodazi/AgentMode.h"
#include "CorvaneCore/Support/OwnerVoiceprint.h"
#include "CorvaneCore/Support/VoiceAnswerHold.h"
#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneEngine/Agent/AgentRunning.h"
#include "CorvaneEngine/Rodazi/AgentAsks.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Input/AgentAiming.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Core/InlineSerial.h"
#include "CorvaneEngine/Sessions/PresenceRules.h"

namespace platform {
class Accessibility;
class Displays;
class OwnerVoiceprintKeeping;
class Workspace;
}

namespace corvane {

class AgentRunning;
class JudgeShadow;
class CompanionViewer;
class VideoDelivery;
class WindowGeometry;
class WindowInputDelivering;
class Scheduled;
class SkillsService;
struct SkillsReport;
struct PersonalRequest;
struct JudgeRequest;
class SessionArchive;
class ControlCenterReading;
class AgentTurnStore;
class PresenceKeeper;
class SetupState;
class ViewerInput;
class VideoDelivery;
class Tab;
class WindowTabs;

class AgentIntegration : public std::enable_shared_from_this<AgentIntegration> {
 public:
  template <class T>
  using Task = boost::asio::awaitable<T>;

  struct Services {
    // The tab list and its ownership; none reads as no tabs.
    std::function<WindowTabs*()> windowTabs;
    // Where her hold is kept; none reads as not holding.
    std::function<PresenceKeeper*()> presence;
    // Her worker; none: she is not set up on this Mac.
    std::shared_ptr<AgentRunning> worker;
    // The persisted history and its saving; none: events are relayed, not kept.
    Box<AgentHistory>* history = nullptr;
    std::function<void(const AgentHistory&)> persist;
    // The per-conversation archive of turn items; none: nothing is archived.
    std::function<AgentTurnStore*()> turnStore;
    // Where her pointers are kept; none: nothing to forget.
    std::function<ViewerInput*()> viewerInput;
    // The setup state the devices are sent; none: nothing is sent.
    std::function<SetupState*()> setup;
    // The companion sees the owner at the Mac; unset: no.
    std::function<bool()> localIsPresent;
    // The owner's command check (her own connection, devices hiding her); unset: nothing refused.
    std::function<bool(ViewerId, std::string_view what)> refusedFromAgent;
    // False when the question was answered before (the answer is noted); unset: always first.
    std::function<bool(const std::string& questionId)> isFirstAnswer;
    // The Mac's control-center state, for her music and toggles cards; none: sent as she wrote them.
    std::function<std::shared_ptr<ControlCenterReading>()> controlCenter;
    // Notes the viewer as the holder of the voice conversation; unset: nothing noted.
    std::function<void(ViewerId)> noteVoiceHolder;
    // The owner's voiceprint as the Mac keeps it; none: no voiceprint is kept or sent.
    std::shared_ptr<platform::OwnerVoiceprintKeeping> voiceprints;
    // Starts the stream's quality steering over; unset: nothing.
    std::function<void()> resetGovernor;
    // Where her mode is kept between changes; none: it is not saved.
    std::optional<std::filesystem::path> agentModeFile;
    // What her questions and reads reach.
    AgentAskServices asks;
    // The runtime's own store of her conversations, read-only; none: she is not installed.
    std::shared_ptr<SessionArchive> conversationArchive;

    // ---- Her windows and touches ----
    // The per-window input; none: nothing is followed or aimed, her touches take the ordinary path.
    std::shared_ptr<WindowInputDelivering> windowInput;
    // The video path (capture sizes, quality, announcements, stills, last
    // pictures, unwatched tabs, the capture pause) and the geometry (window
    // bounds, waiting for a frame); none: nothing restarted, placed or kept.
    std::function<VideoDelivery*()> video;
    std::function<WindowGeometry*()> geometry;
    // The assistant's own application on the Mac, whose panels she must not press.
    std::function<CompanionViewer*()> companion;
    // The Mac's displays (read on the main queue), apps and accessibility.
    std::shared_ptr<platform::Displays> displays;
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::Accessibility> accessibility;
    // Moves and sizes a window; false when it refused.
    std::function<bool(int64_t pid, int64_t windowId, const platform::Rect& frame)> windowPlacer;
    // Makes her keyboard tab's window the active one of its app.
    std::function<void(ViewerId)> keepAgentWindowInFront;
  };

  // Events that may need a push when nobody watches, and those after which her pointers go.
  static bool isUnattendedKind(AgentEventKind kind);
  static bool endsPointers(AgentEventKind kind);
  static constexpr std::string_view notSetUpText = "Rodazi is not set up on this Mac";

  // The core must outlive the component.
  static std::shared_ptr<AgentIntegration> make(EngineCore& core, Services services);
  AgentIntegration(const AgentIntegration&) = delete;
  AgentIntegration& operator=(const AgentIntegration&) = delete;

  // Her connections, in ascending id.
  std::vector<ViewerId> agentConnections() const;
  // The tabs her connections hold (the desktop tab 0 among them when she holds
  // it). The first reads the whole union from one state of the ownership; the
  // second asks once per connection.
  std::set<int64_t> agentHeldTabIds() const;
  std::set<int64_t> agentTabIds() const;

  // The first tab in list order showing the window, when it is hers; nothing
  // for window 0.
  std::shared_ptr<Tab> agentTab(int64_t showingWindowId) const;
  // The first tab other than the desktop's showing the window, when `than`
  // does not hold it.
  std::shared_ptr<Tab> tabOfAnother(int64_t showingWindowId, ViewerId than) const;
  // Her tabs that show a window, in tab-list order, with the size of their picture.
  std::vector<AgentWindowInfo> agentWindowInfos() const;
  bool agentIsHolding() const;
  // The windows of her tabs while she holds them, in tab-list order; empty otherwise.
  std::vector<int64_t> heldWindowIds() const;
  // One of her connections left: the hold ends.
  void resetAgentHold();

  // ---- Holds (AgentHolds.cpp) ------------------------------------------------------------
  // Her connection reports the end of her turn: the windows it holds (the
  // desktop's aside) are held for the hold time, or her arrow is hidden when
  // there are none; a seat it held is freed.
  void agentWentIdle(ViewerId viewer);
  // The hold's timer: after the hold time the held windows are let go.
  void armHoldTimer();
  // The timer ran out: her tabs are let go with the inactivity reason, when she still holds.
  void letHeldWindowsGo();
  // The hold ends and these tabs close, each (ascending) after its last picture was kept.
  void letHeldWindowsGo(const std::set<int64_t>& held, const std::string& why);
  // A person takes one held tab: it leaves her, and the hold ends with her last one.
  void releaseAgent(int64_t tab, ViewerId takenBy);
  // What she holds, to every viewer and the application's tab list.
  void broadcastHolding();
  // The apps of the windows she holds, in tab-list order ("Zuro" for a tab without a window).
  std::vector<std::string> agentHeldApps() const;

  // What the input handlers ask of her side (her held tabs, from here).
  std::shared_ptr<AgentAiming> aiming();

  // ---- Her windows (AgentWindows.cpp) -----------------------------------------------------
  static constexpr HostClock::duration watchEvery = std::chrono::milliseconds(250);
  // Bounds closer than this in every component are the same place.
  static constexpr double samePlacePoints = 1;
  // A window not yet on any display is tried this often, this far apart.
  static constexpr int noDisplayAttempts = 8;
  static constexpr HostClock::duration noDisplayWait = std::chrono::milliseconds(250);
  static constexpr HostClock::duration restoredHomeLife = std::chrono::seconds(10);
  static constexpr std::string_view followCause = "janela da Rodazi";
  static constexpr std::string_view movedReason = "mudou de lugar";
  static constexpr std::string_view resizedReason = "mudou de tamanho";
  static constexpr std::string_view keyframeReason = "pedido";

  // Whether two frames are the same within a point in each component.
  static bool samePlace(const platform::Rect& a, const platform::Rect& b);
  // A window's width rounded and made even: the nominal width of its in-place tab.
  static int64_t evenWidth(double width);
  // Replaces the watch loop: every 250 ms at most one pass queued on the serial
  // chain, for as long as the engine lives.
  void startAgentWatch();
  bool agentWatchRunning() const;
  // One pass: the driving in-place tab of hers followed and her pointer shown,
  // else the held one's pointer, else her arrow taken off the Mac.
  Task<void> watchAgentWindow();
  std::shared_ptr<Tab> activeAgentInPlaceTab() const;
  std::shared_ptr<Tab> heldAgentInPlaceTab() const;
  // Restarts the in-place capture when the window moved or changed size by a point or more.
  Task<void> followAgentWindow(std::shared_ptr<Tab> tab);
  // Her `keyframe` while her focused tab is in place: followed, refreshed and
  // sent as a still; false leaves it to the ordinary path.
  bool agentKeyframe(ViewerId viewer);
  // Moves a window she opens into her working frame; the frame it has then,
  // or nothing when the window is not known.
  Task<std::optional<platform::Rect>> placeAgentWindow(WindowInfo info);
  // The composite of the window where it stands, tried again while it is on no display.
  Task<CaptureResult<PixelSize>> startInPlaceComposite(std::shared_ptr<Tab> tab, WindowInfo info,
                                                       std::vector<int64_t> excluding, int width, int fps);
  // Her `agentFront`: her focused tab's window raised and its app brought forward.
  void bringAgentAppForward(ViewerId viewer);

  // ---- Her touches (AgentAim.cpp) -----------------------------------------------------------
  static constexpr HostClock::duration clickWait = std::chrono::milliseconds(1500);
  static constexpr HostClock::duration clickLook = std::chrono::milliseconds(20);
  static constexpr HostClock::duration reactAfterLanding = std::chrono::milliseconds(150);
  static constexpr HostClock::duration stepAsideAgain = std::chrono::seconds(3);
  static constexpr HostClock::duration stepAsideWait = std::chrono::milliseconds(600);
  static constexpr HostClock::duration stepAsideLook = std::chrono::milliseconds(20);
  static constexpr int64_t localYieldSeconds = 3;

  // Where one touch of `viewer` at (x, y), fractions of its tab, goes.
  AgentAim agentAim(double x, double y, ViewerId viewer);
  // Her focused tab while it exists and shows a window.
  std::shared_ptr<Tab> agentRoutingTab(ViewerId viewer) const;
  // True once none of her clicks is pending (150 ms after the last landing);
  // false when one was still pending after 1.5 s.
  Task<bool> waitForAgentClicks(ViewerId viewer);
  // Whether the host's widget or her own app's panel covers a screen point;
  // each is asked to step aside (at most every 3 s) and given 0.6 s to go.
  Task<bool> agentPointCovered(platform::Point point);
  // A press the per-window input refused: counted, logged and told to her.
  void refuseAgentPress(const std::string& reason);
  // How she and the owner shared the Mac in the running turn.
  CopilotTally copilotTally() const { return copilotTally_.get(); }

  // ---- Relay (AgentRelay.cpp) -----------------------------------------------------------
  // One request to the worker: recorded, mirrored to the asker's other
  // devices and wrapped in its notes. `from` is none for a request of the
  // host's own (a leftover of the worker).
  void askRodazi(const std::string& text, bool voice, std::optional<int64_t> windowId, std::optional<ViewerId> from);
  // Presence, history and turn store for one event; nothing is sent.
  void recordAgentEvent(AgentEventKind kind, std::optional<std::string> text, std::optional<std::string> image,
                        std::optional<std::string> id, std::vector<std::string> options);
  // Records one event, sends it to every viewer not hiding her and asks for a
  // push when it goes unattended. Her events are relayed one at a time, in the
  // order they come in, and a newcomer's turn state is read and sent between two
  // of them (`sendTurnState`), so that no device hears a turn's state out of order.
  void broadcastAgentEvent(AgentEventKind kind, std::optional<std::string> text, std::optional<std::string> id = {},
                           std::vector<std::string> options = {});
  // To every authenticated viewer and companion but `viewer`, her connections
  // and the devices hiding her.
  void sendToOtherDevices(std::optional<ViewerId> viewer, const ServerMessage& message);
  std::optional<AgentWindowNote> agentWindowNote(int64_t windowId) const;
  // The owner's take-over note waits for the next request; taking clears it.
  void setAgentTakeoverNote(AgentTakeoverNote note);
  std::optional<AgentTakeoverNote> takeAgentTakeoverNote();
  void forgetAgentPointers();
  bool rodaziHidden(ViewerId viewer) const;
  std::set<ViewerId> rodaziHiddenViewers() const;
  std::set<std::string> rodaziHiddenDevices() const { return hiddenDevices_.get(); }
  void setRodaziHiddenDevices(std::set<std::string> ids);
  void switchRodaziMacOrb(bool on, ViewerId from);
  // Her card (AgentCards.cpp): music and toggles filled from the Mac, then logged and broadcast.
  void agentCard(AgentCard card);
  // Kept in the history and the turn, sent to every viewer not hiding her.
  void broadcastAgentCard(const AgentCard& card);
  // The log fragment of a view card: its blocks counted, their types and size.
  static std::string viewSummary(const AgentCard& card);
  // A device's request for a voice session grant (AgentVoice.cpp); answered with the grant or why not.
  void voiceSession(ViewerId from, const std::string& id, const std::optional<std::string>& language);
  // A device sets or clears the owner's voiceprint: decided against the kept one, the other devices told.
  void updateVoiceprint(const VoiceprintCommand& command, ViewerId from);
  // To every authenticated viewer but her connections, and every companion, each once, but `excluding`.
  void sendVoiceprint(const std::optional<OwnerVoiceprint>& voiceprint, std::optional<ViewerId> excluding);
  // The kept voiceprint, for a newcomer's welcome.
  std::optional<OwnerVoiceprint> storedVoiceprint() const;

  // ---- Her questions to the owner (AgentAsks.cpp) -----------------------------------------
  // Her one open unlock question.
  struct PendingUnlock {
    std::string id;
    ViewerId viewer = 0;
    std::shared_ptr<Scheduled> expiry;
  };
  static constexpr std::string_view unlockQuestionPrefix = "unlock-";
  static constexpr std::string_view unlockQuestion = "Rodazi wants to unlock this Mac to continue. Allow it?";
  static constexpr std::string_view unlockAllow = "Unlock";
  static constexpr std::string_view unlockRefuse = "Cancel";
  static constexpr std::string_view unlockWho = "Rodazi, com o dono";
  // Her `unlockScreen`: the owner's devices are asked, unless something rules the unlock out first.
  void requestAgentUnlock(ViewerId from);
  // The question `id` answered from a device.
  void answerAgentUnlock(const std::string& id, const std::string& text, ViewerId from);
  void expireAgentUnlock(const std::string& id);
  // The open question when its id is exactly `id` (its expiry cancelled); it stays otherwise.
  std::optional<PendingUnlock> takePendingUnlock(const std::string& id);
  // Her request for Full Disk Access: granted at once, else the owner's devices are asked.
  void requestAgentPermission(const std::string& kind, const std::string& why, ViewerId from);
  void answerAgentPermission(const std::string& id, const std::string& text);
  // The owner's answer to one of the engine's own questions (an unlock, a
  // permission, a file panel): it resumes her when the owner's presence held
  // her, enters her history and closes the question on every viewer.
  void recordOwnAnswer(const std::string& id, const std::string& text);

  // ---- Her reads (AgentReads.cpp) ----------------------------------------------------------
  // The judge beside her, from the instance folder holding her command
  // (AgentJudgeShadow.cpp); none for an absent or empty command.
  static std::shared_ptr<JudgeShadow> makeJudgeShadow(boost::asio::io_context& context,
                                                      const std::optional<std::string>& agentCommand,
                                                      const JudgeShadowSetup& setup);
  // A viewer's calendar or reminder request, answered once when the store returns.
  void personal(ViewerId from, const std::string& id, const PersonalRequest& request);
  // Her question to the judge; answered to her connection only.
  void judge(ViewerId from, const std::string& id, const JudgeRequest& request);
  // The skills service from now on: its reports relayed, her worker restarted
  // when installed skills change, and new apps looked for after a minute and then hourly.
  static constexpr HostClock::duration firstSkillsRescan = std::chrono::seconds(60);
  static constexpr HostClock::duration skillsRescanEvery = std::chrono::seconds(3600);
  void attachSkills(std::shared_ptr<SkillsService> service);
  // One rescanning watch; a later attach cancels it.
  struct SkillsWatch;
  void tellSkills(const SkillsReport& report);

  // ---- Taking the Mac from her (AgentTakeOver.cpp) -------------------------------------
  // The apps whose windows she lost to a person join the take-over note (each once, in order).
  void noteAgentLostWindows(const std::vector<std::string>& apps);
  // Before a person takes the Mac from her: her turn stopped, her connections
  // cut, the lost apps noted, every device told when she was there or busy.
  void takeOverFromAgent();
  // Every change of owner presence, with the state before it: the turn's tally
  // of pauses and holds, logged when her turn ends.
  void noteCopilot(const OwnerPresence::Change& change, const OwnerPresence& previous);

  // ---- Conversations (AgentConversations.cpp) ------------------------------------------
  // A new conversation on every device: the history, the turn store and the island start over.
  void announceNewConversation();
  // The history with her mode, or only its content id when the device holds the same one; nothing
  // to a device hiding her.
  void sendHistory(const AgentHistory& history, const AgentMode& mode, ViewerId to);
  // The present history, pruned now, with her mode; nothing without her worker.
  void sendHistoryTo(ViewerId to);
  // What the companion is told of her when it joins: the history, a free mode, whether her turn runs.
  void agentWelcome(ViewerId to);
  // Her past conversations from the runtime's store, newest first (at most 200), searched when
  // a query is given; read on the conversation queue and answered to the asker.
  void sendConversations(std::optional<std::string> query, ViewerId to);
  // One past conversation: its transcript and the turn items kept inside its time window.
  void sendConversation(const std::string& id, ViewerId to);
  // Forgets conversations in her worker, then their turn items, then on every device; a forget
  // that takes the running conversation starts a new one everywhere first.
  void forgetConversations(std::vector<std::string> ids, bool all, ViewerId by);
  // The time windows of the conversations, by id (none for `all` or without the store).
  std::map<std::string, AgentConversationWindow> conversationWindows(const std::vector<std::string>& ids,
                                                                     bool all) const;
  // Deletes the turn-store segments inside the windows of the forgotten conversations.
  void forgetTurns(const std::vector<std::string>& ids, bool all,
                   const std::map<std::string, AgentConversationWindow>& windows);
  static constexpr std::string_view newerStoreNote =
      "Update Wendrel Host on the Mac to see her newer conversations.";
  static constexpr std::string_view unreadableStoreNote = "The Mac could not read her conversations.";

  // ---- Mode (AgentFreeMode.cpp) --------------------------------------------------------
  AgentMode currentAgentMode() const;
  // Kept, logged, told to every viewer and the application; a free mode ends by itself at its time.
  void setAgentMode(AgentMode mode, std::optional<std::string> by);

  // ---- Island (AgentIsland.cpp) ---------------------------------------------------------
  // Fixed for the engine's life: the first part of every island ref.
  const std::string& bootId() const { return bootId_; }
  // Notes one event in the island book; the island event it makes, if any.
  std::optional<IslandEvent> islandEvent(AgentEventKind kind, std::optional<std::string> text);
  // Through the voice-answer hold; true when the hold took the answer of a spoken turn.
  bool forwardIsland(const IslandEvent& event, bool pushReply);
  // Island events to the application, pushes as unattended replies, in order.
  void deliverIsland(std::vector<VoiceAnswerHold::Output> outputs);
  // The ref of the running turn's activity.
  std::optional<std::string> islandRef() const;
  // What a newcomer is told of her turn: busy (with the ref) while the worker
  // runs one, done otherwise; none without a worker.
  std::optional<sm::AgentEvent> turnState() const;
  // The turn state told to a newcomer, read and sent in order with her events.
  void sendTurnState(ViewerId to);

 private:
  AgentIntegration(EngineCore& core, Services services);
  // The owner's commands and her own messages (AgentRelay.cpp).
  void routeRelay();
  // Her permission requests, the personal and judge requests (AgentAsks.cpp).
  void routeAsks();
  bool refused(ViewerId viewer, std::string_view what) const;
  // Where the worker reports one request's events (each request numbered).
  AgentRunning::OnEvent eventSink();
  void relayTurnEvent(uint64_t request, AgentEventKind kind, std::optional<std::string> text);
  // The body of `broadcastAgentEvent`, run in turn order.
  void relayAgentEvent(AgentEventKind kind, std::optional<std::string> text, std::optional<std::string> id,
                       std::vector<std::string> options);
  void inTurnOrder(std::function<void()> job);
  void stopFrom(ViewerId viewer);
  void modeFrom(ViewerId viewer, bool free, std::optional<int64_t> minutes);
  void resumeFrom(ViewerId viewer);
  void addFrom(ViewerId viewer, const std::string& text);
  void answerFrom(ViewerId viewer, const std::string& id, const std::string& text);
  void progress(const std::string& tool, const std::string& summary);
  void voiceLineFrom(ViewerId viewer, AgentEventKind kind, const std::string& text,
                     std::optional<HostClock::WallTime> at);
  bool peopleConnected() const;
  // The request that opens the next activity.
  void setIslandRequest(std::string text, bool voice);
  void expireVoiceHold();
  void emitCopilotSummary();
  // The first `count` characters (code points) of a text, for log lines.
  static std::string leadingChars(std::string_view text, std::size_t count);
  static sm::AgentEvent relayEvent(AgentEventKind kind, std::optional<std::string> text = std::nullopt,
                                   std::optional<std::string> image = std::nullopt,
                                   std::optional<std::string> id = std::nullopt, std::vector<std::string> options = {});
  bool ownerAway() const;
  WindowTabs* tabs() const { return services_.windowTabs ? services_.windowTabs() : nullptr; }

  // Her windows and touches.
  struct WatchRun;
  static Task<void> watchLoop(std::weak_ptr<AgentIntegration> weak, std::shared_ptr<WatchRun> run);
  void showAgentPointer(const std::shared_ptr<Tab>& tab, const std::vector<WindowTarget>* onScreen);
  // The follow over a window list just read; true when it tried a restart (the list may be stale then).
  Task<bool> followAgentWindowIn(std::shared_ptr<Tab> tab, const std::vector<WindowTarget>& onScreen);
  void hideAgentArrow();
  std::string appOf(const std::shared_ptr<Tab>& tab) const;
  ViewerInput* input() const { return services_.viewerInput ? services_.viewerInput() : nullptr; }
  bool windowInputAvailable() const;

  EngineCore& core_;
  const Services services_;
  Box<std::shared_ptr<WatchRun>> agentWatch_;
  Box<bool> agentWatchPending_{false};
  Box<std::set<int64_t>> announcedWindowInput_;
  Box<std::optional<HostClock::time_point>> hostWayAsked_;
  Box<std::optional<AgentTakeoverNote>> takeoverNote_;
  Box<std::set<std::string>> hiddenDevices_;
  // Her events and what newcomers are told of her turn, one at a time in order.
  InlineSerial turnOrder_;
  std::atomic<uint64_t> requests_{0};
  // The latest request whose turn was accepted; read and written only inside `turnOrder_`.
  uint64_t lastAcceptedRequest_ = 0;
  const std::string bootId_;
  Box<IslandBook> island_;
  Box<VoiceAnswerHold> voiceHold_;
  Box<AgentMode> agentMode_;
  Box<std::shared_ptr<Scheduled>> agentModeExpiry_;
  Box<CopilotTally> copilotTally_;
  Box<std::optional<PendingUnlock>> pendingUnlock_;
  Box<std::optional<std::pair<std::string, ViewerId>>> pendingPermission_;
  Box<std::shared_ptr<SkillsService>> skills_;
  Box<std::shared_ptr<SkillsWatch>> skillsWatch_;
};

}  // namespace corvane
