// The relay's chain, its reading of a menu that opened and its offer to the device.
#include "CorvaneEngine/Bridge/NativeContextMenus.h"

#include <algorithm>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneEngine/Access/AXRead.h"
#include "CorvaneEngine/Rodazi/LiveAXNode.h"
#include "platform/WindowServer.h"

namespace corvane {

namespace AX = platform::AX;
using platform::AXElement;

namespace {

std::optional<std::string_view> cmView(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

template <class T>
std::vector<T> cmFirst(std::vector<T> list, std::size_t n) {
  if (list.size() > n) list.resize(n);
  return list;
}

}  // namespace

std::shared_ptr<NativeContextMenus> NativeContextMenus::make(boost::asio::io_context& ctx, Mac mac, Send send) {
  return std::shared_ptr<NativeContextMenus>(new NativeContextMenus(ctx, std::move(mac), std::move(send)));
}

NativeContextMenus::NativeContextMenus(boost::asio::io_context& ctx, Mac mac, Send send)
    : ctx_(ctx),
      mac_(std::move(mac)),
      send_(std::move(send)),
      lane_(PriorityLane::forQueue(std::string(queueLabel), queuePriority)),
      queue_(lane_ ? lane_->context() : ctx) {}

NativeContextMenus::~NativeContextMenus() = default;

void NativeContextMenus::setHooks(Hooks hooks) {
  state_.with([&](State& s) { s.hooks = std::move(hooks); });
}

NativeContextMenus::Hooks NativeContextMenus::hooks() const {
  return state_.read([](const State& s) { return s.hooks.value_or(Hooks{}); });
}

void NativeContextMenus::log(const std::string& line) const {
  const auto h = hooks();
  if (h.log) h.log(line);
}

void NativeContextMenus::enqueue(Job job) {
  std::weak_ptr<NativeContextMenus> weak = weak_from_this();
  queue_.enqueue([weak, job = std::move(job)]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    co_await job(std::move(self));
  });
}

void NativeContextMenus::later(HostClock::duration d, Job job) {
  std::weak_ptr<NativeContextMenus> weak = weak_from_this();
  schedule(ctx_.get_executor(), d, [weak, job = std::move(job)] {
    if (auto self = weak.lock()) self->enqueue(job);
  });
}

std::optional<NativeContextMenus::Shown> NativeContextMenus::current(int64_t pid, int64_t id) const {
  return state_.read([&](const State& s) -> std::optional<Shown> {
    auto it = s.shown.find(pid);
    if (it == s.shown.end() || it->second.id != id) return std::nullopt;
    return it->second;
  });
}

std::optional<NativeContextMenus::Shown> NativeContextMenus::shown(int64_t pid) const {
  return state_.read([&](const State& s) -> std::optional<Shown> {
    auto it = s.shown.find(pid);
    return it == s.shown.end() ? std::nullopt : std::optional<Shown>(it->second);
  });
}

std::vector<int64_t> NativeContextMenus::excludedWindowIds(int64_t pid) const {
  return state_.read([&](const State& s) {
    auto it = s.shown.find(pid);
    return it != s.shown.end() && it->second.life.isDelivered() ? it->second.windows : std::vector<int64_t>{};
  });
}

std::set<int64_t> NativeContextMenus::activePids() const {
  return state_.read([](const State& s) {
    std::set<int64_t> out;
    for (const auto& [pid, shown] : s.shown)
      if (shown.life.isDelivered()) out.insert(pid);
    return out;
  });
}

// ---- Accessibility readers ----------------------------------------------------------------------

std::optional<std::string> NativeContextMenus::text(const AXElement& e, const char* attribute) const {
  return axread::text(*mac_.ax, e, attribute);
}

std::optional<std::string> NativeContextMenus::role(const AXElement& e) const { return text(e, AX::role); }

// Every element a walk reaches comes through here, so each gets the time-out
// before anything reads it: a stalled app costs the relay at most that per read.
std::vector<AXElement> NativeContextMenus::children(const AXElement& e) const {
  auto kids = axread::elements(*mac_.ax, e, AX::children);
  for (const auto& k : kids) (void)mac_.ax->setMessagingTimeout(k, axTimeout);
  return kids;
}

std::optional<AXElement> NativeContextMenus::submenu(const AXElement& item) const {
  for (const auto& c : children(item))
    if (role(c) == std::string(ContextMenuRule::menuRole)) return c;
  return std::nullopt;
}

std::vector<AXElement> NativeContextMenus::itemsOf(const AXElement& menu) const {
  auto flat = cmFirst(flattened(children(menu)), nodeLimit);
  auto inlined = ContextMenuRule::inlined(
      flat, [&](const AXElement& e) { return text(e, AX::title); },
      [&](const AXElement& e) { return subitems(e); });
  return cmFirst(std::move(inlined), nodeLimit);
}

// Nested "AXMenu" elements give way to their own items, at any depth.
std::vector<AXElement> NativeContextMenus::flattened(const std::vector<AXElement>& nodes) const {
  std::vector<AXElement> out;
  for (const auto& node : nodes) {
    if (role(node) != std::string(ContextMenuRule::menuRole)) {
      out.push_back(node);
      continue;
    }
    const auto inner = flattened(children(node));
    out.insert(out.end(), inner.begin(), inner.end());
  }
  return out;
}

std::vector<AXElement> NativeContextMenus::subitems(const AXElement& item) const {
  if (auto sub = submenu(item)) return itemsOf(*sub);
  const auto kids = cmFirst(children(item), nodeLimit);
  std::vector<std::optional<std::string>> roles;
  for (const auto& k : kids) roles.push_back(role(k));
  if (!ContextMenuRule::holdsItemsInline(roles)) return {};
  std::vector<AXElement> out;
  for (std::size_t i = 0; i < kids.size(); ++i)
    if (roles[i] == std::string(ContextMenuRule::menuItemRole)) out.push_back(kids[i]);
  return out;
}

ContextMenuRule::PageWalk<AXElement> NativeContextMenus::pageWalk(const AXElement& under) const {
  return ContextMenuRule::pageWalk(
      under, [&](const AXElement& e) { return role(e); }, [&](const AXElement& e) { return children(e); });
}

std::vector<AXElement> NativeContextMenus::pageItems(const AXElement& under) const {
  return cmFirst(pageWalk(under).items, nodeLimit);
}

std::vector<std::optional<std::string>> NativeContextMenus::texts(const AXElement& under, int depth) const {
  std::vector<std::optional<std::string>> out;
  if (depth > 2) return out;
  for (const auto& child : cmFirst(children(under), nodeLimit)) {
    if (role(child) == std::string(ContextMenuRule::staticTextRole)) {
      auto value = text(child, AX::value);
      out.push_back(value ? value : text(child, AX::title));
    } else {
      auto deeper = texts(child, depth + 1);
      out.insert(out.end(), deeper.begin(), deeper.end());
    }
  }
  return out;
}

std::optional<std::string> NativeContextMenus::title(const AXElement& node, Kind kind) const {
  if (kind == Kind::native) return text(node, AX::title).value_or("");
  auto description = text(node, AX::description);
  if (!description) description = text(node, AX::help);
  return ContextMenuRule::pageItemTitle(cmView(text(node, AX::title)), cmView(description), texts(node, 0));
}

std::vector<ContextMenuEntry> NativeContextMenus::entries(const std::vector<AXElement>& nodes, int depth,
                                                          Kind kind) const {
  std::vector<ContextMenuEntry> out;
  for (const auto& node : nodes) {
    std::optional<std::vector<ContextMenuEntry>> nested;
    if (depth <= 2) nested = entries(subitems(node), depth + 1, Kind::native);
    const bool opensMenu = submenu(node).has_value();
    const auto shape = ContextMenuRule::submenuShape(nested, opensMenu);
    ContextMenuEntry e;
    e.title = title(node, kind).value_or("");
    if (const auto shortcut = LiveAXNode(mac_.ax, node).menuShortcut()) e.shortcut = shortcut->text();
    e.enabled = LiveAXNode(mac_.ax, node).enabled();
    const auto mark = text(node, AX::menuItemMarkChar);
    e.checked = mark && !jr::isBlank(*mark);
    e.submenu = shape.submenu;
    e.lazy = shape.lazy;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<AXElement> NativeContextMenus::companionMenus(const Shown& shown) const {
  auto& ax = *mac_.ax;
  std::optional<AXElement> at = shown.parent ? shown.parent : axread::element(ax, shown.menu, AX::parent);
  std::optional<AXElement> window;
  for (int step = 0; at && step < ContextMenuRule::windowSearchUp; ++step) {
    (void)ax.setMessagingTimeout(*at, axTimeout);
    if (role(*at) == std::string(ContextMenuRule::windowRole)) {
      window = at;
      break;
    }
    at = axread::element(ax, *at, AX::parent);
  }
  if (!window || !ContextMenuRule::ownsWindowMenus(cmView(text(*window, AX::subrole)))) return {};
  return ContextMenuRule::otherMenus(
      *window, [&](const AXElement& e) { return e == shown.menu; }, [&](const AXElement& e) { return role(e); },
      [&](const AXElement& e) { return children(e); });
}

NativeContextMenus::Nodes NativeContextMenus::topNodes(const Shown& shown) const {
  if (shown.kind == Kind::page) return {pageItems(shown.menu), {}};
  Nodes top{itemsOf(shown.menu), {}};
  std::vector<AXElement> extra;
  for (const auto& other : companionMenus(shown)) {
    auto more = itemsOf(other);
    extra.insert(extra.end(), more.begin(), more.end());
  }
  extra = cmFirst(std::move(extra), nodeLimit);
  if (!extra.empty()) {
    top.separatorsBefore.insert(top.nodes.size());
    top.nodes.insert(top.nodes.end(), extra.begin(), extra.end());
  }
  return top;
}

std::vector<int64_t> NativeContextMenus::menuWindows(int64_t pid) const {
  if (!mac_.windowServer) return {};
  const auto list = mac_.windowServer->copyWindowInfo(
      platform::kCGWindowListOptionOnScreenOnly | platform::kCGWindowListExcludeDesktopElements,
      platform::kCGNullWindowID);
  if (!list) return {};
  std::vector<ContextMenuWindow> windows;
  for (const auto& record : *list) {
    const auto number = record.number();
    const auto owner = record.ownerPid();
    const auto layer = record.layer();
    if (number && owner && layer) windows.push_back({*number, *owner, *layer});
  }
  return ContextMenuRule::menuWindowIds(windows, pid);
}

// ---- Considering a menu that opened -------------------------------------------------------------

void NativeContextMenus::opened(const OpenedMenu& menu, HostClock::time_point at, Resolve resolve) {
  enqueue([menu, at, resolve = std::move(resolve)](std::shared_ptr<NativeContextMenus> self)
              -> boost::asio::awaitable<void> { co_await self->consider(menu, at, resolve); });
}

boost::asio::awaitable<void> NativeContextMenus::consider(OpenedMenu opened, HostClock::time_point at,
                                                          Resolve resolve) {
  auto& ax = *mac_.ax;
  const AXElement menu = opened.element;
  const int64_t pid = opened.pid;
  (void)ax.setMessagingTimeout(menu, axTimeout);
  const auto parent = axread::element(ax, menu, AX::parent);
  if (parent) (void)ax.setMessagingTimeout(*parent, axTimeout);
  const auto menuRole = role(menu);
  const auto parentRole = parent ? role(*parent) : std::nullopt;
  const auto existing = shown(pid);

  if (existing && existing->expanding && ContextMenuRule::takesSubmenu(cmView(menuRole), true)) {
    attach(menu, *existing->expanding, *existing, "aberto à parte");
    co_return;
  }
  const bool holdsItems = menuRole == std::string(ContextMenuRule::menuRole) || !pageItems(menu).empty();
  const auto kind = ContextMenuRule::menuKind(cmView(menuRole), cmView(parentRole), holdsItems);
  if (!kind) {
    const auto kids = cmFirst(children(menu), nodeLimit);
    std::vector<std::optional<std::string>> childRoles, grandchildRoles;
    for (const auto& k : kids) {
      childRoles.push_back(role(k));
      for (const auto& g : cmFirst(children(k), nodeLimit))
        if (grandchildRoles.size() < nodeLimit) grandchildRoles.push_back(role(g));
    }
    log("menu de contexto · aviso de menu aberto no pid " + std::to_string(pid) + " descartado · " +
        ContextMenuRule::passedOverText(cmView(menuRole), cmView(parentRole), childRoles, grandchildRoles));
    co_return;
  }
  if (ContextMenuRule::takesReopened(kind, existing && existing->reopening)) {
    co_await reopened(menu, parent, *existing);
    co_return;
  }
  if (existing && !slotFree(*existing, menu)) {
    log("menu de contexto · aviso de menu aberto no pid " + std::to_string(pid) +
        " ignorado · já há um menu deste app em andamento");
    co_return;
  }
  const ContextMenuPlacement placement{axread::frame(ax, menu), parentRole,
                                       parent ? axread::frame(ax, *parent) : std::nullopt};
  const auto target = resolve ? resolve(pid, at, placement) : std::nullopt;
  if (!target) {
    log("menu de contexto · aviso de menu aberto no pid " + std::to_string(pid) +
        " descartado · sem toque recente de um aparelho perto dele · papel " +
        menuRole.value_or(std::string(ContextMenuRule::noRoleText)));
    co_return;
  }
  const auto id = state_.with([&](State& s) -> std::optional<int64_t> {
    if (s.shown.contains(pid)) return std::nullopt;
    Shown record;
    record.id = s.nextId++;
    record.pid = pid;
    record.menu = menu;
    record.parent = parent;
    record.frame = placement.menu;
    record.kind = *kind;
    record.target = *target;
    record.life = ContextMenuLife<ViewerId>(target->viewer);
    s.shown.emplace(pid, record);
    return record.id;
  });
  if (id) co_await deliver(*id, pid, 0);
}

bool NativeContextMenus::slotFree(const Shown& old, const AXElement& menu) {
  const bool tell = old.life.phase != ContextMenuLife<ViewerId>::Phase::ending;
  if (old.parked) {
    log("menu de contexto · o menu de página de '" + old.target.app +
        "' estava fechado no Mac e outro abriu · o do aparelho sai");
    finish(old.id, old.pid, tell);
    return true;
  }
  if (old.menu == menu || stillOpen(old)) return false;
  log("menu de contexto · o anterior de '" + old.target.app + "' já não estava aberto · descartado");
  finish(old.id, old.pid, tell);
  return true;
}

// ---- Delivering ---------------------------------------------------------------------------------

boost::asio::awaitable<void> NativeContextMenus::deliver(int64_t id, int64_t pid, int attempt) {
  const auto record = current(pid, id);
  if (!record) co_return;
  const auto& app = record->target.app;
  const auto verdict = ContextMenuRule::menuWindowsVerdict(menuWindows(pid), attempt, record->kind);
  using Case = ContextMenuRule::MenuWindows::Case;
  if (verdict.verdict == Case::wait) {
    later(ContextMenuRule::windowWaitStep, [id, pid, attempt](std::shared_ptr<NativeContextMenus> self)
                                               -> boost::asio::awaitable<void> {
      co_await self->deliver(id, pid, attempt + 1);
    });
    co_return;
  }
  if (verdict.verdict == Case::keepInVideo) {
    const auto removed = state_.with([&](State& s) -> std::optional<Shown> {
      auto it = s.shown.find(pid);
      if (it == s.shown.end() || it->second.id != id) return std::nullopt;
      Shown out = it->second;
      s.shown.erase(it);
      return out;
    });
    if (!removed || !removed->life.orphaned) {
      send_(record->target.viewer, sm::ContextMenuInVideo{record->target.tab});
      log("menu de contexto de '" + app + "' · sem janela de menu no Mac · fica no vídeo");
    } else {
      if (!removed->parked) co_await closeOnMac(*removed);
      log("menu de contexto de '" + app + "' · sem janela de menu e o aparelho saiu · fechado no Mac");
    }
    co_return;
  }

  const std::vector<int64_t> hidden = verdict.verdict == Case::hide ? verdict.ids : std::vector<int64_t>{};
  Nodes top;
  std::optional<ContextMenuRule::PageWalk<AXElement>> walk;
  if (record->kind == Kind::page) {
    walk = pageWalk(record->menu);
    top.nodes = cmFirst(walk->items, nodeLimit);
    top.separatorsBefore = walk->separatorsBefore;
  } else {
    top = topNodes(*record);
  }
  const auto read = entries(top.nodes, 1, record->kind);
  const auto items = ContextMenuRule::clean(ContextMenuRule::withSeparators(read, top.separatorsBefore), 1);
  std::string detail;
  if (walk) {
    const auto untitled = std::count_if(read.begin(), read.end(),
                                        [](const ContextMenuEntry& e) { return jr::isBlank(e.title); });
    detail = " (" + std::to_string(walk->items.size()) + " AXMenuItem no Mac, " + std::to_string(untitled) +
             " sem título · " + ContextMenuRule::rolesText(walk->roles).value_or("vazio") + ")";
  }
  if (items.empty()) {
    state_.with([&](State& s) {
      auto it = s.shown.find(pid);
      if (it != s.shown.end() && it->second.id == id) s.shown.erase(it);
    });
    if (ContextMenuRule::unreadableStaysInVideo(record->kind))
      send_(record->target.viewer, sm::ContextMenuInVideo{record->target.tab});
    log("menu de contexto de '" + app + "' · sem itens legíveis · fica no vídeo");
    co_return;
  }
  enum class Outcome { gone, left, offered };
  std::optional<Shown> latest;
  const auto outcome = state_.with([&](State& s) {
    auto it = s.shown.find(pid);
    if (it == s.shown.end() || it->second.id != id) return Outcome::gone;
    latest = it->second;
    auto life = it->second.life.delivered(HostClock::now());
    if (!life) return Outcome::left;
    it->second.life = *life;
    it->second.items = items;
    it->second.windows = hidden;
    return Outcome::offered;
  });
  if (outcome == Outcome::gone) co_return;
  if (outcome == Outcome::left) {
    if (!latest->parked) co_await closeOnMac(*latest);
    log("menu de contexto de '" + app + "' · o aparelho saiu durante a leitura · fechado no Mac");
    finish(id, pid, false);
    co_return;
  }
  if (const auto h = hooks(); h.windowsChanged) h.windowsChanged(pid);
  const ContextMenuOffer offer{id, record->target.tab, record->target.x, record->target.y, items};
  send_(record->target.viewer, sm::ContextMenu{offer.fields()});
  log("menu de contexto de '" + app + "' · " + std::to_string(items.size()) + " itens · " +
      (record->kind == Kind::page ? "menu de página" + detail
                                  : std::to_string(hidden.size()) + " janela(s) fora do vídeo") +
      " · para " + record->target.device);
  later(ContextMenuRule::deliveredLifetime,
        [id, pid](std::shared_ptr<NativeContextMenus> self) -> boost::asio::awaitable<void> {
          co_await self->expire(id, pid);
        });
  co_await park(id, pid);
}

}  // namespace corvane
