// Her reads through the host: the owner's calendars and reminders (any
// viewer may ask), her questions to the judge beside her, and the skills
// service's reports, rescans and installs. Each request runs in a task of its
// own that holds this side weakly: a request whose engine goes meanwhile is
// not answered.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <atomic>
#include <utility>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Services/PermissionPane.h"
#include "CorvaneCore/Support/SkillsReport.h"
#include "CorvaneEngine/Agent/AgentRunner.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Rodazi/JudgeShadow.h"
#include "CorvaneEngine/Rodazi/PersonalData/PersonalDataStore.h"
#include "CorvaneEngine/Rodazi/SkillsService.h"

namespace corvane {

namespace {

// How long her turn request waits for the shadow's verdict.
constexpr HostClock::duration judgeVerdictWait = std::chrono::seconds(3);
constexpr std::string_view personalUnavailable = "calendars and reminders are not available on this Mac";

using WeakIntegration = std::weak_ptr<AgentIntegration>;


}  // namespace

void AgentIntegration::routeAsks() {
  std::weak_ptr<AgentIntegration> weak = weak_from_this();
  auto& core = core_;
  // Her request for a privacy pane; anyone else's is dropped without a word.
  core.route(ClientKind::permission, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::Permission>();
    if (self && m && self->core_.viewerIsAgent(viewer)) self->requestAgentPermission(m->kind, m->why, viewer);
  });
  core.route(ClientKind::personal, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::Personal>();
    if (self && m) self->personal(viewer, m->id, m->request);
  });
  core.route(ClientKind::judge, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::Judge>();
    if (self && m && self->core_.viewerIsAgent(viewer)) self->judge(viewer, m->id, m->request);
  });
}

// ---- Calendars and reminders --------------------------------------------------------------

namespace {

boost::asio::awaitable<void> performPersonal(WeakIntegration weak, std::shared_ptr<PersonalDataStore> store,
                                             ViewerId from, std::string id, PersonalRequest request,
                                             std::function<void(ViewerId, const ServerMessage&)> send,
                                             std::function<void(const std::string&)> logFailure) {
  if (weak.expired()) co_return;
  PersonalResult result = store ? co_await store->perform(request)
                                : PersonalResult::failure(std::string(personalUnavailable));
  if (weak.expired()) co_return;
  if (const auto* failure = std::get_if<PersonalResult::Failure>(&result.value)) logFailure(failure->message);
  send(from, sm::Personal{id, result.json()});
}

}  // namespace

void AgentIntegration::personal(ViewerId from, const std::string& id, const PersonalRequest& request) {
  core_.log("dados pessoais · " + std::string(request.label()) + " · " + core_.deviceName(from));
  std::weak_ptr<AgentIntegration> weak = weak_from_this();
  auto send = [weak](ViewerId to, const ServerMessage& message) {
    if (auto self = weak.lock()) self->core_.channel->send(to, message);
  };
  // The log keeps the first 120 characters of a failure, as a person counts them; the viewer gets it whole.
  auto log = [weak, label = std::string(request.label())](const std::string& message) {
    if (auto self = weak.lock())
      self->core_.log("dados pessoais · " + label + " falhou · " + jr::graphemePrefix(message, 120));
  };
  boost::asio::co_spawn(core_.context,
                        performPersonal(weak, services_.asks.personalData, from, id, request, std::move(send),
                                        std::move(log)),
                        boost::asio::detached);
}

// ---- The judge ----------------------------------------------------------------------------

namespace {

boost::asio::awaitable<JudgeResult> judgeAnswer(WeakIntegration weak, std::shared_ptr<JudgeShadow> shadow,
                                                std::shared_ptr<AgentRunning> worker, JudgeRequest request,
                                                std::function<void(bool answer, int64_t ms)> log) {
  using Failure = JudgeResult::Failure;
  if (std::holds_alternative<JudgeRequest::Turn>(request.value)) {
    const auto turn = worker ? worker->currentTurn() : std::nullopt;
    if (!turn) co_return JudgeResult{Failure{JudgeResult::noVerdictText}};
    auto verdict = co_await shadow->verdict(*turn, judgeVerdictWait);
    if (!verdict) co_return JudgeResult{Failure{JudgeResult::noVerdictText}};
    co_return JudgeResult{verdict->turnInfo(*turn)};
  }
  const auto& judge = shadow->judge();
  if (std::holds_alternative<JudgeRequest::Status>(request.value)) {
    auto reason = judge ? judge->unavailability() : std::optional<std::string>(JudgeResult::noJudgeText);
    co_return JudgeResult{JudgeResult::Status{!reason, std::move(reason)}};
  }
  const auto& noul = std::get<JudgeRequest::Noul>(request.value);
  if (!judge) co_return JudgeResult{Failure{JudgeResult::noJudgeText}};
  const auto started = HostClock::now();
  auto outcome = co_await judge->noul(noul.state, noul.question);
  if (const auto* error = std::get_if<JudgeError>(&outcome)) co_return JudgeResult{Failure{error->description()}};
  const auto& answer = std::get<NoulAnswer>(outcome);
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(HostClock::now() - started).count();
  if (!weak.expired()) log(answer.answer, ms);
  co_return JudgeResult{JudgeResult::Noul{answer.answer, answer.confidence, std::string(judge->sourceName()), ms}};
}

boost::asio::awaitable<void> answerJudge(WeakIntegration weak, std::shared_ptr<JudgeShadow> shadow,
                                         std::shared_ptr<AgentRunning> worker, ViewerId from, std::string id,
                                         JudgeRequest request, std::function<void(ViewerId, const ServerMessage&)> send,
                                         std::function<void(bool answer, int64_t ms)> log) {
  auto result = co_await judgeAnswer(weak, std::move(shadow), std::move(worker), std::move(request), std::move(log));
  if (weak.expired()) co_return;
  send(from, sm::Judge{std::move(id), std::move(result)});
}

}  // namespace

void AgentIntegration::judge(ViewerId from, const std::string& id, const JudgeRequest& request) {
  const auto& shadow = services_.asks.judgeShadow;
  if (!shadow) {
    const bool status = std::holds_alternative<JudgeRequest::Status>(request.value);
    JudgeResult result = status ? JudgeResult{JudgeResult::Status{false, std::string(JudgeResult::noJudgeText)}}
                                : JudgeResult{JudgeResult::Failure{JudgeResult::noJudgeText}};
    core_.channel->send(from, sm::Judge{id, std::move(result)});
    return;
  }
  std::weak_ptr<AgentIntegration> weak = weak_from_this();
  auto send = [weak](ViewerId to, const ServerMessage& message) {
    if (auto self = weak.lock()) self->core_.channel->send(to, message);
  };
  // The line names the question by its first 60 characters.
  const auto* noul = std::get_if<JudgeRequest::Noul>(&request.value);
  auto log = [weak, question = noul ? leadingChars(noul->question, 60) : std::string()](bool answer, int64_t ms) {
    if (auto self = weak.lock())
      self->core_.log("juiz: \"" + question + "\" \u2192 " + (answer ? "sim" : "não") + " · " + std::to_string(ms) +
                      " ms");
  };
  boost::asio::co_spawn(core_.context,
                        answerJudge(weak, shadow, services_.worker, from, id, request, std::move(send), std::move(log)),
                        boost::asio::detached);
}

// ---- Skills -------------------------------------------------------------------------------

struct AgentIntegration::SkillsWatch {
  std::atomic<bool> cancelled{false};
};

namespace {

using SkillsWatchHandle = std::shared_ptr<AgentIntegration::SkillsWatch>;

// Waits until `deadline`, on the clock that counts the machine's sleep. A wait
// that ends early (an interrupted timer) is waited again: skipping it would
// rescan at once, and again, without end. False once the watch was cancelled
// or the engine went.
boost::asio::awaitable<bool> skillsWaitUntil(SleepCountingClock::time_point deadline, WeakIntegration weak,
                                             SkillsWatchHandle watch) {
  for (;;) {
    if (watch->cancelled.load() || weak.expired()) co_return false;
    const auto now = SleepCountingClock::now();
    if (now >= deadline) co_return true;
    co_await afterCountingSleep(deadline - now);
  }
}

}  // namespace

void AgentIntegration::attachSkills(std::shared_ptr<SkillsService> service) {
  if (!service) return;
  skills_.set(service);
  std::weak_ptr<AgentIntegration> weak = weak_from_this();
  service->setHandlers(
      [weak](const SkillsReport& report) {
        if (auto self = weak.lock()) self->tellSkills(report);
      },
      [weak] {
        // New skills reach her only through a new worker; another kind of worker is left alone.
        auto self = weak.lock();
        if (auto runner = self ? std::dynamic_pointer_cast<AgentRunner>(self->services_.worker) : nullptr)
          runner->relaunch();
      });
  auto watch = std::make_shared<SkillsWatch>();
  auto previous = skillsWatch_.with([&](std::shared_ptr<SkillsWatch>& held) { return std::exchange(held, watch); });
  if (previous) previous->cancelled.store(true);
  auto rescans = [](WeakIntegration weak, SkillsWatchHandle watch) -> boost::asio::awaitable<void> {
    auto next = SleepCountingClock::now() + firstSkillsRescan;
    for (;;) {
      if (!co_await skillsWaitUntil(next, weak, watch)) co_return;
      std::shared_ptr<SkillsService> current;
      std::vector<SkillApp> apps;
      {
        auto self = weak.lock();
        if (!self || watch->cancelled.load()) co_return;
        current = self->skills_.get();
        if (!current) co_return;
        if (self->services_.asks.installedApps) apps = self->services_.asks.installedApps();
      }
      co_await current->noticeNewApps(std::move(apps));
      next = SleepCountingClock::now() + skillsRescanEvery;
    }
  };
  boost::asio::co_spawn(core_.context, rescans(weak, watch), boost::asio::detached);
}

void AgentIntegration::tellSkills(const SkillsReport& report) {
  if (const auto& result = report.result)
    core_.log("skills · " + result->action + " " + result->id + " · " +
              (result->ok ? std::string("feito") : result->error.value_or("falhou")));
  if (!report.fresh.empty()) {
    std::string names;
    for (const auto& name : report.fresh) names += (names.empty() ? "" : ", ") + name;
    core_.log("skills · há skill para " + names);
  }
  if (core_.callbacks.onSkillsReport) core_.callbacks.onSkillsReport(report);
}

}  // namespace corvane
