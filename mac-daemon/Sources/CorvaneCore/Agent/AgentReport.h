#pragma once
// What the service manager says about one launch-agent job, read from the
// text its print command writes (standard output and error together). The
// reading is pure and knows nothing of which job was asked for.
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

struct AgentReport {
  enum class Kind { running, spawnFailed, notRegistered, notRunning, exitedCleanly };
  Kind kind = Kind::notRegistered;
  int32_t pid = 0;     // running
  std::string detail;  // spawnFailed

  static AgentReport running(int32_t pid) { return {Kind::running, pid, {}}; }
  static AgentReport spawnFailed(std::string detail) { return {Kind::spawnFailed, 0, std::move(detail)}; }
  static AgentReport notRegistered() { return {Kind::notRegistered, 0, {}}; }
  static AgentReport notRunning() { return {Kind::notRunning, 0, {}}; }
  static AgentReport exitedCleanly() { return {Kind::exitedCleanly, 0, {}}; }

  // Never fails: any text gives a state.
  static AgentReport parse(std::string_view output);

  friend bool operator==(const AgentReport&, const AgentReport&) = default;
};

}  // namespace corvane
