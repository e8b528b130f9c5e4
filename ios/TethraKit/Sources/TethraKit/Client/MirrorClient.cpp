#include "TethraKit/Client/MirrorClient.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cmath>
#include <cstdio>
#include <random>
#include <unordered_map>

#include "TethraKit/Client/HostMessage.h"
#include "TethraKit/Client/HostMessageRead.h"
#include "TethraKit/Files/DevicePasteboard.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Tunnel/IrohDialer.h"
#include "TethraKit/Tunnel/TunnelProof.h"
#include "TethraKit/Video/VideoIntake.h"

namespace tethra {

namespace mirror_client_detail {

namespace json = boost::json;

// The dispatcher's type tests (see HostMessageRead.h).
using hm::arrayAt;
using hm::boolAt;
using hm::intAt;
using hm::intSetAt;
using hm::textAt;
using hm::textsAt;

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
  auto client = std::shared_ptr<MirrorClient>(new MirrorClient(main, role));
  client->intake_ = client->makeVideoIntake();
  client->routes_ = client->makeFrameRoutes();
  client->devicePasteboard_ = DevicePasteboard::general();
  // A new front tab starts its picture afresh: the renderer drops what it held of the old one.
  client->rendererReset_ = [weak = std::weak_ptr<MirrorClient>(client)] {
    if (auto self = weak.lock()) self->intake_->renderer()->reset();
  };
  return client;
}

#define TETHRA_MC_INIT_OBS(n, init) , n##_(registrar_, #n, init)
#define TETHRA_MC_INIT_PLAIN(n, init) , n##_(init)
#define TETHRA_MC_INIT_BOX(n, init) , n##_(init)
#define TETHRA_MC_INIT(access, kind, T, n, init) TETHRA_MC_INIT_##kind(n, init)

MirrorClient::MirrorClient(boost::asio::io_context& main, ConnectionRole role)
    : main_(main),
      registrar_(ObservationRegistrar::make()),
      role_(role),
      tag_(mcd::freshTag()) TETHRA_MIRROR_CLIENT_STATE(TETHRA_MC_INIT) {}

#undef TETHRA_MC_INIT
#undef TETHRA_MC_INIT_PLAIN
#undef TETHRA_MC_INIT_BOX
#undef TETHRA_MC_INIT_OBS

MirrorClient::~MirrorClient() = default;

void MirrorClient::runOnMain(std::function<void(MirrorClient&)> job) {
  boost::asio::post(main_, [weak = weak_from_this(), job = std::move(job)] {
    if (auto self = weak.lock()) job(*self);
  });
}

void MirrorClient::log(std::string_view text) { ViewerLog::log(tag_, text); }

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
  // A host that resizes its stream smoothly needs no decoder flush for a new size.
  intake_->renderer()->setSmoothResize(hostCapabilities_.get().has("video.smoothResize"));
  syncAckMode();
}

namespace {

// The message's "type" when it is text (the dispatcher's type test).
const boost::json::string* messageTypeText(const boost::json::object& message) {
  const auto* type = message.if_contains("type");
  return type ? type->if_string() : nullptr;
}

}  // namespace

void MirrorClient::handleControl(std::string_view text) {
  boost::system::error_code ec;
  auto message = HostMessage::parse(text, ec);
  if (ec || !message.value().is_object()) return;
  const auto& object = message.value().get_object();
  const auto* type = messageTypeText(object);
  if (!type) return;
  if (*type == "desk") {
    receiveDesk(text, object);
    return;
  }
  // Only the message travels; its type is read again where it is handled.
  boost::asio::post(main_, [weak = weak_from_this(), message = std::move(message)] {
    const auto& object = message.value().get_object();
    if (auto self = weak.lock()) self->handle(*messageTypeText(object), object);
  });
}

// ---- host capability flags -------------------------------------------------

bool MirrorClient::offersHostRestart() const {
  return rescueTarget_.get().has_value() && !isConnected_.get() && IrohDialer::current() != nullptr;
}

std::optional<int64_t> MirrorClient::hostBuild(const std::optional<std::string>& version) {
  return ClipboardOrigin::hostBuild(version);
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
  windowShots_ = mct::ImagesById{};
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

}  // namespace tethra
