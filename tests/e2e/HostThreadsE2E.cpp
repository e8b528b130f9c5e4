// The built host program on a fresh home, its threads read from /proc: each
// thread that docs/threads.md lists for the host runs at the level the page
// gives it, and the threads an idle host always has are there.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/ThreadPriority.h"
#include "HostChildren.h"
#include "HostHome.h"
#include "ProcessThreads.h"
#include "ProgramRun.h"

// Each file keeps its names to itself: the files here build together.
namespace host_threads_e2e_unit {

using namespace corvane;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// A label as the thread shows it: a reverse-domain prefix ("com.maker.product.") left out, 15 bytes at
// most, as the host names its threads.
std::string threadNameOf(std::string label) {
  if (label.starts_with("com.")) {
    std::size_t cut = 0;
    for (int dots = 0; dots < 3 && cut != std::string::npos; ++dots) cut = label.find('.', cut + (dots ? 1 : 0));
    if (cut != std::string::npos && cut + 1 < label.size()) label = label.substr(cut + 1);
  }
  return label.substr(0, 15);
}

std::optional<QueuePriority> levelOf(const std::string& text) {
  if (text.starts_with("user-interactive")) return QueuePriority::userInteractive;
  if (text.starts_with("user-initiated")) return QueuePriority::userInitiated;
  if (text.starts_with("pool") || text.starts_with("default")) return QueuePriority::unspecified;
  if (text.starts_with("utility")) return QueuePriority::utility;
  if (text.starts_with("background")) return QueuePriority::background;
  return std::nullopt;
}

struct Row {
  std::string label;
  QueuePriority level;
  std::optional<int> niceAtZero;  // the page's nice value for a process whose own is 0
};

// The host's rows of the page's thread tables: a row whose program is "host", whose first cell starts
// with a label in backticks and whose level is one of the page's words. Rows of a thread that has no
// name of its own ("the pool") name none and are left out.
std::map<std::string, Row> hostRows(const fs::path& page) {
  std::map<std::string, Row> rows;
  std::ifstream in(page);
  std::string line;
  bool inThreads = false;
  while (std::getline(in, line)) {
    if (line.starts_with("## ")) inThreads = line.starts_with("## Threads");
    if (!inThreads || !line.starts_with("| `")) continue;
    std::vector<std::string> cells;
    std::stringstream s(line.substr(1));
    std::string cell;
    while (std::getline(s, cell, '|')) cells.push_back(trimmed(cell));
    if (cells.size() < 4 || cells[1] != "host") continue;
    const auto close = cells[0].find('`', 1);
    if (close == std::string::npos) continue;
    const auto level = levelOf(cells[2]);
    if (!level) continue;
    Row row{cells[0].substr(1, close - 1), *level, std::nullopt};
    try {
      row.niceAtZero = std::stoi(cells[3]);
    } catch (...) {
    }
    rows.emplace(threadNameOf(row.label), row);
  }
  return rows;
}

using Seen = e2e::ProcessThread;

}  // namespace

// The threads of an idle host that the engine and its input make at start, each at its level. Queues that
// come with work (an encoder's, a tab's) are checked whenever they show up, against the page.
TEST(HostThreadsE2E, EveryThreadThePageListsRunsAtItsLevelAndTheStartingOnesAreThere) {
  const auto rows = hostRows(fs::path(VORN_SOURCE_DIR) / "docs" / "threads.md");
  const std::vector<std::string> atStart{"vorn.vigia",        "vorn.conversations", "vorn.desk.push",
                                         "vorn.accessibility", "vorn.precision-touch", "vorn.text-caret",
                                         "vorn.agent-focus",  "com.qorm.vorn.text-read", "vorn.utility",
                                         "vorn.interact",     "com.qorm.vorn.input", "vorn.context-menu",
                                         "vorn.link-stats",   "vorn.links"};
  for (const auto& label : atStart)
    ASSERT_TRUE(rows.contains(threadNameOf(label))) << label << " has no row for the host in docs/threads.md";
  // The page's own nice values are those of a process at nice 0 that may raise a thread.
  for (const auto& [name, row] : rows)
    if (row.niceAtZero)
      EXPECT_EQ(*row.niceAtZero, ThreadPriority::niceFor(row.level, 0, true)) << row.label << " in docs/threads.md";

  const auto home = e2e::freshFolder("vt-" + std::to_string(::getpid()));
  const auto prepared = e2e::prepareHostHome(VORN_HOST_PROGRAM, home);
  ASSERT_TRUE(prepared.ready);
  {
    e2e::ProgramRun host(VORN_HOST_PROGRAM, home, {}, "host");
    ASSERT_TRUE(host.spawned());
    // Listening means the engine and its queues are up; the watchdog starts with the application.
    bool listening = false;
    for (auto giveUp = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < giveUp;) {
      if ((listening = e2e::acceptsOnLoopback(prepared.port))) break;
      ASSERT_FALSE(host.ended()) << host.errors();
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(listening) << host.errors();
    // The host's own nice value, which its levels sit around, is that of its first thread.
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(host.pid()));
    ASSERT_EQ(errno, 0);
    // The host may raise a thread above its own value exactly when this test may: same user, same limits.
    const bool mayRaise = ThreadPriority::mayRaise();

    auto namesOf = [](const std::vector<Seen>& threads) {
      std::set<std::string> names;
      for (const auto& t : threads) names.insert(t.name);
      return names;
    };
    const auto seen = e2e::threadsOnceThey(
        host.pid(),
        [&](const std::vector<Seen>& threads) {
          const auto names = namesOf(threads);
          for (const auto& label : atStart)
            if (!names.contains(threadNameOf(label))) return false;
          return true;
        },
        20s);
    const auto present = namesOf(seen);
    std::string names;
    for (const auto& t : seen) names += t.name + " (" + std::to_string(t.nice) + ") ";
    for (const auto& label : atStart) EXPECT_TRUE(present.contains(threadNameOf(label))) << label << ": " << names;
    std::size_t checked = 0;
    for (const auto& t : seen) {
      const auto row = rows.find(t.name);
      if (row == rows.end()) continue;
      ++checked;
      EXPECT_EQ(t.nice, ThreadPriority::niceFor(row->second.level, own, mayRaise))
          << row->second.label << " (host at nice " << own << ")";
    }
    EXPECT_GE(checked, atStart.size());
    host.signalProgram(SIGTERM);
    EXPECT_TRUE(host.wait(30s).has_value());
  }
  e2e::endHostTmux(home);
  e2e::removeHostFolder(home);
}

}  // namespace host_threads_e2e_unit
