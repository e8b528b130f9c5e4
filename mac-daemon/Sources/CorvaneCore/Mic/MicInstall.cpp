#include "CorvaneCore/Mic/MicInstall.h"

#include <algorithm>
#include <charconv>

namespace corvane {

namespace {

constexpr std::string_view micPhaseNames[] = {"preparing",       "waitingForAdmin", "installing", "restartingAudio",
                                              "ready",           "failed",          "cancelled"};
constexpr std::string_view micReasonNames[] = {"not_allowed", "unavailable", "signature",
                                               "install",     "audio",       "timeout"};

// Length of a space separator or tab that starts at `at`, else 0.
std::size_t micBlankAt(std::string_view s, std::size_t at) {
  const auto b = [&](std::size_t i) { return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0u; };
  if (b(0) == 0x20 || b(0) == 0x09) return 1;
  if (b(0) == 0xC2 && b(1) == 0xA0) return 2;                                    // U+00A0
  if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;                    // U+1680
  if (b(0) == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xAF)) return 3;  // U+2000-200A, 202F
  if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;                    // U+205F
  if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;                    // U+3000
  return 0;
}

// Length of a space separator or tab that ends right before `end`, else 0.
std::size_t micBlankBefore(std::string_view s, std::size_t end) {
  for (std::size_t n = 1; n <= 3 && n <= end; ++n)
    if (micBlankAt(s, end - n) == n) return n;
  return 0;
}

std::string_view micTrimBlanks(std::string_view s) {
  std::size_t from = 0, to = s.size();
  while (from < to) {
    const auto n = micBlankAt(s, from);
    if (n == 0) break;
    from += n;
  }
  while (to > from) {
    const auto n = micBlankBefore(s, to);
    if (n == 0) break;
    to -= n;
  }
  return s.substr(from, to - from);
}

// An optional sign and decimal digits, nothing else.
std::optional<int64_t> micDecimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

std::string_view MicText::trimmingBlanks(std::string_view text) { return micTrimBlanks(text); }

std::string_view MicInstallPhases::rawValue(MicInstallPhase phase) { return micPhaseNames[static_cast<int>(phase)]; }

std::optional<MicInstallPhase> MicInstallPhases::from(std::string_view raw) {
  for (auto phase : allCases)
    if (rawValue(phase) == raw) return phase;
  return std::nullopt;
}

bool MicInstallPhases::isFinished(MicInstallPhase phase) {
  return phase == MicInstallPhase::ready || phase == MicInstallPhase::failed || phase == MicInstallPhase::cancelled;
}

int MicInstallPhases::rank(MicInstallPhase phase) { return isFinished(phase) ? 4 : static_cast<int>(phase); }

std::string_view MicInstallReasons::rawValue(MicInstallReason reason) {
  return micReasonNames[static_cast<int>(reason)];
}

std::optional<MicInstallReason> MicInstallReasons::from(std::string_view raw) {
  for (int i = 0; i < 6; ++i)
    if (micReasonNames[i] == raw) return static_cast<MicInstallReason>(i);
  return std::nullopt;
}

boost::json::object MicInstallState::json() const {
  boost::json::object out{{"type", MicInstallWire::stateType}, {"state", MicInstallPhases::rawValue(phase)}};
  if (reason) out["reason"] = MicInstallReasons::rawValue(*reason);
  return out;
}

std::vector<std::string> MicInstallWire::capabilityNames(bool bundled) {
  if (!bundled) return {};
  return {std::string(capabilityName)};
}

MicInstallGate::Decision MicInstallGate::decide(bool isAgent, bool isPersonMain, bool canInstall,
                                                const std::optional<MicInstallState>& running) {
  if (canInstall && isPersonMain && !isAgent) {
    if (running) return Join{*running};
    return Start{};
  }
  if (isAgent) return Ignore{};
  return Refuse{};
}

std::optional<MicDriverVersion> MicDriverVersion::from(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto trimmed = micTrimBlanks(*text);
  MicDriverVersion version;
  std::size_t start = 0;
  while (true) {
    const auto dot = trimmed.find('.', start);
    const auto piece = trimmed.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    const auto value = micDecimal(piece);
    if (!value || *value < 0) return std::nullopt;
    version.parts.push_back(*value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return version;
}

std::string MicDriverVersion::text() const {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    out += std::to_string(parts[i]);
  }
  return out;
}

std::strong_ordering operator<=>(const MicDriverVersion& a, const MicDriverVersion& b) {
  const std::size_t n = std::max(a.parts.size(), b.parts.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int64_t x = i < a.parts.size() ? a.parts[i] : 0;
    const int64_t y = i < b.parts.size() ? b.parts[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

bool MicDriverPlans::copiesDriver(MicDriverPlan plan) {
  return plan == MicDriverPlan::install || plan == MicDriverPlan::update;
}

bool MicDriverPlans::restartsAudio(MicDriverPlan plan) { return plan != MicDriverPlan::current; }

MicDriverPlan MicDriverPlans::choose(const MicDriverVersion& bundled, const std::optional<std::string>& installed,
                                     bool devicePresent) {
  if (!installed) return MicDriverPlan::install;
  const auto version = MicDriverVersion::from(installed);
  if (!version) return MicDriverPlan::update;
  if (*version < bundled) return MicDriverPlan::update;
  if (devicePresent) return MicDriverPlan::current;
  return MicDriverPlan::restartAudio;
}

bool MicDriverSignature::isTeam(const std::optional<std::string>& team) {
  return team && team->size() == 10 &&
         std::all_of(team->begin(), team->end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

std::optional<std::string> MicDriverSignature::requirement(const std::optional<std::string>& team) {
  if (!isTeam(team)) return std::nullopt;
  return "anchor apple generic and identifier \"" + std::string(identifier) +
         "\" and certificate leaf[subject.OU] = \"" + *team + "\"";
}

}  // namespace corvane
