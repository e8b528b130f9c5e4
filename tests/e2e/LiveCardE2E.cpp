// The conversation's live toggles card driven from the command-line device
// against a scripted Mac: the card holds the Mac's control feed, a switch
// goes out as one "control" message, and the pill the Mac confirms is what
// is printed; a card that is no longer live refuses with its reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <mutex>

#include "ProgramRun.h"
#include "ScriptedWebSocketHost.h"

namespace live_card_e2e {

namespace fs = std::filesystem;
namespace json = boost::json;
using corvane::e2e::ProgramRun;
using corvane::e2e::ScriptedWebSocketHost;

std::string isoAgo(int seconds) {
  const std::time_t t = std::time(nullptr) - seconds;
  std::tm utc{};
  gmtime_r(&t, &utc);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return out;
}

json::object state(bool wifi) {
  return {{"type", "control_center"},
          {"wifi", {{"available", true}, {"on", wifi}}},
          {"bluetooth", {{"available", true}, {"on", false}}},
          {"sound", {{"available", true}, {"volume", 0.5}}},
          {"appearance", {{"dark", false}}}};
}

// A Mac whose Wi-Fi is off until the device asks for it on.
class TogglesMac {
 public:
  explicit TogglesMac(int cardAge) : cardAge_(cardAge) {}
  uint16_t port() const { return link_.port(); }
  std::vector<json::object> controls() {
    std::lock_guard lock(m_);
    return controls_;
  }
  std::vector<bool> wants() {
    std::lock_guard lock(m_);
    return wants_;
  }

 private:
  std::vector<json::object> answer(const json::object& m) {
    const auto type = ScriptedWebSocketHost::text(m, "type");
    std::lock_guard lock(m_);
    if (type == "hello") {
      json::array history{
          json::object{{"kind", "say"}, {"text", "Show my switches"}, {"at", isoAgo(cardAge_ + 2)}},
          json::object{{"kind", "card"},
                       {"at", isoAgo(cardAge_)},
                       {"card", {{"kind", "toggles"}, {"toggles", {{"wifi", false}, {"bluetooth", false}, {"dark", false}}}}}},
          json::object{{"kind", "done"}, {"at", isoAgo(cardAge_)}}};
      return {{{"type", "auth_ok"}, {"name", "Scripted Mac"}, {"agent", true}},
              {{"type", "agent_history"}, {"id", "h-1"}, {"entries", std::move(history)}}};
    }
    if (type == "control_center" && m.contains("want")) {
      wants_.push_back(m.at("want").as_bool());
      if (m.at("want").as_bool()) return {state(wifi_)};
      return {};
    }
    if (type == "control") {
      controls_.push_back(m);
      if (ScriptedWebSocketHost::text(m, "action") == "wifi") wifi_ = m.at("on").as_bool();
      return {{{"type", "control_result"}, {"id", m.at("id")}, {"ok", true}}, state(wifi_)};
    }
    return {};
  }
  int cardAge_;
  std::mutex m_;
  bool wifi_ = false;
  std::vector<json::object> controls_;
  std::vector<bool> wants_;
  ScriptedWebSocketHost link_{[this](const json::object& m) { return answer(m); }};
};

class LiveCardE2E : public ::testing::Test {
 protected:
  fs::path root = fs::temp_directory_path() / ("vt-live-card-" + std::to_string(::getpid()));
  fs::path home = root / "home";
  void SetUp() override {
    fs::remove_all(root);
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(root); }
  ProgramRun tethra(std::vector<std::string> args, const std::string& name) {
    return ProgramRun(VORN_TETHRA_PROGRAM, home, std::move(args), name, {}, std::nullopt);
  }
  void pair(uint16_t port) {
    const std::string link = "tethra://pair?host=127.0.0.1&port=" + std::to_string(port) + "&token=t0ken";
    ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  }
};

TEST_F(LiveCardE2E, AWifiToggleGoesOutOnceAndPrintsWhatTheMacConfirms) {
  TogglesMac mac(30);
  pair(mac.port());
  auto shown = tethra({"agent", "card", "2"}, "show");
  ASSERT_EQ(shown.exitCode(), 0) << shown.errors();
  EXPECT_NE(shown.output().find("live\nWi-Fi: off\nBluetooth: off\nDark: off\n"), std::string::npos) << shown.output();

  auto flipped = tethra({"agent", "card", "2", "toggle", "wifi"}, "toggle");
  ASSERT_EQ(flipped.exitCode(), 0) << flipped.errors() << flipped.output();
  EXPECT_EQ(flipped.output(), "Wi-Fi: on (asked)\nWi-Fi: on\n");
  const auto controls = mac.controls();
  ASSERT_EQ(controls.size(), 1u);
  const auto& c = controls[0];
  EXPECT_EQ(c.size(), 5u);
  EXPECT_EQ(c.at("type"), "control");
  EXPECT_EQ(c.at("action"), "wifi");
  EXPECT_EQ(c.at("on"), true);
  EXPECT_EQ(c.at("takeover"), true);
  EXPECT_TRUE(c.at("id").as_string().starts_with("control-")) << c.at("id");
  // Each run held the feed once and gave it back once.
  EXPECT_EQ(mac.wants(), (std::vector<bool>{true, false, true, false}));
}

TEST_F(LiveCardE2E, ACardOlderThanTheLiveWindowIsFrozenAndRefuses) {
  TogglesMac mac(20 * 60);
  pair(mac.port());
  auto frozen = tethra({"agent", "card", "2", "toggle", "wifi"}, "frozen");
  EXPECT_EQ(frozen.exitCode(), 1);
  EXPECT_NE(frozen.errors().find("the card is frozen · the card is older than 10 minutes"), std::string::npos)
      << frozen.errors();
  EXPECT_TRUE(mac.controls().empty());
  auto shown = tethra({"agent", "card", "2"}, "show");
  ASSERT_EQ(shown.exitCode(), 0) << shown.errors();
  EXPECT_NE(shown.output().find("Wi-Fi: off (cannot be switched)\n"), std::string::npos) << shown.output();
  EXPECT_NE(shown.output().find("As of "), std::string::npos) << shown.output();
}

}  // namespace live_card_e2e
