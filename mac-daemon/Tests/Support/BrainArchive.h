#pragma once
// The assistant runtime's conversation store ("brain/brain.db") as tests build
// it: the tables the host reads, and statements run on a file of that layout.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace corvane::test {

inline constexpr const char* brainLayout =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE vorn_sessions(id TEXT, title TEXT, model TEXT, started_at REAL, ended_at REAL,"
    " message_count INTEGER, tool_call_count INTEGER, input_tokens INTEGER, output_tokens INTEGER,"
    " estimated_cost_usd REAL, tool_names TEXT, hidden INTEGER);"
    "CREATE TABLE vorn_messages(id INTEGER PRIMARY KEY, session_id TEXT, role TEXT, content TEXT, tool_calls TEXT,"
    " tool_name TEXT, timestamp REAL, active INTEGER);";

// Runs the statements on the store at `file`, creating it (and its folder) when missing.
inline void runBrainSql(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

}  // namespace corvane::test
