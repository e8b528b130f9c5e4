#pragma once
// The Mac's privacy checks the host window reads and the requests it makes:
// the screen-capture preflight (never prompts) and request, the accessibility
// trust of this process with or without the system's prompt, and the
// microphone's authorisation status and request. A request that the owner
// still has to answer completes later, on the platform's queue.
#include <functional>
#include <optional>
#include <string_view>

namespace platform {

// The states of one privacy permission, in the system's order of the
// microphone's status (not determined, restricted, denied, authorised).
enum class PrivacyState { notDetermined, restricted, denied, granted };

// The scene's and the journal's word for a state, and back.
std::string_view privacyWord(PrivacyState state);
std::optional<PrivacyState> privacyStateFrom(std::string_view word);

class PrivacyAccess {
 public:
  virtual ~PrivacyAccess() = default;

  // Whether screen capture is granted; never asks.
  virtual bool screenCapturePreflight() = 0;
  // Asks for screen capture (the system asks the owner only while undecided);
  // whether it is granted now.
  virtual bool requestScreenCapture() = 0;
  // Whether this process is trusted for accessibility; with `prompt` the
  // system asks the owner while undecided.
  virtual bool accessibilityTrusted(bool prompt) = 0;
  virtual PrivacyState microphoneStatus() = 0;
  // Asks for the microphone; `done` runs later with whether it is granted
  // (at once in the queue when it was already decided).
  virtual void requestMicrophone(std::function<void(bool granted)> done) = 0;
};

}  // namespace platform
