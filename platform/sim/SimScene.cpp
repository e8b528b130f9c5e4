// Scenes: the JSON description of a Mac (displays, apps, windows, elements)
// that SimMac loads in place of its whole model.
#include <functional>
#include <boost/json/parse.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "CorvaneCore/JsonRead.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimLanguageModel.h"
#include "platform/sim/SimSpeech.h"
#include "platform/sim/SimEventStore.h"
#include "platform/sim/SimModel.h"
#include "platform/sim/SimVolumes.h"

namespace platform::sim {

namespace json = boost::json;
namespace jr = corvane::jr;

namespace {

struct SceneError {
  std::string reason;
};

[[noreturn]] void fail(std::string reason) { throw SceneError{std::move(reason)}; }

std::vector<double> numbers(const json::object& o, std::string_view key, size_t count, std::string_view what) {
  auto* a = jr::arrayAt(o, key);
  if (!a || a->size() != count) fail(std::string(what) + ": '" + std::string(key) + "' needs " + std::to_string(count) + " numbers");
  std::vector<double> out;
  for (auto& v : *a) {
    auto r = jr::real(v);
    if (!r) fail(std::string(what) + ": '" + std::string(key) + "' holds something that is not a number");
    out.push_back(*r);
  }
  return out;
}

Rect rectAt(const json::object& o, std::string_view key, std::string_view what) {
  auto n = numbers(o, key, 4, what);
  if (n[2] < 0 || n[3] < 0) fail(std::string(what) + ": negative size");
  return {n[0], n[1], n[2], n[3]};
}

uint32_t colorAt(const json::object& o, std::string_view key) {
  auto t = jr::text(o, key);
  if (!t) return 0;
  std::string s(*t);
  if (s.size() != 7 || s[0] != '#') fail("color '" + s + "' is not #rrggbb");
  try {
    return uint32_t(std::stoul(s.substr(1), nullptr, 16));
  } catch (...) {
    fail("color '" + s + "' is not #rrggbb");
  }
}

std::string textOr(const json::object& o, std::string_view key, std::string fallback = "") {
  auto t = jr::text(o, key);
  return t ? std::string(*t) : fallback;
}

std::vector<SimElement> menuItemsFrom(const json::array& items, const std::string& where);

// A key equivalent such as "cmd+w" or "shift+cmd+w": the character and the
// menu's modifier bits (1 shift, 2 option, 4 control, 8 no Command).
void keyEquivalentFrom(const std::string& text, SimElement& item) {
  std::string rest = text;
  int64_t mods = 8;
  for (;;) {
    auto plus = rest.find('+');
    if (plus == std::string::npos || plus + 1 >= rest.size()) break;
    std::string m = rest.substr(0, plus);
    if (m == "cmd") mods &= ~int64_t(8);
    else if (m == "shift") mods |= 1;
    else if (m == "option" || m == "alt") mods |= 2;
    else if (m == "ctrl" || m == "control") mods |= 4;
    else fail("menu item key '" + text + "' has an unknown modifier '" + m + "'");
    rest = rest.substr(plus + 1);
  }
  if (rest.empty()) fail("menu item key '" + text + "' names no key");
  std::string upper = rest;
  for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  item.cmdChar = upper;
  item.cmdModifiers = mods;
}

std::vector<SimElement> menuItemsFrom(const json::array& items, const std::string& where) {
  std::vector<SimElement> out;
  for (auto& v : items) {
    if (!v.is_object()) fail(where + ": a menu item is not an object");
    auto& o = v.as_object();
    SimElement item;
    if (jr::flag(o, "separator").value_or(false)) {
      item.role = "AXSplitter";
      out.push_back(std::move(item));
      continue;
    }
    item.role = "AXMenuItem";
    item.title = textOr(o, "title");
    if (item.title.empty()) fail(where + ": a menu item needs a 'title'");
    item.action = textOr(o, "action");
    item.enabled = jr::flag(o, "enabled").value_or(true);
    item.checked = jr::flag(o, "checked").value_or(false);
    if (auto k = jr::text(o, "key")) keyEquivalentFrom(std::string(*k), item);
    if (auto vk = jr::integer(o, "virtualKey")) item.cmdVirtualKey = *vk;
    if (auto* sub = jr::arrayAt(o, "items")) item.menuItems = menuItemsFrom(*sub, where + " > " + item.title);
    item.lazyMenu = jr::flag(o, "lazy").value_or(false);
    item.inlineItems = jr::flag(o, "inline").value_or(false);
    if (auto* labels = jr::arrayAt(o, "labels"))
      for (auto& l : *labels) {
        auto t = jr::text(l);
        if (!t) fail(where + " > " + item.title + ": a label is not text");
        item.labels.emplace_back(*t);
      }
    item.identifier = textOr(o, "identifier");
    out.push_back(std::move(item));
  }
  return out;
}

SimElement elementFrom(const json::object& o) {
  SimElement e;
  e.role = textOr(o, "role", "AXGroup");
  e.subrole = textOr(o, "subrole");
  e.title = textOr(o, "title");
  e.description = textOr(o, "description");
  e.text = textOr(o, "value");
  e.action = textOr(o, "action");
  e.frame = rectAt(o, "frame", "element '" + e.role + "'");
  e.enabled = jr::flag(o, "enabled").value_or(true);
  if (o.contains("fontSize")) {
    auto size = jr::real(o, "fontSize");
    if (!size || *size < 4 || *size > 200) fail("element '" + e.role + "': 'fontSize' is not a size from 4 to 200 points");
    e.fontSize = *size;
  }
  e.ticker = jr::flag(o, "ticker").value_or(false);
  e.lineCount = jr::flag(o, "lineCount").value_or(false);
  if (auto seed = jr::integer(o, "noise"); seed && *seed >= 0) e.noiseSeed = uint64_t(*seed);
  e.selection = {int64_t(utf16(e.text).size()), 0};
  if (jr::arrayAt(o, "selection")) {
    auto sel = numbers(o, "selection", 2, "element '" + e.role + "'");
    int64_t n = int64_t(utf16(e.text).size());
    if (sel[0] < 0 || sel[1] < 0 || sel[0] + sel[1] > double(n))
      fail("element '" + e.role + "': the selection lies outside its text");
    e.selection = {int64_t(sel[0]), int64_t(sel[1])};
  }
  e.identifier = textOr(o, "identifier");
  e.help = textOr(o, "help");
  if (auto it = o.find("value"); it != o.end()) {
    if (it->value().is_bool()) e.scalarValue = AXValue(it->value().as_bool());
    else if (it->value().is_int64()) e.scalarValue = AXValue(it->value().as_int64());
    else if (it->value().is_uint64()) e.scalarValue = AXValue(int64_t(it->value().as_uint64()));
    else if (it->value().is_double()) e.scalarValue = AXValue(it->value().as_double());
  }
  if (auto* a = jr::arrayAt(o, "actions")) {
    e.actions.emplace();
    for (auto& v : *a) {
      auto t = jr::text(v);
      if (!t) fail("element '" + e.role + "': an action is not text");
      e.actions->emplace_back(*t);
    }
  }
  e.markers = jr::flag(o, "markers").value_or(false);
  if (auto* a = jr::arrayAt(o, "follows"))
    for (auto& v : *a) {
      auto t = jr::text(v);
      const std::string name = t ? std::string(*t) : "";
      if (name == "width") e.follows |= SimElement::followsWidth;
      else if (name == "height") e.follows |= SimElement::followsHeight;
      else if (name == "right") e.follows |= SimElement::followsRight;
      else if (name == "bottom") e.follows |= SimElement::followsBottom;
      else fail("element '" + e.role + "': 'follows' takes width, height, right and bottom");
    }
  e.designFrame = e.frame;
  if (jr::arrayAt(o, "narrow")) e.narrowFrame = rectAt(o, "narrow", "element '" + e.role + "'");
  e.startsFocused = jr::flag(o, "focused").value_or(false);
  if (auto level = jr::integer(o, "disclosureLevel")) e.disclosureLevel = *level;
  if (auto* menu = jr::objectAt(o, "contextMenu")) {
    e.menuKind = textOr(*menu, "kind", "native");
    if (e.menuKind != "native" && e.menuKind != "page" && e.menuKind != "scriptable")
      fail("element '" + e.role + "': context menu kind '" + e.menuKind + "' is not native, page or scriptable");
    auto* items = jr::arrayAt(*menu, "items");
    if (!items || items->empty()) fail("element '" + e.role + "': a context menu needs 'items'");
    e.menuItems = menuItemsFrom(*items, "context menu");
  }
  if (auto* a = jr::arrayAt(o, "children"))
    for (auto& v : *a) {
      if (!v.is_object()) fail("an element is not an object");
      e.children.push_back(elementFrom(v.as_object()));
    }
  return e;
}

std::vector<SimElement> elementsFrom(const json::object& o) {
  std::vector<SimElement> out;
  if (auto* a = jr::arrayAt(o, "elements"))
    for (auto& v : *a) {
      if (!v.is_object()) fail("an element is not an object");
      out.push_back(elementFrom(v.as_object()));
    }
  return out;
}

ActivationPolicy policyFrom(const std::string& s) {
  if (s == "regular" || s.empty()) return ActivationPolicy::regular;
  if (s == "accessory") return ActivationPolicy::accessory;
  if (s == "prohibited") return ActivationPolicy::prohibited;
  fail("activation policy '" + s + "' is not regular, accessory or prohibited");
}

}  // namespace

std::optional<std::string> SimMac::loadScene(const json::value& scene) {
  if (!scene.is_object()) return std::string("the scene is not a JSON object");
  const auto& root = scene.as_object();
  std::vector<std::function<void()>> after;
  try {
    // Build the new model aside, then swap it in.
    std::vector<SimDisplay> displays;
    DisplayID main = 0;
    if (auto* a = jr::arrayAt(root, "displays")) {
      for (auto& v : *a) {
        if (!v.is_object()) fail("a display is not an object");
        auto& o = v.as_object();
        SimDisplay d;
        auto id = jr::integer(o, "id");
        if (!id || *id <= 0 || *id > 0xFFFFFFFF) fail("a display needs a positive 'id'");
        d.id = DisplayID(*id);
        d.name = textOr(o, "name");
        d.vendor = uint32_t(jr::integer(o, "vendor").value_or(0x610));
        d.model = uint32_t(jr::integer(o, "model").value_or(0xA000 + *id));
        d.serial = uint32_t(jr::integer(o, "serial").value_or(0));
        d.builtin = jr::flag(o, "builtin").value_or(false);
        d.hiDPI = jr::flag(o, "hiDPI").value_or(false);
        d.asleep = jr::flag(o, "asleep").value_or(false);
        if (jr::arrayAt(o, "origin")) {
          auto n = numbers(o, "origin", 2, "display");
          d.origin = {n[0], n[1]};
        }
        d.registeredAt = HostClock::time_point::min();
        int32_t next = 1;
        if (auto* modes = jr::arrayAt(o, "modes"))
          for (auto& mv : *modes) {
            if (!mv.is_object()) fail("a display mode is not an object");
            auto& mo = mv.as_object();
            auto pts = numbers(mo, "points", 2, "display mode");
            auto px = jr::arrayAt(mo, "pixels") ? numbers(mo, "pixels", 2, "display mode") : pts;
            DisplayMode m{next++, int64_t(pts[0]), int64_t(pts[1]), int64_t(px[0]), int64_t(px[1]),
                          jr::real(mo, "refresh").value_or(60),
                          jr::flag(mo, "native").value_or(false) ? kDisplayModeNativeFlag : 0u};
            if (m.width <= 0 || m.height <= 0) fail("a display mode needs a positive size");
            d.modes.push_back(m);
            if (jr::flag(mo, "current").value_or(false) || d.currentMode == 0) d.currentMode = m.modeId;
          }
        if (d.modes.empty()) fail("display " + std::to_string(d.id) + " has no modes");
        if (jr::flag(o, "main").value_or(false) || main == 0) main = d.id;
        displays.push_back(std::move(d));
      }
    }

    std::vector<SimApp> apps;
    std::vector<SimRunning> running;
    std::vector<SimWindow> windows;  // in file order: front first
    Pid frontmost = 0;
    std::set<Pid> pids;
    std::set<WindowNumber> numbers_;
    if (auto* a = jr::arrayAt(root, "apps")) {
      for (auto& v : *a) {
        if (!v.is_object()) fail("an app is not an object");
        auto& o = v.as_object();
        SimApp app;
        app.installed.bundleIdentifier = textOr(o, "bundleId");
        app.installed.name = textOr(o, "name");
        if (app.installed.name.empty()) fail("an app needs a 'name'");
        app.installed.path = textOr(o, "path", "/Applications/" + app.installed.name + ".app");
        // A bundle in the owner's own Applications folder.
        if (app.installed.path.starts_with("~/"))
          if (const char* home = std::getenv("HOME"); home && *home)
            app.installed.path = std::string(home) + app.installed.path.substr(1);
        // The bundle's names: its display name, its bundle name (the app's name
        // unless the scene gives either or marks it absent with null) and a
        // localized display name.
        if (auto display = jr::text(o, "displayName")) app.info["CFBundleDisplayName"] = std::string(*display);
        if (auto bundleName = jr::text(o, "bundleName")) app.info["CFBundleName"] = std::string(*bundleName);
        else if (!o.contains("bundleName") && !o.contains("displayName")) app.info["CFBundleName"] = app.installed.name;
        if (auto localized = jr::text(o, "localizedDisplayName"))
          app.localizedInfo = PropertyDictionary{{"CFBundleDisplayName", std::string(*localized)}};
        if (!app.installed.bundleIdentifier.empty()) app.info["CFBundleIdentifier"] = app.installed.bundleIdentifier;
        app.installed.activationPolicy = policyFrom(textOr(o, "policy"));
        if (auto docs = jr::textList(o, "documents")) app.installed.documentExtensions = *docs;
        app.executablePath = textOr(o, "executable");
        app.refusesQuit = jr::flag(o, "refusesQuit").value_or(false);
        app.menusIgnoreCancel = jr::flag(o, "menusIgnoreCancel").value_or(false);
        app.quietSubmenus = jr::flag(o, "quietSubmenus").value_or(false);
        app.opensWindowOnLaunch = jr::flag(o, "opensWindowOnLaunch").value_or(true);
        app.reopenOpensWindow = jr::flag(o, "reopenOpensWindow").value_or(true);
        app.opensDocuments = textOr(o, "opensDocuments", "newWindow");
        if (app.opensDocuments != "newWindow" && app.opensDocuments != "sameWindow" && app.opensDocuments != "none")
          fail("app '" + app.installed.name + "': opensDocuments is not newWindow, sameWindow or none");
        if (auto d = jr::real(o, "windowDelay")) {
          if (*d < 0) fail("app '" + app.installed.name + "': negative windowDelay");
          app.windowDelay = HostClock::fromSeconds(*d);
        }
        if (auto d = jr::real(o, "commandDelay")) {
          if (*d < 0) fail("app '" + app.installed.name + "': negative commandDelay");
          app.commandDelay = HostClock::fromSeconds(*d);
        }
        if (auto failure = readAppDialogs(o, app)) fail(*failure);
        if (auto d = jr::real(o, "launchDelay")) {
          if (*d < 0) fail("app '" + app.installed.name + "': negative launchDelay");
          app.launchDelay = HostClock::fromSeconds(*d);
        }
        if (auto* nw = jr::objectAt(o, "newWindow")) {
          if (jr::arrayAt(*nw, "bounds")) app.newWindowBounds = rectAt(*nw, "bounds", "newWindow");
          app.newWindowElements = elementsFrom(*nw);
          app.newWindowSubrole = textOr(*nw, "subrole", "AXStandardWindow");
        }
        if (auto rt = jr::real(o, "responseTime")) {
          if (*rt < 0) fail("app '" + app.installed.name + "': negative responseTime");
          app.responseTime = HostClock::fromSeconds(*rt);
        }
        if (auto* menus = jr::arrayAt(o, "menus"))
          for (auto& mv : *menus) {
            if (!mv.is_object()) fail("app '" + app.installed.name + "': a menu is not an object");
            auto& mo = mv.as_object();
            SimElement top;
            top.title = textOr(mo, "title");
            if (top.title.empty()) fail("app '" + app.installed.name + "': a menu needs a 'title'");
            auto* items = jr::arrayAt(mo, "items");
            if (!items) fail("app '" + app.installed.name + "': menu '" + top.title + "' needs 'items'");
            top.menuItems = menuItemsFrom(*items, "menu " + top.title);
            app.menus.push_back(std::move(top));
          }
        if (auto* sc = jr::objectAt(o, "shortcuts"))
          for (auto& [k, sv] : *sc)
            if (auto t = jr::text(sv)) app.shortcuts[std::string(k)] = std::string(*t);
        if (auto* r = jr::objectAt(o, "running")) {
          SimRunning run;
          auto pid = jr::integer(*r, "pid");
          if (!pid || *pid <= 0 || *pid > INT32_MAX) fail("app '" + app.installed.name + "': running needs a positive 'pid'");
          if (!pids.insert(Pid(*pid)).second) fail("pid " + std::to_string(*pid) + " is used twice");
          run.info.processIdentifier = Pid(*pid);
          if (!app.installed.bundleIdentifier.empty()) run.info.bundleIdentifier = app.installed.bundleIdentifier;
          run.info.localizedName = app.installed.name;
          run.info.bundlePath = app.installed.path;
          // A process that runs from elsewhere than its installed bundle (a
          // system agent under "/System/", say).
          if (auto bp = jr::text(*r, "bundlePath")) run.info.bundlePath = std::string(*bp);
          run.info.executablePath = app.executablePath.empty()
                                        ? app.installed.path + "/Contents/MacOS/" + app.installed.name
                                        : app.executablePath;
          run.info.activationPolicy = app.installed.activationPolicy;
          run.info.isFinishedLaunching = true;
          run.info.isHidden = jr::flag(*r, "hidden").value_or(false);
          run.finishesLaunchingAt = HostClock::time_point::min();
          run.installedPath = app.installed.path;
          run.responseTime = app.responseTime;
          run.launchNoticeSent = true;
          if (jr::flag(*r, "frontmost").value_or(false)) frontmost = run.info.processIdentifier;
          if (auto* ws = jr::arrayAt(o, "windows"))
            for (auto& wv : *ws) {
              if (!wv.is_object()) fail("a window is not an object");
              auto& wo = wv.as_object();
              SimWindow w;
              auto n = jr::integer(wo, "number");
              if (!n || *n <= 0 || *n > 0xFFFFFFFF) fail("a window needs a positive 'number'");
              w.number = WindowNumber(*n);
              if (!numbers_.insert(w.number).second) fail("window " + std::to_string(*n) + " is used twice");
              w.pid = run.info.processIdentifier;
              w.title = textOr(wo, "title");
              w.bounds = rectAt(wo, "bounds", "window " + std::to_string(*n));
              w.layer = jr::integer(wo, "layer").value_or(0);
              w.alpha = jr::real(wo, "alpha").value_or(1.0);
              w.minimized = jr::flag(wo, "minimized").value_or(false);
              w.desktopElement = jr::flag(wo, "desktopElement").value_or(false);
              w.titleBar = jr::flag(wo, "titleBar").value_or(w.layer == 0 && !w.desktopElement);
              w.axRole = textOr(wo, "role");
              w.subrole = textOr(wo, "subrole", w.axRole.empty() ? "AXStandardWindow" : "");
              if (auto sh = jr::integer(wo, "sheetOf")) w.sheetOf = WindowNumber(*sh);
              w.color = colorAt(wo, "color");
              w.elements = elementsFrom(wo);
              w.identifier = textOr(wo, "identifier");
              w.description = textOr(wo, "description");
              w.resizable = jr::flag(wo, "resizable").value_or(true);
              w.narrowBelow = jr::real(wo, "narrowBelow").value_or(0);
              if (w.narrowBelow < 0) fail("window " + std::to_string(*n) + ": 'narrowBelow' is negative");
              w.popover = jr::flag(wo, "popover").value_or(false);
              // Zoom steps the window already shows (an earlier run's, say).
              w.zoom = jr::integer(wo, "zoom").value_or(0);
              if (simKeepsAppZoom(run.info.bundleIdentifier)) run.appZoom = w.zoom;
              w.confirmsClose = jr::flag(wo, "confirmsClose").value_or(false);
              if (auto* b = jr::objectAt(wo, "buttons"))
                for (auto& [k, bv] : *b) {
                  auto state = jr::text(bv);
                  std::string key(k);
                  if (key != "close" && key != "minimize" && key != "zoom" && key != "fullScreen")
                    fail("window " + std::to_string(*n) + ": unknown title-bar button '" + key + "'");
                  if (!state || (*state != "enabled" && *state != "disabled" && *state != "absent"))
                    fail("window " + std::to_string(*n) + ": button '" + key + "' is not enabled, disabled or absent");
                  w.buttons[key] = std::string(*state);
                }
              windows.push_back(std::move(w));
              if (jr::flag(wo, "key").value_or(false) || run.keyWindow == 0)
                if (windows.back().layer == 0 && !windows.back().sheetOf) run.keyWindow = windows.back().number;
            }
          running.push_back(std::move(run));
        } else if (jr::arrayAt(o, "windows")) {
          fail("app '" + app.installed.name + "' has windows but does not run");
        }
        apps.push_back(std::move(app));
      }
    }

    for (auto& w : windows)
      if (w.sheetOf && !numbers_.count(*w.sheetOf))
        fail("window " + std::to_string(w.number) + " is a sheet of a missing window");

    std::lock_guard l(s_->mutex);
    auto& s = *s_;
    s.displays = std::move(displays);
    s.mainDisplay = main;
    s.pendingMain.reset();
    s.apps = std::move(apps);
    s.running = std::move(running);
    s.windows.clear();
    s.nextElement = 1;
    s.nextWindow = 1000;
    for (auto n : numbers_) s.nextWindow = std::max<WindowNumber>(s.nextWindow, n + 1);
    // Windows are listed front first; add them back to front.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      SimWindow w = std::move(*it);
      s.addTitleButtons(w);
      SimWindow& added = s.addWindow(std::move(w));
      for (auto& e : added.elements)
        if (e.isText()) {
          added.focused = e.id;
          break;
        }
      // An element the scene marks as focused takes the focus, at any depth.
      std::function<void(std::vector<SimElement>&)> focusMarked = [&](std::vector<SimElement>& list) {
        for (auto& e : list) {
          if (e.startsFocused) added.focused = e.id;
          focusMarked(e.children);
        }
      };
      focusMarked(added.elements);
    }
    s.openMenus.clear();
    s.panels.clear();
    s.messagingTimeouts.clear();
    for (auto& r : s.running) s.buildMenuBarLocked(r);
    s.frontmost = 0;
    for (auto& r : s.running) r.info.isActive = false;
    if (auto* r = s.runningApp(frontmost)) {
      s.frontmost = frontmost;
      r->info.isActive = true;
    }
    s.ownPid = Pid(jr::integer(root, "hostPid").value_or(500));
    s.loginPid = Pid(jr::integer(root, "loginWindowPid").value_or(90));
    s.nextPid = 600;
    for (auto& r : s.running) s.nextPid = std::max(s.nextPid, r.info.processIdentifier + 1);
    s.desktopColor = root.contains("desktopColor") ? colorAt(root, "desktopColor") : 0x1e3a5f;
    s.assistantSignedIn = jr::flag(root, "assistantSignedIn").value_or(true);
    // The owner's login password, for the scenes that unlock the Mac or check a handed-over password.
    if (auto login = jr::text(root, "loginPassword")) s.loginPassword = std::string(*login);
    if (jr::arrayAt(root, "cursor")) {
      auto c = numbers(root, "cursor", 2, "cursor");
      s.cursor = {c[0], c[1]};
    }
    s.locked = false;
    s.lockWindow = 0;
    s.note("scene", {{"displays", int64_t(s.displays.size())}, {"apps", int64_t(s.apps.size())},
                     {"windows", int64_t(s.windows.size())}});
    s.screenChangedLocked(after);
    s.kickStreamsLocked(after);
  } catch (const SceneError& e) {
    return e.reason;
  }
  postAll(s_->ctx, std::move(after));
  // The disks: {"folder": a real folder, "disks": [{"name", "internal", "removable",
  // "ejectable", "local", "browsable", "hidden"}]}, mounted as folders inside it.
  if (auto* v = jr::objectAt(root, "volumes")) {
    if (auto folder = jr::text(*v, "folder")) {
      volumes_->setFolder(std::string(*folder));
      if (auto* disks = jr::arrayAt(*v, "disks"))
        for (const auto& d : *disks) {
          if (!d.is_object()) continue;
          const auto& o = d.as_object();
          const auto name = jr::text(o, "name");
          if (!name || name->empty() || name->find('/') != std::string::npos) continue;
          SimVolumes::Disk disk;
          disk.internal = jr::flag(o, "internal").value_or(disk.internal);
          disk.removable = jr::flag(o, "removable").value_or(disk.removable);
          disk.ejectable = jr::flag(o, "ejectable").value_or(disk.ejectable);
          disk.local = jr::flag(o, "local");
          disk.browsable = jr::flag(o, "browsable").value_or(disk.browsable);
          disk.hidden = jr::flag(o, "hidden").value_or(disk.hidden);
          volumes_->mount(std::string(*name), disk);
        }
    }
  }
  // Items that live only in iCloud: [{"path": a real absolute file path, "contents",
  // "downloadSeconds" (default 1), "placeholder" (default true)}], as addCloudItem makes them.
  if (auto* items = jr::arrayAt(root, "cloudItems"))
    for (const auto& i : *items) {
      if (!i.is_object()) return std::string("a cloud item is not an object");
      const auto& o = i.as_object();
      const auto path = jr::text(o, "path");
      if (!path || !path->starts_with('/')) return std::string("a cloud item needs an absolute 'path'");
      const auto seconds = jr::real(o, "downloadSeconds").value_or(1.0);
      if (!(seconds >= 0 && seconds <= 3600)) return std::string("cloud item '") + std::string(*path) + "': 'downloadSeconds' is not from 0 to 3600";
      const auto contents = jr::text(o, "contents").value_or("");
      addCloudItem(std::string(*path), std::string(contents),
                   std::chrono::duration_cast<corvane::HostClock::duration>(std::chrono::duration<double>(seconds)),
                   jr::flag(o, "placeholder").value_or(true));
    }
  if (auto failure = audio_->load(jr::objectAt(root, "audio"))) return failure;
  if (auto failure = speech_->load(jr::objectAt(root, "speech"))) return failure;
  if (auto failure = languageModel_->load(jr::objectAt(root, "languageModel"))) return failure;
  if (const auto* speech = jr::objectAt(root, "speech"))
    if (const auto* voices = speech->if_contains("voices"); voices && voices->is_array()) {
      std::vector<std::string> tags;
      for (const auto& v : voices->as_array())
        if (v.is_string()) tags.emplace_back(v.as_string());
      synthesizer_->setVoices(std::move(tags));
    }
  // The machine the firmware describes: {"model", "name", "product", "uuid"}.
  if (auto* m = jr::objectAt(root, "machine")) {
    MachineFacts facts;
    auto text = [&](std::string_view key) -> std::optional<std::string> {
      if (auto t = jr::text(*m, key)) return std::string(*t);
      return std::nullopt;
    };
    facts.modelIdentifier = text("model");
    facts.machineName = text("name");
    facts.productName = text("product");
    facts.platformUUID = text("uuid");
    setMachine(std::move(facts));
  }
  // The system version: "systemVersion": "26.1".
  if (const auto* v = root.if_contains("systemVersion")) {
    const auto version = v->is_string() ? SystemVersion::parse(std::string_view(v->as_string())) : std::nullopt;
    if (!version) return std::string("systemVersion: must be text such as \"26.1\"");
    setSystemVersion(*version);
  } else {
    setSystemVersion(defaultSystemVersion);
  }
  // The owner's appearance: "appearance": "dark" or "light".
  if (auto look = jr::text(root, "appearance")) setDarkAppearance(*look == "dark");
  if (auto failure = eventStore_->load(jr::objectAt(root, "eventStore"))) return failure;
  // Failures the scene starts with, as inject() adds them: [{"operation",
  // "code" (default -1), "description", "count" (default -1: every call)}].
  if (auto* faults = jr::arrayAt(root, "faults"))
    for (const auto& f : *faults) {
      if (!f.is_object()) return std::string("a fault is not an object");
      const auto& o = f.as_object();
      const auto operation = jr::text(o, "operation");
      if (!operation || operation->empty()) return std::string("a fault needs an 'operation'");
      Fault fault;
      fault.code = jr::integer(o, "code").value_or(fault.code);
      fault.description = std::string(jr::text(o, "description").value_or(""));
      fault.count = int(jr::integer(o, "count").value_or(fault.count));
      if (fault.count == 0 || fault.count < -1) return "fault '" + std::string(*operation) + "': 'count' is -1 or positive";
      inject(std::string(*operation), std::move(fault));
    }
  return loadPrivacy(root);
}

bool SimMac::assistantSignedIn() const {
  std::lock_guard l(s_->mutex);
  return s_->assistantSignedIn;
}

std::optional<std::string> SimMac::loadSceneFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read the scene file " + path;
  std::stringstream ss;
  ss << in.rdbuf();
  auto v = jr::parseContainer(ss.str());
  if (!v) return "the scene file " + path + " is not valid JSON";
  return loadScene(*v);
}

}  // namespace platform::sim

namespace platform::sim {

std::optional<Pid> SimMac::launchChild(const std::string& name, const std::string& executable,
                                       const json::array& windowSpecs) {
  std::vector<std::function<void()>> after;
  std::optional<Pid> pid;
  {
    std::lock_guard l(s_->mutex);
    auto& s = *s_;
    std::vector<SimWindow> windows;
    try {
      for (auto& v : windowSpecs) {
        if (!v.is_object()) fail("a window is not an object");
        auto& wo = v.as_object();
        SimWindow w;
        w.title = textOr(wo, "title");
        w.bounds = rectAt(wo, "bounds", "window '" + w.title + "'");
        w.subrole = textOr(wo, "subrole", "AXStandardWindow");
        w.color = colorAt(wo, "color");
        w.elements = elementsFrom(wo);
        w.titleBar = true;
        windows.push_back(std::move(w));
      }
    } catch (const SceneError&) {
      return std::nullopt;
    }
    SimApp& app = s.installedOrAdded(executable, name);
    pid = s.launchLocked(app, after).processIdentifier;
    SimRunning* run = s.runningApp(*pid);
    for (auto& w : windows) {
      w.pid = *pid;
      w.number = s.nextWindow++;
      s.addTitleButtons(w);
      SimWindow& added = s.addWindow(std::move(w));
      for (auto& e : added.elements)
        if (e.isText()) {
          added.focused = e.id;
          break;
        }
      if (run && !run->keyWindow) run->keyWindow = added.number;
      s.note("window.open", {{"window", added.number}, {"pid", added.pid}, {"title", added.title}});
      s.windowNoticeLocked(added, AX::windowCreatedNotification, after);
    }
    s.activateLocked(*pid, after);
    s.kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
  return pid;
}

}  // namespace platform::sim
