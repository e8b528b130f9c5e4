#include "CorvaneApp/LidAwakeController.h"

#include <boost/asio/post.hpp>

#include <fstream>
#include <system_error>

#include "platform/LaunchAgents.h"

namespace corvane {

namespace {

std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

LidHelperStatus mapped(platform::ServiceStatus status) {
  switch (status) {
    case platform::ServiceStatus::enabled: return LidHelperStatus::enabled;
    case platform::ServiceStatus::requiresApproval: return LidHelperStatus::requiresApproval;
    case platform::ServiceStatus::notFound: return LidHelperStatus::notFound;
    case platform::ServiceStatus::notRegistered: break;
  }
  return LidHelperStatus::notRegistered;
}

}  // namespace

std::shared_ptr<LidAwakeController> LidAwakeController::make(Setup setup) {
  return std::shared_ptr<LidAwakeController>(new LidAwakeController(std::move(setup)));
}

bool LidAwakeController::hasLid(const std::filesystem::path& powerSupplies) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(powerSupplies, ec), end; !ec && it != end; it.increment(ec)) {
    if (firstLine(it->path() / "type") != "Battery") continue;
    // A mouse's or a keyboard's battery says "Device"; the machine's own says "System" or nothing.
    if (firstLine(it->path() / "scope") == "Device") continue;
    return true;
  }
  return false;
}

template <class F>
void LidAwakeController::onMain(F fn) {
  std::weak_ptr<LidAwakeController> weak = weak_from_this();
  boost::asio::post(setup_.main, [weak, fn = std::move(fn)]() mutable {
    if (auto self = weak.lock()) fn(*self);
  });
}

LidHelperStatus LidAwakeController::status() const {
  return setup_.agents ? mapped(setup_.agents->status(label)) : LidHelperStatus::notFound;
}

void LidAwakeController::report(bool active, std::optional<std::string> reason) {
  if (onStatus) onStatus(status(), active, std::move(reason));
}

void LidAwakeController::optionChanged(bool on) {
  if (!on) {
    retire();
    return;
  }
  if (status() == LidHelperStatus::enabled) {
    report();
    return;
  }
  auto failure = setup_.agents ? setup_.agents->registerJob(label) : std::optional<std::string>("no service manager");
  const auto now = status();
  if (!failure)
    say("tampa fechada: ajudante registrado · " + std::string(raw(now)));
  else if (now == LidHelperStatus::requiresApproval)
    say("tampa fechada: ajudante aguardando aprovação em Ajustes do Sistema");
  else
    say("tampa fechada: o registro do ajudante falhou · " + *failure);
  // The owner approves the helper where the system keeps its login items.
  if (now == LidHelperStatus::requiresApproval && setup_.openApproval) setup_.openApproval();
  report();
  if (wanted_) hold();
}

void LidAwakeController::stopRenewal() {
  renewal_.cancel();
  renewing_ = false;
}

void LidAwakeController::hold() {
  stopRenewal();
  renewing_ = true;
  renew();
}

void LidAwakeController::renew() {
  const auto current = status();
  auto link = wanted_ && current == LidHelperStatus::enabled ? helper() : nullptr;
  if (wanted_ && current == LidHelperStatus::enabled && !link) {
    failed("no connection to the helper can be made");
  } else if (link) {
    link->hold([self = weak_from_this(), main = setup_.main](AwakeHelperLink::HoldResult result) {
      boost::asio::post(main, [self, result = std::move(result)] {
        auto controller = self.lock();
        if (!controller) return;
        if (const auto* reply = std::get_if<AwakeHelperLink::HoldReply>(&result))
          controller->report(reply->held, reply->reason);
        else
          controller->failed(std::get<std::string>(result));
      });
    });
  } else if (!(wanted_ && current == LidHelperStatus::requiresApproval)) {
    // Waiting for approval keeps the timer: the hold starts by itself once approved.
    stopRenewal();
    report();
    return;
  } else {
    report();
  }
  if (!renewing_) return;
  std::weak_ptr<LidAwakeController> weak = weak_from_this();
  renewal_ = schedule(setup_.main, renewEvery, [weak] {
    if (auto self = weak.lock(); self && self->renewing_) self->renew();
  });
}

std::shared_ptr<AwakeHelperLink> LidAwakeController::helper() {
  if (!connection_ && setup_.connect) connection_ = setup_.connect();
  return connection_;
}

void LidAwakeController::failed(const std::string& error) {
  say("tampa fechada: o ajudante não respondeu · " + error);
  if (connection_) connection_->invalidate();
  connection_.reset();
  report(false, std::string(unavailable));
}

void LidAwakeController::release(std::function<void()> then) {
  stopRenewal();
  if (status() != LidHelperStatus::enabled) {
    report();
    if (then) then();
    return;
  }
  auto link = helper();
  if (!link) {
    report();
    if (then) then();
    return;
  }
  std::weak_ptr<LidAwakeController> weak = weak_from_this();
  auto main = setup_.main;
  link->release([weak, main, then](std::optional<std::string>) {
    boost::asio::post(main, [weak, then] {
      if (auto self = weak.lock()) self->report();
      if (then) then();
    });
  });
}

void LidAwakeController::retire() {
  wanted_ = false;
  if (status() == LidHelperStatus::notRegistered) {
    report();
    return;
  }
  std::weak_ptr<LidAwakeController> weak = weak_from_this();
  release([weak] {
    if (auto self = weak.lock()) self->unregister();
  });
}

void LidAwakeController::unregister() {
  if (connection_) connection_->invalidate();
  connection_.reset();
  auto failure = setup_.agents ? setup_.agents->unregisterJob(label) : std::optional<std::string>("no service manager");
  say("tampa fechada: ajudante " + (failure ? "não saiu · " + *failure : std::string("removido do sistema")));
  report();
}

}  // namespace corvane
