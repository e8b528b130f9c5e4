// What the device tells the Mac about how it wants to be served (the viewer's
// settings and their announcement on every adopted link), the microphone
// flags, and the apps shown bouncing while the Mac opens them.
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cmath>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Client/MicInstall.h"
#include "TethraKit/Client/MirrorClientDispatch.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Tabs/TrashIconCache.h"

namespace tethra {

namespace json = boost::json;

namespace {

// Halves away from zero; nothing for a side that is not a finite number or
// does not fit a whole number.
std::optional<int64_t> roundedSide(double v) {
  if (!std::isfinite(v) || std::fabs(v) >= 9.0e15) return std::nullopt;
  return int64_t(std::llround(v));
}

std::string sideText(double v) {
  if (auto r = roundedSide(v)) return std::to_string(*r);
  return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
}

}  // namespace

// ---- the viewer's settings -------------------------------------------------------

void MirrorClient::setMacPointerVisible(bool visible) {
  if (macPointerVisible_.get() == visible) return;
  macPointerVisible_ = visible;
  send(json::object{{"type", "pointer"}, {"visible", visible}});
}

void MirrorClient::sendDockOrder(Texts order) {
  json::array list;
  for (const auto& item : order) list.emplace_back(item);
  dockOrder_ = std::move(order);
  send(json::object{{"type", "dock_order"}, {"order", std::move(list)}});
}

void MirrorClient::setGallery(bool on) { send(json::object{{"type", "agent"}, {"action", "gallery"}, {"on", on}}); }

void MirrorClient::setQuality(StreamQuality q) {
  if (quality_.get() == q) return;
  quality_ = q;
  send(qualityMessage(q));
}

void MirrorClient::setLimits(StreamLimits l) {
  if (limits_.get() == l) return;
  limits_ = std::move(l);
  syncAckMode();
  send(limits_.get().message());
}

void MirrorClient::setWindowPlacement(WindowPlacement p) {
  if (windowPlacement_.get() == p) return;
  windowPlacement_ = p;
  if (!isConnected_.get()) return;
  auto message = Dispatch::windowPlacementAnnouncement(*this);
  if (!message) return;
  log("lugar das janelas · " + std::string(rawValue(p)));
  send(*message);
}

void MirrorClient::setAudioEnabled(bool enabled) {
  audioEnabled_ = enabled;
  send(json::object{{"type", "audio"}, {"enabled", enabled}});
}

std::optional<int64_t> MirrorClient::setDesktopShape(bool on, AreaPixels area) {
  auto width = roundedSide(area.width);
  auto height = roundedSide(area.height);
  // A side that is not a finite number makes no area, like one below a pixel.
  if (on && (!width || !height || *width < 1 || *height < 1)) {
    log("desktop no formato do aparelho · área vazia " + sideText(area.width) + "x" + sideText(area.height) +
        ", não enviado");
    return std::nullopt;
  }
  desktopShaped_ = on;
  desktopShapeArea_ = on ? std::optional<AreaPixels>(area) : std::nullopt;
  const int64_t seq = viewportSeq_.get() + 1;
  viewportSeq_ = seq;
  json::object message{{"type", "desktop_shape"}, {"seq", seq}, {"on", on}};
  if (on) {
    message["width"] = *width;
    message["height"] = *height;
  }
  log("desktop no formato do aparelho · seq=" + std::to_string(seq) + " · " +
      (on ? std::to_string(*width) + "x" + std::to_string(*height) : std::string("desligado")));
  send(message);
  return seq;
}

std::optional<int64_t> MirrorClient::followDesktopShape(AreaPixels area) {
  const auto& shaped = desktopShapeArea_.get();
  if (!desktopShaped_.get() || !shaped) return std::nullopt;
  if ((area.width < area.height) == (shaped->width < shaped->height)) return std::nullopt;
  return setDesktopShape(true, area);
}

void MirrorClient::setVideoPaused(bool paused, std::optional<std::vector<VideoPauseReason>> because) {
  videoPaused_ = paused;
  VideoPauseNote note{paused, std::move(because)};
  if (!pauseNote_ || !(*pauseNote_ == note)) {
    log(note.line());
    pauseNote_ = std::move(note);
  }
  send(json::object{{"type", "video"}, {"paused", paused}});
}

std::vector<json::object> MirrorClient::announcement(const std::optional<json::object>& viewerInfo) const {
  std::vector<json::object> out;
  out.push_back(json::object{{"type", "pointer"}, {"visible", macPointerVisible_.get()}});
  if (viewerInfo) out.push_back(*viewerInfo);
  if (quality_.get() != StreamQuality::automatic) out.push_back(qualityMessage(quality_.get()));
  out.push_back(limits_.get().message());
  if (audioEnabled_.get()) out.push_back(json::object{{"type", "audio"}, {"enabled", true}});
  if (const auto& net = network_.get()) out.push_back(net->message());
  if (videoPaused_.get() || helloPaused_) out.push_back(json::object{{"type", "video"}, {"paused", videoPaused_.get()}});
  return out;
}

void MirrorClient::announceViewer(const std::optional<json::object>& viewerInfo) {
  if (role_ == ConnectionRole::local) return;
  // `send` skips a message it cannot write as JSON; the rest still go.
  for (const auto& message : announcement(viewerInfo)) send(message);
}

// ---- the microphone ---------------------------------------------------------------

void MirrorClient::setMicWanted(bool wanted) {
  micWanted_ = wanted;
  micDenied_ = false;
  KitDefaults::standard()->set("mirror.micInput", wanted);
  if (!wanted) return;
  auto source = micPermissionSource_ ? micPermissionSource_ : MicPermission::refusing();
  // The answer comes in a later main-strand task, whatever thread gives it.
  boost::asio::post(main_, [weak = weak_from_this(), source] {
    source->request([weak](bool granted) {
      if (auto self = weak.lock()) self->runOnMain([granted](MirrorClient& c) { c.micPermission(granted); });
    });
  });
}

void MirrorClient::requestMicInstall() {
  if (!isConnected_.get()) return;
  micInstallAsked_ = true;
  send(MicInstallWire::request());
  log("microfone para o Mac · instalar o driver pedido");
}

void MirrorClient::sendMicSwitch(bool enabled) { send(MicUplinkPolicy::message(enabled)); }

bool MirrorClient::sendMicAudio(std::span<const uint8_t> samples) {
  auto link = task_.get();
  if (!link || !MicUplinkPolicy::shouldSend(micFramesPending_->load())) return false;
  micFramesPending_->fetch_add(1);
  link->sendData(MicUplinkPolicy::frame(samples),
                 counted([pending = micFramesPending_](std::optional<LinkError>) { pending->fetch_sub(1); }));
  return true;
}

void MirrorClient::micPermission(bool granted) {
  if (granted) return;
  micWanted_ = false;
  micDenied_ = true;
  KitDefaults::standard()->set("mirror.micInput", false);
  log("microfone para o Mac · permissão negada");
}

void MirrorClient::stopMic() {
  micLive_ = false;
  micOpening_ = false;
}

namespace {
class FixedMicPermission final : public MicPermission {
 public:
  explicit FixedMicPermission(bool granted) : granted_(granted) {}
  void request(std::function<void(bool)> answer) override { answer(granted_); }

 private:
  bool granted_;
};
}  // namespace

std::shared_ptr<MicPermission> MicPermission::refusing() {
  static const auto refusal = std::make_shared<FixedMicPermission>(false);
  return refusal;
}
std::shared_ptr<MicPermission> MicPermission::fixed(bool granted) {
  return std::make_shared<FixedMicPermission>(granted);
}

// ---- bouncing apps ------------------------------------------------------------------

MirrorClient::Texts MirrorClient::openAppKeys() const {
  Texts keys;
  for (const auto& tab : tabs_.get()) keys.push_back(AppViewSettings::appKey(tab, apps_.get(), installedApps_.get()));
  return keys;
}

void MirrorClient::storeBouncing(BouncingApps next) {
  if (bouncingApps_.get() == next) return;
  bouncingApps_ = std::move(next);
}

void MirrorClient::openingRequested(const std::optional<std::string>& bundleId, const std::string& name,
                                    bool opensFile) {
  BouncingApps::Keys open;
  if (opensFile)
    for (auto& key : openAppKeys()) open.insert(std::move(key));
  auto next = bouncingApps_.get().requesting(bundleId, name, corvane::SleepCountingClock::now(), open);
  if (next == bouncingApps_.get()) return;
  storeBouncing(std::move(next));
  ViewerLog::log("dock · '" + name + "' pedido pelo aparelho · pulando até abrir");
  settleBouncingApps();
}

void MirrorClient::Dispatch::receiveAppOpening(C& c, const O& m) {
  auto name = hm::textAt(m, "name");
  if (!name || name->empty()) return;
  auto bundleId = hm::textAt(m, "bundleId");
  if (hm::boolAt(m, "done").value_or(false)) {
    c.storeBouncing(c.bouncingApps_.get().stopping(bundleId, *name));
    ViewerLog::log("dock · '" + *name + "' não abriu · parou de pular");
    return;
  }
  BouncingApps::Keys open;
  for (auto& key : c.openAppKeys()) open.insert(std::move(key));
  auto next = c.bouncingApps_.get().starting(bundleId, *name, corvane::SleepCountingClock::now(), open);
  if (next == c.bouncingApps_.get()) return;
  c.storeBouncing(std::move(next));
  ViewerLog::log("dock · '" + *name + "' abrindo no Mac · pulando");
  c.settleBouncingApps();
}

void MirrorClient::Dispatch::stopBounce(C& c, const std::optional<OpenFailure>& failure) {
  if (!failure || c.bouncingApps_.get().empty()) return;
  std::optional<std::string> bundleId = failure->bundleId;
  if (!bundleId && failure->windowId)
    for (const auto& app : c.apps_.get())
      if (std::any_of(app.windows.begin(), app.windows.end(),
                      [&](const AppWindow& w) { return w.id == *failure->windowId; })) {
        bundleId = app.bundleId;
        break;
      }
  c.storeBouncing(c.bouncingApps_.get().showing(bundleId));
}

void MirrorClient::frontChosen() { storeBouncing(bouncingApps_.get().superseding()); }

void MirrorClient::settleArrivals(const Tabs& arrived, int64_t front, std::optional<int64_t> yielded) {
  if (yielded) {
    ViewerLog::log("dock · aba " + std::to_string(*yielded) + " de um app pedido antes abriu · a frente fica na aba " +
                   std::to_string(front));
    if (front != MirrorTab::noActiveTab) activateTab(front);
  }
  if (arrived.empty() || bouncingApps_.get().empty()) return;
  std::map<int64_t, std::string> keys;
  for (const auto& tab : arrived) keys[tab.id] = AppViewSettings::appKey(tab, apps_.get(), installedApps_.get());
  auto next = bouncingApps_.get().arriving(keys, front);
  if (next == bouncingApps_.get()) return;
  storeBouncing(std::move(next));
  ViewerLog::log("dock · app virou aba fora da frente · parou de pular");
}

void MirrorClient::stopBounceOfActiveApp() {
  if (bouncingApps_.get().empty()) return;
  std::optional<std::string> key;
  if (const MirrorTab* tab = activeTab()) key = AppViewSettings::appKey(*tab, apps_.get(), installedApps_.get());
  auto next = bouncingApps_.get().showing(key);
  if (next == bouncingApps_.get()) return;
  storeBouncing(std::move(next));
  ViewerLog::log("dock · primeiro quadro · parou de pular");
}

void MirrorClient::settleBouncingApps() {
  if (bouncingApps_.get().empty()) return;
  const auto now = corvane::SleepCountingClock::now();
  storeBouncing(bouncingApps_.get().settled(now));
  // A newer check replaces this one.
  bounceCheck_.cancel();
  auto next = bouncingApps_.get().nextCheck();
  if (!next) return;
  const auto wait = std::max(corvane::HostClock::duration::zero(), *next - now);
  // Counted through a sleep of the device: a bounce ends 20 s after it began.
  bounceCheck_ = corvane::scheduleCountingSleep(main_.get_executor(), wait, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->settleBouncingApps();
  });
}

// ---- app lists with their icons, and the Trash icon -----------------------------------

void MirrorClient::receiveSummaries(const json::object& m, bool installed) {
  const auto started = corvane::HostClock::now();
  const std::string heading = installed ? "mesa · instalados chegaram · " : "mesa · apps chegaram · ";
  if (auto look = hm::textAt(m, "appearance"); look && look != iconsAppearance_.get()) {
    if (iconsAppearance_.get()) iconCache_ = mct::IconCache{};
    iconsAppearance_ = look;
  }
  auto list = AppSummaries::from(m).items;
  std::map<std::string, std::string> fresh;
  for (const auto& summary : list)
    if (summary.icon) fresh.emplace(summary.bundleId, *summary.icon);
  // A new icon that decodes replaces the held one; an app without one shows the held one.
  const auto icons = FindChannel::decodeImages(fresh);
  if (!icons.empty())
    iconCache_.mutate([&](mct::IconCache& cache) {
      for (const auto& [bundleId, picture] : icons) cache[bundleId] = picture;
    });
  for (auto& summary : list)
    if (auto cached = iconCache_.get().find(summary.bundleId); cached != iconCache_.get().end())
      summary.picture = cached->second;
  const auto count = list.size();
  (installed ? installedApps_ : apps_) = std::move(list);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(corvane::HostClock::now() - started).count();
  ViewerLog::log(heading + std::to_string(count) + " · aplicados em " + std::to_string(ms) + " ms");
}

void MirrorClient::Dispatch::saveTrashIcon(const TrashState& state) {
  if (!state.icon) return;
  // The picture is shared and never changed, so the save may read it away from the main thread.
  KitBackground::post([icon = state.icon] { (void)TrashIconCache::standard().save(icon); });
}

}  // namespace tethra
