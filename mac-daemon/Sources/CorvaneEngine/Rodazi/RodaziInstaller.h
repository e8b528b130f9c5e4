#pragma once
// Installs and restages the assistant's runtime into its instance folder by
// running the application's own install script in stages, follows the
// script's output to show progress (keeping its last lines), and reads back
// the stamp the script leaves. One stage runs at a time.
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneEngine/Rodazi/ProcessRunning.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"

namespace corvane {

class RodaziInstaller : public std::enable_shared_from_this<RodaziInstaller> {
 public:
  // What the script writes into "installed.json".
  struct Stamp {
    std::string hostBuild;
    std::string at;  // as the script wrote it
    std::optional<std::string> app;
    std::optional<std::string> zozidud;
    static std::optional<Stamp> from(const boost::json::value& value);
    boost::json::object json() const;
    bool operator==(const Stamp&) const = default;
  };

  enum class Need { install, restage, none };

  struct State {
    enum class Kind { installing, installed, failed, notInstalled };
    Kind kind = Kind::notInstalled;
    std::string text;            // installing: the stage; failed: why
    std::optional<Stamp> stamp;  // installed
    static State installing(std::string stage) { return {Kind::installing, std::move(stage), std::nullopt}; }
    static State installed(Stamp stamp) { return {Kind::installed, {}, std::move(stamp)}; }
    static State failed(std::string why) { return {Kind::failed, std::move(why), std::nullopt}; }
    static State notInstalled() { return {}; }
    bool operator==(const State&) const = default;
  };

  static constexpr std::size_t logLimit = 400;
  static constexpr std::string_view path = "/usr/bin:/bin:/usr/sbin:/sbin";
  static constexpr std::string_view shell = "/bin/bash";
  // The progress prefixes that name a stage, tried in this order.
  static constexpr std::string_view stagePrefixes[] = {"cloud:", "settings:", "recipes:", "cleanup:", "home:"};

  // Whether this machine can run the local model stage (an ARM 64-bit machine); read once.
  static bool onAppleSilicon();
  // "Contents/Resources/agent" of an application bundle when it holds "install.sh".
  static std::optional<std::filesystem::path> bundledAgent(const std::filesystem::path& bundle);
  // "Contents/Resources/zozidud" of an application bundle when it holds "manifest.json".
  static std::optional<std::filesystem::path> bundledZozidud(const std::filesystem::path& bundle);
  static std::filesystem::path toolsetsFile(const std::filesystem::path& zozidud);

  // Runs nothing; the state is installed when the stamp reads, else not installed.
  static std::shared_ptr<RodaziInstaller> make(RodaziInstance instance, std::filesystem::path bundledAgent,
                                               std::string hostBuild, std::shared_ptr<ProcessRunning> runner);

  // Set by the owner before the first stage; called outside the lock on the thread of the change.
  std::function<void(const State&)> onState;
  std::function<void(const std::string&)> onLog;

  const RodaziInstance& instance() const { return instance_; }
  const std::string& appPath() const { return appPath_; }
  std::optional<Stamp> stamp() const;
  State state() const;
  std::vector<std::string> log() const;
  bool isRunning() const;
  Need need() const;

  // The stage "all"; true when it ends installed. False at once while a stage runs.
  boost::asio::awaitable<bool> install();
  // The stage "home", which refreshes the files that depend on the host.
  boost::asio::awaitable<bool> restage();

 private:
  RodaziInstaller(RodaziInstance instance, std::filesystem::path bundledAgent, std::string hostBuild,
                  std::shared_ptr<ProcessRunning> runner);
  boost::asio::awaitable<bool> runStage(std::string stage);
  void note(const std::string& line);
  void setState(State next);

  const RodaziInstance instance_;
  const std::filesystem::path bundledAgent_;
  const std::string hostBuild_;
  const std::string appPath_;
  const std::shared_ptr<ProcessRunning> runner_;
  mutable std::mutex lock_;
  State state_;
  std::vector<std::string> log_;
  bool running_ = false;
};

}  // namespace corvane
