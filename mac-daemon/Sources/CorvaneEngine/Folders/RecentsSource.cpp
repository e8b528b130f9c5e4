#include "CorvaneEngine/Folders/RecentsSource.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>

#include "CorvaneEngine/Terminal/ProcessLines.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {

namespace {

// find's -path takes a pattern: the home folder's own text must match as is.
std::string findLiteral(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

FindRecents::FindRecents(std::shared_ptr<const platform::ProcessRunner> runner, Deadline::Runner runBlocking)
    : runner_(std::move(runner)), runBlocking_(std::move(runBlocking)) {}

std::vector<std::string> FindRecents::arguments(const std::filesystem::path& home) {
  const std::string root = home.native();
  const auto minutes = std::to_string(static_cast<long long>(window / 60));
  return {root,   "-mindepth", "1", "(",     "-path",  findLiteral((home / "Library").native()), "-o", "-name",
          "node_modules", "-o",  "-name", ".*", ")", "-prune", "-o", "-type", "f", "-mmin", "-" + minutes, "-print"};
}

boost::asio::awaitable<FolderResult<std::vector<std::string>>> FindRecents::recentPaths(std::filesystem::path under) {
  // The tool's own limit ends it; the deadline only covers a runner that never
  // gets to start it.
  auto runner = runner_;
  std::function<FolderResult<std::vector<std::string>>()> work = [runner, under] {
    return ProcessLines::lines(*runner, tool, arguments(under), timeout);
  };
  const FolderError late(std::string(tool) + " did not finish");
  const HostClock::duration limit = timeout + std::chrono::seconds(5);
  auto result = co_await Deadline::run<std::vector<std::string>>(limit, late, work, runBlocking_);
  co_return result;
}

}  // namespace corvane
