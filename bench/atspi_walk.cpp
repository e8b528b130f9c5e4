// Walking a real app's accessibility tree through the AT-SPI binding against
// the bare libatspi calls it stands on, in the same run: the Qt test app with
// 500 labels in a grid (some 520 elements), on a virtual X server, a private
// session bus and the accessibility bus the program starts itself. Each walk
// reads every element's role, title and children, as the assistant's walker
// does. Target: the binding at most 1.3x the bare walk. The ratio is printed
// at the end.
#include <benchmark/benchmark.h>

#include <atspi/atspi.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/X11Windows.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

pid_t spawn(std::vector<std::string> args, int passFd = -1) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, 3);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool waitUntil(const std::function<bool()>& ok, std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < until) {
    if (ok()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ok();
}

// Role, title and children of every element, bare.
int bareWalk(AtspiAccessible* o) {
  int count = 1;
  benchmark::DoNotOptimize(atspi_accessible_get_role(o, nullptr));
  g_free(atspi_accessible_get_name(o, nullptr));
  const int n = atspi_accessible_get_child_count(o, nullptr);
  for (int i = 0; i < n; ++i)
    if (AtspiAccessible* c = atspi_accessible_get_child_at_index(o, i, nullptr)) {
      count += bareWalk(c);
      g_object_unref(c);
    }
  return count;
}

// Xvfb, the session bus, the accessibility bus and the app, for the whole run.
struct Desk {
  std::vector<pid_t> pids;
  pid_t app = -1;
  std::string display, dir, why;
  std::shared_ptr<platform::Accessibility> ax;
  boost::asio::io_context io;
  AtspiAccessible* bareApp = nullptr;

  Desk() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pids.push_back(spawn({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1512x982x24", "-nolisten", "tcp"}, fds[1]));
    ::close(fds[1]);
    char ch;
    std::string number;
    while (::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    ::close(fds[0]);
    if (number.empty()) {
      why = "Xvfb did not start";
      return;
    }
    display = ":" + number;
    ::setenv("DISPLAY", display.c_str(), 1);
    char tmp[] = "/tmp/vorn-atspi-bench-XXXXXX";
    dir = ::mkdtemp(tmp);
    const std::string address = "unix:path=" + dir + "/bus";
    pids.push_back(spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address}));
    if (!waitUntil([&] { return std::filesystem::exists(dir + "/bus"); }, 10s)) {
      why = "the session bus did not start";
      return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    pids.push_back(spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}));
    std::this_thread::sleep_for(500ms);
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    app = spawn({VORN_AX_TEST_APP, "--many", "500"});
    pids.push_back(app);
    auto x = platform::x11::X11Connection::open(io.get_executor(), display, &why);
    if (!x) return;
    ax = platform::x11::makeAtspiAccessibility(io.get_executor(), std::make_shared<platform::x11::X11Windows>(x), {},
                                               &why);
    if (!ax) return;
    // The app is ready once its grid is in its tree.
    const bool ready = waitUntil(
        [&] {
          AtspiAccessible* desktop = atspi_get_desktop(0);
          const int n = atspi_accessible_get_child_count(desktop, nullptr);
          for (int i = 0; i < n && !bareApp; ++i) {
            AtspiAccessible* a = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (a && pid_t(atspi_accessible_get_process_id(a, nullptr)) == app)
              bareApp = a;
            else if (a)
              g_object_unref(a);
          }
          g_object_unref(desktop);
          return bareApp && bareWalk(bareApp) > 500;
        },
        30s);
    if (!ready) why = "the test app did not publish its tree";
  }
  ~Desk() {
    ax.reset();
    for (auto it = pids.rbegin(); it != pids.rend(); ++it)
      if (*it > 0) {
        ::kill(*it, SIGTERM);
        ::waitpid(*it, nullptr, 0);
      }
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  bool ok() const { return why.empty() && ax && bareApp; }
};

Desk& desk() {
  static Desk d;
  return d;
}

// The same through the binding.
int boundWalk(platform::Accessibility& ax, const platform::AXElement& e) {
  int count = 1;
  benchmark::DoNotOptimize(ax.copyAttributeValue(e, platform::AX::role));
  benchmark::DoNotOptimize(ax.copyAttributeValue(e, platform::AX::title));
  auto kids = ax.copyAttributeValue(e, platform::AX::children);
  if (auto* list = std::get_if<std::vector<platform::AXElement>>(&kids.value))
    for (const auto& c : *list) count += boundWalk(ax, c);
  return count;
}

void BM_BareAtspiWalk(benchmark::State& state) {
  if (!desk().ok()) return state.SkipWithError(desk().why.c_str());
  int count = 0;
  for (auto _ : state) count = bareWalk(desk().bareApp);
  state.counters["elements"] = count;
}

void BM_BindingWalk(benchmark::State& state) {
  if (!desk().ok()) return state.SkipWithError(desk().why.c_str());
  int count = 0;
  const auto app = desk().ax->applicationElement(desk().app);
  for (auto _ : state) count = boundWalk(*desk().ax, app);
  state.counters["elements"] = count;
}

BENCHMARK(BM_BareAtspiWalk)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BindingWalk)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

std::map<std::string, double> perIteration;

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs)
      if (r.iterations > 0 && !r.error_occurred) perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = perIteration.find("BM_BindingWalk/min_time:2.000/real_time");
  auto b = perIteration.find("BM_BareAtspiWalk/min_time:2.000/real_time");
  const double ratio =
      a == perIteration.end() || b == perIteration.end() || b->second <= 0 ? -1.0 : a->second / b->second;
  std::printf("tree walk ratio (binding / bare libatspi): %.3f (target <= 1.3)\n", ratio);
  benchmark::Shutdown();
  return 0;
}
