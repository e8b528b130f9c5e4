#include "CorvaneEngine/Sessions/ScreenUnlock.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Sessions/LockScreenKeys.h"
#include "CorvaneEngine/Sessions/LockState.h"
#include "platform/EventTap.h"

namespace corvane {

namespace {

constexpr std::string_view asked = " pediu o desbloqueio · ";

int64_t wholeMs(HostClock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

}  // namespace

// The password of one unlock, overwritten when the unlock lets go of it.
struct ScreenUnlock::Secret {
  std::string text;
  explicit Secret(std::string t) : text(std::move(t)) {}
  ~Secret() {
    text.resize(text.capacity());
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  }
};

std::shared_ptr<ScreenUnlock> ScreenUnlock::make(EngineCore& core, Services services,
                                                 std::function<void(ViewerId)> agentUnlock) {
  return std::make_shared<ScreenUnlock>(core, std::move(services), std::move(agentUnlock));
}

ScreenUnlock::ScreenUnlock(EngineCore& core, Services services, std::function<void(ViewerId)> agentUnlock)
    : core_(core), services_(std::move(services)), agentUnlock_(std::move(agentUnlock)) {
  core_.route(ClientKind::unlockScreen, [this](ViewerId viewer, const ClientMessage&) {
    if (core_.viewerIsAgent(viewer)) {
      // The assistant never unlocks by itself: its path asks the owner's devices.
      if (agentUnlock_) agentUnlock_(viewer);
      return;
    }
    unlockScreen(viewer);
  });
}

void ScreenUnlock::unlockScreen(ViewerId viewer) {
  const std::string who = core_.deviceName(viewer);
  auto v = core_.viewer(viewer);
  std::optional<std::string> deviceId = v ? v->deviceId : std::nullopt;
  std::optional<std::string> provenKey = v ? v->provenKey : std::nullopt;
  auto grants = services_.grants ? services_.grants() : UnlockGrants{};
  auto verdict = unlockGate_.read([&](const UnlockGate& gate) {
    bool locked = services_.lockState->readScreenLocked();
    return gate.verdict(deviceId, provenKey, grants, locked, HostClock::now());
  });
  using Kind = UnlockGate::Verdict::Kind;
  switch (verdict.kind) {
    case Kind::go: {
      auto password = services_.unlockSecret ? services_.unlockSecret() : std::nullopt;
      if (!password) {
        core_.log(who + std::string(asked) + "sem senha guardada no Mac");
        return;
      }
      Secret read(std::move(*password));
      startUnlock(who, read.text);
      return;
    }
    case Kind::coolingDown:
      core_.log(who + std::string(asked) + "esperando " + std::to_string(verdict.seconds) +
                " s depois da última falha");
      return;
    case Kind::unknownDevice: core_.log(who + std::string(asked) + "sem id de aparelho · recusado"); return;
    case Kind::deviceNotAllowed:
      core_.log(who + std::string(asked) + "aparelho não autorizado no painel · recusado");
      return;
    case Kind::keyNotProven:
      core_.log(who + std::string(asked) + "a chave do aparelho não foi provada nesta conexão · recusado");
      return;
    case Kind::otherKey:
      core_.log(who + std::string(asked) + "a chave deste aparelho não é a que o dono autorizou · recusado");
      return;
    case Kind::screenNotLocked: core_.log(who + std::string(asked) + "a tela já está livre"); return;
  }
}

void ScreenUnlock::startUnlock(std::string who, std::string password, std::function<void(bool)> completion) {
  auto secret = std::make_shared<Secret>(std::move(password));
  bool running = unlocking_.with([](bool& u) { return std::exchange(u, true); });
  if (running) {
    core_.log(who + std::string(asked) + "já estou tentando");
    if (completion) completion(false);
    return;
  }
  boost::asio::co_spawn(core_.context, run(weak_from_this(), std::move(who), std::move(secret), std::move(completion)),
                        boost::asio::detached);
}

boost::asio::awaitable<void> ScreenUnlock::run(std::weak_ptr<ScreenUnlock> weak, std::string who,
                                               std::shared_ptr<Secret> password, std::function<void(bool)> completion) {
  std::optional<bool> ok;
  std::function<boost::asio::awaitable<bool>(std::string)> performer;
  if (auto self = weak.lock()) performer = self->services_.unlockPerformer;
  else co_return;
  if (performer) {
    bool done = co_await performer(password->text);
    if (!weak.expired()) ok = done;
  } else {
    ok = co_await typePassword(weak, password, who);
  }
  password.reset();
  auto self = weak.lock();
  if (!ok || !self) co_return;
  if (*ok) {
    self->services_.lockState->setLocked(false);
    self->unlockGate_.with([](UnlockGate& g) { g = g.succeeding(); });
  } else {
    const auto now = HostClock::now();
    self->unlockGate_.with([&](UnlockGate& g) { g = g.failing(now); });
    self->core_.log(who + std::string(asked) + "a senha não passou em " + std::to_string(UnlockAttempt::maxTries) +
                    " tentativas · " + std::to_string(UnlockGate::cooldown.count()) + " s de espera");
  }
  if (completion) completion(*ok);
  self->unlocking_.set(false);
}

bool ScreenUnlock::displayAsleep() const {
  auto& d = services_.displays;
  return d && d->isAsleep(d->mainDisplay());
}

bool ScreenUnlock::typeIfFocused(const std::string& password) {
  auto& keys = services_.keys;
  if (!keys || !keys->hasFocus()) {
    core_.log("desbloqueio · a senha da tela de bloqueio não está com o foco · nada digitado");
    return false;
  }
  keys->typeText(password);
  keys->key("return", 0);
  return true;
}

bool ScreenUnlock::clearIfFocused() {
  auto& keys = services_.keys;
  // Command-A and Delete elsewhere would erase whatever the focused window holds.
  if (!keys || !keys->hasFocus()) return false;
  keys->key("a", platform::EventFlags::command);
  keys->key("delete", 0);
  return true;
}

boost::asio::awaitable<std::optional<bool>> ScreenUnlock::typePassword(std::weak_ptr<ScreenUnlock> weak,
                                                                       std::shared_ptr<Secret> password,
                                                                       std::string who) {
  if (!co_await waitForDisplay(weak)) co_return std::nullopt;
  auto self = weak.lock();
  if (!self) co_return std::nullopt;
  auto& lockState = *self->services_.lockState;
  int attempt = 1;
  auto started = HostClock::now();
  bool asleep = self->displayAsleep();
  if (!lockState.readScreenLocked()) {
    self->core_.log(UnlockAttempt::note(attempt, asleep, false, false, 0));
    co_return true;
  }
  for (;;) {
    self.reset();
    // The loop's sleeps count a sleep of the Mac; a cancelled wait goes on all the same.
    co_await afterCountingSleep(HostClock::fromSeconds(UnlockAttempt::wakeDelay));
    self = weak.lock();
    if (!self) co_return std::nullopt;
    if (!self->services_.lockState->readScreenLocked()) co_return true;
    self->typeIfFocused(password->text);

    self.reset();
    co_await afterCountingSleep(HostClock::fromSeconds(UnlockAttempt::settle));
    self = weak.lock();
    if (!self) co_return std::nullopt;
    auto& state = *self->services_.lockState;
    bool lockedNow = state.readScreenLocked();
    state.setLocked(lockedNow);
    self->core_.log(UnlockAttempt::note(attempt, asleep, true, lockedNow, wholeMs(HostClock::now() - started)));
    if (!lockedNow) {
      self->core_.log(who + " desbloqueou o Mac na tentativa " + std::to_string(attempt));
      co_return true;
    }
    if (attempt == UnlockAttempt::maxTries) {
      // The system's notices may have reported an unlock meanwhile.
      if (!state.locked()) {
        self->core_.log(who + std::string(asked) + "a tela destravou por outro caminho");
        co_return true;
      }
      co_return false;
    }
    ++attempt;
    started = HostClock::now();
    asleep = self->displayAsleep();
    if (!state.readScreenLocked()) {
      self->core_.log(UnlockAttempt::note(attempt, asleep, false, false, 0));
      co_return true;
    }
    self->clearIfFocused();
  }
}

boost::asio::awaitable<bool> ScreenUnlock::waitForDisplay(std::weak_ptr<ScreenUnlock> weak) {
  const auto started = HostClock::now();
  {
    auto self = weak.lock();
    if (!self) co_return false;
    if (!self->displayAsleep()) co_return true;
  }
  for (;;) {
    {
      auto self = weak.lock();
      if (!self) co_return false;
      bool asleep = self->displayAsleep();
      bool lockFlag = self->services_.lockState->readScreenLocked();
      auto waited = HostClock::now() - started;
      if (!UnlockAttempt::waitsForDisplay(asleep, lockFlag, HostClock::seconds(waited))) {
        self->core_.log(UnlockAttempt::wakeNote(!self->displayAsleep(), wholeMs(waited)));
        co_return true;
      }
      // Failures to declare are left to the next round.
      self->services_.displays->declareUserActivity(std::string(LockState::wakeAssertion));
    }
    co_await afterCountingSleep(HostClock::fromSeconds(UnlockAttempt::displayPoll));
  }
}

}  // namespace corvane
