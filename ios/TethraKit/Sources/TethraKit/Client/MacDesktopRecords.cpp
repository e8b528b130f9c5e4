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
  if (!panel) return std::nullopt;
  return FilePanelPrompt{*panel, m};
}

std::optional<FilePanelOutcome> FilePanelOutcome::fromJson(const json::object& m) {
  return FilePanelOutcome{hm::intAt(m, "panel"), hm::textAt(m, "question")};
}

std::optional<MacContextMenu> MacContextMenu::fromJson(const json::object& m) {
  auto id = hm::intAt(m, "id");
  auto tab = hm::intAt(m, "tab");
  const auto* items = hm::arrayAt(m, "items");
  if (!id || !tab || !items) return std::nullopt;
  return MacContextMenu{*id, *tab, hm::numberAt(m, "x").value_or(0), hm::numberAt(m, "y").value_or(0), *items};
}

std::optional<ContextMenuReply> ContextMenuReply::fromJson(const json::object& m) {
  auto id = hm::intAt(m, "id");
  auto path = hm::textsAt(m, "path");
  const auto* items = hm::arrayAt(m, "items");
  if (!id || !path || !items) return std::nullopt;
  return ContextMenuReply{*id, std::move(*path), *items};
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

std::optional<json::object> ContextMenuAnswer::replaced(const Menu& menu, int64_t newId) {
  if (!menu || menu->id == newId) return std::nullopt;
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
  if (const auto* menus = hm::arrayAt(m, "menus")) r.menus = *menus;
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
