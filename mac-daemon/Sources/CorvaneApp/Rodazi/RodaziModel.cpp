#include "CorvaneApp/Rodazi/RodaziModel.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <variant>

#include "CorvaneCore/Cloud/VornCloudClient.h"
#include "CorvaneEngine/Cloud/VornCloudCredential.h"
#include "platform/SecretStore.h"

namespace corvane {

namespace {

struct CheckAnswer {
  std::optional<VornCloudClient::Failure> failure;
  VornCloudAccount account;
  VornCloudUsage usage;
  std::vector<VornCloudModel> models;
};

// The three questions in order, stopping at the first failure.
boost::asio::awaitable<CheckAnswer> askService(const VornCloudClient& client) {
  CheckAnswer out;
  auto me = co_await client.me();
  if (auto* f = std::get_if<VornCloudClient::Failure>(&me)) {
    out.failure = *f;
    co_return out;
  }
  out.account = std::get<VornCloudAccount>(std::move(me));
  auto usage = co_await client.usageToday();
  if (auto* f = std::get_if<VornCloudClient::Failure>(&usage)) {
    out.failure = *f;
    co_return out;
  }
  out.usage = std::get<VornCloudUsage>(std::move(usage));
  auto models = co_await client.models();
  if (auto* f = std::get_if<VornCloudClient::Failure>(&models)) {
    out.failure = *f;
    co_return out;
  }
  out.models = std::get<std::vector<VornCloudModel>>(std::move(models));
  co_return out;
}

}  // namespace

RodaziModel::RodaziModel(Setup setup) : setup_(std::move(setup)) {}

std::shared_ptr<RodaziModel> RodaziModel::placeholder() { return make({}); }

std::shared_ptr<RodaziModel> RodaziModel::make(Setup setup) {
  auto model = std::shared_ptr<RodaziModel>(new RodaziModel(std::move(setup)));
  CloudStatus start;
  start.tokenStored = model->storedToken().has_value();
  model->cloud = start;
  return model;
}

std::optional<std::string> RodaziModel::storedToken() const {
  return setup_.cloud ? setup_.cloud->currentToken() : std::nullopt;
}

void RodaziModel::refreshCloud() {
  const uint64_t check = ++checks_;
  auto token = storedToken();
  if (!token) {
    const bool had = cloud.get().tokenStored;
    cloud = CloudStatus{};
    if (had && onCloudTokenChanged) onCloudTokenChanged();
    return;
  }
  auto status = cloud.get();
  status.tokenStored = true;
  status.issue.reset();
  status.problem.reset();
  status.isChecking = setup_.main.has_value();
  cloud = status;
  if (!setup_.main) return;
  std::weak_ptr<RodaziModel> weak = weak_from_this();
  auto client = setup_.cloud->client(std::move(*token));
  boost::asio::co_spawn(
      *setup_.main,
      [weak, client = std::move(client), check]() -> boost::asio::awaitable<void> {
        auto answer = co_await askService(client);
        auto self = weak.lock();
        if (!self) co_return;
        CloudStatus outcome = self->cloud.get();
        outcome.isChecking = false;
        bool revoked = false;
        if (!answer.failure) {
          outcome.account = std::move(answer.account);
          outcome.usage = std::move(answer.usage);
          outcome.models = std::move(answer.models);
          outcome.problem.reset();
          outcome.issue.reset();
        } else if (answer.failure->kind == VornCloudClient::Failure::Kind::http) {
          outcome.problem = std::string(answeredPrefix) + std::to_string(answer.failure->status) + ".";
          outcome.issue = HostAccountIssue::other;
        } else if (answer.failure->kind == VornCloudClient::Failure::Kind::unreachable) {
          outcome.problem = std::string(unreachablePrefix) + answer.failure->message;
          outcome.issue = HostAccountIssue::unreachable;
        } else {
          revoked = true;
        }
        self->land(check, std::move(outcome), revoked);
      },
      boost::asio::detached);
}

void RodaziModel::land(uint64_t check, CloudStatus outcome, bool revoked) {
  // A newer check, or the token's removal, has decided since this one started.
  if (check != checks_) return;
  if (!revoked) {
    cloud = std::move(outcome);
    return;
  }
  auto status = cloud.get();
  status.isChecking = false;
  cloud = status;
  forgetCloudToken();
  status = cloud.get();
  status.problem = std::string(revokedText);
  status.issue = HostAccountIssue::invalid;
  cloud = status;
}

void RodaziModel::forgetCloudToken() {
  // A check still under way was about the token that is going now.
  ++checks_;
  std::optional<int32_t> kept;
  if (setup_.keychain) kept = VornCloudCredential::clear(*setup_.keychain);
  if (!kept) {
    cloud = CloudStatus{};
    if (onCloudTokenChanged) onCloudTokenChanged();
    return;
  }
  const std::string code = std::to_string(*kept);
  const std::string message = "status " + code;
  if (onCommandFinished) onCommandFinished("Vorn Cloud: o chaveiro não apagou o token · " + code + " · " + message);
  auto status = cloud.get();
  status.isChecking = false;
  status.problem = std::string(keptPrefix) + message;
  cloud = status;
  status.issue = HostAccountIssue::other;
  cloud = status;
}

}  // namespace corvane
