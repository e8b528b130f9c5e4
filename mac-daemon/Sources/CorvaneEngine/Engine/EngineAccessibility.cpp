#include "CorvaneEngine/Engine/EngineAccessibility.h"

#include <cmath>

#include "CorvaneCore/Access/CloseWindowCommand.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Geometry/LookChanges.h"
#include "CorvaneEngine/Input/FocusAnswers.h"
#include "CorvaneEngine/Input/KeysAndText.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Rodazi/AXReading.h"
#include "CorvaneEngine/Tabs/NewWindowFollowing.h"
#include "CorvaneEngine/Tabs/WindowQueries.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"
#include "platform/Workspace.h"

namespace corvane {

namespace {

constexpr const char* notDrivingText = "only the device driving the Mac runs its menu commands";

// Where a request is read: the process, the window's frame when known, the
// scope the reader remembers its looks and listings under, the bundle id when known.
struct Target {
  int64_t pid = 0;
  platform::Rect bounds{};
  std::string scope;
  std::optional<std::string> bundleId;
};

std::string joined(const std::vector<std::string>& parts, std::string_view by) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += by;
    out += parts[i];
  }
  return out;
}

// The first `n` characters (code points) of a UTF-8 text.
std::string firstChars(const std::string& text, std::size_t n) {
  std::size_t count = 0, at = 0;
  while (at < text.size() && count < n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    ++count;
  }
  return text.substr(0, at);
}

std::string changesLine(const std::string& label, const AXChangesInfo& c) {
  std::string line = "acessibilidade · mudanças (" + label + ") · " +
                     std::to_string(static_cast<int64_t>(std::lround(c.coverage * 100))) + " % · +" +
                     std::to_string(c.added.size()) + " −" + std::to_string(c.removed.size()) + " ~" +
                     std::to_string(c.changed.size());
  if (c.marksStable) line += " · marcas valem";
  return line;
}

// The before-and-after pictures a look-change request may ask for come from
// the tab's captured frames, which video delivery holds.
LookChanges::Pictures effectPicturesOf(Engine& engine) {
  auto* video = engine.component<VideoDelivery>();
  return video ? video->effectPictures() : LookChanges::Pictures{};
}

// The reader's call for the request; focus and text are answered before the queue.
AXResult readOn(AXReading& reader, const AXRequest& request, const Target& target, bool apple) {
  return std::visit(
      [&](const auto& r) -> AXResult {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, AXRequest::Snapshot>) {
          return reader.snapshot(target.pid, target.bounds, r.tab);
        } else if constexpr (std::is_same_v<R, AXRequest::SetValue>) {
          return reader.setValue(r.tab, r.element, r.value);
        } else if constexpr (std::is_same_v<R, AXRequest::Press>) {
          return reader.press(r.tab, r.element);
        } else if constexpr (std::is_same_v<R, AXRequest::Menus>) {
          return reader.menus(target.pid, target.scope, r.only, r.titles, apple);
        } else if constexpr (std::is_same_v<R, AXRequest::Menu>) {
          return reader.menu(target.pid, target.scope, r.path, apple);
        } else if constexpr (std::is_same_v<R, AXRequest::Changes>) {
          return reader.diff(target.pid, target.bounds, r.tab, r.consume);
        } else {
          return AXResult::failure(std::string(request.label()) + " is answered apart");
        }
      },
      request.value);
}

// Reads on the accessibility queue, ties the result to the tab's ledger, logs
// one line and answers.
void runOnQueue(const std::weak_ptr<Engine>& weak, std::shared_ptr<AXReading> reader, AXRequest request,
                Target target, bool apple, std::string id, ViewerId viewer) {
  auto self = weak.lock();
  if (!self) return;
  self->core().axQueue().post([weak, reader = std::move(reader), request = std::move(request),
                               target = std::move(target), apple, id = std::move(id), viewer] {
    auto result = reader ? readOn(*reader, request, target, apple)
                         : AXResult::failure("this Mac's accessibility cannot be read");
    auto engine = weak.lock();
    if (!engine) return;
    auto& core = engine->core();
    const auto& c = engine->collaborators();
    if (auto* menus = std::get_if<AXResult::Menus>(&result.value); menus && !menus->app) {
      menus->app = target.bundleId;
      if (!menus->app && c.geometry.runningBundle) {
        if (auto bundle = c.geometry.runningBundle(target.pid); bundle && !bundle->empty()) menus->app = *bundle;
      }
    }
    std::shared_ptr<Tab> tab;
    if (!request.isMenu())
      if (auto* tabs = engine->component<WindowTabs>(); tabs && request.tab()) tab = tabs->tab(*request.tab());
    bool logged = false;
    if (tab) {
      if (auto* changes = std::get_if<AXChangesInfo>(&result.value)) {
        const auto& ask = std::get<AXRequest::Changes>(request.value);
        auto merged = LookChanges::fromLedger(*tab, ask.since, ask.consume, ask.effect, effectPicturesOf(*engine));
        merged.tree = changes->tree;
        merged.marksStable = changes->marksStable;
        merged.renumbered = changes->renumbered;
        merged.added = std::move(changes->added);
        merged.removed = std::move(changes->removed);
        merged.changed = std::move(changes->changed);
        merged.items = std::move(changes->items);
        merged.truncated = changes->truncated;
        *changes = std::move(merged);
        core.log(changesLine(target.scope, *changes));
        logged = true;
      } else if (auto* snapshot = std::get_if<AXSnapshotInfo>(&result.value)) {
        snapshot->seq = LookChanges::fromLedger(*tab, 0, true, AXEffectAsk{}, {}).seq;
      }
    }
    if (!logged) {
      if (const auto* s = std::get_if<AXSnapshotInfo>(&result.value)) {
        core.log("acessibilidade · " + std::to_string(s->items.size()) + " elementos (" + target.scope + ")" +
                 (s->truncated ? " · truncado" : ""));
      } else if (const auto* ch = std::get_if<AXChangesInfo>(&result.value)) {
        core.log(changesLine(target.scope, *ch));
      } else if (const auto* m = std::get_if<AXResult::Menus>(&result.value)) {
        std::vector<std::string> titles;
        for (const auto& item : m->items) titles.push_back(item.title);
        core.log("acessibilidade · menus de " + target.scope + ": " + firstChars(joined(titles, ", "), 120));
      } else if (const auto* f = std::get_if<AXResult::Failure>(&result.value)) {
        core.log("acessibilidade · " + std::string(request.label()) + " (" + target.scope + ") falhou · " +
                 firstChars(f->error, 100));
      }
    }
    if (core.channel) core.channel->send(viewer, sm::Ax{id, std::move(result)});
  });
}

void ax(const std::weak_ptr<Engine>& weak, ViewerId viewer, const client::Ax& message) {
  auto self = weak.lock();
  if (!self) return;
  auto& core = self->core();
  auto* tabs = self->component<WindowTabs>();
  if (!tabs) return;
  const auto& request = message.request;
  const auto& id = message.id;
  auto fail = [&](std::string text) { core.channel->send(viewer, sm::Ax{id, AXResult::failure(std::move(text))}); };
  const auto tabId = request.tab();
  if (tabId) tabs->refreshTitle(tabId);

  auto* input = self->component<ViewerInput>();
  auto* keys = input ? input->keysAndText() : nullptr;
  if (const auto* text = std::get_if<AXRequest::Text>(&request.value)) {
    if (keys) keys->answerText(id, text->tab, text->region, viewer);
    return;
  }
  if (std::holds_alternative<AXRequest::Focus>(request.value)) {
    if (keys) keys->answerFocus(id, viewer);
    return;
  }

  const bool person = !core.viewerIsAgent(viewer);
  const auto* pick = std::get_if<AXRequest::Menu>(&request.value);
  // A person's menu command other than Quit watches for the window it opens.
  const bool followsPick = person && pick && !CloseWindowCommand::isQuit(pick->path);
  if (pick && person) {
    core.claimIfFree(viewer);
    if (!core.drives(viewer)) return fail(notDrivingText);
    if (input) input->noteInput(viewer);
    core.log("menu '" + joined(pick->path, " > ") + "' pedido por " + core.deviceName(viewer));
    const auto tab = tabs->appTab(tabId);
    if (CloseWindowCommand::isCloseWindow(pick->path) && tab) {
      if (auto* following = self->component<NewWindowFollowing>())
        following->closeWindowFromMenu(*tab, tab->info->id, id, viewer);
      return;
    }
    if (followsPick && tab) tabs->followMenuWindow(tab->info->pid, viewer);
  }

  const auto& c = self->collaborators();
  Target target;
  const auto tab = tabs->appTab(tabId);
  // A menu request for the whole desktop (no tab, or tab 0) acts on the app in front.
  if ((!tabId || *tabId == 0) && request.isMenu()) {
    const auto front = c.viewerInput.frontmostApp ? c.viewerInput.frontmostApp() : std::nullopt;
    if (!front) return fail("no app is in front of the Mac");
    if (!FocusAnswers::readsTheFrontApp(request, *front))
      return fail("the app in front of the Mac changed; read its menus again");
    target.pid = front->pid;
    target.bundleId = front->bundleId;
    target.scope = "app-" + front->bundleId.value_or(std::to_string(front->pid));
    if (followsPick) tabs->followMenuWindow(front->pid, viewer);
  } else if (tab) {
    const auto& w = *tab->info;
    target.pid = w.pid;
    // The capture follows the window as it moves; the window list's frame is
    // the one of the tab's opening and can be stale by now.
    const auto captured = tab->capturer ? tab->capturer->displayBounds() : platform::Rect{};
    target.bounds = captured.width > 0 && captured.height > 0
                        ? captured
                        : platform::Rect{double(w.x), double(w.y), double(w.width), double(w.height)};
    target.scope = "tab-" + std::to_string(tab->id);
    target.bundleId = w.bundleId;
  } else if (const auto app = request.app(); app && c.platform.workspace &&
                                             WindowQueries::runningPid(*c.platform.workspace, std::string(*app))) {
    target.pid = *WindowQueries::runningPid(*c.platform.workspace, std::string(*app));
    target.scope = "app-" + std::string(*app);
    if (followsPick) tabs->followMenuWindow(target.pid, viewer);
  } else if (const auto named = request.app()) {
    return fail(std::string(*named) + " is not running");
  } else {
    return fail("tab " + std::to_string(tabId.value_or(-1)) + " has no app window; open one first");
  }

  if (const auto* changes = std::get_if<AXRequest::Changes>(&request.value); changes && !changes->tree) {
    if (auto shown = tabs->tab(changes->tab)) {
      auto info =
          LookChanges::fromLedger(*shown, changes->since, changes->consume, changes->effect, effectPicturesOf(*self));
      core.channel->send(viewer, sm::Ax{id, AXResult{std::move(info)}});
      return;
    }
  }
  runOnQueue(weak, c.access.axReader, request, std::move(target), person, id, viewer);
}

}  // namespace

void adoptAccessibility(Engine& engine) {
  std::weak_ptr<Engine> weak = engine.weak_from_this();
  engine.core().route(ClientKind::ax, [weak](ViewerId viewer, const ClientMessage& message) {
    if (const auto* m = message.as<client::Ax>()) ax(weak, viewer, *m);
  });
}

}  // namespace corvane
