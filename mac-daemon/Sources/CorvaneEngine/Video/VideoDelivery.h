#pragma once
// The engine's video path: the stream governor and every value the path keeps
// between pictures (audio switch, capture pause, per-second flow counters,
// held frames, log pacing, the frame-rate cap being followed), and the
// steering of a tab's encoder and capture by what its viewers ask and what
// their links carry: budgets, quantiser ceiling, codec, capture scale and
// frame-rate cap, and the automatic quality mode.
//
// Each value sits in its own Box and no two are held at once. The picture
// road (intake, encoding step, rest refresh) is part of this component too,
// in files of its own.
//
// Joins the engine by routing the viewers' stream settings (`audio`, `ack`,
// `viewer_info`, `net`, `quality`, `limits`) and by switching audio off when
// the last viewer goes. What other subsystems own (the tab list, holders, the
// assistant's tabs, session paths, file panels) comes through `Services`; an
// unset service reads as "nothing" or does nothing.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorvaneCore/Adapt/DeliveryTallies.h"
#include "CorvaneCore/Adapt/SendLedger.h"
#include "CorvaneCore/Adapt/StateLogPacing.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Auto/AutoTabRule.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/Codec/VideoCodec.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Limits/StreamLimits.h"
#include "CorvaneCore/Link/DeviceNetwork.h"
#include "CorvaneCore/Measure/FlowMeter.h"
#include "CorvaneCore/Measure/HeldFrameBook.h"
#include "CorvaneCore/Measure/IdleMeasurePacing.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Terminal/TerminalWire.h"
#include "CorvaneCore/Records/AgentWire.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Geometry/LookChanges.h"
#include "CorvaneEngine/Server/ViewerLink.h"
#include "CorvaneEngine/Video/EncodedVideoFrame.h"
#include "CorvaneEngine/Video/StreamGovernor.h"
#include "CorvaneCore/Adapt/FrameRateFit.h"
#include "CorvaneEngine/Video/PictureRoad.h"
#include "platform/Geometry.h"

namespace corvane {

class Tab;

class VideoDelivery : public std::enable_shared_from_this<VideoDelivery> {
 public:
  // Budget bounds of a tab, bits per second.
  static constexpr int64_t budgetFloor = 250'000;
  static constexpr int64_t budgetCeiling = 50'000'000;
  // The automatic mode asks the encoder for this share of the budget once the
  // link's goodput is known.
  static constexpr double autoKnownShare = 0.8;
  static constexpr int64_t autoObedienceMinimum = 250'000;
  // Cap changes of the capture frame rate are at least this far apart.
  static constexpr HostClock::duration fpsCapSpacing = std::chrono::seconds(3);
  // A resize whose first frame never goes out is logged this long after its capture.
  static constexpr HostClock::duration resizeFlushAfter = std::chrono::seconds(2);
  static constexpr std::string_view screenSource = "Screen";

  // The frame-rate cap last applied to the capture, when, and the deferred
  // re-evaluation of a change that came too soon.
  struct FpsCapState {
    std::optional<int64_t> cap;
    std::optional<HostClock::time_point> changedAt;
    Scheduled pending;
  };

  // The last logged pacing bitrate.
  struct PacingMark {
    int64_t bitrate = 0;
    HostClock::time_point at{};
    bool operator==(const PacingMark&) const = default;
  };

  struct Services {
    // The tab list (tabs): a tab by id, and every open tab in order.
    std::function<std::shared_ptr<Tab>(int64_t)> tab;
    std::function<std::vector<std::shared_ptr<Tab>>()> tabs;
    // The viewers holding a tab (tab ownership).
    std::function<std::vector<ViewerId>(int64_t)> holders;
    // The tabs the assistant holds.
    std::function<std::set<int64_t>()> agentHeldTabIds;
    // The tab a viewer focuses; unset: the viewer record's focused tab, looked up with `tab`.
    std::function<std::shared_ptr<Tab>(ViewerId)> focusedTab;
    // Session path watch: a person's session begins, the watch runs, its network changed.
    std::function<void(ViewerId, const std::string& device, std::optional<std::string> host,
                       std::optional<DeviceNetwork> network, ViewerTransport transport)>
        beginSessionPath;
    std::function<void()> watchSessionPaths;
    std::function<void(ViewerId, const DeviceNetwork&)> noteNetwork;
    // File panels: the open ones offered again to a viewer that can show them.
    std::function<void(ViewerId, int64_t tabId)> reofferFilePanels;

    // ---- Viewers joining, pausing and coming back (ViewersPause.cpp, BlackRecovery.cpp) ----
    // Window geometry: the virtual display's bounds (none without one), and a
    // window's width on the Mac in points for `meta`.
    std::function<std::optional<platform::Rect>()> virtualBounds;
    std::function<std::optional<int64_t>(const Tab&)> macPointWidth;
    // The tab list's snapshot to every viewer.
    std::function<void()> broadcastSnapshot;
    // Focus: bring a tab back into the scene (fitting it, bringing it forward).
    std::function<boost::asio::awaitable<void>(int64_t tabId)> activate;
    // The tab list: window ids a tab's composite leaves out.
    std::function<std::vector<int64_t>(const Tab&)> excludedSiblings;
    // The viewer snapshot: the lock state for a viewer, its `tabs` message, the
    // setup state it is shown, the tabs it holds, the application told the tab
    // list, the end of the assistant's free mode, the clipboard greeting (sent
    // by the desk when it is there), and the desktop tab made sure of.
    std::function<sm::LockState(ViewerId)> lockState;
    std::function<std::optional<sm::Tabs>(ViewerId)> viewerTabs;
    std::function<std::optional<sm::RodaziSetup>(ViewerId)> setupState;
    std::function<std::set<int64_t>(ViewerId)> tabsOwnedBy;
    std::function<void()> tellTabs;
    std::function<std::optional<HostClock::WallTime>()> agentFreeUntil;
    // Her history with her mode, to a viewer that is neither hers nor a pane.
    std::function<void(ViewerId)> agentHistory;
    // Sends her turn as a newcomer is told it (busy with the activity's ref, or done), in order with
    // her events; nothing without her worker.
    std::function<void(ViewerId)> agentTurnState;
    // The windows the assistant holds (none while she holds nothing).
    std::function<std::vector<int64_t>()> heldWindowIds;
    // Her own road for a `keyframe` (her in-place window followed first); true when it took the request.
    std::function<bool(ViewerId)> agentKeyframe;
    std::function<void(ViewerId)> clipboardGreeting;
    std::function<boost::asio::awaitable<void>()> ensureDisplayTab;
    // The assistant's activity history: records a picture event and saves the history.
    std::function<void(const std::string& text, const std::string& image, HostClock::WallTime at)> keepInHistory;
    // The tab list and window geometry: the tabs some viewer focuses, standing a
    // tab down, reshaping the desktop after activations, closing a tab for a viewer.
    std::function<std::set<int64_t>()> wantedTabs;
    std::function<boost::asio::awaitable<void>(std::shared_ptr<Tab>)> standDown;
    std::function<boost::asio::awaitable<void>()> reconcileDesktopShape;
    std::function<boost::asio::awaitable<void>(int64_t tabId, ViewerId watcher)> closeTab;

    // ---- Thumbnails, the gallery and the flow log (Thumbnails.cpp, FlowLog.cpp) ----
    // The tab list: whether some viewer's gallery is open. The assistant: her
    // windows as the gallery lists them. Focus: the tab a viewer looks at.
    std::function<bool()> galleryIsOpen;
    std::function<std::vector<AgentWindowInfo>()> agentWindowInfos;
    std::function<void(ViewerId, int64_t tabId)> setFocus;
    // Session paths: a transport sample of a viewer's link, and the once-a-second
    // path sample of a viewer watching the flow tab. Unset: nothing is kept.
    std::function<void(ViewerId, const TransferSample&)> noteTransfer;
    std::function<void(ViewerId, int64_t baselineMs, int64_t rttMs, bool pressured, int64_t videoBytes)>
        notePathSample;
  };

  // The core must outlive the component.
  static std::shared_ptr<VideoDelivery> make(EngineCore& core, Services services = {});
  VideoDelivery(const VideoDelivery&) = delete;
  VideoDelivery& operator=(const VideoDelivery&) = delete;

  // ---- State ------------------------------------------------------------------
  StreamGovernor governor;
  Box<ThumbnailTally> thumbnailTally;
  Box<bool> audioEnabled{false};
  Box<bool> audioSuspended{false};
  // Read off the serial chain (window geometry reads it), so it is a box too.
  Box<bool> capturePaused{false};
  // Tabs whose rest waits for the one-off capture that replaces a stale kept picture.
  Box<std::set<int64_t>> freshening;
  Box<FlowMeter> flow;
  Box<HeldFrameBook> heldFrames;
  Box<std::optional<HostClock::time_point>> extrasTakenAt;
  Box<StateLogPacing> statePacing;
  Box<std::optional<QueueGateEpisode>> gateEpisode;
  Box<IdleMeasurePacing> idleMeasures;
  // The running flow loop: its next tick and the loop's number (a start or a
  // stop begins a new number, and a tick of an older one ends its loop).
  struct FlowLoop {
    Scheduled next;
    uint64_t generation = 0;
    bool running = false;
  };
  Box<FlowLoop> flowTask;
  Box<bool> localMirroring{false};
  // The tab the status names, none while it names nothing.
  Box<std::optional<int64_t>> statusTab;
  Box<FpsCapState> fpsCapState;
  // Whether the streamed tab's frames fit its budget at the frame rate in
  // force (the tab whose frames it measures, and the measure).
  struct RateFitState {
    int64_t tabId = -1;
    FrameRateFit fit;
  };
  Box<RateFitState> rateFit;
  Box<std::optional<HostClock::time_point>> lastMergeLog;
  Box<std::optional<PacingMark>> pacingLog;

  EngineCore& core() const { return core_; }
  const Services& services() const { return services_; }

  // ---- Focused viewers and tab budgets ------------------------------------------
  // The viewers focusing the tab, or the driver alone when nobody does.
  std::vector<ViewerId> viewersFocused(int64_t tabId) const;
  StreamLimits limits(const std::vector<ViewerId>& among) const;
  StreamQuality quality(const Tab& tab) const;
  StreamPriority priority(const Tab& tab) const;
  int64_t effectiveFps(const std::vector<ViewerId>& viewers) const;
  std::optional<int64_t> fpsCap(const std::vector<ViewerId>& viewers) const;
  // The capture frame rate: the cap when it is lower, else the effective rate.
  int64_t captureFps(const std::vector<ViewerId>& viewers) const;
  int64_t nominalBudget(const Tab& tab) const;
  int64_t ladderedBudget(const Tab& tab) const;
  // The laddered budget under the viewers' goodput cap.
  int64_t cappedBudget(const Tab& tab) const;
  int64_t resolutionBudget(const Tab& tab) const;
  // The width to capture the tab at now; stores the ladder's scale as the one requested.
  int64_t captureTarget(Tab& tab) const;
  // The quality table.
  static double qualityFactor(StreamQuality quality);
  static int64_t presetQP(StreamQuality quality);
  static std::string_view qualityName(StreamQuality quality);

  // ---- Automatic mode -------------------------------------------------------------
  bool someoneWantsAuto(const Tab& tab) const;
  std::vector<AutoTabWatcher> autoWatchers(const std::vector<ViewerId>& ids) const;
  bool runsAuto(const Tab& tab) const;
  AutoModeReason autoReason(const Tab& tab) const;
  std::optional<int64_t> applyAutoBudget(int64_t budget, Tab& tab);
  struct Asked {
    int64_t asked = 0;
    bool isNew = false;
  };
  Asked askEncoder(int64_t budget, Tab& tab);

  // ---- Budget, quality and resolution following ---------------------------------------
  std::optional<int64_t> applyBudget(Tab& tab);
  std::optional<int64_t> maxQP(const Tab& tab, StreamQuality quality) const;
  void applyQuality(Tab& tab);
  void followResolution(Tab& tab);
  void followDemandResolution(Tab& tab);
  // Queues a re-application of the tab's capture on the serial chain.
  void queueReapplyCapture(const std::shared_ptr<Tab>& tab);
  boost::asio::awaitable<void> reapplyCapture(std::shared_ptr<Tab> tab);
  // The re-application of the active tab, as the dispatcher asks it.
  boost::asio::awaitable<void> reapplyCapture();
  void beginResizeTrace(Tab& tab, int64_t fromWidth, int64_t fromHeight);
  void noteResizeCaptured(const std::shared_ptr<Tab>& tab, int64_t width, int64_t height);
  void noteResizeSession(Tab& tab, int64_t width, int64_t height, double readyAtMs, bool wasWarm);
  void noteResizeEncoded(const EncodedVideoFrame& frame, Tab& tab);
  void noteResizeSent(const EncodedVideoFrame& frame, Tab& tab);
  std::string description(const Tab& tab) const;

  // ---- Frame-rate cap following ----------------------------------------------------------
  void followFpsCap(const std::shared_ptr<Tab>& tab);
  // Notes an encoded frame of the tab against its budget; a frame rate that
  // no longer fits is capped at once.
  void fitFrameRate(const EncodedVideoFrame& frame, const std::shared_ptr<Tab>& tab);
  // Forgets the cap being followed and cancels its deferred task (the governor's reset).
  void resetFpsCap();

  // ---- Stream and viewer settings (routed messages) ------------------------------------------
  void setAudioEnabled(bool on);
  void ack(ViewerId viewer, int64_t seq, int64_t sentAtMs, int64_t heldMs);
  void viewerInfo(ViewerId viewer, std::optional<int64_t> maxFps, const std::set<VideoCodec>& codecs,
                  const std::set<ViewerFeature::Value>& features);
  void net(ViewerId viewer, const DeviceNetwork& network);
  void setQuality(ViewerId viewer, StreamQuality quality);
  void setLimits(ViewerId viewer, const StreamLimits& limits);
  // The last viewer went: the Mac's audio goes off.
  void audioOffWithoutViewers();
  // The send time an acknowledgement is recorded with: the echoed send time
  // advanced by the time the device held the frame (never negative), modulo 2^32.
  static int64_t ackSendTime(int64_t sentAtMs, int64_t heldMs);

  // ---- The picture road: intake, encoding step, idle ladder, rest refresh -------------------
  // (PictureRoad.cpp, FrameIntake.cpp, AutoRest.cpp)
  // Assistant clicks waiting for the screen to react, by tab id (the engine's one map).
  Box<std::map<int64_t, ClickWatch>>& clickWatch;

  // Captured pictures.
  void attachFrames(const std::shared_ptr<Tab>& tab);
  void receiveFrame(const CaptureBuffer& buffer, const std::shared_ptr<Tab>& tab);
  // Encoded pictures.
  void noteEncoded(const EncodedVideoFrame& frame, const std::shared_ptr<Tab>& tab);
  bool sendsWhileLanding(const EncodedVideoFrame& frame, Tab& tab);
  void noteReaction(const Tab& tab, int64_t seq);
  bool audioAllowed(const Tab& tab);
  // The encoding step, under the core's admission lock.
  void encodeVideo(const CaptureBuffer& buffer, const std::shared_ptr<Tab>& tab);
  StreamPolicy::Decision governorDecision(const VideoPressure& pressure, int64_t bitrate);
  void noteGateHeld(int64_t referenceMs, int64_t tabId);
  void closeGateEpisode(const Tab& tab);
  bool gateHolds(const Tab& tab);
  void noteHeldFrame(const Tab& tab, HeldFrameStep step);
  bool shouldLogPacing(int64_t bitrate);
  void observeIdleLadder(const FlowMeter& flow);
  void resetGovernor();
  // Of the given tab, else of the active one.
  void refreshActiveVideo(std::string_view reason, std::shared_ptr<Tab> tab = nullptr);
  // The viewer server's reports: a send queue drained, a silent viewer came back.
  void encodeHeldFrame();
  void viewerResumed(ViewerId viewer);
  // A resting picture.
  void landAutoMotion(const EncodedVideoFrame& frame, const std::shared_ptr<Tab>& tab);
  bool raiseAutoRest(const std::shared_ptr<Tab>& tab);
  bool isCalmForAutoRest(const Tab& tab);
  std::optional<AutoStillRefresh::Encoding> autoRest(Tab& tab);
  // True when the tab's picture was re-encoded for its rest.
  bool refreshAutoStill(const std::shared_ptr<Tab>& tab);
  bool stillRefreshAllowed(const Tab& tab);
  // The sharp picture of a resting tab: true when it went (or, after a one-off
  // capture of a window whose kept picture may be stale, is on its way); false
  // when the tab takes none now (a later try may be set).
  bool refreshRest(const std::shared_ptr<Tab>& tab);
  void freshenThenRest(const std::shared_ptr<Tab>& tab);
  // The action the tab builders give the tab's still refresher (`still->start`).
  std::function<void()> stillRefreshAction(const std::shared_ptr<Tab>& tab);
  // Starts the tab's still refresher as the tab (re)enters the scene with a
  // keyframe asked for. A picture the tab already holds is what that keyframe
  // shows, so its rest starts now: a window that never changes again is still
  // sent once sharply, rather than leaving its first low-bitrate picture.
  // Restarts the tab's still refresher; a tab newly shown (`opensSharp`) also
  // opens on a picture as sharp as a resting one (see openSharp).
  void startStill(const std::shared_ptr<Tab>& tab, bool opensSharp = true);
  // The tab's next opening keyframe gets the rest refresh's encoding (none for a fast tab).
  void openSharp(const std::shared_ptr<Tab>& tab);

  // ---- Viewers pausing and coming back (ViewersPause.cpp) ----------------------------------
  // Brings the active tab's capture in line with the viewers' pause state; only
  // ever run inside a job of the serial chain.
  boost::asio::awaitable<void> applyCapturePause();
  // The tab's last picture into the assistant's conversation (ViewersKeep.cpp).
  boost::asio::awaitable<void> keepLastScreen(std::shared_ptr<Tab> tab);
  // Stands down active tabs no viewer looks at; the excepted one (the tab about
  // to be activated) is spared.
  boost::asio::awaitable<void> releaseUnwatched(std::optional<int64_t> except);
  // The dispatcher's jobs: closing a tab (its screen kept first when asked),
  // and what follows a claim once ownership moved.
  void queueTabClose(bool keep, int64_t tabId, bool close, ViewerId viewer);
  void dropClaimedFocus(int64_t tabId, const std::vector<ViewerId>& previousHolders);
  void queueReleaseUnwatched();
  // The state messages a viewer gets after its hello, in their fixed order (ViewersSnapshot.cpp).
  void sendSnapshot(ViewerId viewer);
  // Queues the hello job: the desktop tab, the snapshot, the pause state and a fresh keyframe.
  void queueHelloJob(ViewerId viewer);
  // A tab's size or placement changed: the snapshot, then `meta` to the viewers focusing it.
  void announce(const std::shared_ptr<Tab>& tab, std::optional<int64_t> viewport = std::nullopt);
  // The status the tray and Home show names a tab some device shows (see EngineHooks::showStatus);
  // published when it changed.
  void showStatus(std::optional<int64_t> preferred);
  // The routed `video` and `keyframe` requests.
  void videoPaused(ViewerId viewer, bool paused);
  void keyframeWanted(ViewerId viewer);

  // ---- Fresh pictures and black-picture recovery (BlackRecovery.cpp) ----------------------
  enum class FreshFrame { sent, noShot, skipped, substituted };
  // A one-off capture that may stand for the tab: `sent` or `substituted` with the picture set
  // (the caller awaits it at once, while `picture` lives).
  boost::asio::awaitable<FreshFrame> takeFreshShot(std::shared_ptr<Tab> tab, CaptureBuffer& picture);
  // The picture becomes the tab's last and goes to its encoder.
  void deliverFresh(const CaptureBuffer& picture, Tab& tab);
  boost::asio::awaitable<FreshFrame> sendFreshFrame(std::shared_ptr<Tab> tab);
  // A one-off capture kept as the tab's picture in place of one that may be stale, not sent;
  // without a usable one the kept picture is the best there is and no longer counts as stale.
  boost::asio::awaitable<void> freshenKeptFrame(std::shared_ptr<Tab> tab);
  // Starts a one-off capture into the tab's video and logs why it was needed.
  void captureFreshFrame(const std::shared_ptr<Tab>& tab, std::string reason);
  // A keyframe of a one-off capture; the stored picture when the capture brings none.
  void refreshFromCapture(const std::shared_ptr<Tab>& tab, std::string reason);
  // A one-off capture (or the last picture) as a JPEG still, when some viewer takes stills.
  void sendFreshJpeg(const std::shared_ptr<Tab>& tab, std::string reason);
  boost::asio::awaitable<void> sendFreshJpegBody(std::shared_ptr<Tab> tab, std::string reason, double jpegQuality);
  // The context-menu relay's hooks.
  boost::asio::awaitable<void> sendPictureAfterPageMenu(int64_t pid);
  boost::asio::awaitable<void> refreshSiblingComposites(int64_t pid);
  // Arms the black-on-return watch before a tab's capture comes back.
  void armBlackReturn(Tab& tab, const std::optional<CaptureBuffer>& picture, std::set<int64_t> ignoringWidths);
  // The picture to use in place of a captured one of an active tab, or none.
  std::optional<CaptureBuffer> pictureOnReturn(const std::shared_ptr<Tab>& tab, const CaptureBuffer& picture);
  void recoverFromBlack(const std::shared_ptr<Tab>& tab, int64_t episode);
  bool stillWantsPicture(Tab& tab, int64_t episode);
  // Seconds to wait before the next one-off capture, or none to stop.
  boost::asio::awaitable<std::optional<HostClock::duration>> tryFreshPicture(std::shared_ptr<Tab> tab, int64_t episode);
  // The black-picture watch: at most one check per half second per tab.
  void noteShade(const std::shared_ptr<Tab>& tab, const CaptureBuffer& picture);
  // Moves the tab's window back into its capture area when it left the display.
  void returnToSlot(const Tab& tab);

  // ---- Thumbnails and the assistant's window gallery (Thumbnails.cpp) ------------------------
  // Gallery tiles of a held tab in scene at most every this many seconds, and
  // the widest tile; plain thumbnails (outside the gallery) at most this wide.
  static constexpr double galleryTileEvery = 0.5;
  static constexpr int galleryTileWidth = 640;
  static constexpr int plainThumbnailWidth = 300;
  struct GalleryAudience {
    std::vector<ViewerId> gallery;  // the gallery's watchers
    std::vector<ViewerId> others;   // every other authenticated viewer
    bool operator==(const GalleryAudience&) const = default;
  };
  // A device opened or closed the gallery (persons only).
  void galleryChanged(ViewerId viewer, bool on);
  // Re-applies the gallery's capture cadence to the held tabs out of scene, on the serial chain.
  void galleryCadenceChanged();
  void galleryCadenceChanged(std::set<int64_t> held);
  bool galleryIsOpen() const;
  std::set<int64_t> agentHeldTabIds() const;
  // Only with the gallery-only switch on, the gallery open and the tab held by the assistant.
  std::optional<GalleryAudience> galleryAudience(const Tab& tab) const;
  void sendSceneGalleryTile(const std::vector<uint8_t>& jpeg, const Tab& tab);
  void sendOutOfSceneThumbnail(const CaptureBuffer& picture, const std::shared_ptr<Tab>& tab, double quality);
  void offerPlainThumbnail(const CaptureBuffer& picture, const std::shared_ptr<Tab>& tab,
                           const std::vector<ViewerId>& viewers);
  void sendPlainThumbnail(const CaptureBuffer& picture, const Tab& tab, const std::vector<ViewerId>& viewers);
  // The tab's last picture when it leaves the scene, to every viewer.
  void sendLastThumbnail(const Tab& tab);
  void broadcastThumbnail(const std::vector<uint8_t>& jpeg, const Tab& tab, bool isGallery);
  // A device watches the assistant's tab: focused on it and brought into the scene.
  boost::asio::awaitable<void> spectate(std::shared_ptr<Tab> tab, ViewerId viewer);

  // ---- Effect pictures and the judge's brain marker (EffectPictures.cpp) ----------------------
  // The picture of what changed on the tab since `since` (0: the kept base's seq).
  std::optional<AXEffect> effectPicture(Tab& tab, const LookLedger& ledger, int64_t since);
  // The tab's last picture becomes the "before" of its next effect picture.
  void keepEffectBase(Tab& tab, int64_t seq);
  // Both, as the look-change answer takes them.
  LookChanges::Pictures effectPictures();
  // Which brain the assistant's worker runs, from "brain-running" in its
  // launcher's folder: "ts", "ts-missing", or nothing.
  static std::function<std::optional<std::string>()> brainReader(std::filesystem::path launcherFolder);

  // ---- The flow log (FlowLog.cpp) ---------------------------------------------------------------
  static constexpr HostClock::duration flowPeriod = std::chrono::seconds(1);
  static constexpr double stalledDenseFor = 15;
  void startFlowLog();
  void stopFlowLog();
  // One tick.
  void logFlow();
  void logThumbnails(HostClock::time_point now);
  std::vector<TabMeasure> takeTabMeasures();
  std::string takeFlowExtras();
  void logGoodputChanges(const std::map<ViewerId, GoodputChangeTally>& changes);
  void logPacedState(bool isQuiet);
  void logLadderState();
  void transferArrived(ViewerId viewer, const TransferSample& sample);
  void announceMirroring();
  void sendMirroring();

 private:
  void joinPictureRoad();
  // Routes `agentGallery` and fills the viewer-count slots with the flow log.
  void joinGallery();
  void joinFlowLog();
  void countThumbnail(std::size_t bytes, bool isGallery, std::size_t receivers);
  std::shared_ptr<Tab> activeTab() const;
  VideoDelivery(EngineCore& core, Services services);
  void join();
  // Routes the viewers' stream settings and fills the viewer-count slot.
  void routeStreamSettings();
  // Routes `video` and `keyframe` and fills the teardown's resume slot.
  void joinViewers();
  std::shared_ptr<Tab> focusedTab(ViewerId viewer) const;
  std::optional<int64_t> goodputCap(const Tab& tab) const;

  EngineCore& core_;
  const Services services_;
};

}  // namespace corvane
