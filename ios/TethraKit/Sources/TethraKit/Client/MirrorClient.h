#pragma once
// One device's session with one Mac host: everything the host tells the
// device lands in the client's observable state, and every message the
// device writes leaves through its one outlet `send`. The client lives on
// its main strand (the io_context it is given, run by one thread): it is
// built, read, written and handed host messages there only.
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <variant>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <atomic>
#include <chrono>
#include <span>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneCore/Link/Frames.h"
#include "TethraKit/Assistant/StreamedText.h"
#include "TethraKit/Client/ClientRecords.h"
#include "TethraKit/Client/MacControlRecords.h"
#include "TethraKit/Client/MirrorClientState.h"
#include "TethraKit/Client/MirrorClientTabState.h"
#include "TethraKit/Connection/HostUpdateLedger.h"
#include "TethraKit/Connection/NetworkWatch.h"
#include "TethraKit/Input/TextGrabWire.h"
#include "TethraKit/Stream/StreamReadout.h"
#include "TethraKit/Stream/ViewerNotes.h"
#include "TethraKit/Client/Observed.h"
#include "TethraKit/Client/PendingToggles.h"
#include "TethraKit/Files/FindClient.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Links/MirrorLink.h"
#include "TethraKit/Tabs/MirrorTab.h"
#include "TethraKit/Tunnel/IrohRoute.h"
#include "TethraKit/Connection/AccountValues.h"
#include "TethraKit/Assistant/StreamedText.h"
#include "TethraKit/Cloud/AppAccount.h"
#include "TethraKit/Links/CertificatePinner.h"
#include "TethraKit/Ridirir/RidirirClient.h"
#include "TethraKit/Terminal/TerminalClient.h"

namespace boost::asio {
class io_context;
}

namespace tethra {

class VideoIntake;
struct VideoWindow;
struct FrameRoutes;

class IrohDialing;
class DevicePasteboard;
class DeskThumbnails;
struct CloudCalls;  // VornCloud.h
namespace mct = mirror_client_types;
struct MirrorClientProbe;  // test access to private state, defined by the tests

class MirrorClient : public std::enable_shared_from_this<MirrorClient>,
                     public TerminalClient,
                     public FindClient,
                     public DockFolderClient,
                     public DeskThumbnailClient,
                     public RidirirClient {
 public:
  using Time = corvane::HostClock::time_point;
  using WallTime = corvane::HostClock::WallTime;
  using JsonHook = std::function<void(const boost::json::object&)>;
  using RouteHook = std::function<void(const IrohRoute&)>;
  using LinkPtr = std::shared_ptr<MirrorLink>;
  using IdSet = std::set<int64_t>;
  using Texts = std::vector<std::string>;
  using Windows = std::vector<MirrorWindow>;
  using Tabs = std::vector<MirrorTab>;

// The stored state: access (READ: read outside, set by the kit; RW: read and
// set outside; KIT: the kit only; PRIV: the client only; READ_OVERRIDE,
// RW_OVERRIDE: READ and RW whose reader and setter implement one of the
// client interfaces above, RW_SET_OVERRIDE only its setter), kind (OBS:
// observable; PLAIN), type, name, starting value. Members, readers, setters of
// the RW rows and the starting values are generated from this one table.
#define TETHRA_MIRROR_CLIENT_STATE(X)                                               \
  /* connection and route */                                                       \
  X(READ, OBS, std::optional<int64_t>, latencyMs, std::nullopt)                     \
  X(READ, OBS, std::optional<MirrorPath>, path, std::nullopt)                       \
  X(READ_OVERRIDE, OBS, bool, isConnected, false)                                   \
  X(READ, OBS, bool, isConnecting, false)                                           \
  X(READ, OBS, std::optional<std::string>, lastError, std::nullopt)                 \
  X(READ, OBS, Texts, hosts, Texts{})                                               \
  X(READ, OBS, int64_t, connectionSerial, 0)                                        \
  X(KIT, PLAIN, JsonHook, onSendForTests, JsonHook{})                               \
  X(READ, OBS, std::optional<std::string>, hostRescueNote, std::nullopt)            \
  X(READ, OBS, bool, isRestartingHost, false)                                       \
  X(PRIV, OBS, std::optional<RescueTarget>, rescueTarget, std::nullopt)             \
  X(PRIV, OBS, LinkPtr, task, LinkPtr{})                                            \
  X(PRIV, OBS, int64_t, connectGeneration, 0)                                       \
  X(RW, PLAIN, RouteHook, onIrohRoute, RouteHook{})                                 \
  X(PRIV, PLAIN, bool, trustsAuthOkRoute, false)                                    \
  X(RW, PLAIN, bool, addedByLink, false)                                            \
  X(RW, PLAIN, std::optional<std::string>, deviceId, std::nullopt)                  \
  X(PRIV, PLAIN, std::optional<std::string>, pinnedFingerprint, std::nullopt)       \
  X(READ, OBS, int64_t, reconnectGeneration, 0)                                     \
  X(READ, OBS, int64_t, failedRounds, 0)                                            \
  X(KIT, OBS, bool, isPhoneOnline, true)                                            \
  X(RW, OBS, std::optional<std::string>, savedName, std::nullopt)                   \
  X(RW, PLAIN, bool, isLookingAtWindow, false)                                      \
  /* host facts and Mac controls */                                                \
  X(READ, OBS, std::optional<std::string>, hostName, std::nullopt)                  \
  X(READ, OBS, std::optional<std::string>, hostVersion, std::nullopt)               \
  X(READ, OBS, std::optional<std::string>, macFamily, std::nullopt)                 \
  X(READ, OBS, bool, locked, false)                                                 \
  X(READ, OBS, bool, canUnlock, false)                                              \
  X(READ, OBS, bool, hasAgent, false)                                               \
  X(READ, OBS, std::optional<MacTaken>, macTaken, std::nullopt)                     \
  X(READ, OBS, bool, drivesMac, false)                                              \
  X(READ, OBS, HostCapabilities, hostCapabilities, HostCapabilities{})              \
  X(READ, OBS, std::optional<bool>, macStaysAwake, std::nullopt)                    \
  X(READ, OBS, std::optional<int64_t>, hostScaleBase, std::nullopt)                 \
  /* tabs, video and viewport */                                                   \
  X(READ, OBS, bool, hostMirroring, false)                                          \
  X(READ, OBS, bool, desktopShaped, false)                                          \
  X(READ, OBS, int64_t, streamWidth, 0)                                             \
  X(READ, OBS, int64_t, streamHeight, 0)                                            \
  X(READ, OBS, int64_t, macWidth, 0)                                                \
  X(READ, OBS, bool, displayFrameArrived, false)                                    \
  X(READ, OBS, Windows, windows, Windows{})                                         \
  X(READ, OBS, Tabs, tabs, Tabs{})                                                  \
  X(READ, OBS, int64_t, activeTabId, -1)                                            \
  X(KIT, OBS, TabReshaping, tabReshaping, TabReshaping{})                           \
  X(READ, OBS, IdSet, failedShots, IdSet{})                                         \
  X(PRIV, OBS, int64_t, windowShotSeq, 0)                                           \
  X(PRIV, OBS, bool, isAwaitingFirstFrame, false)                                   \
  X(PRIV, OBS, std::optional<int64_t>, pendingMetaViewport, std::nullopt)           \
  X(READ, OBS, int64_t, metaGeneration, 0)                                          \
  X(PRIV, OBS, std::optional<Time>, metaAt, std::nullopt)                           \
  /* input, desk and menus */                                                      \
  X(READ, OBS, MacCursorShape, cursorShape, MacCursorShape::arrow)                  \
  X(READ, OBS, Texts, dockOrder, Texts{})                                           \
  X(READ, OBS, int64_t, menusChanged, 0)                                            \
  /* assistant and voice */                                                        \
  X(READ, OBS, std::optional<VoiceMove>, voiceMove, std::nullopt)                   \
  X(READ, OBS, std::optional<LocalYield>, localYield, std::nullopt)                 \
  X(READ, OBS, IdSet, rodaziHoldingWindowIds, IdSet{})                              \
  X(READ, OBS, bool, transcriptLoaded, false)                                       \
  X(KIT, OBS, int64_t, conversationEpoch, 0)                                        \
  X(PRIV, OBS, bool, awaitingResetEcho, false)                                      \
  /* a say went out on this link and the Mac has not answered it yet */             \
  X(PRIV, OBS, bool, sayUnanswered, false)                                          \
  /* microphone and clipboard */                                                   \
  X(PRIV, OBS, bool, micInstallAsked, false)                                        \
  X(PRIV, OBS, bool, clipboardPrimed, false)                                        \
  TETHRA_MIRROR_CLIENT_MESSAGE_STATE(X)

// The state that the host's messages fill beyond the rows above, by concern.
// BOX rows are the lock boxes that threads other than the main one reach.
#define TETHRA_MIRROR_CLIENT_MESSAGE_STATE(X)                                                  \
  /* host facts and Mac controls */                                                          \
  X(READ, OBS, NativeAppGate, nativeApps, NativeAppGate::open())                              \
  X(READ, OBS, std::optional<TakeoverPrompt>, pendingTakeover, std::nullopt)                  \
  X(READ, OBS, std::optional<HostUpdateState>, hostUpdate, std::nullopt)                      \
  X(PRIV, OBS, std::optional<Time>, hostUpdateLostAt, std::nullopt)                           \
  X(PRIV, OBS, std::optional<Time>, hostRestartLostAt, std::nullopt)                          \
  X(PRIV, PLAIN, std::optional<HostUpdateLedgerStore>, hostUpdateStore, std::nullopt)         \
  X(READ, OBS, std::optional<std::string>, hostUpdated, std::nullopt)                         \
  X(READ, OBS, std::optional<LidAwakeInfo>, macLidAwake, std::nullopt)                        \
  X(READ, OBS, WindowPlacement, windowPlacement, standardWindowPlacement)                     \
  X(READ, OBS, StreamQuality, quality, StreamQuality::automatic)                              \
  X(READ, OBS, StreamLimits, limits, StreamLimits{})                                          \
  X(PRIV, PLAIN, mct::UnlockWaiters, unlockSecretWaiters, mct::UnlockWaiters{})                \
  /* tabs and window stills */                                                               \
  X(READ, OBS, int64_t, reactivating, -1)                                                     \
  X(PRIV, OBS, std::optional<Time>, reactivationTimeout, std::nullopt)                        \
  X(PRIV, OBS, std::optional<boost::json::object>, deferredTabs, std::nullopt)                \
  X(READ, OBS, IdSet, mirroredWindowIds, IdSet{})                                             \
  X(READ, OBS, mct::ImagesById, thumbnails, mct::ImagesById{})                                \
  X(READ, OBS, mct::ImagesById, windowShots, mct::ImagesById{})                               \
  /* input, pointer and text */                                                              \
  X(READ, OBS, std::optional<SelectionTap>, selectionTap, std::nullopt)                       \
  X(READ, OBS, std::optional<PrecisionTouchOffer>, precisionOffer, std::nullopt)              \
  X(READ, OBS, std::optional<PrecisionTouchAnalysis>, precisionAnalysis, std::nullopt)        \
  X(READ, OBS, std::optional<FocusEvent>, focusEvent, std::nullopt)                           \
  X(READ, OBS, std::optional<TextCaret>, textCaret, std::nullopt)                             \
  /* desk, apps and wallpaper */                                                             \
  X(READ, OBS, std::vector<AppSummary>, apps, std::vector<AppSummary>{})                      \
  X(READ, OBS, std::vector<AppSummary>, installedApps, std::vector<AppSummary>{})             \
  X(PRIV, OBS, std::optional<std::string>, iconsAppearance, std::nullopt)                     \
  X(READ, OBS, std::optional<TrashState>, trash, std::nullopt)                                \
  X(READ, OBS, std::optional<std::string>, trashError, std::nullopt)                          \
  /* how many answers to emptying the Trash arrived: a caller tells a late answer from none */ \
  X(READ, PLAIN, int64_t, trashAnswers, 0)                                                    \
  X(READ, OBS, std::optional<ControlCenterState>, controlCenter, std::nullopt)                \
  X(READ, OBS, std::optional<std::string>, controlError, std::nullopt)                        \
  X(KIT, OBS, ControlFeed, controlFeed, ControlFeed{})                                        \
  X(READ, OBS, PendingToggles, pendingToggles, PendingToggles{})                              \
  X(READ, OBS, std::optional<OpenFailure>, openFailure, std::nullopt)                         \
  X(READ, OBS, BouncingApps, bouncingApps, BouncingApps{})                                    \
  X(READ, OBS, KitImage, wallpaper, KitImage{})                                               \
  X(READ, OBS, KitImage, previousWallpaper, KitImage{})                                       \
  X(READ, OBS, int64_t, wallpaperVersion, 0)                                                  \
  X(READ, OBS, std::optional<corvane::HostClock::time_point>, wallpaperFadeStart, std::nullopt) \
  X(PRIV, OBS, std::optional<int64_t>, wallpaperSignature, std::nullopt)                      \
  X(PRIV, PLAIN, std::optional<HeavyCache>, heavyCache, std::nullopt)                         \
  /* files and clipboard */                                                                  \
  X(PRIV, PLAIN, AgentFileReplies, fileReplies, AgentFileReplies{})                           \
  X(PRIV, PLAIN, ShelfReplies, shelfReplies, ShelfReplies{})                                  \
  X(KIT, PLAIN, FindChannel, findChannel, FindChannel{})                                      \
  X(KIT, PLAIN, mct::FilePanelReplies, filePanelReplies,                                      \
    mct::FilePanelReplies(&mct::filePanelReply))                                     \
  X(PRIV, PLAIN, int64_t, filePanelSerial, 0)                                                 \
  X(READ_OVERRIDE, OBS, std::optional<FindChange>, folderChanged, std::nullopt)               \
  X(READ, OBS, std::optional<FindRequest>, findRequest, std::nullopt)                         \
  X(PRIV, OBS, int64_t, findRequests, 0)                                                      \
  X(READ_OVERRIDE, OBS, mct::Downloads, downloads, mct::Downloads{})                          \
  X(READ, OBS, std::optional<FilePanelPrompt>, filePanel, std::nullopt)                       \
  X(READ, OBS, std::optional<std::string>, macClipboard, std::nullopt)                        \
  X(READ, OBS, std::optional<ClipboardNotice>, clipboardNotice, std::nullopt)                 \
  X(PRIV, PLAIN, std::optional<ClipboardSyncStore>, clipboardStore, std::nullopt)             \
  X(READ, OBS, std::optional<ClipboardSync>, clipboardSync, std::nullopt)                     \
  X(READ, OBS, std::optional<int64_t>, macClipboardCount, std::nullopt)                       \
  X(READ, OBS, std::optional<WallTime>, macChangedAt, std::nullopt)                           \
  X(READ, OBS, std::optional<WallTime>, phoneChangedAt, std::nullopt)                         \
  X(PRIV, OBS, mct::ClipboardRequests, clipboardRequests, mct::ClipboardRequests{})           \
  X(PRIV, PLAIN, int64_t, clipboardSerial, 0)                                                 \
  X(READ, OBS, std::optional<ClipboardTransfer>, clipboardTransfer, std::nullopt)             \
  X(READ, OBS, std::optional<WallTime>, clipboardTransferEndedAt, std::nullopt)               \
  X(PRIV, PLAIN, mct::TransferTask, clipboardDownload, mct::TransferTask{})                   \
  X(READ, OBS, std::optional<mct::ClipboardEcho>, clipboardEcho, std::nullopt)                \
  X(PRIV, PLAIN, ClipboardPutReplies, putReplies, ClipboardPutReplies{})                      \
  X(READ, OBS, std::optional<bool>, macClipboardFiles, std::nullopt)                          \
  /* menus, prompts and dialogs */                                                           \
  X(READ, OBS, std::vector<SystemPromptCard>, systemPrompts, std::vector<SystemPromptCard>{}) \
  X(READ, OBS, std::vector<SystemDialogCard>, systemDialogs, std::vector<SystemDialogCard>{}) \
  X(READ, OBS, std::optional<MacContextMenu>, contextMenu, std::nullopt)                      \
  X(PRIV, OBS, std::optional<int64_t>, contextMenuShown, std::nullopt)                        \
  X(PRIV, OBS, mct::SubmenuItems, contextMenuExpansions, mct::SubmenuItems{})                 \
  X(KIT, OBS, std::optional<HoldMenuWait>, holdMenuWait, std::nullopt)                        \
  X(PRIV, OBS, mct::AnsweredDialogs, answeredDialogs, mct::AnsweredDialogs{})                 \
  X(READ, OBS, IdSet, promptsAsWindows, IdSet{})                                              \
  X(READ, OBS, IdSet, promptsHeldByRodazi, IdSet{})                                           \
  X(PRIV, PLAIN, MacMenuReplies, menuReplies, MacMenuReplies{})                               \
  /* assistant and voice */                                                                  \
  X(READ, OBS, mct::AgentPointers, agentPointers, mct::AgentPointers{})                       \
  X(PRIV, OBS, int64_t, agentPointerSerial, 0)                                                \
  X(READ, OBS, std::vector<AgentWindow>, agentWindows, std::vector<AgentWindow>{})            \
  X(READ, OBS, IdSet, rodaziWindowIds, IdSet{})                                               \
  X(READ, OBS, std::optional<RodaziSetup>, rodaziSetup, std::nullopt)                         \
  X(READ, OBS, AgentTranscript, agentTranscript, AgentTranscript{})                           \
  X(READ, OBS, ConversationHistory, conversationHistory, ConversationHistory{})               \
  X(PRIV, OBS, mct::VoiceGrantWaiters, voiceGrantWaiters, mct::VoiceGrantWaiters{})           \
  X(RW, OBS, mct::AgentEventHook, onAgentEvent, mct::AgentEventHook{})                        \
  X(PRIV, PLAIN, std::optional<boost::json::object>, hostVoiceprint, std::nullopt)            \
  X(PRIV, PLAIN, std::optional<Voiceprint>, voiceprintSent, std::nullopt)                     \
  X(PRIV, PLAIN, std::optional<std::string>, voiceprintClearSent, std::nullopt)               \
  X(PRIV, PLAIN, std::shared_ptr<OwnerVoice>, ownerVoice, nullptr)                            \
  X(PRIV, PLAIN, std::optional<int64_t>, accountTriedGeneration, std::nullopt)                \
  X(PRIV, PLAIN, std::optional<AgentTranscriptPersister>, transcriptPersister, std::nullopt)  \
  X(PRIV, OBS, KitNotifications::Observation, pushTokenObserver,                              \
    KitNotifications::Observation{})                                                          \
  /* microphone */                                                                           \
  X(READ, OBS, bool, micWanted, KitDefaults::standard()->boolReading("mirror.micInput"))       \
  X(READ, OBS, bool, micLive, false)                                                          \
  X(READ, OBS, std::optional<MicInstallState>, micInstall, std::nullopt)                      \
  X(PRIV, OBS, bool, micOpening, false)                                                       \
  /* terminal and coding sessions */                                                         \
  X(KIT, PLAIN, RidirirChannel, ridirirChannel, RidirirChannel{})                             \
  X(READ_OVERRIDE, OBS, std::optional<RidirirChange>, ridirirChange, std::nullopt)            \
  X(READ_OVERRIDE, OBS, std::optional<RidirirSetup>, ridirirProgress, std::nullopt)           \
  X(RW_OVERRIDE, PLAIN, mct::RidirirEventHook, ridirirEvents, mct::RidirirEventHook{})        \
  X(KIT, PLAIN, TerminalChannel, terminalChannel, TerminalChannel{})                          \
  X(READ_OVERRIDE, OBS, TerminalHostState, terminalState, TerminalHostState::unsupported)     \
  X(RW_SET_OVERRIDE, PLAIN, mct::TerminalFrameHook, terminalFrames, mct::TerminalFrameHook{}) \
  X(RW_SET_OVERRIDE, PLAIN, mct::TerminalEventHook, terminalEvents, mct::TerminalEventHook{}) \
  X(RW_SET_OVERRIDE, PLAIN, mct::TerminalLifecycleHook, terminalLifecycle, mct::TerminalLifecycleHook{})   \
  /* state shared with the receive path */                                                   \
  X(PRIV, BOX, int64_t, micPending, 0)                                                        \
  X(PRIV, BOX, std::optional<int64_t>, deskPrint, std::nullopt)                               \
  X(PRIV, BOX, HeavyIds, heavyState, HeavyIds{})                                              \
  X(PRIV, BOX, std::optional<Time>, lastTypedAt, std::nullopt)                               \
  TETHRA_MIRROR_CLIENT_TAB_STATE(X)

  // Builds a client on `main` for its fixed role. Opens no connection. The
  // client ends on the thread that made it or on `main`'s thread: when another
  // thread (a link's delivery, the acknowledgement flush) lets it go last, its
  // end is posted to `main`.
  static std::shared_ptr<MirrorClient> make(boost::asio::io_context& main, ConnectionRole role);
  // Lets `client` go and runs its main context until it has ended, for up to
  // `limit`: another thread may still hold it for a moment, and its end is then
  // posted there. A program calls it before that context goes.
  static void letGo(std::shared_ptr<MirrorClient>& client,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

  // ---- construction with the owner's stores ----
  // What the owner hands a client for one Mac; each absent one leaves its feature off.
  struct Setup {
    std::optional<AgentTranscriptStore> transcriptStore;  // where this Mac's assistant transcript is saved
    std::optional<HeavyCache> heavyCache;                 // this Mac's folder of large payloads
    std::optional<std::string> clipboardKey;              // names this Mac in the clipboard counters
    std::optional<HostUpdateLedgerStore> hostUpdateStore;  // whether this app build asked this Mac to update
  };
  // A main-role client also restores the saved transcript, loads the heavy
  // cache and follows push-token changes; the others do none of these.
  static std::shared_ptr<MirrorClient> make(boost::asio::io_context& main, ConnectionRole role, Setup setup);
  // Reads the saved transcript again; a transcript already taken from the Mac wins.
  void restoreTranscript();
  // The hello's "have": the held wallpaper id, and the history id once a transcript is loaded.
  boost::json::object helloHave(bool transcriptLoaded) const;
  // Sends the stored push-token registrations, only while connected.
  void sendPushRegistration();
  // The renderer's keyframe hook: from any thread, holds the client weakly.
  std::function<void()> keyframeHook();
  ~MirrorClient();
  MirrorClient(const MirrorClient&) = delete;
  MirrorClient& operator=(const MirrorClient&) = delete;

  ConnectionRole role() const { return role_; }
  const std::shared_ptr<ObservationRegistrar>& registrar() const { return registrar_; }

#define TETHRA_MC_STORE_OBS(T) Observed<T>
#define TETHRA_MC_STORE_PLAIN(T) T
#define TETHRA_MC_STORE_BOX(T) corvane::Box<T>
#define TETHRA_MC_READ_OBS(n) n##_.get()
#define TETHRA_MC_READ_PLAIN(n) n##_
#define TETHRA_MC_GETTER(kind, T, n) \
  const T& n() const { return TETHRA_MC_READ_##kind(n); }
#define TETHRA_MC_SETTER(T, n) \
  void n(T v) { n##_ = std::move(v); }
#define TETHRA_MC_GETTER_OVERRIDE(kind, T, n) \
  const T& n() const override { return TETHRA_MC_READ_##kind(n); }
#define TETHRA_MC_SETTER_OVERRIDE(T, n) \
  void n(T v) override { n##_ = std::move(v); }
#define TETHRA_MC_API_READ(kind, T, n) TETHRA_MC_GETTER(kind, T, n)
#define TETHRA_MC_API_READ_OVERRIDE(kind, T, n) TETHRA_MC_GETTER_OVERRIDE(kind, T, n)
#define TETHRA_MC_API_RW_SET_OVERRIDE(kind, T, n) TETHRA_MC_GETTER(kind, T, n) TETHRA_MC_SETTER_OVERRIDE(T, n)
#define TETHRA_MC_API_RW_OVERRIDE(kind, T, n) TETHRA_MC_GETTER_OVERRIDE(kind, T, n) TETHRA_MC_SETTER_OVERRIDE(T, n)
#define TETHRA_MC_API_RW(kind, T, n) TETHRA_MC_GETTER(kind, T, n) TETHRA_MC_SETTER(T, n)
#define TETHRA_MC_API_KIT(kind, T, n) TETHRA_MC_GETTER(kind, T, n) TETHRA_MC_SETTER(T, n)
#define TETHRA_MC_API_PRIV(kind, T, n)
#define TETHRA_MC_API(access, kind, T, n, init) TETHRA_MC_API_##access(kind, T, n)
  TETHRA_MIRROR_CLIENT_STATE(TETHRA_MC_API)

  // The client's name in its log lines: four upper-case hexadecimal characters.
  const std::string& tag() const { return tag_; }

  // Hands one text message of the adopted link to the client, from any
  // thread. A "desk" message goes to the desk receiver on the calling thread;
  // every other object with a text "type" reaches `handle` on the main strand
  // in arrival order. Anything else is ignored without a log line.
  void handleControl(std::string_view text);

  // Asks the host for a fresh keyframe of the active video.
  void requestKeyframe();

  // A new wallpaper eases in over the one it replaces (`previousWallpaper`)
  // for this long; `wallpaperMix` is the new picture's share at `now`, from 0
  // at the hand-over to 1 at the fade's end (1 before any wallpaper came).
  static constexpr double wallpaperFade = 0.6;
  double wallpaperMix(corvane::HostClock::time_point now) const;

  // ---- what the connected host offers, computed on every read ----
  static constexpr int64_t protocolVersion = 4;
  static constexpr int64_t windowShotsHostBuild = 193;
  static constexpr int64_t closeOnMacHostBuild = 195;
  static constexpr int64_t voiceNoteHostBuild = 297;
  static constexpr int64_t desktopShapeHostBuild = 321;
  static constexpr int64_t windowShotSeqLimit = 65536;

  bool offersAuto() const { return connectedWith("auto"); }
  // The assistant's own Mac application shares the Mac's screen and never places windows.
  bool offersWindowPlacement() const {
    return role_ != ConnectionRole::local && connectedWith("windows.realScreen");
  }
  bool offersStayAwake() const { return mainConnectedWith("stay.awake") && macStaysAwake_.get().has_value(); }
  bool offersUnlockSecret() const { return mainConnectedWith("unlock.secret"); }
  // The password goes only over a route bound to this Mac, and never to a Mac the device joined from a link.
  bool sendsUnlockSecret() const { return offersUnlockSecret() && trustsAuthOkRoute_ && !addedByLink_; }
  bool offersTerminalEnable() const override { return mainConnectedWith("terminal.enable"); }
  // Only a device with a microphone to send, and only on its own connection.
  bool offersMicInput() const;
  bool offersPrecisionTouch() const { return connectedWith("touch.disambiguation"); }
  bool offersTextCaret() const { return connectedWith("text.caret"); }
  bool offersFolderStack() const { return hostCapabilities_.get().has("folder.stack"); }
  bool offersHostRestart() const;
  bool runsAuto() const { return limits_.get().wantsAuto && hostCapabilities_.get().has("auto"); }
  bool offersLidAwake() const { return mainConnectedWith("lid.awake") && macLidAwake_.get().has_value(); }
  bool micHostReady() const;
  bool micSwitchOn() const;
  // The host update under way, unless the host was lost 180 s or more ago.
  bool updatingHost() const;
  // Off the link because the host said it was starting again as it went (its links' close, or an
  // update it was installing), less than 180 s ago.
  bool hostRestarting() const;
  std::optional<std::string> hostUpdateLabel() const;
  std::optional<HostUpdateBar> hostUpdateBar() const;
  bool needsRodaziSetup() const;
  bool rodaziAllowed() const;
  bool allowsNative(NativeApp app) const;

  // The number in the last round brackets of the host's version text.
  static std::optional<int64_t> hostBuild(const std::optional<std::string>& version);
  bool takesWindowShots() const { return hostBuildAtLeast(windowShotsHostBuild); }
  bool closesOnMac() const { return hostBuildAtLeast(closeOnMacHostBuild); }
  bool addsToRunningTurn() const { return hostBuildAtLeast(voiceNoteHostBuild); }
  bool shapesDesktop() const { return hostBuildAtLeast(desktopShapeHostBuild); }
  bool scalesFromNativeBase() const { return hostScaleBase_.get().has_value(); }
  // The name the Mac gave, else the saved one.
  std::optional<std::string> macName() const;

  // Starts a new window-shot request; sends it only to a host that takes them.
  void requestWindowShots(const std::vector<int64_t>& windowIds, int64_t width);
  // Makes shots of earlier requests stale.
  void clearWindowShots();
  void closeWindowOnMac(int64_t windowId);
  // Asks the Mac's rescue agent, through the installed tunnel dialer, to
  // restart the host; the outcome's sentence becomes `hostRescueNote`. Nothing
  // without a rescue route, a dialer, or while a restart is asked already.
  void restartHost();

  // ---- the live voice's grant and the owner's voiceprint ----
  static constexpr corvane::HostClock::duration voiceGrantTimeout = std::chrono::seconds(30);
  // Asks the Mac for a voice session; `done` gets the grant or why there is none, exactly once.
  void requestVoiceGrant(std::optional<std::string> language, std::function<void(VoiceGrantAnswer)> done);
  // Fails a waiting request, if it still waits.
  void failVoiceGrant(const std::string& id, const VoiceGrantError& error);
  // Sends the print once per value and link; only a main-role link sends at all.
  void sendVoiceprint(const Voiceprint& print);
  void sendVoiceprintClear(const std::string& id);
  // The owner voice this client keeps in step: the shared one unless another was given.
  std::shared_ptr<OwnerVoice> ownerVoice();
  void useOwnerVoice(std::shared_ptr<OwnerVoice> voice) { ownerVoice_ = std::move(voice); }
  // The main strand's context, for work that waits on the client's behalf.
  boost::asio::io_context& mainContext() const { return main_; }
  // Messages handed to the link whose bytes have not left yet: each counts
  // until the link has written it to its socket or tunnel, or failed it.
  int64_t unsentMessages() const { return unsent_->load(); }
  // How many messages of this wire type the Mac has sent this client, over all its links.
  int64_t received(std::string_view type) const;
  // The desktop's paced previews, asked through this session; they pump again when the connection is back.
  const std::shared_ptr<DeskThumbnails>& deskPreviews() const { return deskPreviews_; }


 private:
  friend struct MirrorClientProbe;
  std::shared_ptr<DeskThumbnails> deskPreviews_;
  MirrorClient(boost::asio::io_context& main, ConnectionRole role);

  // The one outlet of every message the client writes.
  void send(const boost::json::object& message);
  // The completion of a message handed to the link, counted in `unsentMessages` until the link calls it.
  LinkCompletion counted(LinkCompletion completion);
  void noteReceived(std::string_view type);
  std::shared_ptr<std::atomic<int64_t>> unsent_ = std::make_shared<std::atomic<int64_t>>(0);
  std::map<std::string, int64_t, std::less<>> received_;
  void log(std::string_view text);
  // Queues a job for the main strand behind every host message and job handed
  // over before it, from any thread (see MainQueue).
  void runOnMain(std::function<void(MirrorClient&)> job);

  bool connectedWith(std::string_view name) const { return isConnected_.get() && hostCapabilities_.get().has(name); }
  bool mainConnectedWith(std::string_view name) const { return role_ == ConnectionRole::main && connectedWith(name); }
  bool hostBuildAtLeast(int64_t build) const;

  // Writes with more than storing.
  void setIsConnected(bool value);
  void setHostCapabilities(HostCapabilities value);

  // The host-message dispatcher.
  void handle(std::string_view type, const boost::json::object& message);
  void receiveWallpaper(const boost::json::object& message);
  void adoptWallpaper(KitImage image);
  void wallpaperDecoded(KitImage image, int64_t signature, std::optional<std::string> id, std::string text);
  void loadHeavyCache();
  void applySavedTranscript(AgentTranscript transcript);
  void receiveDesk(std::string_view text, const boost::json::object& message);
  void handleAuthOk(const boost::json::object& message);
  void handleError(const boost::json::object& message);
  void handleMeta(const boost::json::object& message);
  void handleWindows(const boost::json::object& message);
  void receiveTabs(const boost::json::object& message);
  struct Dispatch;

  boost::asio::io_context& main_;
  // Where the client may end without a hop to `main_`, and the context an
  // end on another thread is posted to, while the program keeps it.
  const std::thread::id madeOn_ = std::this_thread::get_id();
  struct Home;
  std::shared_ptr<Home> home_;
  static void end(MirrorClient* client);
  std::shared_ptr<ObservationRegistrar> registrar_;
  const ConnectionRole role_;
  std::string tag_;

#define TETHRA_MC_MEMBER(access, kind, T, n, init) TETHRA_MC_STORE_##kind(T) n##_;
  TETHRA_MIRROR_CLIENT_STATE(TETHRA_MC_MEMBER)
#undef TETHRA_MC_MEMBER

  // ==== the tab front, activation, opening, scale and the viewer's settings ====
 public:
  static constexpr corvane::HostClock::duration reactivationLimit = std::chrono::milliseconds(2500);
  static constexpr corvane::HostClock::duration watchdogInterval = std::chrono::seconds(2);
  static constexpr int watchdogAttempts = 3;

  // Tells the host this viewer looks at the tab; the front itself moves with the host's next list.
  void activateTab(int64_t id);
  // Points the picture, the expected video and the awaiting-frame watchdog at the tab (-1: none).
  void adoptActiveTab(int64_t id);
  void openTab(int64_t windowId, bool adapt, bool takeover = false, std::optional<int64_t> scale = std::nullopt);
  // Whether the window last asked for with openTab waits for a list of the host's that puts it in front.
  bool awaitsChosenWindow() const { return chosenWindow_.has_value(); }
  void claimTab(int64_t id);
  void closeWindow(int64_t windowId);
  void clearTakeover() { pendingTakeover_ = std::nullopt; }
  void closeTab(int64_t id, bool activatingNeighbor);
  void closeFloatingPrompt(int64_t id, std::optional<int64_t> returningTo);
  void leaveFloatingTab(std::optional<int64_t> returningTo, std::optional<int64_t> front);
  const MirrorTab* activeTab() const;
  bool isAdapted() const;
  bool isPrecisionLabActive() const;
  int64_t setTabScale(int64_t tab, int64_t scale);
  void setTabZoom(int64_t tab, int64_t steps);
  void resetTabZoom(int64_t tab);
  std::optional<int64_t> sendViewport();
  void requestWindows();
  void requestApps();
  // The visible-area fields of open and viewport requests: whole, finite, both above 0.
  std::optional<boost::json::object> areaFields() const;

  // Bouncing apps.
  void openingRequested(const std::optional<std::string>& bundleId, const std::string& name, bool opensFile);
  void frontChosen();
  void stopBounceOfActiveApp();
  void settleBouncingApps();
  // An "apps" or "installed" list: shown at once with the icons already held,
  // its new icons decoded off the main strand and filled in after.
  void receiveSummaries(const boost::json::object& message, bool installed);

  // A picture of the active tab has arrived: the awaited-frame watchdog ends.
  void activeFrameArrived();
  // Whether video of the front tab has been decoded since it was adopted.
  bool hasVideo() const { return videoSize_.get().width > 0; }
  // The size of what is shown: the decoded video's, else the still's, else nothing.
  std::optional<VideoPixelSize> frameSize() const;
  // The stream figures that views show.
  StreamReadout readout() const;

  // The viewer's settings and the announcement repeated on every adopted link.
  void setMacPointerVisible(bool visible);
  void sendDockOrder(Texts order);
  void setGallery(bool on);
  void setQuality(StreamQuality q);
  void setLimits(StreamLimits l);
  void setWindowPlacement(WindowPlacement p);
  void setAudioEnabled(bool enabled);
  std::optional<int64_t> setDesktopShape(bool on, AreaPixels area);
  std::optional<int64_t> followDesktopShape(AreaPixels area);
  void setVideoPaused(bool paused, std::optional<std::vector<VideoPauseReason>> because = std::nullopt);
  void pauseVideo(const VideoPauseNote& note) { setVideoPaused(note.paused, note.reasons); }
  // The app is back in front: a decoder left stuck or failed is flushed and a keyframe asked for.
  void resumeVideo();
  // Large frames are acknowledged at once exactly while automatic quality is asked for and offered.
  void syncAckMode();
  // Stamps when the owner last sent text or a key to the Mac (sendText and sendKey
  // call it): frames then show without the playout wait for a while.
  void noteTyped();
  std::vector<boost::json::object> announcement(const std::optional<boost::json::object>& viewerInfo) const;
  void announceViewer(const std::optional<boost::json::object>& viewerInfo);

  // The microphone flags.
  void setMicWanted(bool wanted);
  // Asks the host to install its virtual microphone, marking the install as this device's.
  void requestMicInstall();
  void micPermission(bool granted);
  void stopMic();
  // Switches the host's feed of this device's microphone on or off.
  void sendMicSwitch(bool enabled);
  // One piece of microphone audio (16-bit PCM, mono, 48 kHz). False, and nothing
  // sent, without a link or while too many frames wait on it.
  bool sendMicAudio(std::span<const uint8_t> samples);
  int micFramesPending() const { return micFramesPending_->load(); }

  // The desk: on the receiving thread, or any; the answer "same" shows the cached desk.
  void receiveDeskSame(std::optional<std::string> id);
  // Asks for the desk, naming the id of the desk held (shown, else on disk).
  void requestDesk();

 private:
  // Frames handed to the link and not yet written; the link's completion counts them down on its own thread.
  std::shared_ptr<std::atomic<int>> micFramesPending_ = std::make_shared<std::atomic<int>>(0);
  void applyTabs(const boost::json::object& message);
  void startAwaitingWatchdog();
  void watchdogCheck(int attempt);
  void giveUpReactivation();
  void armReactivation(int64_t tab);
  void settleAfterFloating(int64_t target);
  void settleArrivals(const Tabs& arrived, int64_t front, std::optional<int64_t> yielded);
  void storeBouncing(BouncingApps next);
  Texts openAppKeys() const;
  void sendBare(std::string_view type);

  // ==== the device drives the Mac: input, caret, menus, dialogs, apps, password, awake ====
 public:
  enum class ScrollPhaseValue { none, began, changed, ended };
  static std::string_view wireText(ScrollPhaseValue phase);
  // The phase its wire text names; nothing for any other text.
  static std::optional<ScrollPhaseValue> scrollPhaseNamed(std::string_view text);
  static constexpr corvane::HostClock::duration caretRefreshDelay = std::chrono::milliseconds(350);
  static constexpr corvane::HostClock::duration selectionWindow = std::chrono::milliseconds(1500);
  static constexpr int64_t doubleTapReadDelayMs = 150;

  // Positions are fractions of the active tab's picture, sent as given.
  void sendTap(double x, double y, int64_t clicks, std::optional<int64_t> menuSeq = std::nullopt);
  void sendHold(double x, double y);
  // A hold whose menu the device shows itself: sends the hold and waits for the Mac's own menu on
  // the tab in front. One that comes within `HoldMenuWait::deadline` joins the device's menu; at
  // the deadline the wait falls back (the device shows its own menu) and a Mac menu that comes
  // later, within `HoldMenuWait::lateWindow` of the hold, is cancelled on the Mac.
  void holdForMenu(double x, double y);
  void sendLongPress(double x, double y);
  void sendMove(double x, double y);
  void sendDrag(std::string_view phase, double x, double y);
  void sendScroll(double x, double y, double dx, double dy, ScrollPhaseValue phase, ScrollPhaseValue momentum,
                  std::optional<TabPoint> lift = std::nullopt);
  void sendZoom(double x, double y, double delta, ScrollPhaseValue phase);
  void sendText(const std::string& text);
  void sendKey(const std::string& key, const std::vector<std::string>& modifiers);
  void lockMac();
  void unlockMac();
  void cancelOpening(std::optional<int64_t> windowId, const std::optional<std::string>& bundleId);
  // The next menu sequence number of a tap (1, 2, ...).
  int64_t nextTapSeq();

  // The caret: hidden (every answer so far stale), read now, and the handle drags.
  void clearTextCaret();
  void readTextCaret(int64_t delayMs, bool selection);
  // Connected to a caret-reading host with an editable field of the active tab focused.
  bool textCaretActive() const;
  // Within 1.5 s of asking for a selection.
  bool asksForSelection() const;
  void beginTextGrab(TextEdge edge, std::optional<TabPoint> anchor);
  void moveTextGrab(TabPoint to);
  void endTextGrab(std::optional<TabPoint> at);

  // Whose menu bar is meant: a tab by id, or an app by bundle id.
  struct MenuTarget {
    std::optional<int64_t> tab;
    std::string app;
    static MenuTarget ofTab(int64_t id) { return {id, {}}; }
    static MenuTarget ofApp(std::string bundleId) { return {std::nullopt, std::move(bundleId)}; }
    boost::json::object fields() const;
    friend bool operator==(const MenuTarget&, const MenuTarget&) = default;
  };
  static constexpr std::string_view finderBundleId = "com.apple.finder";
  static constexpr corvane::HostClock::duration menuAnswerLimit = std::chrono::seconds(6);
  static constexpr corvane::HostClock::duration contextMenuShowLimit = ContextMenuAnswer::presentDeadline;
  static constexpr corvane::HostClock::duration submenuAnswerLimit = ContextMenuExpansion::timeout;
  using MenuDone = std::function<void(MacMenuReply)>;
  using NodesDone = std::function<void(std::vector<ContextMenuNode>)>;
  // Each answers `done` once on the main strand, with a failure when the Mac cannot answer.
  void readMenus(const MenuTarget& target, const std::optional<std::string>& only, MenuDone done);
  void readAllMenus(const MenuTarget& target, MenuDone done);
  void runMenu(const MenuTarget& target, const std::optional<std::string>& app, const std::vector<std::string>& path,
               MenuDone done);
  void contextMenuPresented(int64_t id);
  void abandonUnshownContextMenu(int64_t id);
  void pickContextMenu(int64_t id, const std::vector<std::string>& path);
  void cancelContextMenu(int64_t id);
  void expandContextMenu(int64_t id, const std::vector<std::string>& path, NodesDone done);

  // System prompts and dialogs.
  void openSystemPromptAsWindow(int64_t id);
  IdSet systemDialogIds() const;
  void sendSystemDialogPress(const SystemDialogCard& card, const SystemDialogChoice& choice);
  // `x`, `y` within a picture drawn `width` by `height`.
  void tapSystemPrompt(int64_t id, double x, double y, double width, double height);

  // Precision taps: the host taps the one plausible target or offers a region to magnify.
  static constexpr corvane::HostClock::duration precisionOfferLife = std::chrono::seconds(8);
  static constexpr std::string_view precisionLabTitle = "Precision Zoom Lab";
  // True when sent; refused unless connected to a host that offers it, with the spot within the
  // picture, `sigma` and `displayScale` above 0 and `required` above 0 and at most 1. Without
  // `skip` the owner's preference applies.
  bool sendPrecisionTap(int64_t seq, double x, double y, double sigma, double required, double displayScale, bool menu,
                        bool explain, const std::optional<std::vector<std::string>>& skip, bool enabled);
  void pickPrecision(int64_t id, double x, double y);
  void cancelPrecision(int64_t id);
  void fallbackPrecision(int64_t id);
  void openPrecisionLab();
  void closePrecisionLab();
  void receivePrecisionOffer(PrecisionTouchOffer offer);

  // Apps, items, the desk and the control-centre feed.
  void requestInstalled();
  void launchApp(const std::string& bundleId, bool takeover);
  void openItem(const std::string& path, bool takeover);
  void openRecents(bool takeover);
  void openControlCenter(const std::optional<std::string>& detail);
  void closeControlCenter();
  void retainControlFeed();
  void releaseControlFeed();
  void sendLocalFocus(bool on);

  // The Mac's password for unlocking, handed over once; `done` gets the verdict.
  using UnlockDone = std::function<void(UnlockSecretOutcome)>;
  // The password is wiped from `password` once the message is written.
  void storeUnlockPassword(std::string password, UnlockDone done);
  void setLidAwake(bool on);
  void setStayAwake(bool on);
  // Shows the owner a short notice about the clipboard or the Mac's services.
  void noteClipboardError(std::string text);
  void hostUpdateChanged(const boost::json::object& message);
  void noteHostUpdated(const std::string& version);

 private:
  void askHostUpdate();
  void sendInput(boost::json::object fields);
  void refreshTextCaretSoon(bool selection);
  void receiveTextCaretAnswer(TextCaret caret);
  void performGrab(const std::vector<TextGrabWire::Send>& steps);
  void askMenus(boost::json::object request, MenuDone done);
  // Draws a menu request id ("menu-" and 8 hex characters); tests replace it to make ids meet.
  std::function<std::string()> menuIds_;
  // Numbers the submenu fetches (see SubmenuWaiter).
  uint64_t submenuAsks_ = 0;
  bool holdMenuTakes(const MacContextMenu& menu);
  void holdMenuDeadline(HoldMenuWait::Date sentAt);
  void receiveMacContextMenu(MacContextMenu menu);
  void receiveContextMenuNodes(ContextMenuExpansion::Reply reply);
  void expireAnsweredDialogs();
  void sendFlag(std::string_view type, std::string_view key, bool on);

// One pending submenu fetch per key; its number ties the fetch's time-out to it, so that the
// time-out of an earlier ask for the same key never ends a later one.
struct SubmenuWaiter {
  uint64_t ask = 0;
  NodesDone done;
};
using SubmenuWaiters = std::map<std::string, SubmenuWaiter>;
#define TETHRA_MIRROR_CLIENT_DRIVE_STATE(X)                                     \
  X(READ, OBS, int64_t, tapSeq, 0)                                              \
  X(READ, OBS, std::optional<TextGrabWire>, textGrabWire, std::nullopt)         \
  X(PRIV, PLAIN, TextCaretTrack, textCaretTrack, TextCaretTrack{})              \
  X(PRIV, PLAIN, corvane::Scheduled, textCaretRefresh, corvane::Scheduled{})    \
  X(PRIV, PLAIN, std::optional<Time>, textSelectionAskedAt, std::nullopt)       \
  X(PRIV, PLAIN, SubmenuWaiters, submenuWaiters, SubmenuWaiters{})
#define TETHRA_MC_DRIVE_MEMBER_OBS(T, n, init) Observed<T> n##_{registrar_, #n, init};
#define TETHRA_MC_DRIVE_MEMBER_PLAIN(T, n, init) T n##_ = init;
#define TETHRA_MC_DRIVE_MEMBER(access, kind, T, n, init) TETHRA_MC_DRIVE_MEMBER_##kind(T, n, init)
  TETHRA_MIRROR_CLIENT_DRIVE_STATE(TETHRA_MC_DRIVE_MEMBER)
#undef TETHRA_MC_DRIVE_MEMBER
#undef TETHRA_MC_DRIVE_MEMBER_PLAIN
#undef TETHRA_MC_DRIVE_MEMBER_OBS

 public:
  TETHRA_MIRROR_CLIENT_DRIVE_STATE(TETHRA_MC_API)
 private:

  // ==== the conversation with the Mac's assistant ====
 public:
  // The assistant's events: the dispatcher's entry, and the transcript's own path.
  void receiveFromMac(const AgentEvent& event);
  void receive(const AgentEvent& event);
  // Every writer of the transcript goes through here; only the main role saves.
  void adoptTranscript(AgentTranscript transcript, bool persist);

  // The owner's commands: the local transcript changes first, then one message goes out.
  static constexpr int64_t addHostBuild = 297;
  bool sayToAgent(std::string_view text);
  bool askAgent(std::string_view text);
  void answerAgent(const std::string& questionId, std::string_view text);
  bool sendSuggestion(std::string_view text);
  bool addToAgent(std::string_view text);
  void stopAgent(std::string_view origin);
  void resetAgent();
  void resumeAgent();
  void setAgentFreeMode(bool on, int64_t minutes);
  boost::json::object sayMessage(const std::string& text, bool voice) const;
  // The tab whose window the owner is looking at, while looking at one.
  const MirrorTab* tabInView() const;

  // One-way messages; voice lines are kept for a resend when they cannot go out.
  void tellVoiceLine(const AgentLine& line);
  static std::optional<boost::json::object> voiceLineMessage(const AgentLine& line);
  struct PanelRect {
    double x = 0, y = 0, width = 0, height = 0;
  };
  void sendLocalPanels(const std::vector<PanelRect>& rects, bool chatOpen);
  void sendPresence(bool foreground);
  void setRodaziMacOrb(bool on);
  void sendIslandTokens() {}

  // Past conversations.
  void requestConversations(const std::optional<std::string>& query);
  void openConversation(const std::string& id);
  void deleteConversation(const std::string& id);
  void deleteAllConversations();
  void dismissConversationFailure();
  void receiveConversationMessage(const boost::json::object& message);

  // The owner's account for the Mac, and the widget credential.
  static constexpr corvane::HostClock::duration accountRetryDelay = std::chrono::seconds(20);
  static constexpr corvane::HostClock::duration widgetAskSpacing = std::chrono::seconds(30);
  static boost::json::object accountMessage(const std::string& token, const std::string& label);
  void sendAccount(const std::string& token, const std::string& label);
  void requestWidgetCredentialIfNeeded();
  // When the widget credential was last asked for, for the whole process (none: not waiting).
  static std::optional<Time> widgetCredentialAsked();
  static void setWidgetCredentialAsked(std::optional<Time> at);
  // The transport of the cloud calls (the kit's HTTPS client unless set).
  void setCloudCalls(std::shared_ptr<const CloudCalls> calls) { cloudCalls_ = std::move(calls); }
  // Asks the platform's widget centre to reload every widget timeline.
  using WidgetReload = std::function<void()>;
  static void setWidgetReload(WidgetReload reload);

#define TETHRA_MIRROR_CLIENT_CONVERSATION_STATE(X)                                        \
  X(READ, OBS, StreamedText, streamed, StreamedText{})                                     \
  X(READ, OBS, std::vector<AgentLine>, undeliveredVoiceLines, std::vector<AgentLine>{})    \
  X(PRIV, PLAIN, std::shared_ptr<const CloudCalls>, cloudCalls, nullptr)
  TETHRA_MIRROR_CLIENT_CONVERSATION_STATE(TETHRA_MC_API)

 public:
  // Makes `transcript` the current one; with `persist` a main-role client also saves it.
  void updateTranscript(AgentTranscript transcript, bool persist);
  // The live voice grows and ends her lines' streamed text here.
  template <class F>
  void editStreamed(F&& edit) {
    streamed_.mutate(std::forward<F>(edit));
  }

 private:
  AgentTranscript foldingStreamed();
  void say(std::string text);
  // The owner's trimmed words before they become a new request: refused when
  // empty or while the assistant is busy, taken as the answer to an open question.
  enum class AgentWords { refused, answered, fresh };
  AgentWords takeAgentWords(const std::string& trimmed);
  std::vector<AgentLine> takeUndeliveredVoiceLines();
  void finishHistory(AgentTranscript transcript, const boost::json::object& message, std::string note);
  void deliverAccountIfDue(const RodaziSetup& setup);
  void issueAccountToken(AppAccount account, std::string label, int64_t generation);
  void receiveWidgetCredential(const boost::json::object& message);
 public:
  void receiveHistory(const boost::json::object& message);
  void receiveHistorySame();
 private:
#define TETHRA_MC_CONV_MEMBER_OBS(T, n, init) Observed<T> n##_{registrar_, #n, init};
#define TETHRA_MC_CONV_MEMBER_PLAIN(T, n, init) T n##_ = init;
#define TETHRA_MC_CONV_MEMBER(access, kind, T, n, init) TETHRA_MC_CONV_MEMBER_##kind(T, n, init)
  TETHRA_MIRROR_CLIENT_CONVERSATION_STATE(TETHRA_MC_CONV_MEMBER)
#undef TETHRA_MC_CONV_MEMBER
#undef TETHRA_MC_CONV_MEMBER_PLAIN
#undef TETHRA_MC_CONV_MEMBER_OBS
  // ==== the Mac's files: listings, changes, pictures, file parts and uploads ====
 public:
  template <class T>
  using Asked = boost::asio::awaitable<std::variant<T, FindError>>;
  template <class T>
  using Fetched = boost::asio::awaitable<std::variant<T, AgentFileError>>;
  using Images = std::map<std::string, KitImage>;
  using Progress = std::function<void(int64_t)>;
  static constexpr std::chrono::seconds folderTimeout{30};
  static constexpr std::chrono::seconds fileOpTimeout{60};
  static constexpr std::chrono::seconds longFileOpTimeout{3660};
  static constexpr std::chrono::seconds thumbnailTimeout{30};
  static constexpr std::chrono::seconds partTimeout{60};
  static constexpr std::size_t thumbnailBatch = 40;

  // Each checks the connection first and fails with notConnected without sending.
  Asked<FindPage> requestFolder(std::string path, FindSort sort, int64_t page, std::optional<std::string> filter) override;
  // The same listing, which the Mac does not watch.
  Asked<FindPage> browseFolder(std::string path, FindSort sort, int64_t page, std::optional<std::string> filter) override;
  void closeFolder() override;
  // No item, and nothing sent, when the Mac does not offer "item.info".
  Asked<std::optional<FindItem>> requestItemInfo(std::string path) override;
  void requestFind(std::string path);
  void requestOpen(FindItem item);
  Asked<std::optional<std::string>> fileOp(FindOperation op) override;
  Asked<int64_t> copyFilesOnMac(std::vector<std::string> paths) override;
  Asked<std::monostate> eject(std::string path) override;
  void emptyTrash() override;
  void trashItems(std::vector<std::string> paths);
  void requestTrash();
  void openTrash(bool takeover);
  void clearTrashError();
  // In batches of 40, one after the other; a failing batch fails the call.
  Asked<Images> requestThumbnails(std::vector<std::string> paths) override;
  Asked<Images> requestDeskThumbnails(std::vector<std::string> paths, int64_t side) override;
  Asked<FindPage> requestStack(std::string path) override;
  KitImage icon(const std::string& key) override { return findChannel_.icon(key); }
  // The Mac's look: the appearance of the icons it sent, else its control centre's dark mode.
  std::optional<bool> macIsDark() const override;

  // One part of a file the Mac offers; overlapping fetches of one part share one request.
  Fetched<AgentFile> fetchPart(std::string id, int64_t offset, int64_t length);
  // Puts a Mac item on the Mac's shelf; each progress report restarts its 60 s.
  Fetched<AgentCard> shelveItem(std::string path);
  // Uploads a device file into a Mac folder; the Mac path where it landed.
  Asked<std::string> putFile(std::string localPath, std::string name, std::string folder, Progress progress) override;
  // The local copy of a card's file in the shelf cache, fetched when missing.
  Fetched<std::string> localFile(AgentCard card);
  // Shelves a Mac file and downloads it into `folder`; `progress` gets 0..1.
  Fetched<std::string> fetchToDevice(std::string path, std::string folder, std::function<void(double)> progress);
  // A "file_progress" report: the percentage kept, a shelve's time-out restarted.
  void receiveFileProgress(const boost::json::object& message);

 private:
  int64_t wallMilliseconds() const;
  Asked<FindPage> askFolder(std::string_view prefix, boost::json::object message);  // a literal prefix
  // Pictures the owner waits on (the browser's) decode at user-initiated
  // priority, the desktop's at utility priority.
  Asked<Images> askThumbnails(boost::json::object message, corvane::HostClock::duration timeout,
                              corvane::QueuePriority decoding);
  // Decodes a thumbnail answer's base64 pictures on the kit's picture worker
  // and resumes the request with them on the main strand, so a batch of large
  // pictures never holds up the main strand.
  boost::asio::awaitable<Images> decodedOffMain(std::map<std::string, std::string> texts,
                                                corvane::QueuePriority decoding);
  // Runs one step of a download's file work on the kit's file worker and
  // resumes the caller on the main strand once it is done.
  boost::asio::awaitable<void> fileWorkOffMain(std::function<void()> step);

  // ==== the two-way clipboard and its transfers ====
 public:
  static constexpr std::string_view imageNeedsNewMac = "Update Wendrel Host on the Mac to paste images";
  static constexpr std::string_view imageFailed = "Couldn't send the image";
  static constexpr std::string_view textTooLong = "Text too long";
  static constexpr std::string_view pasteNotAllowed = "Paste not allowed";
  static constexpr std::string_view anotherDeviceDrives = "Another device is using this Mac";
  static constexpr std::string_view nothingCopied = "Nothing copied";
  static constexpr std::string_view transferBusy = "Wait for the copy in progress to finish";
  static constexpr std::string_view notDriverError = "only the device driving the Mac runs its menu commands";
  static constexpr std::size_t pasteTextLimit = 65'536;
  static constexpr int64_t fileTransferScale = 1000;
  static constexpr std::chrono::seconds putPartTimeout{60};
  // Answers in a row that do not take the image part sent (refused out of order, or naming no offset past
  // the part's own), before the upload gives up.
  static constexpr int outOfOrderLimit = 3;
  using FileWork = std::function<boost::asio::awaitable<bool>(std::function<void(double)>)>;

  // None of these waits; what they lead to shows in the clipboard state.
  void clipboardCopy();
  void clipboardCut();
  // With a text the Mac pastes it (at most 65,536 UTF-8 bytes); without, the Mac pastes its own clipboard.
  void clipboardPaste(std::optional<std::string> text);
  // Asks the Mac to copy and brings what it copied to the device pasteboard.
  void clipboardCopyToDevice();
  // Which side's clipboard a paste uses now.
  ClipboardWinner clipboardWinner();
  bool macHasPhoneCopy() const;
  bool macClipboardKnown() const { return macClipboardCount_.get().has_value(); }
  // Clipboard requests sent and not yet answered.
  std::size_t pendingClipboardRequests() const { return clipboardRequests_.get().size(); }
  void cancelClipboardTransfer();
  // Uploads the image in parts and pastes it on the Mac.
  void pasteImage(std::vector<uint8_t> bytes, std::string uti);
  // Shows the application's copy of files as a transfer; false, with a notice, while another one moves.
  bool runFileTransfer(bool upward, FileWork work);
  void noteMacFileCopy(int64_t count, int64_t files);
  void notePhoneFileCopy(int64_t count, int64_t files);
  // Moves an explicit transfer on show to another stage, its count back at 0.
  void noteFileStage(ClipboardTransfer::Stage stage);
  // The device pasteboard this client reads and writes: the process's general one unless set.
  void useDevicePasteboard(std::shared_ptr<DevicePasteboard> board) { devicePasteboard_ = std::move(board); }
  const std::shared_ptr<DevicePasteboard>& devicePasteboard() const { return devicePasteboard_; }

  // The dispatcher's entries.
  void receiveClipboard(const boost::json::object& message);
  void receiveClipboardResult(const boost::json::object& message);
  void receivePutResult(const boost::json::object& message);

 private:
  std::string clipboardRequest(boost::json::object fields);
  void recordClipboardRequest(const std::string& id, ClipboardRequest request);
  void notePhoneChange(WallTime at);
  void agree(int64_t mac, int64_t phone);
  void endClipboardTransfer(ClipboardTransfer::Phase phase);
  void showClipboardTransfer(ClipboardTransfer transfer);
  bool transferIs(const std::string& id) const;
  // The Mac's item of a copy to the device: fetched when it names an id, a type and a size above 0.
  void fetchClipboardItem(const boost::json::object& item, int64_t count, std::optional<std::string> text);
  Fetched<ClipboardPutAnswer> putPart(std::string id, int64_t offset, boost::json::object message);
  // Cancels the transfer task there and starts `task` in its place.
  void startTransferTask(std::function<boost::asio::awaitable<void>()> task);
  boost::asio::awaitable<void> uploadImage(std::string id, std::shared_ptr<const std::vector<uint8_t>> bytes,
                                           std::string uti, int64_t phone);
  boost::asio::awaitable<void> downloadImage(std::string id, int64_t size, std::string uti, int64_t count,
                                             std::optional<std::string> text);
  boost::asio::awaitable<void> moveFiles(std::string id, FileWork work);
  std::shared_ptr<DevicePasteboard> devicePasteboard_;
  uint64_t transferSerial_ = 0;

  // ==== coding sessions, terminals, file panels and the control centre ====
 public:
  static constexpr std::chrono::seconds ridirirTimeout{50};
  static constexpr std::chrono::seconds ridirirInstallTimeout{30};
  static constexpr std::chrono::seconds terminalTimeout{10};
  static constexpr std::chrono::seconds filePanelTimeout{60};

  Asked<RidirirSetup> ridirirSetup() override;
  Asked<RidirirSetup> ridirirInstall() override;
  Asked<std::vector<RidirirSession>> ridirirSessions(std::optional<int64_t> limit) override;
  Asked<RidirirPage> ridirirOpen(std::string session, std::optional<int64_t> before, std::optional<int64_t> limit) override;
  void ridirirClose() override;
  Asked<RidirirAck> ridirirSay(std::optional<std::string> session, std::optional<std::string> cwd, std::string text,
                               std::optional<std::string> mode) override;
  Asked<std::monostate> ridirirAnswer(std::string request, std::string decision, std::optional<std::string> message,
                                      std::map<std::string, std::string> answers) override;
  Asked<std::monostate> ridirirStop(std::string session) override;
  Asked<std::monostate> ridirirMode(std::string session, std::string mode) override;
  // The new session's id.
  Asked<std::string> ridirirFork(std::string session) override;
  Asked<std::monostate> ridirirPost(std::string session, std::string text) override;
  Asked<std::monostate> ridirirNotify(std::string session, bool on) override;

  Asked<TerminalListing> terminalList() override;
  // The new session's name.
  Asked<std::string> terminalOpen(std::string token, int64_t cols, int64_t rows, std::optional<std::string> cwd) override;
  void terminalAttach(const std::string& session, int64_t cols, int64_t rows, bool have) override;
  void terminalDetach(const std::string& session) override;
  void terminalInput(const std::string& session, const std::vector<uint8_t>& bytes) override;
  void terminalResize(const std::string& session, int64_t cols, int64_t rows) override;
  void terminalAck(const std::map<std::string, TerminalAck>& acks) override;
  void terminalClose(const std::string& session) override;
  void terminalShow(const std::string& session) override;
  // Returns once the Mac confirmed its terminal is on.
  Asked<std::monostate> terminalEnable() override;
  // Every "terminal_state": the state follows pushes and confirmations, and a waiting enable ends.
  void terminalStateChanged(const boost::json::object& message);
  void terminalAway(bool foreground);

  // Never fails: a wait that ends without the Mac's outcome is a failed outcome.
  boost::asio::awaitable<FilePanelOutcome> answerFilePanel(FilePanelPrompt prompt, FilePanelChoice choice);
  void forgetFilePanel(const FilePanelPrompt& prompt);
  // Leaves the panel to the Mac's window; returns at once. The offer is cleared
  // once the Mac says done, as after any answer with the choice video.
  void handFilePanelToMac(const FilePanelPrompt& prompt);
  void control(const ControlCommand& command);
  void clearControlError();
  // A quick-control switch as shown: the value just switched while the Mac has not agreed, else the Mac's.
  bool shownToggle(PendingToggles::Key key) const;
  // Switches `key` to `on`: shown at once, sent to the Mac, and looked at again after the re-check
  // so that a value the Mac never confirms falls back to the Mac's.
  void switchControl(PendingToggles::Key key, bool on);
  // A tap on the switch: the opposite of what it shows.
  void toggleControl(PendingToggles::Key key) { switchControl(key, !shownToggle(key)); }
  void prunePendingToggles();

 private:
  Asked<RidirirAck> ridirirAck(std::string action, boost::json::object fields);
  template <class T>
  Asked<T> ridirirAsk(FindReplies<T>& table, std::string action, boost::json::object fields,
                      corvane::HostClock::duration timeout);

  // ==== connection round, receive loop, keep-alive and reset ====
 public:
  struct ScreenPixels {
    double width = 0;
    double height = 0;
  };
  // Makes the WebSocket link of one candidate URL (replaceable for tests).
  using LinkMaker = std::function<LinkPtr(boost::asio::io_context&, std::string url, std::shared_ptr<CertificatePinner>)>;
  // Video frames and parameter sets as the link's thread hands them on.
  struct MediaSink {
    std::function<void(int64_t tab, uint8_t flags, std::vector<uint8_t> payload)> video;
    std::function<void(std::vector<std::vector<uint8_t>> parameterSets, bool hevc)> configure;
    std::function<void(std::optional<int64_t> tab, std::vector<uint8_t> payload)> image;
  };

  static constexpr std::size_t maxMessageBytes = 16'777'216;
  static constexpr std::chrono::milliseconds tunnelDelay{400};
  static constexpr std::chrono::seconds raceLimit{8};
  static constexpr std::chrono::seconds alivePeriod{3};
  static constexpr std::chrono::seconds telemetryPeriod{1};
  static constexpr std::chrono::seconds statsPeriod{5};
  static constexpr std::chrono::seconds verifyAliveLimit{3};
  static constexpr std::string_view aliveText = R"({"type":"alive"})";
  static constexpr std::string_view noAddressResponded = "none of the Mac's addresses responded";
  static constexpr std::string_view macNotProved = "the Mac did not prove itself through the tunnel";

  // Starts a connection round over every address at once; the outcome shows in the observable state.
  void connect(const std::vector<std::string>& hosts, int64_t port, const std::string& token,
               const std::optional<std::string>& fingerprint, std::optional<ScreenPixels> screenPixels = std::nullopt,
               std::optional<int64_t> maxFps = std::nullopt, const std::optional<IrohRoute>& iroh = std::nullopt);
  void connect(const std::string& host, int64_t port, const std::string& token,
               const std::optional<std::string>& fingerprint, std::optional<ScreenPixels> screenPixels = std::nullopt,
               std::optional<int64_t> maxFps = std::nullopt, const std::optional<IrohRoute>& iroh = std::nullopt);
  // The requested end: every link closed, the round forgotten, every waiter answered.
  void disconnect();
  // Calls `done` on the main strand, once: true when the adopted link answered a ping within 3 s.
  void verifyAlive(std::function<void(bool)> done);
  MacReachability reachability() const;

  // The candidate URLs: trimmed, empties and repeats dropped, IPv6 in brackets.
  // An address that would name another host or path in its URL makes no URL.
  static std::vector<std::string> socketURLs(const std::vector<std::string>& hosts, int64_t port, bool secure);
  static boost::json::object viewerInfoMessage(std::optional<int64_t> maxFps, ConnectionRole role);
  static int64_t reactivationTarget(int64_t active, const Tabs& tabs, int64_t lastPlain);
  struct ControlType {
    std::string type;
    std::optional<std::string> message;
  };
  static std::optional<ControlType> controlType(std::string_view text);

  const std::shared_ptr<CertificatePinner>& pinner() const { return pinner_; }
  void setLinkMaker(LinkMaker maker) { makeLink_ = std::move(maker); }
  void setMediaSink(MediaSink sink);
  void setReadsPhoneOnline(std::function<bool()> reads) { readsPhoneOnline_ = std::move(reads); }
  void setClock(std::function<corvane::HostClock::WallTime()> clock) { clock_ = std::move(clock); }
  // The adopted link's label ("127.0.0.1"), while a link is adopted.
  std::optional<std::string> linkLabel() const;
  // Asks the Mac for its window list ("windows" answers).
  void listWindows();
  // The tab whose video the client expects; negative for none. Read on the link's thread.
  void setExpectedTab(int64_t tab);
  int64_t expectedTab() const;
  // The video intake and its renderer, made with the client and kept for its life.
  const std::shared_ptr<VideoIntake>& videoIntake() const { return intake_; }
  // The tab id under which a thumbnail with this header tab byte is kept. Main thread.
  int64_t thumbnailTab(int tabByte) const;

#define TETHRA_MIRROR_CLIENT_ROUND_STATE(X)                                           \
  X(PRIV, OBS, std::vector<LinkPtr>, candidates, std::vector<LinkPtr>{})              \
  X(PRIV, OBS, std::optional<int64_t>, irohPending, std::nullopt)                     \
  X(PRIV, OBS, std::optional<std::string>, lastCandidateError, std::nullopt)          \
  X(PRIV, PLAIN, bool, roundRefused, false)                                           \
  X(PRIV, PLAIN, std::optional<bool>, roundReachedRelay, std::nullopt)                \
  X(KIT, OBS, bool, lastRoundRefused, false)                                          \
  X(PRIV, PLAIN, std::optional<std::string>, roundMacAnswer, std::nullopt)            \
  /* the error the Mac answered the last failed round's hello with, if it answered */  \
  X(READ, OBS, std::optional<std::string>, lastRoundMacAnswer, std::nullopt)          \
  X(PRIV, PLAIN, bool, roundNameNotFound, false)                                      \
  X(PRIV, PLAIN, bool, roundOtherFailure, false)                                      \
  X(READ, OBS, bool, lastRoundOnlyNamesNotFound, false)                               \
  X(KIT, OBS, std::optional<bool>, lastReachedRelay, std::nullopt)                    \
  X(KIT, OBS, bool, lastRoundMetOtherCertificate, false)                              \
  X(KIT, OBS, bool, stopsOnNewCertificate, false)                                     \
  X(KIT, OBS, std::optional<corvane::HostClock::WallTime>, macSeenAt, std::nullopt)   \
  X(READ, PLAIN, std::optional<Time>, offlineSince, std::nullopt)                     \
  X(PRIV, OBS, std::optional<boost::json::object>, pendingViewerInfo, std::nullopt)   \
  X(PRIV, PLAIN, bool, helloPaused, false)                                            \
  X(KIT, PLAIN, int64_t, lastPlainActive, -1)                                         \
  X(READ, OBS, bool, videoPaused, false)                                              \
  X(READ, OBS, int64_t, fps, 0)
  TETHRA_MIRROR_CLIENT_ROUND_STATE(TETHRA_MC_API)

 private:
  // The link-thread boxes (socket, expected tab, media sink) and the round's timers.
  struct RoundBoxes;
  static std::shared_ptr<RoundBoxes> makeRoundBoxes();
  void startCandidate(const LinkPtr& link, const boost::json::object& hello, int64_t generation);
  void candidateReplied(const LinkPtr& link, LinkReceipt result, int64_t generation);
  void dropCandidate(const LinkPtr& link);
  void failRaceIfStillOpen(int64_t generation);
  void failRound(const std::string& reason);
  void startIroh(const IrohRoute& route, const std::vector<std::string>& hosts,
                 const std::shared_ptr<IrohDialing>& dialer, const boost::json::object& hello,
                 const std::string& token, int64_t generation);
  bool tunnelMacProved(const LinkPtr& link, std::string_view authOk) const;
  void adoptWinner(const LinkPtr& link, const std::string& firstMessage);
  void primeViewport();
  void receiveOn(const LinkPtr& link);
  void received(const std::weak_ptr<MirrorLink>& held, LinkReceipt result);
  // What other threads hand to the main strand, host messages and jobs in one
  // queue in the order they were handed over. One turn of the main strand
  // runs everything that arrived since the last turn. The receive loop asks
  // its link for the next message from that strand, once the message before
  // has been taken there, so a busy main thread holds the intake back.
  struct MainQueue;
  static std::shared_ptr<MainQueue> makeMainQueue();
  void postMainTurn();
  void mainTurn();
  std::shared_ptr<MainQueue> mainQueue_ = makeMainQueue();
  void handleFrame(std::span<const uint8_t> bytes);
  std::shared_ptr<const FrameRoutes> makeFrameRoutes();
  // Stills, thumbnails and window shots: decoded on the link's thread, kept on the main one.
  void handleImage(std::span<const uint8_t> bytes, std::optional<int> tab, corvane::FrameKind kind);
  void handleWindowShot(std::span<const uint8_t> payload);
  void startAlive();
  void startTelemetryClock();
  void startStats();
  void aliveCycle();
  void statsCycle();
  void refreshPath();
  void refreshPhoneOnline();
  void markDisconnected(const std::string& reason);
  void stopPeriodicTasks();
  // Both ends: waiters and reply tables answered as not connected, the Mac's views cleared.
  void endMacRequests();
  void failVoiceGrants(const VoiceGrantError& error);
  void finishUnlockSecrets(UnlockSecretOutcome outcome);
  // Gives up on a host that went away while updating itself, 180 s after the loss.
  void waitForUpdatedHost();
  LinkPtr socketLink() const;
  std::shared_ptr<VideoIntake> makeVideoIntake();
  void tickVideoTelemetry();
  void reportVideo(const VideoWindow& window);
  void endVideoOfLink(bool linkLost);
  // Takes the arrival-delay record and logs its line when it counted a frame.
  void logArrivals();
  std::shared_ptr<VideoIntake> intake_;
  std::shared_ptr<const FrameRoutes> routes_;

  std::shared_ptr<CertificatePinner> pinner_ = std::make_shared<CertificatePinner>();
  LinkMaker makeLink_;
  std::optional<TunnelCandidate> tunnelCandidate_;
  std::function<bool()> readsPhoneOnline_;
  std::function<corvane::HostClock::WallTime()> clock_;
  std::shared_ptr<RoundBoxes> boxes_ = makeRoundBoxes();
#define TETHRA_MC_ROUND_MEMBER_OBS(T, n, init) Observed<T> n##_{registrar_, #n, init};
#define TETHRA_MC_ROUND_MEMBER_PLAIN(T, n, init) T n##_ = init;
#define TETHRA_MC_ROUND_MEMBER(access, kind, T, n, init) TETHRA_MC_ROUND_MEMBER_##kind(T, n, init)
  TETHRA_MIRROR_CLIENT_ROUND_STATE(TETHRA_MC_ROUND_MEMBER)
#undef TETHRA_MC_ROUND_MEMBER
#undef TETHRA_MC_ROUND_MEMBER_PLAIN
#undef TETHRA_MC_ROUND_MEMBER_OBS
  // ==== end of the connection round ====
};

}  // namespace tethra
