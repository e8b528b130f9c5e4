#include "CorvaneCore/Adapt/StalledViewerNote.h"

#include <algorithm>
#include <vector>

#include "CorvaneCore/Format.h"

namespace corvane {

namespace {

std::vector<const StalledViewerNote*> sorted(std::span<const StalledViewerNote> notes) {
  std::vector<const StalledViewerNote*> out;
  for (const StalledViewerNote& n : notes) out.push_back(&n);
  // Byte order of UTF-8 text is code-point order.
  std::stable_sort(out.begin(), out.end(),
                   [](const StalledViewerNote* a, const StalledViewerNote* b) { return a->device < b->device; });
  return out;
}

std::string msOrDash(const std::optional<int64_t>& ms) { return ms ? std::to_string(*ms) + " ms" : "—"; }

}  // namespace

StalledViewerNote::StalledViewerNote(std::string name, const SendLedger& ledger, const LatencyMonitor* monitor,
                                     HostClock::time_point at)
    : device(std::move(name)), unacked(ledger.unacked()), unackedBytes(ledger.unackedBytes()) {
  if (auto age = ledger.oldestAge(at)) oldestMs = Format::millis(*age);
  if (monitor != nullptr) {
    if (!monitor->samples.empty()) lastRttMs = Format::millis(monitor->samples.back().rtt);
    if (auto b = monitor->baseline()) baselineMs = Format::millis(*b);
  }
}

std::string StalledViewerNote::text() const {
  return " · parado " + device + " · pendentes " + std::to_string(unacked) + " · " + std::to_string(unackedBytes / 1024) +
         " kB (mais antigo " + std::to_string(oldestMs) + " ms) · último rtt-ack " + msOrDash(lastRttMs) + " · base " +
         msOrDash(baselineMs);
}

std::string StalledViewerNote::suffix(std::span<const StalledViewerNote> notes) {
  std::string out;
  for (const StalledViewerNote* n : sorted(notes)) out += n->text();
  return out;
}

std::optional<std::string> StalledViewerNote::quietLine(std::span<const StalledViewerNote> notes) {
  if (notes.empty()) return std::nullopt;
  // Drop the opening " · parado" of the first note (" · " is 4 bytes in UTF-8, "parado" 6), keeping the space after it.
  static constexpr std::string_view opening = " · parado";
  std::string s = suffix(notes);
  return "parado:" + s.substr(opening.size());
}

std::optional<std::string> StalledViewerNote::pacingKey(std::span<const StalledViewerNote> notes) {
  if (notes.empty()) return std::nullopt;
  std::string key;
  bool first = true;
  for (const StalledViewerNote* n : sorted(notes)) {
    if (!first) key += ",";
    key += n->device;
    first = false;
  }
  return key;
}

}  // namespace corvane
