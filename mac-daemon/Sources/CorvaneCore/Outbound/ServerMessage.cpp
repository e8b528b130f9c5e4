// The one place that visits every kind of host message: how each is written.
#include "CorvaneCore/Outbound/ServerMessage.h"

#include <algorithm>
#include <array>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Records/HeavyId.h"
#include "CorvaneCore/Records/WireJson.h"

namespace corvane {

ServerMessage::ServerMessage(ServerMessageKind k) : kind(std::move(k)) {}
ServerMessage::ServerMessage(const ServerMessage&) = default;
ServerMessage::ServerMessage(ServerMessage&&) noexcept = default;
ServerMessage& ServerMessage::operator=(const ServerMessage&) = default;
ServerMessage& ServerMessage::operator=(ServerMessage&&) noexcept = default;
ServerMessage::~ServerMessage() = default;
#define CORVANE_SERVER_KIND_CTOR(Struct) \
  ServerMessage::ServerMessage(sm::Struct k) : kind(std::in_place_type<sm::Struct>, std::move(k)) {}
CORVANE_SERVER_KINDS(CORVANE_SERVER_KIND_CTOR)
#undef CORVANE_SERVER_KIND_CTOR


using boost::json::array;
using boost::json::object;

namespace {

template <class K>
object typed() {
  object o;
  o["type"] = K::type;
  return o;
}

array texts(const std::vector<std::string>& list) {
  array a;
  a.reserve(list.size());
  for (const auto& s : list) a.emplace_back(s);
  return a;
}

array integers(const std::vector<int64_t>& list) {
  array a;
  a.reserve(list.size());
  for (int64_t i : list) a.emplace_back(i);
  return a;
}

template <class T>
void putIf(object& o, std::string_view key, const std::optional<T>& v) {
  if (v) o[key] = *v;
}

// "ok" follows the error: true exactly when there is no error text.
void putOutcome(object& o, const std::optional<std::string>& error) {
  o["ok"] = !error.has_value();
  putIf(o, "error", error);
}

// An answer with "id" and a fixed "ok".
template <class K>
object answer(const std::string& requestId, bool ok) {
  object o = typed<K>();
  o["id"] = requestId;
  o["ok"] = ok;
  return o;
}

// A record's body under the envelope's "type" and request "id".
template <class K>
object identified(object body, const std::string& requestId) {
  body["type"] = K::type;
  body["id"] = requestId;
  return body;
}

// Payload objects that arrive as JSON bytes: anything but an object is empty.
object payloadObject(std::string_view bytes) {
  auto o = jr::parseObject(bytes);
  return o ? std::move(*o) : object{};
}

// The envelope's keys win over the payload's.
object merged(object payload, const object& envelope) {
  for (const auto& kv : envelope) payload[kv.key()] = kv.value();
  return payload;
}

// Content-addressed objects carry the id of their canonical writing; when that
// writing fails the object goes out without "id" (and will not encode anyway).
object withContentId(object fields) {
  if (auto id = HeavyId::of(fields)) fields["id"] = std::move(*id);
  return fields;
}

struct Build {
  object operator()(const sm::Meta& m) const {
    object o = typed<sm::Meta>();
    o["tab"] = m.tab;
    o["width"] = m.width;
    o["height"] = m.height;
    putIf(o, "viewport", m.viewport);
    if (m.macWidth && *m.macWidth > 0) o["macWidth"] = *m.macWidth;
    return o;
  }
  object operator()(const sm::Tabs& m) const {
    object o = typed<sm::Tabs>();
    o["active"] = m.active;
    array items;
    items.reserve(m.items.size());
    for (const auto& t : m.items) items.emplace_back(t.json());
    o["items"] = std::move(items);
    o["mirrored"] = integers(m.mirrored);
    o["rodazi"] = integers(m.rodazi);
    return o;
  }
  object operator()(const sm::Windows& m) const {
    object o = typed<sm::Windows>();
    array items;
    items.reserve(m.items.size());
    for (const auto& w : m.items) items.emplace_back(w.json());
    o["items"] = std::move(items);
    return o;
  }
  template <class K>
  object appList(const K& m, bool apps) const {
    object o = typed<K>();
    array items;
    items.reserve(m.items.size());
    for (const auto& a : m.items) items.emplace_back(apps ? a.appsItem() : a.installedItem());
    o["items"] = std::move(items);
    if (!m.appearance.empty()) o["appearance"] = m.appearance;
    return o;
  }
  object operator()(const sm::Apps& m) const { return appList(m, true); }
  object operator()(const sm::Installed& m) const { return appList(m, false); }
  object operator()(const sm::Desk& m) const { return withContentId(HeavyId::deskFields(m.info)); }
  object operator()(const sm::DeskSame& m) const {
    object o = typed<sm::DeskSame>();
    o["same"] = true;
    o["id"] = m.id;
    return o;
  }
  object operator()(const sm::NativeApps& m) const {
    object o = typed<sm::NativeApps>();
    auto off = m.off;
    std::sort(off.begin(), off.end());
    o["off"] = texts(off);
    return o;
  }
  object operator()(const sm::AuthOk& m) const {
    object o = typed<sm::AuthOk>();
    o["name"] = m.hostName;
    o["agent"] = m.agent;
    if (!m.family.empty()) o["family"] = m.family;
    if (!m.version.empty()) o["version"] = m.version;
    putIf(o, "terminal", m.terminal);
    putIf(o, "iroh", m.iroh);
    putIf(o, "scaleBase", m.scaleBase);
    putIf(o, "macProof", m.macProof);
    putIf(o, "challenge", m.challenge);
    if (!m.capabilities.empty()) o["capabilities"] = texts(m.capabilities);
    return o;
  }
  object operator()(const sm::LockState& m) const {
    object o = typed<sm::LockState>();
    o["locked"] = m.locked;
    o["unlock"] = m.canUnlock;
    return o;
  }
  object operator()(const sm::CursorShape& m) const {
    object o = typed<sm::CursorShape>();
    o["shape"] = m.shape;
    return o;
  }
  object operator()(const sm::TabBusy& m) const {
    object o = typed<sm::TabBusy>();
    o["windowId"] = m.windowId;
    o["device"] = m.device;
    return o;
  }
  template <class K>
  object tabOnly(const K& m) const {
    object o = typed<K>();
    o["tab"] = m.tab;
    return o;
  }
  object operator()(const sm::TabGone& m) const { return tabOnly(m); }
  object operator()(const sm::TabReshaping& m) const { return tabOnly(m); }
  object operator()(const sm::ContextMenuInVideo& m) const { return tabOnly(m); }
  object operator()(const sm::MenusChanged& m) const { return tabOnly(m); }
  object operator()(const sm::WindowShotFailed& m) const {
    object o = typed<sm::WindowShotFailed>();
    o["windowId"] = m.windowId;
    o["seq"] = m.seq;
    o["reason"] = m.reason;
    return o;
  }
  object operator()(const sm::Focus& m) const {
    object o = typed<sm::Focus>();
    o["tab"] = m.tab;
    o["editable"] = m.editable;
    o["role"] = m.role;
    putIf(o, "touched", m.touched);
    return o;
  }
  object operator()(const sm::SelectionTap& m) const {
    object o = typed<sm::SelectionTap>();
    o["tab"] = m.tab;
    o["seq"] = m.seq;
    o["x"] = m.x;
    o["y"] = m.y;
    return o;
  }
  // Kinds whose whole object comes from the owning record's writer.
  object operator()(const sm::UnlockSecretResult& m) const { return m.fields; }
  object operator()(const sm::PrecisionOffer& m) const { return m.fields; }
  object operator()(const sm::PrecisionAnalysis& m) const { return m.fields; }
  object operator()(const sm::TextCaret& m) const { return m.fields; }
  object operator()(const sm::MicInstall& m) const { return m.fields; }
  object operator()(const sm::HostUpdate& m) const { return m.fields; }
  object operator()(const sm::LidAwake& m) const { return m.fields; }
  object operator()(const sm::TerminalState& m) const { return m.fields; }
  object operator()(const sm::Folder& m) const { return m.fields; }
  object operator()(const sm::FilePanel& m) const { return m.fields; }
  object operator()(const sm::SystemPrompt& m) const { return m.fields; }
  object operator()(const sm::SystemDialog& m) const { return m.fields; }
  object operator()(const sm::ContextMenu& m) const { return m.fields; }
  object operator()(const sm::RodaziSetup& m) const { return m.fields; }
  object operator()(const sm::Trash& m) const { return m.info.json(); }
  object operator()(const sm::ControlCenter& m) const { return m.info.json(); }

  template <class K>
  object numbered(const K& m) const {
    object o = typed<K>();
    o["id"] = m.id;
    return o;
  }
  object operator()(const sm::PrecisionGone& m) const { return numbered(m); }
  object operator()(const sm::SystemPromptGone& m) const { return numbered(m); }
  object operator()(const sm::SystemDialogGone& m) const { return numbered(m); }
  object operator()(const sm::ContextMenuGone& m) const { return numbered(m); }

  object operator()(const sm::AgentHolding& m) const {
    object o = typed<sm::AgentHolding>();
    o["windows"] = integers(m.windowIds);
    return o;
  }
  object operator()(const sm::AgentWindows& m) const {
    object o = typed<sm::AgentWindows>();
    array items;
    items.reserve(m.items.size());
    for (const auto& w : m.items) items.emplace_back(w.json());
    o["items"] = std::move(items);
    return o;
  }
  object operator()(const sm::AgentPointer& m) const {
    object o = typed<sm::AgentPointer>();
    o["tab"] = m.tab;
    o["x"] = m.x;
    o["y"] = m.y;
    o["action"] = AgentPointerActions::rawValue(m.action);
    o["facing"] = rawValue(m.facing);
    if (m.glideMs > 0) o["glide"] = m.glideMs;
    return o;
  }
  object operator()(const sm::MacTaken& m) const {
    object o = typed<sm::MacTaken>();
    o["device"] = m.device;
    return o;
  }
  object operator()(const sm::Wallpaper& m) const {
    object o = typed<sm::Wallpaper>();
    o["image"] = m.image;
    o["id"] = HeavyId::ofText(m.image);
    return o;
  }
  object operator()(const sm::Mic& m) const {
    object o = typed<sm::Mic>();
    o["live"] = m.live;
    return o;
  }
  object operator()(const sm::StayAwake& m) const {
    object o = typed<sm::StayAwake>();
    o["on"] = m.on;
    return o;
  }
  object operator()(const sm::Error& m) const {
    object o = typed<sm::Error>();
    o["message"] = m.message;
    return o;
  }
  object operator()(const sm::AgentEvent& m) const {
    object o = typed<sm::AgentEvent>();
    o["kind"] = AgentEventKinds::rawValue(m.kind);
    putIf(o, "text", m.text);
    putIf(o, "image", m.image);
    putIf(o, "id", m.id);
    if (!m.options.empty()) o["options"] = texts(m.options);
    return o;
  }
  object operator()(const sm::AgentCard& m) const {
    object o = typed<sm::AgentCard>();
    o["kind"] = "card";
    o["card"] = m.card;
    return o;
  }
  object operator()(const sm::AgentShareResult& m) const {
    object o = typed<sm::AgentShareResult>();
    o["id"] = m.requestId;
    putOutcome(o, m.error);
    putIf(o, "card", m.card);
    return o;
  }
  template <class K>
  object outcome(const K& m) const {
    object o = typed<K>();
    o["id"] = m.requestId;
    putOutcome(o, m.error);
    return o;
  }
  object operator()(const sm::AgentOpenFileResult& m) const { return outcome(m); }
  object operator()(const sm::AgentShowFolderResult& m) const { return outcome(m); }
  object operator()(const sm::EjectResult& m) const { return outcome(m); }
  object operator()(const sm::TrashResult& m) const { return outcome(m); }
  object operator()(const sm::ControlResult& m) const { return outcome(m); }

  object operator()(const sm::File& m) const {
    object o = answer<sm::File>(m.requestId, true);
    o["name"] = m.name;
    o["mime"] = m.mime;
    o["size"] = static_cast<int64_t>(m.data.size());
    o["data"] = Base64::encode(m.data);
    return o;
  }
  object operator()(const sm::FileError& m) const {
    object o = answer<sm::FileError>(m.requestId, false);
    o["error"] = m.error;
    return o;
  }
  object operator()(const sm::FilePart& m) const {
    object o = answer<sm::FilePart>(m.requestId, true);
    o["name"] = m.name;
    o["mime"] = m.mime;
    o["size"] = m.size;
    o["offset"] = m.offset;
    o["data"] = Base64::encode(m.data);
    return o;
  }
  object operator()(const sm::FilePartError& m) const {
    object o = answer<sm::FilePartError>(m.requestId, false);
    o["offset"] = m.offset;
    o["error"] = m.error;
    return o;
  }
  object operator()(const sm::Shelved& m) const {
    object o = typed<sm::Shelved>();
    o["id"] = m.requestId;
    putOutcome(o, m.error);
    putIf(o, "card", m.card);
    return o;
  }
  object operator()(const sm::FolderError& m) const {
    object o = answer<sm::FolderError>(m.requestId, false);
    o["error"] = m.error;
    return o;
  }
  object operator()(const sm::FolderChanged& m) const {
    object o = typed<sm::FolderChanged>();
    o["path"] = m.path;
    return o;
  }
  object operator()(const sm::Thumbnails& m) const {
    object o = typed<sm::Thumbnails>();
    o["id"] = m.requestId;
    object items;
    items.reserve(m.items.size());
    for (const auto& [path, thumb] : m.items) items[path] = thumb;
    o["items"] = std::move(items);
    return o;
  }
  object operator()(const sm::ItemInfo& m) const {
    object o = answer<sm::ItemInfo>(m.requestId, true);
    o["item"] = m.item;
    return o;
  }
  object operator()(const sm::ItemInfoError& m) const {
    object o = answer<sm::ItemInfoError>(m.requestId, false);
    o["error"] = m.error;
    return o;
  }
  object operator()(const sm::FileResult& m) const {
    object o = typed<sm::FileResult>();
    o["id"] = m.requestId;
    putOutcome(o, m.error);
    putIf(o, "path", m.path);
    return o;
  }
  object operator()(const sm::FileProgress& m) const {
    object o = typed<sm::FileProgress>();
    o["id"] = m.requestId;
    o["path"] = m.path;
    o["percent"] = m.percent;
    return o;
  }
  object operator()(const sm::FilePutResult& m) const {
    object o = typed<sm::FilePutResult>();
    o["id"] = m.requestId;
    putOutcome(o, m.error);
    o["next"] = m.next;
    putIf(o, "path", m.path);
    return o;
  }
  object operator()(const sm::Ridirir& m) const {
    object envelope = answer<sm::Ridirir>(m.requestId, true);
    envelope["kind"] = m.kind;
    return merged(payloadObject(m.payload), envelope);
  }
  object operator()(const sm::RidirirError& m) const {
    object o = answer<sm::RidirirError>(m.requestId, false);
    o["error"] = m.error;
    return o;
  }
  object operator()(const sm::RidirirChanged& m) const {
    object o = typed<sm::RidirirChanged>();
    o["session"] = m.session;
    return o;
  }
  object operator()(const sm::RidirirSetup& m) const {
    object envelope = typed<sm::RidirirSetup>();
    envelope["ok"] = true;
    envelope["kind"] = "setup";
    object o = merged(m.fields, envelope);
    if (m.requestId) o["id"] = *m.requestId;
    return o;
  }
  object operator()(const sm::RidirirEvent& m) const {
    object envelope = typed<sm::RidirirEvent>();
    envelope["kind"] = m.kind;
    return merged(payloadObject(m.payload), envelope);
  }
  object operator()(const sm::Terminal& m) const { return merged(m.event, typed<sm::Terminal>()); }
  object operator()(const sm::AgentAnswer& m) const {
    object o = typed<sm::AgentAnswer>();
    o["id"] = m.questionId;
    o["text"] = m.text;
    return o;
  }
  object operator()(const sm::Personal& m) const { return identified<sm::Personal>(m.result, m.requestId); }
  object operator()(const sm::Ax& m) const { return identified<sm::Ax>(m.result.json(), m.requestId); }
  object operator()(const sm::Judge& m) const { return identified<sm::Judge>(m.result.json(), m.requestId); }
  object operator()(const sm::VoiceSession& m) const {
    return identified<sm::VoiceSession>(m.result.json(), m.requestId);
  }
  object operator()(const sm::WidgetCredential& m) const {
    return identified<sm::WidgetCredential>(m.result.json(), m.requestId);
  }
  object operator()(const sm::AgentHistory& m) const {
    return withContentId(HeavyId::historyFields(m.history, m.mode, m.freeUntil));
  }
  object operator()(const sm::AgentHistorySame& m) const {
    object o = typed<sm::AgentHistorySame>();
    o["same"] = true;
    o["id"] = m.id;
    putIf(o, "mode", m.mode);
    putIf(o, "freeUntil", m.freeUntil);
    return o;
  }
  object operator()(const sm::AgentConversations& m) const {
    object o = typed<sm::AgentConversations>();
    array list;
    list.reserve(m.conversations.size());
    for (const auto& c : m.conversations) list.emplace_back(c.json());
    o["conversations"] = std::move(list);
    putIf(o, "query", m.query);
    putIf(o, "note", m.note);
    return o;
  }
  object operator()(const sm::AgentConversation& m) const {
    object o = typed<sm::AgentConversation>();
    o["id"] = m.id;
    array lines;
    lines.reserve(m.lines.size());
    for (const auto& l : m.lines) lines.emplace_back(l.json());
    o["lines"] = std::move(lines);
    if (!m.items.empty()) {
      array items;
      items.reserve(m.items.size());
      for (const auto& item : m.items) items.emplace_back(item.json(sm::AgentConversation::after(item.at, m.lines)));
      o["items"] = std::move(items);
    }
    return o;
  }
  object operator()(const sm::AgentConversationsChanged& m) const {
    object o = typed<sm::AgentConversationsChanged>();
    o["ids"] = texts(m.ids);
    putIf(o, "error", m.error);
    return o;
  }
  object operator()(const sm::OpenFailed& m) const {
    object o = typed<sm::OpenFailed>();
    o["id"] = m.requestId;
    o["reason"] = m.reason;
    putIf(o, "bundleId", m.bundleId);
    putIf(o, "windowId", m.windowId);
    return o;
  }
  object operator()(const sm::ClipboardResult& m) const {
    object o = typed<sm::ClipboardResult>();
    o["id"] = m.requestId;
    putOutcome(o, m.error);
    putIf(o, "text", m.text);
    putIf(o, "count", m.count);
    putIf(o, "item", m.item);
    return o;
  }
  object operator()(const sm::FilePanelClosed& m) const {
    object o = typed<sm::FilePanelClosed>();
    o["panel"] = m.panel;
    return o;
  }
  object operator()(const sm::ContextMenuItems& m) const {
    object o = typed<sm::ContextMenuItems>();
    o["id"] = m.id;
    o["path"] = texts(m.path);
    boost::json::array items;
    items.reserve(m.items.size());
    for (const auto& item : m.items) items.emplace_back(item.json());
    o["items"] = std::move(items);
    return o;
  }
  object operator()(const sm::FilePanelResult& m) const {
    object o = typed<sm::FilePanelResult>();
    o["id"] = m.requestId;
    putOutcome(o, m.error);
    putIf(o, "panel", m.panel);
    putIf(o, "question", m.question);
    return o;
  }
  object operator()(const sm::ClipboardPutResult& m) const {
    object o = typed<sm::ClipboardPutResult>();
    o["id"] = m.requestId;
    o["next"] = m.next;
    putIf(o, "error", m.error);
    return o;
  }
  object operator()(const sm::Clipboard& m) const {
    object o = typed<sm::Clipboard>();
    o["count"] = m.count;
    putIf(o, "text", m.text);
    if (m.initial) o["initial"] = true;
    putIf(o, "item", m.item);
    if (m.remote) o["remote"] = true;
    return o;
  }
  object operator()(const sm::ItemsTrashed& m) const {
    object o = typed<sm::ItemsTrashed>();
    o["id"] = m.requestId;
    o["ok"] = m.failed.empty();
    o["failed"] = texts(m.failed);
    return o;
  }
  object operator()(const sm::OwnerPresence& m) const {
    object o = typed<sm::OwnerPresence>();
    o["away"] = m.away;
    return o;
  }
  object operator()(const sm::Permission& m) const {
    object o = typed<sm::Permission>();
    o["kind"] = m.kind;
    o["state"] = m.state;
    return o;
  }
  object operator()(const sm::DesktopShape& m) const {
    object o = typed<sm::DesktopShape>();
    o["on"] = m.on;
    return o;
  }
  object operator()(const sm::LocalYield& m) const {
    object o = typed<sm::LocalYield>();
    o["seconds"] = m.seconds;
    return o;
  }
  object operator()(const sm::LocalMirroring& m) const {
    object o = typed<sm::LocalMirroring>();
    o["active"] = m.active;
    return o;
  }
  object operator()(const sm::VoiceMoved& m) const {
    object o = typed<sm::VoiceMoved>();
    o["device"] = m.device;
    return o;
  }
  object operator()(const sm::Voiceprint& m) const {
    object o = typed<sm::Voiceprint>();
    putIf(o, "print", m.print);
    return o;
  }
  object operator()(const sm::DockOrder& m) const {
    object o = typed<sm::DockOrder>();
    o["order"] = texts(m.order);
    return o;
  }
  object operator()(const sm::AppOpening& m) const {
    object o = typed<sm::AppOpening>();
    o["name"] = m.name;
    putIf(o, "bundleId", m.bundleId);
    if (m.done) o["done"] = true;
    return o;
  }
  object operator()(const sm::PairChallenge& m) const {
    object o = typed<sm::PairChallenge>();
    o["nonce"] = Base64::encode(m.nonce);
    o["proof"] = Base64::encode(m.proof);
    return o;
  }
  object operator()(const sm::PairRefused& m) const {
    object o = typed<sm::PairRefused>();
    o["reason"] = m.reason;
    return o;
  }
  object operator()(const sm::PairOk& m) const {
    object o = typed<sm::PairOk>();
    o["token"] = m.token;
    o["host"] = m.hosts.empty() ? std::string() : m.hosts.front();
    o["hosts"] = texts(m.hosts);
    o["port"] = m.port;
    o["fp"] = m.fingerprint;
    o["name"] = m.name;
    return o;
  }
};

// Hot kinds written straight into the output without building an object first.
// Each writes exactly what `Build` gives for it (the tests compare both).
struct Fast {
  std::string& out;

  template <class K>
  std::optional<bool> operator()(const K&) const {
    return std::nullopt;
  }

  std::optional<bool> operator()(const sm::Meta& m) const {
    WireJson::ObjectWriter w(out);
    w.text("type", sm::Meta::type);
    w.integer("tab", m.tab);
    w.integer("width", m.width);
    w.integer("height", m.height);
    if (m.viewport) w.integer("viewport", *m.viewport);
    if (m.macWidth && *m.macWidth > 0) w.integer("macWidth", *m.macWidth);
    return w.close();
  }
  std::optional<bool> operator()(const sm::Tabs& m) const {
    out.reserve(96 + m.items.size() * 320 + (m.mirrored.size() + m.rodazi.size()) * 8);
    WireJson::ObjectWriter w(out);
    w.text("type", sm::Tabs::type);
    w.integer("active", m.active);
    std::string& items = w.raw("items");
    items += '[';
    for (std::size_t i = 0; i < m.items.size(); ++i) {
      if (i) items += ',';
      if (!m.items[i].write(items)) w.fail();
    }
    items += ']';
    w.integers("mirrored", m.mirrored);
    w.integers("rodazi", m.rodazi);
    return w.close();
  }
  template <class K>
  std::optional<bool> outcome(const K& m) const {
    WireJson::ObjectWriter w(out);
    w.text("type", K::type);
    w.text("id", m.requestId);
    w.flag("ok", !m.error);
    if (m.error) w.text("error", *m.error);
    return w.close();
  }
  std::optional<bool> operator()(const sm::ControlResult& m) const { return outcome(m); }
  std::optional<bool> operator()(const sm::TrashResult& m) const { return outcome(m); }
  std::optional<bool> operator()(const sm::EjectResult& m) const { return outcome(m); }
  std::optional<bool> operator()(const sm::AgentOpenFileResult& m) const { return outcome(m); }
  std::optional<bool> operator()(const sm::AgentShowFolderResult& m) const { return outcome(m); }
  std::optional<bool> operator()(const sm::FilePutResult& m) const {
    WireJson::ObjectWriter w(out);
    w.text("type", sm::FilePutResult::type);
    w.text("id", m.requestId);
    w.flag("ok", !m.error);
    w.integer("next", m.next);
    if (m.path) w.text("path", *m.path);
    if (m.error) w.text("error", *m.error);
    return w.close();
  }
  std::optional<bool> operator()(const sm::ClipboardPutResult& m) const {
    WireJson::ObjectWriter w(out);
    w.text("type", sm::ClipboardPutResult::type);
    w.text("id", m.requestId);
    w.integer("next", m.next);
    if (m.error) w.text("error", *m.error);
    return w.close();
  }
};

constexpr std::array<std::string_view, ServerMessage::kindCount> kKindNames{
    "meta", "tabs", "windows", "apps", "installed", "desk", "deskSame", "nativeApps", "authOk", "lockState",
    "unlockSecretResult", "cursorShape", "tabBusy", "tabGone", "tabReshaping", "windowShotFailed", "focus",
    "selectionTap", "precisionOffer", "precisionAnalysis", "precisionGone", "textCaret", "agentHolding",
    "agentWindows", "agentPointer", "macTaken", "wallpaper", "mic", "micInstall", "hostUpdate", "stayAwake",
    "lidAwake", "terminalState", "error", "agentEvent", "agentCard", "agentShareResult", "agentOpenFileResult",
    "agentShowFolderResult", "file", "fileError", "filePart", "filePartError", "shelved", "folder", "folderError",
    "folderChanged", "thumbnails", "itemInfo", "itemInfoError", "fileResult", "fileProgress", "ejectResult",
    "filePutResult", "ridirir", "ridirirError", "ridirirChanged", "ridirirSetup", "ridirirEvent", "terminal",
    "agentAnswer", "personal", "ax", "judge", "agentHistory", "agentHistorySame", "agentConversations",
    "agentConversation", "agentConversationsChanged", "openFailed", "trash", "trashResult", "controlCenter",
    "controlResult", "clipboardResult", "filePanel", "filePanelClosed", "systemPrompt", "systemPromptGone",
    "systemDialog", "systemDialogGone", "contextMenu", "contextMenuGone", "contextMenuInVideo", "contextMenuItems",
    "filePanelResult", "clipboardPutResult", "clipboard", "itemsTrashed", "rodaziSetup", "voiceSession",
    "widgetCredential", "ownerPresence", "permission", "menusChanged", "desktopShape", "localYield",
    "localMirroring", "voiceMoved", "voiceprint", "dockOrder", "appOpening", "pairChallenge", "pairRefused",
    "pairOk",
};

}  // namespace

int64_t sm::AgentConversation::after(HostClock::WallTime at, const std::vector<AgentConversationLine>& lines) {
  return AgentConversationPlacement::after(at, lines);
}

std::string_view ServerMessage::type() const {
  return kind.visit([](const auto& k) { return std::decay_t<decltype(k)>::type; });
}

std::string_view ServerMessage::kindName() const { return kKindNames[kind.index()]; }

object ServerMessage::json() const { return kind.visit(Build{}); }

std::optional<std::string> ServerMessage::encode() const {
  std::string out;
  out.reserve(128);
  if (auto written = kind.visit(Fast{out})) {
    if (!*written) return std::nullopt;
    return out;
  }
  return WireJson::write(json());
}

std::optional<std::string> encodeOrLog(const ServerMessage& m, const std::function<void(std::string_view)>& log) {
  auto bytes = m.encode();
  if (!bytes && log) {
    std::string line = "mensagem não enviada · ";
    line += m.type();
    line += " · número não finito";
    log(line);
  }
  return bytes;
}

}  // namespace corvane
