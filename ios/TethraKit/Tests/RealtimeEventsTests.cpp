#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "CorvaneCore/Base64.h"
#include "TethraKit/Voice/RealtimeEvents.h"

using namespace tethra;
namespace json = boost::json;
namespace rse = RealtimeServerEvent;
namespace rce = RealtimeClientEvent;

TEST(RealtimeServerEvent, DecodeTable) {
  auto twoBytes = corvane::Base64::encode(std::string_view("\x01\xff", 2));
  struct Case {
    const char* name;
    std::string text;
    std::optional<rse::Event> event;
  } cases[] = {
      {"session created", R"({"type":"session.created","session":{}})", rse::SessionReady{}},
      {"session updated", R"({"type":"session.updated"})", rse::SessionReady{}},
      {"speech started with start", R"({"type":"input_audio_buffer.speech_started","audio_start_ms":1200})",
       rse::SpeechStarted{1200}},
      {"speech started with text start", R"({"type":"input_audio_buffer.speech_started","audio_start_ms":"1200"})",
       rse::SpeechStarted{std::nullopt}},
      {"speech started with fractional start", R"({"type":"input_audio_buffer.speech_started","audio_start_ms":1.5})",
       rse::SpeechStarted{std::nullopt}},
      {"speech stopped", R"({"type":"input_audio_buffer.speech_stopped","audio_end_ms":3400})", rse::SpeechStopped{3400}},
      {"committed without item", R"({"type":"input_audio_buffer.committed"})", rse::Committed{""}},
      {"committed with item number", R"({"type":"input_audio_buffer.committed","item_id":7})", rse::Committed{""}},
      {"hearing", R"({"type":"conversation.item.input_audio_transcription.delta","item_id":"i1","delta":"he"})",
       rse::Hearing{"i1", "he"}},
      {"hearing without delta", R"({"type":"conversation.item.input_audio_transcription.delta","item_id":"i1"})",
       std::nullopt},
      {"heard trimmed",
       "{\"type\":\"conversation.item.input_audio_transcription.completed\",\"item_id\":\"i1\",\"transcript\":\"  hello \\n\"}",
       rse::Heard{"i1", "hello"}},
      {"heard without transcript", R"({"type":"conversation.item.input_audio_transcription.completed","item_id":"i1"})",
       rse::Heard{"i1", ""}},
      {"hearing failed", R"({"type":"conversation.item.input_audio_transcription.failed","item_id":"i2"})",
       rse::HearingFailed{"i2"}},
      {"response created", R"({"type":"response.created","response":{"id":"r"}})", rse::ResponseStarted{}},
      {"old audio delta, no content index", R"({"type":"response.audio.delta","item_id":"a","delta":")" + twoBytes + "\"}",
       rse::Audio{"a", 0, {0x01, 0xff}}},
      {"audio delta with index", R"({"type":"response.output_audio.delta","item_id":"a","content_index":2,"delta":")" +
                                     twoBytes + "\"}",
       rse::Audio{"a", 2, {0x01, 0xff}}},
      {"audio with bad base64", R"({"type":"response.output_audio.delta","item_id":"a","delta":"AQ*="})", std::nullopt},
      {"audio with unpadded base64", R"({"type":"response.output_audio.delta","item_id":"a","delta":"AQ"})", std::nullopt},
      {"audio without delta", R"({"type":"response.output_audio.delta","item_id":"a"})", std::nullopt},
      {"speaking", R"({"type":"response.output_audio_transcript.delta","item_id":"a","delta":"Hi"})",
       rse::Speaking{"a", "Hi"}},
      {"old speaking", R"({"type":"response.audio_transcript.delta","item_id":"a","delta":"Hi"})", rse::Speaking{"a", "Hi"}},
      {"spoke", R"({"type":"response.output_audio_transcript.done","item_id":"a","transcript":" Done. "})",
       rse::Spoke{"a", "Done."}},
      {"old spoke", R"({"type":"response.audio_transcript.done","item_id":"a","transcript":"x"})", rse::Spoke{"a", "x"}},
      {"tool call without arguments", R"({"type":"response.function_call_arguments.done","name":"ask_rodazi","call_id":"c"})",
       rse::ToolCall{"ask_rodazi", "c", ""}},
      {"tool call with arguments",
       R"({"type":"response.function_call_arguments.done","name":"ask_rodazi","call_id":"c","arguments":"{}"})",
       rse::ToolCall{"ask_rodazi", "c", "{}"}},
      {"tool call without call id", R"({"type":"response.function_call_arguments.done","name":"ask_rodazi"})", std::nullopt},
      {"response done", R"({"type":"response.done"})", rse::ResponseDone{}},
      {"error with message", R"({"type":"error","error":{"message":"Bad audio"}})", rse::Error{"Bad audio"}},
      {"error without error", R"({"type":"error"})", rse::Error{"The voice service reported an error."}},
      {"error without message", R"({"type":"error","error":{"code":"x"}})", rse::Error{"The voice service reported an error."}},
      {"other type", R"({"type":"rate_limits.updated"})", rse::Other{"rate_limits.updated"}},
      {"type is not text", R"({"type":5})", std::nullopt},
      {"no type", R"({"item_id":"x"})", std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"array", "[1]", std::nullopt},
      {"not json", "hello", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rse::decode(c.text), c.event) << c.name;
}

TEST(RealtimeClientEvent, Builders) {
  EXPECT_EQ(rce::turnDetection(true, true),
            json::parse(R"({"type":"session.update","session":{"type":"realtime","audio":{"input":{"turn_detection":
              {"type":"server_vad","silence_duration_ms":700,"prefix_padding_ms":300,"create_response":false,
               "interrupt_response":false}}}}})"));
  EXPECT_EQ(rce::turnDetection(true, false).at("session").at("audio").at("input").at("turn_detection").at(
                "interrupt_response"),
            json::value(true));
  EXPECT_EQ(rce::turnDetection(false, false),
            json::parse(R"({"type":"session.update","session":{"type":"realtime","audio":{"input":{"turn_detection":null}}}})"));
  EXPECT_EQ(rce::functionOutput("c1", "done"),
            json::parse(R"({"type":"conversation.item.create","item":{"type":"function_call_output","call_id":"c1","output":"done"}})"));
  EXPECT_EQ(rce::createResponse(rce::ResponseTool::throughRodazi),
            json::parse(R"({"type":"response.create","response":{"tool_choice":"required"}})"));
  EXPECT_EQ(rce::createResponse(rce::ResponseTool::sayHerAnswer).at("response").at("tool_choice"), "none");
  EXPECT_EQ(rce::createResponse(rce::ResponseTool::mayAskRodazi).at("response").at("tool_choice"), "auto");
  EXPECT_EQ(rce::systemNote("Look"),
            json::parse(R"({"type":"conversation.item.create","item":{"type":"message","role":"system",
              "content":[{"type":"input_text","text":"Look"}]}})"));
  EXPECT_EQ(rce::truncate("it", 1, 500),
            json::parse(R"({"type":"conversation.item.truncate","item_id":"it","content_index":1,"audio_end_ms":500})"));

  EXPECT_EQ(rce::responseToolFromRaw("required"), rce::ResponseTool::throughRodazi);
  EXPECT_EQ(rce::responseToolFromRaw("auto"), rce::ResponseTool::mayAskRodazi);
  EXPECT_EQ(rce::responseToolFromRaw("Required"), std::nullopt);
  EXPECT_EQ(rce::responseToolFromRaw(""), std::nullopt);
}

TEST(RealtimeClientEvent, AddresseeResponseAndTools) {
  auto e = rce::addresseeResponse("Decide.");
  EXPECT_EQ(e.at("type"), "response.create");
  const auto& r = e.at("response").as_object();
  EXPECT_EQ(r.at("tool_choice"), "required");
  EXPECT_EQ(r.at("output_modalities"), json::array{"text"});
  EXPECT_EQ(r.at("instructions"), "Decide.");
  EXPECT_EQ(r.at("metadata"), (json::object{{"purpose", "addressee"}}));
  const auto& tools = r.at("tools").as_array();
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0].at("name"), "ask_rodazi");
  EXPECT_EQ(tools[1].at("name"), "stop_rodazi");
  EXPECT_EQ(tools[2].at("name"), "not_for_rodazi");
  for (const auto& t : tools) {
    EXPECT_EQ(t.at("type"), "function");
    EXPECT_EQ(t.at("parameters").at("type"), "object");
    EXPECT_EQ(t.at("parameters").at("additionalProperties"), false);
  }
  EXPECT_EQ(tools[0].at("parameters").at("required"), json::array{"request"});
  EXPECT_EQ(tools[0].at("parameters").at("properties").at("request").at("type"), "string");
  EXPECT_FALSE(tools[1].at("parameters").as_object().contains("required"));
  EXPECT_TRUE(tools[2].at("parameters").at("properties").as_object().empty());
}

TEST(RealtimeClientEvent, RequestFromArguments) {
  struct Case {
    const char* args;
    std::optional<std::string> request;
  } cases[] = {
      {R"({"request":"  open mail \n"})", "open mail"},
      {R"({"request":"   "})", std::nullopt},
      {R"({"request":5})", std::nullopt},
      {R"({"other":"x"})", std::nullopt},
      {R"(["request"])", std::nullopt},
      {"open mail", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rce::request(c.args), c.request) << c.args;
}
