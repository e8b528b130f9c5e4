#pragma once
// A fresh home for the host program: its first run (`--pairing-link`) writes
// the configuration, which is then set to listen on a free loopback port of
// its own, so tests running at once never meet on one port.
#include <boost/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace corvane::e2e
