#pragma once
// Power assertions that keep the machine from idle sleep, behind a small
// interface so that they can be replaced.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class SleepAssertions {
 public:
  virtual ~SleepAssertions() = default;
  // Takes a named assertion; its identifier, or nothing when the system refuses.
  virtual std::optional<uint32_t> hold(const std::string& name) = 0;
  virtual void release(uint32_t id) = 0;
};

// Keeps a journal of every call; refuses on demand. For tests and the simulated Mac.
class RecordingSleepAssertions final : public SleepAssertions {
 public:
  struct Call {
    enum class Kind { hold, release } kind;
    std::string name;  // for hold
    std::optional<uint32_t> id;
    bool operator==(const Call&) const = default;
  };
  std::optional<uint32_t> hold(const std::string& name) override;
  void release(uint32_t id) override;

  void setRefusing(bool refusing);
  std::vector<Call> calls() const;
  std::vector<uint32_t> held() const;

 private:
  mutable std::mutex m_;
  bool refusing_ = false;
  uint32_t next_ = 1;
  std::vector<Call> calls_;
  std::map<uint32_t, std::string> held_;
};

// The machine's own facility: an idle inhibitor lock of the login manager
// (logind, through systemd-inhibit), held for as long as the assertion lives.
// Refuses when the login manager is not reachable.
std::shared_ptr<SleepAssertions> makeSystemSleepAssertions();

}  // namespace corvane
