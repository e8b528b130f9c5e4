#pragma once
// The live voice's bookkeeping of the assistant conversation: which lines the
// voice added and when they have settled enough to be told to the Mac, and
// the one text the voice gets back for a request it handed to the Mac.
// Written over any transcript of the conversation's shape (`lines` with
// `id`, `role`, `text`, `at`, `options`, `answer`; `isBusy`), so the rules
// stay pure values.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace tethra {

class MirrorClient;

struct LiveLineLedger {
  struct Mark {
    int64_t id = 0;
    corvane::HostClock::WallTime at{};
    friend bool operator==(const Mark&, const Mark&) = default;
  };
  std::vector<Mark> untold;
  friend bool operator==(const LiveLineLedger&, const LiveLineLedger&) = default;

  // Adds the owner's and her lines that are new in `now` compared with `before`.
  template <class Transcript>
  LiveLineLedger noting(const Transcript& now, const Transcript& before) const {
    using Role = typename std::decay_t<decltype(now.lines.front())>::Role;
    std::set<int64_t> old;
    for (const auto& l : before.lines) old.insert(l.id);
    LiveLineLedger next = *this;
    for (const auto& l : now.lines)
      if (!old.count(l.id) && (l.role == Role::user || l.role == Role::rodazi)) next.untold.push_back({l.id, l.at});
    return next;
  }

  // The lines that settled (in mark order), and the ledger of those still open
  // (spoken, being transcribed, or only "…" so far). Gone lines are dropped.
  template <class Transcript>
  auto settling(const Transcript& transcript, const std::set<int64_t>& open) const {
    using Line = std::decay_t<decltype(transcript.lines.front())>;
    std::pair<std::vector<Line>, LiveLineLedger> out;
    for (const auto& mark : untold) {
      auto it = std::find_if(transcript.lines.begin(), transcript.lines.end(),
                             [&](const Line& l) { return l.id == mark.id && l.at == mark.at; });
      if (it == transcript.lines.end()) continue;
      if (open.count(it->id) || it->text == "…") out.second.untold.push_back(mark);
      else out.first.push_back(*it);
    }
    return out;
  }
};

namespace LiveToolTurn {

struct Baseline {
  int64_t lastLineId = 0;
  friend bool operator==(const Baseline&, const Baseline&) = default;
};

// What the voice is told of the Mac's work since the baseline; none while the
// assistant still works and has neither a question nor a problem to report.
template <class Transcript>
std::optional<std::string> outcome(const Transcript& transcript, Baseline since, const std::set<int64_t>& excluding) {
  using Line = std::decay_t<decltype(transcript.lines.front())>;
  using Role = typename Line::Role;
  std::vector<const Line*> lines;
  for (const auto& l : transcript.lines)
    if (l.id > since.lastLineId && !excluding.count(l.id)) lines.push_back(&l);
  auto latest = [&](auto&& match) -> const Line* {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (match(**it)) return *it;
    return nullptr;
  };
  if (auto q = latest([](const Line& l) { return l.role == Role::question && !l.answer; })) {
    std::string out = "You ask the owner: " + q->text;
    if (!q->options.empty()) {
      out += " Options: ";
      for (std::size_t i = 0; i < q->options.size(); ++i) out += (i ? ", " : "") + q->options[i];
      out += ".";
    }
    return out;
  }
  if (auto e = latest([](const Line& l) { return l.role == Role::error; })) return "Problem: " + e->text;
  if (transcript.isBusy) return std::nullopt;
  if (auto r = latest([](const Line& l) { return l.role == Role::rodazi; })) return r->text;
  auto notice = [&](const char* text) {
    return latest([&](const Line& l) { return l.role == Role::notice && l.text == text; }) != nullptr;
  };
  if (notice("Stopped.")) return std::string("You were stopped on the Mac before finishing.");
  if (notice("You took over the Mac.")) return std::string("The owner took over the Mac, so you stopped.");
  return std::string("You finished on the Mac without saying anything.");
}

// Calls `done` once, on the client's main strand: at the transcript's next
// change or at `deadline`, whichever comes first. The returned call gives up
// the wait: `done` is then never called.
// The deadline is an instant of the clock that counts the machine's sleep.
std::function<void()> nextChange(MirrorClient& client, corvane::SleepCountingClock::time_point deadline,
                                 std::function<void()> done);

}  // namespace LiveToolTurn

// Resumes one waiting continuation exactly once, whichever of its wakers fires first.
class ResumeGate {
 public:
  void arm(std::function<void()> continuation);
  void fire();
  // Gives up: the continuation is dropped uncalled and the deadline cancelled.
  void drop();
  // Cancels the deadline when the gate fires first.
  void setSleeper(std::function<void()> cancel);

 private:
  std::mutex lock_;
  std::function<void()> continuation_;
  std::function<void()> cancelSleeper_;
};

}  // namespace tethra
