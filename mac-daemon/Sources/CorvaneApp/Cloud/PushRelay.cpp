#include "CorvaneApp/Cloud/PushRelay.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/Cloud/PushContent.h"

namespace corvane {

std::shared_ptr<PushRelay> PushRelay::make(boost::asio::any_io_executor ex, CloudAccess cloud, Log log) {
  return std::shared_ptr<PushRelay>(new PushRelay(std::move(ex), std::move(cloud), std::move(log)));
}

std::string PushRelay::registrationKey(const PushDevice& device) {
  return device.token + "|" + device.environment + "|" + device.kind + "|" + device.ref.value_or("");
}

std::string PushRelay::counts(const VornCloudPushReply& reply) {
  return std::to_string(reply.sent) + " enviado(s), " + std::to_string(reply.unregistered) + " esquecido(s), " +
         std::to_string(reply.failed) + " falha(s) de " + std::to_string(reply.devices);
}

void PushRelay::forget(const std::string& key) {
  std::lock_guard guard(lock_);
  registered_.erase(key);
}

void PushRelay::registerDevice(const PushDevice& device) {
  auto key = registrationKey(device);
  {
    std::lock_guard guard(lock_);
    if (!registered_.insert(key).second) return;
  }
  // Without a token the key stays: the device is not tried again in this run.
  auto client = cloud_.client();
  if (!client) {
    log(std::string(noTokenLine));
    return;
  }
  auto self = shared_from_this();
  auto task = [self, client = std::move(*client), device, key]() -> boost::asio::awaitable<void> {
    auto sent = device;
    auto result = co_await client.registerDevice(std::move(sent));
    if (const auto* failure = std::get_if<VornCloudClient::Failure>(&result)) {
      self->forget(key);
      self->log("push · registro de " + device.platform + " falhou · " + failure->text());
      co_return;
    }
    self->log("push · " + (device.name.empty() ? device.platform : device.name) + " registrado (" +
              device.environment + ")");
  };
  boost::asio::co_spawn(ex_, std::move(task), boost::asio::detached);
}

void PushRelay::send(AgentEventKind kind, const std::optional<std::string>& text) {
  auto alert = PushContent::alert(kind, text);
  if (!alert) return;
  auto client = cloud_.client();
  if (!client) return;
  auto self = shared_from_this();
  const std::string name(AgentEventKinds::rawValue(kind));
  auto task = [self, client = std::move(*client), alert = std::move(*alert), name]() -> boost::asio::awaitable<void> {
    std::string title = alert.title, body = alert.body, thread(assistantThread);
    std::optional<std::string> collapse = name;
    auto result = co_await client.push(std::move(title), std::move(body), std::move(collapse), std::move(thread));
    if (const auto* failure = std::get_if<VornCloudClient::Failure>(&result)) {
      self->log("push · " + name + " não saiu · " + failure->text());
      co_return;
    }
    self->log("push · " + name + " → " + counts(std::get<VornCloudPushReply>(result)));
  };
  boost::asio::co_spawn(ex_, std::move(task), boost::asio::detached);
}

void PushRelay::sendRidirir(const std::string& title, const std::string& text) {
  auto client = cloud_.client();
  if (!client) return;
  auto self = shared_from_this();
  std::string body = text.empty() ? std::string(ridiriDefaultBody) : text;
  auto task = [self, client = std::move(*client), title, body]() -> boost::asio::awaitable<void> {
    std::string t = title, b = body, thread(ridiriThread);
    std::optional<std::string> collapse;
    auto result = co_await client.push(std::move(t), std::move(b), std::move(collapse), std::move(thread));
    if (const auto* failure = std::get_if<VornCloudClient::Failure>(&result)) {
      self->log("push · ridirir não saiu · " + failure->text());
      co_return;
    }
    self->log("push · ridirir → " + counts(std::get<VornCloudPushReply>(result)));
  };
  boost::asio::co_spawn(ex_, std::move(task), boost::asio::detached);
}

}  // namespace corvane
