#pragma once
// Which running copies of an app a device's quit request may end. Several
// copies of one app can run at once and quitting the wrong one loses work, so
// the request is refused unless it names a copy or there is only one.
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

struct QuitChoice {
  enum class Kind { quit, ambiguous, notACopy, none };
  Kind kind = Kind::none;
  // `quit`: the processes to quit; `ambiguous`: every copy, none to quit;
  // `notACopy`: the one process that owns the named window; `none`: empty.
  std::vector<int32_t> pids;

  static QuitChoice quit(std::vector<int32_t> pids) { return {Kind::quit, std::move(pids)}; }
  static QuitChoice ambiguous(std::vector<int32_t> pids) { return {Kind::ambiguous, std::move(pids)}; }
  static QuitChoice notACopy(int32_t pid) { return {Kind::notACopy, {pid}}; }
  static QuitChoice nothing() { return {Kind::none, {}}; }

  bool operator==(const QuitChoice&) const = default;
};

struct QuitPlan {
  // `instances`: the app's running copies in the order they were found; `pid`:
  // the owner of the named window, absent when none was named or it was not found.
  static QuitChoice choose(const std::vector<int32_t>& instances, std::optional<int32_t> pid);
};

}  // namespace corvane
