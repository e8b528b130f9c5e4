#include "TethraKit/Owner/Biometry.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <thread>
#include <utility>

#include "CorvaneCore/ThreadPriority.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Owner/OwnerAuth.h"

namespace tethra {

namespace {

namespace asio = boost::asio;

// Runs one evaluation on a thread of its own (it waits for the owner) and
// resumes the caller on its own executor with the outcome.
asio::awaitable<OwnerAuth::Outcome> evaluateAside(OwnerAuth::Policy policy, std::string reason) {
  auto ex = co_await asio::this_coro::executor;
  auto auth = OwnerAuth::current();
  auto initiate = [&](auto handler) {
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    std::thread([ex, auth, policy, reason = std::move(reason), held,
                 work = asio::make_work_guard(ex)]() mutable {
      auto outcome = auth->evaluate(policy, reason);
      asio::post(ex, [held, outcome = std::move(outcome)]() mutable { std::move(*held)(std::move(outcome)); });
    }).detach();
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(OwnerAuth::Outcome)>(
      initiate, asio::use_awaitable);
}

}  // namespace

std::string_view Biometry::name() const {
  switch (kind) {
    case faceID: return "Face ID";
    case touchID: return "Touch ID";
    case opticID: return "Optic ID";
  }
  return "";
}

std::string_view Biometry::symbol() const {
  switch (kind) {
    case faceID: return "faceid";
    case touchID: return "touchid";
    case opticID: return "opticid";
  }
  return "";
}

std::optional<Biometry> Biometry::available() {
  static const std::optional<Biometry> probed = OwnerAuth::current()->biometry();
  return probed;
}

void Biometry::prime() {
  std::thread([] {
    corvane::ThreadPriority::applyToThisThread(corvane::QueuePriority::utility, "vorn.biometry");
    (void)available();
  }).detach();
}

asio::awaitable<bool> Biometry::confirm(std::string reason) {
  auto outcome = co_await evaluateAside(OwnerAuth::Policy::biometricsOnly, std::move(reason));
  if (!outcome.approved)
    ViewerLog::log("desbloqueio: a biometria recusou · " + std::to_string(outcome.code) + " " + outcome.description);
  co_return outcome.approved;
}

asio::awaitable<bool> Biometry::confirmOwner(std::string reason) {
  auto outcome = co_await evaluateAside(OwnerAuth::Policy::anyMeans, std::move(reason));
  if (!outcome.approved)
    ViewerLog::log("senha do desbloqueio: a confirmação do dono recusou · " + std::to_string(outcome.code));
  co_return outcome.approved;
}

}  // namespace tethra
