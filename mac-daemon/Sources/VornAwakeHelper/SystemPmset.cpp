#include "VornAwakeHelper/SystemPmset.h"

#include <cstdio>
#include <cstring>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Services/AwakeHelperWire.h"
#include "CorvaneCore/Terminal/TerminalText.h"
#include "CorvaneCore/Services/PowerProbe.h"
#include "platform/linux/ProcessRunner.h"

namespace vorn::SystemPmset {

namespace fs = std::filesystem;
using corvane::LidAwakeSystem;

fs::path toolPath(const fs::path& root) { return root / fs::path(corvane::LidAwake::pmsetPath).relative_path(); }

LidAwakeSystem::Run run(const platform::ProcessRunner& runner, const fs::path& tool,
                        const std::vector<std::string>& arguments, const Log& log, std::chrono::nanoseconds limit) {
  platform::ProcessRequest request;
  request.executable = tool;
  request.arguments = arguments;
  request.environment.emplace();
  request.limit = limit;
  request.killAtLimit = true;
  request.maxOutput = 1u << 20;
  auto result = runner.run(request);
  if (result.end == platform::ProcessResult::End::notStarted) {
    log("pmset não abriu: " + std::string(std::strerror(result.status)));
    return {-1, ""};
  }
  if (result.timedOut) {
    std::string joined;
    for (const auto& a : arguments) joined += (joined.empty() ? "" : " ") + a;
    log("pmset " + joined + " não respondeu em " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s · encerrado");
    return {-1, ""};
  }
  // A program killed by a signal reports that signal, never success.
  return {static_cast<int32_t>(result.status), corvane::TerminalText::repaired(result.output)};
}

LidAwakeSystem system(const fs::path& root, const platform::ProcessRunner& runner, Log log) {
  LidAwakeSystem s;
  auto tool = toolPath(root);
  s.pmset = [&runner, tool, log](const std::vector<std::string>& arguments) {
    return run(runner, tool, arguments, log,
               std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::duration<double>(corvane::LidAwake::pmsetTimeout)));
  };
  s.power = [root] { return PowerProbe::reading(root); };
  s.now = [] { return corvane::HostClock::seconds(corvane::HostClock::now().time_since_epoch()); };
  s.marker = corvane::AwakeHelperWire::markerPath(root);
  return s;
}

void log(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
}

}  // namespace vorn::SystemPmset
