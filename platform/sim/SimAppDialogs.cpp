// An app's own Save As panel and alert, as its commands bring them up: a menu
// item or shortcut with the action "saveAs" shows the save panel the
// app's scene entry "saveAs" describes (a sheet of its key window by default),
// "alert" runs the alert of its entry "alert" modally. Each comes up once the command
// has run, as a real app answers its menu, through the same paths as
// `showFilePanel` and `showAlert`.
#include <cstdlib>

#include "CorvaneCore/JsonRead.h"
#include "platform/sim/SimModel.h"

namespace platform::sim {

namespace jr = corvane::jr;

namespace {

std::string simDialogText(const boost::json::object& o, std::string_view key, std::string fallback = "") {
  auto t = jr::text(o, key);
  return t ? std::string(*t) : fallback;
}

// "~/..." is the owner's home, as in the rest of a scene.
std::string simDialogFolder(std::string folder) {
  if (folder.starts_with("~/") || folder == "~")
    if (const char* home = std::getenv("HOME"); home && *home) folder = std::string(home) + folder.substr(1);
  return folder;
}

}  // namespace

std::optional<std::string> readAppDialogs(const boost::json::object& o, SimApp& app) {
  if (const auto* save = jr::objectAt(o, "saveAs")) {
    FilePanelSpec spec;
    spec.save = true;
    spec.sheet = jr::flag(*save, "sheet").value_or(true);
    spec.folder = simDialogFolder(simDialogText(*save, "folder", "~/Documents"));
    spec.view = simDialogText(*save, "view", "list");
    spec.name = simDialogText(*save, "name", "Untitled");
    if (spec.view != "list" && spec.view != "column" && spec.view != "icon")
      return "app '" + app.installed.name + "': saveAs view is not list, column or icon";
    app.saveAs = spec;
  }
  if (const auto* alert = jr::objectAt(o, "alert")) {
    PromptSpec spec;
    spec.owner = app.installed.name;
    spec.title = simDialogText(*alert, "title");
    spec.message = simDialogText(*alert, "message");
    spec.informative = simDialogText(*alert, "informative");
    spec.image = simDialogText(*alert, "image", "caution");
    if (const auto* buttons = jr::arrayAt(*alert, "buttons"))
      for (const auto& b : *buttons) {
        if (!b.is_string()) return "app '" + app.installed.name + "': an alert button is not a text";
        spec.buttons.push_back(PromptButton{std::string(b.as_string())});
      }
    if (spec.buttons.empty()) spec.buttons.push_back(PromptButton{"OK"});
    if (spec.message.empty()) return "app '" + app.installed.name + "': an alert needs a 'message'";
    app.alert = spec;
  }
  return std::nullopt;
}

std::optional<WindowNumber> SimMac::showModalAlert(Pid pid, const PromptSpec& spec) {
  auto number = showAlert(pid, spec);
  if (!number) return number;
  {
    std::lock_guard l(s_->mutex);
    if (auto* w = s_->window(*number)) {
      w->layer = WindowLayer::modalPanel;
      s_->note("alert.modal", {{"window", *number}});
      s_->changed();
    }
  }
  return number;
}

bool SimMac::State::appDialogActionLocked(SimRunning& r, const std::string& action,
                                          std::vector<std::function<void()>>& after) {
  if (action != "saveAs" && action != "alert") return false;
  const Pid pid = r.info.processIdentifier;
  const SimApp* app = installedAt(r.installedPath);
  note("app.dialog", {{"pid", pid}, {"action", action}});
  if (!app) return true;
  std::weak_ptr<SimMac> weak = self;
  if (action == "saveAs" && app->saveAs) {
    auto spec = *app->saveAs;
    spec.pid = pid;
    after.push_back([weak, spec] {
      if (auto mac = weak.lock()) mac->showFilePanel(spec);
    });
  } else if (action == "alert" && app->alert) {
    auto spec = *app->alert;
    after.push_back([weak, pid, spec] {
      if (auto mac = weak.lock()) mac->showModalAlert(pid, spec);
    });
  }
  return true;
}

}  // namespace platform::sim
