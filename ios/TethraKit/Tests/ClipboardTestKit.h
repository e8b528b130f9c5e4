#pragma once
// A client connected in virtual time with its own device pasteboard, for the
// clipboard and request tests: what it sends, requests run on the main strand,
// and host messages handed over as the receive loop does.
#include "MirrorClientTestKit.h"
#include "TethraKit/Files/DevicePasteboard.h"
#include "platform/DevicePasteboards.h"

namespace clipboardtestkit {

namespace asio = boost::asio;
using namespace std::chrono_literals;

using mirrorclienttest::Started;

class ConnectedClient : public mirrorclienttest::MirrorClientTest {
 protected:
  static constexpr int64_t nowMs = 1'700'000'000'123;
  void SetUp() override {
    MirrorClientTest::SetUp();
    driver = std::make_unique<corvane::VirtualTimeDriver>(main);
    client->setClock([] { return corvane::HostClock::WallTime(std::chrono::milliseconds(nowMs)); });
    client->onSendForTests([this](const json::object& m) { sent.push_back(m); });
    board = std::make_shared<DevicePasteboard>(platform::makeMemoryPasteboard());
    client->useDevicePasteboard(board);
    MirrorClientProbe::setConnected(*client, true);
  }
  void TearDown() override {
    client.reset();
    driver.reset();
    corvane::HostClock::useRealTime();
  }
  void hand(const json::object& message) {
    client->handleControl(json::serialize(message));
    driver->poll();
  }
  void hand(const corvane::ServerMessage& message) {
    client->handleControl(mirrorclienttest::encoded(message));
    driver->poll();
  }
  template <class T>
  Started<T> run(asio::awaitable<T> request) {
    auto s = mirrorclienttest::start(main, std::move(request));
    driver->poll();
    return s;
  }
  const json::object& last() const {
    static const json::object none;
    EXPECT_FALSE(sent.empty());
    return sent.empty() ? none : sent.back();
  }
  std::string lastId() const {
    auto id = hm::textAt(last(), "id");
    EXPECT_TRUE(id);
    return id.value_or("");
  }
  // Another program writes to the device pasteboard.
  void otherAppCopies(const std::string& text) {
    board->board()->clearContents();
    board->board()->writeItems({platform::PasteboardItem{{{platform::kPasteboardTypeString, text}}}});
  }
  bool logged(std::string_view needle) {
    for (const auto& line : clientLog())
      if (line.find(needle) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::vector<json::object> sent;
  std::shared_ptr<DevicePasteboard> board;
};

}  // namespace clipboardtestkit
