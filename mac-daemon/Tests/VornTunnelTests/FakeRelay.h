#pragma once
// A stand-in for relay connections: records each one the endpoint opens and
// lets the test decide when the relay accepts or drops it. Driven from the
// thread that runs the endpoint's context (virtual-time tests).
#include <memory>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "VornTunnel/Relay/RelayClient.h"

namespace corvane::testing {

class FakeRelayClient : public RelayClient {
 public:
  explicit FakeRelayClient(RelayClientOptions o) : options(std::move(o)) {}
  void start(Handlers h) override { handlers = std::move(h); }
  void send(const relay::Key& to, std::span<const uint8_t> d) override {
    sent.emplace_back(to, std::vector<uint8_t>(d.begin(), d.end()));
  }
  void close() override { end({ready_, false, "fechado"}); }
  const std::string& url() const override { return options.url; }
  bool isReady() const override { return ready_; }

  // The relay accepts the endpoint.
  void accept() {
    ready_ = true;
    if (handlers.ready) handlers.ready();
  }
  // The connection ends (a drop when it was accepted, a failure before).
  void end(RelayEnd e) {
    ready_ = false;
    auto closed = std::move(handlers.closed);
    handlers = {};
    if (closed) closed(std::move(e));
  }
  void drop() { end({ready_, false, "caiu"}); }

  RelayClientOptions options;
  Handlers handlers;
  std::vector<std::pair<relay::Key, std::vector<uint8_t>>> sent;
  HostClock::time_point openedAt = HostClock::now();

 private:
  bool ready_ = false;
};

struct FakeRelays {
  std::vector<std::shared_ptr<FakeRelayClient>> opened;
  std::function<std::shared_ptr<RelayClient>(RelayClientOptions)> connector() {
    return [this](RelayClientOptions o) {
      auto c = std::make_shared<FakeRelayClient>(std::move(o));
      opened.push_back(c);
      return c;
    };
  }
  FakeRelayClient& last() { return *opened.back(); }
};

}  // namespace corvane::testing
