#pragma once
// A private tmux server folder for one test, under a short path (a socket path holds at most
// 107 bytes), with its server killed and the folder removed afterwards, and a wait for
// conditions that gives up instead of hanging.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Terminal/TmuxServer.h"

namespace corvane::tmuxtest {

inline constexpr const char* systemTmux = "/usr/bin/tmux";

// Polls `ready` until it holds or `limit` passes; the caller asserts on the result.
inline bool waitUntil(const std::function<bool()>& ready, std::chrono::seconds limit = std::chrono::seconds(15)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct TmuxTestHome {
  std::filesystem::path root;
  std::filesystem::path support;
  Runtime runtime{2};
  std::shared_ptr<TmuxServer> server;
  std::optional<std::string> oldHome;

  TmuxTestHome() {
    char pattern[] = "/tmp/vt-XXXXXX";
    root = ::mkdtemp(pattern);
    support = root / "t";
    // The shells' home: a fresh folder, so no profile of the machine's user slows their start.
    if (const char* h = std::getenv("HOME")) oldHome = h;
    ::setenv("HOME", root.c_str(), 1);
    runtime.start();
  }
  std::shared_ptr<TmuxServer> make(std::string* failure = nullptr) {
    server = TmuxServer::forHost(systemTmux, support, runtime.context(), failure);
    return server;
  }
  ~TmuxTestHome() {
    if (server) server->killServer();
    // Control clients end with their server; give their threads a moment to report.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    runtime.stop();
    if (oldHome) {
      ::setenv("HOME", oldHome->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

}  // namespace corvane::tmuxtest
