#pragma once
// How many log lines one device's refused requests may write. A device sending
// refused requests by the million would otherwise roll the whole log within
// seconds and take the record of what it did with it. Each device has a burst of
// lines, earned back at one line per interval; the lines left out are counted, and
// the count is written in their place before that device's next line (or when its
// link goes), so the log keeps both the first lines and how much was left out.
//
// A pure value: the caller keeps it under its own lock and passes the time in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "CorvaneCore/HostClock.h"

namespace corvane {

class RefusalLines {
 public:
  static constexpr int64_t burst = 100;
  static constexpr HostClock::duration earnBack = std::chrono::seconds(10);
  // Devices tracked at most; past it the ones with nothing to tell are forgotten first.
  static constexpr std::size_t maxDevices = 1'024;

  struct Turn {
    bool write = false;
    // Lines of this device left out before this one, to be told before it (0: none).
    int64_t omitted = 0;
  };
  Turn admit(const std::string& device, HostClock::time_point now);
  // Whether `device` may write a line now, spending nothing (a device not tracked yet may).
  bool mayWrite(const std::string& device, HostClock::time_point now);
  // The lines of `device` left out and not told yet; they count as told afterwards.
  int64_t takeOmitted(const std::string& device);
  // The same when the device may write a line now, the count's own line spending it; else 0 and
  // the count waits for a later line. A device whose links come and go by the thousand would
  // otherwise write a count line for each.
  int64_t tellOmitted(const std::string& device, HostClock::time_point now);
  // Spends up to `lines` of `device`'s lines without writing or counting any: the lines something
  // else writes on its behalf.
  void spend(const std::string& device, int64_t lines, HostClock::time_point now);

  // The line that stands for `omitted` lines of `device` (`about`: what those lines told of).
  static constexpr std::string_view refusedRequests = "pedidos recusados de ";
  static constexpr std::string_view hellos = "entradas de ";
  static constexpr std::string_view repeatedActivations = "ativações sem efeito de ";
  static std::string omittedLine(std::string_view device, int64_t omitted, std::string_view about = refusedRequests);

 private:
  struct Tally {
    int64_t lines = burst;  // lines it may write now
    HostClock::time_point since;  // when the last line was earned back
    int64_t omitted = 0;
  };
  void forgetQuiet();
  static void earn(Tally& t, HostClock::time_point now);
  // The device's tally, made full when it has none, with what it earned by `now`.
  Tally& tallyOf(const std::string& device, HostClock::time_point now);
  std::map<std::string, Tally> tallies_;
};

inline RefusalLines::Tally& RefusalLines::tallyOf(const std::string& device, HostClock::time_point now) {
  auto it = tallies_.find(device);
  if (it == tallies_.end()) {
    if (tallies_.size() >= maxDevices) forgetQuiet();
    it = tallies_.emplace(device, Tally{burst, now, 0}).first;
  }
  earn(it->second, now);
  return it->second;
}

inline RefusalLines::Turn RefusalLines::admit(const std::string& device, HostClock::time_point now) {
  auto& t = tallyOf(device, now);
  if (t.lines == 0) {
    ++t.omitted;
    return {false, 0};
  }
  if (t.lines == burst) t.since = now;
  --t.lines;
  const int64_t omitted = t.omitted;
  t.omitted = 0;
  return {true, omitted};
}

inline bool RefusalLines::mayWrite(const std::string& device, HostClock::time_point now) {
  auto it = tallies_.find(device);
  if (it == tallies_.end()) return true;
  earn(it->second, now);
  return it->second.lines > 0;
}

inline void RefusalLines::earn(Tally& t, HostClock::time_point now) {
  if (t.lines < burst && now > t.since) {
    const int64_t earned = (now - t.since) / earnBack;
    if (earned > 0) {
      t.lines = std::min(burst, t.lines + earned);
      t.since = t.lines == burst ? now : t.since + earned * earnBack;
    }
  }
}

inline int64_t RefusalLines::tellOmitted(const std::string& device, HostClock::time_point now) {
  auto it = tallies_.find(device);
  if (it == tallies_.end() || it->second.omitted == 0) return 0;
  auto& t = it->second;
  earn(t, now);
  if (t.lines == 0) return 0;
  if (t.lines == burst) t.since = now;
  --t.lines;
  return std::exchange(t.omitted, 0);
}

inline void RefusalLines::spend(const std::string& device, int64_t lines, HostClock::time_point now) {
  auto& t = tallyOf(device, now);
  if (t.lines == burst && lines > 0) t.since = now;
  t.lines -= std::min(t.lines, std::max<int64_t>(lines, 0));
}

inline int64_t RefusalLines::takeOmitted(const std::string& device) {
  auto it = tallies_.find(device);
  if (it == tallies_.end()) return 0;
  return std::exchange(it->second.omitted, 0);
}

inline void RefusalLines::forgetQuiet() {
  // A device with lines to tell is kept; one with nothing owed loses only its spent burst.
  for (auto it = tallies_.begin(); it != tallies_.end();)
    it = it->second.omitted == 0 ? tallies_.erase(it) : std::next(it);
  // Every tracked device owes a count: the oldest key goes, its count with it, rather than
  // letting the map grow without bound.
  if (tallies_.size() >= maxDevices) tallies_.erase(tallies_.begin());
}

inline std::string RefusalLines::omittedLine(std::string_view device, int64_t omitted, std::string_view about) {
  return std::string(about) + std::string(device) + " · " + std::to_string(omitted) +
         (omitted == 1 ? " linha deixada" : " linhas deixadas") + " fora do registro";
}

}  // namespace corvane
