#include "CorvaneEngine/Sessions/DeviceRequests.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>

#include "CorvaneCore/Outbound/ServerMessage.h"

namespace corvane {

DeviceRequests::DeviceRequests(EngineCore& core, Hooks hooks) : core_(core), hooks_(std::move(hooks)) {}

std::shared_ptr<DeviceRequests> DeviceRequests::make(EngineCore& core, Hooks hooks) {
  std::shared_ptr<DeviceRequests> requests(new DeviceRequests(core, std::move(hooks)));
  requests->join();
  return requests;
}

void DeviceRequests::join() {
  std::weak_ptr<DeviceRequests> weak = weak_from_this();
  core_.route(ClientKind::widgetCredential, [weak](ViewerId id, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::WidgetCredential>();
    if (self && m) self->widgetCredential(id, m->id);
  });
  core_.route(ClientKind::pushToken, [weak](ViewerId id, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::PushToken>();
    if (self && m) self->pushToken(id, m->device);
  });
  core_.route(ClientKind::agentAccount, [weak](ViewerId id, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::AgentAccount>();
    if (self && m) self->accountToken(id, m->token, m->label);
  });
  core_.route(ClientKind::dockOrder, [weak](ViewerId id, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::DockOrder>();
    if (self && m) self->dockOrder(id, m->order);
  });
}

bool DeviceRequests::isPerson(ViewerId id) const {
  return !core_.viewerIsAgent(id) && !core_.channel->isLocal(id);
}

void DeviceRequests::widgetCredential(ViewerId from, const std::string& id) {
  if (!isPerson(from)) return;
  const std::string name = core_.deviceName(from);
  auto provider = core_.callbacks.widgetCredentialProvider;
  if (!provider) {
    core_.channel->send(from, sm::WidgetCredential{id, {WidgetCredentialResult::Failure{std::string(noAccountText)}}});
    return;
  }
  std::weak_ptr<DeviceRequests> weak = weak_from_this();
  auto task = [weak, provider, from, id, name]() -> boost::asio::awaitable<void> {
    WidgetCredentialResult result;
    std::string failure;
    try {
      result = co_await provider("widget · " + name);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "?";
    }
    if (!failure.empty()) {
      // A provider that broke is a refusal to the device, never an unanswered request.
      result = {WidgetCredentialResult::Failure{WidgetCredentialResult::couldNotIssueText}};
    }
    auto self = weak.lock();
    if (!self) co_return;
    if (!failure.empty()) self->core_.log("widget · o provedor falhou para " + name + " · " + failure);
    if (std::holds_alternative<WidgetCredentialResult::Granted>(result.value))
      self->core_.log("widget · credencial entregue a " + name);
    else
      self->core_.log("widget · credencial recusada para " + name + " · " +
                      std::get<WidgetCredentialResult::Failure>(result.value).error);
    self->core_.channel->send(from, sm::WidgetCredential{id, std::move(result)});
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

void DeviceRequests::pushToken(ViewerId from, const PushDevice& device) {
  if (!isPerson(from)) return;
  // The token itself is a credential: only the device's name or platform is logged.
  core_.log("push · token de " + (device.name.empty() ? device.platform : device.name) + " (" + device.environment +
            ")");
  if (core_.callbacks.onPushDevice) core_.callbacks.onPushDevice(device);
}

void DeviceRequests::accountToken(ViewerId from, const std::string& token, const std::optional<std::string>& label) {
  if (!isPerson(from)) return;
  // The token is the owner's account credential: only who sent it is logged.
  core_.log("Rodazi: conta recebida de " + core_.deviceName(from) + " · " + label.value_or("sem rótulo"));
  if (core_.callbacks.onAccountToken) core_.callbacks.onAccountToken(token, label);
}

void DeviceRequests::dockOrder(ViewerId from, const std::vector<std::string>& order) {
  if (!isPerson(from) || !core_.channel->isAuthed(from)) return;
  if (hooks_.updateDockOrder) hooks_.updateDockOrder(order, from);
}

}  // namespace corvane
