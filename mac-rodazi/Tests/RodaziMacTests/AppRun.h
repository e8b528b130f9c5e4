#pragma once
// The built app started as the host starts it: a link on standard input (then
// closed), a home and log of its own, and waits with generous deadlines.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../../tests/e2e/ProgramRun.h"

namespace rodazi::apprun {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Started {
  pid_t pid = -1;
  int stderrFd = -1;
};

class AppRun : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("rodazi-program-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home);
    logFile = home / "viewer.log";
  }
  void TearDown() override { fs::remove_all(home); }

  // Starts `program` with `input` on standard input (then closed), in a home of its own.
  Started spawn(const std::string& input, const fs::path& program = RODAZI_MAC_PROGRAM) {
    int in[2], err[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(err), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(err[1], 2);
      ::close(in[0]);
      ::close(in[1]);
      ::close(err[0]);
      ::close(err[1]);
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("VORN_VIEWER_LOG", logFile.c_str(), 1);
      if (offscreen) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(err[1]);
    if (!input.empty()) EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(in[1]);
    return {pid, err[0]};
  }
  // The exit status within `limit`, or none (the process is then killed).
  static std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  static std::string drain(int fd) {
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
  }
  std::string log() const {
    std::ifstream f(logFile);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string link(pid_t hostPid, const std::string& extra = "") const {
    return R"({"token":"local-token","port":)" + std::to_string(refusing.port()) +
           R"(,"hostPid":)" + std::to_string(hostPid) + extra + "}";
  }

  // A small stand-in host: a child of this process that starts the app with
  // its own id in the link and then waits. The app, orphaned when the host is
  // killed, comes back to this process, which can then read its status.
  std::pair<pid_t, pid_t> startUnderHost() {
    EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    EXPECT_EQ(::pipe(report), 0);
    pid_t host = ::fork();
    if (host == 0) {
      ::close(report[0]);
      auto p = spawn(link(::getpid()));
      ::close(p.stderrFd);
      (void)!::write(report[1], &p.pid, sizeof p.pid);
      for (;;) ::pause();
    }
    ::close(report[1]);
    pid_t app = -1;
    EXPECT_EQ(::read(report[0], &app, sizeof app), static_cast<ssize_t>(sizeof app));
    ::close(report[0]);
    return {host, app};
  }

  fs::path home;
  fs::path logFile;
  // The port of the host in the link: a connection there is refused.
  corvane::e2e::RefusingPort refusing;
  bool offscreen = true;
};

}  // namespace rodazi::apprun
