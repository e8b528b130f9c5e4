// The request gate: every step, for every kind of sender, in one table; and
// which messages act on the Mac.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "EngineFixture.h"

namespace corvane::test {
namespace {

using client::Ax;
using client::Drag;
using client::Scroll;

ClientMessage msg(ClientMessage::Value v) { return ClientMessage{std::move(v)}; }
ClientMessage drag(DragPhase phase) {
  Drag d;
  d.phase = phase;
  return msg(d);
}
ClientMessage scroll(ScrollPhase phase) {
  Scroll s;
  s.phase = phase;
  return msg(s);
}

TEST(IsActing, FollowsKindPhaseAndRequest) {
  struct Row {
    ClientMessage message;
    bool acting;
  };
  const std::vector<Row> rows{
      {msg(client::LaunchApp{}), true},
      {msg(client::Tap{}), true},
      {msg(client::Move{}), true},
      {msg(client::LongPress{}), true},
      {msg(client::Hold{}), true},
      {msg(client::Zoom{}), true},
      {msg(client::TypeText{}), true},
      {msg(client::Key{}), true},
      {drag(DragPhase::began), true},
      {drag(DragPhase::moved), false},
      {drag(DragPhase::ended), false},
      {scroll(ScrollPhase::none), true},
      {scroll(ScrollPhase::began), true},
      {scroll(ScrollPhase::changed), false},
      {scroll(ScrollPhase::ended), false},
      {msg(Ax{"1", AXRequest{AXRequest::SetValue{}}}), true},
      {msg(Ax{"1", AXRequest{AXRequest::Press{}}}), true},
      {msg(Ax{"1", AXRequest{AXRequest::Menu{}}}), true},
      {msg(Ax{"1", AXRequest{AXRequest::Snapshot{}}}), false},
      {msg(Ax{"1", AXRequest{AXRequest::Menus{}}}), false},
      {msg(Ax{"1", AXRequest{AXRequest::Changes{}}}), false},
      {msg(Ax{"1", AXRequest{AXRequest::Focus{}}}), false},
      {msg(Ax{"1", AXRequest{AXRequest::Text{}}}), false},
      {msg(client::Viewport{}), false},
      {msg(client::TabOpen{}), false},
      {msg(client::Hello{}), false},
  };
  for (const auto& r : rows) EXPECT_EQ(Engine::isActing(r.message), r.acting) << r.message.kindName();
}

enum class Sender { person, agent, local, accountless, stranger };
enum class Outcome { routed, dropped, ownerActiveError, ownerActiveAx };

struct GateRow {
  std::string what;
  Sender sender;
  ClientMessage message;
  Outcome outcome;
  bool drives = true;
  bool ownerHasMac = false;
  bool localTyping = false;  // the companion's conversation has the keyboard
  // Side effects the gate itself must produce.
  bool personInput = false;
  bool resumesHold = false;
  bool settles = false;
};

class RequestGate : public EngineTest {
 protected:
  static constexpr ViewerId self = 7, other = 8;
  std::vector<std::string> reached;

  void prepare(const GateRow& row) {
    build();
    auto& core = engine->core();
    for (ClientKind k : ClientKinds::allCases)
      core.route(k, [this](ViewerId id, const ClientMessage& m) {
        reached.push_back(std::string(m.kindName()) + "@" + std::to_string(id));
      });
    core.hooks.refusedKeysWhileLocalTypes = [this, row](ViewerId) {
      journal.add("refusedKeys");
      return row.localTyping;
    };
    core.hooks.resumeFromHold = [this](ViewerId) { journal.add("resumeFromHold"); };
    core.hooks.micHasUse = [](ViewerId) { return true; };
    core.hooks.settlePrecision = [this](ViewerId, std::string_view why) { journal.add("settle " + std::string(why)); };

    switch (row.sender) {
      case Sender::person: channel->authenticate(self); break;
      case Sender::agent:
        channel->authenticate(self);
        core.withViewer(self, [](Viewer& v) { v.role = "agent"; });
        break;
      case Sender::local: channel->makeLocal(self); break;
      case Sender::accountless: channel->makeAccountless(self); break;
      case Sender::stranger: break;
    }
    channel->authenticate(other);
    core.activeViewer.set(row.drives ? self : other);
    core.presence.set(row.ownerHasMac ? OwnerPhase::ownerHasMac : OwnerPhase::idle);
  }

  bool journalHas(const std::string& e) const {
    auto all = journal.all();
    return std::find(all.begin(), all.end(), e) != all.end();
  }
};

TEST_F(RequestGate, EveryStepForEverySender) {
  const std::vector<GateRow> rows{
      // Pairing before any connection check.
      {"pair request from a stranger", Sender::stranger, msg(client::PairRequest{}), Outcome::routed, false},
      {"pair hello from a stranger", Sender::stranger, msg(client::PairHello{}), Outcome::routed, false},
      {"pair proof from a stranger", Sender::stranger, msg(client::PairProof{}), Outcome::routed, false},
      // Connection checks.
      {"hello from a stranger", Sender::stranger, msg(client::Hello{}), Outcome::routed, false},
      {"hello again from a person", Sender::person, msg(client::Hello{}), Outcome::routed},
      {"tap from a stranger", Sender::stranger, msg(client::Tap{}), Outcome::dropped, true},
      {"list from a stranger", Sender::stranger, msg(client::ListApps{}), Outcome::dropped},
      {"account from an accountless viewer", Sender::accountless, msg(client::AgentAccount{}), Outcome::routed},
      {"tab from an accountless viewer", Sender::accountless, msg(client::TabOpen{}), Outcome::dropped},
      {"say from the companion", Sender::local, msg(client::AgentSay{}), Outcome::routed},
      {"file fetch from the companion", Sender::local, msg(client::FileFetch{}), Outcome::routed},
      {"tap from the companion", Sender::local, msg(client::Tap{}), Outcome::dropped},
      {"focus report from the companion", Sender::local, msg(client::LocalFocus{}), Outcome::dropped},
      {"panels from a person never reach a handler", Sender::person, msg(client::LocalPanels{}), Outcome::dropped},
      // Owner activity.
      {"assistant tap while the owner has the Mac", Sender::agent, msg(client::Tap{}), Outcome::ownerActiveError, true,
       true},
      {"assistant ax press while the owner has the Mac", Sender::agent,
       msg(Ax{"q1", AXRequest{AXRequest::Press{.tab = 2, .element = "e1"}}}), Outcome::ownerActiveAx, true, true},
      {"assistant ax snapshot while the owner has the Mac", Sender::agent,
       msg(Ax{"q2", AXRequest{AXRequest::Snapshot{}}}), Outcome::routed, true, true},
      {"assistant drag moving while the owner has the Mac", Sender::agent,
       drag(DragPhase::moved), Outcome::routed, true, true, false, false, true, true},
      {"assistant drag beginning while the owner has the Mac", Sender::agent,
       drag(DragPhase::began), Outcome::ownerActiveError, true, true},
      {"person tap while the owner has the Mac", Sender::person, msg(client::Tap{}), Outcome::routed, true, true,
       false, true, false, true},
      // Companion typing.
      {"assistant typing while the companion types", Sender::agent, msg(client::TypeText{}), Outcome::dropped, true,
       false, true},
      {"assistant key while the companion is idle", Sender::agent, msg(client::Key{}), Outcome::routed, true, false,
       false, false, true, true},
      // The assistant's hold ends on work.
      {"assistant tab open", Sender::agent, msg(client::TabOpen{}), Outcome::routed, true, false, false, false, true},
      {"assistant app list does not end a hold", Sender::agent, msg(client::ListApps{}), Outcome::routed},
      // Driver's seat.
      {"scroll from a viewer that does not drive", Sender::person, msg(Scroll{}), Outcome::dropped, false},
      {"viewport from a viewer that does not drive", Sender::person, msg(client::Viewport{}), Outcome::routed, false,
       false, false, false, false, true},
      {"key from the driver", Sender::person, msg(client::Key{}), Outcome::routed, true, false, false, true, false,
       true},
      {"tap from the assistant driving", Sender::agent, msg(client::Tap{}), Outcome::routed, true, false, false,
       false, true, true},
      {"tap from the assistant not driving", Sender::agent, msg(client::Tap{}), Outcome::dropped, false, false,
       false, false, true},
      {"tab open needs no seat", Sender::person, msg(client::TabOpen{}), Outcome::routed, false},
      {"precision tap from the driver", Sender::person, msg(client::PrecisionTap{}), Outcome::routed, true, false,
       false, true},
  };

  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    reached.clear();
    journal.clear();
    channel = std::make_shared<RecordingChannel>();
    prepare(row);
    const auto before = engine->core().lastPersonInput.get();
    ASSERT_FALSE(before.has_value());

    engine->handle(self, row.message);

    const std::string arrival = std::string(row.message.kindName()) + "@" + std::to_string(self);
    const auto sent = channel->sent();
    switch (row.outcome) {
      case Outcome::routed:
        EXPECT_EQ(reached, std::vector<std::string>{arrival});
        EXPECT_TRUE(sent.empty());
        break;
      case Outcome::dropped:
        EXPECT_TRUE(reached.empty());
        EXPECT_TRUE(sent.empty());
        EXPECT_TRUE(logs().empty());
        break;
      case Outcome::ownerActiveError:
      case Outcome::ownerActiveAx: {
        EXPECT_TRUE(reached.empty());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].to, self);
        const auto json = boost::json::parse(sent[0].json).as_object();
        if (row.outcome == Outcome::ownerActiveError) {
          EXPECT_EQ(json.at("type").as_string(), "error");
          EXPECT_EQ(json.at("message").as_string(), Engine::ownerActiveText);
        } else {
          EXPECT_EQ(json.at("type").as_string(), "ax");
          EXPECT_EQ(json.at("id").as_string(), "q1");
          EXPECT_EQ(json.at("ok").as_bool(), false);
          EXPECT_EQ(json.at("error").as_string(), Engine::ownerActiveText);
          EXPECT_FALSE(json.contains("action"));
        }
        EXPECT_EQ(logs(), std::vector<std::string>{"ação da Rodazi recusada · owner_active"});
        break;
      }
    }
    EXPECT_EQ(engine->core().lastPersonInput.get().has_value(), row.personInput);
    EXPECT_EQ(journalHas("mic.acted " + std::to_string(self)), row.personInput);
    EXPECT_EQ(journalHas("resumeFromHold"), row.resumesHold);
    EXPECT_EQ(journalHas("settle outro gesto"), row.settles);
  }
}

TEST_F(RequestGate, CompanionFilterDecidesForLocalViewers) {
  GateRow row{"", Sender::local, msg(client::Tap{}), Outcome::routed};
  prepare(row);
  std::vector<std::string> filtered;
  engine->core().hooks.handleLocal = [&](ViewerId, const ClientMessage& m) {
    filtered.push_back(std::string(m.kindName()));
    return m.kind() == ClientKind::agentSay;
  };
  engine->handle(self, msg(client::AgentSay{}));
  engine->handle(self, msg(client::LocalFocus{}));
  engine->handle(self, msg(client::Hello{}));  // a hello skips the filter
  EXPECT_EQ(filtered, (std::vector<std::string>{"agentSay", "localFocus"}));
  EXPECT_EQ(reached, (std::vector<std::string>{"agentSay@7", "hello@7"}));
}

TEST_F(RequestGate, TwoConnectionsOfOneDeviceDriveTogether) {
  build();
  auto& core = engine->core();
  channel->authenticate(1);
  channel->authenticate(2);
  channel->authenticate(3);
  core.withViewer(1, [](Viewer& v) { v.deviceId = "phone"; });
  core.withViewer(2, [](Viewer& v) { v.deviceId = "phone"; });
  EXPECT_FALSE(core.drives(1));
  core.claimIfFree(1);
  core.claimIfFree(3);  // taken: nothing changes, nothing is logged
  EXPECT_TRUE(core.drives(1));
  EXPECT_TRUE(core.drives(2));
  EXPECT_FALSE(core.drives(3));
  EXPECT_EQ(logs(), std::vector<std::string>{"dispositivo assumiu o Mac"});
}

}  // namespace
}  // namespace corvane::test
