#pragma once
// What a device asks of the Mac's coding sessions ("ridirir" message): list, open, prompt, post,
// answer a permission question, stop, fork, switch mode, ring a bell, and the worker's install.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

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
