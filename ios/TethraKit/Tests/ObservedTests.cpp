#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "TethraKit/Client/ClientRecords.h"
#include "TethraKit/Client/Observed.h"

using namespace tethra;

namespace observedtest {

struct Announcements {
  std::vector<std::string> seen;
  ObservationRegistrar::Handler handler() {
    return [this](std::string_view p, ObservationRegistrar::Phase phase) {
      seen.push_back(std::string(p) + (phase == ObservationRegistrar::Phase::willSet ? " will" : " did"));
    };
  }
};

struct NullLink : MirrorLink {
  std::string label() const override { return "x"; }
  MirrorPath path() const override { return MirrorPath::tunnel; }
  void resume() override {}
  void sendText(std::string, LinkCompletion) override {}
  void sendData(std::vector<uint8_t>, LinkCompletion) override {}
  void receive(LinkReceiver) override {}
  void sendPing(LinkCompletion) override {}
  void cancel() override {}
};

}  // namespace observedtest

using namespace observedtest;

TEST(Observed, EqualAssignmentsAreSilentAndChangesAnnouncedAroundTheStore) {
  auto registrar = ObservationRegistrar::make();
  Observed<std::vector<MirrorWindow>> windows(registrar, "windows");
  Observed<std::optional<int64_t>> active(registrar, "active");
  Announcements a;
  auto o1 = registrar->observe("windows", a.handler());
  auto o2 = registrar->observe("active", a.handler());

  std::vector<MirrorWindow> list{{1, "Mail", "Inbox"}, {2, "Notes", "Todo"}};
  windows = list;
  windows = list;  // same ids, apps and titles in the same order
  EXPECT_EQ(a.seen, (std::vector<std::string>{"windows will", "windows did"}));
  list[1].title = "Done";
  windows = list;
  EXPECT_EQ(a.seen.size(), 4u);

  a.seen.clear();
  active = std::nullopt;  // absent over absent
  EXPECT_TRUE(a.seen.empty());
  active = 3;
  active = std::nullopt;  // absent over present
  EXPECT_EQ(a.seen.size(), 4u);

  a.seen.clear();
  windows.mutate([](auto& w) { w.push_back(w.back()); });  // in place: always announced
  EXPECT_EQ(a.seen, (std::vector<std::string>{"windows will", "windows did"}));
  EXPECT_EQ(windows.get().size(), 3u);
}

TEST(Observed, ClosuresAndLinksAreNeverEqual) {
  auto registrar = ObservationRegistrar::make();
  std::function<void()> hook = [] {};
  Observed<std::function<void()>> onEvent(registrar, "onEvent");
  auto link = std::make_shared<NullLink>();
  Observed<std::shared_ptr<MirrorLink>> current(registrar, "link");
  Observed<std::vector<std::shared_ptr<MirrorLink>>> candidates(registrar, "candidates");
  Announcements a;
  auto o1 = registrar->observe("onEvent", a.handler());
  auto o2 = registrar->observe("link", a.handler());
  auto o3 = registrar->observe("candidates", a.handler());
  onEvent = hook;
  onEvent = hook;
  current = link;
  current = link;
  candidates = {link};
  candidates = {link};
  EXPECT_EQ(a.seen.size(), 12u);
}

TEST(ClientRecords, NoticesCarryRisingSerials) {
  auto first = VoiceMove::following(std::nullopt, boost::json::object{{"type", "voice_moved"}, {"device", "iPad"}});
  auto second = VoiceMove::following(first, boost::json::object{{"type", "voice_moved"}, {"device", "iPad"}});
  EXPECT_EQ(first.serial, 1);
  EXPECT_EQ(second.serial, 2);
  EXPECT_NE(first, second);
  auto registrar = ObservationRegistrar::make();
  Observed<std::optional<VoiceMove>> moved(registrar, "voiceMove");
  Announcements a;
  auto o = registrar->observe("voiceMove", a.handler());
  moved = first;
  moved = second;
  EXPECT_EQ(a.seen.size(), 4u);  // both notices are seen
  EXPECT_EQ(VoiceMove::following(second, {{"device", 3}}).device, "another device");

  auto yield = LocalYield::following(std::nullopt, {{"seconds", 8}});
  ASSERT_TRUE(yield);
  EXPECT_EQ(*yield, (LocalYield{8, 1}));
  EXPECT_FALSE(LocalYield::following(yield, {{"seconds", "8"}}));
  EXPECT_FALSE(LocalYield::following(yield, {}));
  EXPECT_EQ(LocalYield::following(yield, {{"seconds", 8}})->serial, 2);
}

TEST(ClientRecords, RescueTargetsByRoleTokenAndRoute) {
  IrohRoute withRescue{"n", std::nullopt, {}, 0, std::nullopt, std::nullopt, RescueRoute{std::string(64, 'b'), 7844},
                       std::nullopt};
  IrohRoute without = withRescue;
  without.rescue = std::nullopt;
  std::vector<std::string> hosts{"a", "b"};
  EXPECT_TRUE(RescueTarget::forRound(ConnectionRole::main, withRescue, "tok", hosts));
  EXPECT_TRUE(RescueTarget::forRound(ConnectionRole::pane, withRescue, "tok", hosts));
  EXPECT_FALSE(RescueTarget::forRound(ConnectionRole::local, withRescue, "tok", hosts));
  EXPECT_FALSE(RescueTarget::forRound(ConnectionRole::main, withRescue, "", hosts));
  EXPECT_FALSE(RescueTarget::forRound(ConnectionRole::main, without, "tok", hosts));
  EXPECT_FALSE(RescueTarget::forRound(ConnectionRole::main, std::nullopt, "tok", hosts));
  EXPECT_NE(RescueTarget::forRound(ConnectionRole::main, withRescue, "tok", {"a", "b"}),
            RescueTarget::forRound(ConnectionRole::main, withRescue, "tok", {"b", "a"}));
  EXPECT_NE((MirrorWindow{1, "Mail", "Inbox"}), (MirrorWindow{1, "Mail", "Sent"}));
}
