#include "TethraKit/Client/MirrorClient.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cmath>
#include <cstdio>
#include <random>
#include <unordered_map>

#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Tunnel/IrohDialer.h"
#include "TethraKit/Tunnel/TunnelProof.h"

namespace tethra {

namespace mirror_client_detail {

namespace json = boost::json;

// The dispatcher's type tests: a key of another JSON type counts as absent.
// Booleans are only true and false, integers only whole numbers that fit.
std::optional<int64_t> intAt(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  const auto& v = it->value();
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= uint64_t(INT64_MAX)) return int64_t(v.get_uint64());
  return std::nullopt;
}
std::optional<bool> boolAt(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_bool()) return std::nullopt;
  return it->value().get_bool();
}
std::optional<std::string> textAt(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_string()) return std::nullopt;
  return std::string(it->value().get_string());
}
const json::array* arrayAt(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->value().is_array() ? &it->value().get_array() : nullptr;
}
// A list whose every entry passes the test; absent as a whole otherwise.
std::optional<std::vector<std::string>> textsAt(const json::object& o, std::string_view key) {
  const auto* a = arrayAt(o, key);
  if (!a) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : *a) {
    if (!v.is_string()) return std::nullopt;
    out.emplace_back(v.get_string());
  }
  return out;
}
std::optional<std::set<int64_t>> intSetAt(const json::object& o, std::string_view key) {
  const auto* a = arrayAt(o, key);
  if (!a) return std::nullopt;
  std::set<int64_t> out;
  for (const auto& v : *a) {
    if (v.is_int64()) out.insert(v.get_int64());
    else if (v.is_uint64() && v.get_uint64() <= uint64_t(INT64_MAX)) out.insert(int64_t(v.get_uint64()));
    else return std::nullopt;
  }
  return out;
}

// JSON has no infinite or NaN number; a message holding one is not written at all.
bool allFinite(const json::value& v) {
  switch (v.kind()) {
    case json::kind::double_: return std::isfinite(v.get_double());
    case json::kind::array:
      for (const auto& e : v.get_array())
        if (!allFinite(e)) return false;
      return true;
    case json::kind::object:
      for (const auto& e : v.get_object())
        if (!allFinite(e.value())) return false;
      return true;
    default: return true;
  }
}

std::string freshTag() {
  std::random_device rd;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", unsigned(rd() & 0xFFFFu));
  return buf;
}

}  // namespace mirror_client_detail

namespace mcd = mirror_client_detail;

std::shared_ptr<MirrorClient> MirrorClient::make(boost::asio::io_context& main, ConnectionRole role) {
  return std::shared_ptr<MirrorClient>(new MirrorClient(main, role));
}

#define TETHRA_MC_INIT_OBS(n, init) , n##_(registrar_, #n, init)
#define TETHRA_MC_INIT_PLAIN(n, init) , n##_(init)
#define TETHRA_MC_INIT(access, kind, T, n, init) TETHRA_MC_INIT_##kind(n, init)

MirrorClient::MirrorClient(boost::asio::io_context& main, ConnectionRole role)
    : main_(main),
      registrar_(ObservationRegistrar::make()),
      role_(role),
      tag_(mcd::freshTag()) TETHRA_MIRROR_CLIENT_STATE(TETHRA_MC_INIT) {}

#undef TETHRA_MC_INIT
#undef TETHRA_MC_INIT_PLAIN
#undef TETHRA_MC_INIT_OBS

MirrorClient::~MirrorClient() = default;

void MirrorClient::runOnMain(std::function<void(MirrorClient&)> job) {
  boost::asio::post(main_, [weak = weak_from_this(), job = std::move(job)] {
    if (auto self = weak.lock()) job(*self);
  });
}

void MirrorClient::log(std::string_view text) {
  std::string line;
  line.reserve(tag_.size() + 3 + text.size());
  line.append("[").append(tag_).append("] ").append(text);
  ViewerLog::log(line);
}

void MirrorClient::send(const boost::json::object& message) {
  if (onSendForTests_) onSendForTests_(message);
  // A non-finite number cannot be written as JSON; writing it as something
  // else would hand the Mac a position or amount nobody meant.
  if (!mcd::allFinite(message)) {
    auto type = mcd::textAt(message, "type");
    log("mensagem descartada · número não finito · " + type.value_or("-"));
    return;
  }
  auto link = task_.get();
  if (!link) return;
  link->sendText(boost::json::serialize(message), [weak = weak_from_this()](std::optional<LinkError> error) {
    if (!error) return;
    if (auto self = weak.lock())
      self->runOnMain([text = error->message](MirrorClient& c) { c.lastError_ = text; });
  });
}

void MirrorClient::requestKeyframe() {
  log("keyframe pedido");
  send(boost::json::object{{"type", "keyframe"}});
}

void MirrorClient::setIsConnected(bool value) {
  bool was = isConnected_.get();
  isConnected_ = value;
  if (!value && displayFrameArrived_.get()) displayFrameArrived_ = false;
  (void)was;  // the desktop-thumbnail pump on false -> true comes with the desk thumbnails
}

void MirrorClient::setHostCapabilities(HostCapabilities value) {
  hostCapabilities_ = std::move(value);
  // The frame pacer's and the renderer's switches follow the capabilities;
  // both come with the video path.
}

void MirrorClient::handleControl(std::string_view text) {
  boost::system::error_code ec;
  auto parsed = boost::json::parse(text, ec);
  if (ec || !parsed.is_object()) return;
  auto& object = parsed.get_object();
  auto type = mcd::textAt(object, "type");
  if (!type) return;
  if (*type == "desk") {
    receiveDesk(text, object);
    return;
  }
  boost::asio::post(main_, [weak = weak_from_this(), type = std::move(*type), object = std::move(object)] {
    if (auto self = weak.lock()) self->handle(type, object);
  });
}

void MirrorClient::receiveDesk(std::string_view, const boost::json::object&) {
  // The desk receiver (cache check, off-main decode) comes with the desk model.
}

// ---- host capability flags -------------------------------------------------

bool MirrorClient::offersHostRestart() const {
  return rescueTarget_.get().has_value() && !isConnected_.get() && IrohDialer::current() != nullptr;
}

std::optional<int64_t> MirrorClient::hostBuild(const std::optional<std::string>& version) {
  if (!version) return std::nullopt;
  auto open = version->rfind('(');
  auto close = version->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close <= open + 1) return std::nullopt;
  std::string_view digits(version->data() + open + 1, close - open - 1);
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
    if (value > (INT64_MAX - (ch - '0')) / 10) return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  return negative ? -value : value;
}

bool MirrorClient::hostBuildAtLeast(int64_t build) const {
  auto b = hostBuild(hostVersion_.get());
  return b && *b >= build;
}

std::optional<std::string> MirrorClient::macName() const {
  if (const auto& name = hostName_.get()) return name;
  return savedName_.get();
}

void MirrorClient::clearWindowShots() {
  windowShotSeq_ = (windowShotSeq_.get() + 1) % windowShotSeqLimit;
  // The shots themselves come with the image type of the tab model.
  failedShots_ = IdSet{};
}

void MirrorClient::requestWindowShots(const std::vector<int64_t>& windowIds, int64_t width) {
  clearWindowShots();
  if (!takesWindowShots() || windowIds.empty() || width <= 0) return;
  int64_t seq = (windowShotSeq_.get() + 1) % windowShotSeqLimit;
  windowShotSeq_ = seq;
  boost::json::array ids;
  for (auto id : windowIds) ids.push_back(id);
  send(boost::json::object{{"type", "window_shots"}, {"seq", seq}, {"windowIds", std::move(ids)}, {"width", width}});
  log("visão · " + std::to_string(windowIds.size()) + " fotos pedidas · " + std::to_string(width) + " px · seq " +
      std::to_string(seq));
}

void MirrorClient::closeWindowOnMac(int64_t windowId) {
  if (!closesOnMac()) return;
  log("fechar no Mac · janela " + std::to_string(windowId));
  send(boost::json::object{{"type", "window"}, {"action", "close_on_mac"}, {"windowId", windowId}});
}

void MirrorClient::restartHost() {
  if (!rescueTarget_.get() || isRestartingHost_.get()) return;
  (void)IrohDialer::current();
}

// ---- dispatcher ------------------------------------------------------------

struct MirrorClient::Dispatch {
  using Handler = void (*)(MirrorClient&, const boost::json::object&);
  static const std::unordered_map<std::string_view, Handler>& table();
};

const std::unordered_map<std::string_view, MirrorClient::Dispatch::Handler>& MirrorClient::Dispatch::table() {
  using O = boost::json::object;
  using C = MirrorClient;
  static const std::unordered_map<std::string_view, Handler> handlers = {
      {"tabs", [](C& c, const O& m) { c.receiveTabs(m); }},
      {"meta", [](C& c, const O& m) { c.handleMeta(m); }},
      {"auth_ok", [](C& c, const O& m) { c.handleAuthOk(m); }},
      {"windows", [](C& c, const O& m) { c.handleWindows(m); }},
      {"error", [](C& c, const O& m) { c.handleError(m); }},
      {"window_shot_failed",
       [](C& c, const O& m) {
         auto id = mcd::intAt(m, "windowId");
         auto seq = mcd::intAt(m, "seq");
         if (!id || !seq || *seq != c.windowShotSeq_.get()) return;
         if (c.failedShots_.get().count(*id)) return;
         c.failedShots_.mutate([&](IdSet& s) { s.insert(*id); });
       }},
      {"tab_reshaping",
       [](C& c, const O& m) {
         auto tab = mcd::intAt(m, "tab");
         if (!tab) return;
         c.tabReshaping_ = c.tabReshaping_.get().next(*tab);
         c.log("aba " + std::to_string(*tab) + " mudando de tamanho no Mac · capa");
       }},
      {"mac_taken",
       [](C& c, const O& m) {
         c.drivesMac_ = false;
         const auto& last = c.macTaken_.get();
         c.macTaken_ = MacTaken::fromJson(m, last ? last->serial + 1 : 1);
       }},
      {"desktop_shape", [](C& c, const O& m) { c.desktopShaped_ = mcd::boolAt(m, "on").value_or(false); }},
      {"dock_order",
       [](C& c, const O& m) {
         if (auto order = mcd::textsAt(m, "order")) c.dockOrder_ = std::move(*order);
       }},
      {"menus_changed", [](C& c, const O&) { c.menusChanged_ = c.menusChanged_.get() + 1; }},
      {"cursor_shape",
       [](C& c, const O& m) {
         auto it = m.find("shape");
         c.cursorShape_ = MacCursorShapes::fromWire(it == m.end() ? nullptr : &it->value());
       }},
      {"lock_state",
       [](C& c, const O& m) {
         c.locked_ = mcd::boolAt(m, "locked").value_or(false);
         c.canUnlock_ = mcd::boolAt(m, "unlock").value_or(false);
       }},
      {"stay_awake_state",
       [](C& c, const O& m) {
         if (auto on = mcd::boolAt(m, "on")) c.macStaysAwake_ = *on;
       }},
      {"agent_holding",
       [](C& c, const O& m) { c.rodaziHoldingWindowIds_ = mcd::intSetAt(m, "windows").value_or(IdSet{}); }},
      {"voice_moved", [](C& c, const O& m) { c.voiceMove_ = VoiceMove::following(c.voiceMove_.get(), m); }},
      {"local_mirroring", [](C& c, const O& m) { c.hostMirroring_ = mcd::boolAt(m, "active").value_or(false); }},
      {"local_yield",
       [](C& c, const O& m) {
         if (auto next = LocalYield::following(c.localYield_.get(), m)) c.localYield_ = *next;
       }},
  };
  return handlers;
}

void MirrorClient::handle(std::string_view type, const boost::json::object& message) {
  const auto& table = Dispatch::table();
  auto it = table.find(type);
  if (it == table.end()) return;
  it->second(*this, message);
}

void MirrorClient::handleMeta(const boost::json::object& m) {
  int64_t tab = mcd::intAt(m, "tab").value_or(activeTabId_.get());
  if (tab != activeTabId_.get()) return;
  // The precision-offer and caret refresh steps come with their records.
  streamWidth_ = mcd::intAt(m, "width").value_or(0);
  streamHeight_ = mcd::intAt(m, "height").value_or(0);
  macWidth_ = mcd::intAt(m, "macWidth").value_or(0);
  isAwaitingFirstFrame_ = true;
  if (auto viewport = mcd::intAt(m, "viewport")) pendingMetaViewport_ = *viewport;
  metaGeneration_ = metaGeneration_.get() + 1;
  metaAt_ = corvane::HostClock::now();
  log("meta " + std::to_string(streamWidth_.get()) + "x" + std::to_string(streamHeight_.get()) +
      " gen=" + std::to_string(metaGeneration_.get()));
}

void MirrorClient::receiveTabs(const boost::json::object& m) {
  // The tab list and the shown tab; bringing a tab back after a reconnection
  // and the mirrored-window sets come with the tab model.
  auto items = m.find("items");
  tabs_ = MirrorTab::list(items == m.end() ? nullptr : &items->value());
  if (auto active = mcd::intAt(m, "active")) activeTabId_ = *active;
}

void MirrorClient::handleWindows(const boost::json::object& m) {
  const auto* items = mcd::arrayAt(m, "items");
  if (!items) return;
  Windows list;
  list.reserve(items->size());
  for (const auto& v : *items) {
    if (!v.is_object()) continue;
    const auto& o = v.get_object();
    auto id = mcd::intAt(o, "id");
    auto app = mcd::textAt(o, "app");
    if (!id || !app) continue;
    list.push_back({*id, std::move(*app), mcd::textAt(o, "title").value_or("")});
  }
  windows_ = std::move(list);
}

void MirrorClient::handleError(const boost::json::object& m) {
  auto text = mcd::textAt(m, "message");
  if (text && *text == "account_required") text = "This Mac needs your Wendrel account. Signing it in…";
  lastError_ = text;
  log("erro do Mac · " + (text && !text->empty() ? *text : std::string("-")));
}

void MirrorClient::handleAuthOk(const boost::json::object& m) {
  clipboardPrimed_ = false;
  drivesMac_ = false;
  setIsConnected(true);
  isConnecting_ = false;
  hostName_ = mcd::textAt(m, "name").value_or("");
  auto previousVersion = hostVersion_.get();
  (void)previousVersion;  // the updated-host notice comes with the host-update ledger
  hostVersion_ = mcd::textAt(m, "version").value_or("");
  setHostCapabilities(HostCapabilities::fromAuthOk(m));
  micInstallAsked_ = false;
  macStaysAwake_ = std::nullopt;
  hostRescueNote_ = std::nullopt;
  hostScaleBase_ = mcd::intAt(m, "scaleBase");
  if (auto family = mcd::textAt(m, "family"); family && !family->empty()) macFamily_ = *family;
  hasAgent_ = mcd::boolAt(m, "agent").value_or(false);
  if (auto route = IrohRoute::fromAuthOk(m)) {
    if (trustsAuthOkRoute_) {
      if (onIrohRoute_) onIrohRoute_(*route);
    } else {
      log("rota do auth_ok não gravada · conexão sem certificado fixado nem prova do Mac");
    }
  }
  // Only a pinned link is bound to this Mac; the proof is never made for an unpinned one.
  if (pinnedFingerprint_ && !pinnedFingerprint_->empty()) {
    if (auto dialer = IrohDialer::current()) {
      auto proof = DeviceKeyProof::reply(
          m, pinnedFingerprint_, [&dialer](std::span<const uint8_t> bytes) { return dialer->sign(bytes); });
      if (proof) send(*proof);
    }
  }
}

}  // namespace tethra
