#include "TethraKit/Conversation/ActivityRow.h"

#include <fmt/format.h>

#include <cmath>

namespace tethra {

std::string ActivityRow::headline(int64_t steps) {
  if (steps <= 0) return std::string(thoughtsOnly);
  if (steps == 1) return "Done in 1 step";
  return fmt::format("Done in {} steps", steps);
}

std::string ActivityRow::elapsed(double seconds) {
  if (!std::isfinite(seconds)) seconds = seconds > 0 ? 1e15 : 0;
  const auto s = static_cast<int64_t>(std::round(seconds));
  if (s < 0) return "0 s";
  if (s <= 59) return fmt::format("{} s", s);
  return fmt::format("{} min", s / 60);
}

void ActivityRow::toggle(time_point now) {
  expanded_ = !expanded_;
  unfold_.animate(expanded_ ? 1.0 : 0.0, unfoldMotion(), now);
}

namespace activity_row_detail {
using WallTime = corvane::HostClock::WallTime;
// Seconds from `start` to `now`. A group without lines starts at the earliest
// instant the type holds, so the difference may not fit its integer count; it
// is then taken in floating point.
double secondsBetween(WallTime start, WallTime now) {
  WallTime::rep d = 0;
  if (!__builtin_sub_overflow(now.time_since_epoch().count(), start.time_since_epoch().count(), &d))
    return std::chrono::duration<double>(WallTime::duration(d)).count();
  return std::chrono::duration<double>(now.time_since_epoch()).count() -
         std::chrono::duration<double>(start.time_since_epoch()).count();
}
// Whole seconds from the start to `now`; none before the start.
double ticks(WallTime start, WallTime now) {
  const double s = secondsBetween(start, now);
  return s <= 0 ? 0 : std::floor(s);
}
}  // namespace activity_row_detail

std::string ActivityRow::clock(WallTime now) const {
  return elapsed(activity_row_detail::ticks(group_.startedAt(), now));
}

ActivityRow::WallTime ActivityRow::nextTick(WallTime now) const {
  const auto start = group_.startedAt();
  const double k = activity_row_detail::ticks(start, now) + (now < start ? 0 : 1);
  const std::chrono::duration<double, WallTime::period> offset = std::chrono::duration<double>(k);
  // Counted from the start when that instant fits the type, else from `now`:
  // the distant past is further back than the type reaches forward.
  const double room = double(WallTime::max().time_since_epoch().count()) - double(start.time_since_epoch().count());
  if (offset.count() < double(WallTime::duration::max().count()) && offset.count() < room) return start + std::chrono::duration_cast<WallTime::duration>(offset);
  const double ahead = k - activity_row_detail::secondsBetween(start, now);
  return now + std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(ahead));
}

ActivityRow::Live ActivityRow::liveStatus(WallTime now) const {
  Live l;
  l.phrase = group_.currentPhrase();
  l.detail = group_.detail();
  const auto steps = group_.steps().size();
  if (steps > 0) l.stepText = fmt::format("step {}", steps);
  l.clock = clock(now);
  l.accessibilityLabel = "Rodazi: " + l.phrase;
  return l;
}

ActivityRow::Finished ActivityRow::finished(MarkdownCache& markdown) const {
  Finished f;
  f.title = headline(int64_t(group_.steps().size()));
  f.time = elapsed(group_.duration());
  f.accessibilityLabel = std::string(expanded_ ? hideLabel : showLabel);
  f.cells = group_.tally();
  if (expanded_)
    for (const auto& t : group_.thoughts()) f.thoughts.push_back({t.id, markdown.rendered(t.text)});
  return f;
}

std::string ActivityRow::plainText(WallTime now, MarkdownCache& markdown) const {
  if (live_) {
    const auto l = liveStatus(now);
    std::string out = "[face] " + l.phrase;
    if (l.stepText) out += "   " + *l.stepText;
    out += "   " + l.clock;
    if (l.detail) out += "\n  " + *l.detail;
    return out;
  }
  const auto f = finished(markdown);
  std::string out = fmt::format("[✓] {} · {} {}", f.title, f.time, expanded_ ? "▴" : "▾");
  if (!expanded_) return out;
  for (const auto& c : f.cells) out += fmt::format("\n  [{} {}]", c.label, c.count);
  if (!f.thoughts.empty()) {
    out += "\n  " + std::string(onTheWay);
    for (const auto& t : f.thoughts) out += "\n  " + t.text->plain();
  }
  return out;
}

}  // namespace tethra
