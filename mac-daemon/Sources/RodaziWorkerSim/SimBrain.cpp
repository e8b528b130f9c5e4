#include "RodaziWorkerSim/SimBrain.h"

#include <chrono>
#include <utility>

#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Crypto.h"

namespace rodazi_sim {
namespace {

double unixNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A prepared statement that is always finalized.
struct Statement {
  sqlite3_stmt* s = nullptr;
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Statement() { sqlite3_finalize(s); }
  Statement& text(int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& real(int i, double v) {
    sqlite3_bind_double(s, i, v);
    return *this;
  }
  bool step() { return s && sqlite3_step(s) == SQLITE_ROW; }
};

// At most 80 bytes, never cutting a character.
std::string shortTitle(const std::string& text) {
  if (text.size() <= 80) return text;
  std::size_t end = 80;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::unique_ptr<SimBrain> SimBrain::open(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 2000);
  std::unique_ptr<SimBrain> brain(new SimBrain(db));
  brain->exec(
      "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);"
      "INSERT OR REPLACE INTO meta(key, value) VALUES('vorn_views', '1');"
      "CREATE TABLE IF NOT EXISTS vorn_sessions(id TEXT PRIMARY KEY, title TEXT, model TEXT, started_at REAL,"
      " ended_at REAL, message_count INTEGER DEFAULT 0, tool_call_count INTEGER DEFAULT 0,"
      " input_tokens INTEGER DEFAULT 0, output_tokens INTEGER DEFAULT 0, estimated_cost_usd REAL,"
      " tool_names TEXT, hidden INTEGER DEFAULT 0);"
      "CREATE TABLE IF NOT EXISTS vorn_messages(id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT, role TEXT,"
      " content TEXT, tool_calls TEXT, tool_name TEXT, timestamp REAL, active INTEGER DEFAULT 1);");
  // A conversation left open by an earlier run is ended: each process starts a fresh one.
  Statement(db, "UPDATE vorn_sessions SET ended_at = ?1 WHERE ended_at IS NULL").real(1, unixNow()).step();
  return brain;
}

SimBrain::~SimBrain() {
  if (db_) sqlite3_close(db_);
}

void SimBrain::exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

void SimBrain::message(const std::string& role, const std::string& content, const std::optional<std::string>& tool) {
  if (!current_) return;
  Statement insert(db_,
                   "INSERT INTO vorn_messages(session_id, role, content, tool_calls, tool_name, timestamp)"
                   " VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  insert.text(1, *current_).text(2, role).text(3, content);
  if (tool) insert.text(4, "[{\"name\":\"" + *tool + "\"}]").text(5, *tool);
  insert.real(6, unixNow()).step();
  Statement(db_, "UPDATE vorn_sessions SET message_count = message_count + 1 WHERE id = ?1")
      .text(1, *current_)
      .step();
}

void SimBrain::request(const std::string& text, const std::string& title) {
  if (!current_) {
    current_ = corvane::Hex::encode(corvane::Crypto::randomBytes(8));
    Statement(db_,
              "INSERT INTO vorn_sessions(id, title, model, started_at, tool_names) VALUES(?1, ?2, 'stand-in', ?3, '')")
        .text(1, *current_)
        .text(2, shortTitle(title))
        .real(3, unixNow())
        .step();
  }
  message("user", text, std::nullopt);
}

void SimBrain::toolCall(const std::string& name) {
  if (!current_) return;
  message("tool", "", name);
  Statement(db_,
            "UPDATE vorn_sessions SET tool_call_count = tool_call_count + 1,"
            " tool_names = CASE WHEN tool_names = '' THEN ?2 ELSE tool_names || ',' || ?2 END WHERE id = ?1")
      .text(1, *current_)
      .text(2, name)
      .step();
}

void SimBrain::reply(const std::string& text) { message("assistant", text, std::nullopt); }

void SimBrain::endConversation() {
  if (!current_) return;
  Statement(db_, "UPDATE vorn_sessions SET ended_at = ?2 WHERE id = ?1").text(1, *current_).real(2, unixNow()).step();
  current_.reset();
}

std::vector<std::string> SimBrain::forget(bool all, const std::vector<std::string>& ids, bool& fresh) {
  std::vector<std::string> gone;
  if (all) {
    Statement list(db_, "SELECT id FROM vorn_sessions ORDER BY started_at");
    while (list.step()) {
      const auto* id = sqlite3_column_text(list.s, 0);
      gone.emplace_back(id ? reinterpret_cast<const char*>(id) : "");
    }
  } else {
    for (const auto& id : ids) {
      Statement find(db_, "SELECT 1 FROM vorn_sessions WHERE id = ?1");
      if (find.text(1, id).step()) gone.push_back(id);
    }
  }
  for (const auto& id : gone) {
    Statement(db_, "DELETE FROM vorn_messages WHERE session_id = ?1").text(1, id).step();
    Statement(db_, "DELETE FROM vorn_sessions WHERE id = ?1").text(1, id).step();
  }
  fresh = false;
  for (const auto& id : gone)
    if (current_ && id == *current_) fresh = true;
  if (fresh) current_.reset();
  return gone;
}

}  // namespace rodazi_sim
