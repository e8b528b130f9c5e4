#pragma once
// Puts the coding-session worker into the assistant's instance folder by
// running the application's install script with the stage "ridirir", reports
// the stages its output announces, and tells whether the worker's launcher is
// there.
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class ProcessRunning;

class RidirirInstalling {
 public:
  virtual ~RidirirInstalling() = default;
  virtual bool isInstalled() const = 0;
  // Nothing on success, else why it failed, in English. `onStage` hears each new stage name.
  virtual boost::asio::awaitable<std::optional<std::string>> install(std::function<void(const std::string&)> onStage) = 0;
};

class RidirirInstaller final : public RidirirInstalling {
 public:
  static constexpr std::string_view launcherPath = "tools/ridirir/ridirir.sh";
  static constexpr std::string_view path = "/usr/bin:/bin:/usr/sbin:/sbin:/usr/local/bin:/opt/homebrew/bin";
  static constexpr std::string_view noAgent = "this build of Wendrel Host does not carry Dravel Mirror";
  static constexpr std::string_view noLauncher = "the install ended without Dravel Mirror's launcher";

  RidirirInstaller(std::filesystem::path instance, std::optional<std::filesystem::path> bundledAgent,
                   std::shared_ptr<ProcessRunning> runner);

  // "Library/Application Support/Vorn/Agent" in the home folder.
  static std::filesystem::path defaultInstance();
  static bool isExecutableFile(const std::filesystem::path& file);
  // The stage one output line announces.
  static std::optional<std::string> stage(std::string_view line);

  const std::filesystem::path& instance() const { return instance_; }
  std::filesystem::path launcher() const { return instance_ / launcherPath; }
  bool isInstalled() const override { return isExecutableFile(launcher()); }
  boost::asio::awaitable<std::optional<std::string>> install(std::function<void(const std::string&)> onStage) override;

 private:
  const std::filesystem::path instance_;
  const std::optional<std::filesystem::path> bundledAgent_;
  const std::shared_ptr<ProcessRunning> runner_;
};

}  // namespace corvane
