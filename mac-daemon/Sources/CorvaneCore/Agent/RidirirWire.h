#pragma once
// What a device asks of the Mac's coding sessions ("ridirir" message): list, open, prompt, post,
// answer a permission question, stop, fork, switch mode, ring a bell, and the worker's install;
// the command a request becomes for the Mac's coding-session worker, the worker's opaque answers
// and events, and the worker's install state as devices see it.
#include <boost/json/object.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// One request as the worker receives it.
struct RidirirCommand {
  std::string op;  // "list", "open", "say", "answer", "stop", "mode", "fork", "post", "notify"
  std::optional<std::string> session;
  std::optional<int64_t> before;  // the message index before which a page ends
  std::optional<int64_t> limit;
  std::map<std::string, std::string> strings;
  std::optional<std::map<std::string, std::string>> answers;

  // One compact JSON object and a line feed: "op" and "id" (which win over same-named strings),
  // the strings, then the present optional keys. A line feed alone when it cannot be written.
  std::string line(std::string_view id) const;

  bool operator==(const RidirirCommand&) const = default;
};

// An answer or event of the worker, passed on to devices without being read beyond a few keys.
struct RidirirPayload {
  std::string kind;
  std::string fields;  // one JSON object, UTF-8

  // `object` written with sorted keys; "{}" when it cannot be written (a number that is not finite).
  static RidirirPayload of(std::string kind, const boost::json::object& object);
  // The fields read back; empty unless they hold a JSON object.
  boost::json::object object() const;
  // The same kind without `key`, written again with sorted keys.
  RidirirPayload removing(std::string_view key) const;

  bool operator==(const RidirirPayload&) const = default;
};

// The worker's install as devices see it.
struct RidirirSetupState {
  struct Installing {
    std::string stage;  // "uv", "python" or "sdk"
    bool operator==(const Installing&) const = default;
  };
  struct Failed {
    std::string reason;  // shown to the owner
    bool operator==(const Failed&) const = default;
  };
  struct Missing {
    bool operator==(const Missing&) const = default;
  };
  struct Ready {
    bool operator==(const Ready&) const = default;
  };
  std::variant<Installing, Failed, Missing, Ready> value;

  // "state" and, while installing, "stage"; when failed, "error".
  boost::json::object fields() const;

  bool operator==(const RidirirSetupState&) const = default;
};

struct RidirirRequest {
  struct List {
    std::optional<int64_t> limit;
    bool operator==(const List&) const = default;
  };
  struct Open {
    std::string session;
    std::optional<int64_t> before;
    std::optional<int64_t> limit;
    bool operator==(const Open&) const = default;
  };
  struct Say {
    std::optional<std::string> session;
    std::optional<std::string> cwd;
    std::string text;
    std::optional<std::string> mode;
    bool operator==(const Say&) const = default;
  };
  struct Answer {
    std::string request;
    std::string decision;
    std::optional<std::string> message;
    std::map<std::string, std::string> answers;
    bool operator==(const Answer&) const = default;
  };
  struct Stop {
    std::string session;
    bool operator==(const Stop&) const = default;
  };
  struct Mode {
    std::string session;
    std::string mode;
    bool operator==(const Mode&) const = default;
  };
  struct Fork {
    std::string session;
    bool operator==(const Fork&) const = default;
  };
  struct Post {
    std::string session;
    std::string text;
    bool operator==(const Post&) const = default;
  };
  struct Notify {
    std::string session;
    bool on = false;
    bool operator==(const Notify&) const = default;
  };
  struct Setup {
    bool operator==(const Setup&) const = default;
  };
  struct Install {
    bool operator==(const Install&) const = default;
  };
  struct Close {
    bool operator==(const Close&) const = default;
  };

  std::variant<List, Open, Say, Answer, Stop, Mode, Fork, Post, Notify, Setup, Install, Close> value;

  // "action" and the request's keys; nothing when the object is refused.
  static std::optional<RidirirRequest> decode(const boost::json::object& message);
  // Every request is answered except `close`.
  bool needsId() const { return !std::holds_alternative<Close>(value); }
  // What the worker is asked; nothing for `setup`, `install` and `close`, which the host serves.
  std::optional<RidirirCommand> command() const;

  bool operator==(const RidirirRequest&) const = default;
};

namespace RidirirWire {
inline constexpr int64_t maxLimit = 400;
inline constexpr std::size_t maxText = 100'000;  // UTF-8 bytes
inline constexpr std::size_t maxPath = 1'024;    // UTF-8 bytes
inline constexpr std::array<std::string_view, 3> modes{"default", "plan", "acceptEdits"};
inline constexpr std::array<std::string_view, 3> decisions{"allow", "always", "deny"};
inline constexpr std::string_view sessionCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";

// 1 to 64 characters, all among `sessionCharacters`.
bool isSessionId(std::string_view text);
}  // namespace RidirirWire

}  // namespace corvane
