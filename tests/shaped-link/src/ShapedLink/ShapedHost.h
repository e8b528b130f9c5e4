#pragma once
// The built host program on a fresh home, listening on every interface, on a
// scene whose noise region changes at every capture interval.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace shaped {

struct HostSettings {
  std::string program;             // the built CorvaneApp
  int64_t width = 1000;            // the tab's capture width
  int64_t referenceBitrate = 64'000'000;
  // The noise region, in points of the browser window of the default scene.
  int64_t noiseWidth = 600, noiseHeight = 300;
  // More browser windows, numbered from `firstExtraWindow`, each with a noise
  // region of its own (for measurements with several tabs).
  int64_t extraNoiseWindows = 0;
  static constexpr int64_t firstExtraWindow = 201;
};

class ShapedHost {
 public:
  explicit ShapedHost(HostSettings settings);
  ~ShapedHost();
  ShapedHost(const ShapedHost&) = delete;
  ShapedHost& operator=(const ShapedHost&) = delete;

  // Writes the configuration and scene, starts the program and waits until it
  // listens; reads the token and the certificate's fingerprint. False with `why`.
  bool start(std::string& why);
  void stop();

  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& token() const { return token_; }
  const std::string& fingerprint() const { return fingerprint_; }
  std::string log() const;
  const HostSettings& settings() const { return settings_; }

 private:
  HostSettings settings_;
  std::filesystem::path home_;
  pid_t pid_ = 0;
  uint16_t port_ = 0;
  std::string token_, fingerprint_;
};

}  // namespace shaped
