#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <limits>

#include "CorvaneCore/Agent/RidirirWire.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "../JsonTestObjects.h"

using namespace corvane;

namespace ridirir_wire_tests {

using test::obj;

// The worker's line for a device's request, read back as an object; nothing when refused or
// when the request has no command.
std::optional<boost::json::object> workerLine(const std::string& request) {
  auto decoded = RidirirRequest::decode(obj(request));
  if (!decoded) return std::nullopt;
  auto command = decoded->command();
  if (!command) return std::nullopt;
  const auto line = command->line("r7");
  EXPECT_EQ(line.back(), '\n') << request;
  EXPECT_EQ(line.find('\n'), line.size() - 1) << request;
  return boost::json::parse(line).as_object();
}

TEST(RidirirCommand, RequestsBecomeWorkerLines) {
  const std::string text100k(100'000, 'x');
  const struct {
    std::string request;
    std::optional<std::string> line;  // nothing: refused, or no command
  } cases[] = {
      {R"({"action":"list","limit":1000})", R"({"op":"list","id":"r7","limit":400})"},
      {R"({"action":"list","limit":0})", R"({"op":"list","id":"r7"})"},
      {R"({"action":"list","limit":-3})", R"({"op":"list","id":"r7"})"},
      {R"({"action":"list","limit":"20"})", R"({"op":"list","id":"r7"})"},
      {R"({"action":"open","session":")" + std::string(65, 'a') + R"("})", std::nullopt},
      {R"({"action":"open","session":"a.b"})", std::nullopt},
      {R"({"action":"open","session":"a/b"})", std::nullopt},
      {R"({"action":"open","session":"s1","before":-1,"limit":5})", R"({"op":"open","id":"r7","session":"s1","limit":5})"},
      {R"({"action":"open","session":"s1","before":0})", R"({"op":"open","id":"r7","session":"s1","before":0})"},
      {R"({"action":"say","session":"s1","text":" \n\t "})", std::nullopt},
      {R"({"action":"say","session":"s1","text":")" + text100k + R"("})",
       R"({"op":"say","id":"r7","session":"s1","text":")" + text100k + R"("})"},
      {R"({"action":"say","session":"s1","text":")" + text100k + R"(x"})", std::nullopt},
      {R"({"action":"say","session":"s1","text":"  hi  "})", R"({"op":"say","id":"r7","session":"s1","text":"  hi  "})"},
      {R"({"action":"say","cwd":"p","text":"hi"})", std::nullopt},
      {R"({"action":"say","session":"s1","cwd":"p","text":"hi"})", R"({"op":"say","id":"r7","session":"s1","text":"hi"})"},
      {R"({"action":"say","cwd":"/p","text":"hi","mode":"plan"})",
       R"({"op":"say","id":"r7","cwd":"/p","text":"hi","mode":"plan"})"},
      {R"({"action":"say","cwd":"/p","text":"hi","mode":"yolo"})", std::nullopt},
      {R"({"action":"say","cwd":"/p","text":"hi","mode":3})", R"({"op":"say","id":"r7","cwd":"/p","text":"hi"})"},
      {R"({"action":"answer","request":"q1","decision":"maybe"})", std::nullopt},
      {R"({"action":"answer","request":"q1","decision":"deny","message":""})",
       R"({"op":"answer","id":"r7","request":"q1","decision":"deny"})"},
      {R"({"action":"answer","request":"q1","decision":"allow","message":"ok",
          "answers":{"a":"one","b":["x","y"],"c":3}})",
       R"({"op":"answer","id":"r7","request":"q1","decision":"allow","message":"ok","answers":{"a":"one","b":"x, y"}})"},
      {R"({"action":"notify","session":"s1","on":"true"})", std::nullopt},
      {R"({"action":"notify","session":"s1","on":false})", R"({"op":"notify","id":"r7","session":"s1","bell":"off"})"},
      {R"({"action":"notify","session":"s1","on":true})", R"({"op":"notify","id":"r7","session":"s1","bell":"on"})"},
      {R"({"action":"stop","session":"s1"})", R"({"op":"stop","id":"r7","session":"s1"})"},
      {R"({"action":"fork","session":"s1"})", R"({"op":"fork","id":"r7","session":"s1"})"},
      {R"({"action":"mode","session":"s1","mode":"acceptEdits"})",
       R"({"op":"mode","id":"r7","session":"s1","mode":"acceptEdits"})"},
      {R"({"action":"post","session":"s1","text":"note"})", R"({"op":"post","id":"r7","session":"s1","text":"note"})"},
      {R"({"action":"setup"})", std::nullopt},
      {R"({"action":"install"})", std::nullopt},
      {R"({"action":"close"})", std::nullopt},
      {R"({"action":"delete","session":"s1"})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = workerLine(c.request);
    if (!c.line) {
      EXPECT_FALSE(got) << c.request.substr(0, 120);
      continue;
    }
    ASSERT_TRUE(got) << c.request.substr(0, 120);
    EXPECT_EQ(*got, obj(*c.line)) << c.request.substr(0, 120);
  }
}

TEST(RidirirCommand, OpAndIdWinOverTheStrings) {
  RidirirCommand c{"say", std::nullopt, std::nullopt, std::nullopt, {{"op", "quit"}, {"id", "x"}, {"text", "t"}}, {}};
  EXPECT_EQ(boost::json::parse(c.line("r2")).as_object(), obj(R"({"op":"say","id":"r2","text":"t"})"));
  // Text that is not UTF-8 still makes one JSON line.
  c.strings["text"] = "a\xff";
  EXPECT_TRUE(boost::json::parse(c.line("r3")).is_object());
}

TEST(RidirirRequest, CloseNeedsNoIdButSetupDoes) {
  auto decoded = [](const char* m) { return ClientMessage::decode(obj(m)); };
  EXPECT_TRUE(decoded(R"({"type":"ridirir","action":"close"})"));
  EXPECT_FALSE(decoded(R"({"type":"ridirir","action":"setup"})"));
  EXPECT_FALSE(decoded(R"({"type":"ridirir","action":"install"})"));
  EXPECT_TRUE(decoded(R"({"type":"ridirir","action":"setup","id":"ridirir-1"})"));
}

TEST(RidirirPayload, ObjectsAreWrittenSortedAndReadBackStrictly) {
  auto p = RidirirPayload::of("result", obj(R"({"z":1,"a":{"y":2,"b":3},"file":"/f"})"));
  EXPECT_EQ(p.fields, R"({"a":{"b":3,"y":2},"file":"/f","z":1})");
  EXPECT_EQ(p.removing("file"), (RidirirPayload{"result", R"({"a":{"b":3,"y":2},"z":1})"}));
  EXPECT_EQ(p.removing("absent"), p);
  boost::json::object infinite{{"n", std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(RidirirPayload::of("x", infinite).fields, "{}");
  for (const char* fields : {"[1,2]", "", "not json", "\"text\"", "3"})
    EXPECT_TRUE((RidirirPayload{"x", fields}).object().empty()) << fields;
  EXPECT_EQ((RidirirPayload{"x", R"({"a":1})"}).object(), obj(R"({"a":1})"));
}

TEST(RidirirSetupState, FieldsAndTheMessagesThatCarryThem) {
  using S = RidirirSetupState;
  EXPECT_EQ(S{S::Installing{"uv"}}.fields(), obj(R"({"state":"installing","stage":"uv"})"));
  EXPECT_EQ(S{S::Failed{"no disk"}}.fields(), obj(R"({"state":"failed","error":"no disk"})"));
  EXPECT_EQ(S{S::Missing{}}.fields(), obj(R"({"state":"missing"})"));
  EXPECT_EQ(S{S::Ready{}}.fields(), obj(R"({"state":"ready"})"));
  auto sent = [](const ServerMessage& m) { return boost::json::parse(*m.encode()).as_object(); };
  EXPECT_EQ(sent(sm::RidirirSetup::of(S{S::Installing{"sdk"}}, "ridirir-4")),
            obj(R"({"type":"ridirir","ok":true,"kind":"setup","state":"installing","stage":"sdk","id":"ridirir-4"})"));
  EXPECT_EQ(sent(sm::RidirirSetup::of(S{S::Ready{}}, std::nullopt)),
            obj(R"({"type":"ridirir","ok":true,"kind":"setup","state":"ready"})"));
  const auto payload = RidirirPayload::of("list", obj(R"({"items":[],"ok":false,"id":"w","type":"t","kind":"k"})"));
  EXPECT_EQ(sent(sm::Ridirir::of("ridirir-1", payload)),
            obj(R"({"type":"ridirir","id":"ridirir-1","ok":true,"kind":"list","items":[]})"));
  EXPECT_EQ(sent(sm::RidirirEvent::of(RidirirPayload::of("delta", obj(R"({"type":"t","kind":"k","text":"Hel"})")))),
            obj(R"({"type":"ridirir_event","kind":"delta","text":"Hel"})"));
}

}  // namespace ridirir_wire_tests
