#pragma once
// What a device asks of the Mac's terminal sessions ("terminal" message), with the session name,
// the terminal size and acknowledgement records, the limits every request passes, and the
// optional abilities a viewer declares.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

// "vorn-" followed by a number from 1 to 4294967295.
struct TerminalSessionName {
  uint32_t number = 1;

  static constexpr std::string_view prefix = "vorn-";
  // Nothing for 0.
  static std::optional<TerminalSessionName> make(uint32_t number);
  // "vorn-" and decimal ASCII digits without a leading zero, within 32 bits, not 0.
  static std::optional<TerminalSessionName> parse(std::string_view text);
  std::string text() const;

  auto operator<=>(const TerminalSessionName&) const = default;
};

// A terminal's size in character cells; always within bounds.
struct TerminalSize {
  int64_t cols = 80;
  int64_t rows = 24;

  static constexpr int64_t minColumns = 2, maxColumns = 500;
  static constexpr int64_t minLines = 2, maxLines = 300;

  static std::optional<TerminalSize> make(int64_t cols, int64_t rows);
  // "cols" and "rows": integers within bounds; never clamped.
  static std::optional<TerminalSize> decode(const boost::json::object& message);

  bool operator==(const TerminalSize&) const = default;
};

struct TerminalAck {
  uint32_t generation = 0;
  uint64_t offset = 0;
  bool operator==(const TerminalAck&) const = default;
};

struct TerminalRequest {
  struct Open {
    std::string token;
    TerminalSize size;
    std::optional<std::string> cwd;
    bool operator==(const Open&) const = default;
  };
  struct Attach {
    TerminalSessionName session;
    TerminalSize size;
    bool have = false;
    bool operator==(const Attach&) const = default;
  };
  struct Detach {
    TerminalSessionName session;
    bool operator==(const Detach&) const = default;
  };
  struct Input {
    TerminalSessionName session;
    std::vector<uint8_t> bytes;  // 1 to 65,536
    bool operator==(const Input&) const = default;
  };
  struct Resize {
    TerminalSessionName session;
    TerminalSize size;
    bool operator==(const Resize&) const = default;
  };
  struct Ack {
    std::map<TerminalSessionName, TerminalAck> acks;  // never empty
    bool operator==(const Ack&) const = default;
  };
  struct Close {
    TerminalSessionName session;
    bool operator==(const Close&) const = default;
  };
  struct Show {
    TerminalSessionName session;
    bool operator==(const Show&) const = default;
  };
  struct List {
    bool operator==(const List&) const = default;
  };

  std::variant<Open, Attach, Detach, Input, Resize, Ack, Close, Show, List> value;

  // "action" selects the request; its keys must follow their rules, else nothing.
  static std::optional<TerminalRequest> decode(const boost::json::object& message);
  // Open and list requests are answered, so they need a request id.
  bool needsId() const { return std::holds_alternative<Open>(value) || std::holds_alternative<List>(value); }

  bool operator==(const TerminalRequest&) const = default;
};

namespace TerminalWire {
inline constexpr std::size_t maxInput = 65'536;
inline constexpr std::size_t maxPath = 1'024;
inline constexpr std::size_t maxToken = 64;
inline constexpr std::string_view tokenCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";

// 1 to 64 characters, all from `tokenCharacters`.
bool isToken(std::string_view text);
// Begins with "/", at most 1,024 UTF-8 bytes, no character below 0x20 or equal to 0x7F.
bool isFolder(std::string_view path);
// "session" as text, parsed as a session name.
std::optional<TerminalSessionName> session(const boost::json::object& message);
}  // namespace TerminalWire

// Optional abilities a viewer declares in "viewer_info".
struct ViewerFeature {
  enum Value : uint8_t { terminal, filePanel };
  static constexpr std::array<Value, 2> allCases{terminal, filePanel};

  constexpr ViewerFeature(Value v = terminal) : value(v) {}
  constexpr operator Value() const { return value; }
  static std::optional<ViewerFeature> fromRaw(std::string_view raw);
  std::string_view raw() const;
  // The known names of the list, once each; unknown names ignored; no list gives the empty set.
  static std::set<Value> decode(const std::optional<std::vector<std::string>>& names);

  Value value;
};

}  // namespace corvane
