#pragma once
// One installation of the virtual microphone's driver from a device's request
// to its end: the run against a small system interface (versions, signature,
// the privileged script, the driver's device), its forward-only reports, and
// the engine's service that runs at most one install at a time.
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Mic/MicDriverScript.h"
#include "CorvaneCore/Mic/MicInstall.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

struct MicDriverBundle {
  std::string path;
  MicDriverVersion version;
  bool operator==(const MicDriverBundle&) const = default;
};

struct MicSignatureCheck {
  std::optional<std::string> team;  // trusted, with the signing team the requirement named; none: refused
  static MicSignatureCheck trusted(std::string team) { return {std::move(team)}; }
  static MicSignatureCheck refused() { return {}; }
};

class MicDriverSystem {
 public:
  virtual ~MicDriverSystem() = default;
  // The bundle in the application package, if present and its version reads.
  virtual std::optional<MicDriverBundle> bundledDriver() const = 0;
  virtual std::optional<std::string> installedVersion() = 0;
  virtual bool devicePresent() = 0;
  virtual MicSignatureCheck checkSignature(const std::string& path) = 0;
  // `step` receives each step once, when first seen.
  virtual boost::asio::awaitable<MicPrivilegedOutcome> runPrivileged(
      MicPrivilegedRequest request, std::function<void(MicPrivilegedStep)> step) = 0;
  virtual boost::asio::awaitable<bool> awaitDevice() = 0;
};

// The reporter of one run: a device never sees a phase twice or going back,
// and sees exactly one finished state.
class MicInstallProgress {
 public:
  explicit MicInstallProgress(std::function<void(const MicInstallState&)> report) : report_(std::move(report)) {}
  // Accepted states are reported while the lock is held, so reports keep their order.
  void give(const MicInstallState& state);

 private:
  std::mutex lock_;
  std::optional<MicInstallState> last_;
  std::function<void(const MicInstallState&)> report_;
};

namespace MicDriverSetup {
boost::asio::awaitable<void> run(std::shared_ptr<MicDriverSystem> system, std::function<void()> pauseFeed,
                                 std::function<void(const MicInstallState&)> report);
}  // namespace MicDriverSetup

class MicDriverService : public std::enable_shared_from_this<MicDriverService> {
 public:
  struct Wiring {
    std::function<void(const MicInstallState&)> announce;
    std::function<void()> pauseFeed;
    std::function<void(const std::string&)> log;
  };

  static std::shared_ptr<MicDriverService> make(boost::asio::io_context& ctx, std::shared_ptr<MicDriverSystem> system);
  void connect(std::function<void(const MicInstallState&)> announce, std::function<void()> pauseFeed,
               std::function<void(const std::string&)> log);
  std::optional<MicInstallState> current() const { return running_.get(); }
  // Begins an install unless one is under way; returns at once.
  void start(const std::string& device);
  std::vector<std::string> capabilityNames() const;
  const std::shared_ptr<MicDriverSystem>& system() const { return system_; }

 private:
  MicDriverService(boost::asio::io_context& ctx, std::shared_ptr<MicDriverSystem> system)
      : ctx_(ctx), system_(std::move(system)) {}
  boost::asio::io_context& ctx_;
  std::shared_ptr<MicDriverSystem> system_;
  Box<std::optional<MicInstallState>> running_;
  Box<std::optional<Wiring>> wiring_;
};

}  // namespace corvane
