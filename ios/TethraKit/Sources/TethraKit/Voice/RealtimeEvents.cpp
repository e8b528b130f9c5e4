#include "TethraKit/Voice/RealtimeEvents.h"

#include <boost/json/parse.hpp>

#include "CorvaneCore/Base64.h"
#include "TethraKit/Voice/VoiceText.h"

namespace tethra {

namespace json = boost::json;

namespace RealtimeClientEvent {

std::string_view rawValue(ResponseTool t) {
  switch (t) {
    case ResponseTool::throughRodazi: return "required";
    case ResponseTool::sayHerAnswer: return "none";
    case ResponseTool::mayAskRodazi: return "auto";
  }
  return "auto";
}

std::optional<ResponseTool> responseToolFromRaw(std::string_view raw) {
  for (auto t : {ResponseTool::throughRodazi, ResponseTool::sayHerAnswer, ResponseTool::mayAskRodazi})
    if (rawValue(t) == raw) return t;
  return std::nullopt;
}

json::object turnDetection(bool handsFree, bool ownerOnly) {
  json::value detection = nullptr;
  if (handsFree)
    detection = json::object{{"type", "server_vad"},
                             {"silence_duration_ms", 700},
                             {"prefix_padding_ms", 300},
                             {"create_response", false},
                             {"interrupt_response", !ownerOnly}};
  json::object input{{"turn_detection", std::move(detection)}};
  return {{"type", "session.update"},
          {"session", json::object{{"type", "realtime"}, {"audio", json::object{{"input", std::move(input)}}}}}};
}

json::object functionOutput(std::string_view callId, std::string_view output) {
  return {{"type", "conversation.item.create"},
          {"item", json::object{{"type", "function_call_output"}, {"call_id", callId}, {"output", output}}}};
}

json::object createResponse(ResponseTool tool) {
  return {{"type", "response.create"}, {"response", json::object{{"tool_choice", rawValue(tool)}}}};
}

json::object systemNote(std::string_view text) {
  json::array content{json::object{{"type", "input_text"}, {"text", text}}};
  return {{"type", "conversation.item.create"},
          {"item", json::object{{"type", "message"}, {"role", "system"}, {"content", std::move(content)}}}};
}

json::object truncate(std::string_view itemId, int64_t contentIndex, int64_t audioEndMs) {
  return {{"type", "conversation.item.truncate"},
          {"item_id", itemId},
          {"content_index", contentIndex},
          {"audio_end_ms", audioEndMs}};
}

namespace {

json::object tool(std::string_view name, std::string_view description, json::object properties,
                  std::optional<json::array> required) {
  json::object parameters{{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
  if (required) parameters["required"] = std::move(*required);
  return {{"type", "function"}, {"name", name}, {"description", description}, {"parameters", std::move(parameters)}};
}

}  // namespace

json::object askTool() {
  json::object request{{"type", "string"},
                       {"description",
                        "What the owner said, in their own words and language; empty when there is nothing to pass on "
                        "(words you could not make out, or a bare acknowledgment while you work)."}};
  return tool("ask_rodazi",
              "Your hands on the Mac: does what the owner asked there and returns your own answer, what you found or "
              "did. Use it for anything about the Mac: opening or using apps, reading the screen, files, calendar, "
              "reminders, messages, doing tasks, and any question about what is open or shown on it. It can take a "
              "while.",
              json::object{{"request", std::move(request)}}, json::array{"request"});
}

json::object stopTool() {
  return tool("stop_rodazi",
              "Stops whatever you are doing on the Mac right now. Use it when the owner says stop, wait or cancel.",
              json::object{}, std::nullopt);
}

json::object notForHerTool() {
  return tool("not_for_rodazi",
              "The owner's last turn was not meant for Rodazi: they were talking to someone else or thinking aloud. "
              "Nothing reaches the Mac and nothing is said.",
              json::object{}, std::nullopt);
}

json::object addresseeResponse(std::string_view instructions) {
  json::object response{{"tool_choice", "required"},
                        {"output_modalities", json::array{"text"}},
                        {"instructions", instructions},
                        {"metadata", json::object{{"purpose", "addressee"}}},
                        {"tools", json::array{askTool(), stopTool(), notForHerTool()}}};
  return {{"type", "response.create"}, {"response", std::move(response)}};
}

std::optional<std::string> request(std::string_view fromArguments) {
  boost::system::error_code ec;
  auto v = json::parse(fromArguments, ec);
  if (ec || !v.is_object()) return std::nullopt;
  const auto* r = v.get_object().if_contains("request");
  if (!r || !r->is_string()) return std::nullopt;
  auto t = VoiceText::trimmed(std::string_view(r->get_string()));
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace RealtimeClientEvent

namespace RealtimeServerEvent {

namespace {

std::optional<std::string> text(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

std::optional<int64_t> integer(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64() && v->get_uint64() <= uint64_t(INT64_MAX)) return int64_t(v->get_uint64());
  return std::nullopt;
}

}  // namespace

std::optional<Event> decode(std::string_view message) {
  boost::system::error_code ec;
  auto v = json::parse(message, ec);
  if (ec || !v.is_object() || v.get_object().empty()) return std::nullopt;
  const auto& o = v.get_object();
  auto type = text(o, "type");
  if (!type) return std::nullopt;
  std::string item = text(o, "item_id").value_or("");
  const std::string& t = *type;
  auto trimmedTranscript = [&] { return VoiceText::trimmed(text(o, "transcript").value_or("")); };

  if (t == "session.created" || t == "session.updated") return SessionReady{};
  if (t == "input_audio_buffer.speech_started") return SpeechStarted{integer(o, "audio_start_ms")};
  if (t == "input_audio_buffer.speech_stopped") return SpeechStopped{integer(o, "audio_end_ms")};
  if (t == "input_audio_buffer.committed") return Committed{item};
  if (t == "conversation.item.input_audio_transcription.delta") {
    auto delta = text(o, "delta");
    if (!delta) return std::nullopt;
    return Hearing{item, *delta};
  }
  if (t == "conversation.item.input_audio_transcription.completed") return Heard{item, trimmedTranscript()};
  if (t == "conversation.item.input_audio_transcription.failed") return HearingFailed{item};
  if (t == "response.created") return ResponseStarted{};
  if (t == "response.output_audio.delta" || t == "response.audio.delta") {
    auto delta = text(o, "delta");
    if (!delta) return std::nullopt;
    auto bytes = corvane::Base64::decode(*delta);
    if (!bytes) return std::nullopt;
    return Audio{item, integer(o, "content_index").value_or(0), std::move(*bytes)};
  }
  if (t == "response.output_audio_transcript.delta" || t == "response.audio_transcript.delta") {
    auto delta = text(o, "delta");
    if (!delta) return std::nullopt;
    return Speaking{item, *delta};
  }
  if (t == "response.output_audio_transcript.done" || t == "response.audio_transcript.done")
    return Spoke{item, trimmedTranscript()};
  if (t == "response.function_call_arguments.done") {
    auto name = text(o, "name");
    auto call = text(o, "call_id");
    if (!name || !call) return std::nullopt;
    return ToolCall{*name, *call, text(o, "arguments").value_or("")};
  }
  if (t == "response.done") return ResponseDone{};
  if (t == "error") {
    const auto* e = o.if_contains("error");
    if (e && e->is_object())
      if (auto m = text(e->get_object(), "message")) return Error{*m};
    return Error{std::string(reportedErrorText)};
  }
  return Other{t};
}

}  // namespace RealtimeServerEvent

}  // namespace tethra
