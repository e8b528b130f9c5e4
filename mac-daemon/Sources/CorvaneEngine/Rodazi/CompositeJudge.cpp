#include "CorvaneEngine/Rodazi/CompositeJudge.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane {

CompositeJudge::CompositeJudge(std::shared_ptr<JevJudge> jev, std::shared_ptr<Judging> local)
    : jev_(std::move(jev)), local_(std::move(local)) {}

std::optional<std::string> CompositeJudge::lastRemoteFailure() const { return remoteFailure_.get(); }

bool CompositeJudge::isAvailable() const { return (jev_ && jev_->hasKey()) || local_ != nullptr; }

std::optional<std::string> CompositeJudge::unavailability() const {
  if (jev_ && jev_->hasKey()) return std::nullopt;
  if (!local_) return std::string("no judge configured");
  return local_->unavailability();
}

JudgeVerdict CompositeJudge::merged(const JudgeVerdict& remote, const std::optional<JudgeVerdict>& local) {
  if (!local || !local->destructive || remote.destructive) return remote;
  JudgeVerdict out = remote;
  out.destructive = true;
  out.source = remote.source + "+" + local->source;
  return out;
}

std::string CompositeJudge::describe(const JudgeError& error) {
  switch (error.kind) {
    case JudgeError::Kind::http:
      return "http " + std::to_string(error.status);
    case JudgeError::Kind::malformed:
      return "resposta estranha (" + error.text + ")";
    case JudgeError::Kind::noKey:
      return "sem chave";
    default:
      return error.description();
  }
}

boost::asio::awaitable<JudgeOutcome<JudgeVerdict>> CompositeJudge::askRemote(std::string text,
                                                                             std::vector<JudgeOption> options) {
  auto outcome = co_await jev_->judge(std::move(text), std::move(options));
  if (auto* e = std::get_if<JudgeError>(&outcome)) {
    remoteFailure_.with([&](std::optional<std::string>& f) { f = describe(*e); });
  } else {
    remoteFailure_.set(std::nullopt);
  }
  co_return outcome;
}

boost::asio::awaitable<JudgeOutcome<JudgeVerdict>> CompositeJudge::judge(std::string text,
                                                                         std::vector<JudgeOption> options) {
  using namespace boost::asio::experimental::awaitable_operators;
  bool remote = jev_ && jev_->hasKey();
  if (remote && local_) {
    // Neither task throws (each answers a value or an error), so `&&` runs both to their end.
    auto [r, l] = co_await (askRemote(text, options) && local_->judge(text, options));
    if (auto* rv = std::get_if<JudgeVerdict>(&r)) {
      if (auto* lv = std::get_if<JudgeVerdict>(&l)) co_return merged(*rv, *lv);
      co_return *rv;
    }
    if (std::holds_alternative<JudgeVerdict>(l)) co_return l;
    co_return r;
  }
  if (remote) co_return co_await askRemote(std::move(text), std::move(options));
  if (local_) co_return co_await local_->judge(std::move(text), std::move(options));
  co_return JudgeError::unavailable();
}

boost::asio::awaitable<JudgeOutcome<NoulAnswer>> CompositeJudge::noul(std::string state, std::string question) {
  if (jev_ && jev_->hasKey()) {
    auto answer = co_await jev_->noul(state, question);
    if (std::holds_alternative<NoulAnswer>(answer)) co_return answer;
  }
  if (local_) co_return co_await local_->noul(std::move(state), std::move(question));
  co_return JudgeError::unavailable();
}

}  // namespace corvane
