// The device's side of the rescue route: the hello the agent admits, the
// reading of every answer the agent sends, and the owner's sentences.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "CorvaneCore/Pairing/Rescue.h"
#include "TethraKit/Tunnel/HostRescue.h"
#include "TethraKit/Tunnel/IrohRoute.h"
#include "TethraKit/Tunnel/TunnelProof.h"

using namespace tethra;

namespace hostrescuetest {

const std::string rescueNode(64, 'b');

std::string helloText(std::string_view token, std::string_view node, std::string_view client, std::string_view device) {
  auto bytes = HostRescue::hello(token, node, client, device);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace hostrescuetest

TEST(HostRescue, ConstantsAreTheWireBytes) {
  EXPECT_EQ(HostRescue::alpn, "vorn-rescue/1");
  EXPECT_EQ(HostRescue::alpn.size(), 13u);
  EXPECT_EQ(HostRescue::nodeLength, 64u);
  EXPECT_EQ(HostRescue::restartRequest, "{\"type\":\"restart_host\"}");
  EXPECT_EQ(HostRescue::restartRequest.size(), 23u);
  // The agent reads the restart request as such.
  EXPECT_EQ(corvane::rescueRequestFromJson(HostRescue::restartRequest), corvane::RescueRequest::restart);
}

TEST(HostRescue, HelloHasSortedKeysAndTheAgentAdmitsIt) {
  using hostrescuetest::helloText;
  const std::string text = helloText("tok", hostrescuetest::rescueNode, "client", "device-1");
  const std::string proof = TunnelProof::hello("tok", hostrescuetest::rescueNode, "client");
  EXPECT_EQ(text, R"({"clientId":"client","deviceId":"device-1","proof":")" + proof + R"(","type":"rescue_hello"})");
  EXPECT_EQ(text, helloText("tok", hostrescuetest::rescueNode, "client", "device-1"));

  auto hello = corvane::RescueHello::fromJson(text);
  ASSERT_TRUE(hello);
  corvane::RescueContext context;
  context.token = "tok";
  context.trusted = corvane::TrustedDevices{}.recording("client", "device-1", std::nullopt, {});
  context.unlockable = {"device-1"};
  corvane::RescueSession session("client", hostrescuetest::rescueNode);
  EXPECT_EQ(session.admit(*hello, context), std::nullopt);
  // Another pairing token, or a hello meant for another agent, is a bad proof there.
  context.token = "other";
  EXPECT_EQ(corvane::RescueSession("client", hostrescuetest::rescueNode).admit(*hello, context),
            corvane::RescueRefusal::badProof);
  context.token = "tok";
  EXPECT_EQ(corvane::RescueSession("client", std::string(64, 'c')).admit(*hello, context),
            corvane::RescueRefusal::badProof);
}

TEST(HostRescue, ProofChangesWithTokenNodeOrClientOnly) {
  auto proofOf = [](std::string_view token, std::string_view node, std::string_view client, std::string_view device) {
    auto hello = corvane::RescueHello::fromJson(hostrescuetest::helloText(token, node, client, device));
    return hello ? hello->proof : std::string();
  };
  const std::string base = proofOf("tok", hostrescuetest::rescueNode, "client", "d1");
  ASSERT_EQ(base.size(), 64u);
  EXPECT_EQ(proofOf("tok", hostrescuetest::rescueNode, "client", "d2"), base);
  EXPECT_NE(proofOf("tok2", hostrescuetest::rescueNode, "client", "d1"), base);
  EXPECT_NE(proofOf("tok", std::string(64, 'c'), "client", "d1"), base);
  EXPECT_NE(proofOf("tok", hostrescuetest::rescueNode, "client2", "d1"), base);
}

TEST(HostRescue, RoutesKeepTheirCaseAndRefuseBadNodesAndPorts) {
  auto read = [](const std::string& json) { return RescueRoute::from(boost::json::parse(json)); };
  const std::string upper = "ABCDEF0123456789" + std::string(48, 'A');
  auto route = read(R"({"node":")" + upper + R"(","port":7844})");
  ASSERT_TRUE(route);
  EXPECT_EQ(route->node, upper);
  EXPECT_EQ(route->port, 7844);
  EXPECT_TRUE(read(R"({"node":")" + std::string(64, 'a') + R"(","port":-5})"));  // the port is not limited
  for (const std::string& bad : {R"({"node":")" + std::string(63, 'a') + R"(","port":1})",
                                 R"({"node":")" + std::string(65, 'a') + R"(","port":1})",
                                 R"({"node":")" + std::string(63, 'a') + R"(g","port":1})",
                                 R"({"node":")" + std::string(64, 'a') + R"("})",
                                 R"({"node":")" + std::string(64, 'a') + R"(","port":"7844"})",
                                 std::string(R"(["x"])")})
    EXPECT_FALSE(read(bad)) << bad;
}

TEST(HostRescue, AnswersReadAsTheAgentMeansThem) {
  struct Row {
    std::string json;
    std::optional<RescueAnswer> answer;
  };
  const std::vector<Row> rows = {
      {R"({"type":"rescue_state"})", RescueAnswer::state(false)},
      {R"({"type":"rescue_state","host":{"running":true,"pid":4}})", RescueAnswer::state(true)},
      {R"({"type":"rescue_state","host":{"running":1}})", RescueAnswer::state(false)},
      {R"({"type":"rescue_state","host":"up"})", RescueAnswer::state(false)},
      {R"({"type":"restart_started","how":"kickstart"})", RescueAnswer::restarting()},
      {R"({"type":"error","message":"too_soon","retryIn":42})", RescueAnswer::tooSoon(42)},
      {R"({"type":"error","message":"too_soon"})", RescueAnswer::tooSoon(0)},
      {R"({"type":"error","message":"too_soon","retryIn":"42"})", RescueAnswer::tooSoon(0)},
      {R"({"type":"error","message":"restart_failed"})", RescueAnswer::failed()},
      {R"({"type":"error","message":"cannot_unlock"})", RescueAnswer::refused("cannot_unlock")},
      {R"({"type":"error","message":"bad_proof"})", RescueAnswer::refused("bad_proof")},
      {R"({"type":"error"})", RescueAnswer::refused("")},
      {R"({"type":"error","message":7})", RescueAnswer::refused("")},
      {R"({"type":"restart_host"})", std::nullopt},
      {R"({"type":"rescue_status"})", std::nullopt},
      {R"({"type":7})", std::nullopt},
      {R"({"message":"too_soon"})", std::nullopt},
      {"not json", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(RescueAnswer::fromJson(row.json), row.answer) << row.json;
  // Every reply the agent itself encodes reads back.
  EXPECT_EQ(RescueAnswer::fromJson(corvane::RescueReply::tooSoon(17).encoded()), RescueAnswer::tooSoon(17));
  EXPECT_EQ(RescueAnswer::fromJson(corvane::RescueReply::restarting(corvane::RescueStart::open).encoded()),
            RescueAnswer::restarting());
  EXPECT_EQ(RescueAnswer::fromJson(corvane::RescueReply::refused(corvane::RescueRefusal::notTrusted).encoded()),
            RescueAnswer::refused("device_not_trusted"));
  EXPECT_EQ(RescueAnswer::fromJson(corvane::RescueReply::state({true, 12, std::nullopt}).encoded()),
            RescueAnswer::state(true));
}

TEST(HostRescue, OutcomesAndTheOwnersSentences) {
  struct Row {
    std::optional<RescueAnswer> answer;
    RescueOutcome outcome;
    std::string note;
  };
  const std::vector<Row> rows = {
      {RescueAnswer::tooSoon(42), RescueOutcome::tooSoon(42), "Wendrel Host was just restarted. Try again in 42 s."},
      {RescueAnswer::tooSoon(0), RescueOutcome::tooSoon(0), "Wendrel Host was just restarted. Try again in 0 s."},
      {RescueAnswer::refused("cannot_unlock"), RescueOutcome::refused("cannot_unlock"),
       "Turn on Can unlock for this device in Wendrel Host on Studio to restart it from here."},
      {RescueAnswer::refused("bad_proof"), RescueOutcome::refused("bad_proof"),
       "Studio didn\u2019t accept this device."},
      {RescueAnswer::refused(""), RescueOutcome::refused(""), "Studio didn\u2019t accept this device."},
      {RescueAnswer::restarting(), RescueOutcome::restarting(), "Restarting Wendrel Host on Studio\u2026"},
      {RescueAnswer::failed(), RescueOutcome::failed(), "Wendrel Host on Studio couldn\u2019t be restarted. Try again."},
      {RescueAnswer::state(true), RescueOutcome::unreachable(),
       "Studio isn\u2019t answering at all. It may be asleep, off or offline."},
      {RescueAnswer::state(false), RescueOutcome::unreachable(),
       "Studio isn\u2019t answering at all. It may be asleep, off or offline."},
      {std::nullopt, RescueOutcome::unreachable(),
       "Studio isn\u2019t answering at all. It may be asleep, off or offline."},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(HostRescue::outcome(row.answer), row.outcome) << row.note;
    EXPECT_EQ(HostRescue::note(row.outcome, "Studio"), row.note);
  }
  // The name goes in unchanged.
  EXPECT_EQ(HostRescue::note(RescueOutcome::restarting(), "Ana’s  Mac"), "Restarting Wendrel Host on Ana’s  Mac\u2026");
}
