#include "CorvaneEngine/HostServices/MicDriverService.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace corvane {

namespace {

constexpr const char* micDriverLogPrefix = "microfone do aparelho · ";

boost::asio::awaitable<MicInstallState> micFinalState(std::shared_ptr<MicDriverSystem> system,
                                                      std::function<void()> pauseFeed,
                                                      std::shared_ptr<MicInstallProgress> progress) {
  const auto bundle = system->bundledDriver();
  if (!bundle) co_return MicInstallState::failed(MicInstallReason::unavailable);
  const auto installed = system->installedVersion();
  const auto plan = MicDriverPlans::choose(bundle->version, installed, system->devicePresent());
  if (plan == MicDriverPlan::current) co_return MicInstallState(MicInstallPhase::ready);
  const auto check = system->checkSignature(bundle->path);
  if (!check.team) co_return MicInstallState::failed(MicInstallReason::signature);
  const auto requirement = MicDriverSignature::requirement(check.team);
  if (!requirement) co_return MicInstallState::failed(MicInstallReason::signature);
  if (pauseFeed) pauseFeed();
  progress->give(MicInstallState(MicInstallPhase::waitingForAdmin));
  MicPrivilegedRequest request{plan == MicDriverPlan::restartAudio ? MicDriverMode::restart : MicDriverMode::install,
                               bundle->path, *requirement};
  std::function<void(MicPrivilegedStep)> onStep = [progress](MicPrivilegedStep step) {
    progress->give(MicInstallState(MicPrivilegedSteps::phase(step)));
  };
  const auto outcome = co_await system->runPrivileged(std::move(request), std::move(onStep));
  switch (outcome.kind) {
    case MicPrivilegedOutcome::Kind::failed:
      co_return MicInstallState::failed(MicDriverScript::reason(outcome.code));
    case MicPrivilegedOutcome::Kind::cancelled:
      co_return MicInstallState(MicInstallPhase::cancelled);
    case MicPrivilegedOutcome::Kind::timedOut:
      co_return MicInstallState::failed(MicInstallReason::timeout);
    case MicPrivilegedOutcome::Kind::finished:
      break;
  }
  // Steps written just before the end may have been missed by the watch.
  progress->give(MicInstallState(MicInstallPhase::restartingAudio));
  const bool appeared = co_await system->awaitDevice();
  co_return appeared ? MicInstallState(MicInstallPhase::ready) : MicInstallState::failed(MicInstallReason::audio);
}

}  // namespace

void MicInstallProgress::give(const MicInstallState& state) {
  std::lock_guard l(lock_);
  const bool accepted =
      !last_ || (!MicInstallPhases::isFinished(last_->phase) &&
                 MicInstallPhases::rank(state.phase) > MicInstallPhases::rank(last_->phase));
  if (!accepted) return;
  last_ = state;
  if (report_) report_(state);
}

boost::asio::awaitable<void> MicDriverSetup::run(std::shared_ptr<MicDriverSystem> system,
                                                 std::function<void()> pauseFeed,
                                                 std::function<void(const MicInstallState&)> report) {
  auto progress = std::make_shared<MicInstallProgress>(std::move(report));
  progress->give(MicInstallState(MicInstallPhase::preparing));
  const auto last = co_await micFinalState(std::move(system), std::move(pauseFeed), progress);
  progress->give(last);
}

std::shared_ptr<MicDriverService> MicDriverService::make(boost::asio::io_context& ctx,
                                                         std::shared_ptr<MicDriverSystem> system) {
  return std::shared_ptr<MicDriverService>(new MicDriverService(ctx, std::move(system)));
}

void MicDriverService::connect(std::function<void(const MicInstallState&)> announce, std::function<void()> pauseFeed,
                               std::function<void(const std::string&)> log) {
  wiring_.set(Wiring{std::move(announce), std::move(pauseFeed), std::move(log)});
}

std::vector<std::string> MicDriverService::capabilityNames() const {
  return MicInstallWire::capabilityNames(system_ && system_->bundledDriver().has_value());
}

void MicDriverService::start(const std::string& device) {
  // Without wiring no run could report its end, so none is marked as running.
  const auto wiring = wiring_.get();
  if (!wiring || !system_) return;
  const bool begins = running_.with([](std::optional<MicInstallState>& running) {
    if (running) return false;
    running = MicInstallState(MicInstallPhase::preparing);
    return true;
  });
  if (!begins) return;
  if (wiring->log) wiring->log(std::string(micDriverLogPrefix) + device + " pediu para instalar o driver");
  std::weak_ptr<MicDriverService> weak = weak_from_this();
  auto report = [weak, wiring = *wiring](const MicInstallState& state) {
    auto self = weak.lock();
    if (!self) return;
    self->running_.set(MicInstallPhases::isFinished(state.phase) ? std::nullopt
                                                                 : std::optional<MicInstallState>(state));
    if (wiring.log) {
      std::string line = std::string(micDriverLogPrefix) + "driver · " +
                         std::string(MicInstallPhases::rawValue(state.phase));
      if (state.reason) line += " · " + std::string(MicInstallReasons::rawValue(*state.reason));
      wiring.log(line);
    }
    if (wiring.announce) wiring.announce(state);
  };
  boost::asio::co_spawn(ctx_, MicDriverSetup::run(system_, wiring->pauseFeed, std::move(report)),
                        boost::asio::detached);
}

}  // namespace corvane
