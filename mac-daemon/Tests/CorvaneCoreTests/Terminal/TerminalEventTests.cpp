#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "CorvaneCore/Terminal/TerminalEvent.h"
#include "CorvaneCore/Terminal/TerminalProfile.h"

using namespace corvane;

namespace {
TerminalSessionName eventSession(uint32_t n) { return *TerminalSessionName::make(n); }
std::string eventJson(const TerminalEvent& e) { return boost::json::serialize(e.fields()); }
}  // namespace

TEST(TerminalEvent, FieldsOfEachKind) {
  TerminalSessionInfo plain{eventSession(3), "zsh", "/Users/o", *TerminalSize::make(80, 24), {"iPad", "Mac"}, {}};
  TerminalSessionInfo tokened = plain;
  tokened.token = "tok-1";
  struct Case {
    TerminalEvent event;
    std::string json;
  } cases[] = {
      {{TerminalEvent::Sessions{std::nullopt, "", {plain}}},
       R"({"kind":"sessions","server":"","items":[{"session":"vorn-3","title":"zsh","cwd":"/Users/o","cols":80,"rows":24,"attached":["iPad","Mac"]}]})"},
      {{TerminalEvent::Sessions{"r1", "3.3a-9-1", {tokened}}},
       R"({"kind":"sessions","id":"r1","server":"3.3a-9-1","items":[{"session":"vorn-3","title":"zsh","cwd":"/Users/o","cols":80,"rows":24,"attached":["iPad","Mac"],"token":"tok-1"}]})"},
      {{TerminalEvent::Opened{"a", eventSession(7)}}, R"({"kind":"opened","id":"a","ok":true,"session":"vorn-7"})"},
      {{TerminalEvent::OpenFailed{"a", "Too many sessions"}},
       R"({"kind":"opened","id":"a","ok":false,"error":"Too many sessions"})"},
      {{TerminalEvent::Resized{eventSession(2), *TerminalSize::make(120, 40)}},
       R"({"kind":"resized","session":"vorn-2","cols":120,"rows":40})"},
      {{TerminalEvent::Exited{eventSession(2)}}, R"({"kind":"exited","session":"vorn-2"})"},
      {{TerminalEvent::Detached{eventSession(2), TerminalDetachReason::restart}},
       R"({"kind":"detached","session":"vorn-2","reason":"restart"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(eventJson(c.event), c.json);
  auto full = TerminalEvent{TerminalEvent::Exited{eventSession(1)}}.encode();
  EXPECT_EQ(full.at("type"), "terminal");
  EXPECT_EQ(full.at("kind"), "exited");
}

TEST(TerminalEvent, DetachReasonsRoundTrip) {
  for (auto raw : {"ended", "replaced", "disabled", "restart"}) EXPECT_EQ(TerminalDetachReason::fromRaw(raw)->raw(), raw);
  EXPECT_FALSE(TerminalDetachReason::fromRaw("Ended"));
}

TEST(TerminalProfile, HexRoundsAndClamps) {
  struct Case {
    double r, g, b, a;
    const char* hex;
  } cases[] = {{0, 0, 0, 1, "#000000FF"}, {-0.5, 2, 0.5, 0, "#00FF8000"}, {0.002, 0, 0, 1, "#010000FF"},
               {1, 0.5, 0, 1, "#FF8000FF"}, {0.001, 0, 0, 1, "#000000FF"}};
  for (const auto& c : cases) EXPECT_EQ(TerminalProfile::hex(c.r, c.g, c.b, c.a), c.hex) << c.hex;
}

TEST(TerminalProfile, CursorAndFields) {
  EXPECT_EQ(TerminalProfile::Cursor::fromType(0), TerminalProfile::Cursor::block);
  EXPECT_EQ(TerminalProfile::Cursor::fromType(1), TerminalProfile::Cursor::underline);
  EXPECT_EQ(TerminalProfile::Cursor::fromType(2), TerminalProfile::Cursor::bar);
  EXPECT_EQ(TerminalProfile::Cursor::fromType(7), TerminalProfile::Cursor::block);
  EXPECT_EQ(TerminalProfile::Cursor::fromType(std::nullopt), TerminalProfile::Cursor::block);
  TerminalProfile p;
  p.name = "Basic";
  p.fontName = "Menlo-Regular";
  p.fontSize = 12.5;
  p.cursor = TerminalProfile::Cursor::bar;
  p.blink = true;
  for (std::size_t i = 0; i < 16; ++i) p.ansi[i] = TerminalProfile::terminalAppANSI[i];
  auto o = TerminalEvent{TerminalEvent::Profile{p}}.fields();
  EXPECT_EQ(o.size(), 13u);  // twelve keys and "kind"
  EXPECT_EQ(o.at("kind"), "profile");
  EXPECT_EQ(o.at("font"), "Menlo-Regular");
  EXPECT_EQ(o.at("size").as_double(), 12.5);
  EXPECT_EQ(o.at("cursor"), "bar");
  EXPECT_EQ(o.at("blink"), true);
  EXPECT_EQ(o.at("ansi").as_array().size(), 16u);
  EXPECT_EQ(o.at("ansi").as_array()[9], "#FC391FFF");
}
