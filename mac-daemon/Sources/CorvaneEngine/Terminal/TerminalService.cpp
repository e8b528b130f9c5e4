#include "CorvaneEngine/Terminal/TerminalService.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <future>
#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneCore/Link/Frames.h"
#include "CorvaneCore/Terminal/TmuxControl.h"
#include "CorvaneEngine/Terminal/TerminalAppWindow.h"

namespace corvane {

namespace {
// What a coming reply of the control client means.
enum TerminalExpect : int { expectIgnore, expectState, expectScreen, expectSaved };

std::string terminalLogName(TerminalSessionName session) { return "terminal " + session.text(); }

// The first eight characters of a fresh UUID's text, in lower case.
std::string terminalShortUuid() {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : Crypto::randomBytes(4)) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}
}  // namespace

struct TerminalService::Attachment {
  Key key;
  TerminalClient client;
  std::shared_ptr<TmuxControlling> control;
  TerminalSize size;
  std::deque<int> expects{expectIgnore};
  bool screenOnly = false;
  std::optional<TerminalPaneState> state;
  std::vector<std::string> screen;
  bool awaitingSnapshot = true;
  bool paused = false;
  std::optional<int64_t> pane;
  std::string buffer;
  std::optional<uint8_t> firstFlags;
  // Input typed into tmux since its terminal last held nothing unread; input waiting for room
  // (at most `maxBacklog` bytes), and whether the device was told it waits.
  std::size_t unread = 0;
  std::deque<std::vector<uint8_t>> waiting;
  std::size_t waitingBytes = 0;
  bool toldHeld = false;
  std::optional<HostClock::time_point> heldSince;
  // The pane's terminal device, asked once; the next look at it while input waits, and whether
  // a look at the device is under way.
  std::optional<std::optional<std::string>> tty;
  Scheduled look;
  bool looking = false;
};

TerminalService::TerminalService(boost::asio::io_context& context, std::shared_ptr<TmuxRunning> tmux,
                                 std::shared_ptr<TerminalWindowOpening> window, std::string home, Hooks hooks)
    : context_(context),
      tmux_(std::move(tmux)),
      window_(std::move(window)),
      home_(std::move(home)),
      hooks_(std::move(hooks)),
      queue_(std::make_unique<SerialQueue>(context, "corvane.terminal")) {}

TerminalService::~TerminalService() {
  if (sweeper_) sweeper_->cancel();
}

std::shared_ptr<TerminalService> TerminalService::make(boost::asio::io_context& context,
                                                       std::shared_ptr<TmuxRunning> tmux,
                                                       std::shared_ptr<TerminalWindowOpening> window, std::string home,
                                                       Hooks hooks) {
  return std::shared_ptr<TerminalService>(
      new TerminalService(context, std::move(tmux), std::move(window), std::move(home), std::move(hooks)));
}

void TerminalService::post(std::function<void()> job) {
  queue_->post([keep = shared_from_this(), job = std::move(job)] { job(); });
}

void TerminalService::afterQueued(std::function<void()> done) { post(std::move(done)); }

void TerminalService::log(const std::string& line) const {
  auto sink = logger_.get();
  if (sink) sink(line);
}

void TerminalService::sendEvent(ViewerKey viewer, TerminalEvent event) const {
  if (hooks_.send) hooks_.send(viewer, event);
}

// ---- Public operations --------------------------------------------------------------------

void TerminalService::handle(ViewerKey viewer, std::optional<std::string> id, TerminalRequest request,
                             TerminalClient client) {
  uint64_t departures = 0;
  if (const auto* input = std::get_if<TerminalRequest::Input>(&request.value)) {
    const Key key{viewer, input->session};
    const auto bytes = input->bytes.size();
    enum class Turn { taken, refused, refusedFirst };
    const auto turn = backlog_.with([&](std::map<Key, Backlog>& backlog) {
      auto& b = backlog[key];
      if (b.queued + bytes > maxBacklog) {
        const bool first = !b.refusing;
        b.refusing = true;
        return first ? Turn::refusedFirst : Turn::refused;
      }
      b.queued += bytes;
      b.refusing = false;
      return Turn::taken;
    });
    if (turn != Turn::taken) {
      if (turn == Turn::refusedFirst)
        log(terminalLogName(input->session) + " · entrada recusada: " + std::to_string(maxBacklog / 1'048'576) +
            " MiB ainda por digitar");
      if (hooks_.refuse) hooks_.refuse(viewer, std::string(backlogRefusal));
      return;
    }
    departures = departures_.read([&](const std::map<ViewerKey, uint64_t>& d) {
      auto it = d.find(viewer);
      return it == d.end() ? uint64_t(0) : it->second;
    });
  }
  post([this, viewer, departures, id = std::move(id), request = std::move(request), client = std::move(client)] {
    std::visit(
        [&](const auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, TerminalRequest::Open>) {
            open(viewer, id, r, client);
          } else if constexpr (std::is_same_v<R, TerminalRequest::Attach>) {
            attach(viewer, r.session, r.size, r.have, client);
          } else if constexpr (std::is_same_v<R, TerminalRequest::Detach>) {
            auto it = attachments_.find(Key{viewer, r.session});
            if (it != attachments_.end()) drop(it->second);
            if (auto f = flows_.find(viewer); f != flows_.end()) f->second.close(r.session);
          } else if constexpr (std::is_same_v<R, TerminalRequest::Input>) {
            const Key key{viewer, r.session};
            backlog_.with([&](std::map<Key, Backlog>& backlog) {
              auto b = backlog.find(key);
              if (b == backlog.end()) return;
              b->second.queued -= std::min(b->second.queued, r.bytes.size());
              if (b->second.queued == 0 && !b->second.refusing) backlog.erase(b);
            });
            // A device that left meanwhile has its input dropped, not typed.
            const bool left = departures_.read([&](const std::map<ViewerKey, uint64_t>& d) {
              auto it = d.find(viewer);
              return it != d.end() && it->second != departures;
            });
            auto it = attachments_.find(key);
            if (!left && it != attachments_.end()) input(r.bytes, *it->second);
          } else if constexpr (std::is_same_v<R, TerminalRequest::Resize>) {
            auto it = attachments_.find(Key{viewer, r.session});
            if (it == attachments_.end() || it->second->size == r.size) return;
            it->second->size = r.size;
            command(*it->second, expectIgnore, TmuxCommand::size(r.size));
          } else if constexpr (std::is_same_v<R, TerminalRequest::Ack>) {
            for (const auto& [session, ack] : r.acks) acknowledge(viewer, session, ack);
          } else if constexpr (std::is_same_v<R, TerminalRequest::Close>) {
            log(terminalLogName(r.session) + " · fechada por " + client.name);
            close(r.session);
          } else if constexpr (std::is_same_v<R, TerminalRequest::Show>) {
            show(r.session);
          } else {
            list(viewer, id);
          }
        },
        request.value);
  });
}

void TerminalService::forget(ViewerKey viewer) {
  departures_.with([&](std::map<ViewerKey, uint64_t>& d) { ++d[viewer]; });
  post([this, viewer] {
    std::vector<std::shared_ptr<Attachment>> gone;
    for (const auto& [key, a] : attachments_)
      if (key.viewer == viewer) gone.push_back(a);
    for (const auto& a : gone) removeAndClose(a);
    flows_.erase(viewer);
    listeners_.erase(viewer);
  });
}

void TerminalService::shutDown() {
  post([this] {
    auto all = std::move(attachments_);
    attachments_.clear();
    for (const auto& [key, a] : all) {
      sendEvent(key.viewer, {TerminalEvent::Detached{key.session, TerminalDetachReason::disabled}});
      a->control->close();
    }
    flows_.clear();
    tmux_->killServer();
    log("terminal · desligado no painel · servidor encerrado");
  });
}

void TerminalService::closeAll() {
  post([this] {
    for (const auto& record : tmux_->sessions()) close(record.name);
  });
}

void TerminalService::openFromMac() {
  post([this] {
    auto session = create("mac-" + terminalShortUuid(), TerminalSize{80, 24}, std::nullopt, macName);
    if (!session) return;
    openWindow(*session);
    log(terminalLogName(*session) + " · aberto no Mac");
    announce();
  });
}

void TerminalService::showOnMac(TerminalSessionName session) {
  post([this, session] { show(session); });
}

void TerminalService::setLog(std::function<void(const std::string&)> sink) { logger_.set(std::move(sink)); }

void TerminalService::startSweeping(HostClock::duration every) {
  post([this, every] {
    if (!sweeper_) sweeper_ = std::make_unique<Scheduled>();
    sweeper_->cancel();
    armSweep(every, HostClock::now() + every);
  });
}

void TerminalService::armSweep(HostClock::duration every, HostClock::time_point at) {
  std::weak_ptr<TerminalService> weak = weak_from_this();
  const auto wait = std::max(HostClock::duration::zero(), at - HostClock::now());
  // The timer fires on the shared utility queue and only queues the sweep here.
  *sweeper_ = schedule(GlobalQueue::executor(context_, QueuePriority::utility), wait, [weak, every, at] {
    auto self = weak.lock();
    if (!self) return;
    self->post([self = self.get(), every, at] {
      self->sweepNow(HostClock::now());
      // The next mark counts from this one, not from the sweep's end; marks a
      // long sweep ran past are skipped rather than fired back to back.
      auto next = at + every;
      while (every > HostClock::duration::zero() && next <= HostClock::now()) next += every;
      self->armSweep(every, next);
    });
  });
}

void TerminalService::sweep(HostClock::time_point now) {
  post([this, now] { sweepNow(now); });
}

std::vector<TerminalOverview> TerminalService::overviewNow() const {
  std::vector<TerminalOverview> out;
  for (const auto& record : tmux_->sessions())
    out.push_back({record.name, record.title, attachedNames(record.name, record.normalClients)});
  return out;
}

std::vector<TerminalOverview> TerminalService::overview() {
  // Read on the queue, after the work already there, with the tmux server read there too.
  if (queue_->executor().running_in_this_thread()) return overviewNow();
  auto done = std::make_shared<std::promise<std::vector<TerminalOverview>>>();
  auto answer = done->get_future();
  post([this, done] { done->set_value(overviewNow()); });
  if (HostClock::isVirtual()) {
    // In virtual time nobody else runs the context: the caller runs what is
    // ready, the queue's jobs among it, until the overview is read.
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      if (context_.stopped()) context_.restart();
      if (context_.poll_one() == 0) break;
    }
    if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return overviewNow();
  }
  return answer.get();
}

// ---- Requests -----------------------------------------------------------------------------

void TerminalService::open(ViewerKey viewer, const std::optional<std::string>& id,
                           const TerminalRequest::Open& request, const TerminalClient& client) {
  if (!id) return;
  const std::string device = client.deviceId.value_or("");
  const auto records = tmux_->sessions();
  for (const auto& record : records) {
    if (record.token && record.device && *record.token == request.token && *record.device == device) {
      sendEvent(viewer, {TerminalEvent::Opened{*id, record.name}});
      attach(viewer, record.name, request.size, false, client);
      return;
    }
  }
  if (records.size() >= maxSessions) {
    sendEvent(viewer, {TerminalEvent::OpenFailed{*id, std::string(tooManySessions)}});
    return;
  }
  auto session = create(request.token, request.size, request.cwd, device);
  if (!session) {
    sendEvent(viewer, {TerminalEvent::OpenFailed{*id, std::string(didNotStart)}});
    return;
  }
  log(terminalLogName(*session) + " · aberta por " + client.name);
  openWindow(*session);
  sendEvent(viewer, {TerminalEvent::Opened{*id, *session}});
  attach(viewer, *session, request.size, false, client);
  announce();
}

std::optional<TerminalSessionName> TerminalService::create(std::string_view token, TerminalSize size,
                                                           const std::optional<std::string>& cwd,
                                                           std::string_view device) {
  std::set<uint32_t> used;
  for (const auto& record : tmux_->sessions()) used.insert(record.name.number);
  std::optional<TerminalSessionName> name;
  uint32_t candidate = 1;
  for (uint32_t n : used) {  // ascending: the first gap is the lowest free number
    if (n != candidate) break;
    if (candidate == UINT32_MAX) return std::nullopt;
    ++candidate;
  }
  name = TerminalSessionName::make(candidate);
  if (!name) return std::nullopt;
  std::string folder = home_;
  if (cwd) {
    std::error_code ec;
    if (std::filesystem::is_directory(*cwd, ec)) folder = *cwd;
  }
  std::string failure;
  if (!tmux_->newSession(*name, size, folder, token, device, &failure)) {
    log(terminalLogName(*name) + " · não abriu · " + failure);
    return std::nullopt;
  }
  return name;
}

void TerminalService::list(ViewerKey viewer, const std::optional<std::string>& id) {
  listeners_.insert(viewer);
  if (hooks_.profile)
    if (auto profile = hooks_.profile()) sendEvent(viewer, {TerminalEvent::Profile{*profile}});
  sendEvent(viewer, {TerminalEvent::Sessions{id, tmux_->serverIdentity().value_or(""), items(tmux_->sessions())}});
}

void TerminalService::close(TerminalSessionName session) {
  tmux_->killSession(session);
  std::vector<std::shared_ptr<Attachment>> gone;
  for (const auto& [key, a] : attachments_)
    if (key.session == session) gone.push_back(a);
  for (const auto& a : gone) {
    sendEvent(a->key.viewer, {TerminalEvent::Exited{session}});
    removeAndClose(a);
  }
  paneSizes_.erase(session);
  orphanSince_.erase(session);
  announce();
}

void TerminalService::show(TerminalSessionName session) {
  for (const auto& record : tmux_->sessions())
    if (record.name == session) {
      if (record.normalClients == 0) openWindow(session);
      return;
    }
}

void TerminalService::openWindow(TerminalSessionName session) {
  if (!window_) return;
  std::weak_ptr<TerminalService> weak = weak_from_this();
  window_->open(session, [weak](std::string failure) {
    if (auto self = weak.lock()) self->log(failure);
  });
}

std::vector<TerminalSessionInfo> TerminalService::items(const std::vector<TmuxSessionRecord>& records) const {
  std::vector<TerminalSessionInfo> out;
  for (const auto& r : records) {
    TerminalSessionInfo info;
    info.session = r.name;
    info.title = r.title;
    info.cwd = r.cwd;
    info.size = TerminalSize{std::clamp(r.cols, TerminalSize::minColumns, TerminalSize::maxColumns),
                             std::clamp(r.rows, TerminalSize::minLines, TerminalSize::maxLines)};
    info.attached = attachedNames(r.name, r.normalClients);
    info.token = r.token;
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<std::string> TerminalService::attachedNames(TerminalSessionName session, int64_t normalClients) const {
  std::vector<std::string> out;
  for (const auto& [key, a] : attachments_)
    if (key.session == session) out.push_back(a->client.name);
  if (normalClients > 0) out.emplace_back(macName);
  return out;
}

void TerminalService::announce() {
  if (listeners_.empty()) return;
  TerminalEvent event{TerminalEvent::Sessions{std::nullopt, tmux_->serverIdentity().value_or(""),
                                              items(tmux_->sessions())}};
  for (ViewerKey viewer : listeners_)
    if (!hooks_.isAuthed || hooks_.isAuthed(viewer)) sendEvent(viewer, event);
}

void TerminalService::sweepNow(HostClock::time_point now) {
  for (const auto& record : tmux_->sessions()) {
    bool used = record.normalClients > 0;
    for (const auto& [key, a] : attachments_) used = used || key.session == record.name;
    if (used) {
      orphanSince_.erase(record.name);
      continue;
    }
    auto since = orphanSince_.try_emplace(record.name, now).first->second;
    if (now - since >= idleLimit) {
      log(terminalLogName(record.name) + " · 24 h sem ninguém · fechada");
      close(record.name);
    }
  }
}

// ---- Attachments --------------------------------------------------------------------------

void TerminalService::attach(ViewerKey viewer, TerminalSessionName session, TerminalSize size, bool have,
                             const TerminalClient& client) {
  bool listed = false;
  for (const auto& record : tmux_->sessions()) listed = listed || record.name == session;
  if (!listed) {
    sendEvent(viewer, {TerminalEvent::Detached{session, TerminalDetachReason::ended}});
    return;
  }
  const Key key{viewer, session};
  if (auto it = attachments_.find(key); it != attachments_.end()) drop(it->second);
  replaceOthers(client, session, viewer);
  auto control = tmux_->control(session);
  if (!control) {
    sendEvent(viewer, {TerminalEvent::Detached{session, TerminalDetachReason::ended}});
    return;
  }
  auto attachment = std::make_shared<Attachment>();
  attachment->key = key;
  attachment->client = client;
  attachment->control = control;
  attachment->size = size;
  attachments_[key] = attachment;

  std::weak_ptr<TerminalService> weakSelf = weak_from_this();
  std::weak_ptr<Attachment> weakAttachment = attachment;
  control->start(
      [weakSelf, weakAttachment](TmuxControlEvent event) {
        auto self = weakSelf.lock();
        if (!self || weakAttachment.expired()) return;
        self->post([self = self.get(), weakAttachment, event = std::move(event)] {
          if (auto a = weakAttachment.lock()) self->received(event, a);
        });
      },
      [weakSelf, weakAttachment] {
        auto self = weakSelf.lock();
        if (!self || weakAttachment.expired()) return;
        self->post([self = self.get(), weakAttachment] {
          if (auto a = weakAttachment.lock()) self->ended(a);
        });
      });
  command(*attachment, expectIgnore, TmuxCommand::size(size));
  requestSnapshot(*attachment, have, std::nullopt);
  log(terminalLogName(session) + " · " + client.name + " anexou");
}

void TerminalService::replaceOthers(const TerminalClient& client, TerminalSessionName session, ViewerKey keeping) {
  if (!client.deviceId) return;
  std::vector<std::shared_ptr<Attachment>> others;
  for (const auto& [key, a] : attachments_)
    if (key.session == session && key.viewer != keeping && a->client.deviceId == client.deviceId &&
        a->client.role == client.role)
      others.push_back(a);
  for (const auto& a : others) {
    sendEvent(a->key.viewer, {TerminalEvent::Detached{session, TerminalDetachReason::replaced}});
    removeAndClose(a);
  }
}

bool TerminalService::isCurrent(const std::shared_ptr<Attachment>& attachment) const {
  auto it = attachments_.find(attachment->key);
  return it != attachments_.end() && it->second == attachment;
}

void TerminalService::removeAndClose(const std::shared_ptr<Attachment>& given) {
  // The caller's pointer may be the map's own entry, which the erase below frees.
  const auto attachment = given;
  if (isCurrent(attachment)) {
    attachments_.erase(attachment->key);
  }
  attachment->control->close();
}

void TerminalService::drop(const std::shared_ptr<Attachment>& attachment) {
  if (!isCurrent(attachment)) return;
  removeAndClose(attachment);
}

void TerminalService::command(Attachment& attachment, int expectation, std::string_view line) {
  attachment.expects.push_back(expectation);
  attachment.control->send(line);
}

void TerminalService::input(std::vector<uint8_t> bytes, Attachment& a) {
  if (bytes.empty()) return;
  if (a.waitingBytes + bytes.size() > maxBacklog) {
    log(terminalLogName(a.key.session) + " · entrada recusada: " + std::to_string(maxBacklog / 1'048'576) +
        " MiB à espera de o terminal ler");
    if (hooks_.refuse) hooks_.refuse(a.key.viewer, std::string(backlogRefusal));
    return;
  }
  // In pieces, so that no more than one piece goes past the bound.
  for (std::size_t at = 0; at < bytes.size(); at += pastePiece) {
    const auto end = std::min(bytes.size(), at + pastePiece);
    a.waiting.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(end));
  }
  a.waitingBytes += bytes.size();
  feed(a);
}

void TerminalService::lookAtTty(Attachment& a) {
  if (a.looking) return;
  if (!a.tty) a.tty = tmux_->paneTty(a.key.session);
  if (!*a.tty) return;
  a.looking = true;
  // A thread of its own: the terminal's queue never waits on the device, and nobody waits for
  // the thread, not even the host's end.
  std::weak_ptr<TerminalService> weak = weak_from_this();
  std::thread([weak, tmux = tmux_, key = a.key, device = **a.tty] {
    const auto holds = tmux->holdsInput(device);
    auto self = weak.lock();
    if (!self) return;
    self->post([self = self.get(), key, holds] {
      auto it = self->attachments_.find(key);
      if (it == self->attachments_.end()) return;
      auto& a = *it->second;
      a.looking = false;
      if (holds != false) return;  // still unread, or unknown: the next look asks again
      a.unread = 0;
      self->feed(a);
    });
  }).detach();
}

void TerminalService::feed(Attachment& a) {
  // The pane's terminal says whether its program took in what was handed to it.
  if (!a.waiting.empty() && a.unread >= maxUnread) lookAtTty(a);
  // Consecutive pieces go to tmux as one input, so a paste stays one paste while it flows.
  std::vector<uint8_t> batch;
  while (!a.waiting.empty() && a.unread + batch.size() < maxUnread) {
    auto& front = a.waiting.front();
    batch.insert(batch.end(), front.begin(), front.end());
    a.waitingBytes -= front.size();
    a.waiting.pop_front();
  }
  if (!batch.empty()) {
    a.unread += batch.size();
    type(batch, a);
  }
  if (a.waiting.empty()) {
    if (a.toldHeld) log(terminalLogName(a.key.session) + " · " + a.client.name + " · entrada retomada");
    a.toldHeld = false;
    a.heldSince.reset();
    return;
  }
  // A pane that is only slower than the paste takes a piece now and then; one that
  // takes none for a moment is not reading, and the device hears that the rest waits.
  const auto now = HostClock::now();
  if (!a.heldSince || !batch.empty()) a.heldSince = now;
  if (!a.toldHeld && now - *a.heldSince >= heldNotice) {
    a.toldHeld = true;
    log(terminalLogName(a.key.session) + " · " + a.client.name + " · entrada à espera: o terminal não lê");
    if (hooks_.refuse) hooks_.refuse(a.key.viewer, std::string(inputHeld));
  }
  if (a.look.active()) return;
  std::weak_ptr<TerminalService> weak = weak_from_this();
  a.look = schedule(context_.get_executor(), inputLook, [weak, key = a.key] {
    auto self = weak.lock();
    if (!self) return;
    self->post([self = self.get(), key] {
      auto it = self->attachments_.find(key);
      if (it != self->attachments_.end()) self->feed(*it->second);
    });
  });
}

void TerminalService::type(const std::vector<uint8_t>& bytes, Attachment& attachment) {
  const auto session = attachment.key.session;
  if (auto it = paneSizes_.find(session); it != paneSizes_.end() && it->second != attachment.size)
    command(attachment, expectIgnore, TmuxCommand::markLatest(session));
  const auto target = TmuxTarget::sessionPane(session);
  command(attachment, expectIgnore, TmuxCommand::leaveCopyMode(target));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Every byte is typed as a key, 4 KiB a command, so the pane's program gets exactly what the
  // device sent (a paste buffer would bracket it for a program that asked for bracketed pastes).
  for (const auto& line : TmuxCommand::sendKeys(target, text)) command(attachment, expectIgnore, line);
}

void TerminalService::acknowledge(ViewerKey viewer, TerminalSessionName session, TerminalAck ack) {
  auto flow = flows_.find(viewer);
  auto it = attachments_.find(Key{viewer, session});
  if (flow != flows_.end()) {
    flow->second.acknowledge(session, ack);
  }
  if (it == attachments_.end()) return;
  auto& a = *it->second;
  if (a.paused) {
    if (flow != flows_.end() && !flow->second.isFull(session)) {
      a.paused = false;
      log(terminalLogName(session) + " · " + a.client.name + " alcançou · retomando");
      requestSnapshot(a, true, a.pane);
    }
    return;
  }
  pump(a);
}

void TerminalService::received(const TmuxControlEvent& event, const std::shared_ptr<Attachment>& attachment) {
  if (!isCurrent(attachment)) return;
  auto& a = *attachment;
  if (const auto* output = std::get_if<TmuxControlEvent::Output>(&event.value)) {
    a.pane = output->pane;
    if (a.awaitingSnapshot || a.paused) return;
    a.buffer += output->bytes;
    if (a.buffer.size() > pauseThreshold)
      pause(a);
    else
      pump(a);
  } else if (const auto* layout = std::get_if<TmuxControlEvent::Layout>(&event.value)) {
    resized(a.key.session, TerminalSize::make(layout->cols, layout->rows));
  } else if (const auto* reply = std::get_if<TmuxControlEvent::Reply>(&event.value)) {
    if (a.expects.empty()) return;
    const int expect = a.expects.front();
    a.expects.pop_front();
    switch (expect) {
      case expectState:
        a.state = reply->lines.empty() ? std::nullopt : TerminalPaneState::read(reply->lines.front());
        break;
      case expectScreen:
        a.screen = reply->lines;
        break;
      case expectSaved:
        finishSnapshot(a, reply->ok ? std::optional(reply->lines) : std::nullopt);
        break;
      default:
        break;
    }
  }
}

void TerminalService::ended(const std::shared_ptr<Attachment>& attachment) {
  if (!isCurrent(attachment)) return;
  attachments_.erase(attachment->key);
  const auto session = attachment->key.session;
  bool listed = false;
  for (const auto& record : tmux_->sessions()) listed = listed || record.name == session;
  if (listed) {
    sendEvent(attachment->key.viewer, {TerminalEvent::Detached{session, TerminalDetachReason::restart}});
    return;
  }
  sendEvent(attachment->key.viewer, {TerminalEvent::Exited{session}});
  log(terminalLogName(session) + " · acabou");
  announce();
}

void TerminalService::requestSnapshot(Attachment& a, bool screenOnly, std::optional<int64_t> resuming) {
  a.awaitingSnapshot = true;
  a.screenOnly = screenOnly;
  a.buffer.clear();
  const auto line = TmuxCommand::snapshot(TmuxTarget::sessionPane(a.key.session),
                                          screenOnly ? std::nullopt : std::optional<int64_t>(fullHistory), resuming);
  if (resuming) a.expects.push_back(expectIgnore);
  a.expects.push_back(expectState);
  a.expects.push_back(expectScreen);
  a.expects.push_back(expectSaved);
  a.control->send(line);
}

void TerminalService::finishSnapshot(Attachment& a, const std::optional<std::vector<std::string>>& savedLines) {
  if (!a.state) {
    log(terminalLogName(a.key.session) + " · estado do painel ilegível · retrato descartado");
    a.awaitingSnapshot = false;
    return;
  }
  auto bytes = TerminalSnapshot::bytes(*a.state, a.screen, a.state->alternate ? savedLines : std::nullopt,
                                       !a.screenOnly);
  flows_[a.key.viewer].open(a.key.session);
  a.buffer = std::move(bytes);
  a.firstFlags = static_cast<uint8_t>(TerminalFrameFlags::snapshot | (a.screenOnly ? TerminalFrameFlags::screenOnly : 0));
  a.awaitingSnapshot = false;
  a.screen.clear();
  pump(a);
}

void TerminalService::pump(Attachment& a) {
  auto flow = flows_.find(a.key.viewer);
  if (flow == flows_.end()) return;
  if (hooks_.isAuthed && !hooks_.isAuthed(a.key.viewer)) return;
  const auto session = a.key.session;
  while (!a.buffer.empty()) {
    const int64_t n = std::min<int64_t>({static_cast<int64_t>(a.buffer.size()), flow->second.allowance(session),
                                         TerminalFlow::chunk});
    if (n < 1) break;
    auto at = flow->second.sent(n, session);
    if (!at) break;
    TerminalFramePrefix prefix{session.number, at->first, at->second};
    auto payload = prefix.encoded();
    payload.insert(payload.end(), a.buffer.begin(), a.buffer.begin() + n);
    a.buffer.erase(0, static_cast<std::size_t>(n));
    auto frame = FrameHeader::tagged(payload, 0, FrameKind::terminal, a.firstFlags.value_or(0));
    a.firstFlags.reset();
    if (hooks_.sendFrame) hooks_.sendFrame(a.key.viewer, std::move(frame));
  }
}

void TerminalService::pause(Attachment& a) {
  if (!a.pane || a.paused) return;
  a.paused = true;
  a.buffer.clear();
  command(a, expectIgnore, TmuxCommand::pause(*a.pane));
  log(terminalLogName(a.key.session) + " · " + a.client.name + " ficou para trás · pausado");
}

void TerminalService::resized(TerminalSessionName session, std::optional<TerminalSize> size) {
  if (!size) return;
  if (auto it = paneSizes_.find(session); it != paneSizes_.end() && it->second == *size) return;
  paneSizes_[session] = *size;
  for (const auto& [key, a] : attachments_)
    if (key.session == session) sendEvent(key.viewer, {TerminalEvent::Resized{session, *size}});
}


}  // namespace corvane
