#include "CorvaneEngine/Rodazi/Sqlite.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>

#include "CorvaneCore/Files.h"

namespace corvane::sqlite {

std::variant<Connection, std::string> Connection::openReadOnly(const std::filesystem::path& file) {
  // SQLite's own open waits on a FIFO for a writer that may never come: only a regular file is
  // handed to it.
  const int probe = Files::openRegular(file);
  if (probe < 0) return std::string(errno == EINVAL ? "not a regular file" : "unable to open database file");
  ::close(probe);
  sqlite3* db = nullptr;
  // A connection serves one call on one thread and is closed before it returns, so SQLite's
  // own lock around every call on it (its serialized mode) would guard nothing.
  const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : "unknown";
    sqlite3_close(db);
    return message;
  }
  return Connection(db);
}

Connection::~Connection() {
  if (db_) sqlite3_close(db_);
}

std::variant<Statement, std::string> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK || !s) {
    sqlite3_finalize(s);
    return errorMessage();
  }
  return Statement(s);
}

std::string Connection::errorMessage() const { return db_ ? sqlite3_errmsg(db_) : "unknown"; }

Statement::~Statement() {
  if (s_) sqlite3_finalize(s_);
}

void Statement::bindText(int index, std::string_view text) {
  sqlite3_bind_text(s_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::bindInt(int index, int32_t value) { sqlite3_bind_int(s_, index, value); }

bool Statement::step() { return sqlite3_step(s_) == SQLITE_ROW; }

bool Statement::isNull(int column) const { return sqlite3_column_type(s_, column) == SQLITE_NULL; }

std::string Statement::text(int column) const {
  const auto* p = sqlite3_column_text(s_, column);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s_, column)));
}

std::optional<std::string> Statement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

double Statement::real(int column) const { return sqlite3_column_double(s_, column); }

std::optional<double> Statement::optionalReal(int column) const {
  if (isNull(column)) return std::nullopt;
  return real(column);
}

int32_t Statement::int32(int column) const { return sqlite3_column_int(s_, column); }

int64_t Statement::int64(int column) const { return sqlite3_column_int64(s_, column); }

}  // namespace corvane::sqlite
