#pragma once
// The threads of a running process as the kernel shows them: each thread's
// name (/proc/PID/task/TID/comm, at most 15 bytes) and nice value, for the
// tests that hold a program's threads against docs/threads.md.
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::e2e {

struct ProcessThread {
  pid_t tid = 0;
  std::string name;
  int nice = 0;
};

// Every thread of `pid` (this process when 0) that could be read.
inline std::vector<ProcessThread> processThreads(pid_t pid = 0) {
  namespace fs = std::filesystem;
  const fs::path tasks = fs::path("/proc") / (pid ? std::to_string(pid) : std::string("self")) / "task";
  std::vector<ProcessThread> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(tasks, ec)) {
    ProcessThread t;
    try {
      t.tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    } catch (...) {
      continue;
    }
    std::ifstream comm(entry.path() / "comm");
    if (!std::getline(comm, t.name)) continue;  // the thread ended meanwhile
    errno = 0;
    t.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(t.tid));
    if (errno != 0) continue;
    out.push_back(std::move(t));
  }
  return out;
}

// The nice values of the threads named `name`, in no order.
inline std::vector<int> nicesOf(const std::vector<ProcessThread>& threads, const std::string& name) {
  std::vector<int> out;
  for (const auto& t : threads)
    if (t.name == name) out.push_back(t.nice);
  return out;
}

// Reads the threads of `pid` until `done` holds for them or `limit` passes; the last reading.
inline std::vector<ProcessThread> threadsOnceThey(pid_t pid, const std::function<bool(const std::vector<ProcessThread>&)>& done,
                                                  std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  auto seen = processThreads(pid);
  while (!done(seen) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen = processThreads(pid);
  }
  return seen;
}

// A row of the thread tables of docs/threads.md: the thread names it covers (a
// name ending in "*" covers every name it begins), and its nice value, above
// the process's own, for a process that may raise a thread's priority and for
// one that may not ("-2 (2)": -2 and 2; "0": 0 and 0).
struct PageThread {
  std::vector<std::string> names;
  int niceWithRight = 0;
  int niceWithoutRight = 0;
  bool covers(const std::string& name) const {
    for (const auto& n : names) {
      if (!n.empty() && n.back() == '*' ? name.starts_with(n.substr(0, n.size() - 1)) : name == n) return true;
    }
    return false;
  }
};

// The rows of the page's thread tables whose program column names `program`
// (one of its comma-separated entries, e.g. "RodaziMac" or "`tethra view`").
inline std::vector<PageThread> pageThreads(const std::filesystem::path& page, const std::string& program) {
  std::ifstream in(page);
  std::vector<PageThread> out;
  std::string line;
  auto trim = [](std::string t) {
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  while (std::getline(in, line)) {
    if (!line.starts_with("| ")) continue;
    std::vector<std::string> cells;
    std::size_t at = 1;
    for (std::size_t bar; (bar = line.find(" |", at)) != std::string::npos; at = bar + 2)
      cells.push_back(trim(line.substr(at, bar - at)));
    if (cells.size() != 5) continue;  // the waits' tables have three columns
    bool named = false;
    for (std::size_t from = 0, comma; from <= cells[1].size(); from = comma + 2) {
      comma = cells[1].find(", ", from);
      if (comma == std::string::npos) comma = cells[1].size();
      if (trim(cells[1].substr(from, comma - from)) == program) named = true;
    }
    if (!named) continue;
    PageThread row;
    for (std::size_t open = cells[0].find('`'); open != std::string::npos; open = cells[0].find('`', open + 1)) {
      const auto close = cells[0].find('`', open + 1);
      if (close == std::string::npos) break;
      row.names.push_back(cells[0].substr(open + 1, close - open - 1));
      open = close;
    }
    char* end = nullptr;
    row.niceWithRight = static_cast<int>(std::strtol(cells[3].c_str(), &end, 10));
    if (end == cells[3].c_str()) continue;
    row.niceWithoutRight = row.niceWithRight;
    if (const auto paren = cells[3].find('('); paren != std::string::npos)
      row.niceWithoutRight = static_cast<int>(std::strtol(cells[3].c_str() + paren + 1, nullptr, 10));
    if (!row.names.empty()) out.push_back(std::move(row));
  }
  return out;
}

// What differs between the threads and the page's rows: each thread a row
// covers holds the row's nice value above `base`; with `othersAtBase`, every
// other thread holds `base` itself. One text per difference.
inline std::vector<std::string> differences(const std::vector<ProcessThread>& threads, const std::vector<PageThread>& rows,
                                            int base, bool mayRaise, bool othersAtBase) {
  std::vector<std::string> out;
  for (const auto& t : threads) {
    const PageThread* row = nullptr;
    for (const auto& r : rows)
      if (r.covers(t.name)) row = &r;
    if (!row && !othersAtBase) continue;
    const int want = base + (row ? (mayRaise ? row->niceWithRight : row->niceWithoutRight) : 0);
    if (t.nice != want)
      out.push_back(t.name + " (thread " + std::to_string(t.tid) + ") runs at nice " + std::to_string(t.nice) +
                    ", the page says " + std::to_string(want) + (row ? "" : " (a thread the page does not list)"));
  }
  return out;
}

// A readable list of the threads, for a failing expectation.
inline std::string describe(const std::vector<ProcessThread>& threads) {
  std::string s;
  for (const auto& t : threads) s += t.name + " (" + std::to_string(t.nice) + ") ";
  return s;
}

}  // namespace corvane::e2e
