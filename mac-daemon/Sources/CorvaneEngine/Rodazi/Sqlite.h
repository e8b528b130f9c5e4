#pragma once
// A thin owner of SQLite's C objects: a connection closed and a statement
// finalized on every path, texts bound as copies, NULL columns readable as
// absent. Read-only opens only: the host never writes a database it reads.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::sqlite {

class Statement;

class Connection {
 public:
  // Read-only, default file system layer, used by one thread at a time (SQLite takes no lock
  // of its own around its calls). On failure, SQLite's message for the connection (or
  // "unknown" when the open made none); the half-made connection is closed.
  static std::variant<Connection, std::string> openReadOnly(const std::filesystem::path& file);
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&&) = delete;
  Connection(const Connection&) = delete;
  ~Connection();

  // A prepared statement, or SQLite's message when it cannot be prepared.
  std::variant<Statement, std::string> prepare(std::string_view sql);
  std::string errorMessage() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Parameters count from 1; SQLite keeps its own copy of the text.
  void bindText(int index, std::string_view text);
  void bindInt(int index, int32_t value);
  // True while a row is ready; any other result (the end, or a failure) ends the reading.
  bool step();

  bool isNull(int column) const;
  std::string text(int column) const;  // NULL reads as empty text
  std::optional<std::string> optionalText(int column) const;
  double real(int column) const;
  std::optional<double> optionalReal(int column) const;
  int32_t int32(int column) const;
  int64_t int64(int column) const;

 private:
  friend class Connection;
  explicit Statement(sqlite3_stmt* s) : s_(s) {}
  sqlite3_stmt* s_ = nullptr;
};

}  // namespace corvane::sqlite
