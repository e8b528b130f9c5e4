#pragma once
// The stand-in Mac's administrator prompt and code signatures.
//
// "/usr/bin/osascript" run with the microphone driver's install script (the
// exact AppleScript and shell texts, see CorvaneCore/Mic/MicDriverScript.h)
// shows the administrator prompt with the script's prompt text; the owner
// approves it after a delay, dismisses it (the run ends with status 1 and an
// error text ending "(-128)"), or leaves it open until the run is terminated.
// Once approved the script's effects follow in virtual time, stepped by the
// caller's polls: "installing" in the progress file (install mode), after the
// install time the copy of the bundle under the stand-in system root (its
// "Library/Audio/Plug-Ins/HAL/WendrelAudio.driver"), verified against the
// requirement like `codesign`, then "restarting" and the audio server's
// restart, which publishes the driver's devices when the bundle is in place.
// Exit 10, 11 or 12 can be told; other runs of osascript are not answered here.
//
// Code signing: a bundle is signed when it holds the record
// "Contents/_CodeSignature/signature.json" ({"identifier", "team"}); a
// requirement naming an identifier and a team is met when both match. The
// host's own team is its package's record (none outside a package: unsigned),
// or the one set here.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "platform/CodeSigning.h"

namespace platform {
struct ProcessRequest;
class StartedProcess;
}  // namespace platform

namespace platform::sim {

class SimAudio;

class SimAdmin : public CodeSigning, public std::enable_shared_from_this<SimAdmin> {
 public:
  enum class Answer { approve, dismiss, leaveOpen };
  static constexpr int32_t unsignedStatus = -67062;     // errSecCSUnsigned
  static constexpr int32_t requirementStatus = -67050;  // errSecCSReqFailed

  static std::shared_ptr<SimAdmin> make(std::shared_ptr<SimAudio> audio);

  // ---- code signing ----
  std::optional<std::string> ownTeam() override;
  int32_t checkValidity(const std::string& path, const std::string& requirement) override;
  void setOwnTeam(std::optional<std::string> team);
  // Writes the bundle's signature record; false when it cannot be written.
  static bool sign(const std::filesystem::path& bundle, const std::string& identifier, const std::string& team);

  // ---- the prompt and the script ----
  void setSystemRoot(std::filesystem::path root);
  std::filesystem::path systemRoot() const;
  std::filesystem::path installedDriver() const;
  void setPromptAnswer(Answer answer, corvane::HostClock::duration after = std::chrono::seconds(3));
  void setInstallTime(corvane::HostClock::duration d);
  // The script exits with this number at the step it belongs to (10, 11 or 12); none: it succeeds.
  void failScript(std::optional<int> exitCode);
  // The install run of a request, or nothing when the request is not the install script.
  std::unique_ptr<StartedProcess> start(const ProcessRequest& request);
  std::vector<std::string> journal() const;

 private:
  explicit SimAdmin(std::shared_ptr<SimAudio> audio) : audio_(std::move(audio)) {}
  friend class SimAdminRun;
  void note(std::string line);

  std::shared_ptr<SimAudio> audio_;
  mutable std::mutex mutex_;
  std::optional<std::string> ownTeam_;
  std::filesystem::path root_;
  Answer answer_ = Answer::approve;
  corvane::HostClock::duration answerAfter_ = std::chrono::seconds(3);
  corvane::HostClock::duration installTime_ = std::chrono::seconds(1);
  std::optional<int> failure_;
  std::vector<std::string> journal_;
};

}  // namespace platform::sim
