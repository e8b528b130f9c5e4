#include "TethraKit/Client/MacDesktopRecords.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <utility>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Client/HostMessageRead.h"
#include "TethraKit/Client/MacControlRecords.h"
#include "TethraKit/Files/FindChannel.h"
#include "TethraKit/Tabs/ImageCodec.h"

namespace tethra {

namespace json = boost::json;

namespace mac_desktop_records_detail {
// The objects of a list; nothing when the value is missing, not a list, or a list holding anything but objects.
std::vector<const json::object*> objectList(const json::value* list) {
  std::vector<const json::object*> out;
  if (!list || !list->is_array()) return out;
  for (const auto& v : list->get_array()) {
    if (!v.is_object()) return {};
    out.push_back(&v.get_object());
  }
  return out;
}
}  // namespace mac_desktop_records_detail

std::optional<TrashState> TrashState::fromJson(const json::object& m) {
  auto count = hm::intAt(m, "count");
  if (!count || *count < 0) return std::nullopt;
  auto picture = [&m](std::string_view key) -> KitImage {
    auto text = hm::textAt(m, key);
    auto bytes = text ? corvane::Base64::decode(*text) : std::nullopt;
    return bytes ? ImageCodec::standard().decode(*bytes) : nullptr;
  };
  return TrashState{*count, hm::textAt(m, "name").value_or("Trash"), picture("icon"), picture("fullIcon")};
}

std::optional<ControlCenterState::Network> ControlCenterState::Network::fromJson(const json::object& m) {
  auto name = hm::textAt(m, "name");
  if (!name || name->empty()) return std::nullopt;
  return Network{std::move(*name), hm::boolAt(m, "known").value_or(false), hm::boolAt(m, "secure").value_or(true),
                 hm::boolAt(m, "connected").value_or(false), hm::intAt(m, "bars")};
}

std::optional<ControlCenterState::Device> ControlCenterState::Device::fromJson(const json::object& m) {
  auto name = hm::textAt(m, "name");
  auto address = hm::textAt(m, "address");
  if (!name || !address || address->empty()) return std::nullopt;
  return Device{std::move(*name), std::move(*address), hm::boolAt(m, "connected").value_or(false),
                hm::textAt(m, "kind").value_or("device")};
}

std::string_view ControlCenterState::Device::symbol() const {
  if (kind == "audio") return "headphones";
  if (kind == "keyboard") return "keyboard";
  if (kind == "mouse") return "computermouse";
  if (kind == "phone") return "iphone";
  if (kind == "computer") return "laptopcomputer";
  return "dot.radiowaves.left.and.right";
}

namespace mac_desktop_records_detail {
// The entries of a list of objects that read, in order; nothing when the key is
// missing or its value is not a list of objects only.
template <typename Entry>
std::optional<std::vector<Entry>> entries(const json::object& o, std::string_view key) {
  const auto* list = hm::arrayAt(o, key);
  if (!list) return std::nullopt;
  std::vector<Entry> out;
  out.reserve(list->size());
  for (const auto& v : *list) {
    if (!v.is_object()) return std::nullopt;
    if (auto entry = Entry::fromJson(v.get_object())) out.push_back(std::move(*entry));
  }
  return out;
}
}  // namespace mac_desktop_records_detail

std::optional<ControlCenterState> ControlCenterState::fromJson(const json::object& m) {
  namespace det = mac_desktop_records_detail;
  const auto* wifi = hm::objectAt(m, "wifi");
  const auto* bluetooth = hm::objectAt(m, "bluetooth");
  const auto* sound = hm::objectAt(m, "sound");
  if (!wifi || !bluetooth || !sound) return std::nullopt;
  ControlCenterState state;
  state.wifi = {hm::boolAt(*wifi, "available").value_or(false), hm::boolAt(*wifi, "on").value_or(false),
                hm::textAt(*wifi, "name"), hm::intAt(*wifi, "bars"), det::entries<Network>(*wifi, "networks")};
  state.bluetooth = {hm::boolAt(*bluetooth, "available").value_or(false),
                     hm::boolAt(*bluetooth, "on").value_or(false), det::entries<Device>(*bluetooth, "devices")};
  if (const auto* appearance = hm::objectAt(m, "appearance"))
    state.dark = hm::boolAt(*appearance, "dark").value_or(false);
  static const json::object noPlayer;
  const auto* player = hm::objectAt(m, "player");
  if (!player) player = &noPlayer;
  state.player.app = hm::textAt(*player, "app");
  state.player.title = hm::textAt(*player, "title");
  state.player.artist = hm::textAt(*player, "artist");
  // A cover that is not Base64, or whose bytes are no picture, leaves only the cover out.
  if (auto text = hm::textAt(*player, "artwork"))
    if (auto bytes = corvane::Base64::decode(*text)) state.player.artwork = ImageCodec::standard().decode(*bytes);
  state.player.playing = hm::boolAt(*player, "playing").value_or(false);
  state.sound = {hm::boolAt(*sound, "available").value_or(false), hm::numberAt(*sound, "volume").value_or(0),
                 hm::boolAt(*sound, "muted").value_or(false), hm::textAt(*sound, "output")};
  return state;
}

std::optional<SystemPromptCard> SystemPromptCard::fromJson(const json::object& m) {
  auto id = hm::intAt(m, "id");
  auto width = hm::intAt(m, "width");
  auto height = hm::intAt(m, "height");
  if (!id || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  SystemPromptCard card;
  card.id = *id;
  card.owner = hm::textAt(m, "owner").value_or("");
  card.title = hm::textAt(m, "title").value_or("");
  card.size = {double(*width), double(*height)};
  card.isProtected = hm::boolAt(m, "protected").value_or(false);
  if (auto image = hm::textAt(m, "image")) card.image = corvane::Base64::decode(*image);
  if (auto kind = hm::textAt(m, "kind")) card.kind = promptKindFromRaw(*kind);
  card.basePid = hm::intAt(m, "basePid");
  card.isAbout = hm::boolAt(m, "about").value_or(false);
  card.closeAt = FloatingLayout::closeAt(m.if_contains("closeAt"));
  card.opensLive = hm::boolAt(m, "live").value_or(false);
  card.cornerRadius = hm::numberAt(m, "radius");
  return card;
}

std::vector<SystemPromptCard> SystemPromptCard::upserting(const std::vector<SystemPromptCard>& into) const {
  std::vector<SystemPromptCard> out = into;
  for (auto& c : out)
    if (c.id == id) {
      c = *this;
      return out;
    }
  out.push_back(*this);
  return out;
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

std::optional<SystemDialogChoice> SystemDialogChoice::fromJson(const json::object& o) {
  auto index = hm::intAt(o, "index");
  auto title = hm::textAt(o, "title");
  if (!index || !title || title->empty()) return std::nullopt;
  return SystemDialogChoice{*index, std::move(*title), hm::boolAt(o, "default").value_or(false)};
}

std::optional<SystemDialogCard> SystemDialogCard::fromJson(const json::object& m) {
  auto id = hm::intAt(m, "id");
  if (!id) return std::nullopt;
  SystemDialogCard card{*id, hm::textAt(m, "title").value_or(""), hm::textAt(m, "message").value_or(""), {}};
  for (const auto* button : mac_desktop_records_detail::objectList(m.if_contains("buttons")))
    if (auto choice = SystemDialogChoice::fromJson(*button)) card.choices.push_back(std::move(*choice));
  if (card.choices.empty()) return std::nullopt;
  return card;
}

std::vector<SystemDialogCard> SystemDialogCard::upserting(const std::vector<SystemDialogCard>& into) const {
  std::vector<SystemDialogCard> out = into;
  bool found = false;
  for (auto& c : out)
    if (c.id == id) {
      c = *this;
      found = true;
    }
  if (!found) out.push_back(*this);
  return out;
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

namespace mac_desktop_records_detail {
// Each word (runs between white space and line breaks) with its first letter
// raised and the rest lowered, in any script: a Mac in French says "enregistrer"
// as readily as one in English says "save".
std::string capitalised(std::string_view text) {
  const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  const auto& root = icu::Locale::getRoot();
  icu::UnicodeString out;
  int32_t i = 0;
  while (i < source.length()) {
    const UChar32 c = source.char32At(i);
    const int32_t next = source.moveIndex32(i, 1);
    if (u_isUWhiteSpace(c)) {
      out.append(c);
      i = next;
      continue;
    }
    int32_t end = next;
    while (end < source.length() && !u_isUWhiteSpace(source.char32At(end))) end = source.moveIndex32(end, 1);
    icu::UnicodeString head(source, i, next - i), rest(source, next, end - next);
    head.toTitle(nullptr, root, U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT);
    out.append(head).append(rest.toLower(root));
    i = end;
  }
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}
// A path without its trailing slashes ("/" stays).
std::string_view withoutTrailingSlash(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}
std::string lastComponent(std::string_view path) {
  path = withoutTrailingSlash(path);
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}
std::string parentPath(std::string_view path) {
  path = withoutTrailingSlash(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}
// C0 controls, DEL and the C1 controls as UTF-8 writes them (C2 80 to C2 9F).
bool holdsControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7F) return true;
    if (u == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}
std::string_view trimmedBlank(std::string_view text) { return corvane::jr::trimmed(text); }
}  // namespace mac_desktop_records_detail

std::string FilePanelPrompt::confirmTitle() const {
  if (prompt) return *prompt;
  if (!verb.empty()) return mac_desktop_records_detail::capitalised(verb);
  return mac_desktop_records_detail::capitalised(kind == Kind::save ? "save" : "open");
}

std::string FilePanelChoice::statusLine() const {
  switch (kind) {
    case Kind::choose:
      if (paths.size() == 1)
        return "Choosing \u201C" + mac_desktop_records_detail::lastComponent(paths[0]) + "\u201D on the Mac\u2026";
      return "Choosing " + std::to_string(paths.size()) + " items on the Mac\u2026";
    case Kind::save: return "Saving \u201C" + name + "\u201D on the Mac\u2026";
    case Kind::discard: return "Deleting the document on the Mac\u2026";
    case Kind::cancel: return "Canceling on the Mac\u2026";
    case Kind::video: break;
  }
  return "Opening the Mac panel\u2026";
}

FilePanelStep FilePanelStep::after(const FilePanelOutcome& outcome, const FilePanelChoice& choice) {
  switch (outcome.kind) {
    case FilePanelOutcome::Kind::exists: return {Kind::askReplace, outcome.text, false};
    case FilePanelOutcome::Kind::failed: {
      const bool closes = choice.kind == FilePanelChoice::Kind::cancel || choice.kind == FilePanelChoice::Kind::video;
      return {Kind::explain, outcome.text, closes};
    }
    case FilePanelOutcome::Kind::done: break;
  }
  return {Kind::close, {}, false};
}

bool FilePanelPick::canOpen(const std::vector<FindItem>& items) {
  if (items.empty()) return false;
  std::set<std::string> folders;
  for (const auto& item : items) {
    if (item.kind == FindItem::Kind::volume || item.cloud) return false;
    folders.insert(mac_desktop_records_detail::parentPath(item.path));
  }
  return folders.size() == 1;
}

bool FilePanelPick::canSave(std::string_view name, std::string_view folder, bool writable) {
  if (!writable || folder.empty() || folder.front() != '/') return false;
  const auto trimmed = mac_desktop_records_detail::trimmedBlank(name);
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return false;
  if (name.find('/') != std::string_view::npos || name.size() >= 256) return false;
  return !mac_desktop_records_detail::holdsControl(name);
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
    // The Mac's volume runs from 0 to 1; a level outside it (or not a number) is
    // brought to the nearest end rather than handed on.
    case Kind::volume: return {{"action", "volume"}, {"level", level > 1 ? 1.0 : level > 0 ? level : 0.0}};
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
  for (const auto* o : mac_desktop_records_detail::objectList(list))
    if (auto item = fromJson(*o)) out.push_back(std::move(*item));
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

std::vector<std::vector<MacMenuItem>> menuGroups(const std::vector<MacMenuItem>& items) {
  std::vector<std::vector<MacMenuItem>> groups;
  for (const auto& item : items) {
    if (groups.empty() || item.separatorBefore) groups.emplace_back();
    groups.back().push_back(item);
  }
  return groups;
}

ContextMenuLayout::Point ContextMenuLayout::point(Point fraction, const Rect& in, const std::optional<Rect>& zoomFocus,
                                                  double scale) {
  const Point p{in.x + fraction.x * in.width, in.y + fraction.y * in.height};
  if (!zoomFocus) return p;
  return {scale * (p.x - zoomFocus->x), scale * (p.y - zoomFocus->y)};
}

std::optional<MacContextMenu> ContextMenuAnswer::shows(const Menu& menu, int64_t activeTab) {
  if (menu && menu->tab == activeTab) return menu;
  return std::nullopt;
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

HoldMenuWait::Arrival HoldMenuWait::arrival(int64_t menuTab, Date at) const {
  const auto since = at - sentAt;
  if (menuTab != tab || since < Date::duration::zero()) return Arrival::ignore;
  switch (phase) {
    case Phase::mac: return Arrival::ignore;
    case Phase::waiting: return since < deadline ? Arrival::attach : Arrival::cancel;
    case Phase::fallback: return since <= lateWindow ? Arrival::cancel : Arrival::ignore;
  }
  return Arrival::ignore;
}

namespace mac_desktop_records_detail {
// The corners and height of a caret's bar or field, each a finite number,
// read in one pass; a value that is not an object reads as nothing.
struct CaretBox {
  std::optional<double> x, y, w, h;
};
CaretBox caretBoxOf(const json::value& v) {
  CaretBox box;
  if (!v.is_object()) return box;
  for (const auto& member : v.get_object()) {
    const std::string_view key = member.key();
    if (key.size() != 1) continue;
    switch (key[0]) {
      case 'x': box.x = hm::number(member.value()); break;
      case 'y': box.y = hm::number(member.value()); break;
      case 'w': box.w = hm::number(member.value()); break;
      case 'h': box.h = hm::number(member.value()); break;
      default: break;
    }
  }
  return box;
}
std::optional<TextCaretBar> barOf(const json::value& v) {
  auto box = caretBoxOf(v);
  // A bar of no height, or a field of no size, places nothing on the picture.
  if (!box.x || !box.y || !box.h || *box.h <= 0) return std::nullopt;
  return TextCaretBar{*box.x, *box.y, *box.h};
}
std::optional<TextCaretFrame> frameOf(const json::value& v) {
  auto box = caretBoxOf(v);
  if (!box.x || !box.y || !box.w || !box.h || *box.w <= 0 || *box.h <= 0) return std::nullopt;
  return TextCaretFrame{*box.x, *box.y, *box.w, *box.h};
}
}  // namespace mac_desktop_records_detail

std::optional<TextCaret> TextCaret::fromJson(const json::object& m) {
  // One pass over the members: a caret answer follows every typed key.
  namespace detail = mac_desktop_records_detail;
  std::optional<int64_t> tab, seq;
  bool caretAnswer = false;
  TextCaret caret;
  for (const auto& member : m) {
    const std::string_view key = member.key();
    const json::value& v = member.value();
    if (hm::keyIs(key, "type")) caretAnswer = v.is_string() && v.get_string() == "text_caret";
    else if (hm::keyIs(key, "tab")) tab = hm::integer(v);
    else if (hm::keyIs(key, "seq")) seq = hm::integer(v);
    else if (hm::keyIs(key, "location")) caret.location = hm::integer(v);
    else if (hm::keyIs(key, "length")) caret.length = hm::integer(v);
    else if (hm::keyIs(key, "start")) caret.start = detail::barOf(v);
    else if (hm::keyIs(key, "end")) caret.end = detail::barOf(v);
    else if (hm::keyIs(key, "field")) caret.field = detail::frameOf(v);
  }
  if (!caretAnswer || !tab || !seq) return std::nullopt;
  caret.tab = *tab;
  caret.seq = *seq;
  return caret;
}

std::optional<FocusEvent> FocusEvent::fromJson(const json::object& m, int64_t serial) {
  auto tab = hm::intAt(m, "tab");
  auto editable = hm::boolAt(m, "editable");
  if (hm::textAt(m, "type") != "focus" || !tab || !editable) return std::nullopt;
  return FocusEvent{*tab, *editable, hm::textAt(m, "role").value_or(""), serial, hm::boolAt(m, "touched")};
}

std::optional<TakeoverPrompt> TakeoverPrompt::fromJson(const json::object& m) {
  auto window = hm::intAt(m, "windowId");
  if (hm::textAt(m, "type") != "tab_busy" || !window) return std::nullopt;
  return TakeoverPrompt{*window, takeoverDevice(m)};
}

std::string TakeoverPrompt::title() const {
  if (device == MacTaken::anyDevice) return "This Mac is on another device";
  return "This Mac is on your " + device;
}

std::optional<LidAwakeInfo> LidAwakeInfo::fromJson(const json::object& m) {
  auto on = hm::boolAt(m, "on");
  if (!on) return std::nullopt;
  return LidAwakeInfo{*on, hm::textAt(m, "helper").value_or(std::string(LidAwakeInfo::notRegistered)),
                      hm::boolAt(m, "active").value_or(false),
                      hm::textAt(m, "reason")};
}

namespace {
constexpr std::pair<std::string_view, MicInstallPhase> micInstallPhaseNames[] = {
    {"preparing", MicInstallPhase::preparing},   {"waitingForAdmin", MicInstallPhase::waitingForAdmin},
    {"installing", MicInstallPhase::installing}, {"restartingAudio", MicInstallPhase::restartingAudio},
    {"ready", MicInstallPhase::ready},           {"failed", MicInstallPhase::failed},
    {"cancelled", MicInstallPhase::cancelled}};
}  // namespace

std::string_view micInstallPhaseName(MicInstallPhase phase) {
  for (const auto& [name, value] : micInstallPhaseNames)
    if (value == phase) return name;
  return "";
}

std::optional<MicInstallPhase> micInstallPhaseNamed(std::string_view name) {
  for (const auto& [text, value] : micInstallPhaseNames)
    if (text == name) return value;
  return std::nullopt;
}

std::optional<MicInstallState> MicInstallState::fromJson(const json::object& m) {
  if (hm::textAt(m, "type") != "mic_install_state") return std::nullopt;
  auto state = hm::textAt(m, "state");
  auto phase = state ? micInstallPhaseNamed(*state) : std::nullopt;
  if (!phase) return std::nullopt;
  // Only a failure carries a reason; any other phase's is stray and dropped.
  return MicInstallState{*phase, *phase == MicInstallPhase::failed ? hm::textAt(m, "reason") : std::nullopt};
}

json::object StayAwakeWire::request(bool on) { return {{"type", messageType}, {"on", on}}; }

std::optional<bool> StayAwakeWire::state(const json::object& m) { return hm::boolAt(m, "on"); }

json::object LidAwakeWire::request(bool on) { return {{"type", messageType}, {"on", on}}; }

std::string_view LidAwakeWire::footer(const LidAwakeInfo& info) {
  // Approval matters only while the owner wants the hold; a reason explains a hold let go or
  // never taken whichever way the switch stands.
  if (info.on && info.helper == "requiresApproval")
    return "Approve Wendrel Host on the Mac, in System Settings under Login Items.";
  static constexpr std::pair<std::string_view, std::string_view> reasons[] = {
      {"battery_low", "Let go: the battery is at 10 % or less."},
      {"battery_low_start", "Not holding: the battery is under 15 %."},
      {"hot", "Let go: the Mac is getting hot."},
      {"unknown_charge", "Not holding: the battery charge can't be read."},
      {"refused", "Not holding: the Mac's helper didn't answer. Open Wendrel Host on the Mac."},
      {"helper_unavailable", "Not holding: the Mac's helper didn't answer. Open Wendrel Host on the Mac."}};
  if (info.reason)
    for (const auto& [code, text] : reasons)
      if (code == *info.reason) return text;
  return explainer;
}

MacMenuReply MacMenuReply::from(const json::object& m) {
  if (hm::boolAt(m, "ok") != true) return failed(hm::textAt(m, "error").value_or(std::string(MacMenuReplies::noAnswer)));
  if (hm::textAt(m, "action") != "menus") return done();
  // This host writes the menus under "items"; "menus" is read first where it is sent.
  const auto* list = m.if_contains("menus");
  if (!list) list = m.if_contains("items");
  return menusOf(MacMenuItem::listFrom(list), hm::textAt(m, "app"));
}

void MacMenuReplies::wait(const std::string& id, corvane::HostClock::duration timeout, const Schedule& schedule,
                          const std::function<void()>& sending, Waiter waiter) {
  if (isWaiting(id)) {
    if (waiter) waiter(MacMenuReply::failed(std::string(noAnswer)));
    return;
  }
  const auto token = ++nextToken_;
  waiters_.emplace(id, Waiting{token, std::move(waiter)});
  if (schedule) schedule(timeout, [this, id, token] { expire(id, token); });
  if (sending) sending();
}

void MacMenuReplies::expire(const std::string& id, uint64_t token) {
  auto it = waiters_.find(id);
  if (it == waiters_.end() || it->second.token != token) return;
  auto waiter = std::move(it->second.waiter);
  waiters_.erase(it);
  if (waiter) waiter(MacMenuReply::failed(std::string(tooLong)));
}

bool MacMenuReplies::resolve(const std::string& id, MacMenuReply reply) {
  auto it = waiters_.find(id);
  if (it == waiters_.end()) return false;
  auto waiter = std::move(it->second.waiter);
  waiters_.erase(it);
  if (waiter) waiter(std::move(reply));
  return true;
}

void MacMenuReplies::failAll(const std::string& reason) {
  auto waiting = std::exchange(waiters_, {});
  for (auto& [id, w] : waiting)
    if (w.waiter) w.waiter(MacMenuReply::failed(reason));
}

}  // namespace tethra
