#pragma once
// Records of the Mac's desktop as the host reports it to a device: the Trash,
// the quick controls, system prompts and dialogs, the open and save panel,
// context menus, the text caret, focus, takeovers, the awake and microphone
// services. Each reader yields nothing for a malformed object; the records
// are plain values, equal over all fields.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Tabs/ImageCodec.h"
#include "TethraKit/Tabs/MirrorTab.h"

namespace tethra {

struct TrashState {
  int64_t count = 0;  // never negative
  std::string name;
  KitImage icon;      // the empty Trash's picture
  KitImage fullIcon;  // the full Trash's picture
  bool isFull() const { return count > 0; }
  // The full picture when full and sent, else the empty one.
  KitImage picture() const { return isFull() && fullIcon ? fullIcon : icon; }
  // Needs an integer "count" of at least 0; "name" is "Trash" when it is not a
  // text; a picture that is not Base64 of an image is left out, the rest reads.
  // The Mac's "full" flag is not read: the count says it.
  static std::optional<TrashState> fromJson(const boost::json::object& message);
  friend bool operator==(const TrashState&, const TrashState&) = default;
};

// The Mac's control centre as one "control_center" message tells it: Wi-Fi,
// Bluetooth, the appearance, what plays and the sound output. A field of the
// wrong JSON type takes its default; a list holding one non-object is absent
// whole (absent and empty lists differ); an unreadable entry is dropped.
struct ControlCenterState {
  struct Network {
    std::string name;  // never empty; the network's identity
    bool known = false;
    bool secure = true;
    bool connected = false;
    std::optional<int64_t> bars;
    const std::string& id() const { return name; }
    // Needs a non-empty text "name"; "secure" counts as true unless it is false.
    static std::optional<Network> fromJson(const boost::json::object& entry);
    friend bool operator==(const Network&, const Network&) = default;
  };
  struct WiFi {
    bool available = false;
    bool on = false;
    std::optional<std::string> name;  // the joined network, kept even when empty
    std::optional<int64_t> bars;
    std::optional<std::vector<Network>> networks;
    friend bool operator==(const WiFi&, const WiFi&) = default;
  };
  struct Device {
    std::string name;     // may be empty
    std::string address;  // never empty; the device's identity
    bool connected = false;
    std::string kind = "device";
    const std::string& id() const { return address; }
    // The system symbol shown for the device's kind.
    std::string_view symbol() const;
    // Needs a text "name" and a non-empty text "address"; "kind" is "device" unless it is text.
    static std::optional<Device> fromJson(const boost::json::object& entry);
    friend bool operator==(const Device&, const Device&) = default;
  };
  struct Bluetooth {
    bool available = false;
    bool on = false;
    std::optional<std::vector<Device>> devices;
    friend bool operator==(const Bluetooth&, const Bluetooth&) = default;
  };
  struct Player {
    std::optional<std::string> app;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    KitImage artwork;  // none when absent or not a picture; compared by identity
    bool playing = false;
    // Nothing plays when there is no title, whatever else is set.
    bool isEmpty() const { return !title.has_value(); }
    friend bool operator==(const Player&, const Player&) = default;
  };
  struct Sound {
    bool available = false;
    double volume = 0;  // as the Mac sends it, 0 to 1 on its scale; not clamped here
    bool muted = false;
    std::optional<std::string> output;
    friend bool operator==(const Sound&, const Sound&) = default;
  };

  WiFi wifi;
  Bluetooth bluetooth;
  bool dark = false;
  Player player;
  Sound sound;

  // Needs "wifi", "bluetooth" and "sound" objects; "player" and "appearance" may be missing.
  static std::optional<ControlCenterState> fromJson(const boost::json::object& message);
  friend bool operator==(const ControlCenterState&, const ControlCenterState&) = default;
};

// A system prompt shown as a picture of its window. An alert the host reports
// both ways has the same id here as its dialog card.
struct SystemPromptCard {
  struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
  };
  int64_t id = 0;
  std::string owner{};  // the process that owns the window; empty when not sent
  std::string title{};
  Size size{};          // both above 0
  bool isProtected = false;  // the prompt takes a password
  std::optional<std::vector<uint8_t>> image{};
  std::optional<PromptKind> kind{};
  std::optional<int64_t> basePid{};
  bool isAbout = false;
  std::optional<FloatingLayout::Point> closeAt{};
  bool opensLive = false;  // to be answered on the device itself rather than from its picture
  std::optional<double> cornerRadius{};

  // Needs an integer "id" and integer "width" and "height" above 0; every other key falls back to its default.
  static std::optional<SystemPromptCard> fromJson(const boost::json::object& message);
  // Drawn floating over a tab (a dialog or tool), or as a card of its own.
  bool floats() const { return kind && isFloating(*kind); }
  bool showsAsCard() const { return !floats(); }
  // The list with the card of this id replaced in place, else with this one appended.
  std::vector<SystemPromptCard> upserting(const std::vector<SystemPromptCard>& into) const;
  // A tap at (x, y) on the card's picture shown width by height: the tap message with the point in
  // fractions of the picture, or nothing for an empty size or a point off the picture.
  static std::optional<boost::json::object> tap(int64_t id, double x, double y, double width, double height);
  friend bool operator==(const SystemPromptCard&, const SystemPromptCard&) = default;
};

struct SystemDialogChoice {
  int64_t index = 0;
  std::string title;  // never empty
  bool isDefault = false;
  // Needs an integer "index" and a non-empty text "title".
  static std::optional<SystemDialogChoice> fromJson(const boost::json::object& button);
  friend bool operator==(const SystemDialogChoice&, const SystemDialogChoice&) = default;
};

struct SystemDialogCard {
  int64_t id = 0;
  std::string title;
  std::string message;
  std::vector<SystemDialogChoice> choices;  // the host's "buttons"; never empty
  // Needs an integer "id" and one readable button; unreadable buttons are skipped, and a
  // "buttons" list holding anything but objects counts as no buttons.
  static std::optional<SystemDialogCard> fromJson(const boost::json::object& message);
  // Every card of this id replaced in its place, or this one appended: a changed dialog keeps its place.
  std::vector<SystemDialogCard> upserting(const std::vector<SystemDialogCard>& into) const;

  // How long a pressed dialog stays hidden while the Mac has not closed it.
  static constexpr corvane::HostClock::duration answerGrace = std::chrono::seconds(5);
  static boost::json::object press(int64_t id, const SystemDialogChoice& choice);
  // A press on `id` at `answeredAt` still hides the dialog: the Mac shows it (`alive`) and the grace has not run out.
  static bool stillAnswered(int64_t id, corvane::HostClock::time_point answeredAt, const std::set<int64_t>& alive,
                            corvane::HostClock::time_point now) {
    return alive.count(id) && now - answeredAt < answerGrace;
  }
  friend bool operator==(const SystemDialogCard&, const SystemDialogCard&) = default;
};

// The Mac's open or save panel, offered to the device.
struct FilePanelPrompt {
  enum class Kind { open, save };
  int64_t panel = 0;
  std::optional<int64_t> tab{};
  Kind kind = Kind::open;
  std::string verb{};
  std::optional<std::string> prompt{};  // each text never empty when present
  std::optional<std::string> name{};
  std::optional<std::string> question{};
  std::optional<std::string> discard{};
  bool isPending = false;
  // Needs an integer "panel", "kind" "open" or "save" and a text "verb".
  static std::optional<FilePanelPrompt> fromJson(const boost::json::object& message);
  // The confirm button's label: the Mac's own, else the verb or the kind with each word capitalised.
  std::string confirmTitle() const;
  // The panel asks whether to keep a new document, which the owner may delete.
  bool asksToKeep() const { return discard.has_value(); }
  // Where the device's picker starts.
  std::string_view startPath() const { return kind == Kind::save ? "~/Documents" : "recents:"; }
  friend bool operator==(const FilePanelPrompt&, const FilePanelPrompt&) = default;
};

// The owner's answer to a panel.
struct FilePanelChoice {
  enum class Kind { choose, save, discard, cancel, video };
  Kind kind = Kind::cancel;
  std::vector<std::string> paths;  // choose
  std::string directory;           // save
  std::string name;                // save
  bool replace = false;            // save: the owner agreed to replace a file of that name
  static FilePanelChoice choose(std::vector<std::string> paths) { return {Kind::choose, std::move(paths), {}, {}, false}; }
  static FilePanelChoice save(std::string directory, std::string name, bool replace) {
    return {Kind::save, {}, std::move(directory), std::move(name), replace};
  }
  static FilePanelChoice of(Kind kind) { return {kind, {}, {}, {}, false}; }
  // The answer's own wire fields; "replace" only when true.
  boost::json::object fields() const;
  // What the device shows while the answer is on its way.
  std::string statusLine() const;
  friend bool operator==(const FilePanelChoice&, const FilePanelChoice&) = default;
};

// What the Mac made of an answer to its panel.
struct FilePanelOutcome {
  enum class Kind { done, exists, failed };
  Kind kind = Kind::failed;
  std::string text;  // the question for exists, the message for failed
  static constexpr std::string_view existsQuestion = "A file with that name already exists. Do you want to replace it?";
  static constexpr std::string_view generalFailure = "The Mac couldn\u2019t complete the panel.";
  static constexpr std::string_view noAnswer = "The Mac didn\u2019t answer. Try again, or use the Mac panel.";
  static FilePanelOutcome done() { return {Kind::done, {}}; }
  static FilePanelOutcome failed(std::string message) { return {Kind::failed, std::move(message)}; }
  // Always an outcome: "ok" true is done, "error" "exists" asks, any other error fails with its text.
  static FilePanelOutcome fromJson(const boost::json::object& answer);
  friend bool operator==(const FilePanelOutcome&, const FilePanelOutcome&) = default;
};

// What the device does after an outcome: ask to replace, explain, or close its panel view.
struct FilePanelStep {
  enum class Kind { askReplace, explain, close };
  Kind kind = Kind::close;
  std::string text;       // askReplace: the question; explain: the message
  bool canClose = false;  // explain: the panel view may close now
  static FilePanelStep after(const FilePanelOutcome& outcome, const FilePanelChoice& choice);
  friend bool operator==(const FilePanelStep&, const FilePanelStep&) = default;
};

struct FindItem;

// Whether a pick of Mac items can be opened, and a name saved, through the panel.
namespace FilePanelPick {
// Items of one folder, none a volume or in the cloud.
bool canOpen(const std::vector<FindItem>& items);
// A writable absolute folder and a name the Mac's panel can take. The host types
// the name into the panel, so a control character (a line feed is Return there)
// is refused with the rest.
bool canSave(std::string_view name, std::string_view folder, bool writable);
}  // namespace FilePanelPick

// A command for the Mac's control centre, and its wire fields.
struct ControlCommand {
  enum class Kind { wifi, bluetooth, appearance, player, volume, mute, wifiJoin, bluetoothConnect, screenshot };
  enum class Player { playPause, next, previous };
  Kind kind = Kind::screenshot;
  bool on = false;      // wifi, bluetooth, mute, bluetoothConnect; appearance: dark
  Player player = Player::playPause;
  double level = 0;     // volume, 0 to 1
  std::string text;     // wifiJoin: the network; bluetoothConnect: the address
  static ControlCommand wifi(bool on) { return {Kind::wifi, on, {}, 0, {}}; }
  static ControlCommand bluetooth(bool on) { return {Kind::bluetooth, on, {}, 0, {}}; }
  static ControlCommand appearance(bool dark) { return {Kind::appearance, dark, {}, 0, {}}; }
  static ControlCommand playerCommand(Player p) { return {Kind::player, false, p, 0, {}}; }
  static ControlCommand volume(double level) { return {Kind::volume, false, {}, level, {}}; }
  static ControlCommand mute(bool on) { return {Kind::mute, on, {}, 0, {}}; }
  static ControlCommand wifiJoin(std::string name) { return {Kind::wifiJoin, false, {}, 0, std::move(name)}; }
  static ControlCommand bluetoothConnect(std::string address, bool on) {
    return {Kind::bluetoothConnect, on, {}, 0, std::move(address)};
  }
  static ControlCommand screenshot() { return {}; }
  static std::string_view wireText(Player p);
  static std::optional<Player> playerFrom(std::string_view word);
  boost::json::object json() const;
  friend bool operator==(const ControlCommand&, const ControlCommand&) = default;
};

// One entry of a Mac menu, of its menu bar or of a context menu, with its submenu as far as the host read it.
struct MacMenuItem {
  enum class Kind { apple, app, window, help, services };
  std::string title;  // never empty
  std::optional<std::string> shortcut;
  bool enabled = true;
  bool checked = false;
  bool separatorBefore = false;
  bool hasSubmenu = false;
  bool truncated = false;  // the host cut the submenu short
  std::optional<Kind> kind;
  std::vector<MacMenuItem> items;
  bool lazy = false;  // a submenu the host did not read, fetched when opened

  // Needs a non-empty text "title"; any other value of the wrong type counts as missing.
  static std::optional<MacMenuItem> fromJson(const boost::json::object& item);
  // The readable objects of a list; nothing for a missing list or one of another type.
  static std::vector<MacMenuItem> listFrom(const boost::json::value* list);
  // The host's form: "title" and "enabled" always, the rest when set; it reads back as the same item.
  boost::json::object toJson() const;
  friend bool operator==(const MacMenuItem&, const MacMenuItem&) = default;
};

struct MacContextMenu {
  int64_t id = 0;
  int64_t tab = -1;  // -1 when the offer names none
  double x = 0;      // the anchor, in fractions of the tab's picture
  double y = 0;
  std::vector<MacMenuItem> items;  // never empty
  // Needs an integer "id", "x" and "y" within 0 to 1 and at least one readable item.
  static std::optional<MacContextMenu> fromJson(const boost::json::object& message);
  friend bool operator==(const MacContextMenu&, const MacContextMenu&) = default;
};

// A menu's items laid out for the device: rows, submenus already read, submenus
// still to fetch, and sections where the Mac draws separators.
struct ContextMenuNode {
  enum class Kind { action, submenu, deferred, section };
  Kind kind = Kind::action;
  std::string title;                    // all but section
  std::optional<std::string> subtitle;  // action: the shortcut
  bool enabled = false;                 // action
  bool checked = false;                 // action
  std::vector<std::string> path;        // action and deferred: titles from the top down to this entry
  std::vector<ContextMenuNode> children;  // submenu and section
  friend bool operator==(const ContextMenuNode&, const ContextMenuNode&) = default;
};

// The items cut into groups: a new group at the first item and at every item with a separator above it.
std::vector<std::vector<MacMenuItem>> menuGroups(const std::vector<MacMenuItem>& items);

namespace ContextMenuLayout {
// The items, whose titles follow `under` in every path, as nodes; sections only when there are two or more groups.
std::vector<ContextMenuNode> nodes(const std::vector<MacMenuItem>& items, const std::vector<std::string>& under);
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Rect {
  double x = 0;  // the minimum corner
  double y = 0;
  double width = 0;
  double height = 0;
};
// The menu's anchor on screen: the fraction of the tab picture's rectangle, and with a zoom
// focus that point seen through the zoom at `scale`.
Point point(Point fraction, const Rect& in, const std::optional<Rect>& zoomFocus, double scale);
}  // namespace ContextMenuLayout

// Whether a presented menu ended with a choice; one per presented menu, shared by its
// item handlers and its dismissal, so the dismissal cancels only a menu left unchosen.
class ContextMenuChoice {
 public:
  void markChosen() { isChosen_ = true; }
  bool isChosen() const { return isChosen_; }
  bool cancelsOnEnd() const { return !isChosen_; }

 private:
  bool isChosen_ = false;
};

// What the device answers about the context menu it holds (`menu`, nothing when none): each gives
// the message to send, or nothing when the answer does not apply to that menu.
namespace ContextMenuAnswer {
using Menu = std::optional<MacContextMenu>;
// How long a presented menu takes to settle, for the presenting view.
constexpr corvane::HostClock::duration settle = std::chrono::milliseconds(300);
// A menu the device has not reported as shown by then is cancelled on the Mac.
constexpr corvane::HostClock::duration presentDeadline = std::chrono::seconds(1);
// The menu the device shows over `activeTab`: the held one when it belongs to that tab.
Menu shows(const Menu& menu, int64_t activeTab);
// Closed without a choice.
std::optional<boost::json::object> cancel(const Menu& menu, int64_t id);
// An entry chosen by its path of titles; an empty path chooses nothing.
std::optional<boost::json::object> pick(const Menu& menu, int64_t id, const std::vector<std::string>& path);
// A menu with id `newId` takes the held one's place: the held one is cancelled.
std::optional<boost::json::object> replaced(const Menu& menu, const MacContextMenu& by);
// The menu `id` was not shown on the device in time (`presented` is the one shown).
std::optional<boost::json::object> unshown(const Menu& menu, int64_t id, std::optional<int64_t> presented);
}  // namespace ContextMenuAnswer

// Submenus of a context menu that the Mac fills only when asked.
namespace ContextMenuExpansion {
// A submenu fetch not answered by then completes with no entries.
constexpr corvane::HostClock::duration timeout = std::chrono::seconds(2);
// Shown for a submenu that could not be opened.
constexpr std::string_view unavailable = "Couldn\u2019t open this menu";
// The items of a submenu the device asked for, laid out under its path.
struct Reply {
  int64_t id = 0;
  std::vector<std::string> path;
  std::vector<ContextMenuNode> nodes;
  // Needs an integer "id" and a list of at least one text "path"; "items" may be missing or empty.
  static std::optional<Reply> fromJson(const boost::json::object& message);
  friend bool operator==(const Reply&, const Reply&) = default;
};
// The key of one pending submenu: the menu id, "|", and its path joined by U+001F.
std::string key(int64_t id, const std::vector<std::string>& path);
// The request to open the submenu at `path` of the held menu, or nothing when it does not apply.
std::optional<boost::json::object> request(const std::optional<MacContextMenu>& menu, int64_t id,
                                           const std::vector<std::string>& path);
}  // namespace ContextMenuExpansion

// A long-press menu request waiting for the Mac.
struct HoldMenuWait {
  enum class Phase { mac, waiting, fallback };
  // What becomes of a Mac menu that arrives: it joins the device's menu, is cancelled on the Mac, or
  // goes on as any other.
  enum class Arrival { attach, cancel, ignore };
  // How long after the hold a Mac menu still joins; after it the device shows its own menu.
  static constexpr corvane::HostClock::duration deadline = std::chrono::seconds(1);
  // Until this long after the hold, a Mac menu that comes after the device's own is cancelled.
  static constexpr corvane::HostClock::duration lateWindow = std::chrono::seconds(3);
  // The hold's date on the calendar, so the time a device sleeps counts, and a
  // menu dated before the hold is told apart.
  using Date = corvane::HostClock::WallTime;
  int64_t tab = 0;
  Date sentAt{};
  Phase phase = Phase::waiting;
  int64_t menuId = 0;  // for the phase mac

  HoldMenuWait with(Phase newPhase, int64_t newMenuId = 0) const { return {tab, sentAt, newPhase, newMenuId}; }
  Arrival arrival(int64_t menuTab, Date at) const;
  // Still waiting for the Mac when the deadline has passed.
  bool fallsBack(Date now) const {
    return phase == Phase::waiting && now - sentAt >= deadline;
  }
  friend bool operator==(const HoldMenuWait&, const HoldMenuWait&) = default;
};

// The caret of the Mac's focused text field, as the host reads it: the
// selected range, the caret bars at its start and end and the field's frame,
// in the stream's fractions.
struct TextCaretBar {
  double x = 0;
  double y = 0;
  double h = 0;
  friend bool operator==(const TextCaretBar&, const TextCaretBar&) = default;
};
struct TextCaretFrame {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  friend bool operator==(const TextCaretFrame&, const TextCaretFrame&) = default;
};
struct TextCaret {
  int64_t tab = 0;
  int64_t seq = 0;
  std::optional<int64_t> location;
  std::optional<int64_t> length;
  std::optional<TextCaretBar> start;
  std::optional<TextCaretBar> end;
  std::optional<TextCaretFrame> field;
  // Needs integers "tab" and "seq"; a part that does not read is absent.
  static std::optional<TextCaret> fromJson(const boost::json::object& message);
  // A range of at least one character with both of its ends placed.
  bool hasSelection() const { return length.value_or(0) >= 1 && start && end; }
  // The insertion point: the start bar of an empty range; nothing while a range is selected or unknown.
  std::optional<TextCaretBar> caret() const { return length == 0 ? start : std::nullopt; }
  friend bool operator==(const TextCaret&, const TextCaret&) = default;
};

struct FocusEvent {
  int64_t tab = 0;
  bool editable = false;
  std::string role;
  int64_t serial = 1;
  std::optional<bool> touched;
  // Needs "type" "focus", an integer "tab" and a boolean "editable".
  static std::optional<FocusEvent> fromJson(const boost::json::object& message, int64_t serial);
  // The keyboard comes up for a field that takes text, unless the Mac says no touch of ours focused it.
  bool opensKeyboard() const { return editable && touched != false; }
  friend bool operator==(const FocusEvent&, const FocusEvent&) = default;
};

// A window another device holds, which this device may take over.
struct TakeoverPrompt {
  int64_t windowId = 0;
  std::string device;  // never empty: "another device" when the host names none
  // Needs "type" "tab_busy" and an integer "windowId"; the device as for `MacTaken`.
  static std::optional<TakeoverPrompt> fromJson(const boost::json::object& message);
  std::string title() const;
  friend bool operator==(const TakeoverPrompt&, const TakeoverPrompt&) = default;
};

struct LidAwakeInfo {
  static constexpr std::string_view notRegistered = "notRegistered";
  bool on = false;
  std::string helper;
  bool active = false;
  std::optional<std::string> reason;
  // Needs a boolean "on"; a missing "helper" reads as `notRegistered`.
  static std::optional<LidAwakeInfo> fromJson(const boost::json::object& message);
  friend bool operator==(const LidAwakeInfo&, const LidAwakeInfo&) = default;
};

enum class MicInstallPhase { preparing, waitingForAdmin, installing, restartingAudio, ready, failed, cancelled };
// The phase's wire value ("preparing", …) and its reading; an unknown text is no phase.
std::string_view micInstallPhaseName(MicInstallPhase phase);
std::optional<MicInstallPhase> micInstallPhaseNamed(std::string_view name);
struct MicInstallState {
  MicInstallPhase phase = MicInstallPhase::preparing;
  std::optional<std::string> reason;
  bool isRunning() const { return phase <= MicInstallPhase::restartingAudio; }
  bool isFinished() const { return !isRunning(); }
  // Needs "type" "mic_install_state" and a known "state" text; "reason" only with `failed`.
  static std::optional<MicInstallState> fromJson(const boost::json::object& message);
  friend bool operator==(const MicInstallState&, const MicInstallState&) = default;
};

namespace StayAwakeWire {
inline constexpr std::string_view messageType = "stay_awake";
inline constexpr std::string_view stateType = "stay_awake_state";
inline constexpr std::string_view title = "Keep This Mac Awake";
inline constexpr std::string_view section = "This Mac";
inline constexpr std::string_view footer =
    "The Mac's display can still turn off, but the Mac doesn't sleep, so you can reach it away from home. While a "
    "device is connected it stays awake anyway.";
// {"type": "stay_awake", "on": on}.
boost::json::object request(bool on);
std::optional<bool> state(const boost::json::object& message);
}

namespace LidAwakeWire {
inline constexpr std::string_view messageType = "lid_awake";
inline constexpr std::string_view stateType = "lid_awake_state";
inline constexpr std::string_view title = "Stay Awake When Closed";
inline constexpr std::string_view explainer =
    "While this device is connected, the MacBook keeps running with the lid closed. It lets go at 10 % battery or if "
    "the Mac gets hot. Don't leave it running in a closed bag.";
// {"type": "lid_awake", "on": on}.
boost::json::object request(bool on);
// The line under the lid-closed switch: why the hold is not in force, else the explainer.
std::string_view footer(const LidAwakeInfo& info);
}

// The answer to a menu-bar request: the menus read (with their app when the
// host names it), a failure with its reason, or done (an item was run).
struct MacMenuReply {
  enum class Kind { menus, failure, done };
  Kind kind = Kind::done;
  std::vector<MacMenuItem> items;  // menus
  std::optional<std::string> app;  // menus
  std::string failure;             // failure: why
  static MacMenuReply menusOf(std::vector<MacMenuItem> items, std::optional<std::string> app) {
    return {Kind::menus, std::move(items), std::move(app), {}};
  }
  static MacMenuReply failed(std::string why) { return {Kind::failure, {}, std::nullopt, std::move(why)}; }
  static MacMenuReply done() { return {}; }
  bool isFailure() const { return kind == Kind::failure; }
  // "ok" true: menus for the action "menus", else done; anything else fails with "error" or
  // "the Mac did not answer".
  static MacMenuReply from(const boost::json::object& message);
  friend bool operator==(const MacMenuReply&, const MacMenuReply&) = default;
};

// Menu-bar requests waiting for their replies, by request id. Each is resumed
// exactly once: by its reply, its time-out or `failAll`, whichever comes first.
// Main thread only.
class MacMenuReplies {
 public:
  using Waiter = std::function<void(MacMenuReply)>;
  // Runs the action after the delay, on the caller's thread, while the table's owner lives.
  using Schedule = std::function<void(corvane::HostClock::duration, std::function<void()>)>;
  static constexpr std::string_view noAnswer = "the Mac did not answer";
  static constexpr std::string_view tooLong = "the Mac took too long to answer";

  // Stores the waiter under `id`, starts its time-out and runs `sending`. An id that is
  // still waiting is not taken over (its caller would never resume): the newer call fails
  // at once with `noAnswer` and nothing is sent.
  void wait(const std::string& id, corvane::HostClock::duration timeout, const Schedule& schedule,
            const std::function<void()>& sending, Waiter waiter);
  bool isWaiting(std::string_view id) const { return waiters_.find(id) != waiters_.end(); }
  std::size_t size() const { return waiters_.size(); }
  // Resumes the waiter under `id` with the reply; true when one was waiting.
  bool resolve(const std::string& id, MacMenuReply reply);
  // Empties the table first, then fails every waiter with `reason`.
  void failAll(const std::string& reason);

 private:
  struct Waiting {
    uint64_t token = 0;
    Waiter waiter;
  };
  void expire(const std::string& id, uint64_t token);
  std::map<std::string, Waiting, std::less<>> waiters_;
  uint64_t nextToken_ = 0;
};

}  // namespace tethra
