// The built app as the host starts it: a link on standard input, its exit
// status and lines. Real processes, so every wait has a generous deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Started {
  pid_t pid = -1;
  int stderrFd = -1;
};

class RodaziMacProgramTest : public ::testing::Test {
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
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
  // A loopback port that nothing listens on.
  static int closedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
  }
  std::string link(pid_t hostPid, const std::string& extra = "") const {
    return R"({"token":"local-token","port":)" + std::to_string(closedPort()) +
           R"(,"hostPid":)" + std::to_string(hostPid) + extra + "}";
  }

  fs::path home;
  fs::path logFile;
};

struct RefusedLink {
  const char* name;
  std::string input;
};

TEST_F(RodaziMacProgramTest, WithoutAUsableLinkEndsWith64AndTheLine) {
  const RefusedLink cases[] = {
      {"empty input", ""},
      {"empty token", R"({"token":"","port":4820,"hostPid":1})"},
      {"hostPid 2^31", R"({"token":"t","port":4820,"hostPid":2147483648})"},
      {"port as text", R"({"token":"t","port":"4820","hostPid":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = spawn(c.input);
    EXPECT_EQ(waitExit(p.pid, 20s), 64);
    EXPECT_EQ(drain(p.stderrFd), "rodazi-mac: sem ligação com o host\n");
  }
  EXPECT_FALSE(fs::exists(logFile));
}

// Started by hand: the link is usable but names a process that is not the
// parent, so the app runs until its first watch, about 2 s in, and ends with 0.
TEST_F(RodaziMacProgramTest, ALinkWithExtraKeysOrNoFingerprintStartsAndLeavesWhenTheHostIsNotItsParent) {
  const std::string extras[] = {R"(,"fingerprint":null,"mode":"x")", ""};
  for (const auto& extra : extras) {
    SCOPED_TRACE(extra);
    auto begun = std::chrono::steady_clock::now();
    auto p = spawn(link(1, extra));
    EXPECT_EQ(waitExit(p.pid, 30s), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 1900ms);
    drain(p.stderrFd);
    auto lines = log();
    EXPECT_NE(lines.find("rodazi no mac · partida (host 1)"), std::string::npos) << lines;
    EXPECT_NE(lines.find("rodazi no mac · o host saiu · saindo"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("local-token"), std::string::npos) << "the token reached the log";
  }
}

TEST_F(RodaziMacProgramTest, WithoutTheKitsResourcesEndsWith65) {
  // The same program in a package that carries no bundle.
  auto package = home / "Rodazi.app";
  fs::create_directories(package / "Contents" / "MacOS");
  fs::copy_file(RODAZI_MAC_PROGRAM, package / "Contents" / "MacOS" / "RodaziMac");
  auto p = spawn(link(::getpid()), package / "Contents" / "MacOS" / "RodaziMac");
  EXPECT_EQ(waitExit(p.pid, 20s), 65);
  drain(p.stderrFd);
  EXPECT_NE(log().find("rodazi no mac · recursos do kit não encontrados · saindo"), std::string::npos) << log();
}

// The host is killed outright: the app, its child, notices and leaves.
TEST_F(RodaziMacProgramTest, LeavesWithZeroWhenTheHostIsKilled) {
  // The orphaned app comes to this process, which can then read its status.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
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
  ASSERT_EQ(::read(report[0], &app, sizeof app), static_cast<ssize_t>(sizeof app));
  ::close(report[0]);
  // Running and started: it has logged its start.
  auto until = std::chrono::steady_clock::now() + 30s;
  while (log().find("partida") == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  ASSERT_NE(log().find("rodazi no mac · partida (host " + std::to_string(host) + ")"), std::string::npos) << log();
  ::kill(host, SIGKILL);
  ::waitpid(host, nullptr, 0);
  auto killed = std::chrono::steady_clock::now();
  EXPECT_EQ(waitExit(app, 30s), 0);
  // Within one watch tick, with room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 15s);
  EXPECT_NE(log().find("rodazi no mac · o host saiu · saindo"), std::string::npos) << log();
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
