#pragma once
// The one privileged run that installs the microphone driver and restarts the
// audio server: a shell script handed to the system's AppleScript runner, which
// runs it with administrator rights after the system's own prompt. Every path,
// requirement and id travels as a separate argument that the AppleScript quotes
// for the shell, never inside the script's text. Also the readers of what the
// run leaves behind: its progress file, its exit status and error text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Mic/MicInstall.h"

namespace corvane {

enum class MicDriverMode { install, restart };

namespace MicDriverModes {
std::string_view rawValue(MicDriverMode mode);
std::optional<MicDriverMode> from(std::string_view raw);
}  // namespace MicDriverModes

enum class MicPrivilegedStep { installing, restarting };

namespace MicPrivilegedSteps {
std::string_view rawValue(MicPrivilegedStep step);
MicInstallPhase phase(MicPrivilegedStep step);
}  // namespace MicPrivilegedSteps

struct MicPrivilegedOutcome {
  enum class Kind { failed, finished, cancelled, timedOut };
  Kind kind = Kind::failed;
  std::optional<int64_t> code;  // the exit number a failed run's error text carried

  static MicPrivilegedOutcome failed(std::optional<int64_t> code) { return {Kind::failed, code}; }
  static MicPrivilegedOutcome finished() { return {Kind::finished, std::nullopt}; }
  static MicPrivilegedOutcome cancelled() { return {Kind::cancelled, std::nullopt}; }
  static MicPrivilegedOutcome timedOut() { return {Kind::timedOut, std::nullopt}; }
  friend bool operator==(const MicPrivilegedOutcome& a, const MicPrivilegedOutcome& b) {
    return a.kind == b.kind && (a.kind != Kind::failed || a.code == b.code);
  }
};

struct MicPrivilegedRequest {
  MicDriverMode mode = MicDriverMode::install;
  std::string source;       // the driver bundle inside the application package
  std::string requirement;  // the code-signing requirement text
  bool operator==(const MicPrivilegedRequest&) const = default;
};

namespace MicDriverScript {
inline constexpr std::string_view destination = "/Library/Audio/Plug-Ins/HAL/WendrelAudio.driver";
inline constexpr std::string_view bundledPath = "Contents/Library/Audio/WendrelAudio.driver";
inline constexpr std::string_view osascript = "/usr/bin/osascript";
inline constexpr std::string_view prompt =
    "Wendrel Host wants to add its microphone, \xE2\x80\x9CWendrel\xE2\x80\x9D, to this Mac.";
inline constexpr int signatureExit = 10;
inline constexpr int copyExit = 11;
inline constexpr int audioExit = 12;
inline constexpr int cancelCode = -128;
inline constexpr double adminPatience = 300;  // seconds before the first step (the prompt)
inline constexpr double workPatience = 120;   // seconds once the first step is announced

// The script: $1 mode, $2 source, $3 requirement, $4 progress file, $5 owner's user id.
const std::string& shell();
// The seven lines of the AppleScript that quotes each argument and runs the script.
const std::vector<std::string>& appleScript();

std::vector<std::string> osascriptArguments(const MicPrivilegedRequest& request, const std::string& progress,
                                            uint32_t owner);
// The steps announced, each once, in the order first seen.
std::vector<MicPrivilegedStep> steps(std::string_view progressText);
// The number in parentheses that ends the text, if any.
std::optional<int64_t> errorCode(std::string_view message);
MicPrivilegedOutcome outcome(int32_t status, std::string_view message);
MicInstallReason reason(std::optional<int64_t> exitCode);
}  // namespace MicDriverScript

}  // namespace corvane
