#pragma once
// A viewer link that records what the server does with it.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneEngine/Server/ViewerLink.h"

namespace corvane::testing {

class FakeLink final : public ViewerLink {
 public:
  struct Sent {
    std::string bytes;
    ViewerLinkOpcode opcode;
    bool sharedBody = false;
  };

  explicit FakeLink(ViewerTransport t = ViewerTransport::websocket, std::string host = "192.168.1.20",
                    std::optional<std::string> peerId = std::nullopt)
      : transport_(t), host_(std::move(host)), peer_(std::move(peerId)) {}

  ViewerTransport transport() const override { return transport_; }
  std::optional<std::pair<std::string, std::string>> remoteHostPort() const override {
    if (transport_ == ViewerTransport::iroh) return std::nullopt;
    return std::make_pair(host_, std::string("50000"));
  }
  std::optional<std::string> peer() const override { return peer_; }
  void start(ViewerLinkEvents e) override { events = std::move(e); }
  void send(LinkMessage m, ViewerLinkOpcode op, std::function<void()> processed) override {
    std::string bytes = m.head;
    if (m.body) bytes.append(m.body->begin(), m.body->end());
    bool callNow = false;
    {
      std::lock_guard lock(mutex);
      sent.push_back({std::move(bytes), op, m.body != nullptr});
      if (processed) {
        if (holdCompletions) held.push_back(std::move(processed));
        else callNow = true;
      }
    }
    if (callNow) processed();
  }
  // A real link reports its end later, on its own thread; tests call events.closed() for that.
  void cancel(bool abruptly) override {
    cancels.push_back(abruptly);
    ended = true;
  }
  // Answers with `transfer` when a test set one, as a real link does on its own thread.
  void collectTransfer(std::function<void(TransferSample, double)> handler) override {
    if (transfer && handler) handler(*transfer, static_cast<double>(transfer->smoothedRttMs) / 1000.0);
  }
  std::optional<TransferSample> transfer;
  // As a real link, it keeps the share of its first accepted hello.
  void helloAccepted(std::shared_ptr<DeviceReadBudget::Share> share) override {
    ++hellosAccepted;
    if (!budget) budget = std::move(share);
  }

  void deliver(std::string bytes, bool isMessage = true, bool isAlive = true) {
    events.received(std::string_view(bytes), isMessage, isAlive);
  }
  std::vector<Sent> takeSent() {
    std::lock_guard lock(mutex);
    return std::exchange(sent, {});
  }
  void completeHeld() {
    std::vector<std::function<void()>> h;
    {
      std::lock_guard lock(mutex);
      h = std::exchange(held, {});
    }
    for (auto& f : h) f();
  }

  ViewerLinkEvents events;
  std::mutex mutex;
  std::vector<Sent> sent;
  std::vector<bool> cancels;
  bool holdCompletions = false;
  std::vector<std::function<void()>> held;
  int hellosAccepted = 0;
  std::shared_ptr<DeviceReadBudget::Share> budget;
  bool ended = false;

 private:
  ViewerTransport transport_;
  std::string host_;
  std::optional<std::string> peer_;
};

}  // namespace corvane::testing
