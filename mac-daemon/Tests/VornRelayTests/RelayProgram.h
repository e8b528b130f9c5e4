#pragma once
// The built vorn-relay on loopback with a test authority's certificate, its
// log lines kept as it writes them.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RelayTestCa.h"

extern char** environ;

namespace relaytest {

struct RelayProgram {
  TestCa ca;
  pid_t pid = -1;
  FILE* err = nullptr;
  uint16_t port = 0;  // 0 when the relay did not start
  std::thread drain;
  std::mutex linesLock;
  std::vector<std::string> lines;

  // `extra` goes after the certificate, key and loopback ports.
  explicit RelayProgram(const std::string& program, const std::vector<std::string>& extra = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<std::string> args = {program,    "--cert",      ca.certFile,  "--key", ca.keyFile,
                                     "--listen", "127.0.0.1:0", "--udp-port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    err = ::fdopen(fds[0], "r");
    char line[512];
    // The first line names the port it got.
    while (err && std::fgets(line, sizeof line, err)) {
      std::string l(line);
      keep(l);
      auto at = l.find("https ");
      if (at != std::string::npos) {
        port = static_cast<uint16_t>(std::stoi(l.substr(at + 6)));
        break;
      }
    }
    // The relay goes on logging (and a sanitized build reports at exit): the
    // pipe is read to its end, so a full pipe never holds the relay's exit.
    if (err) drain = std::thread([this] {
      char rest[512];
      while (std::fgets(rest, sizeof rest, err)) keep(rest);
    });
  }
  ~RelayProgram() {
    if (pid > 0) ::kill(pid, SIGTERM);
    if (drain.joinable()) drain.join();
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    if (err) std::fclose(err);
  }
  RelayProgram(const RelayProgram&) = delete;
  RelayProgram& operator=(const RelayProgram&) = delete;

  std::string url() const { return "https://127.0.0.1:" + std::to_string(port) + "/"; }
  std::vector<std::string> log() {
    std::lock_guard g(linesLock);
    return lines;
  }
  // How many lines so far hold `text`.
  std::size_t count(const std::string& text) {
    std::size_t n = 0;
    for (const auto& l : log()) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  void keep(std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::lock_guard g(linesLock);
    lines.push_back(std::move(line));
  }
};

}  // namespace relaytest
