// The live voice session's life: starting (permission, audio, the Mac's
// grant, the socket), switching modes, the idle rest of push-to-talk, the end
// of her playback, the transcriber hand-over during a hold, the outbox and
// stopping. Every delayed step holds the session weakly and compares the
// generation it captured before acting, so a stop retires all of it.
#include "TethraKit/Voice/RodaziLive.h"

#include <boost/asio/post.hpp>

#include <cstdlib>

#include "CorvaneCore/Base64.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Voice/LiveAudio.h"
#include "TethraKit/Voice/OwnerVoice.h"
#include "TethraKit/Voice/RealtimeSocket.h"
#include "TethraKit/Voice/SentAudio.h"
#include "TethraKit/Voice/VoiceEmbedding.h"
#include "TethraKit/Voice/VoiceSession.h"
#include "TethraKit/Voice/VoiceGrant.h"
#include "TethraKit/Voice/VoiceText.h"

namespace tethra {

namespace {

class RealtimeSocketChannel final : public RealtimeChannel {
 public:
  RealtimeSocketChannel(boost::asio::io_context& io, std::string url, std::string secret)
      : socket_(io, std::move(url), std::move(secret)) {}
  void open(EventSink onEvent, EndSink onEnd) override { socket_.open(std::move(onEvent), std::move(onEnd)); }
  void send(const boost::json::object& event) override {
    if (!isClosed()) socket_.send(event);
  }
  void close() override {
    {
      std::lock_guard g(lock_);
      if (closed_) return;
      closed_ = true;
    }
    socket_.close();
  }
  bool isClosed() const override {
    std::lock_guard g(lock_);
    return closed_;
  }

 private:
  RealtimeSocket socket_;
  mutable std::mutex lock_;
  bool closed_ = false;
};

// The current locale in BCP 47 form ("pt_BR.UTF-8" reads "pt-BR").
std::string localeTag() {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (!v || !*v) continue;
    std::string s(v);
    s = s.substr(0, s.find_first_of(".@"));
    if (s.empty() || s == "C" || s == "POSIX") break;
    for (auto& c : s)
      if (c == '_') c = '-';
    return s;
  }
  return "en-US";
}

}  // namespace

std::shared_ptr<RealtimeChannel> RealtimeChannel::socket(boost::asio::io_context& io, std::string url, std::string secret) {
  return std::make_shared<RealtimeSocketChannel>(io, std::move(url), std::move(secret));
}

// ---- the outbox ---------------------------------------------------------------

void AudioOutbox::push(boost::json::object event) {
  std::shared_ptr<RealtimeChannel> socket;
  {
    std::lock_guard g(lock_);
    socket = socket_;
    if (!socket) pending_.push_back(std::move(event));
  }
  if (socket) socket->send(event);
}

void AudioOutbox::open(std::shared_ptr<RealtimeChannel> socket) {
  std::vector<boost::json::object> taken;
  {
    std::lock_guard g(lock_);
    socket_ = socket;
    taken.swap(pending_);
  }
  for (const auto& e : taken)
    if (socket) socket->send(e);
}

void AudioOutbox::empty() {
  std::lock_guard g(lock_);
  socket_.reset();
  pending_.clear();
}

std::vector<boost::json::object> AudioOutbox::pending() const {
  std::lock_guard g(lock_);
  return pending_;
}

// ---- the session --------------------------------------------------------------

void RodaziLive::Task::cancel() {
  cancelled = true;
  timer.cancel();
  if (auto drop = std::exchange(dropWait, nullptr)) drop();
}

std::string_view RodaziLive::name(Phase p) {
  switch (p) {
    case Phase::idle: return "idle";
    case Phase::connecting: return "connecting";
    case Phase::listening: return "listening";
    case Phase::thinking: return "thinking";
    case Phase::speaking: return "speaking";
    case Phase::asking: return "asking";
  }
  return "idle";
}

std::string_view RodaziLive::name(Mode m) { return m == Mode::free ? "free" : "push"; }

std::shared_ptr<RodaziLive> RodaziLive::make(boost::asio::io_context& main, std::shared_ptr<OwnerVoice> ownerVoice,
                                             Services services) {
  std::shared_ptr<RodaziLive> live(new RodaziLive(main, std::move(ownerVoice), std::move(services)));
  std::weak_ptr<RodaziLive> weak = live;
  live->gate_->onOutcome = [weak](const OwnerTurnGate::Outcome& o) {
    if (auto self = weak.lock()) self->gateDecided(o);
  };
  live->gate_->onBargeIn = [weak] {
    if (auto self = weak.lock()) self->bargedIn();
  };
  live->gate_->onLog = [weak](std::string_view line) {
    if (auto self = weak.lock()) self->log(std::string(line));
  };
  return live;
}

std::shared_ptr<RodaziLive> RodaziLive::make(boost::asio::io_context& main, Services services) {
  return make(main, OwnerVoice::shared(), std::move(services));
}

RodaziLive::RodaziLive(boost::asio::io_context& main, std::shared_ptr<OwnerVoice> ownerVoice, Services services)
    : main_(main),
      services_(std::move(services)),
      sentAudio_(std::make_shared<SentAudio>(SentAudio::liveCapacity)),
      ownerVoice_(std::move(ownerVoice)) {
  gate_ = OwnerTurnGate::make(main_, ownerVoice_, sentAudio_);
  if (!services_.connect) {
    services_.connect = [&io = main_](const std::string& url, const std::string& secret) {
      return RealtimeChannel::socket(io, url, secret);
    };
  }
  if (!services_.makeTranscriber)
    services_.makeTranscriber = [&io = main_](std::function<void(std::shared_ptr<VoiceSession>)> done) {
      VoiceSessions::make(io, std::move(done));
    };
}

// One stop of an audio whose session let it go: run by its task, or by the session's end if that
// comes first, and never twice.
struct RodaziLive::AudioStop {
  explicit AudioStop(std::shared_ptr<LiveAudio> a) : audio(std::move(a)) {}
  void run() {
    std::lock_guard g(lock);
    if (auto a = std::exchange(audio, nullptr)) a->stop();
  }
  bool done() {
    std::lock_guard g(lock);
    return audio == nullptr;
  }
  std::mutex lock;
  std::shared_ptr<LiveAudio> audio;
};

RodaziLive::~RodaziLive() {
  for (auto* t : {&toolTask_, &idleTask_, &drainWatch_, &levelTicker_, &decisionWatch_, &holdListening_, &warming_})
    if (*t) (*t)->cancel();
  if (socket_) socket_->close();
  if (audio_) audio_->stop();
  for (auto& stop : pendingStops_) stop->run();  // at once unless its task already did
  stopQueue_.reset();                             // a stop it still held is done above
  startQueue_.reset();
}

corvane::SerialQueue& RodaziLive::audioQueue(std::unique_ptr<corvane::SerialQueue>& queue, const char* name,
                                             corvane::QueuePriority priority) {
  if (!queue) queue = std::make_unique<corvane::SerialQueue>(main_, name, priority);
  return *queue;
}

void RodaziLive::stopAudioLater(std::shared_ptr<LiveAudio> audio, corvane::HostClock::duration linger) {
  std::erase_if(pendingStops_, [](const std::shared_ptr<AudioStop>& s) { return s->done(); });
  auto stop = std::make_shared<AudioStop>(std::move(audio));
  pendingStops_.push_back(stop);
  auto& queue = audioQueue(stopQueue_, "vorn.live.stop", corvane::QueuePriority::utility);
  if (linger <= corvane::HostClock::duration::zero()) {
    queue.post([stop] { stop->run(); });
    return;
  }
  // The wait counts the machine's sleep, and runs on the stop queue itself.
  corvane::scheduleCountingSleep(queue.executor(), linger, [stop] { stop->run(); });
}

void RodaziLive::log(const std::string& line) const {
  if (onLog) onLog(line);
  else ViewerLog::log(line);
}

void RodaziLive::later(std::function<void(RodaziLive&)> job) {
  boost::asio::post(main_, [weak = weak_from_this(), job = std::move(job)] {
    if (auto self = weak.lock()) job(*self);
  });
}

RodaziLive::TaskRef RodaziLive::after(corvane::HostClock::duration d, std::function<void(RodaziLive&)> job) {
  auto task = std::make_shared<Task>();
  std::weak_ptr<Task> weakTask = task;
  task->timer = corvane::scheduleCountingSleep(main_.get_executor(), d, [weak = weak_from_this(), weakTask, job = std::move(job)] {
    auto t = weakTask.lock();
    if (!t || t->cancelled) return;
    if (auto self = weak.lock()) job(*self);
  });
  return task;
}

bool RodaziLive::isEngaged() const {
  const auto p = phase();
  if (p == Phase::idle) return false;
  return isHolding() || mode() == Mode::free || p == Phase::thinking || p == Phase::speaking || p == Phase::asking;
}

std::vector<std::string> RodaziLive::runningTasks() const {
  std::vector<std::string> out;
  auto add = [&](const TaskRef& t, const char* name) {
    if (t && !t->cancelled) out.emplace_back(name);
  };
  add(toolTask_, "toolTask");
  add(idleTask_, "idleTask");
  add(drainWatch_, "drainWatch");
  add(levelTicker_, "levelTicker");
  add(decisionWatch_, "decisionWatch");
  add(holdListening_, "holdListening");
  if (holdTranscriber_) out.emplace_back("holdTranscriber");
  return out;
}

void RodaziLive::setPendingHold(std::optional<PendingHold> hold) {
  auto lineOf = [](const std::optional<PendingHold>& h) { return h ? h->lineId : std::nullopt; };
  const bool lineChanged = lineOf(pendingHold_) != lineOf(hold);
  pendingHold_ = std::move(hold);
  if (lineChanged) scheduleTelling();
}

void RodaziLive::setSpeaking(std::optional<SpokenLine> line) {
  auto lineOf = [](const std::optional<SpokenLine>& s) { return s ? std::optional<int64_t>(s->line) : std::nullopt; };
  const bool lineChanged = lineOf(speaking_) != lineOf(line);
  speaking_ = std::move(line);
  if (lineChanged) scheduleTelling();
}

// ---- start --------------------------------------------------------------------

void RodaziLive::start(const std::shared_ptr<MirrorClient>& client, Mode mode, std::function<void()> done) {
  if (phase() != Phase::idle) {
    setMode(mode);
    if (done) done();
    return;
  }
  const uint64_t g = ++generation_;
  client_ = client;
  if (client && client->conversationEpoch() != seenConversationEpoch_) seenConversationEpoch_ = client->conversationEpoch();
  mode_ = mode;
  problem_ = std::nullopt;
  setPhase(Phase::connecting);

  auto permission = services_.permission;
  if (!permission && client) permission = client->micPermissionSource();
  if (!permission) permission = MicPermission::refusing();
  permission->request([weak = weak_from_this(), main = &main_, g, done](bool granted) {
    boost::asio::post(*main, [weak, g, granted, done] {
      auto self = weak.lock();
      if (!self) return;
      if (self->generation_ != g) {
        if (done) done();
        return;
      }
      if (!granted) {
        self->failStart(g, std::string(micRefused), done);
        return;
      }
      self->openAudio(g, done);
    });
  });
}

void RodaziLive::failStart(uint64_t g, const std::string& text, const std::function<void()>& done) {
  if (generation_ == g) {
    stop();
    problem_ = text;
    log("voz ao vivo · não abriu · " + text);
  }
  if (done) done();
}

void RodaziLive::openAudio(uint64_t g, const std::function<void()>& done) {
  if (!services_.audio) {
    failStart(g, VoiceError{VoiceError::Kind::noMicrophone}.description(), done);
    return;
  }
  auto audio = LiveAudio::make(services_.audio, services_.defaults);
  audio->setMuted(mode() == Mode::push && !isHolding());
  std::weak_ptr<RodaziLive> weak = weak_from_this();
  audio->onDrained = [weak, main = &main_] {
    boost::asio::post(*main, [weak] {
      if (auto self = weak.lock()) self->playbackDrained();
    });
  };
  audio->onInterrupted = [weak, main = &main_] {
    boost::asio::post(*main, [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->stop();
      self->problem_ = std::string(audioTaken);
    });
  };
  audio->onLog = [weak](std::string_view line) {
    if (auto self = weak.lock()) self->log(std::string(line));
  };
  outbox_.empty();
  sentAudio_->reset();
  gate_->reset();
  auto capture = [weak](std::vector<uint8_t> pcm16, float level) {
    if (auto self = weak.lock()) self->capture(std::move(pcm16), level);
  };
  // A person waits for the microphone to open: the start runs at the user-initiated level, off
  // the main strand, which goes on once it is done.
  audioQueue(startQueue_, "vorn.live.start", corvane::QueuePriority::userInitiated)
      .post([weak, main = &main_, audio, capture = std::move(capture), g, done] {
        auto failure = audio->start(capture);
        std::optional<std::string> text;
        if (failure) {
          audio->stop();
          text = failure->text;
        }
        boost::asio::post(*main, [weak, audio, text = std::move(text), g, done] {
          if (auto self = weak.lock()) self->audioStarted(g, audio, text, done);
          else if (!text) audio->stop();
        });
      });
}

void RodaziLive::audioStarted(uint64_t g, const std::shared_ptr<LiveAudio>& audio,
                              const std::optional<std::string>& failure, const std::function<void()>& done) {
  std::weak_ptr<RodaziLive> weak = weak_from_this();
  if (failure) {
    failStart(g, *failure, done);
    return;
  }
  if (generation_ != g) {
    stopAudioLater(audio, corvane::HostClock::duration::zero());
    if (done) done();
    return;
  }
  // The mode or a hold may have changed while the capture started.
  audio->setMuted(mode() == Mode::push && !isHolding());
  audio_ = audio;
  feedTranscriberIfHolding();
  auto language = SpeechLanguage::chosen();
  auto c = client();
  if (!c) {
    failStart(g, VoiceGrantError::notConnected().text(), done);
    return;
  }
  c->requestVoiceGrant(language ? *language : localeTag(), [weak, g, done](VoiceGrantAnswer answer) {
    auto self = weak.lock();
    if (!self) return;
    if (self->generation_ != g) {
      if (done) done();
      return;
    }
    if (const auto* error = std::get_if<VoiceGrantError>(&answer)) {
      self->failStart(g, error->text(), done);
      return;
    }
    const auto& grant = std::get<VoiceGrant>(answer);
    self->grantArrived(g, grant.voice, grant.model, grant.socketURL(), grant.clientSecret, done);
  });
}

void RodaziLive::grantArrived(uint64_t g, const std::string& grantVoice, const std::string& model,
                              const std::optional<std::string>& url, const std::string& secret,
                              const std::function<void()>& done) {
  if (!url) {
    failStart(g, std::string(unusableGrant), done);
    return;
  }
  socket_ = services_.connect(*url, secret);
  std::weak_ptr<RodaziLive> weak = weak_from_this();
  socket_->open(
      [weak, main = &main_, g](RealtimeServerEvent::Event event) {
        boost::asio::post(*main, [weak, g, event = std::move(event)] {
          auto self = weak.lock();
          if (!self || self->generation_ != g) return;
          self->handle(event);
        });
      },
      [weak, main = &main_, g] {
        boost::asio::post(*main, [weak, g] {
          auto self = weak.lock();
          if (!self || self->generation_ != g) return;
          self->stop();
          self->problem_ = std::string(connectionClosed);
        });
      });
  std::string echo = audio_ && audio_->echoCancelled ? "com cancelamento de eco"
                                                     : "sem cancelamento de eco: microfone fechado enquanto ela fala";
  log("voz ao vivo · sessão aberta (" + std::string(mode() == Mode::free ? "mãos livres" : "segurar para falar") + ", " +
      grantVoice + ", " + model + ", " + echo + ")");
  if (done) done();
}

void RodaziLive::capture(std::vector<uint8_t> pcm16, float level) {
  outbox_.push({{"type", "input_audio_buffer.append"}, {"audio", corvane::Base64::encode(pcm16)}});
  sentAudio_->append(pcm16);
  later([level](RodaziLive& self) { self.heardLevel(level); });
}

void RodaziLive::heardLevel(float level) {
  if (isHolding()) holdPeak_ = std::max(level, holdPeak_);
  const auto p = phase();
  if (isHolding() || p == Phase::listening || p == Phase::thinking || p == Phase::asking) absorb(level);
}

void RodaziLive::absorb(float v) { level_ = std::max(v, levelDecay * level_.get()); }

// ---- mode, rest and the end of her playback -----------------------------------

void RodaziLive::sendDirect(const boost::json::object& event) {
  if (socket_ && !socket_->isClosed()) socket_->send(event);
}

void RodaziLive::sendSessionUpdate() {
  sendDirect(RealtimeClientEvent::turnDetection(mode() == Mode::free, gate_->isActive()));
}

void RodaziLive::setMode(Mode mode) {
  if (phase() == Phase::idle || mode == this->mode()) return;
  mode_ = mode;
  if (audio_) audio_->setMuted(mode == Mode::push && !isHolding());
  gate_->activate(mode == Mode::free && ownerVoice_ && ownerVoice_->isOn());
  sendSessionUpdate();
  if (mode == Mode::free) {
    if (idleTask_) idleTask_->cancel();
    idleTask_.reset();
  } else {
    restIfIdle();
  }
  log(std::string("voz ao vivo · modo ") + (mode == Mode::free ? "mãos livres" : "segurar para falar"));
}

void RodaziLive::restIfIdle() {
  if (idleTask_) idleTask_->cancel();
  idleTask_.reset();
  if (mode() == Mode::free || isHolding()) return;
  const uint64_t g = generation_;
  idleTask_ = after(idleRest, [g](RodaziLive& self) {
    if (self.generation_ == g && !self.isHolding() && self.phase() == Phase::listening) self.stop();
  });
}

void RodaziLive::playbackDrained() {
  log(std::string("voz ao vivo · voz dela terminou de tocar · fase ") + std::string(name(phase())) +
      " · resposta aberta " + (responseOpen_ ? "true" : "false"));
  if (drainWatch_) drainWatch_->cancel();
  drainWatch_.reset();
  if (phase() == Phase::speaking && !responseOpen_) {
    setPhase(Phase::listening);
    restIfIdle();
    sayLateNote();
  }
}

// ---- stop -------------------------------------------------------------------------

void RodaziLive::stop() {
  if (phase() == Phase::idle) return;
  forgetLinesOfAReplacedConversation();
  ++generation_;
  if (toolTask_) toolTask_->cancel();
  toolTask_.reset();
  pendingAskCallId_.reset();
  responseWanted_.reset();
  voiceLineIds_.clear();
  lateNote_.reset();
  ownerSpeaking_ = false;
  for (auto* t : {&idleTask_, &drainWatch_, &levelTicker_}) {
    if (*t) (*t)->cancel();
    t->reset();
  }
  finishSpeakingLine();
  if (socket_) socket_->close();
  socket_.reset();
  // Her last syllable and the capture's tail get a moment before the audio stops.
  if (auto audio = std::exchange(audio_, nullptr)) stopAudioLater(std::move(audio), audioLinger);
  outbox_.empty();
  sentAudio_->reset();
  gate_->reset();
  if (gate_->isActive()) gate_->activate(false);
  forgetAddressee();
  stopHoldTranscriber(false);
  hearingLines_.clear();
  if (pendingHold_ && pendingHold_->awaitingDeviceWords && pendingHold_->lineId)
    settlingHolds_[pendingHold_->serial] = *pendingHold_;
  setPendingHold(std::nullopt);
  holdScreenReady_ = false;
  interruptedItems_.clear();
  responseOpen_ = false;
  responseSlices_ = 0;
  sessionOpened_ = false;
  windowContext_ = VoiceWindowContext{};
  isHolding_ = false;
  level_ = 0.0f;
  setPhase(Phase::idle);
  log("voz ao vivo · encerrada");
}

void RodaziLive::forgetAddressee() {
  addressedTurns_ = 0;
  awaitingWords_.clear();
  undecided_.clear();
  deciding_.reset();
  if (decisionWatch_) decisionWatch_->cancel();
  decisionWatch_.reset();
}

// ---- the on-device transcriber during a hold ------------------------------------

void RodaziLive::feedTranscriberIfHolding() {
  if (!isHolding() || holdTranscriber_ || !warmTranscriber_ || !audio_ || !audio_->inputFormat()) return;
  auto transcriber = std::exchange(warmTranscriber_, nullptr);
  auto feeder = transcriber->feeder(*audio_->inputFormat());
  if (auto* failed = std::get_if<VoiceSessionError>(&feeder)) {
    log("voz ao vivo · transcrição no aparelho não começou · " + failed->description);
    return;
  }
  holdTranscriber_ = transcriber;
  audio_->setSidecar(std::get<VoiceSession::Feeder>(std::move(feeder)));
  if (holdListening_) holdListening_->cancel();
  auto task = std::make_shared<Task>();
  holdListening_ = task;
  const uint64_t g = generation_;
  std::weak_ptr<Task> weakTask = task;
  transcriber->partials().read([weak = weak_from_this(), weakTask, g](const std::string& partial) {
    auto self = weak.lock();
    auto t = weakTask.lock();
    if (!self || !t || t->cancelled || self->generation_ != g || !self->isHolding()) return;
    self->heardLive_ = partial;
  });
}

void RodaziLive::stopHoldTranscriber(bool keep) {
  if (audio_) audio_->setSidecar(nullptr);
  if (holdListening_) holdListening_->cancel();
  holdListening_.reset();
  auto transcriber = std::exchange(holdTranscriber_, nullptr);
  if (!transcriber) return;
  if (!keep) {
    transcriber->cancel();
    return;
  }
  const int64_t serial = holdSerial_;
  transcriber->finish([weak = weak_from_this(), main = &main_, serial](std::string text) {
    boost::asio::post(*main, [weak, serial, text = std::move(text)] {
      if (auto self = weak.lock()) self->settleHeldWords(VoiceText::trimmed(text), serial);
    });
  });
}

void RodaziLive::scheduleTelling() {
  if (tellingScheduled_) return;
  tellingScheduled_ = true;
  later([](RodaziLive& self) { self.tellSettledLines(); });
}

}  // namespace tethra
