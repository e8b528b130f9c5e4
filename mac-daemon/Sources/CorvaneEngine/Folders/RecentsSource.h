#pragma once
// Where the paths of the owner's recently used files come from. The Mac asks
// Spotlight; Linux has none, so the host walks the home folder with find(1)
// for files changed within the last seven days, leaving out hidden folders,
// node_modules and ~/Library, under a 10-second limit.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CorvaneEngine/Folders/Deadline.h"
#include "CorvaneEngine/Folders/FolderError.h"

namespace platform {
class ProcessRunner;
}

namespace corvane {

class RecentsSource {
 public:
  virtual ~RecentsSource() = default;
  // Absolute or "~"-relative paths, in the order found.
  virtual boost::asio::awaitable<FolderResult<std::vector<std::string>>> recentPaths(std::filesystem::path under) = 0;
};

class FindRecents final : public RecentsSource {
 public:
  static constexpr double window = 604800;  // seconds
  static constexpr HostClock::duration timeout = std::chrono::seconds(10);
  static constexpr const char* tool = "/usr/bin/find";

  FindRecents(std::shared_ptr<const platform::ProcessRunner> runner, Deadline::Runner runBlocking);
  // The arguments find(1) is run with below `home`.
  static std::vector<std::string> arguments(const std::filesystem::path& home);
  boost::asio::awaitable<FolderResult<std::vector<std::string>>> recentPaths(std::filesystem::path under) override;

 private:
  std::shared_ptr<const platform::ProcessRunner> runner_;
  Deadline::Runner runBlocking_;
};

}  // namespace corvane
