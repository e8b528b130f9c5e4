#pragma once
// A fresh home for the host program: its first run (`--pairing-link`) writes
// the configuration, which is then set to listen on a free loopback port of
// its own, so tests running at once never meet on one port.
#include <boost/json.hpp>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "ProgramRun.h"

namespace corvane::e2e {

struct HostHome {
  bool ready = false;
  std::string token;
  uint16_t port = 0;
};

inline std::filesystem::path hostConfigFile(const std::filesystem::path& home) {
  return home / "Library" / "Application Support" / "Vorn" / "config.json";
}

inline HostHome prepareHostHome(const std::string& program, const std::filesystem::path& home) {
  {
    ProgramRun link(program, home, {"--pairing-link"}, "link");
    if (link.exitCode() != 0) return {};
  }
  auto config = boost::json::parse(fileText(hostConfigFile(home))).as_object();
  HostHome prepared{true, std::string(config.at("token").as_string()), freeLoopbackPort()};
  config["port"] = prepared.port;
  std::ofstream(hostConfigFile(home), std::ios::binary | std::ios::trunc) << boost::json::serialize(config);
  return prepared;
}

// The host's pairing link as `--pairing-link` prints it, without the line's end, into `link`; the run's exit code.
inline int readPairingLink(const std::string& program, const std::filesystem::path& home, std::string& link) {
  ProgramRun run(program, home, {"--pairing-link"}, "link");
  const int code = run.exitCode();
  link = run.output();
  while (!link.empty() && (link.back() == '\n' || link.back() == '\r')) link.pop_back();
  return code;
}

// Removes a host's folder once its run ended. The assistant's worker may still write its last log lines
// for a moment after the host quit (it ends on its own), so a removal that meets a file appearing is
// tried again, for at most five seconds.
inline void removeHostFolder(const std::filesystem::path& folder) {
  for (int attempt = 0;; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!ec || attempt == 50) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// An empty folder under the system's temporary folder, anything left there by an earlier run removed.
inline std::filesystem::path freshFolder(const std::string& name) {
  const auto folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// Sets an existing configuration in `home` to a free loopback port of its own
// and to loopback only, so the pairing link names the one address this
// machine surely reaches; the port.
inline uint16_t listenOnLoopback(const std::filesystem::path& home) {
  auto config = boost::json::parse(fileText(hostConfigFile(home))).as_object();
  const uint16_t port = freeLoopbackPort();
  config["port"] = port;
  config["host"] = "127.0.0.1";
  std::ofstream(hostConfigFile(home), std::ios::binary | std::ios::trunc) << boost::json::serialize(config);
  return port;
}

// The socket of the tmux server the host in `home` runs its terminal sessions on.
inline std::filesystem::path hostTmuxSocket(const std::filesystem::path& home) {
  return home / "Library" / "Application Support" / "Vorn" / "tmux" / "s";
}

// The process id of that server, nothing when none answers on the socket.
inline std::optional<pid_t> hostTmuxPid(const std::filesystem::path& home) {
  if (!std::filesystem::exists(hostTmuxSocket(home))) return std::nullopt;
  ProgramRun asked("/usr/bin/tmux", home, {"-S", hostTmuxSocket(home).native(), "display-message", "-p", "#{pid}"},
                   "tmux-pid");
  if (asked.exitCode() != 0) return std::nullopt;
  try {
    return static_cast<pid_t>(std::stol(asked.output()));
  } catch (...) {
    return std::nullopt;
  }
}

// The host keeps its terminal sessions for the next start (a restarted host
// takes the same server over); a test's own server ends with its test. A
// server still waiting for a client that will never leave (one whose input
// another process of the run holds open) is ended by its process id.
inline void endHostTmux(const std::filesystem::path& home) {
  const auto pid = hostTmuxPid(home);
  if (!pid) return;
  ProgramRun ended("/usr/bin/tmux", home, {"-S", hostTmuxSocket(home).native(), "kill-server"}, "tmux-end");
  ended.exitCode();
  const auto proc = std::filesystem::path("/proc") / std::to_string(*pid);
  for (int i = 0; i < 100 && std::filesystem::exists(proc); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (std::filesystem::exists(proc)) ::kill(*pid, SIGKILL);
}

// Waits until the host takes connections on `port`, or has ended, or `limit` has passed; whether it takes them.
inline bool hostListens(ProgramRun& host, uint16_t port, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!acceptsOnLoopback(port) && !host.ended() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return acceptsOnLoopback(port);
}

// A copy of the host's package under `home`/Apps whose information file names
// `cloudUrl` as its cloud service and `authorityFile` as a certificate
// authority it also trusts; the copied program's path.
inline std::string packageWithCloud(const std::string& program, const std::filesystem::path& home,
                                    const std::string& cloudUrl, const std::filesystem::path& authorityFile) {
  namespace fs = std::filesystem;
  const fs::path built = fs::path(program).parent_path().parent_path().parent_path();
  const fs::path package = home / "Apps" / built.filename();
  fs::create_directories(package.parent_path());
  fs::copy(built, package, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  auto info = fileText(package / "Contents" / "Info.plist");
  info.replace(info.rfind("</dict>"), 7,
               "\t<key>VornCloudURL</key>\n\t<string>" + cloudUrl +
                   "</string>\n\t<key>VornExtraAuthorityFile</key>\n\t<string>" + authorityFile.string() +
                   "</string>\n</dict>");
  std::ofstream(package / "Contents" / "Info.plist", std::ios::binary | std::ios::trunc) << info;
  return (package / fs::relative(program, built)).string();
}

}  // namespace corvane::e2e
