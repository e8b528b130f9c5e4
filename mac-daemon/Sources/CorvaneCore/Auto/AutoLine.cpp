#include "CorvaneCore/Auto/AutoLine.h"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <iterator>

#include "CorvaneCore/Format.h"

namespace corvane {

namespace {

constexpr std::string_view kAutoLineAbsent = "—";

std::string_view autoLinePhaseWord(RatePhase p) {
  switch (p) {
    case RatePhase::start: return "início";
    case RatePhase::steady: return "regime";
    case RatePhase::backoff: return "recuo";
  }
  return "—";
}

std::string_view autoLineDelayWord(DelayState d) {
  switch (d) {
    case DelayState::normal: return "normal";
    case DelayState::rising: return "subindo";
    case DelayState::overuse: return "excesso";
  }
  return "—";
}

std::string_view autoLineFlagWord(bool b) { return b ? "sim" : "não"; }

// A device name in a log line: control characters (a line feed would start a
// forged line) become blanks, the two-byte C1 controls included.
void autoLineAppendName(std::string& out, std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9f) {
      out += ' ';
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string autoLineLink(std::string_view device, int64_t connection) {
  std::string out;
  autoLineAppendName(out, device);
  fmt::format_to(std::back_inserter(out), "#{}", connection);
  return out;
}

constexpr std::string_view kAutoLineJoin = " · ";

}  // namespace

namespace AutoLineFormat {

std::string ms(std::optional<double> seconds) {
  if (!seconds || !std::isfinite(*seconds)) return std::string(kAutoLineAbsent);
  return fmt::format("{} ms", Format::rounded(*seconds * 1000.0));
}

std::string percent(double fraction) {
  if (!std::isfinite(fraction)) return std::string(kAutoLineAbsent);
  return fmt::format("{} %", Format::rounded(fraction * 100.0));
}

}  // namespace AutoLineFormat

std::string AutoLine::text() const {
  std::string out;
  out.reserve(400);
  auto it = std::back_inserter(out);
  const auto sep = [&] { out += kAutoLineJoin; };
  fmt::format_to(it, "auto: aba {}", tab);
  sep();
  autoLineAppendName(out, device);
  fmt::format_to(it, "#{}", connection);
  sep();
  fmt::format_to(it, "fase {}", autoLinePhaseWord(reading.phase));
  sep();
  fmt::format_to(it, "gargalo {}", autoLineFlagWord(reading.isLinkBound));
  sep();
  if (reading.estimate) {
    fmt::format_to(it, "estimativa {} kbps", *reading.estimate / 1000);
  } else {
    fmt::format_to(it, "estimativa {}", kAutoLineAbsent);
  }
  sep();
  fmt::format_to(it, "ritmo {} kbps", reading.pace / 1000);
  sep();
  if (reading.peak) {
    fmt::format_to(it, "pico {} kbps", *reading.peak / 1000);
  } else {
    fmt::format_to(it, "pico {}", kAutoLineAbsent);
  }
  sep();
  fmt::format_to(it, "base {}", AutoLineFormat::ms(reading.baseline));
  sep();
  fmt::format_to(it, "atraso {}", AutoLineFormat::ms(reading.queueDelay));
  sep();
  out += autoLineDelayWord(reading.delay);
  sep();
  fmt::format_to(it, "janela {} kB", window / 1000);
  sep();
  fmt::format_to(it, "sem ack {} kB", unacked / 1000);
  sep();
  fmt::format_to(it, "reservado {} kB", reserved / 1000);
  sep();
  fmt::format_to(it, "orçamento {} kbps (nominal {})", budget / 1000, nominal / 1000);
  sep();
  if (maxQP) {
    fmt::format_to(it, "QP ≤ {}", *maxQP);
  } else {
    out += "QP livre";
  }
  sep();
  fmt::format_to(it, "resolução {}", AutoLineFormat::percent(scale));
  sep();
  if (std::isfinite(obedience)) {
    fmt::format_to(it, "obediência {}", Format::fixed(obedience, 2));
  } else {
    fmt::format_to(it, "obediência {}", kAutoLineAbsent);
  }
  sep();
  fmt::format_to(it, "entregues {} de {} novos", second.delivered, second.fresh);
  sep();
  fmt::format_to(it, "retidos {}", second.held);
  sep();
  fmt::format_to(it, "sem dados {}", second.noData);
  sep();
  fmt::format_to(it, "trocas orçamento {} QP {} resolução {}", changes.budget, changes.qp, changes.resolution);
  return out;
}

size_t AutoTransition::KeyHash::operator()(const Key& k) const {
  size_t h = std::hash<int64_t>{}(k.tab);
  h = h * 31 + static_cast<size_t>(k.kind);
  h = h * 31 + (k.link ? std::hash<std::string>{}(*k.link) : 0x9e3779b9u);
  return h;
}

AutoTransition AutoTransition::phase(int64_t tab, std::string_view device, int64_t connection, RatePhase from,
                                     RatePhase to) {
  return {AutoTransitionKind::phase, tab, autoLineLink(device, connection),
          fmt::format("fase {} → {}", autoLinePhaseWord(from), autoLinePhaseWord(to))};
}

AutoTransition AutoTransition::bottleneck(int64_t tab, std::string_view device, int64_t connection, bool from,
                                          bool to) {
  return {AutoTransitionKind::bottleneck, tab, autoLineLink(device, connection),
          fmt::format("gargalo {} → {}", autoLineFlagWord(from), autoLineFlagWord(to))};
}

AutoTransition AutoTransition::resolution(int64_t tab, double from, double to) {
  return {AutoTransitionKind::resolution, tab, std::nullopt,
          fmt::format("resolução {} → {}", AutoLineFormat::percent(from), AutoLineFormat::percent(to))};
}

std::string AutoTransition::text() const {
  std::string out = fmt::format("auto troca: aba {}", tab);
  if (link) {
    out += kAutoLineJoin;
    out += *link;
  }
  out += kAutoLineJoin;
  out += change;
  return out;
}

AutoLineLog::Noted AutoLineLog::noting(const AutoTransition& transition, time_point at) const {
  Noted out{*this, std::nullopt};
  if (transition.kind == AutoTransitionKind::resolution) out.log.counts[transition.tab].resolution += 1;
  const auto recent = [&](time_point t) {
    const auto d = at - t;
    return d >= HostClock::duration::zero() && d < AutoLine::transitionSpacing;
  };
  const auto key = transition.key();
  if (const auto found = loggedAt.find(key); found != loggedAt.end() && recent(found->second)) return out;
  std::erase_if(out.log.loggedAt, [&](const auto& entry) { return !recent(entry.second); });
  out.log.loggedAt[key] = at;
  out.line = transition.text();
  return out;
}

AutoLineLog AutoLineLog::notingBudgetChange(int64_t tab) const {
  AutoLineLog out = *this;
  out.counts[tab].budget += 1;
  return out;
}

AutoLineLog AutoLineLog::notingQpChange(int64_t tab) const {
  AutoLineLog out = *this;
  out.counts[tab].qp += 1;
  return out;
}

AutoLineLog AutoLineLog::closingSecond() const {
  AutoLineLog out = *this;
  out.counts.clear();
  return out;
}

AutoLineLog AutoLineLog::forgetting(int64_t tab) const {
  AutoLineLog out = *this;
  std::erase_if(out.loggedAt, [&](const auto& entry) { return entry.first.tab == tab; });
  out.counts.erase(tab);
  return out;
}

AutoChangeCounts AutoLineLog::changes(int64_t tab) const {
  const auto found = counts.find(tab);
  return found == counts.end() ? AutoChangeCounts::none : found->second;
}

}  // namespace corvane
