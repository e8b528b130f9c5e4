// Prompts, alerts and file panels: windows of system processes with texts,
// an image and buttons; an app's own alerts; open and save panels over a real
// folder in list, column or icon view, with their Go To window, the replace
// sheet and the save-changes sheet.
#include <algorithm>
#include <filesystem>

#include "platform/sim/SimModel.h"

namespace platform::sim {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

constexpr size_t kPanelEntryLimit = 1000;

SimElement panelElement(const std::string& role, const std::string& identifier, Rect frame) {
  SimElement e;
  e.role = role;
  e.identifier = identifier;
  e.frame = frame;
  return e;
}

struct PanelEntry {
  std::string name;
  bool folder = false;
};

std::vector<PanelEntry> panelEntries(const std::string& folder) {
  std::vector<PanelEntry> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;  // hidden, as the panel shows them by default
    std::error_code dirEc;
    out.push_back({name, it->is_directory(dirEc)});
    if (out.size() >= kPanelEntryLimit) break;
  }
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.name < b.name; });
  return out;
}

std::string shownName(const std::string& folder) {
  auto name = fs::path(folder).filename().string();
  if (name.empty()) name = fs::path(folder).parent_path().filename().string();
  return name.empty() ? std::string("/") : name;
}

// The texts, image and buttons of a prompt or alert, top to bottom.
void promptElements(SimWindow& w, const PromptSpec& spec, bool secure, uint64_t& next) {
  double width = w.bounds.width;
  SimElement image = panelElement(AX::imageRole, "", {20, 20, 64, 64});
  image.description = spec.image;
  w.elements.push_back(image);
  double y = 20;
  if (!spec.title.empty()) {
    SimElement t = panelElement(AX::staticTextRole, "title", {100, y, width - 120, 22});
    t.text = spec.title;
    w.elements.push_back(t);
    y += 28;
  }
  SimElement m = panelElement(AX::staticTextRole, "message", {100, y, width - 120, 40});
  m.text = spec.message;
  w.elements.push_back(m);
  y += 46;
  if (!spec.informative.empty()) {
    SimElement i = panelElement(AX::staticTextRole, "informative", {100, y, width - 120, 40});
    i.text = spec.informative;
    w.elements.push_back(i);
    y += 46;
  }
  if (secure) {
    SimElement f = panelElement(AX::textFieldRole, "password", {100, y, width - 120, 24});
    f.subrole = AX::secureTextFieldSubrole;
    f.description = "Password";
    w.elements.push_back(f);
  }
  double x = width - 20;
  for (auto it = spec.buttons.rbegin(); it != spec.buttons.rend(); ++it) {
    double bw = std::max(80.0, 12 + 8 * double(it->title.size()));
    x -= bw;
    SimElement b = panelElement(AX::buttonRole, it->identifier, {x, w.bounds.height - 44, bw, 28});
    b.title = it->title;
    b.id = next++;
    w.scripts[b.id] = SimButtonScript{it->reaction, it->message};
    w.elements.push_back(b);
    x -= 12;
  }
}

Rect centredOn(SimMac::State& s, double width, double height) {
  Rect d{0, 0, 1440, 900};
  if (auto* main = s.display(s.mainDisplay)) d = s.displayBounds(*main);
  return {d.x + (d.width - width) / 2, d.y + (d.height - height) / 3, width, height};
}

}  // namespace

WindowNumber SimMac::raisePrompt(const PromptSpec& spec) {
  std::vector<std::function<void()>> after;
  WindowNumber number = 0;
  {
    std::lock_guard l(s_->mutex);
    auto& s = *s_;
    SimRunning* agent = nullptr;
    for (auto& r : s.running)
      if (!r.info.isTerminated && r.info.localizedName == spec.owner) agent = &r;
    if (!agent) {
      // The system process starts for its prompt: no regular app, executable under /System/.
      SimRunning r;
      r.info.processIdentifier = s.nextPid++;
      while (s.runningApp(r.info.processIdentifier)) r.info.processIdentifier = s.nextPid++;
      r.info.localizedName = spec.owner;
      std::string lowered = spec.owner;
      for (auto& c : lowered) c = char(std::tolower(static_cast<unsigned char>(c)));
      r.info.bundleIdentifier = spec.bundleId.empty() ? "com.apple." + lowered : spec.bundleId;
      r.info.bundlePath = "/System/Library/CoreServices/" + spec.owner + ".app";
      r.info.executablePath = *r.info.bundlePath + "/Contents/MacOS/" + spec.owner;
      r.info.activationPolicy = ActivationPolicy::prohibited;
      r.info.isFinishedLaunching = true;
      r.finishesLaunchingAt = HostClock::time_point::min();
      r.launchNoticeSent = true;
      s.running.push_back(r);
      agent = &s.running.back();
      s.note("launch", {{"pid", r.info.processIdentifier}, {"bundleId", *r.info.bundleIdentifier}});
    }
    Pid pid = agent->info.processIdentifier;
    SimWindow w;
    w.pid = pid;
    w.title = spec.title;
    w.layer = spec.layer == WindowLayer::normal ? WindowLayer::normal : WindowLayer::modalPanel;
    w.titleBar = false;
    w.subrole = AX::dialogSubrole;
    w.resizable = false;
    w.color = 0xececec;
    w.bounds = spec.bounds ? *spec.bounds : centredOn(s, 420, 240);
    promptElements(w, spec, spec.secureField || spec.owner == "SecurityAgent", s.nextElement);
    SimWindow& added = s.addWindow(std::move(w));
    number = added.number;
    for (auto& e : added.elements)
      if (e.isText()) {
        added.focused = e.id;
        break;
      }
    agent->keyWindow = number;
    s.note("prompt", {{"window", number}, {"pid", pid}, {"owner", spec.owner}, {"layer", added.layer},
                      {"locked", s.locked}});
    s.windowNoticeLocked(added, AX::windowCreatedNotification, after);
    // Over the lock screen a prompt never takes the keyboard: it waits behind the lock.
    if (!s.locked) s.activateLocked(pid, after);
    s.changed();
    s.kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
  return number;
}

std::optional<WindowNumber> SimMac::showAlert(Pid pid, const PromptSpec& spec) {
  std::vector<std::function<void()>> after;
  WindowNumber number = 0;
  {
    std::lock_guard l(s_->mutex);
    auto& s = *s_;
    auto* r = s.runningApp(pid);
    if (!r) return std::nullopt;
    SimWindow w;
    w.pid = pid;
    w.title = spec.title;
    w.layer = WindowLayer::normal;
    w.titleBar = false;
    w.subrole = AX::systemDialogSubrole;
    w.resizable = false;
    w.color = 0xececec;
    w.bounds = spec.bounds ? *spec.bounds : centredOn(s, 420, 200);
    promptElements(w, spec, spec.secureField, s.nextElement);
    SimWindow& added = s.addWindow(std::move(w));
    number = added.number;
    r->keyWindow = number;
    s.note("alert", {{"window", number}, {"pid", pid}, {"message", spec.message}});
    s.windowNoticeLocked(added, AX::windowCreatedNotification, after);
    s.changed();
    s.kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
  return number;
}

SimPanel* SimMac::State::panelOf(WindowNumber n) {
  for (auto& p : panels)
    if (p.window == n) return &p;
  return nullptr;
}

void SimMac::State::fillPanelLocked(SimPanel& p) {
  auto* w = window(p.window);
  if (!w) return;
  std::string name;
  walkElements(w->elements, [&](SimElement& e) {
    if (e.identifier != "saveAsNameTextField") return false;
    name = e.text;
    return true;
  });
  std::erase_if(w->elements, [](const SimElement& e) { return e.subrole != AX::closeButtonSubrole &&
                                                              e.subrole != AX::minimizeButtonSubrole &&
                                                              e.subrole != AX::zoomButtonSubrole; });
  const double width = w->bounds.width, height = w->bounds.height;
  if (p.save) {
    SimElement field = panelElement(AX::textFieldRole, "saveAsNameTextField", {120, 30, width - 240, 24});
    field.text = name;
    field.selection = {int64_t(utf16(name).size()), 0};
    w->elements.push_back(field);
  }
  SimElement where = panelElement(AX::popUpButtonRole, "where popup", {120, 64, width - 240, 24});
  where.text = shownName(p.folder);
  w->elements.push_back(where);

  Rect area{20, 100, width - 40, height - 160};
  auto entries = panelEntries(p.folder);
  if (p.view == "column") {
    SimElement browser = panelElement(AX::browserRole, "ColumnView", area);
    // Two columns: the parent folder, with this folder chosen, then this folder.
    auto column = [&](const std::vector<PanelEntry>& list, double x) {
      SimElement scroll = panelElement("AXScrollArea", "", {x, area.y, area.width / 2, area.height});
      SimElement listEl = panelElement(AX::listRole, "", scroll.frame);
      double y = area.y;
      for (auto& entry : list) {
        SimElement item = panelElement(AX::groupRole, "", {x, y, area.width / 2, 20});
        SimElement label = panelElement(AX::textFieldRole, "", item.frame);
        label.text = entry.name;
        label.enabled = false;  // a name, not a field to type into
        item.children.push_back(label);
        listEl.children.push_back(std::move(item));
        y += 20;
      }
      scroll.children.push_back(std::move(listEl));
      browser.children.push_back(std::move(scroll));
    };
    fs::path parent = fs::path(p.folder).parent_path();
    column(parent.empty() || parent == fs::path(p.folder) ? std::vector<PanelEntry>{} : panelEntries(parent.string()),
           area.x);
    column(entries, area.x + area.width / 2);
    w->elements.push_back(std::move(browser));
  } else if (p.view == "icon") {
    SimElement icons = panelElement(AX::groupRole, "IconView", area);
    SimElement section = panelElement(AX::groupRole, "", area);
    double x = area.x, y = area.y;
    for (auto& entry : entries) {
      SimElement item = panelElement(AX::groupRole, entry.name, {x, y, 90, 90});
      SimElement label = panelElement(AX::staticTextRole, "", {x, y + 70, 90, 20});
      label.text = entry.name;
      item.children.push_back(label);
      section.children.push_back(std::move(item));
      x += 100;
      if (x + 90 > area.maxX()) {
        x = area.x;
        y += 100;
      }
    }
    icons.children.push_back(std::move(section));
    w->elements.push_back(std::move(icons));
  } else {
    // The list view: folders are shown expanded one level, their rows at disclosure level 1.
    SimElement outline = panelElement(AX::outlineRole, "ListView", area);
    double y = area.y;
    auto row = [&](const std::string& text, int64_t level) {
      SimElement r = panelElement(AX::rowRole, "", {area.x, y, area.width, 20});
      r.disclosureLevel = level;
      SimElement cell = panelElement(AX::cellRole, "", r.frame);
      SimElement label = panelElement(AX::staticTextRole, "", {area.x + 20 + 16 * double(level), y, 300, 20});
      label.text = text;
      cell.children.push_back(label);
      r.children.push_back(std::move(cell));
      outline.children.push_back(std::move(r));
      y += 20;
    };
    size_t rows = 0;
    for (auto& entry : entries) {
      row(entry.name, 0);
      if (!entry.folder) continue;
      for (auto& inner : panelEntries((fs::path(p.folder) / entry.name).string())) {
        if (++rows > kPanelEntryLimit) break;
        row(inner.name, 1);
      }
    }
    w->elements.push_back(std::move(outline));
  }
  SimElement cancel = panelElement(AX::buttonRole, "CancelButton", {width - 220, height - 44, 90, 28});
  cancel.title = "Cancel";
  w->elements.push_back(cancel);
  SimElement ok = panelElement(AX::buttonRole, "OKButton", {width - 120, height - 44, 100, 28});
  ok.title = p.save ? "Save" : "Open";
  w->elements.push_back(ok);
  numberElements(w->elements, nextElement);
  w->focused = 0;
  for (auto& e : w->elements)
    if (e.identifier == "saveAsNameTextField") w->focused = e.id;
  syncPanelLocked(p);
  changed();
}

void SimMac::State::syncPanelLocked(SimPanel& p) {
  auto* w = window(p.window);
  if (!w) return;
  bool ready = false;
  if (p.save) {
    walkElements(w->elements, [&](SimElement& e) {
      if (e.identifier != "saveAsNameTextField") return false;
      ready = !e.text.empty();
      return true;
    });
  } else {
    walkElements(w->elements, [&](SimElement& e) {
      if (e.selected.empty()) return false;
      ready = true;
      return true;
    });
  }
  walkElements(w->elements, [&](SimElement& e) {
    if (e.identifier != "OKButton") return false;
    e.enabled = ready;
    return true;
  });
}

// The names the panel's file list has selected, in the order they were selected.
static std::vector<std::string> panelSelectedNames(SimWindow& w) {
  std::vector<std::string> out;
  walkElements(w.elements, [&](SimElement& c) {
    if (c.selected.empty()) return false;
    for (auto id : c.selected) {
      SimElement* item = findElement(c.children, id);
      if (!item) continue;
      if (!item->identifier.empty() && c.identifier == "IconView") {
        out.push_back(item->identifier);
        continue;
      }
      std::string name;
      walkElements(item->children, [&](SimElement& x) {
        if (x.role != AX::staticTextRole && x.role != AX::textFieldRole) return false;
        name = x.text;
        return true;
      });
      if (!name.empty()) out.push_back(name);
    }
    return true;
  });
  return out;
}

bool SimMac::State::panelPressLocked(SimWindow& w, SimElement& e, std::vector<std::function<void()>>& after) {
  // The save-changes sheet.
  if (e.action == "discard" || e.action == "saveDocument") {
    WindowNumber doc = w.sheetOf.value_or(w.number);
    note(e.action == "discard" ? "saveChanges.dontSave" : "saveChanges.save", {{"window", doc}});
    closeWindowLocked(doc, after);
    return true;
  }
  // The replace sheet of a save panel.
  for (auto& p : panels) {
    if (p.replaceSheet != w.number) continue;
    WindowNumber sheet = w.number, panel = p.window;
    if (e.identifier == "action-button-1") {
      std::string path;
      if (auto* pw = window(panel)) {
        walkElements(pw->elements, [&](SimElement& x) {
          if (x.identifier != "saveAsNameTextField") return false;
          path = (fs::path(p.folder) / x.text).string();
          return true;
        });
      }
      note("panel.ok", {{"window", panel}, {"paths", json::array{json::string(path)}}, {"replaced", true}});
      closeWindowLocked(panel, after);
    } else {
      p.replaceSheet = 0;
      note("panel.keep", {{"window", panel}});
      closeWindowLocked(sheet, after);
    }
    return true;
  }
  SimPanel* p = panelOf(w.number);
  if (!p) return false;
  if (e.identifier == "CancelButton") {
    note("panel.cancel", {{"window", p->window}});
    closeWindowLocked(p->window, after);
    return true;
  }
  if (e.identifier != "OKButton") return false;
  if (!e.enabled) return true;
  json::array paths;
  if (p->save) {
    std::string name;
    walkElements(w.elements, [&](SimElement& x) {
      if (x.identifier != "saveAsNameTextField") return false;
      name = x.text;
      return true;
    });
    fs::path target = fs::path(p->folder) / name;
    std::error_code ec;
    if (fs::exists(target, ec)) {
      // Saving over an existing name asks first.
      SimWindow sheet;
      sheet.pid = w.pid;
      sheet.sheetOf = w.number;
      sheet.titleBar = false;
      sheet.subrole = AX::dialogSubrole;
      sheet.bounds = {w.bounds.x + 40, w.bounds.y + 20, w.bounds.width - 80, 160};
      SimElement q = panelElement(AX::staticTextRole, "", {20, 20, sheet.bounds.width - 40, 40});
      q.text = "\xE2\x80\x9C" + name + "\xE2\x80\x9D already exists. Do you want to replace it?";
      SimElement keep = panelElement(AX::buttonRole, "action-button-2", {sheet.bounds.width - 220, 116, 90, 28});
      keep.title = "Cancel";
      SimElement replace = panelElement(AX::buttonRole, "action-button-1", {sheet.bounds.width - 120, 116, 100, 28});
      replace.title = "Replace";
      sheet.elements = {q, keep, replace};
      numberElements(sheet.elements, nextElement);
      SimPanel& panel = *p;
      SimWindow& added = addWindow(std::move(sheet));
      panel.replaceSheet = added.number;
      note("panel.replaceAsked", {{"window", panel.window}, {"name", name}});
      windowNoticeLocked(added, AX::sheetCreatedNotification, after);
      return true;
    }
    paths.push_back(json::string(target.string()));
  } else {
    for (auto& name : panelSelectedNames(w)) paths.push_back(json::string((fs::path(p->folder) / name).string()));
  }
  note("panel.ok", {{"window", p->window}, {"paths", paths}});
  closeWindowLocked(p->window, after);
  return true;
}

bool SimMac::State::panelKeyLocked(SimWindow& w, int64_t code, uint64_t flags, const std::string& key,
                                   std::vector<std::function<void()>>& after) {
  // The Go To window: Return goes to an existing folder, Escape closes it.
  for (auto& p : panels) {
    if (p.goTo != w.number) continue;
    if (code != 36 && code != 76 && code != 53) return false;
    WindowNumber panel = p.window, goTo = p.goTo;
    auto* owner = runningApp(w.pid);
    if (code == 53) {
      note("panel.goTo.cancel", {{"window", panel}});
    } else {
      std::string path;
      walkElements(w.elements, [&](SimElement& x) {
        if (x.identifier != "PathTextField") return false;
        path = x.text;
        return true;
      });
      std::error_code ec;
      if (path.empty() || !fs::is_directory(path, ec)) {
        note("panel.goTo.missing", {{"window", panel}, {"path", path}});
        return true;
      }
      p.folder = fs::path(path).lexically_normal().string();
      if (p.folder.size() > 1 && p.folder.back() == '/') p.folder.pop_back();
      note("panel.goTo", {{"window", panel}, {"path", p.folder}});
      fillPanelLocked(p);
    }
    p.goTo = 0;
    closeWindowLocked(goTo, after);
    if (owner) {
      auto* pw = window(panel);
      if (pw && !pw->neverFocused) owner->keyWindow = pw->sheetOf.value_or(panel);
    }
    return true;
  }
  SimPanel* p = panelOf(w.number);
  if (!p) return false;
  if (key == "g" && (flags & EventFlags::command) && (flags & EventFlags::shift)) {
    if (p->goTo) return true;
    SimWindow g;
    g.pid = w.pid;
    g.identifier = "GoToWindow";
    g.titleBar = false;
    g.subrole = AX::dialogSubrole;
    g.resizable = false;
    g.bounds = {w.bounds.x + 40, w.bounds.y + 40, 420, 90};
    SimElement field = panelElement(AX::textFieldRole, "PathTextField", {20, 30, 380, 24});
    g.elements.push_back(field);
    numberElements(g.elements, nextElement);
    SimPanel& panel = *p;
    SimWindow& added = addWindow(std::move(g));
    added.focused = added.elements.front().id;
    panel.goTo = added.number;
    if (auto* r = runningApp(added.pid)) r->keyWindow = added.number;
    note("panel.goTo.open", {{"window", panel.window}, {"goTo", added.number}});
    windowNoticeLocked(added, AX::windowCreatedNotification, after);
    return true;
  }
  if (code == 36 || code == 76 || code == 53) {
    const char* id = code == 53 ? "CancelButton" : "OKButton";
    SimElement* button = nullptr;
    walkElements(w.elements, [&](SimElement& x) {
      if (x.identifier != id) return false;
      button = &x;
      return true;
    });
    if (button) pressLocked(w, *button, after);
    return true;
  }
  return false;
}

std::optional<WindowNumber> SimMac::showFilePanel(const FilePanelSpec& spec) {
  std::vector<std::function<void()>> after;
  WindowNumber number = 0;
  {
    std::lock_guard l(s_->mutex);
    auto& s = *s_;
    auto* r = s.runningApp(spec.pid);
    std::error_code ec;
    if (!r || !fs::is_directory(spec.folder, ec)) return std::nullopt;
    if (spec.view != "list" && spec.view != "column" && spec.view != "icon") return std::nullopt;
    SimWindow w;
    w.pid = spec.pid;
    if (spec.sheet) {
      auto* parent = s.window(r->keyWindow);
      if (!parent) return std::nullopt;
      w.sheetOf = parent->number;
      w.titleBar = false;
      w.bounds = {parent->bounds.x + 20, parent->bounds.y + 28, std::max(500.0, parent->bounds.width - 40), 420};
    } else {
      w.bounds = {300, 160, 720, 460};
      w.titleBar = true;
    }
    w.title = spec.save ? "Save" : "Open";
    w.identifier = spec.save ? "save-panel" : "open-panel";
    w.description = spec.verb.empty() ? (spec.save ? "save" : "open") : spec.verb;
    w.subrole = spec.sheet ? "" : AX::dialogSubrole;
    w.neverFocused = !spec.takesFocus;
    if (w.titleBar) {
      w.buttons = {{"close", "enabled"}, {"minimize", "disabled"}, {"zoom", "disabled"}};
      s.addTitleButtons(w);
    }
    SimWindow& added = s.addWindow(std::move(w));
    number = added.number;
    SimPanel p;
    p.window = number;
    p.pid = spec.pid;
    p.save = spec.save;
    p.sheet = spec.sheet;
    p.folder = fs::path(spec.folder).lexically_normal().string();
    if (p.folder.size() > 1 && p.folder.back() == '/') p.folder.pop_back();
    p.view = spec.view;
    p.goToRewrites = spec.goToRewrites;
    s.panels.push_back(p);
    if (spec.save) {
      SimElement field = panelElement(AX::textFieldRole, "saveAsNameTextField", {});
      field.text = spec.name;
      added.elements.push_back(field);
    }
    s.fillPanelLocked(s.panels.back());
    if (!spec.sheet && spec.takesFocus) r->keyWindow = number;
    s.note("panel.show", {{"window", number}, {"pid", spec.pid}, {"save", spec.save}, {"sheet", spec.sheet},
                          {"view", spec.view}, {"folder", s.panels.back().folder}});
    if (auto* shown = s.window(number))
      s.windowNoticeLocked(*shown, spec.sheet ? AX::sheetCreatedNotification : AX::windowCreatedNotification, after);
    s.kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
  return number;
}

bool SimMac::closeWindowSilently(WindowNumber n) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    auto& s = *s_;
    if (!s.window(n)) return false;
    s.closeWindowLocked(n, after, true);
    s.kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
  return true;
}

std::optional<WindowNumber> SimMac::showSaveChanges(Pid pid, const std::string& documentName) {
  std::vector<std::function<void()>> after;
  WindowNumber number = 0;
  {
    std::lock_guard l(s_->mutex);
    auto& s = *s_;
    auto* r = s.runningApp(pid);
    auto* parent = r ? s.window(r->keyWindow) : nullptr;
    if (!parent) return std::nullopt;
    number = s.saveChangesLocked(*parent, documentName, after);
    s.kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
  return number;
}

WindowNumber SimMac::State::saveChangesLocked(SimWindow& parent, const std::string& documentName,
                                              std::vector<std::function<void()>>& after) {
  SimWindow sheet;
  sheet.pid = parent.pid;
  sheet.sheetOf = parent.number;
  sheet.titleBar = false;
  sheet.subrole = AX::dialogSubrole;
  sheet.bounds = {parent.bounds.x + 40, parent.bounds.y + 28, 440, 170};
  SimElement q = panelElement(AX::staticTextRole, "", {20, 20, 400, 40});
  q.text = "Do you want to save the changes made to the document \xE2\x80\x9C" + documentName + "\xE2\x80\x9D?";
  SimElement note = panelElement(AX::staticTextRole, "", {20, 64, 400, 20});
  note.text = "Your changes will be lost if you don\xE2\x80\x99t save them.";
  SimElement dont = panelElement(AX::buttonRole, "DontSaveButton", {20, 126, 110, 28});
  dont.title = "Don\xE2\x80\x99t Save";
  dont.action = "discard";
  SimElement cancel = panelElement(AX::buttonRole, "", {220, 126, 90, 28});
  cancel.title = "Cancel";
  cancel.action = "dismiss";
  SimElement save = panelElement(AX::buttonRole, "", {320, 126, 100, 28});
  save.title = "Save";
  save.action = "saveDocument";
  sheet.elements = {q, note, dont, cancel, save};
  numberElements(sheet.elements, nextElement);
  const Pid pid = parent.pid;
  SimWindow& added = addWindow(std::move(sheet));  // `parent` may move after this
  const WindowNumber number = added.number;
  this->note("saveChanges", {{"window", number}, {"pid", pid}});
  windowNoticeLocked(added, AX::sheetCreatedNotification, after);
  return number;
}

std::optional<std::string> SimMac::panelFolder(WindowNumber panel) const {
  std::lock_guard l(s_->mutex);
  for (auto& p : s_->panels)
    if (p.window == panel) return p.folder;
  return std::nullopt;
}

}  // namespace platform::sim
