#pragma once
// The assistant's optional local model: which revision the shipped install
// script installs, whether the instance holds it, and running the script's
// "vevudaro" stage on request, with its state and output lines published to
// the owner (who keeps the lines).
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneEngine/Rodazi/ProcessRunning.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"

namespace corvane {

class VevudaroInstaller : public std::enable_shared_from_this<VevudaroInstaller> {
 public:
  struct State {
    enum class Kind { installing, failed, missing, installed };
    Kind kind = Kind::missing;
    std::string text;  // installing: the latest progress note; failed: why
    static State installing(std::string note) { return {Kind::installing, std::move(note)}; }
    static State failed(std::string why) { return {Kind::failed, std::move(why)}; }
    static State missing() { return {}; }
    static State installed() { return {Kind::installed, {}}; }
    bool operator==(const State&) const = default;
  };

  static constexpr std::string_view downloadSize = "2.7 GB";
  static constexpr std::string_view revisionKey = "VEVUDARO_MODEL_REVISION=";
  static constexpr std::string_view progressPrefix = "vevudaro: ";

  // The revision an install script installs: the value of its first revision line.
  static std::optional<std::string> revision(std::string_view installScript);
  static bool shouldInstall(std::optional<bool> wanted, bool wasInstalled, bool isCurrent, bool onAppleSilicon);

  // Reads the shipped script's revision; runs nothing.
  static std::shared_ptr<VevudaroInstaller> make(RodaziInstance instance, std::filesystem::path bundledAgent,
                                                 std::shared_ptr<ProcessRunning> runner);

  std::function<void(const State&)> onState;
  std::function<void(const std::string&)> onLog;

  const std::optional<std::string>& revision() const { return revision_; }
  std::filesystem::path directory() const { return instance_.directory / "tools" / "vevudaro"; }
  std::filesystem::path launcher() const { return directory() / "vevudaro.sh"; }
  std::filesystem::path marker() const { return directory() / ".vorn-model"; }
  // The launcher exists and may be executed.
  bool wasInstalled() const;
  // Installed, and the marker names the shipped revision.
  bool isCurrent() const;
  State state() const;
  bool isRunning() const;

  // Runs the stage; true when the current revision is installed at its end. False at once while
  // a run is in progress.
  boost::asio::awaitable<bool> install();

 private:
  VevudaroInstaller(RodaziInstance instance, std::filesystem::path bundledAgent,
                    std::shared_ptr<ProcessRunning> runner);
  void setState(State next);
  void stopRunning();

  const RodaziInstance instance_;
  const std::filesystem::path bundledAgent_;
  const std::shared_ptr<ProcessRunning> runner_;
  std::optional<std::string> revision_;
  mutable std::mutex lock_;
  State state_;
  bool running_ = false;
};

}  // namespace corvane
