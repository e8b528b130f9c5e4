#pragma once
// The realtime speech service's events as the client writes and reads them:
// every message is one JSON object in a WebSocket text message, its "type"
// naming the event. Audio is 16-bit mono PCM at 24,000 samples a second,
// Base64 inside the JSON.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tethra {

namespace RealtimeClientEvent {

// The tool choice of a response the client asks for.
enum class ResponseTool { throughRodazi, sayHerAnswer, mayAskRodazi };
std::string_view rawValue(ResponseTool t);  // "required", "none", "auto"
std::optional<ResponseTool> responseToolFromRaw(std::string_view raw);

// The session update: server turn detection in hands-free (cutting her off
// only when the owner gate is off), none in push-to-talk.
boost::json::object turnDetection(bool handsFree, bool ownerOnly);
boost::json::object functionOutput(std::string_view callId, std::string_view output);
boost::json::object createResponse(ResponseTool tool);
boost::json::object systemNote(std::string_view text);
boost::json::object truncate(std::string_view itemId, int64_t contentIndex, int64_t audioEndMs);
// The text-only response asking whether a turn was meant for her.
boost::json::object addresseeResponse(std::string_view instructions);
boost::json::object askTool();
boost::json::object stopTool();
boost::json::object notForHerTool();
// The owner's request out of a tool call's arguments: the trimmed text "request", if any.
std::optional<std::string> request(std::string_view fromArguments);

}  // namespace RealtimeClientEvent

namespace RealtimeServerEvent {

struct SpeechStarted { std::optional<int64_t> audioStartMs; bool operator==(const SpeechStarted&) const = default; };
struct SpeechStopped { std::optional<int64_t> audioEndMs; bool operator==(const SpeechStopped&) const = default; };
struct Committed { std::string itemId; bool operator==(const Committed&) const = default; };
struct Hearing { std::string itemId, delta; bool operator==(const Hearing&) const = default; };
struct Heard { std::string itemId, text; bool operator==(const Heard&) const = default; };
struct HearingFailed { std::string itemId; bool operator==(const HearingFailed&) const = default; };
struct Audio {
  std::string itemId;
  int64_t contentIndex = 0;
  std::vector<uint8_t> pcm16;
  bool operator==(const Audio&) const = default;
};
struct Speaking { std::string itemId, delta; bool operator==(const Speaking&) const = default; };
struct Spoke { std::string itemId, text; bool operator==(const Spoke&) const = default; };
struct ToolCall { std::string name, callId, arguments; bool operator==(const ToolCall&) const = default; };
struct Error { std::string message; bool operator==(const Error&) const = default; };
struct Other { std::string type; bool operator==(const Other&) const = default; };
struct SessionReady { bool operator==(const SessionReady&) const = default; };
struct ResponseStarted { bool operator==(const ResponseStarted&) const = default; };
struct ResponseDone { bool operator==(const ResponseDone&) const = default; };

using Event = std::variant<SpeechStarted, SpeechStopped, Committed, Hearing, Heard, HearingFailed, Audio, Speaking,
                           Spoke, ToolCall, Error, Other, SessionReady, ResponseStarted, ResponseDone>;

inline constexpr std::string_view reportedErrorText = "The voice service reported an error.";

// Nothing for a message the client does not read.
std::optional<Event> decode(std::string_view text);

}  // namespace RealtimeServerEvent

}  // namespace tethra
