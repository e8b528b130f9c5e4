#include "DriveCommands.h"

#include <boost/json/serialize.hpp>

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include <boost/asio/co_spawn.hpp>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Wire/InputTypes.h"
#include "CorvaneCore/Wire/KeyNames.h"
#include "DeskCommands.h"
#include "ExitCodes.h"
#include "MicWav.h"
#include "TethraKit/Client/MicInstall.h"
#include "TethraKit/Client/MacMenuFilter.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Client/PendingToggles.h"
#include "TethraKit/Settings/AppViewSettings.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Tabs/WallpaperPalette.h"
#include "TethraKit/Voice/Enrollment.h"
#include "TethraKit/Video/VideoIntake.h"
#include "TethraSession.h"

namespace tethra::cli {

namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

// How the Mac's "error" starts when the window of a tab did not come to the front.
constexpr std::string_view notFrontCode = "not_front:";

using Args = std::vector<std::string>;

std::optional<std::string> valueAfter(const Args& args, std::string_view flag) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == flag) return args[i + 1];
  return std::nullopt;
}
bool hasFlag(const Args& args, std::string_view flag) {
  for (const auto& a : args)
    if (a == flag) return true;
  return false;
}
// The words that are not flags or flag values, the command included.
Args positional(const Args& args) {
  static const std::map<std::string, bool, std::less<>> flags{
      {"--clicks", true}, {"--menu-seq", true}, {"--mod", true},       {"--tab", true},
      {"--app", true},    {"--window", true},   {"--takeover", false}, {"--wait", true},
      {"--pick", true},   {"--menu", false},    {"--cancel", false},   {"--yes", false},
      {"--replace", false}, {"--running", false}, {"--wav", true}};
  Args out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto it = flags.find(args[i]);
    if (it == flags.end()) out.push_back(args[i]);
    else if (it->second) ++i;
  }
  return out;
}
std::optional<double> number(const std::string& text) {
  try {
    std::size_t used = 0;
    double v = std::stod(text, &used);
    if (used != text.size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}
std::optional<int64_t> integer(const std::string& text) {
  try {
    std::size_t used = 0;
    long long v = std::stoll(text, &used);
    if (used != text.size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}
Args splitComma(const std::string& text) {
  Args out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ','))
    if (!part.empty()) out.push_back(part);
  return out;
}
std::optional<bool> onOff(const std::string& text) {
  if (text == "on") return true;
  if (text == "off") return false;
  return std::nullopt;
}

// Prints what the client writes, the password masked.
// The Mac's control centre as a person reads it, a line per part and per listed network or device.
void printControlCenter(const ControlCenterState& state) {
  auto onOff = [](bool on) { return on ? "on" : "off"; };
  std::ostringstream out;
  out << "wifi: " << (state.wifi.available ? onOff(state.wifi.on) : "unavailable");
  if (state.wifi.name) out << " · " << (state.wifi.name->empty() ? "(no name)" : *state.wifi.name);
  if (state.wifi.bars) out << " · " << *state.wifi.bars << " bars";
  out << "\n";
  for (const auto& n : state.wifi.networks.value_or(std::vector<ControlCenterState::Network>{})) {
    out << "  network " << n.name << (n.secure ? " · secure" : " · open") << (n.known ? " · known" : "")
        << (n.connected ? " · connected" : "");
    if (n.bars) out << " · " << *n.bars << " bars";
    out << "\n";
  }
  out << "bluetooth: " << (state.bluetooth.available ? onOff(state.bluetooth.on) : "unavailable") << "\n";
  for (const auto& d : state.bluetooth.devices.value_or(std::vector<ControlCenterState::Device>{}))
    out << "  device " << (d.name.empty() ? "(no name)" : d.name) << " (" << d.address << ") · " << d.kind
        << (d.connected ? " · connected" : "") << "\n";
  out << "dark: " << onOff(state.dark) << "\n";
  const auto& p = state.player;
  if (p.isEmpty()) {
    out << "player: nothing playing\n";
  } else {
    out << "player: " << (p.playing ? "playing " : "paused ") << *p.title;
    if (p.artist) out << " — " << *p.artist;
    if (p.app) out << " · " << *p.app;
    if (p.artwork) out << " · cover " << p.artwork->width << "x" << p.artwork->height;
    out << "\n";
  }
  if (state.sound.available) {
    out << "sound: volume " << state.sound.volume << (state.sound.muted ? " · muted" : "");
    if (state.sound.output) out << " · " << *state.sound.output;
    out << "\n";
  } else {
    out << "sound: unavailable\n";
  }
  std::cout << out.str();
}

void printSent(const json::object& message) {
  json::object shown = message;
  if (shown.contains("password")) shown["password"] = "••••••";
  std::cout << "sent " << json::serialize(shown) << "\n";
}

// The Mac's password from standard input, without echo when it is a terminal.
std::string readPassword() {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal) {
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::cerr << "Mac password: " << std::flush;
  }
  std::string password;
  std::getline(std::cin, password);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

std::string joinedPath(const Args& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) out += (i ? " › " : "") + path[i];
  return out;
}

std::string_view questionWord(MacMenuQuestion q) { return q == MacMenuQuestion::quit ? "quit" : "mac"; }

// One menu item as a line: its title, shortcut, state and what picking it asks.
std::string itemLine(const MacMenuItem& item, std::optional<MacMenuQuestion> question,
                     std::optional<std::string_view> symbol) {
  std::string line = item.title;
  if (item.shortcut) line += "  " + *item.shortcut;
  if (!item.enabled) line += "  (disabled)";
  if (item.checked) line += "  (checked)";
  if (item.hasSubmenu) line += item.lazy && item.items.empty() ? "  ›…" : "  ›";
  if (symbol) line += "  [" + std::string(*symbol) + "]";
  if (question) line += "  (asks: " + std::string(questionWord(*question)) + ")";
  return line;
}

// The filtered items of one menu in their groups, submenus indented under their item.
void printMenuItems(const std::vector<MacMenuItem>& shown, const std::vector<MacMenuItem>& raw, MacMenuPlace place,
                    const std::string& indent) {
  const auto groups = MacMenuFilter::groups(shown);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g) std::cout << indent << "---\n";
    for (const auto& item : groups[g]) {
      auto symbol = place == MacMenuPlace::apple ? MacMenuFilter::appleSymbol(item, shown) : std::nullopt;
      std::cout << indent << itemLine(item, MacMenuFilter::question(item, raw, place), symbol) << "\n";
      if (!item.items.empty()) printMenuItems(item.items, item.items, MacMenuPlace::other, indent + "    ");
    }
  }
}

void printNodes(const std::vector<ContextMenuNode>& nodes, const std::string& indent) {
  using K = ContextMenuNode::Kind;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& n = nodes[i];
    switch (n.kind) {
      case K::section:
        if (i) std::cout << indent << "---\n";
        printNodes(n.children, indent);
        break;
      case K::submenu:
        std::cout << indent << n.title << "  ›\n";
        printNodes(n.children, indent + "    ");
        break;
      case K::deferred: std::cout << indent << n.title << "  ›… (fetched when opened)\n"; break;
      case K::action:
        std::cout << indent << n.title << (n.subtitle ? "  " + *n.subtitle : "") << (n.enabled ? "" : "  (disabled)")
                  << (n.checked ? "  (checked)" : "") << "\n";
        break;
    }
  }
}

// The node titled `title` among `nodes`, looking inside sections.
const ContextMenuNode* nodeTitled(const std::vector<ContextMenuNode>& nodes, const std::string& title) {
  for (const auto& n : nodes) {
    if (n.kind == ContextMenuNode::Kind::section) {
      if (const auto* inner = nodeTitled(n.children, title)) return inner;
    } else if (n.title == title) {
      return &n;
    }
  }
  return nullptr;
}

Args splitSlash(const std::string& text) {
  Args out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, '/'))
    if (!part.empty()) out.push_back(part);
  return out;
}

class Drive {
 public:
  Drive(DriveSession s, const Args& args) : s_(std::move(s)), c_(*s_.client), args_(args) {
    c_.onSendForTests([](const json::object& m) { printSent(m); });
  }

  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) { return s_.runUntil(done, limit); }
  // Sends an open or a launch and waits a moment for the Mac's refusal (a missing
  // item or app is refused at once, a tab comes later); true, printed, when it came.
  // The name the Mac gives an app, from its running or installed apps as far as they came; else the bundle id.
  std::string appName(const std::string& bundleId) const {
    for (const auto* list : {&c_.apps(), &c_.installedApps()})
      for (const auto& app : *list)
        if (app.bundleId == bundleId && !app.name.empty()) return app.name;
    return bundleId;
  }
  bool refusedOpening(const std::string& what, const std::function<void()>& send, const std::function<bool()>& opened) {
    const OpenRefusals refusals(c_);
    send();
    waitFor([&] { return refusals.since() || opened(); }, 1500ms);
    const auto reason = refusals.since();
    if (!reason) return false;
    std::cerr << "tethra: the Mac did not open " << what << ": " << *reason;
    // An app the Mac does not have: its installed apps are listed by the names launch takes.
    if (reason->starts_with("no app called ")) std::cerr << " · tethra apps lists its apps by bundle id";
    std::cerr << "\n";
    return true;
  }
  // Waits for the Mac's answer; false, with the error line printed, when none came.
  bool answered(const std::function<bool()>& done, std::string_view what,
                std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    return s_.awaitAnswer(done, what, limit);
  }

  // A change of the Mac's quick controls named on the command line, or none when the words name a
  // panel section to show instead.
  static std::optional<ControlCommand> controlCenterCommand(const std::vector<std::string>& words) {
    const auto& what = words[1];
    const auto arg = words.size() > 2 ? std::optional<std::string>(words[2]) : std::nullopt;
    if (auto key = PendingToggles::keyFrom(what); key && arg && onOff(*arg))
      return PendingToggles::command(*key, *onOff(*arg));
    if (what == "mute" && arg && onOff(*arg)) return ControlCommand::mute(*onOff(*arg));
    if (what == "volume" && arg) {
      char* end = nullptr;
      const double level = std::strtod(arg->c_str(), &end);
      if (end != arg->c_str() && *end == '\0') return ControlCommand::volume(level);
    }
    if (what == "play-pause") return ControlCommand::playerCommand(ControlCommand::Player::playPause);
    if (what == "next") return ControlCommand::playerCommand(ControlCommand::Player::next);
    if (what == "previous") return ControlCommand::playerCommand(ControlCommand::Player::previous);
    if (what == "join" && arg) return ControlCommand::wifiJoin(*arg);
    if (what == "screenshot") return ControlCommand::screenshot();
    return std::nullopt;
  }

  // Sends the change; a switch shows its switched value at once, then the Mac's once it agrees,
  // or the Mac's own after the re-check when it never does.
  int controlCenterChange(const std::vector<std::string>& words) {
    const auto command = *controlCenterCommand(words);
    const auto key = PendingToggles::keyFrom(words[1]);
    c_.retainControlFeed();
    if (key) {
      if (!answered([&] { return c_.controlCenter().has_value(); }, "the state of its switches")) return exitFailed;
      // The switched value shows before it goes out, as the switch on the device flips at the tap.
      std::cout << (command.on ? "on" : "off") << std::endl;
      c_.switchControl(*key, command.on);
      // The pending value goes when the Mac agrees, or at the client's re-check.
      waitFor([&] { return !c_.pendingToggles().values.count(*key); }, PendingToggles::recheck + 1s);
      std::cout << (c_.shownToggle(*key) ? "on" : "off") << "\n";
    } else {
      const auto before = c_.received("control_result");
      c_.control(command);
      if (!answered([&] { return c_.received("control_result") != before; }, "the control")) return exitFailed;
    }
    c_.releaseControlFeed();
    return c_.controlError() ? (std::cerr << "tethra: " << *c_.controlError() << "\n", exitFailed) : 0;
  }
  // Drags the caret or a selection handle through the points, as a finger on the handle would,
  // then prints the field's caret once the Mac has read it.
  int grabHandle(const std::vector<std::string>& words) {
    std::optional<TextEdge> edge;
    for (auto e : allTextEdges)
      if (words.size() > 1 && words[1] == rawValue(e)) edge = e;
    std::vector<TabPoint> points;
    for (std::size_t i = 2; i + 1 < words.size(); i += 2) {
      auto x = number(words[i]), y = number(words[i + 1]);
      if (!x || !y) return exitUsage;
      points.push_back({*x, *y});
    }
    if (!edge || points.empty() || words.size() % 2 != 0) return exitUsage;
    if (!c_.offersTextCaret()) {
      std::cerr << "tethra: this Mac does not report a text field's caret, so it has no handles to drag\n";
      return exitFailed;
    }
    // The selection's other end stays put: where the Mac's caret reading puts it.
    std::optional<TabPoint> anchor;
    if (*edge != TextEdge::caret) {
      c_.readTextCaret(0, true);
      waitFor([&] { return c_.textCaret().has_value(); }, 2s);
      if (const auto& caret = c_.textCaret()) anchor = grabAnchor(*caret, *edge);
      if (!anchor) std::cerr << "tethra: the field shows no selection, so the handle has no other end\n";
    }
    c_.beginTextGrab(*edge, anchor);
    for (const auto& p : points) {
      c_.moveTextGrab(p);
      // Each move a little after the last, so the caret is read along the way.
      pause(TextGrabWire::readEvery + 20ms);
    }
    const auto answers = c_.received("text_caret");
    c_.endTextGrab(points.back());
    // The reading that follows the release (or the click that drops the caret).
    waitFor([&] { return c_.received("text_caret") != answers; }, 2s);
    if (const auto& caret = c_.textCaret())
      std::cout << "caret: " << caret->location.value_or(-1) << "+" << caret->length.value_or(0) << "\n";
    return anchor || *edge == TextEdge::caret ? exitOk : exitFailed;
  }

  // Asks the Mac to open its prompt `id` as a window: the tab that shows it, or why none came.
  int openPromptAsWindow(int64_t id) {
    // The Mac sends its prompts after its welcome, and opens only one it has shown this device.
    const auto listed = [&] {
      const auto& prompts = c_.systemPrompts();
      return std::any_of(prompts.begin(), prompts.end(), [&](const SystemPromptCard& p) { return p.id == id; });
    };
    if (!waitFor(listed, 2s)) {
      std::cerr << "tethra: the Mac shows no prompt " << id << " · tethra dialogs lists its prompts\n";
      return exitFailed;
    }
    const OpenRefusals refusals(c_);
    c_.openSystemPromptAsWindow(id);
    const auto shown = [&]() -> const MirrorTab* {
      for (const auto& t : c_.tabs())
        if (t.windowId == id) return &t;
      return nullptr;
    };
    // The Mac forgets the request when the prompt goes or its window could not be opened.
    const auto dropped = [&] { return !c_.promptsAsWindows().count(id); };
    waitFor([&] { return shown() || dropped() || refusals.since(id) || !c_.isConnected(); }, dialogLimit);
    if (const auto* tab = shown()) {
      std::cout << "prompt " << id << " opened as tab " << tab->id << ": " << tab->app
                << (tab->title.empty() ? "" : " — " + tab->title) << "\n";
      return exitOk;
    }
    if (auto reason = refusals.since(id)) std::cerr << "tethra: the Mac did not open prompt " << id << ": " << *reason << "\n";
    else if (!c_.isConnected()) std::cerr << "tethra: the link to the Mac was lost before prompt " << id << " opened\n";
    else if (dropped()) std::cerr << "tethra: prompt " << id << " is no longer on the Mac\n";
    else
      std::cerr << "tethra: prompt " << id << " did not open as a window within "
                << std::chrono::duration_cast<std::chrono::seconds>(dialogLimit).count() << " s · tethra dialogs lists the Mac's prompts\n";
    return exitFailed;
  }

  // The running apps, one line per app with its copies folded.
  int runningApps() {
    const auto before = c_.received("apps");
    c_.requestApps();
    if (!answered([&] { return c_.received("apps") != before; }, "its running apps", appsLimit)) return exitFailed;
    for (const auto& app : c_.apps()) {
      std::cout << app.bundleId << ": " << app.name << " (pid " << app.pid << ")";
      std::string ids;
      for (const auto& w : app.windows) ids += (ids.empty() ? "" : ", ") + std::to_string(w.id) + (w.minimized ? " minimized" : "");
      std::cout << (ids.empty() ? "" : " · windows " + ids) << "\n";
    }
    return exitOk;
  }

  // The app key of the front tab, once the Mac has listed its apps; none when it did not.
  std::optional<std::string> frontAppKey() {
    const auto before = c_.received("apps");
    c_.requestApps();
    if (!answered([&] { return c_.received("apps") != before; }, "its running apps", appsLimit)) return std::nullopt;
    const MirrorTab* tab = c_.activeTab();
    if (!tab) return std::string();
    auto settings = viewSettings();
    return appKeyMoving(settings, *tab, c_.apps(), c_.installedApps());
  }

  AppViewSettings viewSettings() { return AppViewSettings(s_.macId, *KitDefaults::standard()); }

  // One press of the app's own zoom shortcut, only when its menus have zoom; the steps are saved.
  int appZoom(const std::vector<std::string>& words) {
    if (words.size() != 2 || !valueAfter(args_, "--tab")) return exitUsage;
    std::optional<AppZoom::Command> command;
    if (words[1] == "in") command = AppZoom::Command::zoomIn;
    else if (words[1] == "out") command = AppZoom::Command::zoomOut;
    else if (words[1] == "reset") command = AppZoom::Command::reset;
    if (!command) return exitUsage;
    if (!prepareTab()) return exitFailed;
    const auto appKey = frontAppKey();
    if (!appKey) return exitFailed;
    const auto& key = *appKey;
    const auto tab = c_.activeTabId();
    std::optional<MacMenuReply> reply;
    c_.readAllMenus(MirrorClient::MenuTarget::ofTab(tab), [&reply](MacMenuReply r) { reply = std::move(r); });
    if (!answered([&] { return reply.has_value(); }, "its menus", menuLimit)) return exitFailed;
    if (reply->kind != MacMenuReply::Kind::menus) return printReply(reply);
    const auto supported = AppZoom::isSupported(reply->items);
    if (supported != true) {
      std::cerr << "tethra: " << (key.empty() ? "the app" : key)
                << (supported ? " has no zoom in its menus" : "'s menus were cut short, so its zoom is unknown")
                << " · nothing was sent\n";
      return exitFailed;
    }
    c_.sendKey(std::string(AppZoom::key(*command)), {std::string(AppZoom::modifiers(*command))});
    auto settings = viewSettings();
    const auto zoom = AppZoom::fromSteps(settings.setting(key).zoom).applying(*command);
    settings.savingZoom(zoom.steps(), key);
    const auto steps = zoom.steps();
    std::cout << key << ": zoom " << zoom.percent() << "% (" << steps << (steps == 1 || steps == -1 ? " step" : " steps")
              << ")\n";
    return exitOk;
  }

  int scale(const std::vector<std::string>& words) {
    auto value = words.size() == 2 ? integer(words[1]) : std::nullopt;
    const auto& scales = MirrorTab::scales;
    if (!value || !valueAfter(args_, "--tab")) return exitUsage;
    if (std::find(scales.begin(), scales.end(), *value) == scales.end()) {
      std::cerr << "tethra: a tab's scale is a whole number from 1 to 10\n";
      return exitUsage;
    }
    if (!prepareTab()) return exitFailed;
    const auto key = frontAppKey();
    if (!key) return exitFailed;
    const auto tabId = c_.activeTabId();
    // The Mac scales only a tab whose window it fits to a device: a tab shown
    // at its window's own size (opened by a gesture's --window) keeps it, and
    // the Mac drops a scale for it without a word.
    const MirrorTab* front = c_.activeTab();
    if (front && front->id == tabId && tabId != MirrorTab::displayId && !front->adapted) {
      std::cerr << "tethra: tab " << tabId << " shows window " << front->windowId
                << " at the window's own size, not fitted to this device, and the Mac scales only a fitted tab"
                << " · nothing was sent or kept; tethra tab close " << tabId << ", then tethra tab " << front->windowId
                << " --png FILE opens it fitted\n";
      return exitFailed;
    }
    // The window is laid out for this device's area, not for the shape a view
    // or another device left it in: the area goes first.
    c_.sendViewport();
    const auto seq = c_.setTabScale(tabId, *value);
    auto settings = viewSettings();
    settings.saving(*value, *key);
    const auto readable = Session::readableScale(int64_t(Session::phoneAreaWidth), c_.hostScaleBase());
    const bool kept = settings.setting(*key) != AppViewSetting::standard;
    std::cout << *key << ": scale " << *value << " · "
              << (kept ? "kept for the app: its tabs open at scale " + std::to_string(*value)
                       : "the app's tabs open at scale " + std::to_string(AppViewSetting::standard.scale) + " again")
              << " (scale " << readable << " is the largest whose picture fills the phone's area; a larger one "
              << "gives larger text in a smaller picture)\n";
    // What the Mac made of it, once its pictures show it. A window that does
    // not take the new width (or a picture that cannot follow it) leaves the
    // tab as it was, and the Mac says nothing of it: a Mac whose link answers
    // all the while read the request, and the line says what came of it.
    const auto waited = s_.awaitOrIgnored(
        [&] {
          const auto settled = c_.videoIntake()->readouts().settledViewport;
          return settled && *settled >= seq;
        },
        "the new scale", 10s);
    if (waited.reply == DriveSession::Reply::unanswered) return exitFailed;
    if (waited.reply == DriveSession::Reply::ignored) {
      const MirrorTab* tab = c_.activeTab();
      // The desktop's tab is never closed; a window's tab opened afresh is fitted anew.
      const bool same = tab && tab->id == tabId && tabId != MirrorTab::displayId;
      std::cerr << "tethra: no picture of tab " << tabId << " at scale " << *value << " came in "
                << std::max<int64_t>(1, (waited.took.count() + 500) / 1000)
                << " s, though the Mac's link answered all along: the Mac read the request and left the tab as it was"
                << " (a window that does not take the new width keeps its scale) · try another scale"
                << (same ? ", or tethra tab close " + std::to_string(tabId) + " and tethra tab " +
                               std::to_string(tab->windowId) + " --png FILE to open it afresh"
                         : std::string())
                << "\n";
      return exitFailed;
    }
    // A window the Mac cannot resize keeps its size at every scale, and so do its pictures.
    if (const MirrorTab* tab = c_.activeTab(); tab && tab->id == tabId)
      std::cout << "tab " << tabId << ": pictures " << tab->width << "x" << tab->height
                << (tab->fixedWidth ? " (the Mac cannot resize window " + std::to_string(tab->windowId) +
                                          ": it keeps its size at every scale)"
                                    : std::string())
                << "\n";
    return exitOk;
  }

  int place(const std::vector<std::string>& words) {
    if (words.size() != 2 || (words[1] != "virtual" && words[1] != "real")) return exitUsage;
    const auto placement = words[1] == "real" ? WindowPlacement::realScreen : WindowPlacement::virtualDisplay;
    if (s_.savePlacement) {
      if (auto error = s_.savePlacement(placement)) {
        std::cerr << "tethra: " << *error << "\n";
        return exitFailed;
      }
    }
    if (!c_.offersWindowPlacement())
      std::cout << "saved; this Mac does not place windows, so nothing was sent\n";
    c_.setWindowPlacement(placement);
    std::cout << "placement: " << rawValue(placement) << "\n";
    return exitOk;
  }

  int palette() {
    if (!waitFor([&] { return c_.wallpaper() != nullptr; }, 5s)) {
      std::cerr << "tethra: the Mac sent no wallpaper\n";
      return exitFailed;
    }
    char hex[8];
    for (const auto& colour : WallpaperPalette::colors(*c_.wallpaper())) {
      auto byte = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
      std::snprintf(hex, sizeof hex, "#%02X%02X%02X", byte(colour.red), byte(colour.green), byte(colour.blue));
      std::cout << hex << "\n";
    }
    return exitOk;
  }

  // A wait that no answer ends: pacing, or what the Mac may or may not push.
  void pause(std::chrono::milliseconds d) {
    waitFor([] { return false; }, d);
  }

  // How long the Mac's menus may take to read, and its unlock to type the password.
  static constexpr std::chrono::milliseconds menuLimit{7000};
  // How long its running apps may take: they come with every icon this device
  // lacks (all of them, as it keeps none), which a Mac draws one at a time the
  // first time it is asked, seconds on a busy one.
  static constexpr std::chrono::milliseconds appsLimit{7000};
  static constexpr std::chrono::milliseconds unlockLimit{15000};
  // How long a dialog the Mac has on screen may take to reach this device: the Mac looks for them
  // once a second, and a second after a device joins.
  static constexpr std::chrono::milliseconds dialogLimit{5000};

  // The tab the gesture is meant for: --window opens one, --tab brings one to the front,
  // else the one this device last brought to the front while the Mac still
  // has it, else the host's front tab.
  bool prepareTab() {
    // The Mac's tab list comes right after its welcome.
    if (!answered([&] { return c_.received("tabs") > 0; }, "its tab list")) return false;
    if (auto window = valueAfter(args_, "--window")) {
      auto id = integer(*window);
      if (!id) return false;
      const auto before = c_.activeTabId();
      // A window the Mac cannot open (gone, say) is refused with its reason.
      const OpenRefusals refusals(c_);
      // A window another device holds, or any while another device drives, is answered as busy.
      auto refused = [&] { return refusals.since(*id).has_value() || openRefusedAsBusy(c_, *id).has_value(); };
      c_.clearTakeover();
      c_.openTab(*id, false);
      // A window that already has the front tab keeps its id: the host's list naming it in front answers too.
      if (!answered([&] {
            return refused() || (c_.activeTabId() >= 0 && (c_.activeTabId() != before || !c_.awaitsChosenWindow()));
          },
                    "opening window " + std::to_string(*id), 8s))
        return false;
      if (const auto reason = refusals.since(*id)) {
        std::cerr << "tethra: " << refusedWindowLine(c_, s_.runUntil, *id, *reason) << "\n";
        return false;
      }
      if (const auto busy = openRefusedAsBusy(c_, *id)) {
        std::cerr << "tethra: the Mac did not open window " << *id << ": " << *busy << "\n";
        return false;
      }
    } else if (auto tab = valueAfter(args_, "--tab")) {
      auto id = integer(*tab);
      if (!id) return false;
      // A tab the Mac does not list would never come to the front: said at once, nothing sent.
      if (!listed(*id)) {
        std::cerr << noTabLine(c_, *id, "--tab ", s_.frontTab);
        return false;
      }
      if (!broughtForward(*id, "bringing tab " + std::to_string(*id) + " to the front")) return false;
    } else if (const auto kept = s_.frontTab; kept && kept->tab != c_.activeTabId() && showsAsBefore(*kept)) {
      if (!broughtForward(kept->tab, "bringing tab " + std::to_string(kept->tab) + " back to the front"))
        return false;
    } else if (c_.activeTabId() >= 0) {
      // The tab the Mac lists in front: this link brings it forward before any input.
      if (!broughtForward(c_.activeTabId(), "bringing tab " + std::to_string(c_.activeTabId()) + " to the front"))
        return false;
    }
    if (c_.activeTabId() < 0) {
      std::cerr << "tethra: no tab is open; open one with --window <windowId>\n";
      return false;
    }
    // The tab is laid out for this device's area, not for the shape a view
    // left it in, before any input lands on it.
    if (s_.fitFrontTab) s_.fitFrontTab(10s);
    if (s_.keepFrontTab) s_.keepFrontTab(frontTabOf(c_));
    std::cout << "tab " << c_.activeTabId() << "\n";
    return true;
  }

  // Asks the Mac to bring the tab forward for this link and waits until it
  // did. A new link's first list already names a tab in front (the first one
  // the device holds), whatever window the Mac shows: the Mac announces the
  // tab to this link ("meta") only once it is this link's tab and its window
  // came forward, and says so ("not_front: …") when the window did not.
  bool broughtForward(int64_t id, const std::string& what) {
    const auto metas = c_.received("meta");
    const auto errors = c_.received("error");
    auto refused = [&] {
      return c_.received("error") > errors && c_.lastError() && c_.lastError()->starts_with(notFrontCode);
    };
    auto forward = [&] { return c_.received("meta") > metas && c_.activeTabId() == id; };
    // While another device drives the Mac, it answers that the Mac is on that device.
    c_.clearTakeover();
    c_.activateTab(id);
    if (!answered([&] { return refused() || c_.pendingTakeover() || forward(); }, what)) return false;
    if (refused()) {
      std::cerr << "tethra: " << *c_.lastError() << "\n";
      return false;
    }
    if (forward()) return true;
    std::cerr << "tethra: the Mac did not bring tab " << id << " forward: " << c_.pendingTakeover()->title() << "\n";
    return false;
  }

  // Whether the Mac still shows the kept tab's window in that tab.
  bool showsAsBefore(const TethraState::FrontTab& kept) const {
    if (kept.tab == MirrorTab::displayId) return true;
    const auto& tabs = c_.tabs();
    return std::any_of(tabs.begin(), tabs.end(),
                       [&](const auto& t) { return t.id == kept.tab && t.windowId == kept.window; });
  }

  // Whether the Mac has the tab for this device; the desktop's tab (0) is
  // every device's, and no list names it.
  bool listed(int64_t tab) const { return tab == MirrorTab::displayId || listsTab(c_, tab); }

  std::optional<MirrorClient::MenuTarget> menuTarget() {
    if (auto app = valueAfter(args_, "--app")) return MirrorClient::MenuTarget::ofApp(*app);
    if (valueAfter(args_, "--window")) {
      if (!prepareTab()) return std::nullopt;
      return MirrorClient::MenuTarget::ofTab(c_.activeTabId());
    }
    if (auto tab = valueAfter(args_, "--tab")) {
      if (auto id = integer(*tab)) return MirrorClient::MenuTarget::ofTab(*id);
      return std::nullopt;
    }
    return std::nullopt;
  }

  // The Mac reads an app's menus by --app only while that app is in front: its refusal names the app
  // and how to bring it forward.
  std::string menuFailureLine(const std::string& failure) const {
    const auto app = valueAfter(args_, "--app");
    if (!app || failure != "the app in front of the Mac changed; read its menus again") return failure;
    return *app + " is not the app in front of the Mac · bring it forward (tethra launch " + *app +
           ") or name its tab (--tab T), then read its menus again";
  }

  int printReply(const std::optional<MacMenuReply>& reply) {
    if (!reply) {
      std::cerr << "tethra: no answer\n";
      return exitFailed;
    }
    switch (reply->kind) {
      case MacMenuReply::Kind::failure: std::cerr << "tethra: " << menuFailureLine(reply->failure) << "\n"; return exitFailed;
      case MacMenuReply::Kind::done: std::cout << "done\n"; return exitOk;
      case MacMenuReply::Kind::menus: break;
    }
    if (reply->app) std::cout << "app: " << *reply->app << "\n";
    for (const auto& item : reply->items) std::cout << json::serialize(item.toJson()) << "\n";
    return exitOk;
  }

  // The menu bar as the device lists it: the menus in order, each with its items in groups.
  int printMenus(const MacMenuReply& reply) {
    if (reply.app) std::cout << "app: " << *reply.app << "\n";
    const auto top = MacMenuFilter::menus(reply.items);
    for (std::size_t i = 0; i < top.size(); ++i) {
      const auto place = MacMenuFilter::placeOf(top, i);
      std::cout << top[i].title << "\n";
      printMenuItems(MacMenuFilter::items(top[i].items, place), top[i].items, place, "  ");
    }
    return exitOk;
  }

  // Runs the item at `path`, asking first when it quits the app or is a power command of the Mac.
  int runMenuItem(const MirrorClient::MenuTarget& target, const MacMenuReply& reply, const Args& path) {
    const auto top = MacMenuFilter::menus(reply.items);
    std::optional<MacMenuQuestion> question;
    for (std::size_t i = 0; i < top.size() && path.size() >= 2; ++i) {
      if (top[i].title != path[0]) continue;
      const auto place = MacMenuFilter::placeOf(top, i);
      for (const auto& item : MacMenuFilter::items(top[i].items, place))
        if (item.title == path[1] && path.size() == 2) question = MacMenuFilter::question(item, top[i].items, place);
    }
    if (question && !hasFlag(args_, "--yes")) {
      const std::string what = question == MacMenuQuestion::quit ? "“" + path.back() + "” quits the app."
                                                                  : "“" + path.back() + "” is a power command of the Mac.";
      if (!confirmedOnTerminal(what + " Run it?")) {
        std::cerr << "tethra: " << what << " Nothing was sent; add --yes to run it.\n";
        return exitUsage;
      }
    }
    std::optional<MacMenuReply> done;
    c_.runMenu(target, reply.app, path, [&done](MacMenuReply r) { done = std::move(r); });
    if (!answered([&] { return done.has_value(); }, "the menu item", menuLimit)) return exitFailed;
    return printReply(done);
  }

  // The Mac menu that joined a hold, laid out; --pick runs an item by its path, opening
  // submenus the Mac left unread on the way; --cancel closes it; else it is only shown and closed.
  int holdMenu() {
    const auto menu = *c_.contextMenu();
    c_.contextMenuPresented(menu.id);
    auto nodes = ContextMenuLayout::nodes(menu.items, {});
    std::cout << "context menu " << menu.id << " on tab " << menu.tab << "\n";
    printNodes(nodes, "  ");
    auto pick = valueAfter(args_, "--pick");
    if (!pick) {
      c_.cancelContextMenu(menu.id);
      if (hasFlag(args_, "--cancel")) std::cout << "cancelled\n";
      return exitOk;
    }
    const auto path = splitSlash(*pick);
    const std::vector<ContextMenuNode>* level = &nodes;
    std::vector<ContextMenuNode> fetched;
    for (std::size_t i = 0; i < path.size(); ++i) {
      const auto* node = nodeTitled(*level, path[i]);
      if (!node) {
        std::cerr << "tethra: the menu has no “" << path[i] << "”\n";
        c_.cancelContextMenu(menu.id);
        return exitFailed;
      }
      const bool last = i + 1 == path.size();
      if (last) {
        if (node->kind != ContextMenuNode::Kind::action || !node->enabled) {
          std::cerr << "tethra: “" << joinedPath(node->path) << "” cannot be chosen\n";
          c_.cancelContextMenu(menu.id);
          return exitFailed;
        }
        const auto chosen = node->path;
        c_.pickContextMenu(menu.id, chosen);
        std::cout << "picked " << joinedPath(chosen) << "\n";
        return exitOk;
      }
      if (node->kind == ContextMenuNode::Kind::deferred) {
        std::optional<std::vector<ContextMenuNode>> opened;
        const auto at = node->path;
        c_.expandContextMenu(menu.id, at, [&opened](std::vector<ContextMenuNode> n) { opened = std::move(n); });
        waitFor([&] { return opened.has_value(); }, 2500ms);
        if (!opened || opened->empty()) {
          std::cerr << "tethra: " << ContextMenuExpansion::unavailable << "\n";
          c_.cancelContextMenu(menu.id);
          return exitFailed;
        }
        std::cout << joinedPath(at) << ":\n";
        printNodes(*opened, "  ");
        fetched = std::move(*opened);
        level = &fetched;
      } else if (node->kind == ContextMenuNode::Kind::submenu) {
        fetched = node->children;
        level = &fetched;
      } else {
        std::cerr << "tethra: “" << joinedPath(node->path) << "” opens no submenu\n";
        c_.cancelContextMenu(menu.id);
        return exitFailed;
      }
    }
    c_.cancelContextMenu(menu.id);
    return exitUsage;
  }

  // The offered open or save panel, and the answers to it.
  int panel(const Args& words) {
    // The Mac offers a panel to the devices looking at its tab: --window or --tab looks there first.
    if ((valueAfter(args_, "--window") || valueAfter(args_, "--tab")) && !prepareTab()) return exitFailed;
    waitFor([&] { return c_.filePanel().has_value(); }, 2s);
    const auto offered = c_.filePanel();
    if (!offered) {
      std::cerr << "tethra: no panel is offered\n";
      return exitFailed;
    }
    if (words.size() < 2) {
      const auto& p = *offered;
      std::cout << "panel " << p.panel << ": " << (p.kind == FilePanelPrompt::Kind::save ? "save" : "open")
                << (p.tab ? " on tab " + std::to_string(*p.tab) : "") << "\n";
      std::cout << "  confirm: " << p.confirmTitle() << "\n";
      if (p.name) std::cout << "  name: " << *p.name << "\n";
      if (p.question) std::cout << "  question: " << *p.question << "\n";
      if (p.discard) std::cout << "  discard: " << *p.discard << "\n";
      std::cout << "  starts at: " << p.startPath() << "\n";
      return exitOk;
    }
    using K = FilePanelChoice::Kind;
    const auto& verb = words[1];
    std::optional<FilePanelChoice> choice;
    if (verb == "choose" && words.size() >= 3) choice = FilePanelChoice::choose(Args(words.begin() + 2, words.end()));
    else if (verb == "save" && words.size() == 4) {
      if (!FilePanelPick::canSave(words[3], words[2], true)) {
        std::cerr << "tethra: the Mac's panel cannot take that folder and name\n";
        return exitUsage;
      }
      choice = FilePanelChoice::save(words[2], words[3], hasFlag(args_, "--replace"));
    } else if (verb == "discard") choice = FilePanelChoice::of(K::discard);
    else if (verb == "cancel") choice = FilePanelChoice::of(K::cancel);
    else if (verb == "video") choice = FilePanelChoice::of(K::video);
    if (!choice) return exitUsage;
    std::cout << choice->statusLine() << "\n";
    std::optional<FilePanelOutcome> outcome;
    boost::asio::co_spawn(c_.mainContext(), c_.answerFilePanel(*offered, *choice),
                          [&outcome](std::exception_ptr error, FilePanelOutcome o) {
                            if (!error) outcome = std::move(o);
                          });
    waitFor([&] { return outcome.has_value(); }, 65s);
    if (!outcome) {
      std::cerr << "tethra: the answer did not finish\n";
      return exitFailed;
    }
    const auto step = FilePanelStep::after(*outcome, *choice);
    switch (step.kind) {
      case FilePanelStep::Kind::askReplace: std::cout << "exists: " << step.text << "\n"; return exitUsage;
      case FilePanelStep::Kind::explain: std::cout << "failed: " << step.text << "\n"; return exitFailed;
      case FilePanelStep::Kind::close: break;
    }
    std::cout << "done\n";
    return exitOk;
  }

  int run() {
    const auto words = positional(args_);
    const auto& command = words[0];
    auto num = [&](std::size_t i) { return i < words.size() ? number(words[i]) : std::nullopt; };
    const bool pointed = command == "tap" || command == "hold" || command == "long-press" || command == "drag" ||
                         command == "scroll" || command == "zoom" || command == "key" || command == "text" ||
                         command == "grab";
    if (pointed && !prepareTab()) return exitFailed;

    if (command == "tap") {
      auto x = num(1), y = num(2);
      auto clicks = integer(valueAfter(args_, "--clicks").value_or("1"));
      std::optional<int64_t> seq;
      if (auto s = valueAfter(args_, "--menu-seq")) seq = integer(*s);
      if (!x || !y || !clicks) return exitUsage;
      c_.sendTap(*x, *y, *clicks, seq);
      if (*clicks == 2 && c_.offersTextCaret()) {
        waitFor([&] { return c_.textCaret().has_value(); }, 2s);
        if (const auto& caret = c_.textCaret())
          std::cout << "caret: " << caret->location.value_or(-1) << "+" << caret->length.value_or(0) << "\n";
      }
      if (seq) {
        waitFor([&] { return c_.selectionTap().has_value(); }, 1500ms);
        if (const auto& tap = c_.selectionTap()) std::cout << "selection tap " << tap->seq << "\n";
      }
    } else if (command == "hold" || command == "long-press") {
      auto x = num(1), y = num(2);
      if (!x || !y) return exitUsage;
      // A hold waits for the Mac's menu only until it falls back to the device's own, which this
      // device has none of; a long press leaves the Mac its usual time.
      const bool holding = command == "hold";
      if (holding) c_.holdForMenu(*x, *y);
      else c_.sendLongPress(*x, *y);
      const auto fellBack = [&] {
        const auto& wait = c_.holdMenuWait();
        return !wait || wait->phase == HoldMenuWait::Phase::fallback;
      };
      waitFor([&] { return c_.contextMenu().has_value() || (holding && fellBack()); }, 2s);
      if (!c_.contextMenu()) {
        if (hasFlag(args_, "--menu")) {
          std::cerr << "tethra: no Mac menu arrived\n";
          return exitFailed;
        }
      } else if (hasFlag(args_, "--menu")) {
        return holdMenu();
      } else {
        const auto& menu = *c_.contextMenu();
        json::array items;
        for (const auto& item : menu.items) items.emplace_back(item.toJson());
        std::cout << "context menu " << menu.id << ": " << json::serialize(items) << "\n";
        c_.contextMenuPresented(menu.id);
        c_.cancelContextMenu(menu.id);
      }
    } else if (command == "drag") {
      auto x1 = num(1), y1 = num(2), x2 = num(3), y2 = num(4);
      if (!x1 || !y1 || !x2 || !y2) return exitUsage;
      c_.sendDrag("began", *x1, *y1);
      c_.sendDrag("moved", (*x1 + *x2) / 2, (*y1 + *y2) / 2);
      c_.sendDrag("ended", *x2, *y2);
    } else if (command == "grab") {
      return grabHandle(words);
    } else if (command == "scroll") {
      auto x = num(1), y = num(2), dx = num(3), dy = num(4);
      if (!x || !y || !dx || !dy) return exitUsage;
      using P = MirrorClient::ScrollPhaseValue;
      c_.sendScroll(*x, *y, *dx, *dy, P::began, P::none);
      c_.sendScroll(*x, *y, 0, 0, P::ended, P::none);
    } else if (command == "zoom") {
      auto x = num(1), y = num(2), delta = num(3);
      if (!x || !y || !delta) return exitUsage;
      using P = MirrorClient::ScrollPhaseValue;
      c_.sendZoom(*x, *y, *delta, P::began);
      c_.sendZoom(*x, *y, 0, P::ended);
    } else if (command == "key") {
      if (words.size() < 2) return exitUsage;
      c_.sendKey(words[1], splitComma(valueAfter(args_, "--mod").value_or("")));
    } else if (command == "text") {
      if (words.size() < 2) return exitUsage;
      c_.sendText(words[1]);
    } else if (command == "lock") {
      c_.lockMac();
      if (!answered([&] { return c_.locked(); }, "the lock")) return exitFailed;
      std::cout << "locked: yes\n";
    } else if (command == "unlock") {
      // Whether the Mac is locked comes first in its welcome.
      if (!answered([&] { return c_.received("lock_state") > 0; }, "its lock state")) return exitFailed;
      const bool wasLocked = c_.locked();
      c_.unlockMac();
      // The lock state says too whether the Mac keeps a password this device may unlock with; else it refuses.
      if (wasLocked && !c_.canUnlock()) {
        std::cout << "locked: yes\n";
        std::cerr << "tethra: the Mac keeps no password this device may unlock it with · hand it over with tethra "
                     "unlock-password\n";
        return exitFailed;
      }
      // The Mac types the kept password into its lock screen, trying a few times; a refusal sends nothing.
      if (wasLocked && !answered([&] { return !c_.locked(); }, "the unlock", unlockLimit)) return exitFailed;
      std::cout << "locked: no\n";
    } else if (command == "menus" || command == "menu") {
      auto target = menuTarget();
      if (!target) return exitUsage;
      if (command == "menus" && words.size() > 1) {
        std::optional<MacMenuReply> reply;
        c_.readMenus(*target, words[1], [&reply](MacMenuReply r) { reply = std::move(r); });
        if (!answered([&] { return reply.has_value(); }, "its menus", menuLimit)) return exitFailed;
        return printReply(reply);
      }
      if (command == "menu" && words.size() < 2) return exitUsage;
      std::optional<MacMenuReply> reply;
      c_.readAllMenus(*target, [&reply](MacMenuReply r) { reply = std::move(r); });
      if (!answered([&] { return reply.has_value(); }, "its menus", menuLimit)) return exitFailed;
      if (reply->kind != MacMenuReply::Kind::menus) return printReply(reply);
      if (command == "menus") return printMenus(*reply);
      return runMenuItem(*target, *reply, Args(words.begin() + 1, words.end()));
    } else if (command == "dialogs") {
      if (auto title = valueAfter(args_, "--wait")) {
        // One just raised on the Mac comes with its next look at the screen, once a second.
        auto shows = [&] {
          for (const auto& d : c_.systemDialogs())
            if (d.title == *title) return true;
          for (const auto& p : c_.systemPrompts())
            if (p.title == *title) return true;
          return false;
        };
        // Nothing is asked of the Mac here: it sends its dialogs as it finds them, so a wait that
        // ends without this one says that no such dialog came, not that the Mac did not answer.
        if (!waitFor([&] { return shows() || !c_.isConnected(); }, dialogLimit) || !shows()) {
          if (!c_.isConnected())
            std::cerr << "tethra: the link to the Mac was lost before a dialog titled “" << *title << "” came\n";
          else
            std::cerr << "tethra: no dialog titled “" << *title << "” came from the Mac within "
                      << std::chrono::duration_cast<std::chrono::seconds>(dialogLimit).count() << " s\n";
          return exitFailed;
        }
      } else {
        // The Mac sends each open dialog and prompt after its welcome, and nothing when there are none.
        pause(1s);
      }
      std::cout << dialogsText(c_);
    } else if (command == "prompt-open") {
      auto id = words.size() == 2 ? integer(words[1]) : std::nullopt;
      if (!id) return exitUsage;
      return openPromptAsWindow(*id);
    } else if (command == "press") {
      auto id = words.size() > 2 ? integer(words[1]) : std::nullopt;
      auto index = words.size() > 2 ? integer(words[2]) : std::nullopt;
      if (!id || !index) return exitUsage;
      const SystemDialogCard* card = nullptr;
      waitFor([&] {
        for (const auto& d : c_.systemDialogs())
          if (d.id == *id) return true;
        return false;
      }, 2s);
      for (const auto& d : c_.systemDialogs())
        if (d.id == *id) card = &d;
      if (!card) {
        std::cerr << "tethra: no dialog " << *id << "\n";
        return exitFailed;
      }
      const SystemDialogChoice* choice = nullptr;
      for (const auto& ch : card->choices)
        if (ch.index == *index) choice = &ch;
      if (!choice) {
        std::cerr << "tethra: dialog " << *id << " has no button " << *index << "\n";
        return exitFailed;
      }
      const auto chosen = *choice;
      const auto copy = *card;
      const auto pressedAt = corvane::HostClock::now();
      c_.sendSystemDialogPress(copy, chosen);
      // The pressed alert stays a native alert until the Mac says it is gone, or for 5 s while its
      // prompt is still on the Mac; only the Mac's word closes it.
      waitFor([&] { return !c_.systemDialogIds().count(copy.id) || !c_.isConnected(); },
              std::chrono::duration_cast<std::chrono::milliseconds>(SystemDialogCard::answerGrace) + 1s);
      switch (pressOutcome(c_, copy.id, corvane::HostClock::now() - pressedAt)) {
        case PressOutcome::lost:
          std::cerr << "tethra: the link to the Mac was lost before it closed dialog " << copy.id << "\n";
          return exitFailed;
        case PressOutcome::shownAgain:
        case PressOutcome::unconfirmed:
          std::cerr << "tethra: dialog " << copy.id << " is still on the Mac after the press · tethra dialogs shows it\n";
          return exitFailed;
        case PressOutcome::closed: break;
      }
      std::cout << "dialog " << copy.id << " closed\n";
    } else if (command == "prompt-tap") {
      auto id = words.size() > 1 ? integer(words[1]) : std::nullopt;
      auto x = num(2), y = num(3);
      if (!id || !x || !y) return exitUsage;
      c_.tapSystemPrompt(*id, *x, *y, 1, 1);
    } else if (command == "caps") {
      const auto& caps = c_.hostCapabilities();
      std::string names;
      for (const auto& name : caps.names) names += (names.empty() ? "" : ", ") + name;
      std::cout << "capabilities: " << names << "\n";
      for (const auto& [predicate, on] : caps.predicates()) std::cout << "  " << predicate << ": " << (on ? "yes" : "no") << "\n";
      return exitOk;
    } else if (command == "panel") {
      return panel(words);
    } else if (command == "apps" && hasFlag(args_, "--running")) {
      return runningApps();
    } else if (command == "app-zoom") {
      return appZoom(words);
    } else if (command == "scale") {
      return scale(words);
    } else if (command == "place") {
      return place(words);
    } else if (command == "palette") {
      return palette();
    } else if (command == "apps") {
      const auto before = c_.received("installed");
      c_.requestInstalled();
      if (!answered([&] { return c_.received("installed") != before; }, "its installed apps")) return exitFailed;
      for (const auto& app : c_.installedApps()) std::cout << app.bundleId << ": " << app.name << "\n";
    } else if (command == "launch") {
      if (words.size() < 2) return exitUsage;
      const auto bundle = words[1];
      auto hasTab = [this, bundle] {
        const auto& tabs = c_.tabs();
        return std::any_of(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.bundleId == bundle; });
      };
      const bool tabbed = hasTab();
      // The app bounces from the owner's word until its window comes as a tab (or the Mac gives up).
      c_.openingRequested(bundle, appName(bundle), false);
      if (refusedOpening(bundle, [&] { c_.launchApp(bundle, hasFlag(args_, "--takeover")); },
                         [&] { return !tabbed && hasTab(); }))
        return exitFailed;
    } else if (command == "open") {
      if (words.size() < 2) return exitUsage;
      if (refusedOpening(words[1], [&] { c_.openItem(words[1], hasFlag(args_, "--takeover")); }, [] { return false; }))
        return exitFailed;
    } else if (command == "recents") {
      // The Finder's Recents, opened on the Mac as a device's Recents button does.
      if (refusedOpening("Recents", [&] { c_.openRecents(hasFlag(args_, "--takeover")); }, [] { return false; }))
        return exitFailed;
    } else if (command == "desk") {
      return printDesk(s_, args_);
    } else if (command == "control-center" && words.size() > 1 && controlCenterCommand(words)) {
      return controlCenterChange(words);
    } else if (command == "control-center") {
      std::optional<std::string> detail;
      if (words.size() > 1) detail = words[1];
      c_.openControlCenter(detail);
      if (!answered([&] { return c_.controlCenter().has_value(); }, "its control centre")) return exitFailed;
      printControlCenter(*c_.controlCenter());
      c_.closeControlCenter();
    } else if (command == "stay-awake" || command == "lid-awake") {
      auto on = words.size() > 1 ? onOff(words[1]) : std::nullopt;
      if (!on) return exitUsage;
      const bool stay = command == "stay-awake";
      waitFor([&] { return stay ? c_.offersStayAwake() : c_.offersLidAwake(); }, 2s);
      if (!(stay ? c_.offersStayAwake() : c_.offersLidAwake())) {
        std::cerr << "tethra: the Mac does not offer this switch\n";
        return exitFailed;
      }
      if (stay) c_.setStayAwake(*on);
      else c_.setLidAwake(*on);
      if (!answered([&] { return stay ? c_.macStaysAwake() == *on : c_.macLidAwake() && c_.macLidAwake()->on == *on; },
                    "the switch"))
        return exitFailed;
      const bool now = stay ? c_.macStaysAwake().value_or(false) : c_.macLidAwake() && c_.macLidAwake()->on;
      std::cout << command << ": " << (now ? "on" : "off") << "\n";
      std::cout << (stay ? StayAwakeWire::footer
                         : c_.macLidAwake() ? LidAwakeWire::footer(*c_.macLidAwake()) : LidAwakeWire::explainer)
                << "\n";
    } else if (command == "mic" && words.size() == 2 && words[1] == "install") {
      return micInstall();
    } else if (command == "mic" && wav_) {
      return micFromWav();
    } else if (command == "unlock-password") {
      auto password = readPassword();
      std::optional<UnlockSecretOutcome> outcome;
      c_.storeUnlockPassword(std::move(password), [&](UnlockSecretOutcome o) { outcome = o; });
      corvane::Crypto::wipe(password);
      waitFor([&] { return outcome.has_value(); }, 31s);
      if (!outcome) return exitFailed;
      std::cout << outcome->word() << "\n" << outcome->message(c_.macName().value_or("the Mac")) << "\n";
      return outcome->isSaved() ? exitOk : exitFailed;
    } else {
      return exitUsage;
    }
    return exitOk;
  }

  // The microphone file, read before connecting so that a file the host cannot play sends nothing.
  void useWav(MicWav wav) { wav_ = std::move(wav); }

 private:
  // Asks the host once to install its microphone and prints each phase until the install ends.
  int micInstall() {
    waitFor([&] { return !c_.hostCapabilities().names.empty(); }, 2s);
    const auto& caps = c_.hostCapabilities();
    if (caps.takesMicInput()) {
      std::cout << MicInstallCopy::title(MicInstallPhase::ready) << "\n";
      return exitOk;
    }
    if (!caps.installsMic()) {
      std::cerr << "tethra: the Mac cannot install its microphone\n";
      return exitFailed;
    }
    c_.requestMicInstall();
    std::optional<MicInstallState> shown;
    // The host gives up on an administrator who never answers; this only keeps a lost host from hanging us.
    const auto deadline = corvane::HostClock::now() + 15min;
    while (corvane::HostClock::now() < deadline) {
      waitFor([&] { return c_.micInstall() && c_.micInstall() != shown; }, 1s);
      const auto& now = c_.micInstall();
      if (!now || now == shown) {
        if (!c_.isConnected()) break;
        continue;
      }
      shown = now;
      std::cout << MicInstallCopy::title(now->phase) << std::endl;
      if (now->isFinished()) break;
    }
    if (!shown || !shown->isFinished()) {
      std::cerr << "tethra: the Mac did not finish the install\n";
      return exitFailed;
    }
    if (shown->phase != MicInstallPhase::ready) {
      std::cerr << MicInstallCopy::detail(*shown) << "\n";
      return exitFailed;
    }
    return exitOk;
  }

  // Sends the file as the device's microphone in 20 ms frames at the pace it plays, then switches the feed off.
  int micFromWav() {
    MicAvailability::setOnThisDevice(true);
    waitFor([&] { return c_.offersMicInput(); }, 2s);
    if (!c_.offersMicInput()) {
      std::cerr << "tethra: the Mac does not take this device's microphone (install it with: tethra mic install)\n";
      return exitFailed;
    }
    constexpr std::size_t frameBytes = 960 * 2;
    constexpr auto frameTime = 20ms;
    const auto& samples = wav_->samples;
    c_.sendMicSwitch(true);
    const auto start = corvane::HostClock::now();
    std::size_t sent = 0, frames = 0;
    while (sent < samples.size()) {
      const auto size = std::min(frameBytes, samples.size() - sent);
      if (!waitFor([&] { return MicUplinkPolicy::shouldSend(c_.micFramesPending()); }, 5s) ||
          !c_.sendMicAudio(std::span(samples).subspan(sent, size))) {
        std::cerr << "tethra: the link to the Mac stopped taking audio\n";
        c_.sendMicSwitch(false);
        return exitFailed;
      }
      sent += size;
      ++frames;
      const auto due = start + frames * frameTime;
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - corvane::HostClock::now());
      if (wait > 0ms) pause(wait);
    }
    waitFor([&] { return c_.micFramesPending() == 0; }, 5s);
    c_.sendMicSwitch(false);
    std::cout << "mic: sent " << frames << " frames (" << sent / 2 << " samples)\n";
    return exitOk;
  }

  DriveSession s_;
  MirrorClient& c_;
  const Args& args_;
  std::optional<MicWav> wav_;
};

const std::set<std::string, std::less<>>& commands() {
  static const std::set<std::string, std::less<>> names{
      "tap",   "hold",           "long-press", "drag",    "scroll", "zoom",   "key",   "text",
      "grab", "lock",  "unlock",         "menus",      "menu",    "dialogs", "press", "prompt-tap", "prompt-open", "apps",
      "launch", "open",          "recents",    "desk",       "control-center", "stay-awake", "lid-awake", "unlock-password",
      "caps",  "panel",          "app-zoom",   "scale",   "place",  "palette", "mic"};
  return names;
}

// The line that says what is wrong with a command's words, found before
// anything reaches the Mac; nothing when they are right. A gesture's tab is
// brought to the front before the gesture is sent, so a gesture without its
// point would otherwise switch the Mac's front window and then fail.
std::optional<std::string> wrongWords(const Args& args) {
  const auto words = positional(args);
  const auto& command = words[0];
  const auto help = " · run tethra help " + command + " for its usage\n";
  auto line = [&](const std::string& what) { return "tethra: " + command + " " + what + help; };
  // The numbers that name a tab or a window, or count.
  for (const auto* flag : {"--tab", "--window", "--clicks", "--menu-seq"})
    if (auto value = valueAfter(args, flag); value && !integer(*value))
      return line("takes a whole number after " + std::string(flag) + ", not \"" + *value + "\"");
  if (hasFlag(args, "--tab") && hasFlag(args, "--window"))
    return line("takes --tab or --window, not both");
  // Each modifier is one the Mac knows; an unknown one would be dropped and the plain key typed.
  if (auto mods = valueAfter(args, "--mod")) {
    static const std::vector<std::string> named{"cmd", "shift", "option", "control", "fn"};
    for (const auto& mod : splitComma(*mods)) {
      if (corvane::KeyModifier::parse(mod)) continue;
      std::string near;
      // A slip of a letter or two ("shfit", "comand"), in a name long enough to tell.
      int best = (mod.size() >= 4 ? 2 : 1) + 1;
      for (const auto& n : named)
        if (const int d = PhraseProgress::editDistance(mod, n); d < best) {
          best = d;
          near = n;
        }
      return "tethra: no modifier \"" + mod + "\" · " + (near.empty() ? "" : "did you mean " + near + "? ") +
             "the modifiers are cmd, shift, option, control and fn\n";
    }
    if (splitComma(*mods).empty()) return line("needs a modifier after --mod (cmd, shift, option, control or fn)");
  }
  // The words each command takes after its name: their names, and whether each is a number.
  struct Word {
    const char* name;
    bool number;
  };
  static const std::map<std::string, std::vector<Word>, std::less<>> shapes{
      {"tap", {{"X", true}, {"Y", true}}},
      {"hold", {{"X", true}, {"Y", true}}},
      {"long-press", {{"X", true}, {"Y", true}}},
      {"drag", {{"X1", true}, {"Y1", true}, {"X2", true}, {"Y2", true}}},
      {"scroll", {{"X", true}, {"Y", true}, {"DX", true}, {"DY", true}}},
      {"zoom", {{"X", true}, {"Y", true}, {"DELTA", true}}},
      {"key", {{"NAME", false}}},
      {"text", {{"TEXT", false}}},
      {"press", {{"ID", true}, {"INDEX", true}}},
      {"prompt-tap", {{"ID", true}, {"X", true}, {"Y", true}}},
      {"prompt-open", {{"ID", true}}},
      {"launch", {{"BUNDLE", false}}},
      {"open", {{"PATH", false}}},
      {"stay-awake", {{"on|off", false}}},
      {"lid-awake", {{"on|off", false}}},
      {"place", {{"virtual|real", false}}},
      {"app-zoom", {{"in|out|reset", false}}},
      {"scale", {{"N", true}}},
  };
  if (const auto shape = shapes.find(command); shape != shapes.end()) {
    const auto& want = shape->second;
    const std::size_t given = words.size() - 1;
    if (given < want.size()) {
      std::string missing;
      for (std::size_t i = given; i < want.size(); ++i)
        missing += std::string(i == given ? "" : i + 1 == want.size() ? " and " : ", ") + want[i].name;
      return line("needs " + missing);
    }
    if (given > want.size())
      return line("takes " + std::to_string(want.size()) + (want.size() == 1 ? " word" : " words") + " after its name, not " +
                  std::to_string(given) + (command == "text" ? " (put the text in quotes)" : ""));
    for (std::size_t i = 0; i < want.size(); ++i) {
      const auto& word = words[i + 1];
      const std::string name = want[i].name;
      if (want[i].number && !number(word)) return line("takes a number for " + name + ", not \"" + word + "\"");
      if (name.find('|') != std::string::npos && ("|" + name + "|").find("|" + word + "|") == std::string::npos)
        return line("takes " + name + ", not \"" + word + "\"");
    }
  }
  // The ids a dialog's button and a prompt are named by are whole numbers.
  if (command == "press" || command == "prompt-tap" || command == "prompt-open")
    if (!integer(words[1])) return line("takes a whole number for ID, not \"" + words[1] + "\"");
  if (command == "press" && !integer(words[2])) return line("takes a whole number for INDEX, not \"" + words[2] + "\"");
  if ((command == "app-zoom" || command == "scale") && !valueAfter(args, "--tab"))
    return line("needs the tab it is for: --tab T");
  if (command == "scale") {
    const auto n = integer(words[1]);
    const auto& scales = MirrorTab::scales;
    if (!n || std::find(scales.begin(), scales.end(), *n) == scales.end())
      return "tethra: a tab's scale is a whole number from 1 to 10\n";
  }
  if (command == "grab") {
    const bool edge = words.size() > 1 && (words[1] == "caret" || words[1] == "start" || words[1] == "end");
    if (!edge) return line(words.size() > 1 ? "takes caret, start or end first, not \"" + words[1] + "\"" : "needs caret, start or end, then X Y");
    if (words.size() < 4) return line("needs at least one point X Y after " + words[1]);
    if (words.size() % 2 != 0) return line("needs its points in pairs X Y; the last one has no Y");
    for (std::size_t i = 2; i < words.size(); ++i)
      if (!number(words[i])) return line("takes numbers for its points, not \"" + words[i] + "\"");
  }
  if (command == "menus" || command == "menu") {
    if (!valueAfter(args, "--tab") && !valueAfter(args, "--window") && !valueAfter(args, "--app"))
      return line("needs whose menus: --tab T, --window W or --app BUNDLE");
    if (command == "menu" && words.size() < 2) return line("needs the titles of the menu and its item");
  }
  return std::nullopt;
}

}  // namespace

OpenRefusals::OpenRefusals(const MirrorClient& client)
    : client_(client), before_(client.openFailure() ? client.openFailure()->serial : 0) {}

std::optional<std::string> OpenRefusals::since(std::optional<int64_t> windowId) const {
  const auto& failure = client_.openFailure();
  if (!failure || failure->serial == before_ || (windowId && failure->windowId != *windowId)) return std::nullopt;
  return failure->reason;
}

std::string refusedWindowLine(MirrorClient& client,
                              const std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)>& runUntil,
                              int64_t windowId, const std::string& reason) {
  const std::string id = std::to_string(windowId);
  const std::string refused = "the Mac did not open window " + id + ": " + reason;
  if (reason != "window " + id + " is not on the Mac any more") return refused;
  const auto before = client.received("windows");
  client.requestWindows();
  if (!runUntil([&] { return client.received("windows") != before; }, 3s)) return refused;
  const auto& windows = client.windows();
  if (std::any_of(windows.begin(), windows.end(), [&](const auto& w) { return w.id == windowId; })) return refused;
  return "the Mac has no window " + id + " · tethra connect --windows lists its windows";
}

bool listsTab(const MirrorClient& client, int64_t tab) {
  const auto& tabs = client.tabs();
  return std::any_of(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.id == tab; });
}

std::optional<std::string> lostTabLine(const MirrorClient& client, const std::optional<TethraState::FrontTab>& kept) {
  // The desktop's tab is every device's; a tab that showed no window names nothing to look for.
  if (!kept || kept->tab <= 0 || kept->window <= 0 || client.received("tabs") == 0) return std::nullopt;
  const auto& tabs = client.tabs();
  if (std::any_of(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.id == kept->tab && t.windowId == kept->window; }))
    return std::nullopt;
  const auto window = "window " + std::to_string(kept->window);
  // The window in another of this device's tabs: it came back under a new number.
  const auto here = std::find_if(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.windowId == kept->window; });
  if (here != tabs.end()) return window + " is this device's tab " + std::to_string(here->id) + " now";
  // The Mac names the windows that every device's tabs show, this one's and the others'.
  if (client.mirroredWindowIds().count(kept->window))
    return window + " moved to another device (the Mac shows it as a tab there, not here) · tethra tab " +
           std::to_string(kept->window) + " --png FILE asks for it again";
  return window + " is no longer a tab (the Mac shows it to no device) · tethra connect --windows lists the Mac's windows";
}

std::string noTabLine(const MirrorClient& client, int64_t tab, std::string_view naming,
                      const std::optional<TethraState::FrontTab>& kept) {
  std::string line = "tethra: the Mac lists no tab " + std::to_string(tab) + " for this device";
  if (kept && kept->tab == tab)
    if (const auto lost = lostTabLine(client, kept)) return line + " · " + *lost + "\n";
  // A window's number where its tab's is asked for: the tab that shows it is named.
  const auto& tabs = client.tabs();
  const auto showing = std::find_if(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.windowId == tab; });
  if (showing != tabs.end())
    return line + ", but window " + std::to_string(tab) + " is its tab " + std::to_string(showing->id) + " \u00B7 " +
           std::string(naming) + std::to_string(showing->id) + "\n";
  return line + " \u00B7 run tethra connect for its tabs\n";
}

TethraState::FrontTab frontTabOf(const MirrorClient& client) {
  return {client.activeTabId(), client.activeTab() ? client.activeTab()->windowId : 0};
}

std::optional<std::string> openRefusedAsBusy(const MirrorClient& client, int64_t windowId) {
  const auto& busy = client.pendingTakeover();
  if (!busy || busy->windowId != windowId) return std::nullopt;
  return busy->title();
}

std::string keyNamesText() {
  std::string out = "  keys: one character, or one of:";
  std::size_t column = out.size();
  for (const auto& name : corvane::KeyNames::names()) {
    if (name.size() < 2) continue;  // single characters are written as they are
    if (column + name.size() + 1 > 100) {
      out += "\n   ";
      column = 3;
    }
    out += " " + name;
    column += name.size() + 1;
  }
  return out + "\n  modifiers (--mod): cmd, shift, option, control, fn\n";
}

const char* driveUsage() {
  return "  tethra tap X Y [--clicks N] [--menu-seq N] [--window W | --tab T]\n"
         "  tethra hold|long-press X Y [--window W | --tab T]\n"
         "  tethra hold|long-press X Y --tab T --menu [--pick \"Share/Mail\" | --cancel]\n"
         "  tethra drag X1 Y1 X2 Y2 | scroll X Y DX DY | zoom X Y DELTA [--window W | --tab T]\n"
         "  tethra grab caret|start|end X Y [X Y...] [--window W | --tab T]   (drags a text handle)\n"
         "  tethra key NAME [--mod cmd,shift] | text TEXT [--window W | --tab T]\n"
         "  tethra lock | unlock\n"
         "  tethra menus (--tab T | --window W | --app BUNDLE) [TITLE]\n"
         "  tethra menu (--tab T | --window W | --app BUNDLE) TITLE... [--yes]\n"
         "  tethra caps\n"
         "  tethra panel [choose PATH... | save DIR NAME [--replace] | discard | cancel | video] [--window ID | --tab N]\n"
         "  tethra dialogs [--wait TITLE] | press ID INDEX | prompt-tap ID X Y | prompt-open ID\n"
         "  tethra apps [--running] | launch BUNDLE [--takeover] | open PATH [--takeover] | recents [--takeover]\n"
         "  tethra app-zoom in|out|reset --tab T\n"
         "  tethra scale N --tab T   (1 to 10, larger is larger text; kept for the app)\n"
         "  tethra place virtual|real | palette\n"
         "  tethra control-center [DETAIL]\n"
         "  tethra control-center wifi|bluetooth|dark|mute on|off | volume L | play-pause|next|previous | join NAME | screenshot\n"
         "  tethra stay-awake on|off | lid-awake on|off\n"
         "  tethra unlock-password   (the password on standard input)\n"
         "  tethra mic install | mic --wav FILE   (16-bit PCM or 32-bit float WAV)\n";
}

std::optional<int> runDriveCommand(const Args& args, const std::function<std::optional<DriveSession>()>& open) {
  if (args.empty() || !commands().count(args[0])) return std::nullopt;
  // The Mac posts nothing for a key it does not know: refused here, before connecting.
  if (const auto words = positional(args); args[0] == "key" && words.size() >= 2 && !corvane::KeyNames::isKey(words[1])) {
    std::cerr << "tethra: no key \"" << words[1] << "\" · a key is one character or a name that tethra help key lists\n";
    return exitUsage;
  }
  if (const auto wrong = wrongWords(args)) {
    std::cerr << *wrong;
    return exitUsage;
  }
  std::optional<MicWav> wav;
  if (args[0] == "mic") {
    auto path = valueAfter(args, "--wav");
    if (!path && !(args.size() == 2 && args[1] == "install")) return exitUsage;
    if (path) {
      auto read = readMicWav(*path);
      if (auto* why = std::get_if<std::string>(&read)) {
        std::cerr << "tethra: " << *why << "\n";
        return exitFailed;
      }
      wav = std::move(std::get<MicWav>(read));
    }
  }
  auto session = open();
  if (!session) return exitFailed;
  Drive drive(std::move(*session), args);
  if (wav) drive.useWav(std::move(*wav));
  return drive.run();
}

}  // namespace tethra::cli
