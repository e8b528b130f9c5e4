#pragma once
// What the device microphone reaches: its feed and the driver's install.
#include <filesystem>
#include <memory>
#include <optional>

namespace corvane {

class MicCoordinating;
class MicDriverSystem;

struct MicSeams {
  // The device-microphone feed; none: one over the Mac's audio devices.
  std::shared_ptr<MicCoordinating> mic;
  // How the microphone driver is installed; none: the live system over the
  // application package (the engine's `appBundle`), the platform's audio devices,
  // tools and code signing, with the system's folders under `systemRoot`.
  std::shared_ptr<MicDriverSystem> micDriver;
  // Where the Mac's system folders are ("/Library" lives under it); none: the platform's.
  std::optional<std::filesystem::path> systemRoot;
};

}  // namespace corvane
