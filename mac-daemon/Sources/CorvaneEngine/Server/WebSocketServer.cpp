#include "CorvaneEngine/Server/WebSocketServer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Codec/H264ParameterSets.h"
#include "CorvaneCore/Adapt/LinkAlarm.h"
#include "CorvaneCore/Adapt/ProvenStart.h"
#include "CorvaneCore/Adapt/RoundTrip.h"
#include "CorvaneCore/Format.h"
#include "CorvaneCore/Measure/AckTrace.h"
#include "CorvaneCore/Measure/BlindViewer.h"
#include "CorvaneCore/Pairing/PairedDevice.h"
#include "CorvaneCore/Link/HostCapabilities.h"
#include "CorvaneCore/Wire/LocalRole.h"

namespace asio = boost::asio;

namespace corvane {

namespace {

std::string header(int64_t tab, FrameKind kind, uint8_t flags) {
  return std::string{static_cast<char>(FrameHeader::magic), static_cast<char>(FrameHeader::tabByte(tab)),
                     static_cast<char>(kind), static_cast<char>(flags)};
}

std::string asText(std::span<const uint8_t> data) {
  return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

// The same payload and header as one owned message.
LinkMessage tagged(std::span<const uint8_t> data, int64_t tab, FrameKind kind, uint8_t flags) {
  std::string head = header(tab, kind, flags);
  head.append(reinterpret_cast<const char*>(data.data()), data.size());
  return {std::move(head), nullptr};
}

}  // namespace

std::shared_ptr<WebSocketServer> WebSocketServer::make(asio::io_context& ctx, Options options,
                                                       std::shared_ptr<ServiceAdvertiser> advertiser,
                                                       std::string& error) {
  std::shared_ptr<WebSocketServer> server(new WebSocketServer(ctx, std::move(advertiser)));
  if (options.listen) {
    server->listener_ = WebSocketListener::make(ctx, options.host, options.port, std::move(options.identity), error);
    if (!server->listener_) return nullptr;
  }
  return server;
}

WebSocketServer::WebSocketServer(asio::io_context& ctx, std::shared_ptr<ServiceAdvertiser> advertiser)
    : ctx_(ctx), advertiser_(std::move(advertiser)), startedAt_(HostClock::now()) {}

WebSocketServer::~WebSocketServer() {
  if (listener_) listener_->stop();
}

void WebSocketServer::log(const std::string& line) const {
  if (onLog) onLog(line);
}

uint16_t WebSocketServer::port() const { return listener_ ? listener_->port() : 0; }

std::size_t WebSocketServer::linkCount() const {
  std::lock_guard lock(lock_);
  return byId_.size();
}

// ---- listening, accepting, sweeping -----------------------------------------

void WebSocketServer::start() {
  std::weak_ptr<WebSocketServer> weak = weak_from_this();
  {
    std::lock_guard lock(lock_);
    if (started_) return;
    started_ = true;
  }
  if (advertiser_) {
    // The announcement the log last said the network took.
    auto logged = std::make_shared<std::optional<MacAnnouncement>>();
    advertiser_->onRegistration = [weak, logged](bool added) {
      auto self = weak.lock();
      if (!self) return;
      self->log(added ? "Bonjour: _vorn._tcp anunciado na rede local" : "Bonjour: anúncio _vorn._tcp retirado");
      // The Mac is said to be announced only once the advertiser took it, once per announcement.
      std::optional<MacAnnouncement> taken;
      {
        std::lock_guard lock(self->lock_);
        if (!added) logged->reset();
        if (added && self->announcement_ && self->announcement_ != *logged) {
          *logged = self->announcement_;
          taken = self->announcement_;
        }
      }
      if (taken)
        self->log("rede local: anunciado como '" + taken->name + "' · " + taken->model + " · host " + taken->version);
    };
    std::optional<MacAnnouncement> a;
    std::optional<std::string> p;
    {
      std::lock_guard lock(lock_);
      a = announcement_;
      p = pairingId_;
    }
    if (a || p) publish(a, p);
  }
  if (listener_) {
    WebSocketListener::Hooks hooks;
    hooks.log = [weak](const std::string& line) {
      if (auto self = weak.lock()) self->log(line);
    };
    hooks.dropIdle = [weak](std::optional<HostClock::time_point> before) {
      auto self = weak.lock();
      return self && self->dropOldestIdle(before);
    };
    listener_->start(
        [weak](std::shared_ptr<ViewerLink> link) {
          if (auto self = weak.lock()) self->accept(std::move(link));
        },
        std::move(hooks));
  }
  // The heartbeat runs on its own serial queue ("com.qorm.vorn.heartbeat").
  auto strand = asio::make_strand(ctx_);
  asio::co_spawn(
      strand,
      [weak]() -> asio::awaitable<void> {
        for (;;) {
          if (!co_await after(heartbeatInterval)) co_return;
          auto self = weak.lock();
          if (!self) co_return;
          self->sweep();
        }
      },
      asio::detached);
}

bool WebSocketServer::isMarkedLocked(ViewerId id) const {
  return authed_.count(id) || locals_.count(id) || accountless_.count(id);
}

void WebSocketServer::accept(std::shared_ptr<ViewerLink> link) {
  const ViewerId id = link->id();
  auto host = link->transport() == ViewerTransport::websocket && link->remoteHostPort()
                  ? std::optional<std::string>(link->remoteHostPort()->first)
                  : std::nullopt;
  bool refused = false;
  std::vector<std::shared_ptr<ViewerLink>> evicted;
  {
    std::lock_guard lock(lock_);
    if (host) {
      // A full address gives up its own oldest idle link; full places in all
      // give up the oldest idle link of anyone. Only links that have sent
      // nothing can be pushed out: a device that is saying hello keeps its place.
      std::size_t idleHere = 0;
      for (const auto& [other, w] : waiting_)
        if (!w.progressed && w.host == *host) ++idleHere;
      std::set<ViewerId> leaving;
      if (idleHere >= maxWaitingPerHost)
        if (auto oldest = oldestIdleLocked(host, std::nullopt)) leaving.insert(*oldest);
      if (waiting_.size() - leaving.size() >= maxWaiting) {
        std::optional<ViewerId> oldest;
        for (const auto& [other, w] : waiting_) {
          if (w.progressed || leaving.count(other)) continue;
          if (!oldest || w.since < waiting_.at(*oldest).since) oldest = other;
        }
        if (oldest) leaving.insert(*oldest);
        else refused = true;
      }
      if (!refused) {
        for (auto other : leaving) {
          waiting_.erase(other);
          if (auto it = byId_.find(other); it != byId_.end()) evicted.push_back(it->second);
        }
      }
    }
    if (!refused) {
      byId_[id] = link;
      lastInbound_[id] = HostClock::now();
      if (host) waiting_[id] = Waiting{*host, HostClock::now(), false};
    }
  }
  for (const auto& old : evicted) {
    auto hp = old->remoteHostPort();
    log("conexão sem hello dispensada · " + (hp ? hp->first : std::string("?")) + " · o lugar vai para uma nova");
    remove(old, true);
  }
  if (refused) {
    log("conexão recusada · " + *host + " · esperas demais sem hello");
    link->cancel(true);
    return;
  }
  std::weak_ptr<WebSocketServer> weakServer = weak_from_this();
  std::weak_ptr<ViewerLink> weakLink = link;
  link->start(ViewerLinkEvents{
      [weakServer, weakLink, id](std::optional<std::string_view> bytes, bool isMessage, bool isAlive) {
        auto self = weakServer.lock();
        if (!self || weakLink.expired()) return;
        self->received(id, bytes, isMessage, isAlive);
      },
      [weakServer, weakLink] {
        auto self = weakServer.lock();
        auto l = weakLink.lock();
        if (self && l) self->remove(l, false);
      }});
  if (host) {
    enforceHelloDeadline(id, idleHelloDeadline, true);
    enforceHelloDeadline(id, helloDeadline, false);
  }
}

std::optional<ViewerId> WebSocketServer::oldestIdleLocked(const std::optional<std::string>& host,
                                                          std::optional<HostClock::time_point> before) const {
  std::optional<ViewerId> oldest;
  HostClock::time_point oldestSince{};
  for (const auto& [id, w] : waiting_) {
    if (w.progressed || (host && w.host != *host) || (before && !(w.since < *before))) continue;
    if (!oldest || w.since < oldestSince) {
      oldest = id;
      oldestSince = w.since;
    }
  }
  return oldest;
}

bool WebSocketServer::dropOldestIdle(std::optional<HostClock::time_point> before) {
  std::shared_ptr<ViewerLink> link;
  {
    std::lock_guard lock(lock_);
    auto oldest = oldestIdleLocked(std::nullopt, before);
    if (!oldest) return false;
    waiting_.erase(*oldest);
    if (auto it = byId_.find(*oldest); it != byId_.end()) link = it->second;
  }
  if (!link) return false;
  auto hp = link->remoteHostPort();
  log("conexão sem hello dispensada · " + (hp ? hp->first : std::string("?")) + " · faltam descritores");
  remove(link, true);
  return true;
}

void WebSocketServer::enforceHelloDeadline(ViewerId id, HostClock::duration limit, bool idleOnly) {
  std::weak_ptr<WebSocketServer> weak = weak_from_this();
  schedule(ctx_.get_executor(), limit, [weak, id, limit, idleOnly] {
    auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<ViewerLink> link;
    {
      std::lock_guard lock(self->lock_);
      auto it = self->byId_.find(id);
      if (it == self->byId_.end() || self->isMarkedLocked(id)) return;
      if (idleOnly) {
        auto w = self->waiting_.find(id);
        if (w == self->waiting_.end() || w->second.progressed) return;
      }
      link = it->second;
    }
    self->log("conexão sem hello há " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + "s · encerrada");
    self->remove(link, true);
  });
}

void WebSocketServer::received(ViewerId id, std::optional<std::string_view> bytes, bool isMessage, bool isAlive) {
  if (isAlive || isMessage) {
    std::lock_guard lock(lock_);
    if (isAlive && byId_.count(id)) lastInbound_[id] = HostClock::now();
    // Pings and pongs keep a link alive, but only a message is progress towards a hello.
    if (isMessage)
      if (auto w = waiting_.find(id); w != waiting_.end()) w->second.progressed = true;
  }
  if (bytes) noteHeavy(id, static_cast<int64_t>(bytes->size()));
  if (isMessage && bytes) route(id, *bytes);
}

void WebSocketServer::route(ViewerId id, std::string_view bytes) {
  auto span = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!FrameHeader::isFrame(span)) {
    auto message = ClientMessage::decode(bytes);
    if (message && onControl) onControl(id, *message);
    if (!message && onUnread) onUnread(id, bytes);
    return;
  }
  auto frame = FrameHeader::parse(span);
  if (!frame || frame->kind != FrameKind::mic) return;
  // Microphone audio is taken only from viewers the engine has admitted.
  {
    std::lock_guard lock(lock_);
    if (!authed_.count(id) && !locals_.count(id)) return;
  }
  if (onMic) onMic(id, std::move(frame->payload));
}

bool WebSocketServer::isDead(double silentFor, double unackedFor) {
  return silentFor > silenceLimit || (unackedFor > deadAfterUnacked && silentFor > deadAfterUnacked);
}

void WebSocketServer::sweep() {
  auto now = HostClock::now();
  struct Entry {
    std::shared_ptr<ViewerLink> link;
    HostClock::time_point lastInbound;
    double unackedAge;
  };
  std::vector<Entry> snapshot;
  {
    std::lock_guard lock(lock_);
    for (const auto& [id, link] : byId_) {
      auto li = lastInbound_.find(id);
      auto led = ledgers_.find(id);
      double age = 0;
      if (led != ledgers_.end()) age = led->second.oldestAge(now).value_or(0);
      snapshot.push_back({link, li == lastInbound_.end() ? now : li->second, age});
    }
  }
  for (auto& e : snapshot) {
    double silence = HostClock::seconds(now - e.lastInbound);
    if (isDead(silence, e.unackedAge)) {
      if (onLog) {
        auto secs = static_cast<int64_t>(std::max(silence, e.unackedAge));
        onLog("conexão sem resposta há " + std::to_string(secs) + " s · encerrada");
      }
      remove(e.link, true);
    } else {
      e.link->send({}, ViewerLinkOpcode::ping);
    }
  }
}

void WebSocketServer::remove(const std::shared_ptr<ViewerLink>& link, bool abruptly) {
  const ViewerId id = link->id();
  bool wasAuthed = false, wasLocal = false;
  int64_t remaining = 0;
  {
    std::lock_guard lock(lock_);
    // A link reports its end again when cancelled after it ended (and the
    // report may come back inline on its own executor): a link already gone
    // is neither cancelled nor reported twice.
    if (byId_.find(id) == byId_.end()) return;
    waiting_.erase(id);
    wasAuthed = authed_.erase(id) > 0;
    wasLocal = locals_.erase(id) > 0;
    accountless_.erase(id);
    byId_.erase(id);
    versions_.erase(id);
    inFlight_.erase(id);
    latency_.erase(id);
    ledgers_.erase(id);
    maxFps_.erase(id);
    codecs_.erase(id);
    features_.erase(id);
    deviceNames_.erase(id);
    lastInbound_.erase(id);
    transportRtt_.erase(id);
    paused_.erase(id);
    std::erase_if(missedKeyframe_, [id](const auto& key) { return key.first == id; });
    acksEveryFrame_.erase(id);
    queueSignals_.erase(id);
    goodput_.erase(id);
    goodputChanges_.erase(id);
    goodputLoggedAt_.erase(id);
    ackRtt_.erase(id);
    readShares_.erase(id);
    autoLinks_.forget(id);
    remaining = static_cast<int64_t>(authed_.size());
  }
  link->cancel(abruptly);
  if (onLinkGone) onLinkGone(id);
  if (wasAuthed) {
    if (onViewerGone) onViewerGone(id);
    if (onViewers) onViewers(remaining);
  }
  if (wasLocal && onLocalGone) onLocalGone(id);
}

void WebSocketServer::disconnect(ViewerId id) {
  std::shared_ptr<ViewerLink> link;
  {
    std::lock_guard lock(lock_);
    auto it = byId_.find(id);
    if (it == byId_.end()) return;
    link = it->second;
  }
  link->cancel(false);
}

std::vector<std::shared_ptr<ViewerLink>> WebSocketServer::allLinks() const {
  std::vector<std::shared_ptr<ViewerLink>> links;
  std::lock_guard lock(lock_);
  for (auto& [id, l] : byId_) links.push_back(l);
  return links;
}

void WebSocketServer::disconnectAll() {
  for (auto& l : allLinks()) l->cancel(false);
}

void WebSocketServer::disconnectAllForRestart() {
  for (auto& l : allLinks()) l->cancelForRestart();
}

// Before `start` both only store: `start` publishes what is set once the
// registration handler is in place, so its report is not lost.
void WebSocketServer::announce(std::optional<MacAnnouncement> announcement) {
  std::optional<std::string> p;
  {
    std::lock_guard lock(lock_);
    announcement_ = announcement;
    p = pairingId_;
    if (!started_) return;
  }
  publish(std::move(announcement), std::move(p));
}

void WebSocketServer::advertisePairing(std::optional<std::string> pairId) {
  std::optional<MacAnnouncement> a;
  {
    std::lock_guard lock(lock_);
    // The announcement already says so: publishing it again would only be noise (the host
    // closes pairing at every refresh of its window).
    if (started_ && pairingId_ == pairId) return;
    pairingId_ = pairId;
    a = announcement_;
    if (!started_) return;
  }
  publish(std::move(a), std::move(pairId));
}

void WebSocketServer::publish(std::optional<MacAnnouncement> a, std::optional<std::string> p) {
  if (!advertiser_) return;
  if (!a && !p) {
    advertiser_->publish(std::nullopt);
    return;
  }
  AdvertisedService service{std::string(pairingServiceType), {}, port()};
  if (a) service.txt = a->with(p).txt();
  else service.txt[std::string(pairingIdKey)] = *p;
  advertiser_->publish(std::move(service));
}

// ---- marks and facts ---------------------------------------------------------

void WebSocketServer::markAuthed(ViewerId id, int64_t protocolVersion) {
  int64_t count;
  {
    std::lock_guard lock(lock_);
    if (!byId_.count(id)) return;
    authed_.insert(id);
    waiting_.erase(id);
    versions_[id] = protocolVersion;
    startGoodputLocked(id, SleepCountingClock::now());
    acksEveryFrame_.erase(id);
    transportRtt_.erase(id);
    count = static_cast<int64_t>(authed_.size());
  }
  if (onViewers) onViewers(count);
}

bool WebSocketServer::isAuthed(ViewerId id) const {
  std::lock_guard lock(lock_);
  return authed_.count(id) > 0;
}
std::vector<ViewerId> WebSocketServer::authedIDs() const {
  std::lock_guard lock(lock_);
  return {authed_.begin(), authed_.end()};
}
bool WebSocketServer::hasViewers() const {
  std::lock_guard lock(lock_);
  return !authed_.empty();
}
void WebSocketServer::markAccountless(ViewerId id) {
  std::lock_guard lock(lock_);
  if (!byId_.count(id)) return;
  accountless_.insert(id);
  waiting_.erase(id);
}
bool WebSocketServer::isAccountless(ViewerId id) const {
  std::lock_guard lock(lock_);
  return accountless_.count(id) > 0;
}
std::vector<ViewerId> WebSocketServer::accountlessIDs() const {
  std::lock_guard lock(lock_);
  return {accountless_.begin(), accountless_.end()};
}
void WebSocketServer::markLocal(ViewerId id) {
  std::lock_guard lock(lock_);
  if (!byId_.count(id)) return;
  locals_.insert(id);
  waiting_.erase(id);
}
bool WebSocketServer::isLocal(ViewerId id) const {
  std::lock_guard lock(lock_);
  return locals_.count(id) > 0;
}
std::vector<ViewerId> WebSocketServer::localIDs() const {
  std::lock_guard lock(lock_);
  return {locals_.begin(), locals_.end()};
}

void WebSocketServer::setDevice(ViewerId id, std::optional<std::string> name) {
  std::lock_guard lock(lock_);
  if (!byId_.count(id)) return;
  // The name as the paired devices keep it: whole characters within its bound, none that hides
  // (a line break, a tag character), so that every line and page that shows it stays as short.
  if (name) deviceNames_[id] = PairedDeviceList::keptName(*name);
  else deviceNames_.erase(id);
}
std::optional<std::string> WebSocketServer::deviceName(ViewerId id) const {
  std::lock_guard lock(lock_);
  auto it = deviceNames_.find(id);
  if (it == deviceNames_.end()) return std::nullopt;
  return it->second;
}
void WebSocketServer::setMaxFps(ViewerId id, int64_t fps) {
  std::lock_guard lock(lock_);
  if (byId_.count(id)) maxFps_[id] = fps;
}
std::optional<int64_t> WebSocketServer::maxFps(const std::vector<ViewerId>& among) const {
  std::lock_guard lock(lock_);
  std::optional<int64_t> best;
  for (auto id : among) {
    auto it = maxFps_.find(id);
    if (it != maxFps_.end() && (!best || it->second < *best)) best = it->second;
  }
  return best;
}
void WebSocketServer::setCodecs(ViewerId id, std::set<VideoCodec> codecs) {
  std::lock_guard lock(lock_);
  if (byId_.count(id)) codecs_[id] = std::move(codecs);
}
void WebSocketServer::setFeatures(ViewerId id, std::set<ViewerFeature::Value> features) {
  std::lock_guard lock(lock_);
  if (byId_.count(id)) features_[id] = std::move(features);
}
bool WebSocketServer::hasFeature(ViewerId id, ViewerFeature feature) const {
  std::lock_guard lock(lock_);
  if (!authed_.count(id)) return false;
  auto it = features_.find(id);
  return it != features_.end() && it->second.count(feature.value);
}
ViewerCodecs WebSocketServer::viewerCodecs() const {
  std::lock_guard lock(lock_);
  ViewerCodecs c;
  for (auto id : authed_) {
    auto it = versions_.find(id);
    if (it == versions_.end()) continue;
    if (it->second < videoProtocolVersion) c.wantsJpeg = true;
    else c.wantsVideo = true;
  }
  return c;
}

std::optional<std::string> WebSocketServer::remoteAddress(ViewerId id) const {
  std::lock_guard lock(lock_);
  auto it = byId_.find(id);
  if (it == byId_.end()) return std::nullopt;
  const auto& link = it->second;
  if (link->transport() == ViewerTransport::iroh) {
    auto peer = link->peer();
    if (!peer) return std::nullopt;
    return "iroh " + peer->substr(0, 10);
  }
  auto hp = link->remoteHostPort();
  if (!hp) return std::nullopt;
  return hp->first + ":" + hp->second;
}
std::optional<std::string> WebSocketServer::remoteHost(ViewerId id) const {
  std::lock_guard lock(lock_);
  auto it = byId_.find(id);
  if (it == byId_.end() || it->second->transport() == ViewerTransport::iroh) return std::nullopt;
  auto hp = it->second->remoteHostPort();
  if (!hp) return std::nullopt;
  return hp->first;
}
ViewerTransport WebSocketServer::transport(ViewerId id) const {
  std::lock_guard lock(lock_);
  auto it = byId_.find(id);
  return it == byId_.end() ? ViewerTransport::websocket : it->second->transport();
}
std::optional<std::string> WebSocketServer::irohPeer(ViewerId id) const {
  std::lock_guard lock(lock_);
  auto it = byId_.find(id);
  if (it == byId_.end() || it->second->transport() != ViewerTransport::iroh) return std::nullopt;
  return it->second->peer();
}
// A budget key is what the link proved, never the device id its hello claims: a tunnel link's
// peer is its device key, proved by the tunnel; a home-network link is a device of its own until
// it signs the key challenge (deviceProven).
static std::string provenBudgetKey(const std::string& key) { return "key " + key; }

void WebSocketServer::helloAccepted(ViewerId id) {
  std::shared_ptr<ViewerLink> link;
  std::shared_ptr<DeviceReadBudget::Share> share;
  {
    std::lock_guard lock(lock_);
    auto it = byId_.find(id);
    if (it == byId_.end()) return;
    link = it->second;
    // A later hello on the link keeps the share of its first (the link keeps no other).
    auto& kept = readShares_[id];
    share = kept.lock();
    if (!share) {
      const auto peer = link->transport() == ViewerTransport::iroh ? link->peer() : std::nullopt;
      share = readBudget_.share(peer && !peer->empty() ? provenBudgetKey(*peer) : "link " + std::to_string(id));
      kept = share;
    }
  }
  link->helloAccepted(std::move(share));
}
void WebSocketServer::deviceProven(ViewerId id, const std::string& key) {
  std::shared_ptr<DeviceReadBudget::Share> share;
  {
    std::lock_guard lock(lock_);
    auto it = readShares_.find(id);
    if (it == readShares_.end()) return;
    share = it->second.lock();
  }
  if (share && !key.empty()) share->moveTo(provenBudgetKey(key));
}
void WebSocketServer::noteTokenRejected(ViewerId id) {
  std::function<void(const std::string&)> hook;
  std::string peer;
  {
    std::lock_guard lock(lock_);
    auto it = byId_.find(id);
    if (it == byId_.end() || it->second->transport() != ViewerTransport::iroh) return;
    auto p = it->second->peer();
    if (!p) return;
    if (!onTokenRejected_) {
      heldRejections_.push_back(*p);
      if (heldRejections_.size() > maxHeldRejections) heldRejections_.pop_front();
      return;
    }
    hook = onTokenRejected_;
    peer = *p;
  }
  hook(peer);
}

void WebSocketServer::setOnTokenRejected(std::function<void(const std::string&)> hook) {
  std::deque<std::string> held;
  {
    std::lock_guard lock(lock_);
    onTokenRejected_ = hook;
    if (hook) held.swap(heldRejections_);
  }
  for (const auto& peer : held) hook(peer);
}

// ---- text delivery -------------------------------------------------------------

void WebSocketServer::noteHeavyLocked(ViewerId id, int64_t bytes, HostClock::time_point now) {
  if (bytes < heavyBytes || paused_.count(id)) return;
  auto& ledger = ledgers_[id];
  ledger = ledger.sendingHeavy(bytes, now);
}

void WebSocketServer::countWire(std::optional<WireCategory> category, int64_t bytes) {
  if (!category || bytes <= 0) return;
  std::lock_guard lock(lock_);
  wire_ = wire_.noting(category, bytes, 1);
}

void WebSocketServer::noteHeavy(ViewerId id, int64_t bytes) {
  if (bytes < heavyBytes) return;
  auto now = HostClock::now();
  std::lock_guard lock(lock_);
  if (!byId_.count(id)) return;
  noteHeavyLocked(id, bytes, now);
}

void WebSocketServer::send(ViewerId id, const ServerMessage& message) { sendTracked(id, message, {}); }

void WebSocketServer::sendTracked(ViewerId id, const ServerMessage& message, std::function<void()> processed) {
  // Called however the message goes: sent, dropped, or never queued.
  struct Once {
    std::function<void()> done;
    ~Once() {
      if (done) done();
    }
  };
  Once once{std::move(processed)};
  std::shared_ptr<ViewerLink> link;
  std::optional<std::string> device;
  bool local = false, accountless = false;
  {
    std::lock_guard lock(lock_);
    auto it = byId_.find(id);
    if (it == byId_.end()) return;
    link = it->second;
    local = locals_.count(id) > 0;
    accountless = accountless_.count(id) > 0;
    if (auto d = deviceNames_.find(id); d != deviceNames_.end()) device = d->second;
  }
  if (local && !LocalRole::reachesLocal(message.kindName())) return;
  if (accountless && !AccountGate::reachesAccountless(message.type())) return;
  auto bytes = encodeOrLog(message, [this](std::string_view line) { log(std::string(line)); });
  if (!bytes) return;
  auto size = static_cast<int64_t>(bytes->size());
  if (size > sizeLogBytes && onLog) {
    onLog(kindOf(*bytes) + " · " + std::to_string(size / 1024) + " kB para " + device.value_or("dispositivo"));
  }
  noteHeavy(id, size);
  {
    std::lock_guard lock(lock_);
    wire_ = wire_.noting(WireCategories::of(message), size, 1);
  }
  link->send({std::move(*bytes), nullptr}, ViewerLinkOpcode::text, std::exchange(once.done, {}));
}

void WebSocketServer::broadcastText(const ServerMessage& message, const std::set<ViewerId>& excluding) {
  auto bytes = encodeOrLog(message, [this](std::string_view line) { log(std::string(line)); });
  if (!bytes) return;
  auto size = static_cast<int64_t>(bytes->size());
  std::vector<std::pair<ViewerId, std::shared_ptr<ViewerLink>>> recipients;
  {
    std::lock_guard lock(lock_);
    std::set<ViewerId> ids = authed_;
    if (LocalRole::reachesLocal(message.kindName())) ids.insert(locals_.begin(), locals_.end());
    for (auto id : ids) {
      if (excluding.count(id)) continue;
      auto it = byId_.find(id);
      if (it != byId_.end()) recipients.emplace_back(id, it->second);
    }
  }
  auto now = HostClock::now();
  for (auto& [id, link] : recipients) {
    {
      std::lock_guard lock(lock_);
      if (size >= heavyBytes && byId_.count(id)) noteHeavyLocked(id, size, now);
      wire_ = wire_.noting(WireCategories::of(message), size, 1);
    }
    link->send({*bytes, nullptr}, ViewerLinkOpcode::text);
  }
}

std::string WebSocketServer::kindOf(std::string_view message) {
  static constexpr std::string_view pattern = "\"type\":\"";
  auto at = message.find(pattern);
  if (at == std::string_view::npos) return "mensagem";
  auto start = at + pattern.size();
  auto end = message.find('"', start);
  if (end == std::string_view::npos) return "mensagem";
  // Repair invalid UTF-8 so the log line stays valid text.
  std::string out;
  auto s = message.substr(start, end - start);
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += 1;
    }
  }
  return out;
}

// ---- binary delivery -------------------------------------------------------------

std::vector<WebSocketServer::Target> WebSocketServer::viewerTargets() const {
  std::lock_guard lock(lock_);
  std::vector<Target> out;
  for (auto id : authed_) {
    auto it = byId_.find(id);
    if (it == byId_.end()) continue;
    auto v = versions_.find(id);
    out.push_back({it->second, v == versions_.end() ? 1 : v->second, paused_.count(id) > 0});
  }
  return out;
}

void WebSocketServer::broadcastFrame(std::span<const uint8_t> data, int64_t tab, FrameKind kind, bool isActive) {
  deliverFrame(viewerTargets(), data, tab, kind, isActive);
}

void WebSocketServer::sendFrame(std::span<const uint8_t> data, int64_t tab, FrameKind kind,
                                const std::vector<ViewerId>& to) {
  std::vector<Target> targets;
  for (auto& t : viewerTargets()) {
    if (std::find(to.begin(), to.end(), t.link->id()) != to.end()) targets.push_back(std::move(t));
  }
  // Addressed frames reach the oldest viewers whatever the active tab.
  deliverFrame(std::move(targets), data, tab, kind, true);
}

// Stills, thumbnails and other non-video frames by protocol version: the oldest
// viewers take bare JPEGs of the active tab, version 2 takes every tagged frame,
// video viewers only thumbnails. Large frames open the heavy window of every
// target that is not paused, sent to or not.
void WebSocketServer::deliverFrame(std::vector<Target> targets, std::span<const uint8_t> data, int64_t tab,
                                   FrameKind kind, bool activeForOldest) {
  if (targets.empty()) return;
  auto message = tagged(data, tab, kind, 0);
  auto length = static_cast<int64_t>(message.size());
  auto now = HostClock::now();
  for (auto& t : targets) {
    if (t.paused && kind != FrameKind::thumbnail) continue;
    if (length >= heavyBytes) {
      std::lock_guard lock(lock_);
      if (byId_.count(t.link->id())) noteHeavyLocked(t.link->id(), length, now);
    }
    if (t.version < 2) {
      if (kind == FrameKind::full && activeForOldest) {
        countWire(WireCategory::jpeg, static_cast<int64_t>(data.size()));
        t.link->send({asText(data), nullptr}, ViewerLinkOpcode::binary);
      }
    } else if (t.version == 2) {
      countWire(WireCategories::of(kind), length);
      t.link->send(message, ViewerLinkOpcode::binary);
    } else if (kind == FrameKind::thumbnail) {
      countWire(WireCategory::thumbnails, length);
      t.link->send(message, ViewerLinkOpcode::binary);
    }
  }
}

void WebSocketServer::sendShot(std::span<const uint8_t> data, ViewerId to, std::function<void()> processed) {
  std::shared_ptr<ViewerLink> link;
  {
    std::lock_guard lock(lock_);
    auto it = byId_.find(to);
    if (it != byId_.end()) link = it->second;
  }
  if (!link) {
    if (processed) processed();
    return;
  }
  auto message = tagged(data, 0, FrameKind::windowShot, 0);
  noteHeavy(to, static_cast<int64_t>(message.size()));
  countWire(WireCategory::shots, static_cast<int64_t>(message.size()));
  link->send(std::move(message), ViewerLinkOpcode::binary, std::move(processed));
}

void WebSocketServer::sendTerminal(ViewerId id, std::span<const uint8_t> message) {
  std::shared_ptr<ViewerLink> link;
  {
    std::lock_guard lock(lock_);
    if (!authed_.count(id)) return;
    auto f = features_.find(id);
    if (f == features_.end() || !f->second.count(ViewerFeature::terminal)) return;
    auto it = byId_.find(id);
    if (it == byId_.end()) return;
    link = it->second;
    if (!paused_.count(id)) {
      auto& ledger = ledgers_[id];
      ledger = ledger.sendingTerminal(static_cast<int64_t>(message.size()), HostClock::now());
    }
    wire_ = wire_.noting(WireCategory::terminal, static_cast<int64_t>(message.size()), 1);
  }
  link->send({asText(message), nullptr}, ViewerLinkOpcode::binary);
}

void WebSocketServer::broadcastAudio(std::span<const uint8_t> data, int64_t tab) {
  auto all = viewerTargets();
  std::vector<Target> targets;
  for (auto& t : all) {
    if (t.version >= videoProtocolVersion && !t.paused) targets.push_back(std::move(t));
  }
  if (targets.empty()) return;
  auto message = tagged(data, tab, FrameKind::audio, 0);
  {
    std::lock_guard lock(lock_);
    traffic_.audioBytes += static_cast<int64_t>(message.size()) * static_cast<int64_t>(targets.size());
  }
  for (auto& t : targets) t.link->send(message, ViewerLinkOpcode::binary);
}

void WebSocketServer::setVideoPaused(ViewerId id, bool on) {
  std::lock_guard lock(lock_);
  if (on) {
    paused_.insert(id);
    ledgers_.erase(id);
  } else {
    paused_.erase(id);
  }
}

bool WebSocketServer::hasUnpausedViewers() const {
  std::lock_guard lock(lock_);
  for (auto id : authed_) {
    if (!paused_.count(id)) return true;
  }
  return false;
}

std::vector<ViewerId> WebSocketServer::jpegViewers(const std::vector<ViewerId>& among,
                                                   const std::map<ViewerId, int64_t>& versions) {
  std::vector<ViewerId> out;
  for (auto id : among) {
    auto v = versions.find(id);
    if (v != versions.end() && v->second <= 2) out.push_back(id);
  }
  return out;
}

std::vector<ViewerId> WebSocketServer::videoViewers(const std::vector<ViewerId>& among,
                                                    const std::map<ViewerId, int64_t>& versions) {
  std::vector<ViewerId> out;
  for (auto id : among) {
    auto v = versions.find(id);
    if (v != versions.end() && v->second >= videoProtocolVersion) out.push_back(id);
  }
  return out;
}

std::vector<ViewerId> WebSocketServer::watchingVideoViewers(const std::vector<ViewerId>& among,
                                                            const std::map<ViewerId, int64_t>& versions,
                                                            const std::set<ViewerId>& paused) {
  std::vector<ViewerId> out;
  for (auto id : videoViewers(among, versions)) {
    if (!paused.count(id)) out.push_back(id);
  }
  return out;
}

bool WebSocketServer::allDecodeHEVC(const std::vector<ViewerId>& among, const std::map<ViewerId, int64_t>& versions,
                                    const std::map<ViewerId, std::set<VideoCodec>>& codecs) {
  auto video = videoViewers(among, versions);
  if (video.empty()) return false;
  for (auto id : video) {
    auto c = codecs.find(id);
    if (c == codecs.end() || !c->second.count(VideoCodec::hevc)) return false;
  }
  return true;
}

namespace {
// The authenticated viewers' versions, 1 where unknown, as the selection rules read them.
std::map<ViewerId, int64_t> authedVersions(const std::set<ViewerId>& authed, const std::map<ViewerId, int64_t>& versions) {
  std::map<ViewerId, int64_t> out;
  for (auto id : authed) {
    auto v = versions.find(id);
    out[id] = v == versions.end() ? 1 : v->second;
  }
  return out;
}
}  // namespace

std::vector<ViewerId> WebSocketServer::jpegViewers(const std::vector<ViewerId>& among) const {
  std::lock_guard lock(lock_);
  return jpegViewers(among, authedVersions(authed_, versions_));
}
std::vector<ViewerId> WebSocketServer::videoViewers(const std::vector<ViewerId>& among) const {
  std::lock_guard lock(lock_);
  return videoViewers(among, authedVersions(authed_, versions_));
}
std::vector<ViewerId> WebSocketServer::watchingVideoViewers(const std::vector<ViewerId>& among) const {
  std::lock_guard lock(lock_);
  return watchingVideoViewers(among, authedVersions(authed_, versions_), paused_);
}
bool WebSocketServer::allDecodeHEVC(const std::vector<ViewerId>& among) const {
  std::lock_guard lock(lock_);
  return allDecodeHEVC(among, versions_, codecs_);
}

// ---- video ---------------------------------------------------------------------------

bool WebSocketServer::isStalledLocked(ViewerId id, HostClock::time_point now) const {
  auto it = ledgers_.find(id);
  if (it == ledgers_.end()) return false;
  const auto& ledger = it->second;
  if (ledger.heavyUntil && *ledger.heavyUntil > now) return false;
  auto age = ledger.oldestAge(now);
  return age && *age > stalledAfter;
}

bool WebSocketServer::isStalled(ViewerId id) const {
  std::lock_guard lock(lock_);
  return isStalledLocked(id, HostClock::now());
}

std::vector<ViewerId> WebSocketServer::watchingLocked(const std::optional<std::vector<ViewerId>>& among,
                                                      HostClock::time_point now, bool stalled) const {
  std::vector<ViewerId> candidates = among ? *among : std::vector<ViewerId>(authed_.begin(), authed_.end());
  std::vector<ViewerId> out;
  for (auto id : candidates) {
    if (!authed_.count(id) || paused_.count(id)) continue;
    if (isStalledLocked(id, now) == stalled) out.push_back(id);
  }
  return out;
}

void WebSocketServer::noteAcksEveryFrame(ViewerId id) {
  std::lock_guard lock(lock_);
  if (authed_.count(id)) acksEveryFrame_.insert(id);
}

double WebSocketServer::keyframeTransitWindowLocked(ViewerId id) const {
  auto it = latency_.find(id);
  if (it != latency_.end()) {
    if (auto r = it->second.recent()) return std::max(keyframeTransitRtts * *r, keyframeTransitFloor);
  }
  return keyframeTransitFloor;
}

VideoFramePrefix WebSocketServer::takeOff(ViewerId id, int64_t bytes, bool keyframe) {
  auto now = HostClock::now();
  std::lock_guard lock(lock_);
  uint16_t seq = ++videoSeq_;
  inFlight_[id] += 1;
  auto& ledger = ledgers_[id];
  ledger = std::move(ledger).sending(seq, bytes, now, keyframe);
  traffic_.noteSent(bytes, keyframe);
  std::optional<double> recent;
  if (auto m = latency_.find(id); m != latency_.end()) recent = m->second.recent();
  auto ms = static_cast<int64_t>(HostClock::seconds(now - startedAt_) * 1000.0);
  return VideoFramePrefix{seq, VideoFramePrefix::sentField(ms), VideoFramePrefix::rttField(recent)};
}

void WebSocketServer::landed(ViewerId id) {
  bool drained;
  {
    std::lock_guard lock(lock_);
    auto it = inFlight_.find(id);
    int64_t count = it == inFlight_.end() ? 1 : it->second;
    inFlight_[id] = std::max<int64_t>(count - 1, 0);
    std::optional<int64_t> largest;
    for (auto a : authed_) {
      auto f = inFlight_.find(a);
      if (f != inFlight_.end()) largest = std::max(largest.value_or(f->second), f->second);
    }
    drained = !largest || *largest <= 1;
  }
  if (drained && onDrained) onDrained();
}

void WebSocketServer::broadcastVideo(const EncodedVideoFrame& frame, int64_t tab, const std::vector<ViewerId>& to) {
  auto now = HostClock::now();
  std::set<ViewerId> watching;
  {
    std::lock_guard lock(lock_);
    auto w = watchingLocked(to, now, false);
    watching.insert(w.begin(), w.end());
    // A viewer this picture skips (silent or paused) has a broken chain: an
    // ordinary frame after the gap would decode against pictures it never
    // got, so it waits for the next keyframe of the tab.
    for (auto id : to) {
      if (!authed_.count(id)) continue;
      const std::pair<ViewerId, int64_t> key{id, tab};
      if (!watching.count(id)) {
        missedKeyframe_.insert(key);
      } else if (frame.isKeyframe) {
        missedKeyframe_.erase(key);
      } else if (missedKeyframe_.count(key)) {
        watching.erase(id);
      }
    }
  }
  std::vector<Target> kept;
  for (auto& t : viewerTargets()) {
    if (t.version >= videoProtocolVersion && watching.count(t.link->id())) kept.push_back(std::move(t));
  }
  if (kept.empty()) return;
  uint8_t flags = frame.isKeyframe ? VideoFrameFlags::keyframe : 0;
  std::optional<LinkMessage> config;
  if (frame.isKeyframe && !frame.parameterSets.empty()) {
    auto sets = H264ParameterSets::encode(frame.parameterSets);
    config = tagged(sets, tab, FrameKind::videoConfig, frame.codec == VideoCodec::hevc ? VideoFrameFlags::hevc : 0);
  }
  int64_t bytes = static_cast<int64_t>(frame.data.size()) + (config ? static_cast<int64_t>(config->size()) : 0);
  // One shared copy of the picture; each viewer's message owns only its header and prefix.
  auto body = std::make_shared<const std::vector<uint8_t>>(frame.data);
  std::weak_ptr<WebSocketServer> weak = weak_from_this();
  for (auto& t : kept) {
    auto id = t.link->id();
    auto prefix = takeOff(id, bytes, frame.isKeyframe);
    std::string head = header(tab, FrameKind::video, flags);
    auto encoded = prefix.encoded();
    head.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    if (config) t.link->send(*config, ViewerLinkOpcode::binary);
    t.link->send({std::move(head), body}, ViewerLinkOpcode::binary, [weak, id] {
      if (auto self = weak.lock()) self->landed(id);
    });
  }
}

int64_t WebSocketServer::unackedFrames(ViewerId id) const {
  std::lock_guard lock(lock_);
  auto it = ledgers_.find(id);
  return it == ledgers_.end() ? 0 : it->second.unacked();
}

bool WebSocketServer::keyframeInTransit(const std::vector<ViewerId>& among, HostClock::time_point now) const {
  std::lock_guard lock(lock_);
  for (auto id : watchingLocked(among, now, false)) {
    auto it = ledgers_.find(id);
    if (it == ledgers_.end()) continue;
    if (it->second.keyframeInTransit(now, keyframeTransitWindowLocked(id))) return true;
  }
  return false;
}

FlowMeter WebSocketServer::takeTraffic() {
  std::lock_guard lock(lock_);
  return std::exchange(traffic_, FlowMeter{});
}

// ---- pressure, stalls, transport statistics -------------------------------------

void WebSocketServer::setLinkAlarmFix(bool on) {
  std::lock_guard lock(lock_);
  fixesLinkAlarm_ = on;
}
void WebSocketServer::setBlindStartFix(bool on) {
  std::lock_guard lock(lock_);
  fixesBlindStart_ = on;
}
void WebSocketServer::setAckTrace(bool on) {
  std::lock_guard lock(lock_);
  tracesAcks_ = on;
}

VideoPressure WebSocketServer::pressureLocked(const std::optional<std::vector<ViewerId>>& among,
                                              HostClock::time_point now) const {
  auto watching = watchingLocked(among, now, false);
  VideoPressure p;
  for (auto id : watching) {
    if (auto f = inFlight_.find(id); f != inFlight_.end()) p.inFlight = std::max(p.inFlight, f->second);
  }
  const LatencyMonitor* worst = nullptr;
  double worstRecent = -1;
  for (auto id : watching) {
    auto m = latency_.find(id);
    if (m == latency_.end()) continue;
    double r = m->second.recent().value_or(0);
    if (r > worstRecent) {
      worstRecent = r;
      worst = &m->second;
    }
  }
  double rtt = worst ? worst->recent().value_or(0) : 0;
  double baseline = worst ? worst->baseline().value_or(0) : 0;
  double oldest = 0;
  for (auto id : watching) {
    auto l = ledgers_.find(id);
    if (l == ledgers_.end()) continue;
    if (auto age = l->second.oldestAge(now)) oldest = std::max(oldest, *age);
    p.unacked = std::max(p.unacked, l->second.unacked());
    p.unackedBytes = std::max(p.unackedBytes, l->second.unackedBytes());
  }
  std::string reason(LatencyMonitor::reasonNone);
  bool delayed = false;
  for (auto id : watching) {
    auto l = ledgers_.find(id);
    if (l == ledgers_.end() || l->second.heavyExplainsLateness(now)) continue;
    if (l->second.unackedBytes() < QueueState::minimumQueueBytes || l->second.unacked() <= 2) continue;
    for (auto other : watching) {
      auto ol = ledgers_.find(other);
      if (ol == ledgers_.end()) continue;
      auto age = ol->second.oldestAge(now);
      if (!age) continue;
      auto m = latency_.find(other);
      LatencyMonitor empty;
      const LatencyMonitor& monitor = m == latency_.end() ? empty : m->second;
      if (monitor.isDelayed(*age)) {
        delayed = true;
        break;
      }
    }
    reason = worst ? std::string(worst->pressureReason()) : std::string(LatencyMonitor::reasonNone);
    break;
  }
  if (reason == LatencyMonitor::reasonNone && delayed) reason = "fila";
  std::vector<QueueGate::Viewer> gateViewers;
  for (auto id : watching) {
    auto v = versions_.find(id);
    if (v == versions_.end() || v->second < videoProtocolVersion) continue;
    auto t = transportRtt_.find(id);
    gateViewers.push_back({acksEveryFrame_.count(id) > 0,
                           t == transportRtt_.end() ? std::nullopt : std::optional<double>(t->second)});
  }
  p.gate = QueueGate::choose(gateViewers, baseline);
  PressureReading reading{reason != LatencyMonitor::reasonNone, Format::millis(rtt), Format::millis(baseline), reason};
  if (fixesBlindStart_) {
    std::vector<BlindViewer> blind;
    for (auto id : watchingLocked(among, now, true)) {
      BlindViewer b;
      if (auto l = ledgers_.find(id); l != ledgers_.end()) b.unackedFor = l->second.oldestAge(now).value_or(0);
      if (auto m = latency_.find(id); m != latency_.end()) b.baseline = m->second.baseline();
      blind.push_back(b);
    }
    reading = reading.counting(blind);
  }
  p.rttPressured = reading.isPressured;
  p.rttMs = reading.rttMs;
  p.baselineMs = reading.baselineMs;
  p.reason = reading.reason;
  p.oldestUnackedMs = Format::millis(oldest);
  return p;
}

VideoPressure WebSocketServer::videoPressure(const std::vector<ViewerId>& among) const {
  auto now = HostClock::now();
  std::lock_guard lock(lock_);
  return pressureLocked(among, now);
}

VideoPressure WebSocketServer::videoPressure() const {
  auto now = HostClock::now();
  std::lock_guard lock(lock_);
  return pressureLocked(std::nullopt, now);
}

std::vector<StalledViewerNote> WebSocketServer::stalledNotes() const {
  auto now = HostClock::now();
  std::lock_guard lock(lock_);
  std::vector<StalledViewerNote> notes;
  for (auto id : watchingLocked(std::nullopt, now, true)) {
    auto l = ledgers_.find(id);
    if (l == ledgers_.end()) continue;
    auto d = deviceNames_.find(id);
    auto m = latency_.find(id);
    notes.emplace_back(d == deviceNames_.end() ? "dispositivo" : d->second, l->second,
                       m == latency_.end() ? nullptr : &m->second, now);
  }
  return notes;
}

std::optional<TunnelPath> WebSocketServer::tunnelPath(ViewerId id) const {
  std::lock_guard lock(lock_);
  auto it = byId_.find(id);
  if (it == byId_.end()) return std::nullopt;
  return it->second->tunnelPath();
}

void WebSocketServer::collectTransfer(ViewerId id, std::function<void(TransferSample)> done) {
  std::shared_ptr<ViewerLink> link;
  {
    std::lock_guard lock(lock_);
    auto it = byId_.find(id);
    if (it == byId_.end()) return;
    link = it->second;
  }
  std::weak_ptr<WebSocketServer> weakServer = weak_from_this();
  std::weak_ptr<ViewerLink> weakLink = link;
  link->collectTransfer([weakServer, weakLink, id, done = std::move(done)](TransferSample sample, double rtt) {
    auto self = weakServer.lock();
    if (self) {
      std::optional<std::string> line;
      {
        auto now = HostClock::now();
        std::lock_guard lock(self->lock_);
        if (rtt > 0 && self->byId_.count(id)) self->transportRtt_[id] = rtt;
        if (self->fixesLinkAlarm_ && self->byId_.count(id)) {
          auto old = self->queueSignals_[id];
          self->queueSignals_[id] = old.noting(sample, now);
          auto d = self->deviceNames_.find(id);
          line = old.barredLine(d == self->deviceNames_.end() ? "dispositivo" : d->second, sample);
        }
      }
      if (line) self->log(*line);
      auto l = weakLink.lock();
      if (l && self->autoLinks_.isAuto(id)) {
        self->autoLinks_.noteTransfer(id, sample, [l] { return l->tunnelPath(); }, HostClock::now());
      }
    }
    if (done) done(sample);
  });
}

bool WebSocketServer::alarmDelayedLocked(bool proposed, ViewerId id, const std::function<LinkAlarmAck()>& ack,
                                         HostClock::time_point at) {
  auto it = byId_.find(id);
  if (!fixesLinkAlarm_ || it == byId_.end()) return proposed;
  auto signal = queueSignals_[id];
  bool isTunnel = it->second->transport() == ViewerTransport::iroh;
  auto decision = LinkAlarm::deciding(proposed, ack(), signal, isTunnel, at);
  queueSignals_[id] = decision.signal;
  return decision.delayed;
}

// ---- acknowledgements and goodput ----------------------------------------------------

uint32_t WebSocketServer::nowMs() const {
  return static_cast<uint32_t>(static_cast<int64_t>(HostClock::seconds(HostClock::now() - startedAt_) * 1000.0));
}

GoodputEstimator WebSocketServer::freshEstimatorLocked(GoodputEstimator::time_point at) const {
  return fixesBlindStart_ ? ProvenStart::starting(at) : GoodputEstimator::starting(at);
}

void WebSocketServer::noteGoodputChangeLocked(ViewerId id, const std::optional<GoodputChange>& change) {
  if (!change) return;
  goodputChanges_[id] = goodputChanges_[id].noting(*change);
}

void WebSocketServer::startGoodputLocked(ViewerId id, GoodputEstimator::time_point at) {
  auto est = freshEstimatorLocked(at);
  auto old = goodput_.find(id);
  noteGoodputChangeLocked(id, GoodputChange::start(est, old == goodput_.end() ? nullptr : &old->second));
  goodput_[id] = std::move(est);
}

void WebSocketServer::recordAck(ViewerId id, int64_t seq, int64_t sentAtMs) {
  uint32_t nowMillis = nowMs();
  auto now = HostClock::now();
  // The goodput estimator dates its acknowledgements on the clock that counts sleep.
  auto date = SleepCountingClock::now();
  uint32_t rttMs = RoundTrip::milliseconds(nowMillis, static_cast<uint32_t>(sentAtMs));
  double rtt = rttMs / 1000.0;
  auto seq16 = static_cast<uint16_t>(seq);
  bool resumed = false;
  bool hadUnacked = false;
  SendLedger before, after;
  {
    std::lock_guard lock(lock_);
    // An acknowledgement that raced its link's removal, or came after it, has nothing left to
    // update: what it stored for the gone viewer would stay for ever.
    if (!byId_.count(id)) return;
    before = ledgers_[id];
    hadUnacked = before.unacked() > 0;
    bool wasStalled = isStalledLocked(id, now);
    after = before.acknowledging(seq16);
    ledgers_[id] = after;
    resumed = wasStalled && !isStalledLocked(id, now);
    int64_t ackedBytes = before.unackedBytes() - after.unackedBytes();
    if (rtt < 10.0) {
      // The monitor is judged as it was before this sample, then updated in place; a copy of
      // it is kept only for the link alarm, which reads the monitor before the sample.
      auto& monitor = latency_[id];
      bool delayedByMonitor = monitor.isDelayed(rtt);
      std::optional<LatencyMonitor> monitorBefore;
      if (fixesLinkAlarm_ && ackedBytes >= 1) monitorBefore = monitor;
      monitor = std::move(monitor).recording(rtt, now);
      auto& tally = ackRtt_[id];
      tally = std::move(tally).noting(Format::millis(rtt));
      bool queueFull = before.unackedBytes() >= QueueState::minimumQueueBytes && before.unacked() > 2;
      bool excused = before.keyframeExplainsLateness(now, keyframeTransitWindowLocked(id)) ||
                     before.heavyExplainsLateness(now);
      if (ackedBytes >= 1) {
        auto& est = goodput_[id];  // a fresh, uncapped estimator when the viewer had none
        bool delayed = alarmDelayedLocked(
            queueFull && delayedByMonitor && !excused, id,
            [&] { return LinkAlarm::Ack::from(rtt, seq, before, est, std::move(*monitorBefore), now, date); }, now);
        auto est2 = est.recording(ackedBytes, delayed, !delayedByMonitor, date,
                                  date - HostClock::fromSeconds(rtt), after.unackedBytes() == 0);
        noteGoodputChangeLocked(id, GoodputChange::afterAck(est, est2, date));
        est = std::move(est2);
        if (fixesBlindStart_) {
          auto covered = before.acknowledgedEntries(seq16);
          auto step = ProvenStart::step(est, covered, now);
          est = std::move(step.estimator);
          noteGoodputChangeLocked(id, step.change);
        }
      }
    }
  }
  autoLinks_.noteAck(id, seq, before, after, rtt, now);
  if (resumed && onResumed) onResumed(id);
  if (hadUnacked && onDrained) onDrained();
}

void WebSocketServer::recordAck(ViewerId id, int64_t seq, int64_t sentAtMs, int64_t heldMs) {
  std::optional<AckTrace> trace;
  {
    auto now = HostClock::now();
    std::lock_guard lock(lock_);
    if (tracesAcks_ && byId_.count(id)) {
      uint32_t rttMs = RoundTrip::milliseconds(nowMs(), static_cast<uint32_t>(sentAtMs));
      double rtt = rttMs / 1000.0;
      AckTrace t;
      auto d = deviceNames_.find(id);
      t.device = d == deviceNames_.end() ? "dispositivo" : d->second;
      t.seq = seq;
      t.rttMs = rttMs;
      t.heldMs = heldMs;
      auto l = ledgers_.find(id);
      t.before = l == ledgers_.end() ? SendLedger{} : l->second;
      t.at = now;
      auto m = latency_.find(id);
      LatencyMonitor monitor = m == latency_.end() ? LatencyMonitor{} : m->second;
      if (rtt < 10.0) {
        auto trial = monitor.recording(rtt, now);
        double window = std::max(keyframeTransitRtts * trial.recent().value_or(0), keyframeTransitFloor);
        t.verdict = AckVerdict(t.before, monitor, rtt, window, now);
      }
      if (auto g = goodput_.find(id); g != goodput_.end()) t.goodput = g->second;
      trace = std::move(t);
    }
  }
  recordAck(id, seq, sentAtMs);
  if (!trace) return;
  std::optional<GoodputEstimator> afterEst;
  {
    std::lock_guard lock(lock_);
    if (auto g = goodput_.find(id); g != goodput_.end()) afterEst = g->second;
  }
  if (onLog) onLog(std::move(*trace).closing(afterEst).line(TraceCalendar::current()));
}

std::optional<int64_t> WebSocketServer::goodputCap(const std::vector<ViewerId>& among, int64_t ceiling) {
  auto now = HostClock::now();
  auto date = SleepCountingClock::now();
  std::lock_guard lock(lock_);
  std::optional<int64_t> cap;
  auto collect = [&](std::optional<int64_t> c) {
    if (c) cap = std::min(cap.value_or(*c), *c);
  };
  if (fixesBlindStart_) {
    for (auto id : watchingLocked(among, now, true)) {
      if (auto g = goodput_.find(id); g != goodput_.end()) collect(g->second.cap);
    }
  }
  for (auto id : watchingLocked(among, now, false)) {
    auto g = goodput_.find(id);
    if (g == goodput_.end()) continue;
    auto relaxed = g->second.relaxing(date, ceiling);
    noteGoodputChangeLocked(id, GoodputChange::afterRelax(g->second, relaxed));
    g->second = std::move(relaxed);
    collect(g->second.cap);
  }
  return cap;
}

std::optional<int64_t> WebSocketServer::provenGoodputCap(const std::vector<ViewerId>& among) const {
  std::lock_guard lock(lock_);
  std::vector<GoodputEstimator> ests;
  for (auto id : among) {
    if (!authed_.count(id) || paused_.count(id)) continue;
    if (auto g = goodput_.find(id); g != goodput_.end()) ests.push_back(g->second);
  }
  return ProvenStart::provenCap(ests);
}

void WebSocketServer::resetGoodput() {
  auto date = SleepCountingClock::now();
  std::lock_guard lock(lock_);
  std::map<ViewerId, GoodputEstimator> fresh;
  for (auto id : authed_) {
    auto est = freshEstimatorLocked(date);
    auto old = goodput_.find(id);
    noteGoodputChangeLocked(id, GoodputChange::start(est, old == goodput_.end() ? nullptr : &old->second));
    fresh[id] = std::move(est);
  }
  goodput_ = std::move(fresh);
}

std::vector<GoodputSnapshot> WebSocketServer::goodputSnapshots() const {
  auto now = HostClock::now();
  auto date = SleepCountingClock::now();
  std::lock_guard lock(lock_);
  std::vector<GoodputSnapshot> out;
  for (auto id : watchingLocked(std::nullopt, now, false)) {
    auto g = goodput_.find(id);
    if (g == goodput_.end()) continue;
    auto d = deviceNames_.find(id);
    out.emplace_back(d == deviceNames_.end() ? "dispositivo" : d->second, g->second, date);
  }
  return out;
}

std::map<ViewerId, GoodputChangeTally> WebSocketServer::takeGoodputChanges() {
  auto now = HostClock::now();
  std::lock_guard lock(lock_);
  std::map<ViewerId, GoodputChangeTally> due;
  for (auto it = goodputChanges_.begin(); it != goodputChanges_.end();) {
    auto logged = goodputLoggedAt_.find(it->first);
    std::optional<HostClock::time_point> last;
    if (logged != goodputLoggedAt_.end()) last = logged->second;
    if (FlowLogPacing::capChangeIsDue(it->second, last, now)) {
      goodputLoggedAt_[it->first] = now;
      due.emplace(it->first, std::move(it->second));
      it = goodputChanges_.erase(it);
    } else {
      ++it;
    }
  }
  return due;
}

std::map<ViewerId, GoodputChangeTally> WebSocketServer::takeAllGoodputChanges() {
  std::lock_guard lock(lock_);
  goodputLoggedAt_.clear();
  return std::exchange(goodputChanges_, {});
}

std::map<ViewerId, AckRttTally> WebSocketServer::takeAckRtt() {
  std::lock_guard lock(lock_);
  return std::exchange(ackRtt_, {});
}

WireBytes WebSocketServer::takeWireBytes() {
  std::lock_guard lock(lock_);
  return std::exchange(wire_, WireBytes{});
}

void WebSocketServer::setAuto(ViewerId id, bool on) {
  std::lock_guard lock(lock_);
  autoLinks_.setAuto(id, on && byId_.count(id) && !locals_.count(id));
}

void WebSocketServer::noteAutoPathChange(ViewerId id) { autoLinks_.notePathChange(id); }

void WebSocketServer::noteAutoNominal(ViewerId id, std::optional<int64_t> rate) { autoLinks_.noteNominal(id, rate); }

std::map<ViewerId, RateReading> WebSocketServer::autoReadings(const std::vector<ViewerId>& among) const {
  auto now = HostClock::now();
  std::vector<ViewerId> watching;
  {
    std::lock_guard lock(lock_);
    watching = watchingLocked(among, now, false);
  }
  std::map<ViewerId, RateReading> out;
  for (auto& [id, r] : autoLinks_.readings(watching, now)) out.emplace(id, r);
  return out;
}

}  // namespace corvane
