#include "TethraKit/Client/MicInstall.h"

#include <atomic>

#include "CorvaneCore/Link/Frames.h"

namespace tethra {

namespace json = boost::json;

json::object MicInstallWire::request() { return {{"type", requestType}}; }

namespace {
bool micInstallGoesOn(std::optional<MicInstallPhase> phase) {
  return phase && *phase <= MicInstallPhase::restartingAudio;
}
}  // namespace

bool MicInstallFlow::asksInstall(bool installs, bool takes, std::optional<MicInstallPhase> phase) {
  bool open = !phase || *phase == MicInstallPhase::failed || *phase == MicInstallPhase::cancelled;
  return installs && !takes && open;
}

MicInstallFlow::Effect MicInstallFlow::effect(MicInstallPhase of, bool asked) {
  if (micInstallGoesOn(of)) return Effect::wait;
  if (of == MicInstallPhase::ready) return Effect::enable;
  return asked ? Effect::giveUp : Effect::wait;
}

bool MicInstallFlow::hostTakesMic(bool takes, std::optional<MicInstallPhase> phase) {
  return takes || phase == MicInstallPhase::ready;
}

bool MicInstallFlow::switchShowsOn(bool wanted, bool hostTakes, std::optional<MicInstallPhase> phase) {
  return wanted && (hostTakes || micInstallGoesOn(phase));
}

std::string_view MicInstallCopy::title(MicInstallPhase phase) {
  switch (phase) {
    case MicInstallPhase::preparing: return "Getting Ready";
    case MicInstallPhase::waitingForAdmin: return "Waiting for Your Mac's Password";
    case MicInstallPhase::installing: return "Installing the Microphone";
    case MicInstallPhase::restartingAudio: return "Restarting the Mac's Audio";
    case MicInstallPhase::ready: return "Ready";
    case MicInstallPhase::failed: return "Couldn't Install";
    case MicInstallPhase::cancelled: return "Cancelled";
  }
  return "";
}

std::string_view MicInstallCopy::stepTitle(MicInstallPhase phase) {
  switch (phase) {
    case MicInstallPhase::preparing: return "Check the Mac";
    case MicInstallPhase::waitingForAdmin: return "Mac password";
    case MicInstallPhase::installing: return "Install the microphone";
    case MicInstallPhase::restartingAudio: return "Restart the audio";
    case MicInstallPhase::ready: return "Turn it on";
    case MicInstallPhase::failed: return "Couldn't Install";
    case MicInstallPhase::cancelled: return "Cancelled";
  }
  return "";
}

std::string_view MicInstallCopy::detail(const MicInstallState& state) {
  switch (state.phase) {
    case MicInstallPhase::preparing: return "Checking the microphone on your Mac.";
    case MicInstallPhase::waitingForAdmin:
      return "Enter an administrator password in the request on your Mac, or here when it shows up.";
    case MicInstallPhase::installing: return "Adding “Wendrel” to the Mac's microphones.";
    case MicInstallPhase::restartingAudio: return "The Mac's sound pauses for a moment.";
    case MicInstallPhase::ready: return "Your Mac can use this microphone now.";
    case MicInstallPhase::failed: return failure(state.reason);
    case MicInstallPhase::cancelled: return "The Mac's password request was cancelled. Turn it on to try again.";
  }
  return "";
}

std::string_view MicInstallCopy::failure(const std::optional<std::string>& reason) {
  static constexpr std::pair<std::string_view, std::string_view> texts[] = {
      {"not_allowed", "Only your iPhone or iPad can set this up."},
      {"unavailable", "This version of Wendrel Host can't add the microphone."},
      {"signature", "The microphone in Wendrel Host isn't signed. Reinstall Wendrel Host."},
      {"audio", "The Mac's audio didn't load the microphone. Restart the Mac and try again."},
      {"timeout", "Nobody entered the Mac's password in time."}};
  if (reason)
    for (const auto& [code, text] : texts)
      if (code == *reason) return text;
  return "The Mac didn't finish the install. Try again.";
}

std::vector<MicInstallStep> MicInstallCopy::steps(const MicInstallState& state) {
  std::vector<MicInstallStep> out;
  std::size_t at = std::size(walk);
  for (std::size_t i = 0; i < std::size(walk); ++i)
    if (walk[i] == state.phase) at = i;
  if (at == std::size(walk)) return out;
  bool allDone = state.phase == MicInstallPhase::ready;
  for (std::size_t i = 0; i < std::size(walk); ++i) {
    auto status = allDone || i < at ? MicInstallStepStatus::done
                  : i == at         ? MicInstallStepStatus::current
                                    : MicInstallStepStatus::upcoming;
    out.push_back({walk[i], status});
  }
  return out;
}

json::object MicUplinkPolicy::message(bool enabled) { return {{"type", "mic"}, {"enabled", enabled}}; }

std::vector<uint8_t> MicUplinkPolicy::frame(std::span<const uint8_t> samples) {
  return corvane::FrameHeader::tagged(samples, 0, corvane::FrameKind::mic, 0);
}

namespace {
std::atomic<bool> micOnThisDevice{false};
}  // namespace

bool MicAvailability::onThisDevice() { return micOnThisDevice.load(); }
void MicAvailability::setOnThisDevice(bool available) { micOnThisDevice.store(available); }

}  // namespace tethra
