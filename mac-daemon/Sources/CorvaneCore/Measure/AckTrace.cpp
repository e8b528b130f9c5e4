#include "CorvaneCore/Measure/AckTrace.h"

#include <fmt/format.h>

#include <ctime>

#include "CorvaneCore/Format.h"

namespace corvane {

namespace {

const char* yesNo(bool b) { return b ? "sim" : "não"; }

std::string backlog(const SendLedger& l) {
  return std::to_string(l.entries.size()) + " (" + std::to_string(l.unackedBytes()) + " B)";
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Nanoseconds to whole milliseconds, halves away from zero, in integers.
int64_t roundedMillis(int64_t ns) {
  const int64_t q = ns / 1'000'000;
  const int64_t r = ns % 1'000'000;
  if (r >= 500'000) return q + 1;
  if (r <= -500'000) return q - 1;
  return q;
}

}  // namespace

std::string_view AckVerdict::raw(Excuse e) {
  switch (e) {
    case Excuse::keyframeWindow: return "janela-idr";
    case Excuse::heavy: return "pesado";
    case Excuse::none: return "—";
  }
  return "—";
}

std::optional<AckVerdict::Excuse> AckVerdict::excuseFromRaw(std::string_view raw) {
  for (auto e : {Excuse::keyframeWindow, Excuse::heavy, Excuse::none})
    if (AckVerdict::raw(e) == raw) return e;
  return std::nullopt;
}

AckVerdict::AckVerdict(const SendLedger& before, const LatencyMonitor& monitor, double rtt, double keyframeWindow,
                       HostClock::time_point at) {
  if (before.lastKeyframeAt && HostClock::seconds(at - *before.lastKeyframeAt) < keyframeWindow) {
    excuse = Excuse::keyframeWindow;
  } else if (before.heavyUntil && at < *before.heavyUntil) {
    excuse = Excuse::heavy;
  }
  if (auto b = monitor.baseline()) baselineMs = Format::rounded(*b * 1000.0);
  isLate = monitor.isDelayed(rtt);
  isSaturated = before.entries.size() > 2 && before.unackedBytes() > 15'999;
}

std::string AckVerdict::text() const {
  std::string out = " · base ";
  out += baselineMs ? std::to_string(*baselineMs) + " ms" : std::string("—");
  out += std::string(" · atrasado ") + yesNo(isLate) + " · saturado " + yesNo(isSaturated) + " · desculpa ";
  out += raw(excuse);
  return out;
}

TraceCalendar TraceCalendar::current() {
  TraceCalendar c;
  c.monotonicReference = HostClock::now();
  c.wallReference = HostClock::wallNow();
  c.utcOffset = [](int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return std::chrono::seconds(0);
    return std::chrono::seconds(local.tm_gmtoff);
  };
  return c;
}

std::string TraceCalendar::clockText(HostClock::time_point t) const {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wallAt(t).time_since_epoch()).count();
  const int64_t ms = roundedMillis(ns);
  const int64_t whole = floorDiv(ms, 1000);
  const int64_t local = whole + (utcOffset ? utcOffset(whole).count() : 0);
  const int64_t daySecond = local - floorDiv(local, 86'400) * 86'400;
  const int64_t milli = ms - floorDiv(ms, 1000) * 1000;
  return fmt::format("{:02d}:{:02d}:{:02d}.{:03d}", daySecond / 3600, daySecond / 60 % 60, daySecond % 60, milli);
}

std::string AckTrace::line(const TraceCalendar& calendar) const {
  const auto seq16 = static_cast<uint16_t>(seq);
  std::string out = "ack: " + device + " · às " + calendar.clockText(at) + " · seq " + std::to_string(seq);

  int64_t count = 0;
  int64_t bytes = 0;
  bool keyframe = false;
  for (const auto& e : before.acknowledgedEntries(seq16)) {
    ++count;
    bytes += e.bytes;
    keyframe |= e.isKeyframe;
  }
  out += " · confirmou " + std::to_string(count) + " (" + std::to_string(bytes) + " B" + (keyframe ? ", idr" : "") +
         ")";
  out += " · rtt " + std::to_string(rttMs) + " ms · segurado " + std::to_string(heldMs) + " ms · mais velho há ";
  const auto oldest = before.oldestAge(at);
  out += oldest ? std::to_string(Format::rounded(*oldest * 1000.0)) + " ms" : std::string("—");
  out += " · sem-ack antes " + backlog(before) + " depois " + backlog(after());
  if (verdict) out += verdict->text();

  if (goodputAfter) {
    const auto& a = *goodputAfter;
    std::string_view v = "—";
    if (!a.acks.empty()) {
      const bool isNew = !goodput || goodput->acks.empty() || !(goodput->acks.back() == a.acks.back());
      if (isNew) v = a.acks.back().delayed ? "atrasado" : "limpo";
    }
    const std::optional<int64_t> capBefore = goodput ? goodput->cap : std::nullopt;
    const auto& capAfter = a.cap;
    auto kbps = [](int64_t bps) { return std::to_string(bps / 1000); };
    std::string c;
    if (!capBefore) {
      c = capAfter ? "livre → " + kbps(*capAfter) + " kbps" : std::string("livre");
    } else if (!capAfter) {
      c = kbps(*capBefore) + " → livre";
    } else if (*capAfter == *capBefore) {
      c = kbps(*capAfter) + " kbps";
    } else {
      c = kbps(*capBefore) + " → " + kbps(*capAfter) + " kbps";
    }
    out += " · veredito ";
    out += v;
    out += " · teto " + c + " · pico " + (a.peak ? kbps(*a.peak) + " kbps" : std::string("—"));
    out += std::string(" · aquecendo ") + yesNo(a.warming);
  }
  return out;
}

}  // namespace corvane
