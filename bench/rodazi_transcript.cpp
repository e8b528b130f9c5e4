// The assistant section's transcript: selecting a conversation of 5,000
// messages in the settings model (the archive's layout check, the query of
// its rows, their records, and the model's assignment) against the bare
// SQLite query of the same rows in the same run. The figure to read is the
// ratio of the two times (target: at most 1.5), the "ratio" counter of
// BM_SelectOverBareQuery, which times both alternately in one run.
// BM_ArchiveMessages, the archive's reading alone, shows how much of the
// difference is the records'.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "CorvaneApp/Rodazi/RodaziModel.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 5000;

struct Archive {
  fs::path folder = fs::temp_directory_path() / ("rodazi-bench-" + std::to_string(::getpid()));
  fs::path file = folder / "brain" / "brain.db";

  Archive() {
    fs::create_directories(file.parent_path());
    fs::create_directories(folder / "home");
    std::FILE* config = std::fopen((folder / "home" / "config.yaml").c_str(), "w");
    if (config) std::fclose(config);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);"
                 "INSERT INTO meta VALUES('vorn_views', '1');"
                 "CREATE TABLE vorn_sessions(id TEXT, title TEXT, model TEXT, started_at REAL, ended_at REAL,"
                 " message_count INTEGER, tool_call_count INTEGER, input_tokens INTEGER, output_tokens INTEGER,"
                 " estimated_cost_usd REAL, tool_names TEXT, hidden INTEGER);"
                 "INSERT INTO vorn_sessions VALUES('long', 'Long', NULL, 1, NULL, 5000, 0, 0, 0, NULL, '', 0);"
                 "CREATE TABLE vorn_messages(id INTEGER PRIMARY KEY, session_id TEXT, role TEXT, content TEXT,"
                 " tool_calls TEXT, tool_name TEXT, timestamp REAL, active INTEGER);"
                 "BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO vorn_messages(session_id, role, content, tool_calls, tool_name, timestamp,"
                           " active) VALUES('long', ?1, ?2, NULL, ?3, ?4, 1)", -1, &insert, nullptr);
    const std::string content(240, 'x');
    for (int i = 0; i < kMessages; ++i) {
      const bool tool = i % 5 == 4;
      sqlite3_bind_text(insert, 1, tool ? "tool" : (i % 2 ? "assistant" : "user"), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, content.c_str(), -1, SQLITE_STATIC);
      if (tool) sqlite3_bind_text(insert, 3, "web_search", -1, SQLITE_STATIC);
      else sqlite3_bind_null(insert, 3);
      sqlite3_bind_double(insert, 4, 10.0 + i);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ~Archive() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

Archive& archive() {
  static Archive a;
  return a;
}

void BM_SelectInModel(benchmark::State& state) {
  corvane::RodaziModel::Setup setup;
  setup.instance = corvane::RodaziInstance(archive().folder);
  auto model = corvane::RodaziModel::make(std::move(setup));
  std::size_t rows = 0;
  for (auto _ : state) {
    model->select(std::string("long"));
    rows = model->transcript.get().size();
    // Selecting the same conversation again would store an equal list; clearing makes every
    // round a fresh read as the sessions view's first selection is.
    model->select(std::nullopt);
  }
  if (rows != kMessages) state.SkipWithError("the model read another number of messages");
}
BENCHMARK(BM_SelectInModel)->Unit(benchmark::kMillisecond);

// The archive's reading alone (layout check, query, records), without the model.
void BM_ArchiveMessages(benchmark::State& state) {
  const corvane::SessionArchive store(archive().file);
  std::size_t rows = 0;
  for (auto _ : state) {
    auto read = store.messages("long");
    if (auto* list = std::get_if<std::vector<corvane::SessionMessage>>(&read)) rows = list->size();
    benchmark::DoNotOptimize(read);
  }
  if (rows != kMessages) state.SkipWithError("the archive read another number of messages");
}
BENCHMARK(BM_ArchiveMessages)->Unit(benchmark::kMillisecond);

// The rows the archive reads, each column looked at once and nothing kept; the number of rows.
std::size_t bareQuery(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT id, role, COALESCE(content, ''), tool_calls, tool_name, NULL, timestamp FROM"
                     " vorn_messages WHERE session_id = ?1 AND active = 1 AND COALESCE(tool_name, '') NOT IN"
                     " ('memory_forget', 'memory_learn', 'memory_search', 'work_in_app') ORDER BY timestamp, id",
                     -1, &s, nullptr);
  sqlite3_bind_text(s, 1, "long", -1, SQLITE_STATIC);
  std::size_t rows = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    benchmark::DoNotOptimize(sqlite3_column_int64(s, 0));
    benchmark::DoNotOptimize(sqlite3_column_text(s, 1));
    benchmark::DoNotOptimize(sqlite3_column_text(s, 2));
    benchmark::DoNotOptimize(sqlite3_column_text(s, 3));
    benchmark::DoNotOptimize(sqlite3_column_text(s, 4));
    benchmark::DoNotOptimize(sqlite3_column_double(s, 6));
    ++rows;
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

void BM_BareQuery(benchmark::State& state) {
  const auto& file = archive().file;
  std::size_t rows = 0;
  for (auto _ : state) rows = bareQuery(file);
  if (rows != kMessages) state.SkipWithError("the query read another number of messages");
}
BENCHMARK(BM_BareQuery)->Unit(benchmark::kMillisecond);

// Both in one run, alternating, so that the ratio is taken under the same load.
void BM_SelectOverBareQuery(benchmark::State& state) {
  corvane::RodaziModel::Setup setup;
  setup.instance = corvane::RodaziInstance(archive().folder);
  auto model = corvane::RodaziModel::make(std::move(setup));
  using Clock = std::chrono::steady_clock;
  Clock::duration bare{}, ours{};
  std::size_t rows = 0, bareRows = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    bareRows = bareQuery(archive().file);
    const auto t1 = Clock::now();
    model->select(std::string("long"));
    rows = model->transcript.get().size();
    model->select(std::nullopt);
    const auto t2 = Clock::now();
    bare += t1 - t0;
    ours += t2 - t1;
  }
  if (rows != kMessages || bareRows != kMessages) state.SkipWithError("another number of messages was read");
  const double n = double(state.iterations());
  state.counters["bare_ms"] = std::chrono::duration<double, std::milli>(bare).count() / n;
  state.counters["select_ms"] = std::chrono::duration<double, std::milli>(ours).count() / n;
  state.counters["ratio"] = double(ours.count()) / double(bare.count());
}
BENCHMARK(BM_SelectOverBareQuery)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
