#include "Describe.h"

#include <boost/json/array.hpp>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/IsoDate.h"

namespace corvane::wiretest {

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

// Every overload is declared before the templates that call them.
value J(bool v);
value J(int64_t v);
value J(double v);
value J(const std::string& v);
value J(const std::vector<uint8_t>& v);
value J(HostClock::WallTime t);
value J(KeyModifier m);
value J(DragPhase p);
value J(ScrollPhase p);
value J(VideoCodec c);
value J(ViewerFeature::Value f);
value J(PrecisionTouchKind::Value k);
value J(corvane::AgentCard::Kind::Value k);
value J(AgentEventKind k);
value J(StreamQuality q);
value J(corvane::WindowPlace p);
value J(FolderSort s);
value J(const TerminalSessionName& n);
value J(const HeavyHave& h);
value J(const DeviceNetwork& n);
value J(const StreamLimits& l);
value J(const ScrollLift& l);
value J(const PrecisionTouchFinger& f);
value J(const TextCaretRequest& r);
value J(const WindowShotRequest& r);
value J(const FolderRequest& r);
value J(const PanelRect& r);
value J(const AXFrame& f);
value J(const TerminalSize& s);
value J(const TerminalAck& a);
value J(const std::map<TerminalSessionName, TerminalAck>& m);
value J(const corvane::AgentCard& c);
value J(const PushDevice& d);
value J(const OwnerVoiceprint& p);
value J(const EventDraft& d);
value J(const ReminderDraft& d);
value J(const ControlAction& a);
value J(const ClipboardAction& a);
value J(const FileOperation& op);
value J(const FilePutPart& p);
value J(const FilePanelAction& a);
value J(const TerminalRequest& r);
value J(const RidirirRequest& r);
value J(const AXRequest& r);
value J(const JudgeRequest& r);
value J(const PersonalRequest& r);
value J(const VoiceprintCommand& c);

value J(bool v) { return v; }
value J(int64_t v) { return v; }
value J(double v) { return v; }
value J(const std::string& v) { return boost::json::string(v); }
value J(const std::vector<uint8_t>& v) { return boost::json::string("b64:" + Base64::encode(v)); }
value J(HostClock::WallTime t) { return boost::json::string(IsoDate::formatMillis(t)); }
value J(KeyModifier m) { return boost::json::string(m.raw()); }
value J(DragPhase p) { return boost::json::string(rawValue(p)); }
value J(ScrollPhase p) { return boost::json::string(rawValue(p)); }
value J(VideoCodec c) { return boost::json::string(VideoCodecs::rawValue(c)); }
value J(ViewerFeature::Value f) { return boost::json::string(ViewerFeature(f).raw()); }
value J(PrecisionTouchKind::Value k) { return boost::json::string(PrecisionTouchKind(k).raw()); }
value J(corvane::AgentCard::Kind::Value k) { return boost::json::string(corvane::AgentCard::Kind(k).raw()); }
value J(AgentEventKind k) { return boost::json::string(AgentEventKinds::rawValue(k)); }
value J(StreamQuality q) { return boost::json::string(q.raw()); }
value J(corvane::WindowPlace p) { return boost::json::string(p.raw()); }
value J(FolderSort s) { return boost::json::string(s.raw()); }
value J(const TerminalSessionName& n) { return boost::json::string(n.text()); }

template <class T>
value J(const std::optional<T>& v) {
  return v ? J(*v) : value(nullptr);
}
template <class T>
value J(const std::vector<T>& v) {
  array a;
  for (const auto& e : v) a.push_back(J(e));
  return a;
}
template <class T>
value J(const std::set<T>& v) {
  array a;
  for (const auto& e : v) a.push_back(J(e));
  return a;
}
template <class V>
value J(const std::map<std::string, V>& m) {
  object o;
  for (const auto& [k, v] : m) o[k] = J(v);
  return o;
}

// Nested records.
value J(const HeavyHave& h) { return object{{"wallpaper", J(h.wallpaper)}, {"history", J(h.history)}}; }
value J(const DeviceNetwork& n) {
  return object{{"interface", DeviceNetwork::raw(n.interface)}, {"expensive", n.isExpensive},
                {"constrained", n.isConstrained}, {"ipv4", n.hasIPv4}, {"ipv6", n.hasIPv6}};
}
value J(const StreamLimits& l) {
  return object{{"maxKbps", J(l.maxKbps)}, {"maxFps", J(l.maxFps)}, {"resolution", l.resolution},
                {"priority", l.priority.raw()}, {"wantsAuto", l.wantsAuto}};
}
value J(const ScrollLift& l) { return object{{"x", l.x}, {"y", l.y}}; }
value J(const PrecisionTouchFinger& f) {
  return object{{"sigma", f.sigma}, {"required", f.required}, {"displayScale", f.displayScale}, {"skipped", J(f.skipped)}};
}
value J(const TextCaretRequest& r) { return object{{"seq", r.seq}, {"delayMs", r.delayMs}}; }
value J(const WindowShotRequest& r) { return object{{"seq", r.seq}, {"windowIds", J(r.windowIds)}, {"width", r.width}}; }
value J(const FolderRequest& r) {
  return object{{"path", r.path},     {"sort", J(r.sort)},     {"ascending", J(r.ascending)},
                {"page", r.page},     {"filter", J(r.filter)}, {"watches", r.watches}};
}
value J(const PanelRect& r) { return array{r.x, r.y, r.width, r.height}; }
value J(const AXFrame& f) { return f.json(); }
value J(const TerminalSize& s) { return object{{"cols", s.cols}, {"rows", s.rows}}; }
value J(const TerminalAck& a) { return array{static_cast<int64_t>(a.generation), a.offset}; }
value J(const std::map<TerminalSessionName, TerminalAck>& m) {
  object o;
  for (const auto& [k, v] : m) o[k.text()] = J(v);
  return o;
}
value J(const corvane::AgentCard& c) { return c.json(); }
value J(const PushDevice& d) { return d.json(); }
value J(const OwnerVoiceprint& p) {
  return object{{"id", p.id},           {"anchorSize", p.anchor.size()}, {"currentSize", p.current.size()},
                {"learned", p.learned}, {"created", p.created},          {"device", J(p.device)},
                {"account", J(p.account)}};
}
value J(const EventDraft& d) {
  return object{{"calendar", J(d.calendar)}, {"title", d.title},      {"start", J(d.start)}, {"end", J(d.end)},
                {"allDay", d.allDay},        {"location", J(d.location)}, {"notes", J(d.notes)}};
}
value J(const ReminderDraft& d) {
  return object{{"list", J(d.list)}, {"title", d.title}, {"due", J(d.due)}, {"notes", J(d.notes)}, {"dueHasTime", d.dueHasTime}};
}

// Closed sets rendered as {"case": <index name>, fields...}.
template <class... Ts, class F>
value cases(const std::variant<Ts...>& v, std::string_view name, F fields) {
  object o = std::visit(fields, v);
  o["case"] = name;
  return o;
}

value J(const ControlAction& a) {
  using C = ControlAction;
  return cases(a.value, a.action(), [](const auto& x) -> object {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, C::Wifi> || std::is_same_v<T, C::Bluetooth> || std::is_same_v<T, C::Mute>) return {{"on", x.on}};
    else if constexpr (std::is_same_v<T, C::Appearance>) return {{"dark", x.dark}};
    else if constexpr (std::is_same_v<T, C::Player>) return {{"command", ControlAction::rawValue(x.command)}};
    else if constexpr (std::is_same_v<T, C::Volume>) return {{"level", x.level}};
    else if constexpr (std::is_same_v<T, C::WifiJoin>) return {{"name", x.name}};
    else if constexpr (std::is_same_v<T, C::BluetoothConnect>) return {{"address", x.address}, {"on", x.on}};
    else return {};
  });
}

value J(const ClipboardAction& a) {
  using C = ClipboardAction;
  return cases(a.value, a.label(), [](const auto& x) -> object {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, C::Paste>) return {{"text", J(x.text)}};
    else if constexpr (std::is_same_v<T, C::PasteUpload>) return {{"upload", x.upload}};
    else if constexpr (std::is_same_v<T, C::CopyFiles>) return {{"paths", J(x.paths)}};
    else return {};
  });
}

value J(const FileOperation& op) {
  using C = FileOperation;
  return cases(op.value, op.label(), [](const auto& x) -> object {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, C::Rename>) return {{"path", x.path}, {"name", x.name}};
    else if constexpr (std::is_same_v<T, C::Move>) return {{"paths", J(x.paths)}, {"to", x.to}};
    else if constexpr (std::is_same_v<T, C::NewFolder>) return {{"in", x.in}, {"name", J(x.name)}};
    else if constexpr (std::is_same_v<T, C::Download>) return {{"path", x.path}};
    else if constexpr (std::is_same_v<T, C::Paste>) return {{"in", x.in}};
    else return {{"paths", J(x.paths)}};
  });
}

value J(const FilePutPart& p) {
  return object{{"id", p.id}, {"folder", p.folder}, {"name", p.name}, {"size", p.size}, {"offset", p.offset}, {"data", J(p.data)}};
}

value J(const FilePanelAction& a) {
  using C = FilePanelAction;
  return cases(a.value, a.name(), [](const auto& x) -> object {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, C::Choose>) return {{"paths", J(x.paths)}};
    else if constexpr (std::is_same_v<T, C::Save>) return {{"directory", x.directory}, {"name", x.name}, {"replace", x.replace}};
    else return {};
  });
}

value J(const TerminalRequest& r) {
  using C = TerminalRequest;
  static constexpr std::string_view names[] = {"open", "attach", "detach", "input", "resize", "ack", "close", "show", "list"};
  return cases(r.value, names[r.value.index()], [](const auto& x) -> object {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, C::Open>) return {{"token", x.token}, {"size", J(x.size)}, {"cwd", J(x.cwd)}};
    else if constexpr (std::is_same_v<T, C::Attach>) return {{"session", J(x.session)}, {"size", J(x.size)}, {"have", x.have}};
    else if constexpr (std::is_same_v<T, C::Input>) return {{"session", J(x.session)}, {"bytes", J(x.bytes)}};
    else if constexpr (std::is_same_v<T, C::Resize>) return {{"session", J(x.session)}, {"size", J(x.size)}};
    else if constexpr (std::is_same_v<T, C::Ack>) return {{"acks", J(x.acks)}};
    else if constexpr (std::is_same_v<T, C::List>) return {};
    else return {{"session", J(x.session)}};
  });
}

value J(const RidirirRequest& r) {
  using C = RidirirRequest;
  static constexpr std::string_view names[] = {"list", "open", "say", "answer", "stop", "mode",
                                               "fork", "post", "notify", "setup", "install", "close"};
  return cases(r.value, names[r.value.index()], [](const auto& x) -> object {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, C::List>) return {{"limit", J(x.limit)}};
    else if constexpr (std::is_same_v<T, C::Open>) return {{"session", x.session}, {"before", J(x.before)}, {"limit", J(x.limit)}};
    else if constexpr (std::is_same_v<T, C::Say>) return {{"session", J(x.session)}, {"cwd", J(x.cwd)}, {"text", x.text}, {"mode", J(x.mode)}};
    else if constexpr (std::is_same_v<T, C::Answer>) return {{"request", x.request}, {"decision", x.decision}, {"message", J(x.message)}, {"answers", J(x.answers)}};
    else if constexpr (std::is_same_v<T, C::Mode>) return {{"session", x.session}, {"mode", x.mode}};
    else if constexpr (std::is_same_v<T, C::Post>) return {{"session", x.session}, {"text", x.text}};
    else if constexpr (std::is_same_v<T, C::Notify>) return {{"session", x.session}, {"on", x.on}};
    else if constexpr (std::is_same_v<T, C::Stop> || std::is_same_v<T, C::Fork>) return {{"session", x.session}};
    else return {};
  });
}

value J(const AXRequest& r) {
  using C = AXRequest;
  return cases(r.value, r.label(), [](const auto& x) -> object {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, C::SetValue>) return {{"tab", x.tab}, {"element", x.element}, {"value", x.value}};
    else if constexpr (std::is_same_v<T, C::Press>) return {{"tab", x.tab}, {"element", x.element}};
    else if constexpr (std::is_same_v<T, C::Menus>) return {{"tab", J(x.tab)}, {"app", J(x.app)}, {"only", J(x.only)}, {"titles", x.titles}};
    else if constexpr (std::is_same_v<T, C::Menu>) return {{"tab", J(x.tab)}, {"app", J(x.app)}, {"path", J(x.path)}};
    else if constexpr (std::is_same_v<T, C::Changes>) return {{"tab", x.tab}, {"since", x.since}, {"tree", x.tree}, {"consume", x.consume}, {"effect", x.effect.rawValue}};
    else if constexpr (std::is_same_v<T, C::Text>) return {{"tab", x.tab}, {"region", J(x.region)}};
    else return {{"tab", x.tab}};
  });
}

value J(const JudgeRequest& r) {
  using C = JudgeRequest;
  static constexpr std::string_view names[] = {"noul", "turn", "status"};
  return cases(r.value, names[r.value.index()], [](const auto& x) -> object {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, C::Noul>) return {{"state", x.state}, {"question", x.question}};
    else return {};
  });
}

value J(const PersonalRequest& r) {
  using C = PersonalRequest;
  return cases(r.value, r.label(), [](const auto& x) -> object {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, C::Events>) return {{"from", J(x.from)}, {"to", J(x.to)}, {"calendar", J(x.calendar)}};
    else if constexpr (std::is_same_v<T, C::CreateEvent> || std::is_same_v<T, C::CreateReminder>) return {{"draft", J(x.draft)}};
    else if constexpr (std::is_same_v<T, C::Reminders>) return {{"list", J(x.list)}, {"includeCompleted", x.includeCompleted}};
    else if constexpr (std::is_same_v<T, C::DeleteEvent> || std::is_same_v<T, C::CompleteReminder> || std::is_same_v<T, C::DeleteReminder>) return {{"id", x.id}};
    else return {};
  });
}

value J(const VoiceprintCommand& c) {
  using C = VoiceprintCommand;
  static constexpr std::string_view names[] = {"set", "clear"};
  return cases(c.value, names[c.value.index()], [](const auto& x) -> object {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, C::Set>) return {{"print", J(x.print)}};
    else return {{"id", x.id}};
  });
}

#define F(field) o[#field] = J(m.field)

object fields(const client::Hello& m) {
  object o;
  F(token); F(screenWidth); F(screenHeight); F(protocolVersion); F(device); F(deviceId); F(role); F(paused);
  F(have); F(clientId); F(proof); F(nonce); F(contextMenus);
  return o;
}
object fields(const client::DeviceProof& m) { object o; F(signature); return o; }
object fields(const client::PairHello& m) { object o; F(id); F(nonce); return o; }
object fields(const client::PairProof& m) { object o; F(proof); return o; }
object fields(const client::PairRequest& m) { object o; F(device); return o; }
object fields(const client::ViewerInfo& m) { object o; F(maxFps); F(codecs); F(features); return o; }
object fields(const client::Net& m) { object o; F(network); return o; }
object fields(const client::Quality& m) { object o; F(mode); return o; }
object fields(const client::Limits& m) { object o; F(limits); return o; }
object fields(const client::Presence& m) { object o; F(foreground); return o; }
object fields(const client::Tap& m) { object o; F(x); F(y); F(clicks); F(modifiers); F(menuSeq); return o; }
object fields(const client::Move& m) { object o; F(x); F(y); return o; }
object fields(const client::LongPress& m) { object o; F(x); F(y); return o; }
object fields(const client::Hold& m) { object o; F(x); F(y); return o; }
object fields(const client::Drag& m) { object o; F(phase); F(x); F(y); F(modifiers); return o; }
object fields(const client::Scroll& m) { object o; F(x); F(y); F(dx); F(dy); F(phase); F(momentum); F(lift); return o; }
object fields(const client::Zoom& m) { object o; F(x); F(y); F(delta); F(phase); return o; }
object fields(const client::TypeText& m) { object o; F(text); return o; }
object fields(const client::Key& m) { object o; F(name); F(modifiers); return o; }
object fields(const client::PrecisionTap& m) { object o; F(seq); F(x); F(y); F(finger); F(menu); F(explain); return o; }
object fields(const client::PrecisionLab& m) { object o; F(open); return o; }
object fields(const client::PrecisionPick& m) { object o; F(id); F(x); F(y); return o; }
object fields(const client::PrecisionCancel& m) { object o; F(id); return o; }
object fields(const client::TextCaret& m) { object o; F(request); return o; }
object fields(const client::Viewport& m) { object o; F(areaWidth); F(areaHeight); F(seq); return o; }
object fields(const client::PointerVisible& m) { object o; F(visible); return o; }
object fields(const client::TabOpen& m) { object o; F(windowId); F(adapt); F(areaWidth); F(areaHeight); F(takeover); F(requestId); F(scale); return o; }
object fields(const client::TabActivate& m) { object o; F(id); return o; }
object fields(const client::TabClose& m) { object o; F(id); return o; }
object fields(const client::TabClaim& m) { object o; F(id); return o; }
object fields(const client::TabScale& m) { object o; F(id); F(scale); F(seq); return o; }
object fields(const client::TabZoom& m) { object o; F(id); F(steps); F(reset); return o; }
object fields(const client::WindowClose& m) { object o; F(windowId); return o; }
object fields(const client::WindowCloseOnMac& m) { object o; F(windowId); return o; }
object fields(const client::WindowPlace& m) { object o; F(place); return o; }
object fields(const client::WindowShots& m) { object o; F(request); return o; }
object fields(const client::WindowShotAck& m) { object o; F(windowId); F(seq); return o; }
object fields(const client::AudioEnabled& m) { object o; F(enabled); return o; }
object fields(const client::VideoPaused& m) { object o; F(paused); return o; }
object fields(const client::Ack& m) { object o; F(seq); F(sentAtMs); F(heldMs); return o; }
object fields(const client::DesktopShape& m) { object o; F(on); F(width); F(height); F(seq); return o; }
object fields(const client::ListApps& m) { object o; F(have); F(appearance); return o; }
object fields(const client::DeskHave& m) { object o; F(have); return o; }
object fields(const client::OpenItem& m) { object o; F(path); F(takeover); F(requestId); return o; }
object fields(const client::OpenRecents& m) { object o; F(takeover); F(requestId); return o; }
object fields(const client::OpenTrash& m) { object o; F(takeover); F(requestId); return o; }
object fields(const client::EmptyTrash& m) { object o; F(takeover); F(requestId); return o; }
object fields(const client::TrashItems& m) { object o; F(paths); F(takeover); F(requestId); return o; }
object fields(const client::Folder& m) { object o; F(id); F(request); return o; }
object fields(const client::Thumbnails& m) { object o; F(id); F(paths); F(side); return o; }
object fields(const client::ItemInfo& m) { object o; F(id); F(path); return o; }
object fields(const client::FileOp& m) { object o; F(id); F(op); F(takeover); return o; }
object fields(const client::Eject& m) { object o; F(id); F(path); F(takeover); return o; }
object fields(const client::FilePut& m) { object o; F(part); F(takeover); return o; }
object fields(const client::FileFetch& m) { object o; F(id); return o; }
object fields(const client::FilePart& m) { object o; F(id); F(offset); F(length); return o; }
object fields(const client::Shelve& m) { object o; F(id); F(path); return o; }
object fields(const client::Clipboard& m) { object o; F(id); F(action); return o; }
object fields(const client::ClipboardPut& m) { object o; F(id); F(offset); F(total); F(uti); F(data); return o; }
object fields(const client::FilePanel& m) { object o; F(id); F(panel); F(action); return o; }
object fields(const client::Control& m) { object o; F(action); F(takeover); F(requestId); return o; }
object fields(const client::ControlCenter& m) { object o; F(want); F(detail); return o; }
object fields(const client::LaunchApp& m) { object o; F(bundleId); F(takeover); F(adapt); F(requestId); return o; }
object fields(const client::QuitApp& m) { object o; F(bundleId); F(windowId); return o; }
object fields(const client::CancelOpen& m) { object o; F(windowId); F(bundleId); return o; }
object fields(const client::UnlockSecretSet& m) { object o; F(id); F(password); return o; }
object fields(const client::StayAwake& m) { object o; F(on); return o; }
object fields(const client::LidAwake& m) { object o; F(on); return o; }
object fields(const client::MicEnabled& m) { object o; F(enabled); return o; }
object fields(const client::Terminal& m) { object o; F(id); F(request); return o; }
object fields(const client::TerminalEnable& m) { object o; F(id); return o; }
object fields(const client::Permission& m) { object o; F(kind); F(why); return o; }
object fields(const client::SystemPromptTap& m) { object o; F(id); F(x); F(y); return o; }
object fields(const client::SystemPromptOpen& m) { object o; F(id); return o; }
object fields(const client::SystemDialogPress& m) { object o; F(id); F(index); F(title); return o; }
object fields(const client::ContextMenuPick& m) { object o; F(id); F(path); return o; }
object fields(const client::ContextMenuCancel& m) { object o; F(id); return o; }
object fields(const client::ContextMenuOpen& m) { object o; F(id); F(path); return o; }
object fields(const client::AgentSay& m) { object o; F(text); F(voice); F(windowId); return o; }
object fields(const client::AgentAdd& m) { object o; F(text); return o; }
object fields(const client::AgentVoiceLine& m) { object o; F(kind); F(text); F(at); return o; }
object fields(const client::AgentConversations& m) { object o; F(query); return o; }
object fields(const client::AgentConversation& m) { object o; F(id); return o; }
object fields(const client::AgentForget& m) { object o; F(ids); F(all); return o; }
object fields(const client::AgentMode& m) { object o; F(free); F(minutes); return o; }
object fields(const client::AgentAccount& m) { object o; F(token); F(label); return o; }
object fields(const client::AgentProgress& m) { object o; F(tool); F(summary); return o; }
object fields(const client::AgentGallery& m) { object o; F(on); return o; }
object fields(const client::AgentAttach& m) { object o; F(caption); F(image); return o; }
object fields(const client::AgentAsk& m) { object o; F(id); F(question); F(options); return o; }
object fields(const client::AgentAnswer& m) { object o; F(id); F(text); return o; }
object fields(const client::AgentShare& m) { object o; F(id); F(path); F(name); F(caption); F(kind); return o; }
object fields(const client::AgentCard& m) { object o; F(card); return o; }
object fields(const client::AgentCardRefused& m) { object o; F(kind); return o; }
object fields(const client::AgentOpenFile& m) { object o; F(id); F(path); F(reveal); F(app); return o; }
object fields(const client::AgentShowFolder& m) { object o; F(id); F(path); return o; }
object fields(const client::LocalPanels& m) { object o; F(rects); F(chatOpen); return o; }
object fields(const client::LocalFocus& m) { object o; F(on); return o; }
object fields(const client::Ridirir& m) { object o; F(id); F(request); return o; }
object fields(const client::Personal& m) { object o; F(id); F(request); return o; }
object fields(const client::Ax& m) { object o; F(id); F(request); return o; }
object fields(const client::Judge& m) { object o; F(id); F(request); return o; }
object fields(const client::PushToken& m) { object o; F(device); return o; }
object fields(const client::VoiceSession& m) { object o; F(id); F(language); return o; }
object fields(const client::WidgetCredential& m) { object o; F(id); return o; }
object fields(const client::Voiceprint& m) { object o; F(command); return o; }
object fields(const client::DockOrder& m) { object o; F(order); return o; }
object fields(const client::RodaziMacOrb& m) { object o; F(on); return o; }
// Kinds without a payload.
template <class T>
object fields(const T&) {
  return {};
}

#undef F

}  // namespace

object describe(const ClientMessage& message) {
  object o = message.value.visit([](const auto& m) { return fields(m); });
  o["message"] = message.kindName();
  return o;
}

}  // namespace corvane::wiretest
