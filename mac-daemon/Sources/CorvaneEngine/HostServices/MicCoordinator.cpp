#include "CorvaneEngine/HostServices/MicCoordinator.h"

#include <cstdio>
#include <future>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Format.h"

namespace corvane {

namespace {

constexpr const char* micLogPrefix = "microfone do aparelho · ";

std::string micSeconds(int64_t samples) {
  return Format::printfC("%.1f", static_cast<double>(samples) / 48000.0);
}

}  // namespace

MicCoordinator::MicCoordinator(boost::asio::io_context& ctx, std::shared_ptr<platform::AudioDevices> audio,
                               std::shared_ptr<platform::UserDefaults> defaults)
    : feed_(ctx, std::move(audio), std::move(defaults)),
      lane_(PriorityLane::forQueue(std::string(queueLabel), queuePriority)),
      queue_(lane_ ? lane_->context() : ctx) {}

MicCoordinator::~MicCoordinator() = default;

std::shared_ptr<MicCoordinator> MicCoordinator::make(boost::asio::io_context& ctx,
                                                     std::shared_ptr<platform::AudioDevices> audio,
                                                     std::shared_ptr<platform::UserDefaults> defaults) {
  return std::shared_ptr<MicCoordinator>(new MicCoordinator(ctx, std::move(audio), std::move(defaults)));
}

void MicCoordinator::connect(std::function<void(ViewerId, bool)> sendLive,
                             std::function<void(const std::string&)> log) {
  wiring_.set(Wiring{std::move(sendLive), log});
  std::weak_ptr<MicCoordinator> weak = weak_from_this();
  queue_.enqueue([weak, log]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    if (auto restored = self->feed_.restoreInput(); restored && log)
      log(std::string(micLogPrefix) + "entrada devolvida a " + *restored + " (sobra de uma sessão anterior)");
  });
}

void MicCoordinator::asked(ViewerId viewer, bool on, const std::string& device) {
  auto actions = policy_.with([&](Policy& p) { return p.asked(viewer, on); });
  if (auto wiring = wiring_.get(); wiring && wiring->log)
    wiring->log(std::string(micLogPrefix) + device + (on ? " pediu" : " dispensou"));
  apply(std::move(actions));
}

void MicCoordinator::acted(ViewerId viewer) {
  apply(policy_.with([&](Policy& p) { return p.acted(viewer); }));
}

void MicCoordinator::idle(ViewerId viewer) {
  apply(policy_.with([&](Policy& p) { return p.idle(viewer); }));
}

void MicCoordinator::gone(ViewerId viewer) {
  apply(policy_.with([&](Policy& p) { return p.gone(viewer); }));
}

std::optional<ViewerId> MicCoordinator::live() const {
  return policy_.read([](const Policy& p) { return p.live; });
}

void MicCoordinator::push(const std::vector<uint8_t>& payload, ViewerId from) {
  if (!policy_.read([&](const Policy& p) { return p.accepts(from); })) return;
  feed_.push(payload);
}

void MicCoordinator::shutdown() {
  policy_.set(Policy{});
  ++generation_;
  // On a queue of its own the stop waits there, behind a start under way. Where
  // the queue shares the caller's context (virtual time, or a call from the
  // queue itself) a wait could never end: the stop runs here, and a start
  // still under way stops the feed again when it sees the new generation.
  if (lane_ && !lane_->context().get_executor().running_in_this_thread()) {
    auto done = std::make_shared<std::promise<void>>();
    auto stopped = done->get_future();
    queue_.enqueue([this, done]() -> boost::asio::awaitable<void> {
      stopForShutdown();
      done->set_value();
      co_return;
    });
    stopped.wait();
    return;
  }
  stopForShutdown();
}

void MicCoordinator::stopForShutdown() {
  const auto stopped = feed_.stop();
  if (auto wiring = wiring_.get(); wiring && wiring->log && stopped.restored)
    wiring->log(std::string(micLogPrefix) + "host parando · entrada devolvida a " + *stopped.restored);
}

void MicCoordinator::apply(Policy::Actions actions) {
  if (actions.empty()) return;
  std::weak_ptr<MicCoordinator> weak = weak_from_this();
  const uint64_t generation = generation_.load();
  queue_.enqueue([weak, actions = std::move(actions), generation]() -> boost::asio::awaitable<void> {
    for (const auto& action : actions) {
      auto self = weak.lock();
      if (!self) co_return;
      const auto step = action;
      co_await self->perform(step, generation);
    }
  });
}

boost::asio::awaitable<void> MicCoordinator::perform(Policy::Action action, uint64_t generation) {
  const auto wiring = wiring_.get();
  capturing_ = false;
  const ViewerId viewer = action.id;
  if (action.kind == Policy::Action::Kind::stop) {
    const auto stopped = feed_.stop();
    if (!wiring) co_return;
    if (wiring->log) {
      const auto& t = stopped.tally;
      wiring->log(std::string(micLogPrefix) + "desligado · " + micSeconds(t.received) + " s recebidos · " +
                  std::to_string(t.underruns) + " falta(s) · " + std::to_string(t.droppedFrames) +
                  " amostra(s) descartada(s) · entrada " +
                  (stopped.restored ? "devolvida a " + *stopped.restored : std::string("mantida")));
    }
    if (wiring->sendLive) wiring->sendLive(viewer, false);
    co_return;
  }
  if (generation != generation_.load()) co_return;
  std::weak_ptr<MicCoordinator> weak = weak_from_this();
  std::function<void(bool)> onRecording = [weak](bool on) {
    if (auto self = weak.lock()) self->recording(on);
  };
  const auto started = co_await feed_.start(std::move(onRecording));
  if (const auto* text = std::get_if<std::string>(&started)) {
    if (generation != generation_.load()) {
      // The host stopped while the feed was starting.
      feed_.stop();
      co_return;
    }
    if (wiring && wiring->log) wiring->log(std::string(micLogPrefix) + "pronto · " + *text);
    if (feed_.isRecorded()) recording(true);
    co_return;
  }
  const auto& error = std::get<MicFeedError>(started);
  policy_.with([&](Policy& p) { p.asked(viewer, false); });
  if (!wiring) co_return;
  if (wiring->log) wiring->log(std::string(micLogPrefix) + "não ligou: " + error.description());
  if (wiring->sendLive) wiring->sendLive(viewer, false);
}

void MicCoordinator::recording(bool on) {
  std::weak_ptr<MicCoordinator> weak = weak_from_this();
  queue_.enqueue([weak, on]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    const auto live = self->live();
    if (!live || self->capturing_ == on) co_return;
    self->capturing_ = on;
    const auto wiring = self->wiring_.get();
    if (!wiring) co_return;
    if (wiring->log)
      wiring->log(std::string(micLogPrefix) + (on ? "um app do Mac começou a gravar · aparelho abre o microfone"
                                                  : "ninguém mais grava no Mac · aparelho fecha o microfone"));
    if (wiring->sendLive) wiring->sendLive(*live, on);
  });
}

}  // namespace corvane
