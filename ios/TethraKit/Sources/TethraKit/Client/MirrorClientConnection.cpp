// The client's connection round (one WebSocket candidate per address at once,
// the tunnel candidate 0.4 s later, the first accepted "auth_ok" wins within
// 8 s), adoption of the winner, the receive loop with the binary demultiplexer
// on the link's thread, the periodic keep-alive, telemetry and statistics
// tasks, and the two ways a connection ends.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Adapt/VideoFramePrefix.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Codec/H264ParameterSets.h"
#include "CorvaneCore/Link/Frames.h"
#include "TethraKit/Client/FrameRouter.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Links/WebSocketMirrorLink.h"
#include "TethraKit/Tunnel/IrohDialer.h"
#include "TethraKit/Tunnel/TunnelProof.h"
#include "TethraKit/Video/FrameReading.h"
#include "TethraKit/Video/VideoIntake.h"

namespace tethra {

namespace mirror_client_connection_detail {

namespace json = boost::json;

std::string boolText(bool b) { return b ? "true" : "false"; }

// White space and line breaks as Unicode has them (a no-break space, a line separator).
std::string trimmedAddress(std::string_view s) { return std::string(corvane::jr::trimmed(s)); }

// An address is written into the URL's authority as it is: one holding a
// character that ends or re-divides the authority would make the URL name
// another host (user info before "@", a path, query or fragment), so such an
// address makes no URL at all.
bool addressIsPlain(std::string_view address) {
  for (char c : address)
    if (c == '@' || c == '/' || c == '?' || c == '#' || c == '\\' || static_cast<unsigned char>(c) <= ' ') return false;
  return true;
}

std::string verdictText(MacReachability r) {
  switch (r) {
    case MacReachability::connecting: return "connecting";
    case MacReachability::connected: return "connected";
    case MacReachability::unreachable: return "unreachable";
    case MacReachability::macOffline: return "macOffline";
    case MacReachability::phoneOffline: return "phoneOffline";
    case MacReachability::pairingProblem: return "pairingProblem";
    case MacReachability::macSetUpAgain: return "macSetUpAgain";
  }
  return "unreachable";
}

std::optional<std::string> stringAt(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_string()) return std::nullopt;
  return std::string(it->value().get_string());
}

}  // namespace mirror_client_connection_detail

namespace mccd = mirror_client_connection_detail;

// Read and written under their locks from the main strand and the link's thread.
struct MirrorClient::RoundBoxes {
  mutable std::mutex socketLock;
  LinkPtr socket;
  mutable std::mutex sinkLock;
  std::shared_ptr<const MediaSink> sink;
  // Timers of the round and the periodic tasks: main strand only.
  corvane::Scheduled raceTimer, irohTimer, aliveTask, telemetryTask, statsTask;
  bool plainWarned = false;
};

std::shared_ptr<MirrorClient::RoundBoxes> MirrorClient::makeRoundBoxes() { return std::make_shared<RoundBoxes>(); }

void MirrorClient::setMediaSink(MediaSink sink) {
  std::lock_guard lock(boxes_->sinkLock);
  boxes_->sink = std::make_shared<const MediaSink>(std::move(sink));
}

void MirrorClient::setExpectedTab(int64_t tab) { intake_->setExpectedTab(tab); }
int64_t MirrorClient::expectedTab() const { return intake_->expectedTab(); }

MirrorClient::LinkPtr MirrorClient::socketLink() const {
  std::lock_guard lock(boxes_->socketLock);
  return boxes_->socket;
}

std::optional<std::string> MirrorClient::linkLabel() const {
  if (auto link = task_.get()) return link->label();
  return std::nullopt;
}

// ---- pure helpers ------------------------------------------------------------

std::vector<std::string> MirrorClient::socketURLs(const std::vector<std::string>& hosts, int64_t port, bool secure) {
  std::vector<std::string> urls;
  std::vector<std::string> seen;
  const std::string scheme = secure ? "wss" : "ws";
  for (const auto& raw : hosts) {
    auto address = mccd::trimmedAddress(raw);
    if (address.empty() || std::find(seen.begin(), seen.end(), address) != seen.end()) continue;
    seen.push_back(address);
    if (!mccd::addressIsPlain(address)) continue;
    if (address.find(':') != std::string::npos && address.front() != '[') address = "[" + address + "]";
    auto url = scheme + "://" + address + ":" + std::to_string(port);
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed || parsed->host().empty()) continue;
    urls.push_back(std::move(url));
  }
  return urls;
}

boost::json::object MirrorClient::viewerInfoMessage(std::optional<int64_t> maxFps, ConnectionRole role) {
  boost::json::array features{"terminal"};
  if (role == ConnectionRole::main) features.push_back("file_panel");
  boost::json::object info{{"type", "viewer_info"}, {"codecs", boost::json::array{"hevc", "h264"}},
                           {"features", std::move(features)}};
  if (maxFps && *maxFps > 0) info["maxFps"] = *maxFps;
  return info;
}

int64_t MirrorClient::reactivationTarget(int64_t active, const Tabs& tabs, int64_t lastPlain) {
  auto it = std::find_if(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.id == active; });
  if (it == tabs.end() || !it->isFloatingPrompt()) return active;
  bool plainExists = std::any_of(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.id == lastPlain; });
  return plainExists ? lastPlain : -1;
}

std::optional<MirrorClient::ControlType> MirrorClient::controlType(std::string_view text) {
  boost::system::error_code ec;
  auto parsed = boost::json::parse(text, ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  auto type = mccd::stringAt(parsed.get_object(), "type");
  if (!type) return std::nullopt;
  return ControlType{std::move(*type), mccd::stringAt(parsed.get_object(), "message")};
}

// ---- the round ---------------------------------------------------------------

void MirrorClient::connect(const std::string& host, int64_t port, const std::string& token,
                           const std::optional<std::string>& fingerprint, std::optional<ScreenPixels> screenPixels,
                           std::optional<int64_t> maxFps, const std::optional<IrohRoute>& iroh) {
  connect(std::vector<std::string>{host}, port, token, fingerprint, screenPixels, maxFps, iroh);
}

void MirrorClient::connect(const std::vector<std::string>& hosts, int64_t port, const std::string& token,
                           const std::optional<std::string>& fingerprint, std::optional<ScreenPixels> screenPixels,
                           std::optional<int64_t> maxFps, const std::optional<IrohRoute>& iroh) {
  const int64_t target = reactivationTarget(activeTabId_.get(), tabs_.get(), lastPlainActive_);
  disconnect();
  if (target != -1 && target != reactivating_.get()) reactivating_ = target;
  pinner_->setPinned(fingerprint);
  pinner_->clearRefused();
  hosts_ = hosts;
  const ConnectionChoice choice = ConnectionChoice::current();
  const auto filtered = choice.hosts(hosts);
  rescueTarget_ = RescueTarget::forRound(role_, iroh, token, filtered);

  const bool secure = fingerprint.has_value();
  const auto urls = socketURLs(filtered, port, secure);
  if (urls.empty()) {
    lastError_ = std::string("invalid address");
    return;
  }
  const int64_t generation = connectGeneration_.get() + 1;
  connectGeneration_ = generation;
  isConnecting_ = true;
  tunnelCandidate_.reset();
  helloPaused_ = videoPaused_.get();

  std::shared_ptr<IrohDialing> dialer = role_ == ConnectionRole::local ? nullptr : IrohDialer::current();
  std::optional<std::string> clientId = dialer ? dialer->clientId() : std::nullopt;

  boost::json::object hello{{"type", "hello"}, {"token", token}, {"protocol", protocolVersion}, {"device", "Mac"}};
  if (clientId) hello["clientId"] = *clientId;
  if (videoPaused_.get()) hello["paused"] = true;
  if (auto have = helloHave(transcriptLoaded_.get()); !have.empty()) hello["have"] = std::move(have);
  switch (role_) {
    case ConnectionRole::local:
      hello["deviceId"] = "vorn-mac-local";
      hello["role"] = "local";
      break;
    case ConnectionRole::pane:
      hello["role"] = "pane";
      hello["contextMenus"] = true;
      break;
    case ConnectionRole::main: hello["contextMenus"] = true; break;
  }
  // The Mac knows a device by this id: its tunnel admits no hello without one,
  // and its unlock rules and paired-device list are kept by it.
  if (role_ != ConnectionRole::local && deviceId_ && !deviceId_->empty()) hello["deviceId"] = *deviceId_;
  if (screenPixels && screenPixels->width > 0) {
    hello["screenWidth"] = int64_t(screenPixels->width);
    hello["screenHeight"] = int64_t(screenPixels->height);
  }
  pendingViewerInfo_ = viewerInfoMessage(maxFps, role_);

  lastCandidateError_ = std::nullopt;
  roundRefused_ = false;
  roundMacAnswer_ = std::nullopt;
  roundReachedRelay_ = std::nullopt;
  roundNameNotFound_ = false;
  roundOtherFailure_ = false;
  refreshPhoneOnline();

  const LinkMaker& maker = makeLink_;
  for (const auto& url : urls) {
    LinkPtr link = maker ? maker(main_, url, pinner_) : LinkPtr(WebSocketMirrorLink::make(main_, url, pinner_));
    if (link) startCandidate(link, hello, generation);
  }

  irohPending_ = std::nullopt;
  if (iroh) {
    const bool proof = iroh->speaksProof();
    if (proof && fingerprint && dialer && clientId && choice.usesVornTunnel()) {
      irohPending_ = generation;
      boxes_->irohTimer = corvane::schedule(
          main_.get_executor(), tunnelDelay,
          [weak = weak_from_this(), route = *iroh, filtered, dialer, hello, token, generation] {
            if (auto self = weak.lock()) self->startIroh(route, filtered, dialer, hello, token, generation);
          });
    } else {
      log("iroh fora · " + std::string(choice.title()) + " · certificado " + mccd::boolText(fingerprint.has_value()) +
          " · discador " + mccd::boolText(dialer != nullptr) + " · prova " + (proof ? "sim" : "não (host antigo)"));
    }
  }
  boxes_->raceTimer = corvane::schedule(main_.get_executor(), raceLimit, [weak = weak_from_this(), generation] {
    if (auto self = weak.lock()) self->failRaceIfStillOpen(generation);
  });
}

void MirrorClient::startCandidate(const LinkPtr& link, const boost::json::object& hello, int64_t generation) {
  candidates_.mutate([&](std::vector<LinkPtr>& list) { list.push_back(link); });
  link->resume();
  link->sendText(boost::json::serialize(hello), [](std::optional<LinkError>) {});
  // On the link's delivery thread: the receiver holds its client and link
  // weakly, so that neither ends there when it is let go.
  link->receive([weak = weak_from_this(), held = std::weak_ptr<MirrorLink>(link), generation](LinkReceipt result) {
    auto self = weak.lock();
    if (!self) return;
    self->runOnMain([held, generation, result = std::move(result)](MirrorClient& c) mutable {
      // A candidate the round has let go of was cancelled as it went.
      if (auto link = held.lock()) c.candidateReplied(link, std::move(result), generation);
    });
  });
}

void MirrorClient::candidateReplied(const LinkPtr& link, LinkReceipt result, int64_t generation) {
  const auto& racing = candidates_.get();
  if (generation != connectGeneration_.get() || std::find(racing.begin(), racing.end(), link) == racing.end()) {
    link->cancel();
    return;
  }
  if (auto* error = std::get_if<LinkError>(&result)) {
    lastCandidateError_ = error->message;
    if (error->dial && error->dial->reachedRelay) roundReachedRelay_ = error->dial->reachedRelay;
    if (error->nameNotFound) roundNameNotFound_ = true;
    else roundOtherFailure_ = true;
    dropCandidate(link);
    return;
  }
  // Any answer, even one that is not a welcome, came from an address that resolved.
  roundOtherFailure_ = true;
  const auto& message = std::get<MirrorLinkMessage>(result);
  if (message.kind != MirrorLinkMessage::Kind::text) {
    dropCandidate(link);
    return;
  }
  auto control = controlType(message.text);
  if (!control) {
    dropCandidate(link);
    return;
  }
  if (control->type == "auth_ok") {
    if (tunnelMacProved(link, message.text)) {
      adoptWinner(link, message.text);
    } else {
      log("iroh · auth_ok sem a prova do Mac · candidato derrubado, rota não gravada");
      lastCandidateError_ = std::string(macNotProved);
      dropCandidate(link);
    }
    return;
  }
  if (control->message) lastCandidateError_ = control->message;
  if (control->type == "error" && MacReachabilities::isHostRefusal(control->message)) roundRefused_ = true;
  if (control->type == "error" && control->message) roundMacAnswer_ = control->message;
  dropCandidate(link);
}

void MirrorClient::dropCandidate(const LinkPtr& link) {
  candidates_.mutate([&](std::vector<LinkPtr>& list) { list.erase(std::remove(list.begin(), list.end(), link), list.end()); });
  link->cancel();
  if (!candidates_.get().empty() || task_.get()) return;
  if (irohPending_.get() == connectGeneration_.get()) return;  // the tunnel candidate is still to come
  failRound(lastCandidateError_.get().value_or(std::string(noAddressResponded)));
}

void MirrorClient::failRaceIfStillOpen(int64_t generation) {
  if (generation != connectGeneration_.get() || task_.get() || !isConnecting_.get()) return;
  auto racing = candidates_.get();
  candidates_ = std::vector<LinkPtr>{};
  irohPending_ = std::nullopt;
  for (const auto& link : racing) link->cancel();
  // Candidates still open at the deadline resolved and went unanswered.
  if (!racing.empty()) roundOtherFailure_ = true;
  failRound(lastCandidateError_.get().value_or(std::string(noAddressResponded)));
}

void MirrorClient::failRound(const std::string& reason) {
  failedRounds_ = failedRounds_.get() + 1;
  lastRoundRefused_ = MacReachabilities::isRefusalFromTheMac(roundRefused_, roundReachedRelay_);
  lastRoundMacAnswer_ = roundMacAnswer_;
  lastReachedRelay_ = roundReachedRelay_;
  lastRoundOnlyNamesNotFound_ = roundNameNotFound_ && !roundOtherFailure_;
  const bool otherCertificate = pinner_->refused();
  lastRoundMetOtherCertificate_ = otherCertificate;
  if (otherCertificate) log("alcance · o Mac respondeu com outro certificado · a impressão não é a do pareamento");
  refreshPhoneOnline();
  markDisconnected(reason);
  const auto& relay = lastReachedRelay_.get();
  log("alcance · " + std::to_string(failedRounds_.get()) + " rodada(s) sem conexão · recusa " +
      mccd::boolText(lastRoundRefused_.get()) + " · relay " + (relay ? mccd::boolText(*relay) : std::string("-")) +
      " · " + mccd::verdictText(reachability()));
}

// ---- the tunnel candidate ------------------------------------------------------

void MirrorClient::startIroh(const IrohRoute& route, const std::vector<std::string>& hosts,
                             const std::shared_ptr<IrohDialing>& dialer, const boost::json::object& hello,
                             const std::string& token, int64_t generation) {
  if (irohPending_.get() != generation) return;
  irohPending_ = std::nullopt;
  const bool current = generation == connectGeneration_.get();
  const bool adopted = task_.get() != nullptr;
  if (!current || adopted || !isConnecting_.get()) {
    log("iroh não tentado · geração " + mccd::boolText(current) + " · conectado " + mccd::boolText(adopted) +
        " · conectando " + mccd::boolText(isConnecting_.get()));
    return;
  }
  const std::string nonce = TunnelProof::nonce();
  auto clientId = mccd::stringAt(hello, "clientId");
  std::optional<boost::json::object> tunnelHello;
  if (clientId) tunnelHello = TunnelProof::tunnelHello(hello, token, route.node, nonce);
  if (!clientId || !tunnelHello) {
    log("iroh não tentado · sem a chave do aparelho para a prova");
    return;
  }
  log("tentando o iroh · " + route.node.substr(0, 10));
  LinkPtr link = dialer->dial(route, hosts);
  if (!link) {
    // A dialer that gives no link is a candidate that failed at once.
    roundOtherFailure_ = true;
    if (candidates_.get().empty() && !task_.get())
      failRound(lastCandidateError_.get().value_or(std::string(noAddressResponded)));
    return;
  }
  tunnelCandidate_ = TunnelCandidate{link, nonce, *clientId, token};
  startCandidate(link, *tunnelHello, generation);
}

bool MirrorClient::tunnelMacProved(const LinkPtr& link, std::string_view authOk) const {
  if (!tunnelCandidate_ || tunnelCandidate_->link != link) return true;
  boost::system::error_code ec;
  auto parsed = boost::json::parse(authOk, ec);
  if (ec || !parsed.is_object()) return false;
  return TunnelProof::provesMac(parsed.get_object(), tunnelCandidate_->token, tunnelCandidate_->nonce,
                                tunnelCandidate_->clientId);
}

// ---- adoption ----------------------------------------------------------------

void MirrorClient::adoptWinner(const LinkPtr& link, const std::string& firstMessage) {
  intake_->freshLink();
  // A new link starts without the last pause note, so the first pause on it is
  // logged even when it says what the last link's did.
  pauseNote_ = std::nullopt;
  if (tunnelCandidate_ && tunnelCandidate_->link == link) {
    trustsAuthOkRoute_ = true;
    pinnedFingerprint_ = std::nullopt;
  } else {
    auto pinned = pinner_->pinned();
    trustsAuthOkRoute_ = pinned.has_value();
    pinnedFingerprint_ = pinned;
  }
  tunnelCandidate_.reset();
  auto racing = candidates_.get();
  candidates_ = std::vector<LinkPtr>{};
  irohPending_ = std::nullopt;
  for (const auto& other : racing)
    if (other != link) other->cancel();
  task_ = link;
  {
    std::lock_guard lock(boxes_->socketLock);
    boxes_->socket = link;
  }
  path_ = link->path();
  failedRounds_ = 0;
  lastRoundRefused_ = false;
  lastRoundMacAnswer_ = std::nullopt;
  lastRoundOnlyNamesNotFound_ = false;
  lastRoundMetOtherCertificate_ = false;
  lastReachedRelay_ = std::nullopt;
  macSeenAt_ = std::nullopt;
  log(ConnectionNote::arrival("conectou via " + link->label() + " · " + std::string(MirrorPaths::title(link->path())),
                              offlineSince_, corvane::HostClock::now()));
  offlineSince_ = std::nullopt;
  connectionSerial_ = connectionSerial_.get() + 1;
  handleControl(firstMessage);
  announceViewer(pendingViewerInfo_.get());
  pendingViewerInfo_ = std::nullopt;
  // A client that keeps the tab it chose leaves the first viewport to that tab's opening.
  if (role_ == ConnectionRole::main && !keepsChosenActive_) primeViewport();
  receiveOn(link);
  startStats();
  startTelemetryClock();
  startAlive();
  if (int64_t tab = reactivating_.get(); tab != -1) armReactivation(tab);
}

// ---- the receive loop --------------------------------------------------------

void MirrorClient::receiveOn(const LinkPtr& link) {
  // Weak holds, as for a candidate: a client or link let go on the delivery
  // thread would end off the main strand.
  link->receive([weak = weak_from_this(), held = std::weak_ptr<MirrorLink>(link)](LinkReceipt result) {
    if (auto self = weak.lock()) self->received(held, std::move(result));
  });
}

// On the link's delivery thread: only locked boxes and the posting hand-off are touched here.
void MirrorClient::received(const std::weak_ptr<MirrorLink>& held, LinkReceipt result) {
  if (auto* error = std::get_if<LinkError>(&result)) {
    runOnMain([held, text = error->message, restarting = error->hostRestarting](MirrorClient& c) {
      auto link = held.lock();
      if (!link || c.task_.get() != link) return c.log("link antigo caiu depois de trocado · ignorado");
      if (restarting) c.hostRestartLostAt_ = corvane::HostClock::now();
      c.markDisconnected(text);
    });
    return;
  }
  auto& message = std::get<MirrorLinkMessage>(result);
  switch (message.kind) {
    case MirrorLinkMessage::Kind::text:
      handleControl(message.text);
      intake_->renderer()->noteReceived(int64_t(message.text.size()), false);
      break;
    case MirrorLinkMessage::Kind::data: handleFrame(message.data); break;
    case MirrorLinkMessage::Kind::other: break;
  }
  // The next message is asked for from the main strand, behind what this one
  // handed it: a busy main thread holds the intake back, and the time each
  // message waited for that strand goes to the telemetry, measured on the
  // clock that counts a sleep of the device.
  runOnMain([held, arrived = corvane::SleepCountingClock::now()](MirrorClient& c) {
    c.intake_->renderer()->noteReceiveHop(
        std::chrono::duration<double, std::milli>(corvane::SleepCountingClock::now() - arrived).count());
    if (auto link = held.lock(); link && c.task_.get() == link) c.receiveOn(link);
  });
}

void MirrorClient::handleFrame(std::span<const uint8_t> bytes) { FrameRouter::route(bytes, *routes_); }

std::shared_ptr<const FrameRoutes> MirrorClient::makeFrameRoutes() {
  // The routes live in the client and run only inside its own handleFrame.
  auto routes = std::make_shared<FrameRoutes>();
  auto sink = [this] {
    std::lock_guard lock(boxes_->sinkLock);
    return boxes_->sink;
  };
  using Bytes = FrameRoutes::Bytes;
  routes->image = [this, sink](Bytes picture, std::optional<int> tab, corvane::FrameKind kind) {
    handleImage(picture, tab, kind);
    if (auto s = sink(); s && s->image) s->image(tab, std::vector<uint8_t>(picture.begin(), picture.end()));
  };
  routes->windowShot = [this](Bytes payload) { handleWindowShot(payload); };
  routes->video = [this, sink](int tab, uint8_t flags, Bytes payload) {
    // Acknowledged through the pacer on this thread, so the Mac's rate
    // control never waits for the main thread.
    intake_->handleVideo(tab, flags, payload);
    if (auto s = sink(); s && s->video && FrameReading::carries(tab, intake_->expectedTab()))
      if (auto parsed = corvane::VideoFramePrefix::parse(payload))
        s->video(tab, flags, std::vector<uint8_t>(parsed->payload.begin(), parsed->payload.end()));
  };
  routes->videoConfig = [this, sink](int tab, uint8_t flags, Bytes payload) {
    intake_->handleConfig(tab, flags, payload);
    auto s = sink();
    if (!s || !s->configure || !FrameReading::carries(tab, intake_->expectedTab())) return;
    if (auto sets = corvane::H264ParameterSets::decode(payload))
      s->configure(std::move(*sets), (flags & corvane::VideoFrameFlags::hevc) != 0);
  };
  routes->terminal = [this](uint8_t flags, Bytes payload) {
    // A frame whose prefix does not read is dropped; the output reaches the app on the main strand.
    auto parsed = corvane::TerminalFramePrefix::parse(payload);
    if (!parsed) return;
    runOnMain([prefix = parsed->first, flags, bytes = std::move(parsed->second)](MirrorClient& c) mutable {
      if (c.terminalFrames_) c.terminalFrames_(prefix, flags, std::move(bytes));
    });
  };
  routes->received = [this](int64_t bytes, bool video) { intake_->renderer()->noteReceived(bytes, video); };
  return routes;
}

// ---- periodic tasks ----------------------------------------------------------

void MirrorClient::startAlive() {
  boxes_->aliveTask.cancel();
  boxes_->aliveTask = corvane::scheduleCountingSleep(main_.get_executor(), alivePeriod, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->aliveCycle();
  });
}

void MirrorClient::aliveCycle() {
  if (!isConnected_.get()) return;  // the loop ends with the connection
  if (auto link = socketLink()) link->sendText(std::string(aliveText), [](std::optional<LinkError>) {});
  boxes_->aliveTask = corvane::scheduleCountingSleep(main_.get_executor(), alivePeriod, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->aliveCycle();
  });
}

void MirrorClient::startTelemetryClock() {
  // Each beat ticks the renderer's telemetry and starts the next.
  boxes_->telemetryTask.cancel();
  boxes_->telemetryTask = corvane::scheduleCountingSleep(main_.get_executor(), telemetryPeriod, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->tickVideoTelemetry();
    self->startTelemetryClock();
  });
}

void MirrorClient::startStats() {
  boxes_->statsTask.cancel();
  boxes_->statsTask = corvane::scheduleCountingSleep(main_.get_executor(), statsPeriod, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->statsCycle();
  });
}

void MirrorClient::statsCycle() {
  refreshPath();
  if (isConnected_.get() && (fps_.get() > 0 || latencyMs_.get())) {
    const auto& rtt = latencyMs_.get();
    log("fps " + std::to_string(fps_.get()) + " · rtt " + (rtt ? std::to_string(*rtt) + " ms" : std::string("—")));
  }
  boxes_->statsTask = corvane::scheduleCountingSleep(main_.get_executor(), statsPeriod, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->statsCycle();
  });
}

void MirrorClient::refreshPath() {
  auto link = task_.get();
  if (!isConnected_.get() || !link) return;
  const MirrorPath now = link->path();
  const auto& was = path_.get();
  if (was && *was == now) return;
  log("caminho: " + (was ? std::string(MirrorPaths::title(*was)) : std::string("—")) + " → " +
      std::string(MirrorPaths::title(now)));
  path_ = now;
}

void MirrorClient::verifyAlive(std::function<void(bool)> done) {
  auto link = task_.get();
  if (!link) {
    done(false);
    return;
  }
  struct Once {
    std::mutex lock;
    bool answered = false;
  };
  auto once = std::make_shared<Once>();
  auto answer = [weak = weak_from_this(), once, done = std::move(done)](bool alive) {
    {
      std::lock_guard lock(once->lock);
      if (once->answered) return;
      once->answered = true;
    }
    if (auto self = weak.lock()) self->runOnMain([done, alive](MirrorClient&) { done(alive); });
  };
  link->sendPing([answer](std::optional<LinkError> error) { answer(!error); });
  // The handle is dropped on purpose: the time-out runs even if nothing else waits.
  (void)corvane::schedule(main_.get_executor(), verifyAliveLimit, [answer] { answer(false); });
}

void MirrorClient::refreshPhoneOnline() {
  const bool online = readsPhoneOnline_ ? readsPhoneOnline_() : InternetPath::shared().online();
  if (online != isPhoneOnline_.get()) isPhoneOnline_ = online;
}

MacReachability MirrorClient::reachability() const {
  MacReachabilities::Signals signals;
  signals.isConnected = isConnected_.get();
  signals.isPhoneOnline = isPhoneOnline_.get();
  signals.failedRounds = failedRounds_.get();
  signals.lastRoundRefused = lastRoundRefused_.get();
  signals.reachedRelay = lastReachedRelay_.get();
  signals.macSeenAt = macSeenAt_.get();
  signals.macSetUpAgain = stopsOnNewCertificate_.get() && lastRoundMetOtherCertificate_.get();
  return MacReachabilities::verdict(signals, clock_ ? clock_() : corvane::HostClock::wallNow());
}

// ---- the two ends ------------------------------------------------------------

void MirrorClient::stopPeriodicTasks() {
  boxes_->statsTask.cancel();
  boxes_->telemetryTask.cancel();
  boxes_->aliveTask.cancel();
}

void MirrorClient::disconnect() {
  connectGeneration_ = connectGeneration_.get() + 1;
  auto racing = candidates_.get();
  for (const auto& link : racing) link->cancel();
  candidates_ = std::vector<LinkPtr>{};
  irohPending_ = std::nullopt;
  pendingViewerInfo_ = std::nullopt;
  if (auto link = task_.get()) link->cancel();
  task_ = LinkPtr{};
  {
    std::lock_guard lock(boxes_->socketLock);
    boxes_->socket.reset();
  }
  setIsConnected(false);
  hostMirroring_ = false;
  stopMic();
  endMacRequests();
  isConnecting_ = false;
  latencyMs_ = std::nullopt;
  stopPeriodicTasks();
  endVideoOfLink(false);
  reactivationDeadline_.cancel();
  reactivationTimeout_ = std::nullopt;
  reactivating_ = -1;
  returningTab_ = std::nullopt;
  deferredTabs_ = std::nullopt;
}

void MirrorClient::markDisconnected(const std::string& reason) {
  if (const auto& update = hostUpdate_.get(); update && update->isUnderway() && !hostUpdateLostAt_.get())
    waitForUpdatedHost();
  if (isConnected_.get() || isConnecting_.get()) {
    log("caiu: " + reason);
    if (!offlineSince_) offlineSince_ = corvane::HostClock::now();
  }
  if (!conversationHistory_.get().deleting.empty())
    conversationHistory_ = conversationHistory_.get().losingConnection();
  logArrivals();
  setIsConnected(false);
  hostMirroring_ = false;
  path_ = std::nullopt;
  stopMic();
  if (role_ == ConnectionRole::pane) {
    tabs_ = Tabs{};
    activeTabId_ = -1;
  }
  endMacRequests();
  isConnecting_ = false;
  lastError_ = reason;
  stopPeriodicTasks();
  endVideoOfLink(true);
}

}  // namespace tethra
