// Closing relayed menus on the Mac and ending every relayed menu: whether a
// menu is still open, "AXCancel" then Escape presses, parking page menus, the
// menu closing on the Mac, expiry, abandonment and the final removal.
#include <algorithm>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Access/AXRead.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Bridge/NativeContextMenus.h"
#include "CorvaneEngine/Bridge/SyntheticMarker.h"
#include "CorvaneEngine/Rodazi/LiveAXNode.h"
#include "platform/EventTap.h"
#include "platform/Workspace.h"

namespace corvane {

namespace AX = platform::AX;
using platform::AXElement;
using Phase = ContextMenuLife<ViewerId>::Phase;

namespace {

constexpr uint16_t cmEscapeKey = 53;

int64_t cmMillisSince(HostClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(HostClock::now() - start).count();
}

}  // namespace

// ---- Whether a menu is still open ------------------------------------------------------------------

bool NativeContextMenus::holdsItem(const AXElement& app, platform::Point at) const {
  auto hit = mac_.ax->copyElementAtPosition(app, at);
  if (!hit.ok()) return false;
  std::optional<AXElement> e = hit.value;
  for (int up = 0; e && up <= ContextMenuRule::hitTestParents; ++up) {
    (void)mac_.ax->setMessagingTimeout(*e, axTimeout);
    if (role(*e) == std::string(ContextMenuRule::menuItemRole)) return true;
    e = axread::element(*mac_.ax, *e, AX::parent);
  }
  return false;
}

bool NativeContextMenus::stillOpen(const Shown& shown) const {
  auto& ax = *mac_.ax;
  const AXElement app = ax.applicationElement(static_cast<platform::Pid>(shown.pid));
  (void)ax.setMessagingTimeout(app, axTimeout);
  std::vector<AXElement> menus;
  for (const auto& e : children(app))
    if (role(e) == std::string(ContextMenuRule::menuRole)) menus.push_back(e);
  if (shown.parent) {
    auto more = children(*shown.parent);
    menus.insert(menus.end(), more.begin(), more.end());
  }
  const bool listed = std::find(menus.begin(), menus.end(), shown.menu) != menus.end();
  if (shown.kind == Kind::native) return listed;
  if (listed && !pageItems(shown.menu).empty()) return true;
  const auto points = ContextMenuRule::hitTestPoints(shown.frame);
  return ContextMenuRule::pageMenuOpen(
      false, std::any_of(points.begin(), points.end(), [&](platform::Point p) { return holdsItem(app, p); }));
}

// ---- Closing on the Mac ----------------------------------------------------------------------------

boost::asio::awaitable<bool> NativeContextMenus::closeOnMac(Shown shown) {
  const auto start = HostClock::now();
  const int levels = static_cast<int>(shown.opened.size()) + 1;
  const std::string prefix = "menu de contexto de '" + shown.target.app + "' · ";
  std::vector<ContextMenuRule::CloseStep> taken;
  for (;;) {
    const auto step = ContextMenuRule::nextClose(taken, stillOpen(shown), levels);
    if (!step) break;
    taken.push_back(*step);
    std::string detail;
    if (*step == ContextMenuRule::CloseStep::cancel) {
      const auto code = mac_.ax->performAction(shown.menu, AX::cancel);
      detail = "erro " + std::to_string(static_cast<int32_t>(code));
    } else {
      detail = postEscape(shown.pid);
    }
    const auto deadline = HostClock::now() + step->wait();
    bool open = true;
    while (open && HostClock::now() < deadline) {
      co_await after(std::min<HostClock::duration>(ContextMenuRule::closePollStep, deadline - HostClock::now()));
      open = stillOpen(shown);
    }
    if (open) open = stillOpen(shown);
    log(prefix + "fechar · " + (*step == ContextMenuRule::CloseStep::cancel ? "AXCancel" : "Esc") + " (" + detail +
        ") · " + (open ? "continua aberto" : "fechou") + " aos " + std::to_string(cmMillisSince(start)) + " ms");
    if (!open) co_return true;
  }
  if (!taken.empty()) co_return false;
  log(prefix + "já não está aberto no Mac · nada enviado");
  co_return true;
}

std::string NativeContextMenus::postEscape(int64_t pid) {
  if (mac_.input && !mac_.input->live()) return "entrada desligada";
  if (!mac_.eventTap) return "sem evento";
  auto down = mac_.eventTap->createKeyboardEvent(cmEscapeKey, true);
  auto up = mac_.eventTap->createKeyboardEvent(cmEscapeKey, false);
  if (!down || !up) return "sem evento";
  markSynthetic(*down);
  markSynthetic(*up);
  const auto front = mac_.workspace ? mac_.workspace->frontmostApplication() : std::nullopt;
  if (front && front->processIdentifier == pid) {
    mac_.eventTap->post(platform::TapLocation::hid, *down);
    mac_.eventTap->post(platform::TapLocation::hid, *up);
    return "ao teclado, app na frente";
  }
  mac_.eventTap->postToPid(static_cast<platform::Pid>(pid), *down);
  mac_.eventTap->postToPid(static_cast<platform::Pid>(pid), *up);
  return "ao processo, app fora da frente";
}

// ---- Parking and the menu closing on the Mac ----------------------------------------------------------

boost::asio::awaitable<void> NativeContextMenus::park(int64_t id, int64_t pid) {
  const auto record = current(pid, id);
  if (!record || !ContextMenuRule::parksOnMac(record->kind, record->target.point.has_value())) co_return;
  const std::string prefix = "menu de contexto de '" + record->target.app + "' · ";
  if (!co_await closeOnMac(*record)) {
    log(prefix + "o menu de página não fechou no Mac · continua no vídeo");
    co_return;
  }
  const bool parked = state_.with([&](State& s) {
    auto it = s.shown.find(pid);
    if (it == s.shown.end() || it->second.id != id) return false;
    it->second.parked = true;
    return true;
  });
  if (!parked) co_return;
  log(prefix + "menu de página fechado no Mac · reabre no toque");
  pictureSoon(pid);
}

void NativeContextMenus::pictureSoon(int64_t pid) {
  later(ContextMenuRule::pictureSettle, [pid](std::shared_ptr<NativeContextMenus> self) -> boost::asio::awaitable<void> {
    if (const auto h = self->hooks(); h.pictureChanged) h.pictureChanged(pid);
    co_return;
  });
}

void NativeContextMenus::closed(const OpenedMenu& menu) {
  enqueue([menu](std::shared_ptr<NativeContextMenus> self) -> boost::asio::awaitable<void> {
    co_await self->closedNow(menu);
  });
}

boost::asio::awaitable<void> NativeContextMenus::closedNow(OpenedMenu menu) {
  const auto record = shown(menu.pid);
  if (!record || !(record->menu == menu.element)) co_return;
  const bool answered = record->life.phase == Phase::ending;
  switch (ContextMenuRule::closedNotice(record->kind, record->parked, record->target.point.has_value(), answered)) {
    case ContextMenuRule::ClosedNotice::ignored:
      co_return;
    case ContextMenuRule::ClosedNotice::parks: {
      const bool parked = state_.with([&](State& s) {
        auto it = s.shown.find(menu.pid);
        if (it == s.shown.end() || it->second.id != record->id) return false;
        it->second.parked = true;
        return true;
      });
      if (!parked) co_return;
      log("menu de contexto de '" + record->target.app +
          "' · o menu de página fechou no Mac · o do aparelho fica, reabre no toque");
      pictureSoon(menu.pid);
      co_return;
    }
    case ContextMenuRule::ClosedNotice::ends:
      finish(record->id, record->pid, !answered);
      co_return;
  }
}

// ---- Expiry, abandonment and ending ------------------------------------------------------------------

boost::asio::awaitable<void> NativeContextMenus::expire(int64_t id, int64_t pid) {
  const auto record = state_.with([&](State& s) -> std::optional<Shown> {
    auto it = s.shown.find(pid);
    if (it == s.shown.end() || it->second.id != id || !it->second.life.expired(HostClock::now())) return std::nullopt;
    it->second.life = it->second.life.abandoned().life;
    return it->second;
  });
  if (!record) co_return;
  if (ContextMenuRule::closesOnMac(record->parked)) co_await closeOnMac(*record);
  send_(record->target.viewer, sm::ContextMenuGone{id});
  log("menu de contexto · sem resposta do aparelho em " +
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(ContextMenuRule::deliveredLifetime).count()) +
      " s · cancelado, volta ao vídeo");
  checkEnd(id, pid);
}

void NativeContextMenus::abandon(std::string why, bool tellDevice, std::function<bool(ViewerId)> test) {
  const auto closing = state_.with([&](State& s) {
    std::vector<Shown> out;
    for (auto& [pid, record] : s.shown) {
      if (!test || !test(record.life.viewer)) continue;
      const auto given = record.life.abandoned();
      record.life = given.life;
      if (given.cancelsNow) out.push_back(record);
    }
    return out;
  });
  for (const auto& record : closing) {
    if (tellDevice) send_(record.target.viewer, sm::ContextMenuGone{record.id});
    enqueue([record, why](std::shared_ptr<NativeContextMenus> self) -> boost::asio::awaitable<void> {
      co_await self->closeAbandoned(record, why);
    });
  }
}

boost::asio::awaitable<void> NativeContextMenus::closeAbandoned(Shown record, std::string why) {
  if (auto now = current(record.pid, record.id)) record = *now;
  if (ContextMenuRule::closesOnMac(record.parked)) co_await closeOnMac(record);
  log("menu de contexto de '" + record.target.app + "' · " + why + " · fechado no Mac");
  checkEnd(record.id, record.pid);
}

void NativeContextMenus::endWithoutNotice(int64_t pid) {
  enqueue([pid](std::shared_ptr<NativeContextMenus> self) -> boost::asio::awaitable<void> {
    if (const auto record = self->shown(pid))
      self->finish(record->id, pid, record->life.phase != Phase::ending);
    co_return;
  });
}

void NativeContextMenus::checkEnd(int64_t id, int64_t pid) {
  later(ContextMenuRule::endCheck, [id, pid](std::shared_ptr<NativeContextMenus> self) -> boost::asio::awaitable<void> {
    const auto record = self->current(pid, id);
    if (!record) co_return;
    if (self->stillOpen(*record)) self->log("menu de contexto · continua aberto no Mac · volta ao vídeo");
    self->finish(id, pid, false);
  });
}

void NativeContextMenus::finish(int64_t id, int64_t pid, bool tellDevice) {
  const auto removed = state_.with([&](State& s) -> std::optional<Shown> {
    auto it = s.shown.find(pid);
    if (it == s.shown.end() || it->second.id != id) return std::nullopt;
    Shown out = it->second;
    s.shown.erase(it);
    return out;
  });
  if (!removed || !removed->life.isDelivered()) return;
  if (const auto h = hooks(); h.windowsChanged) h.windowsChanged(pid);
  if (removed->kind == Kind::page) pictureSoon(pid);
  if (!tellDevice) return;
  send_(removed->target.viewer, sm::ContextMenuGone{id});
  log("menu de contexto · fechou no Mac");
}

}  // namespace corvane
