// The push, voice, widget and live-activity relays against the cloud
// service's HTTPS stand-in: what each sends, what it logs (never a secret),
// what it answers the device, and the live activity's flush in virtual time.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CloudStandIn.h"
#include "CorvaneApp/Cloud/ActivityRelay.h"
#include "CorvaneApp/Cloud/PushRelay.h"
#include "CorvaneApp/Cloud/VoiceRelay.h"

using namespace corvane;
using namespace std::chrono_literals;
using test::StandInReply;

namespace cloud_relays_tests {

using cloud_stand_in::CloudStandInTest;
using cloud_stand_in::pushReply;

const char* deviceReply = R"({"device":{"id":"d1","platform":"ios","environment":"production"}})";

PushDevice phone(std::string name = "Phone", std::optional<std::string> ref = std::nullopt) {
  return PushDevice{std::string(64, 'a'), "ios", "production", std::move(name), "alert", std::move(ref)};
}

struct PushRelayTest : CloudStandInTest {
  std::shared_ptr<PushRelay> relay;
  void SetUp() override {
    CloudStandInTest::SetUp();
    relay = PushRelay::make(ctx.get_executor(), access(), log());
  }
};

TEST_F(PushRelayTest, EachDeviceIsRegisteredOnceAndAFailureIsTriedAgainAtTheNextAnnouncement) {
  cloud.answer("POST", "/v1/devices", StandInReply{500, {}, "{}"});
  // Announced twice while the first registration runs: one request.
  relay->registerDevice(phone());
  relay->registerDevice(phone());
  ASSERT_TRUE(settle([&] { return logged("push · registro de ios falhou · http(500)"); }));
  EXPECT_EQ(sent("POST", "/v1/devices").size(), 1u);

  cloud.answer("POST", "/v1/devices", StandInReply{200, {}, deviceReply});
  relay->registerDevice(phone());
  ASSERT_TRUE(settle([&] { return logged("push · Phone registrado (production)"); }));
  relay->registerDevice(phone());
  // Another ref is another registration; a device without a name is logged by its platform.
  relay->registerDevice(phone("", "tab-7"));
  ASSERT_TRUE(settle([&] { return logged("push · ios registrado (production)"); }));
  drain();
  const auto requests = sent("POST", "/v1/devices");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("Authorization"), std::optional<std::string>(std::string("Bearer ") + cloud_stand_in::accountToken));
  for (const auto& line : logLines()) EXPECT_EQ(line.find(std::string(64, 'a')), std::string::npos) << line;
}

TEST_F(PushRelayTest, WithoutAnAccountTokenADeviceIsNotRegisteredForTheRestOfTheRun) {
  token.reset();
  relay->registerDevice(phone());
  EXPECT_EQ(count(std::string(PushRelay::noTokenLine)), 1);
  token = cloud_stand_in::accountToken;
  cloud.answer("POST", "/v1/devices", StandInReply{200, {}, deviceReply});
  relay->registerDevice(phone());
  drain();
  EXPECT_TRUE(sent("POST", "/v1/devices").empty());
  EXPECT_EQ(count(std::string(PushRelay::noTokenLine)), 1);
}

TEST_F(PushRelayTest, NoticesCarryTheirWordsThreadAndCountsOrNothingWhenTheresNoText) {
  cloud.answer("POST", "/v1/push", StandInReply{200, {}, pushReply});
  relay->send(AgentEventKind::reply, std::string("All done"));
  relay->send(AgentEventKind::accepted, std::string("ignored"));  // this kind makes no notice
  relay->send(AgentEventKind::question, std::nullopt);               // a question without text neither
  ASSERT_TRUE(settle([&] { return logged("push · reply → 1 enviado(s), 1 esquecido(s), 0 falha(s) de 2"); }));
  relay->sendRidirir("Mirror session", "");
  ASSERT_TRUE(settle([&] { return logged("push · ridirir → 1 enviado(s), 1 esquecido(s), 0 falha(s) de 2"); }));
  drain();
  auto pushes = sent("POST", "/v1/push");
  ASSERT_EQ(pushes.size(), 2u);
  // The two tasks may reach the stand-in in either order.
  auto assistant = body(pushes[0]), mirror = body(pushes[1]);
  if (assistant.at("thread") != "rodazi") std::swap(assistant, mirror);
  EXPECT_EQ(assistant.at("title"), "Rodazi");
  EXPECT_EQ(assistant.at("body"), "All done");
  EXPECT_EQ(assistant.at("collapseId"), "reply");
  EXPECT_EQ(assistant.at("thread"), "rodazi");
  EXPECT_EQ(mirror.at("title"), "Mirror session");
  EXPECT_EQ(mirror.at("body"), "Claude finished.");
  EXPECT_EQ(mirror.at("thread"), "ridirir");
  EXPECT_FALSE(mirror.contains("collapseId"));

  cloud.answer("POST", "/v1/push", StandInReply{502, {}, ""});
  relay->send(AgentEventKind::error, std::nullopt);
  relay->sendRidirir("Mirror session", "Tests pass");
  ASSERT_TRUE(settle([&] {
    return logged("push · error não saiu · http(502)") && logged("push · ridirir não saiu · http(502)");
  }));

  // Without a token no notice leaves, silently.
  token.reset();
  const auto before = logLines().size();
  relay->send(AgentEventKind::reply, std::string("x"));
  relay->sendRidirir("t", "x");
  drain();
  EXPECT_EQ(sent("POST", "/v1/push").size(), 4u);
  EXPECT_EQ(logLines().size(), before);
}

// ---- Voice and widget.

template <class T>
T await(CloudStandInTest& t, boost::asio::awaitable<T> work) {
  std::optional<T> out;
  boost::asio::co_spawn(t.ctx, [&]() -> boost::asio::awaitable<void> { out = co_await std::move(work); },
                        boost::asio::detached);
  t.settle([&] { return out.has_value(); }, 20s);
  return out.value();
}

std::string failureOf(const VoiceSessionResult& r) {
  auto* f = std::get_if<VoiceSessionResult::Failure>(&r.value);
  return f ? f->error : "";
}
std::string failureOf(const WidgetCredentialResult& r) {
  auto* f = std::get_if<WidgetCredentialResult::Failure>(&r.value);
  return f ? f->error : "";
}

struct VoiceWidgetTest : CloudStandInTest {
  CloudClientSource client(std::optional<std::string> base = std::nullopt) {
    auto a = access();
    if (base) a.baseURL = [base] { return *base; };
    return [a] { return a.client(); };
  }
  VoiceRelay voice(CloudClientSource source) { return VoiceRelay(log(), [] { return std::string("Studio"); }, source); }
};

TEST_F(VoiceWidgetTest, FailuresBecomeTheOwnersSentences) {
  struct Case {
    std::optional<int> status;  // none: nobody answers
    std::string voice, widget, logged;
  };
  const std::vector<Case> cases{
      {503, "Voice is not enabled on Wendrel", "Wendrel could not issue the widget's token", "http(503)"},
      {502, "The voice service is not answering", "Wendrel could not issue the widget's token", "http(502)"},
      {404, "Wendrel could not open a voice session", "Wendrel could not issue the widget's token", "http(404)"},
      {401, "Wendrel does not accept this Mac's account token", "Wendrel does not accept this Mac's account token",
       "unauthorized"},
      {std::nullopt, "Wendrel is out of reach", "Wendrel is out of reach", "unreachable("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.voice);
    std::optional<std::string> base;
    if (c.status) {
      cloud.answer("POST", "/v1/voice/session", StandInReply{*c.status, {}, "{}"});
      cloud.answer("POST", "/v1/widget/token", StandInReply{*c.status, {}, "{}"});
    } else {
      base = "https://127.0.0.1:1";  // nothing listens there
    }
    lines.clear();
    EXPECT_EQ(failureOf(await(*this, voice(client(base)).mint(std::nullopt))), c.voice);
    EXPECT_TRUE(logged("voz · Vorn Cloud não emitiu a sessão · " + c.logged));
    EXPECT_EQ(failureOf(await(*this, WidgetRelay(client(base)).credential("widget · Phone"))), c.widget);
  }
}

TEST_F(VoiceWidgetTest, AGrantIsHandedOverWithTheSecondsLeftLoggedAndTheSecretNever) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(HostClock::wallNow().time_since_epoch()).count();
  cloud.answer("POST", "/v1/voice/session",
               StandInReply{200, {},
                            R"({"clientSecret":"secret-xyz","expiresAt":)" + std::to_string(now + 600) +
                                R"(,"model":"rt-1","url":"wss://voice.example","voice":"alloy"})"});
  cloud.answer("POST", "/v1/widget/token", StandInReply{200, {}, R"({"token":"widget-tok"})"});

  auto granted = await(*this, voice(client()).mint(std::string("pt-BR")));
  ASSERT_TRUE(std::holds_alternative<VoiceSession>(granted.value));
  EXPECT_EQ(std::get<VoiceSession>(granted.value).clientSecret, "secret-xyz");
  EXPECT_EQ(count("voz · sessão emitida (alloy, rt-1, vale 600 s)"), 1);
  await(*this, voice(client()).mint(std::nullopt));
  const auto bodies = sent("POST", "/v1/voice/session");
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(body(bodies[0]).at("language"), "pt-BR");
  EXPECT_EQ(body(bodies[0]).at("hostName"), "Studio");
  EXPECT_FALSE(body(bodies[1]).contains("language"));
  for (const auto& line : logLines()) EXPECT_EQ(line.find("secret-xyz"), std::string::npos) << line;

  auto widget = await(*this, WidgetRelay(client()).credential("widget · Phone"));
  EXPECT_EQ(widget, (WidgetCredentialResult{WidgetCredentialResult::Granted{"widget-tok", cloud.url()}}));
  EXPECT_EQ(body(sent("POST", "/v1/widget/token").at(0)).at("label"), "widget · Phone");
}

TEST_F(VoiceWidgetTest, WithoutATokenBothAnswerAtOnceAndATokenStoredLaterIsUsed) {
  token.reset();
  EXPECT_EQ(failureOf(await(*this, voice(client()).mint(std::nullopt))), "This Mac is not signed in to a Wendrel account");
  EXPECT_TRUE(logged(std::string(VoiceRelay::noTokenLine)));
  EXPECT_EQ(failureOf(await(*this, WidgetRelay(client()).credential("w"))),
            "This Mac is not signed in to a Wendrel account");
  EXPECT_TRUE(cloud.requests().empty());

  token = cloud_stand_in::accountToken;
  cloud.answer("POST", "/v1/widget/token", StandInReply{200, {}, R"({"token":"later"})"});
  auto widget = await(*this, WidgetRelay(client()).credential("w"));
  EXPECT_TRUE(std::holds_alternative<WidgetCredentialResult::Granted>(widget.value));
}

// ---- The live activity.

struct ActivityRelayTest : CloudStandInTest {
  std::shared_ptr<ActivityRelay> relay;
  void SetUp() override {
    CloudStandInTest::SetUp();
    relay = ActivityRelay::make(ctx.get_executor(), "Studio", access(), log());
  }
  IslandEvent event(AgentEventKind kind, std::optional<std::string> text = std::nullopt) {
    return IslandEvent{kind, std::move(text), "turn-1", false};
  }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& r : sent("POST", "/v1/activity")) out.emplace_back(body(r).at("event").as_string());
    return out;
  }
};

TEST_F(ActivityRelayTest, AHeldUpdateGoesOutFromTheFlushAndTheEndFollowsTheFinishedTurn) {
  cloud.answer("POST", "/v1/activity", StandInReply{200, {}, pushReply});
  relay->handle(event(AgentEventKind::accepted, "Tidy the desktop"));
  ASSERT_TRUE(settle([&] { return logged("ilha · start turn-1 → 1 enviado(s), 1 esquecido(s), 0 falha(s) de 2"); }));
  // A step right after the start is held back for the planner's 15 s.
  relay->handle(event(AgentEventKind::step, "Finder"));
  drain();
  EXPECT_EQ(events(), (std::vector<std::string>{"start"}));
  ASSERT_TRUE(relay->nextDue());

  driver->runFor(15s);
  ASSERT_TRUE(settle([&] { return events().size() == 2; }));
  EXPECT_EQ(events().back(), "update");
  ASSERT_TRUE(settle([&] { return logged("ilha · update turn-1 → "); }));

  // A finished turn: its update at once, its end 300 s later without another event.
  relay->handle(event(AgentEventKind::done));
  ASSERT_TRUE(settle([&] { return events().size() == 3; }));
  driver->runFor(301s);
  ASSERT_TRUE(settle([&] { return events().size() == 4; }));
  EXPECT_EQ(events().back(), "end");
  ASSERT_TRUE(settle([&] { return logged("ilha · end turn-1 → "); }));
  EXPECT_FALSE(relay->nextDue());
}

TEST_F(ActivityRelayTest, AnUpdateThatReachedNoDeviceIsNotLoggedAStartIsAndFailuresAre) {
  cloud.answer("POST", "/v1/activity", StandInReply{200, {}, R"({"devices":0,"sent":0,"unregistered":0,"failed":0})"});
  relay->handle(event(AgentEventKind::accepted, "Plan"));
  ASSERT_TRUE(settle([&] { return logged("ilha · start turn-1 → 0 enviado(s), 0 esquecido(s), 0 falha(s) de 0"); }));
  relay->handle(event(AgentEventKind::question, "Which folder?"));  // an update at once
  ASSERT_TRUE(settle([&] { return events().size() == 2; }));
  drain();
  EXPECT_FALSE(logged("ilha · update"));

  cloud.answer("POST", "/v1/activity", StandInReply{500, {}, ""});
  relay->handle(event(AgentEventKind::reset));
  ASSERT_TRUE(settle([&] { return logged("ilha · end turn-1 não saiu · http(500)"); }));
}

TEST_F(ActivityRelayTest, WithoutATokenNothingIsSentButThePlannerMovesOn) {
  token.reset();
  relay->handle(event(AgentEventKind::accepted, "Plan"));
  relay->handle(event(AgentEventKind::step, "Safari"));
  ASSERT_TRUE(relay->nextDue());
  driver->runFor(16s);
  drain();
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_TRUE(logLines().empty());
  // The held update went out of the planner with the flush: nothing is due any more.
  EXPECT_FALSE(relay->nextDue());
}

}  // namespace cloud_relays_tests
