// A stand-in for `systemctl` where no service manager answers (containers, CI
// running as root): it keeps the units' state in files and starts jobs itself,
// detached, so that the host's launch agents can be registered, printed and
// restarted the same way as under a real user manager.
//
// Understands: [--user|--system] [--now] [-p A,B | --property=A,B] with the
// verbs is-system-running, daemon-reload, enable, disable, is-enabled, show,
// start, stop, restart. Units are read from the user unit folder
// ($XDG_CONFIG_HOME/systemd/user or ~/.config/systemd/user) or, for --system,
// $VORN_SYSTEMCTL_SYSTEM_UNITS (else /etc/systemd/system). State lives in
// $VORN_SYSTEMCTL_STATE (else ~/.local/state/vorn-systemctl), one folder per
// scope; a job's output is appended to "<unit>.log" there.
//
// Knobs, one word a line in the state folder's file "knobs": "refuse:<verb>"
// makes that verb fail as a refused request; "spawn-fail" makes every start
// fail as a program that cannot be executed (status 203).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

fs::path home() { return env("HOME").empty() ? fs::path("/root") : fs::path(env("HOME")); }

struct Scope {
  bool user = true;
  fs::path units() const {
    if (!user) return env("VORN_SYSTEMCTL_SYSTEM_UNITS").empty() ? fs::path("/etc/systemd/system")
                                                                  : fs::path(env("VORN_SYSTEMCTL_SYSTEM_UNITS"));
    if (!env("XDG_CONFIG_HOME").empty()) return fs::path(env("XDG_CONFIG_HOME")) / "systemd" / "user";
    return home() / ".config" / "systemd" / "user";
  }
  fs::path root() const {
    return env("VORN_SYSTEMCTL_STATE").empty() ? home() / ".local" / "state" / "vorn-systemctl"
                                               : fs::path(env("VORN_SYSTEMCTL_STATE"));
  }
  fs::path state() const { return root() / (user ? "user" : "system"); }
};

std::set<std::string> knobs(const Scope& scope) {
  std::set<std::string> out;
  std::ifstream in(scope.root() / "knobs");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.insert(line);
  return out;
}

using State = std::map<std::string, std::string>;

State readState(const fs::path& file) {
  State s;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    auto at = line.find('=');
    if (at != std::string::npos) s[line.substr(0, at)] = line.substr(at + 1);
  }
  return s;
}

void writeState(const fs::path& file, const State& s) {
  auto temp = file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    for (const auto& [k, v] : s) out << k << '=' << v << '\n';
  }
  fs::rename(temp, file);
}

// Read-modify-write of one unit's state under the scope's lock.
class Locked {
 public:
  explicit Locked(const Scope& scope) {
    fs::create_directories(scope.state());
    fd_ = ::open((scope.state() / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~Locked() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

fs::path stateFile(const Scope& scope, const std::string& unit) { return scope.state() / (unit + ".state"); }

bool alive(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  std::getline(stat, all);
  auto close = all.rfind(')');
  return !(close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z');
}

long number(const State& s, const std::string& key) {
  auto found = s.find(key);
  if (found == s.end()) return 0;
  try {
    return std::stol(found->second);
  } catch (...) {
    return 0;
  }
}

// The words of a unit line as the manager splits them: double quotes group,
// backslash escapes, "%%" is one percent sign and "$$" one dollar sign.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c == '\\' && i + 1 < line.size()) word += line[++i];
      else if (c == '"') quoted = false;
      else if ((c == '%' || c == '$') && i + 1 < line.size() && line[i + 1] == c) word += line[++i];
      else word += c;
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (inWord) out.push_back(word), word.clear(), inWord = false;
      continue;
    }
    inWord = true;
    if (c == '"') quoted = true;
    else if (c == '\\' && i + 1 < line.size()) word += line[++i];
    else if ((c == '%' || c == '$') && i + 1 < line.size() && line[i + 1] == c) word += line[++i];
    else word += c;
  }
  if (inWord) out.push_back(word);
  return out;
}

struct Unit {
  std::vector<std::string> exec;
  std::vector<std::string> environment;
};

std::optional<Unit> readUnit(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  Unit unit;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ExecStart=", 0) == 0) unit.exec = words(line.substr(10));
    else if (line.rfind("Environment=", 0) == 0)
      for (auto& w : words(line.substr(12))) unit.environment.push_back(w);
  }
  return unit;
}

void stop(const Scope& scope, const std::string& unit) {
  pid_t group = 0, pid = 0;
  {
    Locked lock(scope);
    auto s = readState(stateFile(scope, unit));
    group = pid_t(number(s, "group"));
    pid = pid_t(number(s, "pid"));
    s["active"] = "0";
    s["stopping"] = "1";
    writeState(stateFile(scope, unit), s);
  }
  if (pid <= 0 || !alive(pid)) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100 && alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (alive(pid) && group > 0) ::kill(-group, SIGKILL);
  if (alive(pid)) ::kill(pid, SIGKILL);
}

// Starts the job detached: a supervisor in a session of its own runs it and
// records how it ended. Answers whether the program was executed.
bool spawn(const Scope& scope, const std::string& unitName, const Unit& unit, bool fail, std::string& why) {
  if (unit.exec.empty()) {
    why = "no ExecStart";
    return false;
  }
  int result[2], told[2];
  if (::pipe2(result, O_CLOEXEC) != 0 || ::pipe2(told, O_CLOEXEC) != 0) {
    why = std::strerror(errno);
    return false;
  }
  const auto log = scope.state() / (unitName + ".log");
  const pid_t supervisor = ::fork();
  if (supervisor < 0) {
    why = std::strerror(errno);
    return false;
  }
  if (supervisor == 0) {
    ::setsid();
    // Nothing of the caller's pipes may stay open here: the caller reads them to their end.
    int null = ::open("/dev/null", O_RDONLY);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    const long top = std::min<long>(::sysconf(_SC_OPEN_MAX), 65536);
    for (int fd = 3; fd < top; ++fd)
      if (fd != result[1] && fd != told[1]) ::close(fd);
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      std::vector<std::string> envText;
      for (const char* keep : {"HOME", "USER", "LOGNAME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "LANG",
                               "VORN_SYSTEMCTL", "VORN_SYSTEMCTL_STATE", "VORN_SYSTEMCTL_SYSTEM_UNITS"})
        if (!env(keep).empty()) envText.push_back(std::string(keep) + "=" + env(keep));
      envText.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
      for (const auto& e : unit.environment) envText.push_back(e);
      std::vector<char*> argv, envp;
      for (const auto& a : unit.exec) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      for (const auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      int error = ENOEXEC;
      if (!fail) {
        ::execve(argv[0], argv.data(), envp.data());
        error = errno;
      }
      (void)!::write(result[1], &error, sizeof error);
      ::_exit(203);
    }
    ::close(result[1]);
    (void)!::write(told[1], &job, sizeof job);
    ::close(told[1]);
    int status = 0;
    while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    Locked lock(scope);
    auto s = readState(stateFile(scope, unitName));
    if (number(s, "pid") == job) {
      s["active"] = "0";
      s["pid"] = "0";
      const bool exited = WIFEXITED(status);
      s["code"] = exited ? "1" : "2";
      s["status"] = std::to_string(exited ? WEXITSTATUS(status) : WTERMSIG(status));
      s["result"] = exited && WEXITSTATUS(status) == 0 ? "success" : exited ? "exit-code" : "signal";
      if (s["stopping"] == "1" && !exited) s["result"] = "success";
      writeState(stateFile(scope, unitName), s);
    }
    ::_exit(0);
  }
  ::close(result[1]);
  ::close(told[1]);
  pid_t job = 0;
  while (::read(told[0], &job, sizeof job) < 0 && errno == EINTR) {
  }
  ::close(told[0]);
  int error = 0;
  ssize_t got;
  while ((got = ::read(result[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(result[0]);
  {
    Locked lock(scope);
    auto s = readState(stateFile(scope, unitName));
    s["group"] = std::to_string(supervisor);
    s["stopping"] = "0";
    if (got > 0) {
      s["active"] = "0";
      s["pid"] = "0";
      s["code"] = "1";
      s["status"] = "203";
      s["result"] = "exit-code";
    } else {
      s["active"] = "1";
      s["pid"] = std::to_string(job);
      s["code"] = "0";
      s["status"] = "0";
      s["result"] = "success";
    }
    writeState(stateFile(scope, unitName), s);
  }
  ::waitpid(supervisor, nullptr, WNOHANG);
  if (got > 0) why = std::strerror(error);
  return got <= 0;
}

int refuse(const std::string& verb, const std::string& unit) {
  std::cerr << "Failed to " << verb << " unit" << (unit.empty() ? "" : " " + unit) << ": Access denied\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Scope scope;
  bool now = false;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--user") scope.user = true;
    else if (a == "--system") scope.user = false;
    else if (a == "--now") now = true;
    else if (a == "-p" && i + 1 < argc) ++i;
    else if (a.rfind("--property=", 0) == 0 || a == "--no-pager" || a == "-q" || a == "--quiet") continue;
    else rest.push_back(a);
  }
  if (rest.empty()) {
    std::cerr << "systemctl: a verb is needed\n";
    return 1;
  }
  const std::string verb = rest[0];
  const std::string unit = rest.size() > 1 ? rest[1] : "";
  const auto set = knobs(scope);
  if (set.contains("refuse:" + verb)) return refuse(verb, unit);
  std::error_code ignored;
  fs::create_directories(scope.state(), ignored);

  if (verb == "is-system-running") {
    std::cout << "running\n";
    return 0;
  }
  if (verb == "daemon-reload") return 0;
  if (unit.empty()) {
    std::cerr << "systemctl: " << verb << " needs a unit\n";
    return 1;
  }
  const auto unitFile = scope.units() / unit;
  const bool exists = fs::exists(unitFile, ignored);

  if (verb == "is-enabled") {
    if (!exists) {
      std::cerr << "Failed to get unit file state for " << unit << ": No such file or directory\n";
      return 1;
    }
    const bool on = readState(stateFile(scope, unit))["enabled"] == "1";
    std::cout << (on ? "enabled" : "disabled") << "\n";
    return on ? 0 : 1;
  }
  if (verb == "enable" || verb == "disable") {
    if (!exists) {
      std::cerr << "Failed to " << verb << " unit: Unit file " << unit << " does not exist.\n";
      return 1;
    }
    {
      Locked lock(scope);
      auto s = readState(stateFile(scope, unit));
      s["enabled"] = verb == "enable" ? "1" : "0";
      writeState(stateFile(scope, unit), s);
    }
    if (!now) return 0;
    if (verb == "disable") {
      stop(scope, unit);
      return 0;
    }
  }
  if (verb == "show") {
    auto s = readState(stateFile(scope, unit));
    pid_t pid = pid_t(number(s, "pid"));
    bool running = s["active"] == "1" && alive(pid);
    std::cout << "LoadState=" << (exists ? "loaded" : "not-found") << "\n"
              << "UnitFileState=" << (!exists ? "" : s["enabled"] == "1" ? "enabled" : "disabled") << "\n"
              << "ActiveState=" << (running ? "active" : s["result"] == "exit-code" ? "failed" : "inactive") << "\n"
              << "SubState=" << (running ? "running" : "dead") << "\n"
              << "MainPID=" << (running ? pid : 0) << "\n"
              << "ExecMainCode=" << (s["code"].empty() ? "0" : s["code"]) << "\n"
              << "ExecMainStatus=" << (s["status"].empty() ? "0" : s["status"]) << "\n"
              << "Result=" << (s["result"].empty() ? "success" : s["result"]) << "\n";
    return 0;
  }
  if (verb == "stop") {
    stop(scope, unit);
    return 0;
  }
  if (verb == "start" || verb == "restart" || verb == "enable") {
    auto parsed = exists ? readUnit(unitFile) : std::nullopt;
    if (!parsed) {
      std::cerr << "Failed to " << verb << " " << unit << ": Unit " << unit << " not found.\n";
      return 5;
    }
    auto s = readState(stateFile(scope, unit));
    if (verb == "start" && s["active"] == "1" && alive(pid_t(number(s, "pid")))) return 0;
    if (verb != "enable") stop(scope, unit);
    std::string why;
    if (!spawn(scope, unit, *parsed, set.contains("spawn-fail"), why)) {
      std::cerr << "Job for " << unit << " failed because of an unavailable resource or the program could not be "
                << "executed (" << why << ").\n";
      return 1;
    }
    return 0;
  }
  std::cerr << "systemctl: unknown verb " << verb << "\n";
  return 1;
}
