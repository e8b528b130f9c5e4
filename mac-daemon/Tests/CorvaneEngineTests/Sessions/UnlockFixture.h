#pragma once
// An engine over the stand-in Mac in virtual time, with the lock state, the
// screen unlock and the unlock password's keeper, the keychain in memory, and
// the grants the application would hand the engine.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>
#include <vector>

#include "../Engine/EngineFixture.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Sessions/LockScreenKeys.h"
#include "CorvaneEngine/Sessions/LockState.h"
#include "CorvaneEngine/Sessions/ScreenUnlock.h"
#include "CorvaneEngine/Sessions/UnlockSecret.h"
#include "platform/HostUnlockSecret.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {

inline const std::string kAnaKey = "5be1c0de5be1c0de5be1c0de5be1c0de5be1c0de5be1c0de5be1c0de5be1c0de";
inline const std::string kOtherKey = "0ddba11c0ddba11c0ddba11c0ddba11c0ddba11c0ddba11c0ddba11c0ddba11c";

class UnlockTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  std::shared_ptr<platform::MemorySecretStore> keychain = std::make_shared<platform::MemorySecretStore>();
  std::shared_ptr<platform::HostUnlockSecret> secret =
      std::make_shared<platform::HostUnlockSecret>(keychain, mac->accountPassword());
  UnlockGrants grants;
  std::vector<std::string> lines;
  std::vector<std::optional<UnlockGrant>> storedGrants;  // handed to the application
  int presenceChecks = 0;
  std::shared_ptr<Engine> engine;
  std::shared_ptr<LockState> lockState;
  std::shared_ptr<ScreenUnlock> unlock;
  std::shared_ptr<UnlockSecret> keeper;
  // Where failed password checks are kept between runs.
  std::shared_ptr<std::vector<HostClock::WallTime>> attemptsFile = std::make_shared<std::vector<HostClock::WallTime>>();

  void SetUp() override {
    Engine::Collaborators c;
    c.server = channel;
    c.sleepAssertions = std::make_shared<RecordingSleepAssertions>();
    c.platform = mac->platform();
    engine = Engine::make(ctx, testConfig(), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
    // What the application does with a grant: records it and hands the engine the new grants.
    engine->callbacks().onUnlockSecretStored = [this](const std::optional<UnlockGrant>& g) {
      storedGrants.push_back(g);
      if (g) setUnlockDevices([&] {
          auto next = grants;
          next[g->deviceId] = g->key;
          return next;
        }());
    };
    build();
  }

  void build() {
    auto& core = engine->core();
    const auto& p = engine->platform();
    LockState::Services ls;
    ls.screenLock = p.screenLock;
    ls.displays = p.displays;
    ls.holdsUnlockKey = [this](ViewerId id) { return holdsUnlockKey(id); };
    ls.secretStored = [this] { return secret->isStored(); };
    ls.ownerPresenceChanged = [this] { ++presenceChecks; };
    lockState = std::make_shared<LockState>(core, std::move(ls));

    ScreenUnlock::Services su;
    su.lockState = lockState;
    su.displays = p.displays;
    // The engine's own injector, so the password is typed in order with the devices' input.
    su.keys = std::make_shared<EventTapLockScreenKeys>(engine->input(), p.accessibility, p.workspace);
    su.unlockSecret = [this] { return secret->read(); };
    su.grants = [this] { return grants; };
    unlock = ScreenUnlock::make(core, std::move(su), [this](ViewerId id) {
      lines.push_back("agent unlock path " + std::to_string(id));
    });

    keeper = makeKeeper();
    core.hooks.observeLockState();
  }

  std::shared_ptr<UnlockSecret> makeKeeper() {
    UnlockSecret::Services us;
    us.store = [this](std::string_view password) { return secret->store(password); };
    us.grants = [this] { return grants; };
    us.lockState = lockState;
    us.attempts.load = [file = attemptsFile] { return *file; };
    us.attempts.save = [file = attemptsFile](const std::vector<HostClock::WallTime>& f) { *file = f; };
    us.runBlocking = [](std::function<void()> job) { job(); };
    return UnlockSecret::make(engine->core(), std::move(us));
  }

  // As the device keys do it: the proven key must be the one granted to the device.
  bool holdsUnlockKey(ViewerId id) const {
    auto v = engine->core().viewer(id);
    if (!v || !v->deviceId || !v->provenKey) return false;
    auto it = grants.find(*v->deviceId);
    return it != grants.end() && Crypto::constantTimeEquals(*v->provenKey, it->second);
  }
  void setUnlockDevices(UnlockGrants next) {
    grants = std::move(next);
    lockState->announceLockState();
  }

  // An authenticated device connection.
  void person(ViewerId id, std::string name, std::optional<std::string> deviceId, std::optional<std::string> key,
              std::optional<std::string> role = std::nullopt) {
    channel->authenticate(id);
    channel->name(id, std::move(name));
    engine->core().withViewer(id, [&](Viewer& v) {
      v.deviceId = deviceId;
      v.clientId = key;
      v.provenKey = key;
      v.role = role;
    });
  }
  void ana(ViewerId id = 1) { person(id, "iPad da Ana", "dev-ana", kAnaKey); }

  void say(ViewerId id, ClientMessage m) { engine->handle(id, m); }
  // The owner at the Mac's own keyboard; "\r" is Return.
  void ownerTypes(std::u16string_view text) {
    for (char16_t c : text) {
      auto e = mac->createKeyboardEvent(c == u'\r' ? 36 : 0, true);
      ASSERT_TRUE(e);
      if (c != u'\r') e->unicode = std::u16string(1, c);
      mac->ownerEvent(*e);
    }
  }

  std::vector<boost::json::object> to(ViewerId id, std::string_view type) const {
    std::vector<boost::json::object> out;
    for (const auto& s : channel->sent()) {
      if (s.to != id) continue;
      auto o = boost::json::parse(s.json).as_object();
      if (o.at("type").as_string() == type) out.push_back(std::move(o));
    }
    return out;
  }
  std::vector<std::pair<bool, bool>> lockStates(ViewerId id) const {
    std::vector<std::pair<bool, bool>> out;
    for (const auto& o : to(id, "lock_state")) out.emplace_back(o.at("locked").as_bool(), o.at("unlock").as_bool());
    return out;
  }
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  int count(const std::string& line) const { return int(std::count(lines.begin(), lines.end(), line)); }

  // No log line, journal entry or message holds `text`.
  void expectNowhere(const std::string& text) const {
    for (const auto& l : lines) EXPECT_EQ(l.find(text), std::string::npos) << l;
    for (const auto& e : mac->journal()) {
      auto s = boost::json::serialize(e.detail);
      EXPECT_EQ(s.find(text), std::string::npos) << e.kind << " " << s;
    }
    for (const auto& s : channel->sent()) EXPECT_EQ(s.json.find(text), std::string::npos) << s.json;
  }
  // Key events the host posted, by key code and flags.
  int hostKeys(int64_t code, uint64_t flags = 0) const {
    int n = 0;
    for (const auto& e : mac->journal("event")) {
      if (e.detail.at("tap").as_string() != "hid" || e.detail.at("type").as_string() != "keyDown") continue;
      const auto& fields = e.detail.at("fields").as_object();
      auto* c = fields.if_contains("9");
      int64_t k = c ? c->to_number<int64_t>() : 0;
      if (k == code && uint64_t(e.detail.at("flags").to_number<int64_t>()) == flags && !e.detail.contains("unicode")) ++n;
    }
    return n;
  }
  int typedCharacters() const {
    int n = 0;
    for (const auto& e : mac->journal("event"))
      if (e.detail.at("type").as_string() == "keyDown" && e.detail.contains("unicode")) ++n;
    return n;
  }
};

}  // namespace corvane::test
