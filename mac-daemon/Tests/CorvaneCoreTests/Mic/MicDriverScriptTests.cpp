#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "CorvaneCore/Mic/MicDriverScript.h"

namespace mic_driver_script_tests {

using namespace corvane;
using Outcome = MicPrivilegedOutcome;
using Step = MicPrivilegedStep;

constexpr const char* expectedShell =
    R"SH(mode="$1"; source="$2"; requirement="$3"; progress="$4"; owner="$5"
destination='/Library/Audio/Plug-Ins/HAL/WendrelAudio.driver'
note() { /usr/bin/sudo -n -u "#$owner" /bin/sh -c 'printf "%s\n" "$1" >> "$2"' note "$1" "$progress" >/dev/null 2>&1 || true; }
case "$mode" in install|restart) ;; *) exit 11 ;; esac
if [ "$mode" = install ]; then
  note installing
  /bin/mkdir -p "$(/usr/bin/dirname "$destination")" || exit 11
  work="$(/usr/bin/mktemp -d /private/var/tmp/wendrel-mic.XXXXXX)" || exit 11
  /usr/bin/ditto --noqtn "$source" "$work/driver" || { /bin/rm -rf "$work"; exit 11; }
  /usr/bin/codesign --verify --strict -R "=$requirement" "$work/driver" || { /bin/rm -rf "$work"; exit 10; }
  /usr/sbin/chown -R root:wheel "$work/driver" && /bin/chmod -R go-w "$work/driver" || { /bin/rm -rf "$work"; exit 11; }
  /bin/rm -rf "$destination.previous"
  if [ -e "$destination" ]; then /bin/mv "$destination" "$destination.previous" || { /bin/rm -rf "$work"; exit 11; }; fi
  if ! /bin/mv "$work/driver" "$destination"; then
    [ -e "$destination.previous" ] && /bin/mv "$destination.previous" "$destination"
    /bin/rm -rf "$work"
    exit 11
  fi
  /bin/rm -rf "$destination.previous" "$work"
fi
note restarting
/bin/launchctl kickstart -k system/com.apple.audio.coreaudiod >/dev/null 2>&1 || /usr/bin/killall coreaudiod >/dev/null 2>&1 || exit 12
exit 0)SH";

TEST(MicDriverScript, TextsAreExact) {
  EXPECT_EQ(MicDriverScript::shell(), expectedShell);
  const std::vector<std::string> lines{
      "on run argv",
      R"(set command to "/bin/sh -c " & quoted form of (item 1 of argv) & " wendrel")",
      "repeat with i from 2 to (count of argv) - 1",
      R"(set command to command & " " & quoted form of (item i of argv))",
      "end repeat",
      "do shell script command with prompt (item -1 of argv) with administrator privileges",
      "end run",
  };
  EXPECT_EQ(MicDriverScript::appleScript(), lines);
  EXPECT_EQ(MicDriverScript::prompt, "Wendrel Host wants to add its microphone, \u201CWendrel\u201D, to this Mac.");
}

TEST(MicDriverScript, TheShellAcceptsTheScript) {
  const auto file = std::filesystem::temp_directory_path() / ("mic-script-" + std::to_string(::getpid()) + ".sh");
  std::ofstream(file) << MicDriverScript::shell();
  const std::string command = "/bin/sh -n '" + file.string() + "'";
  const int status = std::system(command.c_str());
  std::filesystem::remove(file);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MicDriverScript, ArgumentsKeepEveryValueApart) {
  const MicPrivilegedRequest request{MicDriverMode::restart, "/App's/driver", "anchor \"x\"; rm -rf /"};
  const auto args = MicDriverScript::osascriptArguments(request, "/tmp/p/progress", 501);
  ASSERT_EQ(args.size(), 21u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(args[2 * i], "-e");
    EXPECT_EQ(args[2 * i + 1], MicDriverScript::appleScript()[i]);
  }
  EXPECT_EQ(args[14], MicDriverScript::shell());
  EXPECT_EQ(args[15], "restart");
  EXPECT_EQ(args[16], "/App's/driver");
  EXPECT_EQ(args[17], "anchor \"x\"; rm -rf /");
  EXPECT_EQ(args[18], "/tmp/p/progress");
  EXPECT_EQ(args[19], "501");
  EXPECT_EQ(args[20], MicDriverScript::prompt);
  // Nothing of the request is written into the script itself.
  EXPECT_EQ(MicDriverScript::shell().find("App's"), std::string::npos);
}

TEST(MicDriverScript, ProgressLines) {
  using Steps = std::vector<Step>;
  struct Row {
    const char* text;
    Steps steps;
  } rows[] = {
      {"installing\ninstalling\n  restarting\t\ndone\n", {Step::installing, Step::restarting}},
      {"restarting\n", {Step::restarting}},
      {"restarting\r\ninstalling", {Step::restarting, Step::installing}},
      {"installing\xE2\x80\xA8restarting", {Step::installing, Step::restarting}},
      {"install ing\nRestarting\n", {}},
      {"", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(MicDriverScript::steps(r.text), r.steps) << r.text;
  EXPECT_EQ(MicPrivilegedSteps::phase(Step::restarting), MicInstallPhase::restartingAudio);
}

TEST(MicDriverScript, OutcomesAndReasons) {
  struct Row {
    int32_t status;
    const char* message;
    Outcome outcome;
    MicInstallReason reason;
  } rows[] = {
      {0, "something (-128)", Outcome::finished(), MicInstallReason::install},
      {1, "execution error: User canceled. (-128)\n", Outcome::cancelled(), MicInstallReason::install},
      {1, "execution error: (10)", Outcome::failed(10), MicInstallReason::signature},
      {1, "execution error: (12)", Outcome::failed(12), MicInstallReason::audio},
      {1, "execution error: (11)", Outcome::failed(11), MicInstallReason::install},
      {1, "execution error: (7)", Outcome::failed(7), MicInstallReason::install},
      {1, "execution error ()", Outcome::failed(std::nullopt), MicInstallReason::install},
      {1, "no parentheses at all", Outcome::failed(std::nullopt), MicInstallReason::install},
      {1, "letters (abc)", Outcome::failed(std::nullopt), MicInstallReason::install},
      {1, "", Outcome::failed(std::nullopt), MicInstallReason::install},
  };
  for (const auto& r : rows) {
    const auto outcome = MicDriverScript::outcome(r.status, r.message);
    EXPECT_EQ(outcome, r.outcome) << r.message;
    if (outcome.kind == Outcome::Kind::failed) EXPECT_EQ(MicDriverScript::reason(outcome.code), r.reason) << r.message;
  }
  EXPECT_EQ(MicDriverScript::errorCode("x (1) (2)"), 2);
  EXPECT_EQ(MicDriverScript::errorCode("x (+3)\n\t "), 3);
  EXPECT_EQ(MicDriverScript::errorCode("x (2) y"), std::nullopt);
  EXPECT_EQ(MicDriverScript::reason(std::nullopt), MicInstallReason::install);
}

}  // namespace mic_driver_script_tests
