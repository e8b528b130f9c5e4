#pragma once
// The model behind SimMac. Internal to platform/sim.
#include <boost/asio/io_context.hpp>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "CorvaneCore/Async.h"
#include "platform/sim/SimMac.h"
#include "platform/sim/SimText.h"
#include "platform/sim/SimTerminalRuns.h"

namespace platform::sim {

using corvane::HostClock;

struct SimElement {
  uint64_t id = 0;
  std::string role;
  std::string subrole;
  std::string title;
  std::string description;
  std::string text;        // AXValue of text elements
  std::string action;      // what pressing does: close, minimize, zoom, bump, dismiss, quit, newWindow, none
  Rect frame;              // relative to the window's top-left corner
  double fontSize = 0;     // points of its text; 0: its role's (13, menu items 14)
  bool enabled = true;
  bool ticker = false;     // a region whose content changes on demand
  bool lineCount = false;  // a status line: "N lines" of its window's text area, kept as it is typed
  int64_t tick = 0;
  // A region redrawn with fresh seeded noise at every captured frame, so a
  // stream showing it never goes quiet (load for the encoder and the link).
  std::optional<uint64_t> noiseSeed;
  AXRange selection;       // caret or selected range of text elements
  bool startsFocused = false;  // the scene gives this element the window's keyboard focus
  std::string identifier;  // AXIdentifier
  std::string help;        // AXHelp
  // An AXValue that is a number or a flag (a slider's, a check box's), in place of text.
  std::optional<AXValue> scalarValue;
  // The element's own action names in place of those of its role; an action
  // outside them is unsupported, one inside them that the role does not
  // handle is only journaled ("ax.action").
  std::optional<std::vector<std::string>> actions;
  std::vector<SimElement> children;  // nested elements, in order
  // Menu items: the key equivalent (character, modifiers in the menu's own
  // encoding: 1 shift, 2 option, 4 control, 8 no Command), the check mark.
  std::string cmdChar;
  int64_t cmdModifiers = 0;
  std::optional<int64_t> cmdVirtualKey;
  bool checked = false;
  // A context menu this element opens (items: role AXMenuItem, or AXSplitter
  // for a separator), or an item's submenu; `menuKind` is native, page or scriptable.
  std::vector<SimElement> menuItems;
  std::string menuKind;
  // An item whose submenu the app fills only when it opens (its "AXMenu" is empty until then).
  bool lazyMenu = false;
  // An item that holds its sub-items as its own "AXMenuItem" children, with no "AXMenu" between.
  bool inlineItems = false;
  // A page menu item's static texts, in place of one text of its title.
  std::vector<std::string> labels;
  // Rows of a list and items of a browser column or icon view.
  std::optional<int64_t> disclosureLevel;
  std::vector<uint64_t> selected;  // AXSelectedRows / AXSelectedChildren of a container
  // Text reached only through text markers: character bounds fail.
  bool markers = false;
  // How it follows its window's size, as a text editor's text view does: its
  // width or height grows and shrinks with the window's, or it keeps its
  // distance to the right or bottom edge. Laid out from `designFrame`, its
  // frame at the window's size in the scene, so any size round trip is exact.
  enum Follows : uint8_t { followsWidth = 1, followsHeight = 2, followsRight = 4, followsBottom = 8 };
  uint8_t follows = 0;
  Rect designFrame;
  // Where it stands while its window is narrower than the window's
  // `narrowBelow`, as a page's second column moves below the first in a
  // narrow browser window; it then keeps that frame.
  std::optional<Rect> narrowFrame;
  bool isText() const { return role == "AXTextField" || role == "AXTextArea"; }
  bool isSecure() const { return subrole == "AXSecureTextField"; }
  bool hasText() const { return isText() || role == "AXWebArea"; }
};

// Depth-first walks over an element tree (the element, then its children).
template <class F>
bool walkElements(std::vector<SimElement>& list, F&& fn) {
  for (auto& e : list) {
    if (fn(e)) return true;
    if (walkElements(e.children, fn)) return true;
  }
  return false;
}
SimElement* findElement(std::vector<SimElement>& list, uint64_t id);
// The element whose children hold `id`; nothing when `id` is at the top of `list`.
SimElement* parentElement(std::vector<SimElement>& list, uint64_t id);
// The deepest element whose frame holds `local`; later siblings are in front.
SimElement* deepestAt(std::vector<SimElement>& list, Point local);
// Gives every element without an id a fresh one.
void numberElements(std::vector<SimElement>& list, uint64_t& next);


// A scripted reaction of a prompt or alert button.
struct SimButtonScript {
  std::string reaction = "close";  // close, stay, message
  std::string message;             // the new message for "message"
};

struct SimWindow {
  WindowNumber number = 0;
  Pid pid = 0;
  std::string title;
  Rect bounds;
  int64_t layer = 0;
  double alpha = 1.0;
  bool minimized = false;
  bool desktopElement = false;
  bool titleBar = true;        // standard windows draw a title bar with three buttons
  std::string subrole = "AXStandardWindow";
  // The role its accessibility element takes in place of a window's (the Dock's "AXList"): such an
  // element stands among its app's "AXChildren" with the window's frame, not among its "AXWindows".
  std::string axRole;
  std::optional<WindowNumber> sheetOf;  // a sheet belongs to this window
  uint32_t color = 0;          // RGB
  std::vector<SimElement> elements;
  Size designSize;             // the size its elements' frames were given for
  double narrowBelow = 0;      // points: narrower than this, elements with a narrow frame take it
  uint64_t focused = 0;        // element id with keyboard focus
  int64_t zoom = 0;            // steps of Command-= / Command--
  double scrollY = 0;
  double fill = 1.0;           // fraction of a capture the content fills
  // Captured pictures and stills of the window come out black: for this many
  // more pictures, or (-1) until cleared; 0: drawn as usual.
  int64_t blackFrames = 0;
  std::string identifier;      // AXIdentifier of the window element
  bool hostPanel = false;      // one of the host's own panels: clickable at its level unless it ignores the mouse
  bool sharingNone = false;    // kept out of shareable content and every captured frame
  bool ignoresMouse = false;   // clicks pass to the window beneath
  std::string description;     // AXDescription of the window element
  bool resizable = true;
  bool movable = true;              // false: setting its position is refused
  std::optional<Size> minSize;      // a size setting below it is raised to it
  std::optional<Size> maxSize;      // a size setting above it is lowered to it (a shape of its own)
  std::optional<double> widthStep;  // the width snaps down to a multiple of this (a terminal's columns)
  // A size setting lands only this long after it was made (a slow app); until
  // then the window keeps its old size.
  HostClock::duration sizeDelay{};
  std::optional<Size> pendingSize;
  HostClock::time_point pendingAt{};
  bool unnumbered = false;          // the private window-number call cannot tell its number
  // While a listing lags (`listLag`), the window lists show `listedBounds` until `listedUntil`.
  Rect listedBounds;
  HostClock::time_point listedUntil{};
  // Title-bar buttons: "enabled", "disabled" or "absent", by close, minimize, zoom, fullScreen.
  std::map<std::string, std::string> buttons;
  bool popover = false;        // listed, but not among the app's windows; its element is an AXPopover
  bool neverFocused = false;   // a panel that never takes focus
  // Its close button asks whether to save changes (the save-changes sheet) instead of closing.
  bool confirmsClose = false;
  std::map<uint64_t, SimButtonScript> scripts;  // element id -> what pressing it does
  // A window of a real process (adoptOutsideWindow): drawn from its latest
  // picture, and its content buttons and close button pressed by telling the
  // process (the element's identifier; empty for the close button).
  std::shared_ptr<const PixelBuffer> picture;
  std::function<void(const std::string& identifier)> onPress;
  // Its frame's size changed (the host fitted it, say): the process lays out anew.
  std::function<void(Size)> onResize;
  bool inAppWindows() const {
    return !sheetOf && layer >= 0 && layer != WindowLayer::popUpMenu && !popover && axRole.empty();
  }
  std::map<std::string, PropertyValue> overrides;
  bool visibleFor(bool appHidden) const { return !minimized && !appHidden; }
};

// Lays out the elements that follow their window's size for the size it has now.
void followWindowSize(SimWindow& w);

struct SimApp {
  InstalledApplication installed;
  // Its bundle's information dictionary and, when it has one, the localized one.
  PropertyDictionary info;
  std::optional<PropertyDictionary> localizedInfo;
  std::string executablePath;
  bool refusesQuit = false;
  // Context menus: "AXCancel" answers success and leaves the menu open; a
  // submenu opens without its own "AXMenuOpened" notice.
  bool menusIgnoreCancel = false;
  bool quietSubmenus = false;
  bool opensWindowOnLaunch = true;
  HostClock::duration launchDelay = std::chrono::milliseconds(500);
  // How it shows opened documents: "newWindow", "sameWindow" (in the window it
  // has, or one new window when it has none) or "none" (no window at all).
  std::string opensDocuments = "newWindow";
  HostClock::duration windowDelay{};  // the windows of an open come that long after it
  // The window of a "newWindowLater" or "replaceWindow" command comes that long after it.
  HostClock::duration commandDelay = std::chrono::seconds(1);
  bool reopenOpensWindow = true;      // a running app without windows opens one when reopened
  Rect newWindowBounds{120, 120, 720, 520};
  std::string newWindowSubrole = "AXStandardWindow";
  std::vector<SimElement> newWindowElements;
  // shortcut "cmd+n" -> action
  std::map<std::string, std::string> shortcuts;
  // The menu bar: AXMenuBarItem elements, each with its items in menuItems.
  std::vector<SimElement> menus;
  HostClock::duration responseTime{};  // how long the app takes to answer an accessibility call
  // What its "saveAs" and "alert" commands bring up (SimAppDialogs.cpp); its pid is filled in then.
  std::optional<FilePanelSpec> saveAs;
  std::optional<PromptSpec> alert;
};

// Reads an app's "saveAs" and "alert" scene entries; the failure's text when malformed.
std::optional<std::string> readAppDialogs(const boost::json::object& o, SimApp& app);

struct SimRunning {
  RunningApplication info;
  std::string installedPath;
  HostClock::time_point finishesLaunchingAt{};
  WindowNumber keyWindow = 0;
  int documentCount = 0;
  // Where the app opens its next windows: the display's own top-left area
  // instead of its usual frame (0: its usual frame).
  DisplayID newWindowDisplay = 0;
  SimElement menuBar;  // role AXMenuBar; its elements live outside every window
  HostClock::duration responseTime{};
  bool launchNoticeSent = false;
  HostClock::duration activationDelay{};  // an activation asked of the workspace lands this late
  // An app that keeps one zoom level for all its windows: the level its next windows open at.
  int64_t appZoom = 0;
};

// Apps whose zoom level stays with the app, in all its windows and in those it opens later.
inline bool simKeepsAppZoom(const std::optional<std::string>& bundleId) {
  return bundleId && *bundleId == "com.anthropic.claudefordesktop";
}

// One accessibility observer.
struct SimObserverState {
  uint64_t id = 0;
  Pid pid = 0;
  AXObserverCallback callback;
  std::set<std::pair<AXElement, std::string>> registrations;
  bool released = false;
};

// An open context menu (one level) of an app.
struct SimOpenMenu {
  Pid pid = 0;
  WindowNumber hostWindow = 0;  // the window whose element tree holds the menu
  uint64_t menuId = 0;          // the AXMenu (or page group) element
  uint64_t ownerId = 0;         // the element it opened under (0: the window)
  WindowNumber drawnIn = 0;     // the layer-101 window that draws it (native menus)
  std::string kind;             // native, page, scriptable
  bool keepsElement = false;    // a submenu whose "AXMenu" stays in the tree once closed
};

// An open or save panel.
struct SimPanel {
  WindowNumber window = 0;
  Pid pid = 0;
  bool save = false;
  bool sheet = false;
  std::string folder;
  std::string view = "list";  // list, column, icon
  WindowNumber goTo = 0;
  bool goToRewrites = false;  // the Go To field rewrites what is written into it
  WindowNumber replaceSheet = 0;
};

struct SimDisplay {
  DisplayID id = 0;
  std::string name;
  uint32_t vendor = 0, model = 0, serial = 0;
  bool builtin = false;
  bool isVirtual = false;
  bool asleep = false;
  bool hiDPI = false;
  Point origin;
  std::vector<DisplayMode> modes;
  int32_t currentMode = 0;
  int32_t pendingMode = 0;  // a mode switch that takes effect at modeAt
  HostClock::time_point modeAt{};
  HostClock::time_point registeredAt{};
  DisplayID mirrorOf = 0;
  bool mirrorAppOnly = false;
  const DisplayMode* mode() const {
    for (auto& m : modes)
      if (m.modeId == currentMode) return &m;
    return nullptr;
  }
};

struct StreamState;

struct SimMac::State {
  explicit State(boost::asio::io_context& c) : ctx(c) {}
  boost::asio::io_context& ctx;
  std::weak_ptr<SimMac> self;
  mutable std::mutex mutex;

  // --- model ---
  std::vector<SimDisplay> displays;
  DisplayID mainDisplay = 0;
  std::optional<std::pair<DisplayID, HostClock::time_point>> pendingMain;
  std::vector<SimWindow> windows;  // z-order within a layer, front first
  std::vector<SimApp> apps;        // installed
  std::vector<SimRunning> running; // workspace order
  Pid frontmost = 0;
  Pid nextPid = 600;
  WindowNumber nextWindow = 1000;
  uint64_t nextElement = 1;
  DisplayID nextVirtualDisplay = 0x4000;
  Pid ownPid = 500;
  uint32_t desktopColor = 0x1e3a5f;
  // Whether the owner is signed in to the assistant app (its setup report).
  bool assistantSignedIn = true;
  Point cursor{400, 300};
  std::optional<uint64_t> pressedElement;  // (window << 32 | element) pressed by the left button
  WindowNumber pressedWindow = 0;

  // iCloud items by their real path
  struct CloudItem {
    std::string contents;
    HostClock::duration downloadTime{};
    std::optional<std::string> placeholder;
    bool downloading = false;
    bool downloaded = false;
    HostClock::time_point startedAt{};
  };
  std::map<std::string, CloudItem> cloudItems;
  // The stand-in Finder's refusals to trash, by path.
  std::map<std::string, std::string> finderRefusals;

  // pasteboard
  int64_t pasteboardChange = 0;
  std::vector<PasteboardItem> pasteboard;
  bool pasteboardCurrentHostOnly = false;  // the last write kept its contents on this Mac
  PasteboardAccessBehavior pasteboardAccess = PasteboardAccessBehavior::defaultBehavior;
  // What an app's Command-C copies when its focus is not on text (an image, say).
  std::map<Pid, PasteboardItem> copiedImages;

  // lock
  bool locked = false;
  std::optional<PropertyValue> sessionLockOverride;
  std::optional<std::string> loginPassword;
  Pid loginPid = 90;
  WindowNumber lockWindow = 0;

  // virtual displays
  uint32_t vdMaxWide = 8192, vdMaxHigh = 8192;
  double vdMaxRefresh = 120;
  bool vdHiDPI = true;  // virtual displays list 2x modes when their settings ask
  HostClock::duration vdRegistration = std::chrono::milliseconds(300);
  HostClock::duration vdModeSwitch = std::chrono::milliseconds(100);
  HostClock::duration mainSwitch = std::chrono::milliseconds(200);
  std::map<uint64_t, std::vector<std::pair<DisplayID, DisplayID>>> configs;  // pending mirror pairs
  uint64_t nextConfig = 1;

  // capture
  bool sharingBadges = false;  // the system's sharing button on windows captured alone
  uint64_t contentVersion = 1;
  std::vector<std::weak_ptr<StreamState>> streams;
  uint64_t nextStream = 1;

  // ".command" files the Terminal app runs
  std::shared_ptr<SimTerminalRuns> terminalRuns = std::make_shared<SimTerminalRuns>();

  // journal and faults
  std::vector<JournalEntry> journal;
  std::vector<PostedEvent> posted;
  bool lastKeyDownSecure = false;  // the key-up of a key typed into a password field is kept out too            // every event posted by the host, trimmed like the journal
  HostClock::duration listLag{};              // window lists show a new frame this much later
  std::map<std::string, std::vector<Fault>> faults;
  std::map<std::string, HostClock::duration> latency;

  // observers (called outside the lock)
  std::vector<std::function<void()>> screenObservers;
  std::vector<std::function<void(const RunningApplication&)>> launchObservers, terminateObservers, activateObservers;
  std::vector<std::function<void(const Event&)>> eventObservers;
  std::map<std::string, std::vector<std::function<void()>>> notificationObservers;
  std::vector<std::function<void(const RunningApplication&)>> finishedLaunchingObservers;
  std::vector<std::function<void(const RunningApplication&)>> willLaunchObservers;
  std::vector<std::function<void()>> spaceObservers;

  // accessibility observers, messaging time-outs, menus, panels
  std::map<uint64_t, std::shared_ptr<SimObserverState>> axObservers;
  uint64_t nextObserver = 1;
  std::map<AXElement, double> messagingTimeouts;  // seconds, per element
  std::vector<SimOpenMenu> openMenus;             // every open level, outermost first
  std::vector<SimPanel> panels;

  // ---- helpers, all called with the mutex held ----
  // The journal keeps the most recent entries only, so a long run on SimMac
  // (the host's default) does not grow without bound.
  static constexpr size_t kJournalLimit = 100000;
  // The most UTF-16 units a text element takes by typing.
  static constexpr size_t kTextLimit = 65536;
  void trimJournal() {
    if (journal.size() > kJournalLimit)
      journal.erase(journal.begin(), journal.begin() + long(journal.size() - kJournalLimit * 3 / 4));
  }
  void trimPosted() {
    if (posted.size() > kJournalLimit)
      posted.erase(posted.begin(), posted.begin() + long(posted.size() - kJournalLimit * 3 / 4));
  }
  // A window's frame is about to change: with a list lag, the lists keep the old frame a while.
  void frameChanging(SimWindow& w) {
    if (listLag <= HostClock::duration::zero()) return;
    const auto now = HostClock::now();
    if (now >= w.listedUntil) w.listedBounds = w.bounds;
    w.listedUntil = now + listLag;
  }
  void note(std::string kind, boost::json::object detail) {
    journal.push_back({HostClock::now(), std::move(kind), std::move(detail)});
    trimJournal();
  }
  // Takes one matching fault, if any.
  std::optional<Fault> fault(const std::string& op, std::optional<Pid> pid = std::nullopt);
  HostClock::duration delay(const std::string& op) const {
    auto it = latency.find(op);
    return it == latency.end() ? HostClock::duration::zero() : it->second;
  }
  SimWindow* window(WindowNumber n);
  SimRunning* runningApp(Pid pid);
  SimApp* installedAt(const std::string& path);
  // The app at `path`; a plain app of that name is registered there first when
  // none is (a program the scene did not list, started from outside).
  SimApp& installedOrAdded(const std::string& path, const std::string& name);
  SimApp* installedWithBundle(const std::string& bundleId);
  SimDisplay* display(DisplayID id);
  bool registered(const SimDisplay& d) const { return HostClock::now() >= d.registeredAt; }
  void settle();  // applies mode and main-display switches that are due
  Rect displayBounds(const SimDisplay& d) const;
  bool appHidden(Pid pid);
  bool onScreen(const SimWindow& w);
  // Windows front to back across layers.
  std::vector<const SimWindow*> ordered();
  void raise(WindowNumber n);
  void changed() { ++contentVersion; }
  SimWindow& addWindow(SimWindow w);
  void addTitleButtons(SimWindow& w);
  SimElement* element(SimWindow& w, uint64_t id);
  // Observers: a notice about `element` to every observer of its process that
  // registered `name` on it or on the application element.
  void axNoticeLocked(Pid pid, const AXElement& element, const std::string& name,
                      std::vector<std::function<void()>>& after);
  void windowNoticeLocked(const SimWindow& w, const std::string& name, std::vector<std::function<void()>>& after);
  // Apps whose launch delay has passed get their finished-launching notice.
  void finishLaunchesLocked(std::vector<std::function<void()>>& after);
  // Menus.
  void buildMenuBarLocked(SimRunning& r);
  // The Window menu's list of the app's windows, brought up to date (items of windows still open stay).
  void refreshWindowMenuLocked(SimRunning& r);
  void refreshWindowMenusLocked(Pid pid);
  // Opens the menu of a menu-bar item as a pop-up menu window; pressed again, it closes.
  bool openMenuBarMenuLocked(Pid pid, uint64_t barItemId, std::vector<std::function<void()>>& after);
  // The menu element of an open level, and the origin its frames are relative to.
  SimElement* openMenuElement(const SimOpenMenu& m, Point& origin);
  bool keyEquivalentLocked(Pid pid, const std::string& key, uint64_t flags, std::vector<std::function<void()>>& after);
  // Runs an app's action by name on its key window; false when the name is unknown.
  bool runAppActionLocked(SimRunning& r, const std::string& action, std::vector<std::function<void()>>& after);
  // The "saveAs" and "alert" commands; false for any other action.
  bool appDialogActionLocked(SimRunning& r, const std::string& action, std::vector<std::function<void()>>& after);
  bool openContextMenuLocked(WindowNumber window, uint64_t elementId, Point at, std::vector<std::function<void()>>& after);
  bool openSubmenuLocked(WindowNumber window, uint64_t itemId, std::vector<std::function<void()>>& after);
  void closeMenuLevelsLocked(size_t keep, std::vector<std::function<void()>>& after);
  // Presses a menu item (menu bar or context menu); false when it is no item.
  bool pressMenuItemLocked(Pid pid, WindowNumber window, uint64_t itemId, std::vector<std::function<void()>>& after);
  SimOpenMenu* menuHolding(WindowNumber window, uint64_t elementId);
  // Panels.
  SimPanel* panelOf(WindowNumber window);
  void fillPanelLocked(SimPanel& p);
  void syncPanelLocked(SimPanel& p);
  bool panelKeyLocked(SimWindow& w, int64_t code, uint64_t flags, const std::string& key,
                      std::vector<std::function<void()>>& after);
  bool panelPressLocked(SimWindow& w, SimElement& e, std::vector<std::function<void()>>& after);
  // The save-changes sheet on `parent`; its number.
  WindowNumber saveChangesLocked(SimWindow& parent, const std::string& documentName,
                                 std::vector<std::function<void()>>& after);
  RunningApplication launchLocked(SimApp& app, std::vector<std::function<void()>>& after);
  void activateLocked(Pid pid, std::vector<std::function<void()>>& after);
  void terminateLocked(Pid pid, std::vector<std::function<void()>>& after);
  // `silently`: the window goes without its destruction notice (an app that
  // loses track of its panel); the journal still records the close.
  void closeWindowLocked(WindowNumber n, std::vector<std::function<void()>>& after, bool silently = false);
  WindowNumber openWindowLocked(SimRunning& app, const std::string& title,
                                std::vector<std::function<void()>>* after = nullptr);
  void pressLocked(SimWindow& w, SimElement& e, std::vector<std::function<void()>>& after);
  void notifyLocked(const std::string& name, std::vector<std::function<void()>>& after);
  void screenChangedLocked(std::vector<std::function<void()>>& after);
  void kickStreamsLocked(std::vector<std::function<void()>>& after);
  // The sharing buttons the system shows while windows are captured: one
  // 66 by 20 point window of the captured window's owner, inside its top edge.
  std::vector<SimWindow> badgeWindowsLocked();
  // Input routing.
  void routeLocked(const Event& e, std::optional<Pid> toPid, std::vector<std::function<void()>>& after, bool& secure);
  void typeLocked(SimWindow& w, SimElement& e, const std::u16string& text, std::vector<std::function<void()>>& after);
  // The window's status lines that count its text area's lines, told its text now.
  void countLinesLocked(SimWindow& w);
  bool shortcutLocked(Pid pid, const std::string& key, uint64_t flags, std::vector<std::function<void()>>& after);
  void unlockAttemptLocked(std::vector<std::function<void()>>& after);
  void setLockedLocked(bool value, std::vector<std::function<void()>>& after);
};

// Runs the collected follow-ups on the io_context, outside the lock.
void postAll(boost::asio::io_context& ctx, std::vector<std::function<void()>> jobs);

// Renders what `filter` shows at the configured size into `out`; the content
// rectangle is the part of the frame the content fills, in pixels.
void renderScene(SimMac::State& s, const ContentFilter& filter, const StreamConfiguration& config, PixelBuffer& out,
                 Rect& contentRectPixels);
std::vector<Rect> changedRects(const PixelBuffer& a, const PixelBuffer& b);

// Text helpers.
std::string utf8(const std::u16string& s);
std::u16string utf16(const std::string& s);

}  // namespace platform::sim

namespace platform::sim {
// The text an element shows (bullets for a secure field), at its point size.
std::string simShownText(const SimElement& e);
double simFontSize(const SimElement& e);
// Where an element's text is laid out: its layout at the window's zoom and
// the top-left corner of its box, relative to the window.
struct SimTextBox {
  std::shared_ptr<const SimTextLayout> layout;
  Point origin;
};
SimTextBox simTextBox(const SimElement& e, double zoomFactor);
// Where character `index` of a text element is drawn, relative to its window:
// the cell of that character in the element's layout (the end of the text
// for an index past it). The picture draws from the same layout.
Rect glyphCell(const SimElement& e, double zoomFactor, int64_t index);
inline double zoomFactor(const SimWindow& w) { return std::max(0.3, 1.0 + 0.1 * double(w.zoom)); }
}  // namespace platform::sim
