#pragma once
// Installing the virtual microphone's driver, as plain values: the phases and
// failure reasons a device is shown, the install state and its message, the
// wire names, who may start an install, the driver's version and what an
// install run must do, and the code-signing requirement of the driver.
#include <boost/json/object.hpp>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

// Declaration order is rank order: the four running phases, then the three finished ones.
enum class MicInstallPhase { preparing, waitingForAdmin, installing, restartingAudio, ready, failed, cancelled };

namespace MicInstallPhases {
inline constexpr MicInstallPhase allCases[] = {
    MicInstallPhase::preparing, MicInstallPhase::waitingForAdmin, MicInstallPhase::installing,
    MicInstallPhase::restartingAudio, MicInstallPhase::ready, MicInstallPhase::failed, MicInstallPhase::cancelled};
std::string_view rawValue(MicInstallPhase phase);
std::optional<MicInstallPhase> from(std::string_view raw);
bool isFinished(MicInstallPhase phase);
// Running phases rank by position (0 to 3); every finished phase ranks 4.
int rank(MicInstallPhase phase);
}  // namespace MicInstallPhases

enum class MicInstallReason { notAllowed, unavailable, signature, install, audio, timeout };

namespace MicInstallReasons {
std::string_view rawValue(MicInstallReason reason);
std::optional<MicInstallReason> from(std::string_view raw);
}  // namespace MicInstallReasons

struct MicInstallState {
  MicInstallPhase phase = MicInstallPhase::preparing;
  std::optional<MicInstallReason> reason;  // only ever set on `failed`

  MicInstallState() = default;
  // The reason is kept only for a failed phase.
  explicit MicInstallState(MicInstallPhase p, std::optional<MicInstallReason> r = std::nullopt)
      : phase(p), reason(p == MicInstallPhase::failed ? r : std::nullopt) {}
  static MicInstallState failed(MicInstallReason r) { return MicInstallState(MicInstallPhase::failed, r); }

  // The whole "mic_install_state" message.
  boost::json::object json() const;
  bool operator==(const MicInstallState&) const = default;
};

namespace MicInstallWire {
inline constexpr std::string_view requestType = "mic_install";
inline constexpr std::string_view stateType = "mic_install_state";
inline constexpr std::string_view capabilityName = "mic.install";
std::vector<std::string> capabilityNames(bool bundled);
}  // namespace MicInstallWire

namespace MicInstallGate {
struct Join {
  MicInstallState state;
  bool operator==(const Join&) const = default;
};
struct Ignore {
  bool operator==(const Ignore&) const = default;
};
struct Refuse {
  bool operator==(const Refuse&) const = default;
};
struct Start {
  bool operator==(const Start&) const = default;
};
using Decision = std::variant<Join, Ignore, Refuse, Start>;

Decision decide(bool isAgent, bool isPersonMain, bool canInstall, const std::optional<MicInstallState>& running);
}  // namespace MicInstallGate

struct MicDriverVersion {
  std::vector<int64_t> parts;  // at least one, none negative

  // Spaces and tabs around the text are trimmed (line breaks are not); every
  // piece between dots must be a decimal integer.
  static std::optional<MicDriverVersion> from(const std::optional<std::string>& text);
  std::string text() const;

  // Shorter lists count as padded with zeros: 1.2 equals 1.2.0, 1.10 is newer than 1.9.
  friend std::strong_ordering operator<=>(const MicDriverVersion& a, const MicDriverVersion& b);
  friend bool operator==(const MicDriverVersion& a, const MicDriverVersion& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
};

enum class MicDriverPlan { current, install, update, restartAudio };

namespace MicDriverPlans {
bool copiesDriver(MicDriverPlan plan);
bool restartsAudio(MicDriverPlan plan);
// An installed driver newer than the packaged one is never replaced.
MicDriverPlan choose(const MicDriverVersion& bundled, const std::optional<std::string>& installed,
                     bool devicePresent);
}  // namespace MicDriverPlans

namespace MicText {
// Without the space separators and tabs at either end (line breaks stay).
std::string_view trimmingBlanks(std::string_view text);
}  // namespace MicText

namespace MicDriverSignature {
inline constexpr std::string_view identifier = "com.qorm.vorn.host.audio";
// Exactly ten ASCII capital letters or digits.
bool isTeam(const std::optional<std::string>& team);
std::optional<std::string> requirement(const std::optional<std::string>& team);
}  // namespace MicDriverSignature

}  // namespace corvane
