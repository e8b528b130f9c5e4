#pragma once
// The host's read-only view of the assistant runtime's session database
// ("brain/brain.db" in the instance folder): recent conversations, the messages
// of one, the spoken messages for transcripts and search, and the time window
// of one conversation. Every call opens its own read-only connections, checks
// the layout marker first, and closes everything before it returns.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/Agent/AgentConversation.h"
#include "CorvaneCore/Agent/AgentTurnItem.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

struct SessionSummary {
  std::string id;
  std::string title;
  std::optional<std::string> model;
  HostClock::WallTime startedAt{};
  std::optional<HostClock::WallTime> endedAt;
  int64_t messageCount = 0;
  int64_t toolCallCount = 0;
  int64_t inputTokens = 0;
  int64_t outputTokens = 0;
  std::optional<double> estimatedCost;  // US dollars
  std::vector<std::string> toolNames;   // without the hidden tools

  AgentConversationSummary conversation() const;
  bool operator==(const SessionSummary&) const = default;
};

struct SessionMessage {
  int64_t id = 0;
  std::string role;
  std::string content;
  std::optional<std::string> toolCalls;  // as stored, not parsed
  std::optional<std::string> toolName;
  std::optional<std::string> reasoning;  // never read
  HostClock::WallTime timestamp{};
  bool operator==(const SessionMessage&) const = default;
};

struct SpokenRow {
  std::string session;
  std::string role;
  std::string content;
  HostClock::WallTime at{};
  bool calledTool = false;
  bool operator==(const SpokenRow&) const = default;
};

class SessionArchive {
 public:
  struct Failure {
    enum class Case { cannotOpen, query, unsupportedViews };
    Case kind = Case::query;
    std::string message;              // SQLite's own, for cannotOpen and query
    std::optional<int64_t> version;   // for unsupportedViews: the version read, if any
    bool operator==(const Failure&) const = default;
  };
  template <class T>
  using Result = std::variant<T, Failure>;

  static constexpr int64_t knownViewsVersion = 1;
  // Tools the host never shows: left out of a session's tool names and of its messages.
  static constexpr std::array<std::string_view, 4> hiddenBrainTools{"memory_forget", "memory_learn", "memory_search",
                                                                    "work_in_app"};

  explicit SessionArchive(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }

  bool exists() const;
  // The newest visible conversations, at most `limit`.
  Result<std::vector<SessionSummary>> sessions(int32_t limit) const;
  // The active messages of one conversation in time order, without those of the hidden tools.
  Result<std::vector<SessionMessage>> messages(std::string_view id) const;
  // The non-empty user and assistant messages of one conversation, or of all, in time order.
  Result<std::vector<SpokenRow>> spokenRows(std::optional<std::string_view> id) const;
  // The conversation's span: its start, ended 2 s before the next visible conversation began.
  // Nothing for an unknown id.
  Result<std::optional<AgentConversationWindow>> window(std::string_view id) const;
  // The layout version the store declares under "vorn_views" in its meta table.
  Result<std::optional<int64_t>> viewsVersion() const;

  // Tool names from the stored text: a JSON array of strings as it is, else the comma-separated
  // pieces trimmed of spaces and tabs; the hidden tools removed.
  static std::vector<std::string> toolNames(std::string_view stored);
  // A layout marker's text: trimmed of spaces and tabs, a decimal integer, or nothing.
  static std::optional<int64_t> parseVersion(std::string_view text);

 private:
  std::filesystem::path path_;
};

}  // namespace corvane
