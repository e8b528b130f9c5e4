// The device's answers to a relayed menu: picks pressed along their path on the
// Mac, submenus opened for the device, cancels after a short grace, and parked
// page menus reopened for a pick.
#include <algorithm>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneEngine/Access/AXRead.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Bridge/NativeContextMenus.h"

namespace corvane {

namespace AX = platform::AX;
using platform::AXElement;
using Phase = ContextMenuLife<ViewerId>::Phase;

namespace {

std::string cmErrorCode(platform::AXError e) { return std::to_string(static_cast<int32_t>(e)); }

}  // namespace

std::optional<NativeContextMenus::Shown> NativeContextMenus::advance(int64_t id, ViewerId by, bool pick) {
  return state_.with([&](State& s) -> std::optional<Shown> {
    for (auto& [pid, record] : s.shown) {
      if (record.id != id) continue;
      auto life = pick ? record.life.picked(by) : record.life.cancelled(by);
      if (!life) return std::nullopt;
      record.life = *life;
      return record;
    }
    return std::nullopt;
  });
}

// ---- Finding and pressing items --------------------------------------------------------------------

std::optional<std::vector<AXElement>> NativeContextMenus::nodesAlong(const Path& path, const Shown& shown) const {
  std::vector<AXElement> along;
  for (std::size_t i = 0; i < path.size(); ++i) {
    std::vector<AXElement> candidates;
    if (i == 0) {
      candidates = topNodes(shown).nodes;
    } else if (auto it = shown.opened.find(Path(path.begin(), path.begin() + long(i))); it != shown.opened.end()) {
      candidates = itemsOf(it->second);
    } else {
      candidates = subitems(along.back());
    }
    if (candidates.empty()) return std::nullopt;
    const Kind kind = i == 0 ? shown.kind : Kind::native;
    auto match = std::find_if(candidates.begin(), candidates.end(), [&](const AXElement& e) {
      const auto t = title(e, kind);
      return t && jr::trimmed(*t) == path[i];
    });
    if (match == candidates.end()) return std::nullopt;
    along.push_back(*match);
  }
  if (along.empty()) return std::nullopt;
  return along;
}

boost::asio::awaitable<bool> NativeContextMenus::press(Path path, int64_t id, int64_t pid) {
  const auto record = current(pid, id);
  if (!record) co_return false;
  const auto along = nodesAlong(path, *record);
  if (!along) co_return false;
  auto& ax = *mac_.ax;
  for (std::size_t i = 0; i < along->size(); ++i) {
    const AXElement& node = (*along)[i];
    (void)ax.setMessagingTimeout(node, axTimeout);
    if (i + 1 < along->size()) {
      const Path upTo(path.begin(), path.begin() + long(i) + 1);
      if (record->opened.contains(upTo) || !ContextMenuRule::pressesOnTheWay(submenu(node).has_value())) continue;
      if (ax.performAction(node, AX::press) != platform::AXError::success) co_return false;
      co_await after(ContextMenuRule::submenuSettle);
      refreshWindows(id, pid);
    } else {
      co_return ax.performAction(node, AX::press) == platform::AXError::success;
    }
  }
  co_return false;
}

void NativeContextMenus::refreshWindows(int64_t id, int64_t pid) {
  const auto windows = menuWindows(pid);
  const bool replaced = state_.with([&](State& s) {
    auto it = s.shown.find(pid);
    if (it == s.shown.end() || it->second.id != id || it->second.windows == windows) return false;
    it->second.windows = windows;
    return true;
  });
  if (!replaced) return;
  if (const auto h = hooks(); h.windowsChanged) h.windowsChanged(pid);
}

// ---- Pick ---------------------------------------------------------------------------------------------

void NativeContextMenus::pick(int64_t id, Path path, ViewerId by) {
  const auto record = advance(id, by, true);
  if (!record) {
    log("menu de contexto · '" + ContextMenuRule::pathText(path) +
        "' pedido sem menu aberto para este aparelho · ignorado");
    return;
  }
  enqueue([record = *record, path = std::move(path)](std::shared_ptr<NativeContextMenus> self)
              -> boost::asio::awaitable<void> { co_await self->performPick(record, path); });
}

boost::asio::awaitable<void> NativeContextMenus::performPick(Shown record, Path path) {
  if (auto now = current(record.pid, record.id)) record = *now;
  const auto text = ContextMenuRule::pathText(path);
  if (!ContextMenuRule::offers(path, record.items)) {
    if (ContextMenuRule::closesOnMac(record.parked)) co_await closeOnMac(record);
    log("menu de contexto · '" + text + "' não estava no menu enviado · cancelado");
  } else if (ContextMenuRule::pickWay(record.parked) == ContextMenuRule::PickWay::reopenFirst) {
    reopen(record, path);
    co_return;
  } else if (co_await press(path, record.id, record.pid)) {
    log("menu de contexto · '" + text + "' apertado");
  } else {
    if (auto now = current(record.pid, record.id)) record = *now;
    co_await closeOnMac(record);
    log("menu de contexto · '" + text + "' não achado no Mac · cancelado");
  }
  checkEnd(record.id, record.pid);
}

// ---- Cancel -------------------------------------------------------------------------------------------

void NativeContextMenus::cancel(int64_t id, ViewerId by) {
  const auto record = advance(id, by, false);
  if (!record) return;
  later(ContextMenuRule::cancelGrace,
        [id, pid = record->pid](std::shared_ptr<NativeContextMenus> self) -> boost::asio::awaitable<void> {
          co_await self->confirmCancel(id, pid);
        });
}

boost::asio::awaitable<void> NativeContextMenus::confirmCancel(int64_t id, int64_t pid) {
  const auto record = state_.with([&](State& s) -> std::optional<Shown> {
    auto it = s.shown.find(pid);
    if (it == s.shown.end() || it->second.id != id) return std::nullopt;
    auto life = it->second.life.confirmedCancel();
    if (!life) return std::nullopt;
    it->second.life = *life;
    return it->second;
  });
  if (!record) co_return;
  if (record->parked || co_await closeOnMac(*record))
    log("menu de contexto · cancelado");
  else
    log("menu de contexto · cancelado no aparelho · continua aberto no Mac");
  checkEnd(id, pid);
}

// ---- Submenus for the device ------------------------------------------------------------------------

void NativeContextMenus::expand(int64_t id, Path path, ViewerId by) {
  enqueue([id, path = std::move(path), by](std::shared_ptr<NativeContextMenus> self) -> boost::asio::awaitable<void> {
    co_await self->startExpanding(id, path, by);
  });
}

boost::asio::awaitable<void> NativeContextMenus::startExpanding(int64_t id, Path path, ViewerId by) {
  const auto text = ContextMenuRule::pathText(path);
  auto empty = [&] { send_(by, sm::ContextMenuItems{id, path, {}}); };
  const auto record = state_.read([&](const State& s) -> std::optional<Shown> {
    for (const auto& [pid, r] : s.shown)
      if (r.id == id) return r;
    return std::nullopt;
  });
  if (!record || !(record->target.viewer == by) || record->life.phase != Phase::delivered || record->parked) {
    empty();
    log("menu de contexto · submenu '" + text + "' pedido sem menu aberto no Mac para este aparelho");
    co_return;
  }
  const auto along = nodesAlong(path, *record);
  if (!along || along->empty()) {
    empty();
    log("menu de contexto · submenu '" + text + "' não achado no Mac");
    co_return;
  }
  const int64_t pid = record->pid;
  const bool claimed = state_.with([&](State& s) {
    auto it = s.shown.find(pid);
    if (it == s.shown.end() || it->second.id != id || it->second.expanding) return false;
    it->second.expanding = path;
    return true;
  });
  if (!claimed) {
    empty();
    log("menu de contexto · submenu '" + text + "' pedido com outro ainda abrindo · recusado");
    co_return;
  }
  const AXElement node = along->back();
  (void)mac_.ax->setMessagingTimeout(node, axTimeout);
  const auto result = mac_.ax->performAction(node, AX::press);
  log("menu de contexto · submenu '" + text + "' · abrindo no Mac (erro " + cmErrorCode(result) + ")");
  later(ContextMenuRule::submenuSettle,
        [id, pid, path, node](std::shared_ptr<NativeContextMenus> self) -> boost::asio::awaitable<void> {
          const auto now = self->current(pid, id);
          if (!now || now->expanding != path) co_return;
          const auto sub = self->submenu(node);
          if (sub && !self->itemsOf(*sub).empty()) self->attach(*sub, path, *now, "lido no item");
        });
  later(ContextMenuRule::submenuWait,
        [id, pid, path, by](std::shared_ptr<NativeContextMenus> self) -> boost::asio::awaitable<void> {
          const bool cleared = self->state_.with([&](State& s) {
            auto it = s.shown.find(pid);
            if (it == s.shown.end() || it->second.id != id || it->second.expanding != path) return false;
            it->second.expanding.reset();
            return true;
          });
          if (!cleared) co_return;
          self->send_(by, sm::ContextMenuItems{id, path, {}});
          self->log("menu de contexto · submenu '" + ContextMenuRule::pathText(path) + "' não abriu com itens no Mac");
        });
}

void NativeContextMenus::attach(const AXElement& sub, const Path& path, const Shown& shown, std::string_view how) {
  (void)mac_.ax->setMessagingTimeout(sub, axTimeout);
  const auto items = ContextMenuRule::clean(entries(itemsOf(sub), 1, Kind::native), 1);
  const bool stored = state_.with([&](State& s) {
    auto it = s.shown.find(shown.pid);
    if (it == s.shown.end() || it->second.id != shown.id || it->second.expanding != path) return false;
    auto& r = it->second;
    std::set<Path> open;
    for (const auto& [p, e] : r.opened) open.insert(p);
    const auto keep = ContextMenuRule::openAfter(open, path);
    std::erase_if(r.opened, [&](const auto& entry) { return !keep.contains(entry.first); });
    r.opened[path] = sub;
    r.expanding.reset();
    r.items = ContextMenuRule::expanding(r.items, path, items);
    return true;
  });
  if (!stored) return;
  refreshWindows(shown.id, shown.pid);
  send_(shown.target.viewer, sm::ContextMenuItems{shown.id, path, items});
  log("menu de contexto de '" + shown.target.app + "' · submenu '" + ContextMenuRule::pathText(path) + "' " +
      std::string(how) + " · " + std::to_string(items.size()) + " itens · para " + shown.target.device);
}

// ---- Reopening a parked page menu ----------------------------------------------------------------------

void NativeContextMenus::reopen(const Shown& shown, const Path& path) {
  const auto text = ContextMenuRule::pathText(path);
  const bool live = !mac_.input || mac_.input->live();
  if (!shown.target.point || !live || !mac_.input) {
    log("menu de contexto · '" + text + "' · sem como reabrir o menu de página no Mac · cancelado");
    send_(shown.target.viewer, sm::ContextMenuGone{shown.id});
    finish(shown.id, shown.pid, false);
    return;
  }
  const bool marked = state_.with([&](State& s) {
    auto it = s.shown.find(shown.pid);
    if (it == s.shown.end() || it->second.id != shown.id) return false;
    it->second.reopening = path;
    return true;
  });
  if (!marked) return;
  const platform::Point at = *shown.target.point;
  const auto& gesture = shown.target.gesture;
  if (gesture.kind == ContextMenuGesture::Kind::secondaryClick)
    mac_.input->rightClick(at, HostClock::duration::zero());
  else
    mac_.input->tap(at, 1, gesture.flags, HostClock::duration::zero());
  log("menu de contexto · '" + text + "' · reabrindo o menu de página com " + std::string(gesture.logText()) +
      " em " + std::to_string(static_cast<int64_t>(at.x)) + "," + std::to_string(static_cast<int64_t>(at.y)));
  later(ContextMenuRule::reopenWait,
        [id = shown.id, pid = shown.pid, viewer = shown.target.viewer,
         text](std::shared_ptr<NativeContextMenus> self) -> boost::asio::awaitable<void> {
          const bool gaveUp = self->state_.with([&](State& s) {
            auto it = s.shown.find(pid);
            if (it == s.shown.end() || it->second.id != id || !it->second.reopening) return false;
            it->second.reopening.reset();
            return true;
          });
          if (!gaveUp) co_return;
          self->send_(viewer, sm::ContextMenuGone{id});
          self->log("menu de contexto · '" + text + "' · o menu de página não reabriu no Mac · nada apertado");
          self->finish(id, pid, false);
        });
}

boost::asio::awaitable<void> NativeContextMenus::reopened(AXElement menu, std::optional<AXElement> parent,
                                                          Shown shown) {
  std::optional<Path> path;
  const auto frame = axread::frame(*mac_.ax, menu);
  state_.with([&](State& s) {
    auto it = s.shown.find(shown.pid);
    if (it == s.shown.end() || it->second.id != shown.id) return;
    auto& r = it->second;
    path = r.reopening;
    r.menu = menu;
    r.parent = parent;
    r.frame = frame;
    r.parked = false;
    r.reopening.reset();
  });
  if (!path) co_return;
  const auto text = ContextMenuRule::pathText(*path);
  if (co_await press(*path, shown.id, shown.pid)) {
    log("menu de contexto · '" + text + "' apertado no menu de página reaberto");
  } else {
    if (auto now = current(shown.pid, shown.id)) {
      const Shown latest = *now;
      co_await closeOnMac(latest);
    }
    send_(shown.target.viewer, sm::ContextMenuGone{shown.id});
    log("menu de contexto · '" + text + "' não reapareceu no menu de página reaberto · fechado no Mac, nada apertado");
  }
  checkEnd(shown.id, shown.pid);
}

}  // namespace corvane
