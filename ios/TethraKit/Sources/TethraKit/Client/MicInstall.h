#pragma once
// The Mac's virtual microphone from the device's side: when to offer the
// install, what the switch shows, what a new install report does to the
// owner's wish, the install screen's texts and steps, and the uplink's
// messages and back-pressure.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Client/MacDesktopRecords.h"

namespace tethra {

namespace MicInstallWire {
inline constexpr std::string_view requestType = "mic_install";
inline constexpr std::string_view stateType = "mic_install_state";
boost::json::object request();
}  // namespace MicInstallWire

namespace MicInstallFlow {
enum class Effect { wait, enable, giveUp };
// `installs`/`takes`: the host's "mic.install" and "mic.input"; `phase`: the last install report's.
bool asksInstall(bool installs, bool takes, std::optional<MicInstallPhase> phase);
Effect effect(MicInstallPhase of, bool asked);
bool hostTakesMic(bool takes, std::optional<MicInstallPhase> phase);
bool switchShowsOn(bool wanted, bool hostTakes, std::optional<MicInstallPhase> phase);
}  // namespace MicInstallFlow

enum class MicInstallStepStatus { done, current, upcoming };

struct MicInstallStep {
  MicInstallPhase phase = MicInstallPhase::preparing;
  MicInstallStepStatus status = MicInstallStepStatus::upcoming;
  std::string_view id() const { return micInstallPhaseName(phase); }
  friend bool operator==(const MicInstallStep&, const MicInstallStep&) = default;
};

namespace MicInstallCopy {
inline constexpr MicInstallPhase walk[] = {MicInstallPhase::preparing, MicInstallPhase::waitingForAdmin,
                                           MicInstallPhase::installing, MicInstallPhase::restartingAudio,
                                           MicInstallPhase::ready};
std::string_view title(MicInstallPhase phase);
std::string_view stepTitle(MicInstallPhase phase);
std::string_view detail(const MicInstallState& state);
// The text for the host's failure code; the general one for none or an unknown code.
std::string_view failure(const std::optional<std::string>& reason);
std::vector<MicInstallStep> steps(const MicInstallState& state);
}  // namespace MicInstallCopy

namespace MicUplinkPolicy {
inline constexpr std::string_view wantedKey = "mirror.micInput";
inline constexpr int maxPendingFrames = 50;
// The samples the host's feed reads: 16-bit PCM, one channel, 48 kHz.
inline constexpr int sampleRate = 48000;
boost::json::object message(bool enabled);
// The binary frame of one piece of audio: the mic frame header, then the samples as they are.
std::vector<uint8_t> frame(std::span<const uint8_t> samples);
inline bool shouldSend(int pending) { return pending < maxPendingFrames; }
}  // namespace MicUplinkPolicy

namespace MicAvailability {
// Whether this device can send a microphone: false unless the program that runs the kit has one to send.
bool onThisDevice();
void setOnThisDevice(bool available);
}  // namespace MicAvailability

}  // namespace tethra
