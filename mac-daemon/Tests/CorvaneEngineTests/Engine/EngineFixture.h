#pragma once
// An engine over recording collaborators, in virtual time.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Windows/WindowInput.h"
#include "RecordingChannel.h"

namespace corvane::test {

// Everything the engine does to the outside, in one ordered journal.
struct Journal {
  mutable std::mutex m;
  std::vector<std::string> entries;
  void add(std::string e) {
    std::lock_guard l(m);
    entries.push_back(std::move(e));
  }
  std::vector<std::string> all() const {
    std::lock_guard l(m);
    return entries;
  }
  void clear() {
    std::lock_guard l(m);
    entries.clear();
  }
};

// Records the hooks the engine hands over; acting on windows is not its part.
struct RecordingWindowInput final : WindowInputDelivering {
  bool isAvailable() const override { return true; }
  std::vector<WindowTarget> windows() override { return {}; }
  void move(const WindowTarget&, platform::Point) override {}
  void tap(const WindowTarget&, platform::Point, int64_t, uint64_t, HostClock::duration, Then, Then) override {}
  void rightClick(const WindowTarget&, platform::Point, HostClock::duration, Then) override {}
  void drag(const WindowTarget&, WindowDragPhase, platform::Point, uint64_t) override {}
  void scroll(const WindowTarget&, platform::Point, double, double) override {}
  void key(uint16_t, std::optional<std::u16string>, uint64_t, int64_t) override {}
  void text(const std::string&, int64_t) override {}
  // Windows asked to become their app's active one; the test answers their checks.
  struct Activation {
    int64_t pid = 0;
    int64_t windowId = 0;
    Checked then;
  };
  std::vector<Activation> activations;
  void makeActive(int64_t pid, int64_t windowId, Checked then) override {
    activations.push_back({pid, windowId, std::move(then)});
  }

  std::function<bool()> gate;
  std::function<void(bool)> park;
  CoverCheck covers;
  std::function<void(const std::string&)> refused;
  Journal* journal = nullptr;
  void setHoldGate(std::function<bool()> g) override {
    gate = std::move(g);
    journal->add("windowInput.holdGate");
  }
  void setParkHandler(std::function<void(bool)> h) override {
    park = std::move(h);
    journal->add("windowInput.park");
  }
  void setCursorChecks(CoverCheck c, std::function<void(const std::string&)> r) override {
    covers = std::move(c);
    refused = std::move(r);
    journal->add("windowInput.cursorChecks");
  }
};

struct MemoryAdaptedWindows final : AdaptedWindowsStore {
  AdaptedWindows book;
  int saves = 0;
  Loaded load() override { return {book, std::nullopt}; }
  std::optional<std::string> save(const AdaptedWindows& w) override {
    book = w;
    ++saves;
    return std::nullopt;
  }
};

struct RecordingMic final : MicCoordinating {
  Journal* journal = nullptr;
  void shutdown() override { journal->add("mic.shutdown"); }
  void acted(ViewerId id) override { journal->add("mic.acted " + std::to_string(id)); }
  void connect(std::function<void(ViewerId, bool)>, std::function<void(const std::string&)>) override {}
  void asked(ViewerId, bool, const std::string&) override {}
  void idle(ViewerId) override {}
  void gone(ViewerId) override {}
  std::optional<ViewerId> live() const override { return std::nullopt; }
  void push(const std::vector<uint8_t>&, ViewerId) override {}
};

inline DaemonConfig testConfig(std::string host = "127.0.0.1", int64_t port = 4820) {
  return DaemonConfig("0123456789abcdef0123", std::move(host), port, 60, 1000, 0.6, 8'000'000, std::nullopt, 180, 10);
}

class EngineTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  std::shared_ptr<RecordingWindowInput> windowInput = std::make_shared<RecordingWindowInput>();
  std::shared_ptr<MemoryAdaptedWindows> adapted = std::make_shared<MemoryAdaptedWindows>();
  std::shared_ptr<RecordingMic> mic = std::make_shared<RecordingMic>();
  std::shared_ptr<RecordingSleepAssertions> assertions = std::make_shared<RecordingSleepAssertions>();
  Journal journal;
  std::vector<std::string> placed;  // stranded windows the placer was asked for
  std::vector<int64_t> missingWindows;
  std::shared_ptr<Engine> engine;

  void SetUp() override {
    windowInput->journal = &journal;
    mic->journal = &journal;
  }

  Engine::Collaborators collaborators() {
    Engine::Collaborators c;
    c.server = channel;
    c.windowInput = windowInput;
    // The on-device reader stays out of these tests: its models load slowly.
    c.access.textReader = [](const platform::PixelBuffer&, std::optional<AXFrame>) {
      return std::optional<std::vector<AXTextItem>>();
    };
    c.adaptedWindowsFile = adapted;
    c.microphone.mic = mic;
    c.sleepAssertions = assertions;
    c.geometry.strandedPlacer = [this](const AdaptedWindow& w) {
      journal.add("placer " + std::to_string(w.windowId));
      return std::find(missingWindows.begin(), missingWindows.end(), w.windowId) == missingWindows.end();
    };
    return c;
  }

  // The engine over `collaborators()` as `adjust` changes them (the stand-in Mac's platform, say).
  void build(const std::function<void(Engine::Collaborators&)>& adjust, DaemonConfig config = testConfig()) {
    auto c = collaborators();
    adjust(c);
    engine = Engine::make(ctx, std::move(config), std::move(c));
    engine->callbacks().onLog = [this](const std::string& line) { journal.add("log " + line); };
  }
  void build(DaemonConfig config = testConfig()) { build([](Engine::Collaborators&) {}, std::move(config)); }

  std::vector<std::string> logs() const {
    std::vector<std::string> out;
    for (auto& e : journal.all())
      if (e.rfind("log ", 0) == 0) out.push_back(e.substr(4));
    return out;
  }

  // A `tab` "open" request for a window as a device sends it (not adapted,
  // for a 1024 x 768 area), with 3 s for the opening.
  void requestOpen(ViewerId viewer, int64_t windowId) {
    client::TabOpen m;
    m.windowId = windowId;
    m.adapt = false;
    m.areaWidth = 1024;
    m.areaHeight = 768;
    m.requestId = "r1";
    engine->core().handler(ClientKind::tabOpen)(viewer, ClientMessage{m});
    driver->runFor(std::chrono::seconds(3));
  }

  // A cover check's answer, run in virtual time (false when it never answers).
  bool coverAnswer(const WindowInputHooks::CoverCheck& check, double x, double y) {
    std::optional<bool> out;
    boost::asio::co_spawn(
        ctx, [&]() -> boost::asio::awaitable<void> { out = co_await check(x, y); }, boost::asio::detached);
    driver->runFor(std::chrono::seconds(1));
    return out.value_or(false);
  }

  // A hook slot that writes its name to the journal.
  std::function<void()> note(std::string name) {
    return [this, name] { journal.add(name); };
  }
};

}  // namespace corvane::test
