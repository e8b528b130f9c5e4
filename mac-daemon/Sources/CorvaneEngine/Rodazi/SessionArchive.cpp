#include "CorvaneEngine/Rodazi/SessionArchive.h"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "CorvaneEngine/Rodazi/Sqlite.h"

namespace corvane {

namespace {

using ArchiveFailure = SessionArchive::Failure;

// Store instants are seconds since 1970; values no calendar time can hold are clamped.
HostClock::WallTime unixInstant(double seconds) {
  if (!std::isfinite(seconds)) seconds = 0;
  seconds = std::clamp(seconds, -9.0e9, 9.0e9);
  return HostClock::WallTime(
      std::chrono::duration_cast<HostClock::WallTime::duration>(std::chrono::duration<double>(seconds)));
}

std::string_view archiveTrimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isHiddenTool(std::string_view tool) {
  return std::find(SessionArchive::hiddenBrainTools.begin(), SessionArchive::hiddenBrainTools.end(), tool) !=
         SessionArchive::hiddenBrainTools.end();
}

// The hidden tools as an SQL list, in ascending order: 'a', 'b', ...
std::string hiddenList() {
  std::vector<std::string_view> names(SessionArchive::hiddenBrainTools.begin(), SessionArchive::hiddenBrainTools.end());
  std::sort(names.begin(), names.end());
  std::string out;
  for (auto n : names) {
    if (!out.empty()) out += ", ";
    out += "'" + std::string(n) + "'";
  }
  return out;
}

// One read-only connection for one call; it is closed when the call returns, on every path.
std::variant<sqlite::Connection, ArchiveFailure> openArchive(const std::filesystem::path& file) {
  auto opened = sqlite::Connection::openReadOnly(file);
  if (auto* message = std::get_if<std::string>(&opened)) return ArchiveFailure{ArchiveFailure::Case::cannotOpen, *message, {}};
  return std::get<sqlite::Connection>(std::move(opened));
}

// Prepares, binds and reads every row of one statement on `connection`; the statement is
// finalized when it returns. `expected` rows are room made before the first, as a hint.
template <class Row, class Bind, class Read>
SessionArchive::Result<std::vector<Row>> readRows(sqlite::Connection& connection, std::string_view sql,
                                                  const Bind& bind, const Read& row, std::size_t expected = 0) {
  auto prepared = connection.prepare(sql);
  if (auto* message = std::get_if<std::string>(&prepared)) return ArchiveFailure{ArchiveFailure::Case::query, *message, {}};
  auto statement = std::get<sqlite::Statement>(std::move(prepared));
  bind(statement);
  std::vector<Row> rows;
  rows.reserve(expected);
  while (statement.step()) rows.push_back(row(statement));
  return rows;
}

constexpr auto noBinding = [](sqlite::Statement&) {};

// The layout version under "vorn_views", read on an open connection.
SessionArchive::Result<std::optional<int64_t>> readViewsVersion(sqlite::Connection& connection) {
  auto rows = readRows<std::string>(connection, "SELECT value FROM meta WHERE key = 'vorn_views'", noBinding,
                                    [](const sqlite::Statement& s) { return s.text(0); });
  if (auto* failure = std::get_if<ArchiveFailure>(&rows)) return *failure;
  const auto& values = std::get<std::vector<std::string>>(rows);
  if (values.empty()) return std::optional<int64_t>{};
  return SessionArchive::parseVersion(values.front());
}

// The layout check that comes before every read, on the connection the read then uses:
// nothing else is touched when it fails.
std::optional<ArchiveFailure> layoutRefusal(sqlite::Connection& connection) {
  auto version = readViewsVersion(connection);
  if (auto* failure = std::get_if<ArchiveFailure>(&version)) return *failure;
  const auto& v = std::get<std::optional<int64_t>>(version);
  if (!v || *v > SessionArchive::knownViewsVersion) return ArchiveFailure{ArchiveFailure::Case::unsupportedViews, {}, v};
  return std::nullopt;
}

// Opens the archive, checks its layout, and runs `read` on the same connection.
template <class T, class Read>
SessionArchive::Result<T> checkedRead(const std::filesystem::path& file, const Read& read) {
  auto opened = openArchive(file);
  if (auto* failure = std::get_if<ArchiveFailure>(&opened)) return *failure;
  auto& connection = std::get<sqlite::Connection>(opened);
  if (auto refused = layoutRefusal(connection)) return *refused;
  return read(connection);
}

// How many messages the conversation's own row counts, as room to make before its messages
// are read (a count that is wrong only costs a reallocation or spare room); nothing when the
// row or its count cannot be read.
std::size_t statedMessageCount(sqlite::Connection& connection, std::string_view id) {
  constexpr int64_t mostRoom = 50'000;
  auto rows = readRows<int64_t>(
      connection, "SELECT message_count FROM vorn_sessions WHERE id = ?1 LIMIT 1",
      [id](sqlite::Statement& s) { s.bindText(1, id); }, [](const sqlite::Statement& s) { return s.int64(0); });
  const auto* counts = std::get_if<std::vector<int64_t>>(&rows);
  if (!counts || counts->empty()) return 0;
  return static_cast<std::size_t>(std::clamp<int64_t>(counts->front(), 0, mostRoom));
}

}  // namespace

AgentConversationSummary SessionSummary::conversation() const {
  return {id, title, startedAt, endedAt, messageCount, std::nullopt};
}

bool SessionArchive::exists() const {
  std::error_code ec;
  return std::filesystem::exists(path_, ec);
}

std::optional<int64_t> SessionArchive::parseVersion(std::string_view text) {
  text = archiveTrimmed(text);
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Parsed with its sign so that the smallest 64-bit value still fits.
  std::string signedText = (negative ? "-" : "") + std::string(text);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
  if (ec != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
  return value;
}

std::vector<std::string> SessionArchive::toolNames(std::string_view stored) {
  std::vector<std::string> names;
  boost::system::error_code ec;
  auto parsed = boost::json::parse(stored, ec);
  const auto* list = ec ? nullptr : parsed.if_array();
  if (list && std::all_of(list->begin(), list->end(), [](const auto& v) { return v.is_string(); })) {
    for (const auto& v : *list) names.emplace_back(v.get_string());
  } else {
    std::string_view rest = stored;
    while (true) {
      auto comma = rest.find(',');
      auto piece = archiveTrimmed(rest.substr(0, comma));
      if (!piece.empty()) names.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  std::erase_if(names, [](const std::string& n) { return isHiddenTool(n); });
  return names;
}

SessionArchive::Result<std::optional<int64_t>> SessionArchive::viewsVersion() const {
  auto opened = openArchive(path_);
  if (auto* failure = std::get_if<ArchiveFailure>(&opened)) return *failure;
  return readViewsVersion(std::get<sqlite::Connection>(opened));
}

SessionArchive::Result<std::vector<SessionSummary>> SessionArchive::sessions(int32_t limit) const {
  return checkedRead<std::vector<SessionSummary>>(path_, [limit](sqlite::Connection& connection) {
    return readRows<SessionSummary>(
        connection,
        "SELECT id, COALESCE(title, ''), model, started_at, ended_at, message_count, tool_call_count, input_tokens,"
        " output_tokens, estimated_cost_usd, COALESCE(tool_names, '') FROM vorn_sessions WHERE hidden = 0"
        " ORDER BY started_at DESC LIMIT ?1",
        [limit](sqlite::Statement& s) { s.bindInt(1, limit); },
        [](const sqlite::Statement& s) {
          SessionSummary r;
          r.id = s.text(0);
          r.title = s.text(1);
          r.model = s.optionalText(2);
          r.startedAt = unixInstant(s.real(3));
          if (auto end = s.optionalReal(4)) r.endedAt = unixInstant(*end);
          r.messageCount = s.int32(5);
          r.toolCallCount = s.int32(6);
          r.inputTokens = s.int32(7);
          r.outputTokens = s.int32(8);
          r.estimatedCost = s.optionalReal(9);
          r.toolNames = toolNames(s.text(10));
          return r;
        });
  });
}

SessionArchive::Result<std::vector<SessionMessage>> SessionArchive::messages(std::string_view id) const {
  return checkedRead<std::vector<SessionMessage>>(path_, [id](sqlite::Connection& connection) {
    static const std::string sql =
        "SELECT id, role, COALESCE(content, ''), tool_calls, tool_name, NULL, timestamp FROM vorn_messages"
        " WHERE session_id = ?1 AND active = 1 AND COALESCE(tool_name, '') NOT IN (" +
        hiddenList() + ") ORDER BY timestamp, id";
    return readRows<SessionMessage>(
        connection, sql, [id](sqlite::Statement& s) { s.bindText(1, id); },
        [](const sqlite::Statement& s) {
          SessionMessage m;
          m.id = s.int64(0);
          m.role = s.text(1);
          m.content = s.text(2);
          m.toolCalls = s.optionalText(3);
          m.toolName = s.optionalText(4);
          m.timestamp = unixInstant(s.real(6));
          return m;
        },
        statedMessageCount(connection, id));
  });
}

SessionArchive::Result<std::vector<SpokenRow>> SessionArchive::spokenRows(std::optional<std::string_view> id) const {
  return checkedRead<std::vector<SpokenRow>>(path_, [id](sqlite::Connection& connection) {
    std::string sql =
        "SELECT session_id, role, COALESCE(content, ''), timestamp,"
        " CASE WHEN TRIM(COALESCE(tool_calls, ''), ' ') IN ('', '[]', 'null') THEN 0 ELSE 1 END"
        " FROM vorn_messages WHERE role IN ('user', 'assistant') AND COALESCE(content, '') != '' AND active = 1";
    if (id) sql += " AND session_id = ?1";
    sql += " ORDER BY timestamp, id";
    return readRows<SpokenRow>(
        connection, sql,
        [id](sqlite::Statement& s) {
          if (id) s.bindText(1, *id);
        },
        [](const sqlite::Statement& s) {
          return SpokenRow{s.text(0), s.text(1), s.text(2), unixInstant(s.real(3)), s.int32(4) != 0};
        });
  });
}

SessionArchive::Result<std::optional<AgentConversationWindow>> SessionArchive::window(std::string_view id) const {
  using Window = std::optional<AgentConversationWindow>;
  return checkedRead<Window>(path_, [id](sqlite::Connection& connection) -> Result<Window> {
    using Span = std::pair<double, std::optional<double>>;
    auto rows = readRows<Span>(
        connection,
        "SELECT s.started_at, (SELECT MIN(n.started_at) FROM vorn_sessions n WHERE n.hidden = 0"
        " AND n.started_at > s.started_at) FROM vorn_sessions s WHERE s.id = ?1 LIMIT 1",
        [id](sqlite::Statement& s) { s.bindText(1, id); },
        [](const sqlite::Statement& s) { return Span{s.real(0), s.optionalReal(1)}; });
    if (auto* failure = std::get_if<ArchiveFailure>(&rows)) return *failure;
    const auto& spans = std::get<std::vector<Span>>(rows);
    if (spans.empty()) return Window{};
    const auto& [start, next] = spans.front();
    std::optional<HostClock::WallTime> nextStart;
    if (next) nextStart = unixInstant(*next);
    return Window(AgentConversationWindow::between(unixInstant(start), nextStart));
  });
}

}  // namespace corvane
