#include "CorvaneCore/Mic/MicDriverScript.h"

#include <algorithm>
#include <charconv>

namespace corvane {

namespace {

// Built from the constants so the script and the host never disagree on a path or a number.
std::string micShellText() {
  const std::string destination(MicDriverScript::destination);
  const auto copy = std::to_string(MicDriverScript::copyExit);
  const auto signature = std::to_string(MicDriverScript::signatureExit);
  const auto audio = std::to_string(MicDriverScript::audioExit);
  std::string s;
  s += "mode=\"$1\"; source=\"$2\"; requirement=\"$3\"; progress=\"$4\"; owner=\"$5\"\n";
  s += "destination='" + destination + "'\n";
  s += R"(note() { /usr/bin/sudo -n -u "#$owner" /bin/sh -c 'printf "%s\n" "$1" >> "$2"' note "$1" "$progress" >/dev/null 2>&1 || true; })"
       "\n";
  s += "case \"$mode\" in install|restart) ;; *) exit " + copy + " ;; esac\n";
  s += "if [ \"$mode\" = install ]; then\n";
  s += "  note installing\n";
  s += "  /bin/mkdir -p \"$(/usr/bin/dirname \"$destination\")\" || exit " + copy + "\n";
  s += "  work=\"$(/usr/bin/mktemp -d /private/var/tmp/wendrel-mic.XXXXXX)\" || exit " + copy + "\n";
  s += "  /usr/bin/ditto --noqtn \"$source\" \"$work/driver\" || { /bin/rm -rf \"$work\"; exit " + copy + "; }\n";
  s += "  /usr/bin/codesign --verify --strict -R \"=$requirement\" \"$work/driver\" || { /bin/rm -rf \"$work\"; exit " +
       signature + "; }\n";
  s += "  /usr/sbin/chown -R root:wheel \"$work/driver\" && /bin/chmod -R go-w \"$work/driver\" || { /bin/rm -rf "
       "\"$work\"; exit " +
       copy + "; }\n";
  s += "  /bin/rm -rf \"$destination.previous\"\n";
  s += "  if [ -e \"$destination\" ]; then /bin/mv \"$destination\" \"$destination.previous\" || { /bin/rm -rf "
       "\"$work\"; exit " +
       copy + "; }; fi\n";
  s += "  if ! /bin/mv \"$work/driver\" \"$destination\"; then\n";
  s += "    [ -e \"$destination.previous\" ] && /bin/mv \"$destination.previous\" \"$destination\"\n";
  s += "    /bin/rm -rf \"$work\"\n";
  s += "    exit " + copy + "\n";
  s += "  fi\n";
  s += "  /bin/rm -rf \"$destination.previous\" \"$work\"\n";
  s += "fi\n";
  s += "note restarting\n";
  s += "/bin/launchctl kickstart -k system/com.apple.audio.coreaudiod >/dev/null 2>&1 || /usr/bin/killall coreaudiod "
       ">/dev/null 2>&1 || exit " +
       audio + "\n";
  s += "exit 0";
  return s;
}

bool micIsLineBreakAt(std::string_view s, std::size_t at, std::size_t& length) {
  const auto b = [&](std::size_t i) { return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0u; };
  if (b(0) == '\n' || b(0) == '\r' || b(0) == '\v' || b(0) == '\f') {
    length = (b(0) == '\r' && b(1) == '\n') ? 2 : 1;
    return true;
  }
  if (b(0) == 0xC2 && b(1) == 0x85) {  // next line
    length = 2;
    return true;
  }
  if (b(0) == 0xE2 && b(1) == 0x80 && (b(2) == 0xA8 || b(2) == 0xA9)) {  // line and paragraph separators
    length = 3;
    return true;
  }
  return false;
}

std::optional<int64_t> micSignedDecimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? -value : value;
}

// Blanks and line breaks at both ends.
std::string_view micTrimAll(std::string_view s) {
  while (true) {
    const auto before = s.size();
    s = MicText::trimmingBlanks(s);
    std::size_t n = 0;
    while (!s.empty() && micIsLineBreakAt(s, 0, n)) s.remove_prefix(n);
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
      if (micIsLineBreakAt(s, s.size() - back, n) && n == back) {
        s.remove_suffix(back);
        break;
      }
    }
    if (s.size() == before) return s;
  }
}

}  // namespace

std::string_view MicDriverModes::rawValue(MicDriverMode mode) {
  return mode == MicDriverMode::install ? "install" : "restart";
}

std::optional<MicDriverMode> MicDriverModes::from(std::string_view raw) {
  if (raw == "install") return MicDriverMode::install;
  if (raw == "restart") return MicDriverMode::restart;
  return std::nullopt;
}

std::string_view MicPrivilegedSteps::rawValue(MicPrivilegedStep step) {
  return step == MicPrivilegedStep::installing ? "installing" : "restarting";
}

MicInstallPhase MicPrivilegedSteps::phase(MicPrivilegedStep step) {
  return step == MicPrivilegedStep::installing ? MicInstallPhase::installing : MicInstallPhase::restartingAudio;
}

const std::string& MicDriverScript::shell() {
  static const std::string text = micShellText();
  return text;
}

const std::vector<std::string>& MicDriverScript::appleScript() {
  static const std::vector<std::string> lines{
      "on run argv",
      "set command to \"/bin/sh -c \" & quoted form of (item 1 of argv) & \" wendrel\"",
      "repeat with i from 2 to (count of argv) - 1",
      "set command to command & \" \" & quoted form of (item i of argv)",
      "end repeat",
      "do shell script command with prompt (item -1 of argv) with administrator privileges",
      "end run",
  };
  return lines;
}

std::vector<std::string> MicDriverScript::osascriptArguments(const MicPrivilegedRequest& request,
                                                             const std::string& progress, uint32_t owner) {
  std::vector<std::string> out;
  for (const auto& line : appleScript()) {
    out.emplace_back("-e");
    out.push_back(line);
  }
  out.push_back(shell());
  out.emplace_back(MicDriverModes::rawValue(request.mode));
  out.push_back(request.source);
  out.push_back(request.requirement);
  out.push_back(progress);
  out.push_back(std::to_string(owner));
  out.emplace_back(prompt);
  return out;
}

std::vector<MicPrivilegedStep> MicDriverScript::steps(std::string_view text) {
  std::vector<MicPrivilegedStep> out;
  auto take = [&](std::string_view line) {
    line = MicText::trimmingBlanks(line);
    std::optional<MicPrivilegedStep> step;
    if (line == "installing") step = MicPrivilegedStep::installing;
    if (line == "restarting") step = MicPrivilegedStep::restarting;
    if (step && std::find(out.begin(), out.end(), *step) == out.end()) out.push_back(*step);
  };
  std::size_t start = 0, at = 0, n = 0;
  while (at < text.size()) {
    if (micIsLineBreakAt(text, at, n)) {
      take(text.substr(start, at - start));
      at += n;
      start = at;
    } else {
      ++at;
    }
  }
  take(text.substr(start));
  return out;
}

std::optional<int64_t> MicDriverScript::errorCode(std::string_view message) {
  const auto text = micTrimAll(message);
  if (text.empty() || text.back() != ')') return std::nullopt;
  const auto open = text.rfind('(');
  if (open == std::string_view::npos) return std::nullopt;
  return micSignedDecimal(text.substr(open + 1, text.size() - 1 - (open + 1)));
}

MicPrivilegedOutcome MicDriverScript::outcome(int32_t status, std::string_view message) {
  if (status == 0) return MicPrivilegedOutcome::finished();
  const auto code = errorCode(message);
  if (code == cancelCode) return MicPrivilegedOutcome::cancelled();
  return MicPrivilegedOutcome::failed(code);
}

MicInstallReason MicDriverScript::reason(std::optional<int64_t> exitCode) {
  if (exitCode == signatureExit) return MicInstallReason::signature;
  if (exitCode == audioExit) return MicInstallReason::audio;
  return MicInstallReason::install;
}

}  // namespace corvane
