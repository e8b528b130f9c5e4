#include "TethraKit/Client/MirrorClient.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#include <unordered_map>
#include <variant>

#include "TethraKit/Client/HostMessage.h"
#include "TethraKit/Client/HostMessageRead.h"
#include "TethraKit/Desk/DeskThumbnails.h"
#include "TethraKit/Files/DevicePasteboard.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Tunnel/HostRescue.h"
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

namespace mirror_client_queue_detail {

// The message's "type" when it is text (the dispatcher's type test).
const boost::json::string* messageTypeText(const boost::json::object& message) {
  const auto* type = message.if_contains("type");
  return type ? type->if_string() : nullptr;
}

}  // namespace mirror_client_queue_detail
using mirror_client_queue_detail::messageTypeText;


struct MirrorClient::Home {
  std::mutex lock;
  bool kept = true;  // false once the program has let the main context go
};

std::shared_ptr<MirrorClient> MirrorClient::make(boost::asio::io_context& main, ConnectionRole role) {
  auto client = std::shared_ptr<MirrorClient>(new MirrorClient(main, role), &MirrorClient::end);
  client->intake_ = client->makeVideoIntake();
  client->routes_ = client->makeFrameRoutes();
  client->devicePasteboard_ = DevicePasteboard::general();
  // The previews hold the session weakly, which it cannot hand out before it is made.
  client->deskPreviews_ = DeskThumbnails::make(main.get_executor());
  client->deskPreviews_->setClient(std::weak_ptr<DeskThumbnailClient>(client));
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
      tag_(mcd::freshTag()) TETHRA_MIRROR_CLIENT_STATE(TETHRA_MC_INIT) {
  home_ = std::make_shared<Home>();
}

#undef TETHRA_MC_INIT
#undef TETHRA_MC_INIT_PLAIN
#undef TETHRA_MC_INIT_BOX
#undef TETHRA_MC_INIT_OBS

MirrorClient::~MirrorClient() = default;

// Its timers, links and observers belong to the main strand: a client that
// another thread lets go last ends there. Once the program has let that
// context go, or should it go without running the end, the client is left
// rather than ended off its strand.
void MirrorClient::end(MirrorClient* client) {
  if (std::this_thread::get_id() == client->madeOn_ || client->main_.get_executor().running_in_this_thread()) {
    delete client;
    return;
  }
  auto home = client->home_;
  std::lock_guard hold(home->lock);
  if (home->kept) boost::asio::post(client->main_, [client] { delete client; });
}

void MirrorClient::letGo(std::shared_ptr<MirrorClient>& client, std::chrono::milliseconds limit) {
  if (!client) return;
  auto& main = client->main_;
  auto home = client->home_;
  std::weak_ptr<MirrorClient> left = client;
  client.reset();
  main.restart();
  main.poll();
  if (!left.expired()) {
    // What still holds it lets go in a job of the main context, or on another thread, whose last
    // hold posts the end there: the context runs each job as it comes and sleeps in its own wait
    // in between, until the client has ended or `limit` has passed. Another thread's hold is
    // waited for in real time, whatever clock the client's own timers run on.
    auto busy = boost::asio::make_work_guard(main);
    boost::asio::steady_timer giveUp(main, limit);
    bool gaveUp = false;
    giveUp.async_wait([&](const boost::system::error_code& ec) {
      if (ec) return;
      gaveUp = true;
      busy.reset();
    });
    main.restart();
    while (!left.expired() && !gaveUp && main.run_one() > 0) {
    }
    giveUp.cancel();
    busy.reset();
    // The give-up's own end runs before its state goes.
    main.restart();
    main.poll();
    if (left.expired()) return;
  }
  {
    std::lock_guard hold(home->lock);
    home->kept = false;
  }
  // An end posted just before runs now; none is posted after.
  main.restart();
  main.poll();
  if (left.expired()) return;
  ViewerLog::log("cliente ainda seguro por outra parte ao fim · deixado ao contexto");
}

struct MirrorClient::MainQueue {
  using Job = std::function<void(MirrorClient&)>;
  using Entry = std::variant<HostMessage, Job>;
  std::mutex lock;
  std::vector<Entry> entries;
  // What the running turn took, on the main strand only; emptied, it is the
  // next turn's `entries`, so that a turn allocates nothing.
  std::vector<Entry> running;
  bool turnPosted = false;

  // True when the caller must post a turn.
  bool add(Entry entry) {
    std::lock_guard guard(lock);
    entries.push_back(std::move(entry));
    if (turnPosted) return false;
    turnPosted = true;
    return true;
  }
};

std::shared_ptr<MirrorClient::MainQueue> MirrorClient::makeMainQueue() { return std::make_shared<MainQueue>(); }

void MirrorClient::postMainTurn() {
  boost::asio::post(main_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->mainTurn();
  });
}

void MirrorClient::runOnMain(std::function<void(MirrorClient&)> job) {
  if (mainQueue_->add(std::move(job))) postMainTurn();
}

void MirrorClient::mainTurn() {
  auto& queue = *mainQueue_;
  auto& batch = queue.running;
  {
    std::lock_guard guard(queue.lock);
    batch.swap(queue.entries);
    queue.turnPosted = false;
  }
  for (auto& entry : batch) {
    if (auto* message = std::get_if<HostMessage>(&entry)) {
      const auto& object = message->value().get_object();
      const std::string_view type = *messageTypeText(object);
      noteReceived(type);
      handle(type, object);
    } else {
      std::get<MainQueue::Job>(entry)(*this);
    }
  }
  batch.clear();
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
  link->sendText(boost::json::serialize(message), counted([weak = weak_from_this()](std::optional<LinkError> error) {
    if (!error) return;
    if (auto self = weak.lock())
      self->runOnMain([text = error->message](MirrorClient& c) { c.lastError_ = text; });
  }));
}

LinkCompletion MirrorClient::counted(LinkCompletion completion) {
  unsent_->fetch_add(1);
  // The link may call it on its own thread, and a link dropped unstarted may never call it:
  // the count then goes down as the completion is destroyed.
  struct Mark {
    std::shared_ptr<std::atomic<int64_t>> unsent;
    bool done = false;
    explicit Mark(std::shared_ptr<std::atomic<int64_t>> u) : unsent(std::move(u)) {}
    ~Mark() {
      if (!done) unsent->fetch_sub(1);
    }
  };
  auto mark = std::make_shared<Mark>(unsent_);
  return [mark, completion = std::move(completion)](std::optional<LinkError> error) {
    if (!mark->done) {
      mark->done = true;
      mark->unsent->fetch_sub(1);
    }
    if (completion) completion(std::move(error));
  };
}

void MirrorClient::noteReceived(std::string_view type) {
  auto it = received_.find(type);
  if (it == received_.end()) it = received_.emplace(std::string(type), 0).first;
  ++it->second;
}

int64_t MirrorClient::received(std::string_view type) const {
  const auto it = received_.find(type);
  return it == received_.end() ? 0 : it->second;
}

void MirrorClient::requestKeyframe() {
  log("keyframe pedido");
  send(boost::json::object{{"type", "keyframe"}});
}

void MirrorClient::setIsConnected(bool value) {
  bool was = isConnected_.get();
  isConnected_ = value;
  if (!value && displayFrameArrived_.get()) displayFrameArrived_ = false;
  // Wishes made while the link was down go out now that it is back.
  if (value && !was && deskPreviews_) deskPreviews_->resume();
}

void MirrorClient::setHostCapabilities(HostCapabilities value) {
  hostCapabilities_ = std::move(value);
  // A host that resizes its stream smoothly needs no decoder flush for a new size.
  intake_->renderer()->setSmoothResize(hostCapabilities_.get().has("video.smoothResize"));
  syncAckMode();
}

void MirrorClient::handleControl(std::string_view text) {
  boost::system::error_code ec;
  auto message = HostMessage::parse(text, ec);
  if (ec || !message.value().is_object()) return;
  const auto& object = message.value().get_object();
  const auto* type = messageTypeText(object);
  if (!type) return;
  if (*type == "desk") {
    receiveDesk(text, object);
    // Counted on the main strand, behind the desk it brought.
    runOnMain([](MirrorClient& c) { c.noteReceived("desk"); });
    return;
  }
  // Only the message travels; its type is read again where it is handled.
  if (mainQueue_->add(std::move(message))) postMainTurn();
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
  const auto& target = rescueTarget_.get();
  if (!target || isRestartingHost_.get()) return;
  auto dialer = IrohDialer::current();
  if (!dialer) return;
  const std::string mac = macName().value_or("Mac");
  isRestartingHost_ = true;
  hostRescueNote_ = std::nullopt;
  log("resgate · pedido de reinício do host em " + mac);
  // The dialer may answer on any thread, or before it returns.
  dialer->rescue(target->route, target->hosts, target->token, deviceId_.value_or(""),
                 [weak = weak_from_this(), mac](RescueOutcome outcome) {
                   auto self = weak.lock();
                   if (!self) return;
                   self->runOnMain([mac, outcome = std::move(outcome)](MirrorClient& c) {
                     c.isRestartingHost_ = false;
                     c.hostRescueNote_ = HostRescue::note(outcome, mac);
                     c.log("resgate · " + *c.hostRescueNote_.get());
                   });
                 });
}

}  // namespace tethra
