#pragma once
// The real system of a driver install: the bundle in the host's application
// package, the installed bundle's version, the code-signing checks against
// the host's own signing team, the privileged run through the AppleScript
// runner with its patience, and the wait for the driver's feed device.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneEngine/HostServices/MicDriverService.h"

namespace platform {
class AudioDevices;
class CodeSigning;
class ProcessRunner;
}  // namespace platform

namespace corvane {

class MicDriverLiveSystem final : public MicDriverSystem {
 public:
  static constexpr double pollSeconds = 0.25;
  static constexpr double deviceWait = 15;

  struct Parts {
    std::filesystem::path appBundle;
    // Where the system's folders are ("/Library/..." lives under it): "/" on a Mac.
    std::filesystem::path systemRoot = "/";
    // The user's temporary folder, where each run's owner-only progress folder goes.
    std::filesystem::path temporaryFolder;
    std::shared_ptr<platform::AudioDevices> audio;
    std::shared_ptr<platform::ProcessRunner> processes;
    std::shared_ptr<platform::CodeSigning> codeSigning;
  };
  explicit MicDriverLiveSystem(Parts parts) : parts_(std::move(parts)) {}

  std::optional<MicDriverBundle> bundledDriver() const override;
  std::optional<std::string> installedVersion() override;
  bool devicePresent() override;
  MicSignatureCheck checkSignature(const std::string& path) override;
  boost::asio::awaitable<MicPrivilegedOutcome> runPrivileged(MicPrivilegedRequest request,
                                                             std::function<void(MicPrivilegedStep)> step) override;
  boost::asio::awaitable<bool> awaitDevice() override;

  // "CFBundleVersion" of the bundle's "Contents/Info.plist", when it is text.
  static std::optional<std::string> version(const std::filesystem::path& bundle);
  std::filesystem::path installedPath() const;

 private:
  Parts parts_;
};

}  // namespace corvane
