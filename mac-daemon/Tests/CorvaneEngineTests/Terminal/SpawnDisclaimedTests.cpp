#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "CorvaneCore/Files.h"
#include "CorvanePrivate/Spawn/SpawnDisclaimed.h"

namespace {
int32_t spawnShell(const std::string& script, std::vector<std::string> env, int* status) {
  std::vector<std::string> args = {"/bin/sh", "-c", script};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  return CorvaneSpawnDisclaimed("/bin/sh", argv.data(), envp.data(), status);
}
}  // namespace

TEST(SpawnDisclaimed, StatusEnvironmentNullStreamsAndDefaultSignals) {
  char pattern[] = "/tmp/vs-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(pattern);
  auto report = dir / "r";
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGUSR1, &ignore, &old);
  int status = -1;
  int32_t pid = spawnShell(
      "{ echo \"$ONLY\"; readlink /proc/self/fd/0 /proc/self/fd/1 /proc/self/fd/2; grep SigIgn /proc/self/status; "
      "} > " + report.string() + "; exit 4",
      {"ONLY=yes"}, &status);
  sigaction(SIGUSR1, &old, nullptr);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  auto text = corvane::Files::read(report);
  ASSERT_TRUE(text);
  // fd 1 of the group is the report file; standard input and error are the null device.
  EXPECT_TRUE(text->starts_with("yes\n/dev/null\n" + report.string() + "\n/dev/null\n")) << *text;
  // SIGUSR1 (bit 10) ignored by the host is at its default in the helper.
  auto at = text->find("SigIgn:\t");
  ASSERT_NE(at, std::string::npos);
  unsigned long long ignored = std::stoull(text->substr(at + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGUSR1 - 1)), 0u);

  errno = 0;
  std::vector<char*> none = {nullptr};
  char missing[] = "/no/such/program";
  char* argv[] = {missing, nullptr};
  EXPECT_EQ(CorvaneSpawnDisclaimed(missing, argv, none.data(), &status), -1);
  EXPECT_EQ(errno, ENOENT);
  std::filesystem::remove_all(dir);
}
