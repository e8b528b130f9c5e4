#pragma once
// SimMac: the stand-in Mac. One deterministic, in-process model of displays,
// apps, windows, accessibility elements, input, capture, pasteboard and the
// screen lock, that hands out every platform interface (platform()). Tests
// and the host's default run use it.
//
// Time comes from HostClock only; every delay (launches, registration of
// virtual displays, capture frames, completions, notices) is scheduled on the
// io_context given at construction, so tests drive it with VirtualTimeDriver.
// One lock guards the model; completions, notices and stream deliveries are
// posted to the io_context and never run under it.
//
// Scenes (JSON) describe displays, apps, windows and their elements; see
// platform/scenes/default.json. The journal records every posted event and
// every action the model took, for tests to read.
//
// Input: a left button down goes to the topmost on-screen window of layer 0,
// 3, 8 or 101 under the point (only the lock screen while locked), brings its
// app forward and focuses a text element under the point; a button is pressed
// when the button comes up over the same element. Events posted to a process
// go to the window stamped in field 51 (else the window under the point), and
// move no pointer. Keys go to the focused element of the key window of the
// frontmost app (or of the process they were posted to): Unicode text is
// typed, delete, arrows, tab, return and escape act, Command shortcuts run the
// app's actions. Every posted event is journaled ("event") with all its fields;
// text typed into a secure field is left out. A menu item, shortcut or button
// with the action "newWindowLater" opens a window after the app's
// "commandDelay" (seconds, 1 by default); "replaceWindow" first closes the key
// window (a button: its own window), then does the same.
//
// Accessibility: elements nest (ids stay while the element lives); each app
// has a menu bar whose key equivalents run before its shortcuts. Observers
// get "AXWindowCreated", "AXSheetCreated", "AXMenuOpened", "AXMenuClosed",
// "AXUIElementDestroyed", "AXWindowMoved" and "AXWindowResized" on the
// io_context. A right click, a control-click or "AXShowMenu" opens an
// element's context menu: native (an "AXMenu" under the element, drawn in a
// layer-101 window), page (a group of items inside the web area) or
// scriptable (no window, no readable items); a press runs an item and closes
// every level, "AXCancel" or Escape closes one. A native menu's submenus are
// in its tree before they open (a "lazy" item's stays empty until then);
// pressing the item shows that same "AXMenu" with its own "AXMenuOpened"
// notice. Scene flags of an app: "menusIgnoreCancel" (its menus answer
// "AXCancel" without closing) and "quietSubmenus" (no notice for a submenu). An app with a response time
// makes each call wait, in virtual time, the smaller of it and the element's
// messaging time-out (6 s by default), failing with -25204 past the time-out.
//
// Capture: a stream renders when the model changed, at most once per minimum
// frame interval; a frame whose pixels equal the previous one is not sent.
// Frames come from a pool of queue-depth buffers; while every buffer is held
// by the consumer the next frame waits for one.
//
// Failures are injected by operation name (inject()):
//   windowServer.list                     the window list cannot be read
//   displays.online, displays.active      the display lists fail
//   displays.createVirtual                the virtual-display facility refuses
//   displays.applySettings                virtual-display settings are refused
//   displays.register                     a virtual display never registers (zero bounds)
//   displays.mainSwitch                   a mirrored main display never hands over main
//   displays.setMode                      setDisplayMode answers `code`
//   displays.beginConfiguration           no configuration reference
//   displays.configureMirror, displays.completeConfiguration   answer `code`
//   displays.declareActivity              declaring user activity fails
//   workspace.launch, workspace.open      the completion carries an error
//   workspace.activate                    activation fails
//   workspace.download                    an iCloud download does not start
//   events.create.mouse|keyboard|scroll|blank   event creation fails
//   events.warp                           warping fails
//   events.windowLocationSetter           the private setter is missing
//   capture.content, capture.addScreenOutput, capture.addAudioOutput,
//   capture.start, capture.update, capture.filter, capture.stop, capture.still
//   ax.<attribute>, ax.set.<attribute>, ax.action.<action>, ax.any
//                                         accessibility answers `code` (per pid)
//   ax.observe, ax.observe.<notification> registering a notification answers `code`
//                                         (per pid; with a count, a number of refusals)
//   lock.now                              locking answers `code` (non-zero)
//   lock.session                          no session dictionary
// and delays with setLatency(operation, d) for the asynchronous ones
// (workspace.launch, workspace.open, capture.content, capture.start,
// capture.update, capture.filter, capture.stop, capture.still).
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "platform/AccountPassword.h"
#include "platform/Panels.h"
#include "platform/Platform.h"
#include "platform/SystemVersion.h"
#include "platform/UserDefaults.h"

namespace boost::asio {
class io_context;
}

namespace platform {
struct ProcessRequest;
struct ProcessResult;
}  // namespace platform

namespace platform::sim {

class SimAdmin;
class SimAudio;
class SimSpeech;
class SimLanguageModel;
class SimSynthesizer;
class SimVolumes;
class SimEventStore;
class SimControlCenter;

struct JournalEntry {
  corvane::HostClock::time_point at;
  std::string kind;  // "event", "click", "press", "type", "key", "launch", "quit", ...
  boost::json::object detail;
};

// One event the host posted, as the system received it (its source pid stamped).
struct PostedEvent {
  corvane::HostClock::time_point at;
  std::string tap;            // "hid", "session" or "pid"
  std::optional<Pid> pid;     // the process it was posted to
  Event event;
};

struct Fault {
  int64_t code = -1;           // the error code the operation answers
  std::string description{};     // the localized description
  int count = -1;              // how many calls fail; -1 for all
  std::optional<Pid> pid{};      // accessibility and app faults: only this process
};

// A system prompt or an app's own alert: texts, an image and buttons.
struct PromptButton {
  std::string title{};
  std::string reaction = "close";  // close, stay (the press leaves it open), message (it changes its message)
  std::string message{};             // the new message for "message"
  std::string identifier{};
};
struct PromptSpec {
  std::string owner = "CoreServicesUIAgent";  // the system process that shows a prompt
  std::string bundleId;                       // its bundle identifier; com.apple.<owner> when empty
  int64_t layer = WindowLayer::modalPanel;    // 8 or 0
  std::optional<Rect> bounds;                 // centred on the main display when absent
  std::string title;
  std::string message;
  std::string informative;
  std::string image = "caution";              // the image's description
  std::vector<PromptButton> buttons;
  // A secure field for a password (always for "SecurityAgent").
  bool secureField = false;
};

// An open or save panel of an app.
struct FilePanelSpec {
  Pid pid = 0;
  bool save = false;
  bool sheet = false;          // a sheet of the app's key window, else a window of its own
  std::string folder;          // a real folder
  std::string view = "list";   // list, column or icon
  std::string verb;            // the panel's verb ("AXDescription"); "open" or "save" when empty
  std::string name;            // the save panel's proposed file name
  bool goToRewrites = false;   // fault: the Go To field rewrites the path written into it
  bool takesFocus = true;      // fault when false: the panel never becomes the focused window
};

class SimMac : public WindowServer,
               public Displays,
               public Workspace,
               public EventTap,
               public ScreenCapture,
               public Pasteboard,
               public ScreenLock,
               public Accessibility,
               public Cursors,
               public AppleEvents,
               public DistributedNotifications,
               public PrivacyAccess,
               public Panels,
               public std::enable_shared_from_this<SimMac> {
 public:
  // An empty Mac (no displays, no apps): load a scene next.
  static std::shared_ptr<SimMac> make(boost::asio::io_context& ctx);
  // A Mac with the default scene loaded.
  static std::shared_ptr<SimMac> withDefaultScene(boost::asio::io_context& ctx);
  ~SimMac() override;

  // Every interface, sharing this model.
  Platform platform();
  // A process runner that answers the Mac's own tools in process (the trash
  // script's "/usr/bin/osascript"); every other path runs for real.
  std::shared_ptr<ProcessRunner> processes();

  // --- scenes ---
  // Replaces the model with the scene; an English reason when it is malformed.
  std::optional<std::string> loadScene(const boost::json::value& scene);
  std::optional<std::string> loadSceneFile(const std::string& path);
  static const char* defaultSceneText();
  // Whether the scene's owner is signed in to the assistant app ("assistantSignedIn", default true).
  bool assistantSignedIn() const;

  // --- journal ---
  std::vector<JournalEntry> journal() const;
  std::vector<JournalEntry> journal(const std::string& kind) const;
  void clearJournal();
  // Every event the host posted, in order (the owner's own events are not in
  // it); text typed into a password field reads "<secure>".
  std::vector<PostedEvent> postedEvents() const;
  void clearPostedEvents();

  // --- failures ---
  // A scene's "faults" list injects its entries the same way when it loads.
  void inject(const std::string& operation, Fault fault);
  void clearFaults();
  void setLatency(const std::string& operation, corvane::HostClock::duration d);

  // --- test controls over the model ---
  // Changes the on-demand region of a window (elements with "ticker"), so its pixels change.
  void bump(WindowNumber window);
  void setWindowBounds(WindowNumber window, Rect bounds);
  // The window moves or changes size by itself (its app, or the person at the
  // Mac), with the accessibility notices a real move and resize send;
  // journals "window.reshape". False when there is no such window.
  bool reshapeWindow(WindowNumber window, Rect bounds);
  // Frames a window refuses: its smallest size (a size setting below it is
  // raised to it), whether it can be resized, and whether it can be moved.
  void setWindowLimits(WindowNumber window, std::optional<Size> minSize, bool resizable, bool movable);
  // A window with a shape of its own: a size setting above `maxSize` is
  // lowered to it, and its width snaps down to a multiple of `widthStep`.
  void setWindowShape(WindowNumber window, std::optional<Size> maxSize, std::optional<double> widthStep);
  // A size setting of this window lands only `delay` after it was made.
  void setWindowSizeDelay(WindowNumber window, corvane::HostClock::duration delay);
  // The private window-number call cannot tell this window's number (answers 0).
  void setWindowUnnumbered(WindowNumber window, bool unnumbered);
  // Window lists show a window's new frame only this long after it changed.
  void setListLag(corvane::HostClock::duration lag);
  // Replaces one key of a window's record, e.g. with a value of another type.
  void overrideWindowValue(WindowNumber window, const std::string& key, PropertyValue value);
  // The fraction of the captured frame a window's content fills (1 = complete).
  void setWindowFill(WindowNumber window, double fraction);
  // The window's captured pictures and stills come out black (every channel 0)
  // for the next `frames` pictures, or until cleared with 0 when -1.
  void setWindowBlack(WindowNumber window, int64_t frames = -1);
  std::optional<WindowNumber> windowNamed(const std::string& title) const;
  std::optional<Pid> pidOf(const std::string& bundleId) const;
  // The text of the first text element of a window, and its focused element's text.
  std::optional<std::string> textOf(WindowNumber window) const;
  std::optional<std::string> focusedText() const;
  // The zoom steps a window shows (Command-= adds one, Command-- takes one off,
  // Command-0 goes back to 0). Apps that keep one zoom level for all their
  // windows ("com.anthropic.claudefordesktop") change every window of theirs
  // and open their next windows at that level. A scene sets a window's steps with "zoom".
  std::optional<int64_t> zoomSteps(WindowNumber window) const;
  // The owner's Mac login password, which the lock screen takes. None by default.
  void setLoginPassword(std::string password);
  // The account check over that same password, as the host verifies a
  // password before it keeps it.
  std::shared_ptr<AccountPassword> accountPassword();
  void lockScreen();
  bool isLocked() const;
  void setDisplayAsleep(DisplayID id, bool asleep);
  // The display's name (a virtual display carries the name it was made with); none when unknown.
  std::optional<std::string> displayName(DisplayID id) const;

  // Panels: windows of hostPid() at the options' level (25 for the widget), shown only between an
  // order front and an order out; their frames in bottom-left coordinates of the main display.
  std::shared_ptr<Panel> makePanel(const PanelOptions& options) override;
  Point screenMouseLocation() override;
  void monitorMouse(std::function<void()> onMove) override;
  // Shows the system's sharing button (a 66 by 20 point window of the owner)
  // on each window captured on its own or in an app composite.
  void setSharingBadges(bool on);
  // Plays system sound to every running stream that captures audio.
  void playSystemAudio(const AudioSample& sample);
  // The Mac's audio devices, default input, lid and audio engines.
  std::shared_ptr<SimAudio> audio() const { return audio_; }
  // The administrator prompt of the microphone driver's install and the code
  // signatures (see SimAdmin); the Platform's `codeSigning`.
  std::shared_ptr<SimAdmin> admin() const { return admin_; }
  // On-device transcription, its assets and the speech synthesizer (see SimSpeech; scene key "speech").
  std::shared_ptr<SimSpeech> speech() const { return speech_; }
  // The on-device language model (see SimLanguageModel; scene key "languageModel"); the Platform's `languageModel`.
  std::shared_ptr<SimLanguageModel> languageModel() const { return languageModel_; }
  std::shared_ptr<SimSynthesizer> synthesizer() const { return synthesizer_; }
  // The Mac's disks (see SimVolumes); the Platform's `volumes`.
  std::shared_ptr<SimVolumes> volumes() const { return volumes_; }
  // The system stops every running stream with this error.
  void interruptStreams(const PlatformError& error);
  // An item that lives only in iCloud at `path` (a real file path): it is
  // written there `downloadTime` after a download starts. With a placeholder,
  // the file ".<name>.icloud" stands beside it until then.
  void addCloudItem(const std::string& path, std::string contents, corvane::HostClock::duration downloadTime,
                    bool withPlaceholder);
  // The stand-in Finder's trash script ("/usr/bin/osascript" with the trash
  // script and the paths as arguments; see platform().processes): each item
  // goes to $HOME/.Trash under a free name, and an item it cannot move is
  // printed as "path<TAB>message". Journaled "finder.trash". Faults:
  // "finder.trash" exits with the fault's code and its description on
  // standard error; "finder.hang" never answers, so the run ends at its limit.
  void refuseFinderTrash(const std::string& path, std::string message);
  // The Finder's empty-the-trash script empties every trash place: the home
  // trash, the iCloud Drive trash and each disk's per-user trash. Journaled
  // "finder.empty". Faults: "finder.empty" exits with the fault's code and
  // its description on standard error; "finder.empty.hang" blocks the
  // script's caller until `releaseFinder()` (or the Mac goes).
  void releaseFinder();
  // The next launched app gets this pid (pid reuse).
  void setNextPid(Pid pid);
  // The host process ended: app-only display configurations revert and the
  // host's virtual displays go away.
  void endHostProcess();
  // Monitors at run time, each followed by the screen-parameters notice. A
  // monitor attached without a main display becomes main; a detached display's
  // windows go to the main display, and main passes to the first real monitor
  // left (else the first display). Moving a display leaves the windows where
  // they are in global points unless `carryWindows`; the parking display can be
  // moved like any other.
  struct Monitor {
    std::string name = "Monitor";
    uint32_t vendor = 0x10AC;
    uint32_t model = 0xA0C4;
    bool builtin = false;
    Point origin;
    std::vector<DisplayMode> modes;  // the first is current; none: one 1920x1080 mode, native
  };
  DisplayID attachMonitor(Monitor monitor);
  // The system's own placeholder display of a Mac without a monitor (vendor
  // "VIRT", model "DISP"), 1920x1080 points.
  DisplayID attachPlaceholderDisplay(Point origin = {});
  bool detachDisplay(DisplayID id);
  bool moveDisplay(DisplayID id, Point origin, bool carryWindows = false);
  // The app opens its next windows on this display (0: where it usually does).
  void openWindowsOn(Pid pid, DisplayID display);
  // Opens one new window of a running app, as its "New Window" would.
  std::optional<WindowNumber> openWindow(Pid pid, const std::string& title);
  // Virtual-display limits: larger sizes or higher rates are refused.
  void setVirtualDisplayLimits(uint32_t maxPixelsWide, uint32_t maxPixelsHigh, double maxRefreshRate);
  // Off: virtual displays list only their 1x modes, whatever their settings
  // ask (a desktop without HiDPI, as X11's). On by default.
  void setVirtualDisplaysHiDPI(bool offered);
  void setVirtualDisplayDelays(corvane::HostClock::duration registration, corvane::HostClock::duration modeSwitch,
                               corvane::HostClock::duration mainSwitch);
  // The owner at the Mac: an event that did not come from the host.
  void ownerEvent(const Event& event);
  // How long an app takes to answer each accessibility call: a call waits the
  // smaller of this and the element's messaging time-out (virtual time moves
  // on by that much), and fails with -25204 when the time-out is shorter.
  void setResponseTime(Pid pid, corvane::HostClock::duration d);
  // An activation asked of the workspace brings the app forward only this
  // long later (the call itself answers at once).
  void setActivationDelay(Pid pid, corvane::HostClock::duration d);
  // The processes of the ".command" files the Terminal app runs that have not ended.
  std::vector<int> terminalRuns();
  // A system prompt: a window of a system process (started if it does not
  // run: executable under /System/, not a regular app). It comes to the front
  // unless the screen is locked; the lock screen keeps the keyboard.
  WindowNumber raisePrompt(const PromptSpec& spec);
  // An alert of a running app: a window of subrole "AXSystemDialog" that becomes its key window.
  std::optional<WindowNumber> showAlert(Pid pid, const PromptSpec& spec);
  // The same alert run modally, as an app's alert that waits for its answer: at the modal-panel
  // layer, above every document window (SimAppDialogs.cpp).
  std::optional<WindowNumber> showModalAlert(Pid pid, const PromptSpec& spec);
  // An open or save panel; nothing when the app does not run, the folder is
  // not a folder, or a sheet has no key window to attach to. OK journals
  // "panel.ok" with the chosen paths, Cancel "panel.cancel".
  std::optional<WindowNumber> showFilePanel(const FilePanelSpec& spec);
  // The sheet that asks whether to save a document's changes, on the app's key window.
  std::optional<WindowNumber> showSaveChanges(Pid pid, const std::string& documentName);
  // The window (a panel, say) goes without any destruction notice; false when there is none.
  bool closeWindowSilently(WindowNumber n);
  // The folder a panel shows.
  std::optional<std::string> panelFolder(WindowNumber panel) const;
  // A helper process of the host itself: an app run from `executable` (its
  // name `name`) that comes up at once, in front, showing the windows that
  // `windows` describes in scene form (numbers are given by the model). It
  // quits and terminates as any app. Nothing when a window is malformed.
  std::optional<Pid> launchChild(const std::string& name, const std::string& executable,
                                 const boost::json::array& windows);

  // --- windows of real child processes of the host (SimOutsideWindows.cpp) ---
  // A real process `pid` of the host's that shows a window and describes it
  // over the socket `fd` (platform/WindowChannel.h), which this takes: it runs
  // as an app called `name` from `executable`; its window is listed under its
  // pid (centred on the main display, not minimisable) and its number sent
  // back, drawn from its pictures, and its elements are exposed and pressed
  // (clicks and "AXPress" go back to the process, as does its close button).
  // When the socket ends (the process ended) the window and the app go.
  // False, closing `fd`, when an app of the stand-in already has that pid.
  bool adoptOutsideWindow(Pid pid, const std::string& name, const std::string& executable, int fd);

  // --- the pasteboard, as the owner and their other devices use it ---
  // The owner copies on the Mac: the items replace the pasteboard and the
  // change count moves (returned). Content from another of the owner's
  // devices carries the universal-clipboard marker type.
  int64_t ownerCopies(std::vector<PasteboardItem> items, bool fromAnotherDevice = false);
  int64_t ownerCopiesText(const std::string& text);
  int64_t ownerCopiesImage(const std::string& bytes, const std::string& uti);
  int64_t ownerCopiesFiles(const std::vector<std::string>& paths);
  // The owner's pasteboard privacy setting (default: the system's default).
  void setPasteboardAccess(PasteboardAccessBehavior behavior);
  // Whether the last write asked to keep the contents on this Mac.
  bool pasteboardCurrentHostOnly() const;
  // The app copies this image on Command-C when its focus is not on text.
  void setCopiedImage(Pid pid, const std::string& bytes, const std::string& uti);

  // --- privacy: the calendar store, Apple-events consent, Full Disk Access ---
  // Scene key "privacy": "fullDiskAccess" (by default the owner's switch in
  // System Settings, off on a fresh home), "automation"
  // {bundle id: "allowed", "denied" or "undecided" (the default)} and
  // "automationDialog" {bundle id: "allow" (the default), "deny" or "open"}:
  // how the owner answers the automation question for an undecided app. The
  // calendar store reads the scene key "eventStore" (SimEventStore.h).
  std::shared_ptr<SimEventStore> eventStore() const { return eventStore_; }
  // Wi-Fi, Bluetooth, the location permission, the sound output and the control center's tools.
  std::shared_ptr<SimControlCenter> controlCenter() const { return controlCenter_; }
  // Decides (true, false) or forgets (none) the consent to automate an app.
  void setAutomationConsent(const std::string& bundleId, std::optional<bool> allowed);
  // How the owner answers the next automation questions about the app (none: leaves them open).
  void setAutomationAnswer(const std::string& bundleId, std::optional<bool> allow);
  // The owner answers the open automation question; false when none is open.
  bool answerAutomation(const std::string& bundleId, bool allow);
  bool automationQuestionOpen(const std::string& bundleId) const;
  // Where the stand-in keeps files of its own ($HOME/Library/SimMac by default).
  void setStateFolder(const std::string& folder);
  // The protected file only a process with Full Disk Access may open: it
  // exists in the state folder exactly while that access is granted.
  std::string fullDiskAccessProbe() const;
  void setFullDiskAccess(bool granted);
  // The owner's switch for the host in System Settings' Full Disk Access
  // list, kept in the state folder as the Mac keeps its privacy database: a
  // grant given there takes effect when the host starts again (a scene that
  // names "fullDiskAccess" decides instead). Journals "privacy.settings".
  bool fullDiskAccessSwitch() const;
  void setFullDiskAccessSwitch(bool on);
  // How System Settings' privacy pages appear when a "x-apple.systempreferences:"
  // address asks for one: called with the page's anchor ("Privacy_AllFiles"),
  // on the caller's thread. Without it the address is only journaled.
  void setSettingsWindow(std::function<void(const std::string& anchor)> show);

  // ===== PrivacyAccess =====
  // Scene key "privacy" also holds "screenRecording", "accessibility" and
  // "microphone" ("notDetermined", "restricted", "denied" or "granted"; by
  // default both grants and an undecided microphone) and "answers" {one of
  // those names: "grant" (the default), "deny" or "open"}: how the owner
  // answers the system's question while a permission is undecided; "open"
  // leaves it unanswered. Journals "privacy.request" with the permission, whether
  // the owner was asked and the state after it, and "privacy.state" on a change.
  bool screenCapturePreflight() override;
  bool requestScreenCapture() override;
  bool accessibilityTrusted(bool prompt) override;
  PrivacyState microphoneStatus() override;
  void requestMicrophone(std::function<void(bool granted)> done) override;
  // Sets a permission ("screenRecording", "accessibility", "microphone"); false for another name.
  bool setPrivacyState(std::string_view permission, PrivacyState state);
  // How the owner answers that permission's next question (none: leaves it open).
  bool setPrivacyAnswer(std::string_view permission, std::optional<bool> grant);
  // The owner answers the open microphone question; false when none is open.
  bool answerMicrophone(bool grant);

  // ===== AppleEvents =====
  // Journals "automation.determine" with the status, and "automation.question"
  // when the owner is asked. An app that does not run answers -600.
  void determinePermission(const std::string& bundleId, bool ask, std::function<void(int32_t)> done) override;

  // ===== WindowServer =====
  std::optional<std::vector<WindowRecord>> copyWindowInfo(uint32_t options, WindowNumber relativeTo) override;

  // ===== Displays =====
  std::optional<std::vector<DisplayID>> onlineDisplays() override;
  std::optional<std::vector<DisplayID>> activeDisplays() override;
  DisplayID mainDisplay() override;
  Rect bounds(DisplayID id) override;
  uint32_t vendorNumber(DisplayID id) override;
  uint32_t modelNumber(DisplayID id) override;
  uint32_t serialNumber(DisplayID id) override;
  bool isBuiltin(DisplayID id) override;
  bool isAsleep(DisplayID id) override;
  Rect visibleArea(DisplayID id) override;
  DisplayID mirrorsDisplay(DisplayID id) override;
  std::vector<DisplayMode> copyAllDisplayModes(DisplayID id, bool includeDuplicateLowResolution) override;
  std::optional<DisplayMode> copyDisplayMode(DisplayID id) override;
  CGError setDisplayMode(DisplayID id, const DisplayMode& mode) override;
  std::optional<ConfigRef> beginConfiguration() override;
  CGError configureMirror(ConfigRef config, DisplayID display, DisplayID master) override;
  CGError completeConfiguration(ConfigRef config, ConfigureOption option) override;
  CGError cancelConfiguration(ConfigRef config) override;
  std::shared_ptr<VirtualDisplay> createVirtualDisplay(const VirtualDisplayDescriptor& descriptor) override;
  bool declareUserActivity(const std::string& assertionName) override;
  void observeScreenParameters(std::function<void()> onChange) override;

  // ===== Workspace =====
  std::vector<InstalledApplication> installedApplications() override;
  std::optional<std::string> bundleIdentifier(const std::string& appPath) override;
  std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) override;
  std::optional<std::string> urlForApplicationToOpen(const std::string& filePath) override;
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> runningApplication(Pid pid) override;
  std::optional<RunningApplication> frontmostApplication() override;
  void openApplication(const std::string& appPath, OpenConfiguration config, Completion<RunningApplication> done) override;
  void open(const std::vector<std::string>& filePaths, const std::string& appPath, OpenConfiguration config,
            Completion<RunningApplication> done) override;
  bool activate(Pid pid) override;
  bool terminate(Pid pid) override;
  bool forceTerminate(Pid pid) override;
  bool hide(Pid pid) override;
  std::optional<UbiquitousItemStatus> ubiquitousItemStatus(const std::string& path) override;
  std::optional<PlatformError> startDownloadingUbiquitousItem(const std::string& path) override;
  // The share of the download time passed since it started; 100 once downloaded.
  std::optional<double> ubiquitousItemPercentDownloaded(const std::string& path) override;
  // Journals "workspace.reveal" with the paths.
  void activateFileViewerSelecting(const std::vector<std::string>& paths) override;
  // Journals "workspace.openURL" with the address; a System Settings privacy
  // address also shows its page (setSettingsWindow).
  bool openURL(const std::string& url) override;
  // One plain picture per kind (a folder, a disk, an app tinted by its name, a
  // page banded by its extension), darker in the dark appearance; journaled.
  std::optional<PixelBuffer> typeIcon(const TypeIconRequest& request, int side) override;
  // By the item's kind (folder, disk, app bundle, document by extension, the
  // Trash's two icon files) and the app's bundle identifier.
  std::optional<PixelBuffer> fileIcon(const std::string& path, int side) override;
  std::optional<PixelBuffer> appIcon(Pid pid, int side) override;
  // ---- The Mac's looks, Spaces, installed bundles and machine (SimLooks.cpp) ----
  // Dark exactly while the global defaults' "AppleInterfaceStyle" reads "Dark".
  bool isDarkAppearance() override;
  // The owner switches the appearance: the global defaults change and the
  // distributed "AppleInterfaceThemeChangedNotification" is posted (also when
  // the appearance stays the same, as the system may). Journaled "appearance".
  void setDarkAppearance(bool dark);
  // The global defaults domain (in memory).
  std::shared_ptr<UserDefaults> globalDefaults() const { return globalDefaults_; }
  // The window's title changes (its app renamed it); false when there is no such window.
  bool setWindowTitle(WindowNumber window, const std::string& title);
  // The owner moves to another Space: the active-Space notice is posted. Journaled "space".
  void switchSpace();
  // The display's wallpaper window (the Dock's, below the desktop-icon level,
  // titled "Wallpaper-<display id>", covering the display) shows this colour;
  // made when the display has none. Its number; nothing without such a display.
  std::optional<WindowNumber> setWallpaper(DisplayID display, uint32_t rgb);
  // What the firmware says of the machine (scene key "machine": "model",
  // "name", "product", "uuid"); unnamed facts are absent.
  struct MachineFacts {
    std::optional<std::string> modelIdentifier;  // "model", e.g. "MacBookPro18,3"
    std::optional<std::string> machineName;      // "name", e.g. "MacBook Pro"
    std::optional<std::string> productName;      // "product", the marketing name
    std::optional<std::string> platformUUID;     // "uuid"
  };
  void setMachine(MachineFacts facts);
  // The system version the stand-in Mac reports (scene key "systemVersion": "26.1"); 15.5 unless a scene
  // names another, so it has no on-device language model unless told.
  static constexpr SystemVersion defaultSystemVersion{15, 5, 0};
  SystemVersion systemVersion() const;
  void setSystemVersion(SystemVersion version);
  // Writes the named facts as the firmware files Linux keeps (under
  // sys/class/dmi/id and sys/firmware/devicetree/base) into `folder` and
  // answers it, for readers that take a root folder; nothing when the scene
  // named no machine.
  std::optional<std::string> writeFirmware(const std::string& folder) const;
  // The folders a Mac's home always has (Desktop, Documents, Downloads, Movies,
  // Music, Pictures, Public), made under `home` where missing, as the host
  // starts on the stand-in Mac; an English reason when one cannot be made.
  static const std::vector<std::string>& homeFolders();
  static std::optional<std::string> makeHomeFolders(const std::string& home);
  std::vector<std::string> applicationFolders() override;
  // The installed apps (scene "apps") whose bundle lies directly in the folder;
  // a "~/" path in the scene is the owner's home.
  std::optional<std::vector<std::string>> folderEntries(const std::string& folder) override;
  // An installed app's identifier and dictionaries: "displayName" and
  // "bundleName" (the app's name when the scene gives neither), and
  // "localizedDisplayName" as the only key of its localized dictionary.
  std::optional<BundleInfo> bundleInfo(const std::string& path) override;
  void observeWillLaunch(std::function<void(const RunningApplication&)> fn) override;
  void observeActiveSpaceChange(std::function<void()> fn) override;
  void observeLaunch(std::function<void(const RunningApplication&)> fn) override;
  void observeTerminate(std::function<void(const RunningApplication&)> fn) override;
  void observeActivate(std::function<void(const RunningApplication&)> fn) override;
  void observeFinishedLaunching(std::function<void(const RunningApplication&)> fn) override;

  // ===== EventTap =====
  std::optional<Event> createMouseEvent(EventType type, Point location, MouseButton button) override;
  std::optional<Event> createKeyboardEvent(uint16_t virtualKey, bool keyDown) override;
  std::optional<Event> createScrollWheelEvent(ScrollUnit unit, uint32_t wheelCount, int32_t wheel1, int32_t wheel2,
                                              int32_t wheel3) override;
  std::optional<Event> createEvent() override;
  void post(TapLocation tap, const Event& event) override;
  void postToPid(Pid pid, const Event& event) override;
  bool hasWindowLocationSetter() override;
  bool warpMouseCursorPosition(Point p) override;
  Point mouseLocation() override;
  Pid hostPid() override;
  void observeEvents(std::function<void(const Event&)> fn) override;

  // ===== ScreenCapture =====
  void shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                        Completion<ShareableContent> done) override;
  std::shared_ptr<CaptureStream> makeStream(const ContentFilter& filter, const StreamConfiguration& config,
                                            StreamHandlers handlers) override;
  void captureSample(const ContentFilter& filter, const StreamConfiguration& config,
                     Completion<FrameSample> done) override;

  // ===== Pasteboard =====
  int64_t changeCount() override;
  int64_t clearContents() override;
  int64_t prepareForNewContents(bool currentHostOnly) override;
  PasteboardAccessBehavior accessBehavior() override;
  bool writeItems(const std::vector<PasteboardItem>& items) override;
  std::vector<PasteboardItem> items() override;
  std::optional<std::string> string(const std::string& type) override;

  // ===== ScreenLock =====
  std::optional<PropertyDictionary> sessionDictionary() override;
  void observe(const std::string& notificationName, std::function<void()> fn) override;
  int lockScreenImmediate() override;
  bool canLockScreen() override;
  // Replaces the session dictionary's lock value (e.g. with another type).
  void overrideSessionLockValue(PropertyValue value);

  // ===== Accessibility =====
  bool isProcessTrusted() override;
  AXElement applicationElement(Pid pid) override;
  AXElement systemWideElement() override;
  AXResult<AXValue> copyAttributeValue(const AXElement& e, const std::string& attribute) override;
  AXResult<std::vector<std::string>> copyAttributeNames(const AXElement& e) override;
  AXResult<bool> isAttributeSettable(const AXElement& e, const std::string& attribute) override;
  AXError setAttributeValue(const AXElement& e, const std::string& attribute, const AXValue& value) override;
  AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& e, const std::string& attribute,
                                                    const AXValue& parameter) override;
  AXResult<std::vector<std::string>> copyActionNames(const AXElement& e) override;
  AXError performAction(const AXElement& e, const std::string& action) override;
  AXResult<AXElement> copyElementAtPosition(const AXElement& root, Point p) override;
  AXError setMessagingTimeout(const AXElement& e, double seconds) override;
  AXResult<std::shared_ptr<AXObserver>> createObserver(Pid pid, AXObserverCallback callback) override;
  AXResult<Pid> pid(const AXElement& e) override;
  WindowNumber windowNumber(const AXElement& e) override;

  // ===== Cursors =====
  std::optional<CursorImage> currentSystemCursor() override;
  CursorImage iBeam() override;
  CursorImage iBeamForVerticalLayout() override;

  struct State;  // the model; defined in the implementation
  ProcessResult finderRun(const ProcessRequest& request);
  ProcessResult finderEmpty();

 private:
  explicit SimMac(boost::asio::io_context& ctx);
  // Where the stand-in keeps files of its own now.
  std::string stateFolder() const;
  std::unique_ptr<State> s_;
  std::shared_ptr<UserDefaults> globalDefaults_;
  struct Looks;
  static std::shared_ptr<Looks> makeLooks();
  std::shared_ptr<Looks> looks_;
  std::shared_ptr<SimAudio> audio_;
  std::shared_ptr<SimAdmin> admin_;
  std::shared_ptr<SimSpeech> speech_;
  std::shared_ptr<SimLanguageModel> languageModel_;
  std::shared_ptr<SimSynthesizer> synthesizer_;
  std::shared_ptr<SimVolumes> volumes_;
  struct FinderGate {
    std::mutex lock;
    std::condition_variable cv;
    bool released = false;
  };
  std::shared_ptr<FinderGate> finderGate_ = std::make_shared<FinderGate>();
  struct Privacy;
  static std::shared_ptr<Privacy> makePrivacy();
  std::shared_ptr<Privacy> privacy_;
  std::shared_ptr<SimEventStore> eventStore_;
  std::shared_ptr<SimControlCenter> controlCenter_;
  std::optional<std::string> loadPrivacy(const boost::json::object& scene);
  struct OutsideLink;
  void outsideMessage(const std::shared_ptr<OutsideLink>& link, uint8_t kind, const std::string& body);
  void outsideEnded(const std::shared_ptr<OutsideLink>& link);
  friend class SimStream;
  friend class SimVirtualDisplay;
};

}  // namespace platform::sim
