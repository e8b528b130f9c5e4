#pragma once
// An engine over a session channel in virtual time, with the small helpers the
// session components' tests share: connecting viewers with a role, reading
// what each received, and the engine's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../Engine/EngineFixture.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "SessionChannel.h"

namespace corvane::test {

class SessionTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  std::shared_ptr<SessionChannel> channel = std::make_shared<SessionChannel>();
  std::shared_ptr<RecordingSleepAssertions> assertions = std::make_shared<RecordingSleepAssertions>();
  std::shared_ptr<Engine> engine;
  std::vector<std::string> lines;

  void SetUp() override {
    Engine::Collaborators c;
    c.server = channel;
    c.sleepAssertions = assertions;
    engine = Engine::make(ctx, testConfig(), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
  }

  EngineCore& core() { return engine->core(); }

  // An authenticated connection with a name, a role and a device id.
  void connect(ViewerId id, std::string name, std::optional<std::string> role = std::nullopt,
               std::optional<std::string> deviceId = std::nullopt) {
    channel->markAuthed(id, 4);
    channel->setDevice(id, std::move(name));
    core().withViewer(id, [&](Viewer& v) {
      v.role = std::move(role);
      v.deviceId = std::move(deviceId);
    });
  }
  void connectAgent(ViewerId id) { connect(id, "Rodazi", std::string(Viewer::agentRole)); }

  void say(ViewerId id, ClientMessage message) { engine->handle(id, message); }

  std::vector<boost::json::object> to(ViewerId id) const { return channel->objectsTo(id); }
  std::vector<std::string> typesTo(ViewerId id) const { return channel->typesTo(id); }
  // The messages of one type a viewer received.
  std::vector<boost::json::object> of(ViewerId id, std::string_view type) const {
    std::vector<boost::json::object> out;
    for (auto& o : to(id))
      if (o.at("type").as_string() == type) out.push_back(o);
    return out;
  }
  std::size_t sentCount() const { return channel->sent().size(); }
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  std::size_t loggedCount(const std::string& line) const {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }
  bool disconnected(ViewerId id) const {
    auto calls = channel->calls();
    return std::find(calls.begin(), calls.end(), "disconnect " + std::to_string(id)) != calls.end();
  }
};

inline std::string textOf(const boost::json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string("<absent>");
}

}  // namespace corvane::test
