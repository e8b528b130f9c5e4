#include "CorvaneEngine/Iroh/TailscaleStatus.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/ProcessRunner.h"

extern char** environ;

namespace corvane::TailscaleStatus {

Environment environment(Environment inherited) {
  if (!inherited.contains("TERM")) inherited.emplace("TERM", "dumb");
  return inherited;
}

Environment processEnvironment() {
  Environment out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    out.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return out;
}

std::optional<std::string> read(const platform::ProcessRunner& runner, const std::filesystem::path& tool,
                                const Environment& inherited) {
  struct stat info {};
  if (::stat(tool.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(tool.c_str(), X_OK) != 0)
    return std::nullopt;
  platform::ProcessRequest request;
  request.executable = tool;
  request.arguments = {"status", "--json"};
  const auto env = environment(inherited);
  request.environment.emplace(env.begin(), env.end());
  request.limit = budget;
  request.readErrors = false;
  // One byte past the cap tells a status that was cut from one that fits.
  request.maxOutput = maxOutput + 1;
  auto result = runner.run(request);
  if (!result.succeeded() || result.output.size() > maxOutput) return std::nullopt;
  return std::move(result.output);
}

std::optional<std::string> read(const std::filesystem::path& tool) {
  const platform::ProcessRunner runner;
  return read(runner, tool, processEnvironment());
}

}  // namespace corvane::TailscaleStatus
