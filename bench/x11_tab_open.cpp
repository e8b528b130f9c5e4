// Opening a window as a tab on an ordinary Linux desktop, as a device asks for
// it: the built host (--platform x11) on an Xvfb screen the size of its one
// monitor (1512x982, openbox, no room for a virtual display), a paired tethra,
// and a fresh xterm each round. Timed (manual time): from the device's request
// to the first picture, as the host's own open line measures it ("abrir
// 'xterm': ... total N ms"); counted besides: the whole `tethra tab` run (its
// connection, the open, the first picture decoded and saved). Target: under
// 1 s. Run by hand: bench_x11_tab_open.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HostProcess.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child in a process group of its own, its output into `out` (nothing: /dev/null), killed with its group.
struct Child {
  pid_t pid = -1;
  Child() = default;
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out = "",
        int passFd = -1) {
    std::vector<std::string> all;
    for (char** e = environ; *e; ++e) all.emplace_back(*e);
    for (const auto& extra : env) {
      const auto key = extra.substr(0, extra.find('=') + 1);
      std::erase_if(all, [&](const std::string& v) { return v.rfind(key, 0) == 0; });
      all.push_back(extra);
    }
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : all) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    if (::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  Child(Child&& o) noexcept : pid(std::exchange(o.pid, -1)) {}
  Child& operator=(Child&& o) noexcept {
    std::swap(pid, o.pid);
    return *this;
  }
  ~Child() { stop(); }
  int wait() {
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void stop() {
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// The desktop, the host and a paired device, for the whole run.
struct Rig {
  fs::path home;
  std::string display, failure;
  std::vector<std::string> env;
  Child server, windowManager, host;
  int runs = 0;

  Rig() {
    home = fs::temp_directory_path() / ("vorn-bench-tab-" + std::to_string(::getpid()));
    fs::create_directories(home);
    int fds[2];
    if (::pipe(fds) != 0) return;
    server = Child({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1512x982x24", "-nolisten", "tcp", "-noreset"},
                   {}, "", fds[1]);
    ::close(fds[1]);
    std::string number;
    char ch;
    while (::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    ::close(fds[0]);
    if (number.empty()) {
      failure = "Xvfb did not start";
      return;
    }
    display = ":" + number;
    env = {"DISPLAY=" + display, "HOME=" + home.string(), "CORVANE_HEADLESS=1"};
    windowManager = Child({"/usr/bin/openbox", "--sm-disable"}, env);
    std::this_thread::sleep_for(1s);
    // The first call makes the host's home; its port then goes to a free one on loopback.
    if (run({VORN_HOST_PROGRAM, "--pairing-link"}) != 0) {
      failure = "the host made no pairing link";
      return;
    }
    const fs::path config = home / "Library/Application Support/Vorn/config.json";
    auto settings = boost::json::parse(fileText(config)).as_object();
    const uint16_t port = freePort();
    settings["port"] = port;
    settings["host"] = "127.0.0.1";
    std::ofstream(config, std::ios::trunc) << boost::json::serialize(settings);
    host = Child({VORN_HOST_PROGRAM, "--platform", "x11"}, env);
    for (int look = 0; look < 300; ++look) {
      const int fd = bench_host::connectLoopback(port);
      if (fd >= 0) {
        ::close(fd);
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    const fs::path link = home / "link.txt";
    if (run({VORN_HOST_PROGRAM, "--pairing-link"}, link) != 0 ||
        run({VORN_TETHRA_PROGRAM, "pair", lastLine(fileText(link)), "--yes"}) != 0)
      failure = "the device could not pair";
  }
  ~Rig() {
    host.stop();
    windowManager.stop();
    server.stop();
    fs::remove_all(home);
  }

  static uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    ::close(fd);
    return ntohs(addr.sin_port);
  }
  static std::string lastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  }
  int run(const std::vector<std::string>& args, const fs::path& out = {}) {
    Child c(args, env, out.string());
    return c.wait();
  }
  std::string hostLog() const { return fileText(home / "Library/Logs/MacCorvane.log"); }
};

Rig& rig() {
  static Rig r;
  return r;
}

// The "total N ms" of the host's open lines, in order.
std::vector<double> openTotals(const std::string& log) {
  std::vector<double> out;
  static const std::regex line("abrir '[^']*': [^\n]* total ([0-9]+) ms");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) out.push_back(std::stod((*it)[1]));
  return out;
}

void BM_X11TabOpen(benchmark::State& state) {
  auto& r = rig();
  if (!r.failure.empty()) {
    state.SkipWithError(r.failure.c_str());
    return;
  }
  double wholeRuns = 0;
  for (auto _ : state) {
    const std::string title = "bench-xterm-" + std::to_string(++r.runs);
    Child xterm({"/usr/bin/xterm", "-T", title, "-geometry", "60x14+100+80"}, r.env);
    // The window as the device is offered it.
    std::string windowId;
    const fs::path listing = r.home / "windows.txt";
    const std::regex listed("window ([0-9]+): xterm — " + title + "\n");
    for (int look = 0; look < 100 && windowId.empty(); ++look) {
      if (r.run({VORN_TETHRA_PROGRAM, "connect", "--windows"}, listing) == 0) {
        std::smatch m;
        const std::string text = fileText(listing);
        if (std::regex_search(text, m, listed)) windowId = m[1];
      }
      if (windowId.empty()) std::this_thread::sleep_for(100ms);
    }
    if (windowId.empty()) {
      state.SkipWithError("the xterm was not offered");
      return;
    }
    const size_t before = openTotals(r.hostLog()).size();
    const auto began = std::chrono::steady_clock::now();
    const int exit = r.run({VORN_TETHRA_PROGRAM, "tab", windowId, "--png", (r.home / "tab.png").string()});
    wholeRuns += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::vector<double> totals;
    for (int look = 0; look < 50 && (totals = openTotals(r.hostLog())).size() <= before; ++look)
      std::this_thread::sleep_for(20ms);
    if (exit != 0 || totals.size() <= before) {
      state.SkipWithError("the tab did not open");
      return;
    }
    state.SetIterationTime(totals.back() / 1000.0);
    xterm.stop();
  }
  state.counters["tethra_tab_s"] = benchmark::Counter(wholeRuns / double(state.iterations()));
}
BENCHMARK(BM_X11TabOpen)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
