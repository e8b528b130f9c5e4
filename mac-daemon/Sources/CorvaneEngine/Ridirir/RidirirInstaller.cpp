#include "CorvaneEngine/Ridirir/RidirirInstaller.h"

#include <unistd.h>

#include <map>
#include <mutex>

#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Rodazi/ProcessRunning.h"

namespace corvane {

RidirirInstaller::RidirirInstaller(std::filesystem::path instance, std::optional<std::filesystem::path> bundledAgent,
                                   std::shared_ptr<ProcessRunning> runner)
    : instance_(std::move(instance)), bundledAgent_(std::move(bundledAgent)), runner_(std::move(runner)) {}

std::filesystem::path RidirirInstaller::defaultInstance() {
  return Paths::home() / "Library/Application Support/Vorn/Agent";
}

bool RidirirInstaller::isExecutableFile(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

std::optional<std::string> RidirirInstaller::stage(std::string_view line) {
  if (line.starts_with("ridirir: installing")) return "sdk";
  if (line.starts_with("uv:")) return "uv";
  if (line.starts_with("python:")) return "python";
  return std::nullopt;
}

boost::asio::awaitable<std::optional<std::string>> RidirirInstaller::install(
    std::function<void(const std::string&)> onStage) {
  if (!bundledAgent_ || !runner_) co_return std::string(noAgent);
  std::map<std::string, std::string> environment{
      {"INSTANCE_DIR", instance_.string()},
      {"PATH", std::string(path)},
      {"HOME", Paths::home().string()},
      {"LANG", "en_US.UTF-8"},
  };
  // The script's latest line, written by the runner's thread.
  struct ScriptLastLine {
    std::mutex lock;
    std::string line;
  };
  auto last = std::make_shared<ScriptLastLine>();
  auto result = co_await runner_->run("/bin/bash", {(*bundledAgent_ / "install.sh").string(), "ridirir"},
                                      std::move(environment), [last, onStage](const std::string& line) {
                                        {
                                          std::lock_guard guard(last->lock);
                                          last->line = line;
                                        }
                                        if (auto s = stage(line); s && onStage) onStage(*s);
                                      });
  if (!result) co_return result.error().description;
  const int32_t status = result.value();
  if (status != 0) {
    std::lock_guard guard(last->lock);
    if (!last->line.empty()) co_return last->line;
    co_return "install.sh exited with " + std::to_string(status);
  }
  if (!isInstalled()) co_return std::string(noLauncher);
  co_return std::nullopt;
}

}  // namespace corvane
