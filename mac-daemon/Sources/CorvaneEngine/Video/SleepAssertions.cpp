#include "CorvaneEngine/Video/SleepAssertions.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

extern char** environ;

namespace corvane {

std::optional<uint32_t> RecordingSleepAssertions::hold(const std::string& name) {
  std::lock_guard lock(m_);
  if (refusing_) {
    calls_.push_back({Call::Kind::hold, name, std::nullopt});
    return std::nullopt;
  }
  uint32_t id = next_++;
  held_[id] = name;
  calls_.push_back({Call::Kind::hold, name, id});
  return id;
}

void RecordingSleepAssertions::release(uint32_t id) {
  std::lock_guard lock(m_);
  held_.erase(id);
  calls_.push_back({Call::Kind::release, {}, id});
}

void RecordingSleepAssertions::setRefusing(bool refusing) {
  std::lock_guard lock(m_);
  refusing_ = refusing;
}

std::vector<RecordingSleepAssertions::Call> RecordingSleepAssertions::calls() const {
  std::lock_guard lock(m_);
  return calls_;
}

std::vector<uint32_t> RecordingSleepAssertions::held() const {
  std::lock_guard lock(m_);
  std::vector<uint32_t> out;
  for (const auto& [id, _] : held_) out.push_back(id);
  return out;
}

namespace {

class LogindSleepAssertions final : public SleepAssertions {
 public:
  static constexpr const char* tool = "/usr/bin/systemd-inhibit";
  static constexpr const char* systemBus = "/run/dbus/system_bus_socket";
  static constexpr int answerTimeoutMs = 3000;

  ~LogindSleepAssertions() override {
    std::lock_guard lock(m_);
    for (auto& [id, child] : children_) end(child);
  }

  std::optional<uint32_t> hold(const std::string& name) override {
    std::error_code ec;
    if (!std::filesystem::exists(tool, ec) || !std::filesystem::exists(systemBus, ec)) return std::nullopt;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return std::nullopt;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    std::string why = "--why=" + name;
    // The lock is held once the inner shell runs: it says so, then waits for
    // its input to close, which is how the assertion is released.
    const char* argv[] = {tool, "--what=idle", "--who=Vorn", why.c_str(), "--mode=block",
                          "/bin/sh", "-c", "echo held; exec cat >/dev/null", nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, tool, &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
      ::close(in[1]);
      ::close(out[0]);
      return std::nullopt;
    }
    Child child{pid, in[1]};
    bool held = answered(out[0]);
    ::close(out[0]);
    if (!held) {
      end(child);
      return std::nullopt;
    }
    std::lock_guard lock(m_);
    uint32_t id = next_++;
    children_[id] = child;
    return id;
  }

  void release(uint32_t id) override {
    std::lock_guard lock(m_);
    auto it = children_.find(id);
    if (it == children_.end()) return;
    end(it->second);
    children_.erase(it);
  }

 private:
  struct Child {
    pid_t pid = 0;
    int input = -1;
  };

  static bool answered(int fd) {
    pollfd p{fd, POLLIN, 0};
    int n = 0;
    do {
      n = ::poll(&p, 1, answerTimeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    char buf[8];
    ssize_t got = ::read(fd, buf, sizeof buf);
    return got >= 4 && std::string(buf, 4) == "held";
  }

  static void end(Child& c) {
    if (c.input >= 0) ::close(c.input);
    c.input = -1;
    if (c.pid > 0) {
      int status = 0;
      if (::waitpid(c.pid, &status, WNOHANG) == 0) {
        ::kill(c.pid, SIGTERM);
        ::waitpid(c.pid, &status, 0);
      }
    }
    c.pid = 0;
  }

  std::mutex m_;
  uint32_t next_ = 1;
  std::map<uint32_t, Child> children_;
};

}  // namespace

std::shared_ptr<SleepAssertions> makeSystemSleepAssertions() { return std::make_shared<LogindSleepAssertions>(); }

}  // namespace corvane
