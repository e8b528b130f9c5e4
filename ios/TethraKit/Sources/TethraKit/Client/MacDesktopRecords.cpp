#include "TethraKit/Client/MacDesktopRecords.h"

#include <algorithm>
#include <utility>

#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

namespace json = boost::json;

namespace mac_desktop_records_detail {
template <class Card>
std::vector<Card> upsert(const Card& card, const std::vector<Card>& into) {
  std::vector<Card> out;
  out.reserve(into.size() + 1);
  bool placed = false;
  for (const auto& c : into) {
    if (c.id != card.id) {
      out.push_back(c);
    } else if (!placed) {
      out.push_back(card);
      placed = true;
    }
  }
  if (!placed) out.push_back(card);
  return out;
}
}  // namespace mac_desktop_records_detail

std::optional<TrashState> TrashState::fromJson(const json::object& m) {
  auto count = hm::intAt(m, "count");
  auto name = hm::textAt(m, "name");
  if (!count || !name) return std::nullopt;
  return TrashState{*count, std::move(*name), hm::textAt(m, "icon"), hm::textAt(m, "fullIcon")};
}

std::optional<ControlCenterState> ControlCenterState::fromJson(const json::object& m) {
  if (!hm::objectAt(m, "wifi") || !hm::objectAt(m, "bluetooth")) return std::nullopt;
  return ControlCenterState{m};
}

std::optional<SystemPromptCard> SystemPromptCard::fromJson(const json::object& m) {
  auto id = hm::intAt(m, "id");
  if (!id) return std::nullopt;
  return SystemPromptCard{*id, m};
}
std::vector<SystemPromptCard> SystemPromptCard::upserting(const std::vector<SystemPromptCard>& into) const {
  return mac_desktop_records_detail::upsert(*this, into);
}

std::optional<json::object> SystemPromptCard::tap(int64_t id, double x, double y, double width, double height) {
  if (!(width > 0) || !(height > 0)) return std::nullopt;
  const double fx = x / width;
  const double fy = y / height;
  if (!(fx >= 0 && fx <= 1) || !(fy >= 0 && fy <= 1)) return std::nullopt;
  return json::object{{"type", "system_prompt_tap"}, {"id", id}, {"x", fx}, {"y", fy}};
}

json::object SystemDialogCard::press(int64_t id, const SystemDialogChoice& choice) {
  return {{"type", "system_dialog_press"}, {"id", id}, {"index", choice.index}, {"title", choice.title}};
}

std::optional<SystemDialogCard> SystemDialogCard::fromJson(const json::object& m) {
  auto id = hm::intAt(m, "id");
  if (!id) return std::nullopt;
  SystemDialogCard card{*id, hm::textAt(m, "title").value_or(""), hm::textAt(m, "message").value_or(""), {}};
  if (const auto* buttons = hm::arrayAt(m, "buttons")) {
    for (const auto& b : *buttons) {
      if (!b.is_object()) return std::nullopt;
      const auto& o = b.get_object();
      auto index = hm::intAt(o, "index");
      auto title = hm::textAt(o, "title");
      if (!index || !title) return std::nullopt;
      card.choices.push_back({*index, std::move(*title), hm::boolAt(o, "default").value_or(false)});
    }
  }
  return card;
}
std::vector<SystemDialogCard> SystemDialogCard::upserting(const std::vector<SystemDialogCard>& into) const {
  return mac_desktop_records_detail::upsert(*this, into);
}

std::optional<FilePanelPrompt> FilePanelPrompt::fromJson(const json::object& m) {
  auto panel = hm::intAt(m, "panel");
  auto kind = hm::textAt(m, "kind");
  auto verb = hm::textAt(m, "verb");
  if (!panel || !kind || !verb || (*kind != "open" && *kind != "save")) return std::nullopt;
  auto nonEmpty = [&m](std::string_view key) -> std::optional<std::string> {
    auto text = hm::textAt(m, key);
    if (!text || text->empty()) return std::nullopt;
    return text;
  };
  return FilePanelPrompt{*panel,           hm::intAt(m, "tab"), *kind == "save" ? Kind::save : Kind::open,
                         std::move(*verb), nonEmpty("prompt"),  nonEmpty("name"),
                         nonEmpty("question"), nonEmpty("discard"), hm::boolAt(m, "pending").value_or(false)};
}

json::object FilePanelChoice::fields() const {
  switch (kind) {
    case Kind::choose: {
      json::array list;
      for (const auto& p : paths) list.emplace_back(p);
      return {{"action", "choose"}, {"paths", std::move(list)}};
    }
    case Kind::save: {
      json::object f{{"action", "save"}, {"directory", directory}, {"name", name}};
      if (replace) f["replace"] = true;
      return f;
    }
    case Kind::discard: return {{"action", "discard"}};
    case Kind::cancel: return {{"action", "cancel"}};
    case Kind::video: break;
  }
  return {{"action", "video"}};
}

FilePanelOutcome FilePanelOutcome::fromJson(const json::object& m) {
  static constexpr std::pair<std::string_view, std::string_view> messages[] = {
      {"panel_gone", "The panel closed on the Mac."},
      {"no_panel", "The panel closed on the Mac."},
      {"not_driver", "Another device is using this Mac."},
      {"busy", "The Mac is still working on the panel."},
      {"one_folder", "Choose items from one folder."},
      {"not_front", "The app didn\u2019t come to the front on the Mac."},
      {"go_to_failed", "The Mac couldn\u2019t open that folder in the panel."},
      {"wrong_folder", "The panel didn\u2019t reach that folder."},
      {"mismatch", "The panel didn\u2019t take that selection."},
      {"type_refused", "This app doesn\u2019t accept that item."},
      {"no_discard", "This panel can\u2019t delete the document."},
      {"panel_stayed", "The panel stayed open on the Mac."},
  };
  if (hm::boolAt(m, "ok") == true) return done();
  const auto error = hm::textAt(m, "error").value_or("");
  if (error == "exists") {
    auto question = hm::textAt(m, "question");
    return {Kind::exists, question && !question->empty() ? std::move(*question) : std::string(existsQuestion)};
  }
  for (const auto& [code, message] : messages)
    if (code == error) return failed(std::string(message));
  return failed(std::string(generalFailure));
}

std::string_view ControlCommand::wireText(Player p) {
  switch (p) {
    case Player::playPause: return "play_pause";
    case Player::next: return "next";
    case Player::previous: break;
  }
  return "previous";
}

std::optional<ControlCommand::Player> ControlCommand::playerFrom(std::string_view word) {
  for (auto p : {Player::playPause, Player::next, Player::previous})
    if (wireText(p) == word) return p;
  return std::nullopt;
}

json::object ControlCommand::json() const {
  switch (kind) {
    case Kind::wifi: return {{"action", "wifi"}, {"on", on}};
    case Kind::bluetooth: return {{"action", "bluetooth"}, {"on", on}};
    case Kind::appearance: return {{"action", "appearance"}, {"dark", on}};
    case Kind::player: return {{"action", "player"}, {"command", wireText(player)}};
    case Kind::volume: return {{"action", "volume"}, {"level", level}};
    case Kind::mute: return {{"action", "mute"}, {"on", on}};
    case Kind::wifiJoin: return {{"action", "wifi_join"}, {"name", text}};
    case Kind::bluetoothConnect: return {{"action", "bluetooth_connect"}, {"address", text}, {"on", on}};
    case Kind::screenshot: break;
  }
  return {{"action", "screenshot"}};
}

namespace mac_desktop_records_detail {
constexpr std::string_view kindWords[] = {"apple", "app", "window", "help", "services"};
}  // namespace mac_desktop_records_detail

std::optional<MacMenuItem> MacMenuItem::fromJson(const json::object& m) {
  auto title = hm::textAt(m, "title");
  if (!title || title->empty()) return std::nullopt;
  MacMenuItem item;
  item.title = std::move(*title);
  item.items = listFrom(m.if_contains("items"));
  item.shortcut = hm::textAt(m, "shortcut");
  item.enabled = hm::boolAt(m, "enabled").value_or(true);
  item.checked = hm::boolAt(m, "checked").value_or(false);
  item.separatorBefore = hm::boolAt(m, "separatorBefore").value_or(false);
  item.truncated = hm::boolAt(m, "truncated").value_or(false);
  item.lazy = hm::boolAt(m, "lazy").value_or(false);
  item.hasSubmenu = hm::boolAt(m, "submenu").value_or(!item.items.empty());
  if (auto kind = hm::textAt(m, "kind")) {
    const auto& words = mac_desktop_records_detail::kindWords;
    if (auto it = std::find(std::begin(words), std::end(words), *kind); it != std::end(words))
      item.kind = static_cast<Kind>(it - std::begin(words));
  }
  return item;
}

std::vector<MacMenuItem> MacMenuItem::listFrom(const json::value* list) {
  std::vector<MacMenuItem> out;
  if (!list || !list->is_array()) return out;
  for (const auto& v : list->get_array())
    if (v.is_object())
      if (auto item = fromJson(v.get_object())) out.push_back(std::move(*item));
  return out;
}

json::object MacMenuItem::toJson() const {
  json::object out{{"title", title}, {"enabled", enabled}};
  if (shortcut) out["shortcut"] = *shortcut;
  if (checked) out["checked"] = true;
  if (separatorBefore) out["separatorBefore"] = true;
  // Children alone would read back as a submenu: say so when they do not make one.
  if (hasSubmenu || !items.empty()) out["submenu"] = hasSubmenu;
  if (truncated) out["truncated"] = true;
  if (lazy) out["lazy"] = true;
  if (kind) out["kind"] = mac_desktop_records_detail::kindWords[static_cast<std::size_t>(*kind)];
  if (!items.empty()) {
    json::array children;
    for (const auto& child : items) children.emplace_back(child.toJson());
    out["items"] = std::move(children);
  }
  return out;
}

std::optional<MacContextMenu> MacContextMenu::fromJson(const json::object& m) {
  auto id = hm::intAt(m, "id");
  auto x = hm::numberAt(m, "x");
  auto y = hm::numberAt(m, "y");
  if (!id || !x || !y || !(*x >= 0 && *x <= 1) || !(*y >= 0 && *y <= 1)) return std::nullopt;
  auto items = MacMenuItem::listFrom(m.if_contains("items"));
  if (items.empty()) return std::nullopt;
  return MacContextMenu{*id, hm::intAt(m, "tab").value_or(-1), *x, *y, std::move(items)};
}

std::vector<ContextMenuNode> ContextMenuLayout::nodes(const std::vector<MacMenuItem>& items,
                                                      const std::vector<std::string>& under) {
  using K = ContextMenuNode::Kind;
  std::vector<std::vector<ContextMenuNode>> groups;
  for (const auto& item : items) {
    if (groups.empty() || item.separatorBefore) groups.emplace_back();
    auto path = under;
    path.push_back(item.title);
    ContextMenuNode node;
    node.title = item.title;
    if (item.enabled && item.hasSubmenu && !item.items.empty()) {
      node.kind = K::submenu;
      node.children = nodes(item.items, path);
    } else if (item.enabled && item.hasSubmenu && item.lazy) {
      node.kind = K::deferred;
      node.path = std::move(path);
    } else {
      // A disabled entry with a submenu, or one whose submenu is neither read nor fetchable, cannot be opened.
      node.kind = K::action;
      node.subtitle = item.shortcut;
      node.enabled = item.enabled && !item.hasSubmenu;
      node.checked = item.checked;
      node.path = std::move(path);
    }
    groups.back().push_back(std::move(node));
  }
  if (groups.size() < 2) return groups.empty() ? std::vector<ContextMenuNode>{} : std::move(groups.front());
  std::vector<ContextMenuNode> sections;
  for (auto& group : groups) {
    ContextMenuNode section;
    section.kind = K::section;
    section.children = std::move(group);
    sections.push_back(std::move(section));
  }
  return sections;
}

std::optional<ContextMenuExpansion::Reply> ContextMenuExpansion::Reply::fromJson(const json::object& m) {
  auto id = hm::intAt(m, "id");
  auto path = hm::textsAt(m, "path");
  if (!id || !path || path->empty()) return std::nullopt;
  auto nodes = ContextMenuLayout::nodes(MacMenuItem::listFrom(m.if_contains("items")), *path);
  return Reply{*id, std::move(*path), std::move(nodes)};
}

namespace mac_desktop_records_detail {
json::array textArray(const std::vector<std::string>& texts) {
  json::array out;
  for (const auto& t : texts) out.emplace_back(t);
  return out;
}
bool holds(const std::optional<MacContextMenu>& menu, int64_t id) { return menu && menu->id == id; }
json::object cancelMessage(int64_t id) { return {{"type", "context_menu_cancel"}, {"id", id}}; }
}  // namespace mac_desktop_records_detail

std::optional<json::object> ContextMenuAnswer::cancel(const Menu& menu, int64_t id) {
  if (!mac_desktop_records_detail::holds(menu, id)) return std::nullopt;
  return mac_desktop_records_detail::cancelMessage(id);
}

std::optional<json::object> ContextMenuAnswer::pick(const Menu& menu, int64_t id, const std::vector<std::string>& path) {
  if (!mac_desktop_records_detail::holds(menu, id) || path.empty()) return std::nullopt;
  return json::object{{"type", "context_menu_pick"}, {"id", id}, {"path", mac_desktop_records_detail::textArray(path)}};
}

std::optional<json::object> ContextMenuAnswer::replaced(const Menu& menu, const MacContextMenu& by) {
  if (!menu || menu->id == by.id) return std::nullopt;
  return mac_desktop_records_detail::cancelMessage(menu->id);
}

std::optional<json::object> ContextMenuAnswer::unshown(const Menu& menu, int64_t id, std::optional<int64_t> presented) {
  if (presented == id || !mac_desktop_records_detail::holds(menu, id)) return std::nullopt;
  return mac_desktop_records_detail::cancelMessage(id);
}

std::string ContextMenuExpansion::key(int64_t id, const std::vector<std::string>& path) {
  std::string out = std::to_string(id) + "|";
  for (std::size_t i = 0; i < path.size(); ++i) out.append(i ? "\x1F" : "").append(path[i]);
  return out;
}

std::optional<json::object> ContextMenuExpansion::request(const std::optional<MacContextMenu>& menu, int64_t id,
                                                          const std::vector<std::string>& path) {
  if (!mac_desktop_records_detail::holds(menu, id) || path.empty()) return std::nullopt;
  return json::object{{"type", "context_menu_open"}, {"id", id}, {"path", mac_desktop_records_detail::textArray(path)}};
}

HoldMenuWait::Arrival HoldMenuWait::arrival(int64_t menuTab, corvane::HostClock::time_point now) const {
  const auto since = now - sentAt;
  if (menuTab != tab || since < corvane::HostClock::duration::zero()) return Arrival::ignore;
  switch (phase) {
    case Phase::mac: return Arrival::ignore;
    case Phase::waiting: return since < deadline ? Arrival::attach : Arrival::cancel;
    case Phase::fallback: return since <= lateWindow ? Arrival::cancel : Arrival::ignore;
  }
  return Arrival::ignore;
}

namespace mac_desktop_records_detail {
std::optional<TextCaretBar> barAt(const json::object& m, std::string_view key) {
  const auto* o = hm::objectAt(m, key);
  if (!o) return std::nullopt;
  auto x = hm::numberAt(*o, "x"), y = hm::numberAt(*o, "y"), h = hm::numberAt(*o, "h");
  if (!x || !y || !h) return std::nullopt;
  return TextCaretBar{*x, *y, *h};
}
}  // namespace mac_desktop_records_detail

std::optional<TextCaret> TextCaret::fromJson(const json::object& m) {
  auto tab = hm::intAt(m, "tab");
  auto seq = hm::intAt(m, "seq");
  if (!tab || !seq) return std::nullopt;
  TextCaret caret{*tab, *seq, hm::intAt(m, "location"), hm::intAt(m, "length"), {}, {}, {}};
  caret.start = mac_desktop_records_detail::barAt(m, "start");
  caret.end = mac_desktop_records_detail::barAt(m, "end");
  if (const auto* f = hm::objectAt(m, "field")) {
    auto x = hm::numberAt(*f, "x"), y = hm::numberAt(*f, "y"), w = hm::numberAt(*f, "w"), h = hm::numberAt(*f, "h");
    if (x && y && w && h) caret.field = TextCaretFrame{*x, *y, *w, *h};
  }
  return caret;
}

std::optional<FocusEvent> FocusEvent::fromJson(const json::object& m, int64_t serial) {
  auto tab = hm::intAt(m, "tab");
  auto editable = hm::boolAt(m, "editable");
  if (!tab || !editable) return std::nullopt;
  return FocusEvent{*tab, *editable, hm::textAt(m, "role").value_or(""), serial, hm::boolAt(m, "touched")};
}

std::optional<TakeoverPrompt> TakeoverPrompt::fromJson(const json::object& m) {
  auto window = hm::intAt(m, "windowId");
  auto device = hm::textAt(m, "device");
  if (!window || !device) return std::nullopt;
  return TakeoverPrompt{*window, std::move(*device)};
}

std::optional<LidAwakeInfo> LidAwakeInfo::fromJson(const json::object& m) {
  auto on = hm::boolAt(m, "on");
  if (!on) return std::nullopt;
  return LidAwakeInfo{*on, hm::textAt(m, "helper").value_or(""), hm::boolAt(m, "active").value_or(false),
                      hm::textAt(m, "reason")};
}

std::optional<MicInstallState> MicInstallState::fromJson(const json::object& m) {
  static constexpr std::pair<std::string_view, MicInstallPhase> names[] = {
      {"preparing", MicInstallPhase::preparing},   {"waitingForAdmin", MicInstallPhase::waitingForAdmin},
      {"installing", MicInstallPhase::installing}, {"restartingAudio", MicInstallPhase::restartingAudio},
      {"ready", MicInstallPhase::ready},           {"failed", MicInstallPhase::failed},
      {"cancelled", MicInstallPhase::cancelled}};
  auto phase = hm::textAt(m, "phase");
  if (!phase) return std::nullopt;
  for (const auto& [name, value] : names)
    if (name == *phase) return MicInstallState{value, hm::textAt(m, "reason")};
  return std::nullopt;
}

std::optional<bool> StayAwakeWire::state(const json::object& m) { return hm::boolAt(m, "on"); }

MacMenuReply MacMenuReply::from(const json::object& m) {
  MacMenuReply r;
  r.ok = hm::boolAt(m, "ok").value_or(false);
  r.action = hm::textAt(m, "action");
  if (r.ok && r.action == "menus") {
    // The host writes the menus under "items"; "menus" is still read where "items" is missing.
    const auto* list = m.if_contains("items");
    r.menus = MacMenuItem::listFrom(list ? list : m.if_contains("menus"));
  }
  r.app = hm::textAt(m, "app");
  r.error = hm::textAt(m, "error");
  if (!r.ok && !r.error) r.error = "the Mac did not answer";
  return r;
}

bool MacMenuReplies::resolve(const std::string& id, MacMenuReply reply) {
  auto it = waiters_.find(id);
  if (it == waiters_.end()) return false;
  auto waiter = std::move(it->second);
  waiters_.erase(it);
  if (waiter) waiter(std::move(reply));
  return true;
}

void MacMenuReplies::failAll(const std::string& text) {
  auto waiting = std::exchange(waiters_, {});
  for (auto& [id, waiter] : waiting) {
    MacMenuReply failed;
    failed.error = text;
    if (waiter) waiter(std::move(failed));
  }
}

}  // namespace tethra
