// The stay-awake, lid-awake and host-update switches: who may flip them from
// a device, what the application is told, and what the persons' devices see.
#include "CorvaneEngine/Sessions/AwakeSwitches.h"

#include <gtest/gtest.h>

#include "SessionFixture.h"

namespace corvane::test {
namespace {

TEST(LidAwakeGateRules, WantedHoldAndShownStateTurnOnce) {
  LidAwakeGate gate;
  using C = LidAwakeGate::Change;
  EXPECT_EQ(gate.setDevices(1), (C{false, std::nullopt})) << "devices never change the shown state";
  EXPECT_EQ(gate.setSupported(true), (C{false, std::nullopt}));
  EXPECT_EQ(gate.setOption(true), (C{true, true}));
  EXPECT_EQ(gate.setOption(true), (C{false, std::nullopt}));
  EXPECT_EQ(gate.setDevices(2), (C{false, std::nullopt}));
  EXPECT_EQ(gate.setDevices(0), (C{false, false}));
  EXPECT_EQ(gate.setStatus(LidHelperStatus::enabled, true, "ok"), (C{true, std::nullopt}));
  EXPECT_EQ(gate.setStatus(LidHelperStatus::enabled, true, "ok"), (C{false, std::nullopt}));
  EXPECT_EQ(gate.setDevices(1), (C{false, true}));
  EXPECT_EQ(gate.setSupported(false), (C{false, false}));
  EXPECT_EQ(boost::json::serialize(gate.snapshot().json()),
            R"({"type":"lid_awake_state","on":true,"helper":"enabled","active":true,"reason":"ok"})");
}

class AwakeSwitchesTest : public SessionTest {
 protected:
  std::shared_ptr<AwakeSwitches> switches;
  std::vector<std::string> told;  // the application's callbacks, in order

  void SetUp() override {
    SessionTest::SetUp();
    auto& cb = engine->callbacks();
    cb.onStayAwakeChanged = [this](bool on) { told.push_back(std::string("stayAwake ") + (on ? "on" : "off")); };
    cb.onLidAwakeWanted = [this](bool on) { told.push_back(std::string("lidWanted ") + (on ? "on" : "off")); };
    cb.onLidAwakeChanged = [this](bool on) { told.push_back(std::string("lidOption ") + (on ? "on" : "off")); };
    cb.onHostUpdateRequest = [this] { told.push_back("update"); };
    switches = AwakeSwitches::make(core(), engine->sleepGuard());
    connect(1, "iPad da Ana", std::nullopt, "dev-ana");
    connect(2, "iPhone da Ana", std::string("phone"), "dev-phone");  // any other role is a person's
    connect(3, "Painel", std::string(Viewer::paneRole), "dev-ana");
    connectAgent(9);
  }

  // Who received messages of this type.
  std::vector<ViewerId> receivers(std::string_view type) const {
    std::vector<ViewerId> out;
    for (const auto& s : channel->sent()) {
      auto o = boost::json::parse(s.json).as_object();
      if (o.at("type").as_string() == type) out.push_back(s.to);
    }
    return out;
  }
};

TEST_F(AwakeSwitchesTest, StayAwakeFromDevices) {
  say(3, ClientMessage{client::StayAwake{true}});
  EXPECT_TRUE(logged("sono: Painel pediu manter acordado ligado · ignorado (não é aparelho)"));
  EXPECT_FALSE(engine->sleepGuard().option());
  EXPECT_EQ(sentCount(), 0u);

  say(1, ClientMessage{client::StayAwake{true}});
  EXPECT_TRUE(logged("sono: iPad da Ana ligou manter acordado"));
  EXPECT_TRUE(logged("sono: trava ligada · opção ligada"));
  EXPECT_TRUE(engine->sleepGuard().option());
  EXPECT_EQ(assertions->held().size(), 1u);
  EXPECT_EQ(receivers("stay_awake_state"), (std::vector<ViewerId>{1, 2}));
  EXPECT_EQ(of(1, "stay_awake_state")[0].at("on"), true);
  EXPECT_EQ(told, std::vector<std::string>{"stayAwake on"});

  // Already on: the sender alone hears it again; the application is not told.
  say(2, ClientMessage{client::StayAwake{true}});
  EXPECT_EQ(receivers("stay_awake_state"), (std::vector<ViewerId>{1, 2, 2}));
  EXPECT_EQ(told.size(), 1u);

  // The application's own switch with the stored value sends nothing.
  switches->setStayAwake(true);
  EXPECT_EQ(receivers("stay_awake_state").size(), 3u);
  switches->setStayAwake(false);
  EXPECT_EQ(receivers("stay_awake_state").size(), 5u);
  EXPECT_TRUE(logged("sono: trava solta"));
  EXPECT_TRUE(assertions->held().empty());
  EXPECT_EQ(told.size(), 1u) << "the application made this change itself";
}

TEST_F(AwakeSwitchesTest, LidHoldFollowsConnectedDevices) {
  switches->setLidAwakeSupported(true);
  switches->setLidAwake(true);
  EXPECT_EQ(receivers("lid_awake_state"), (std::vector<ViewerId>{1, 2}));
  EXPECT_TRUE(told.empty()) << "no device counted yet";

  switches->refreshDeviceCount();  // two devices: the iPad (with its pane) and the phone
  EXPECT_EQ(told, std::vector<std::string>{"lidWanted on"});
  EXPECT_TRUE(logged("tampa fechada: pedir a trava"));
  EXPECT_TRUE(logged("sono: trava ligada · aparelho conectado"));

  // Both leave; the last departure releases the hold.
  for (ViewerId id : {1, 2, 3}) {
    channel->close(id);
    engine->viewerGone(id);
  }
  EXPECT_EQ(told, (std::vector<std::string>{"lidWanted on", "lidWanted off"}));
  EXPECT_TRUE(logged("tampa fechada: soltar a trava"));
  EXPECT_TRUE(logged("sono: trava solta"));
}

TEST_F(AwakeSwitchesTest, LidOptionFromDevices) {
  say(1, ClientMessage{client::LidAwake{true}});  // the Mac does not support it
  EXPECT_TRUE(logged("tampa fechada: iPad da Ana pediu ligar · ignorado"));
  EXPECT_FALSE(switches->lidAwakeState().on);

  switches->setLidAwakeSupported(true);
  say(3, ClientMessage{client::LidAwake{true}});
  EXPECT_TRUE(logged("tampa fechada: Painel pediu ligar · ignorado"));

  say(1, ClientMessage{client::LidAwake{true}});
  EXPECT_TRUE(logged("tampa fechada: iPad da Ana ligou a opção"));
  EXPECT_TRUE(switches->lidAwakeState().on);
  EXPECT_EQ(receivers("lid_awake_state"), (std::vector<ViewerId>{1, 2}));
  EXPECT_EQ(told, std::vector<std::string>{"lidOption on"});

  say(2, ClientMessage{client::LidAwake{true}});  // already on
  EXPECT_EQ(receivers("lid_awake_state"), (std::vector<ViewerId>{1, 2, 2}));
  EXPECT_EQ(told.size(), 1u);
}

TEST_F(AwakeSwitchesTest, HostUpdateRequestsAndProgress) {
  say(3, ClientMessage{client::HostUpdate{}});  // not a person's main viewer: silent
  say(9, ClientMessage{client::HostUpdate{}});
  EXPECT_TRUE(told.empty());
  EXPECT_TRUE(lines.empty());

  say(1, ClientMessage{client::HostUpdate{}});
  EXPECT_TRUE(logged("iPad da Ana pediu para atualizar o host"));
  EXPECT_EQ(told, std::vector<std::string>{"update"});
  EXPECT_TRUE(to(1).empty());

  HostUpdateState downloading{HostUpdatePhase::downloading, std::string("2.5"), 0.4, std::nullopt};
  switches->announceHostUpdate(downloading);
  EXPECT_TRUE(logged("atualização pedida pelo aparelho · downloading · 2.5"));
  EXPECT_EQ(receivers("host_update_state"), (std::vector<ViewerId>{1, 2}));

  // While a state is held, a request is answered with it and still passed on.
  say(2, ClientMessage{client::HostUpdate{}});
  EXPECT_TRUE(logged("iPhone da Ana pediu para atualizar o host · já em andamento"));
  EXPECT_EQ(of(2, "host_update_state").size(), 2u);
  EXPECT_EQ(told.size(), 2u);

  // A newcomer's welcome carries it too.
  connect(4, "Mac mini");
  switches->welcomeExtras(4);
  EXPECT_EQ(typesTo(4), (std::vector<std::string>{"host_update_state"}));
  switches->setLidAwakeSupported(true);
  connect(5, "MacBook");
  switches->welcomeExtras(5);
  EXPECT_EQ(typesTo(5), (std::vector<std::string>{"lid_awake_state", "host_update_state"}));

  // A failure ends the update: nothing held, no requesters, still told to everyone.
  HostUpdateState failed{HostUpdatePhase::failed, std::nullopt, std::nullopt, std::string("feed")};
  switches->announceHostUpdate(failed);
  EXPECT_TRUE(logged("atualização pedida pelo aparelho · failed · feed"));
  EXPECT_FALSE(switches->hostUpdateState());
  EXPECT_EQ(textOf(of(1, "host_update_state").back(), "state"), "failed");
  EXPECT_EQ(textOf(of(4, "host_update_state").back(), "state"), "failed");
  core().activeViewer.set(ViewerId(2));
  EXPECT_TRUE(switches->updateUsage().otherPersonDrives) << "the requesters were forgotten";
}

TEST_F(AwakeSwitchesTest, HostUpdateIsNotOfferedWithoutTheApplicationsHandler) {
  engine->callbacks().onHostUpdateRequest = nullptr;
  say(1, ClientMessage{client::HostUpdate{}});
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(to(1).empty());
}

TEST_F(AwakeSwitchesTest, UsageForTheUpdater) {
  say(1, ClientMessage{client::HostUpdate{}});  // the iPad asked
  core().lastPersonInput.set(HostClock::now());
  struct Row {
    const char* what;
    std::optional<ViewerId> seat;
    bool personDrives;
    bool otherPersonDrives;
  };
  const std::vector<Row> rows{
      {"nobody drives", std::nullopt, false, false},
      {"the assistant drives", 9, false, false},
      {"the requester drives", 1, true, false},
      {"another connection of the requester's device drives", 3, true, false},
      {"another person drives", 2, true, true},
  };
  for (const auto& r : rows) {
    core().activeViewer.set(r.seat);
    const auto usage = switches->updateUsage();
    EXPECT_EQ(usage.connections, 3) << r.what;
    EXPECT_EQ(usage.personDrives, r.personDrives) << r.what;
    EXPECT_EQ(usage.otherPersonDrives, r.otherPersonDrives) << r.what;
    EXPECT_EQ(usage.lastPersonInput, core().lastPersonInput.get()) << r.what;
  }

  // A requester that leaves no longer counts as asking.
  core().activeViewer.set(ViewerId(3));
  channel->close(1);
  engine->viewerGone(1);
  EXPECT_TRUE(switches->updateUsage().otherPersonDrives);
}

}  // namespace
}  // namespace corvane::test
