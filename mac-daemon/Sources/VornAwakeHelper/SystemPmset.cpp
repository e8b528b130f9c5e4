#include "VornAwakeHelper/SystemPmset.h"

#include <cstdio>
#include <cstring>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Services/AwakeHelperWire.h"
#include "CorvaneCore/Services/LevelledLog.h"
#include "CorvaneCore/Terminal/TerminalText.h"
#include "CorvaneCore/Services/PowerProbe.h"
#include "platform/linux/ProcessRunner.h"

namespace vorn::SystemPmset {

namespace fs = std::filesystem;
using corvane::LidAwakeSystem;

fs::path toolPath(const fs::path& root) { return root / fs::path(corvane::LidAwake::pmsetPath).relative_path(); }

LidAwakeSystem::Run run(const platform::ProcessRunner& runner, const fs::path& tool,
                        const std::vector<std::string>& arguments, const Log& failed, std::chrono::nanoseconds limit) {
  platform::ProcessRequest request;
  request.executable = tool;
  request.arguments = arguments;
  request.environment.emplace();
  request.limit = limit;
  request.killAtLimit = true;
  request.maxOutput = 1u << 20;
  auto result = runner.run(request);
  if (result.end == platform::ProcessResult::End::notStarted) {
    failed("pmset não abriu: " + std::string(std::strerror(result.status)));
    return {-1, ""};
  }
  if (result.timedOut) {
    std::string joined;
    for (const auto& a : arguments) joined += (joined.empty() ? "" : " ") + a;
    failed("pmset " + joined + " não respondeu em " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s · encerrado");
    return {-1, ""};
  }
  // A program killed by a signal reports that signal, never success.
  return {static_cast<int32_t>(result.status), corvane::TerminalText::repaired(result.output)};
}

LidAwakeSystem system(const fs::path& root, const platform::ProcessRunner& runner, Log failed) {
  LidAwakeSystem s;
  auto tool = toolPath(root);
  s.pmset = [&runner, tool, failed](const std::vector<std::string>& arguments) {
    return run(runner, tool, arguments, failed,
               std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::duration<double>(corvane::LidAwake::pmsetTimeout)));
  };
  s.power = [root] { return PowerProbe::reading(root); };
  s.now = [] { return corvane::HostClock::seconds(corvane::HostClock::now().time_since_epoch()); };
  s.marker = corvane::AwakeHelperWire::markerPath(root);
  return s;
}

namespace {
constexpr std::string_view subsystem = "com.qorm.vorn.host.awake";
constexpr std::string_view category = "awake";
}  // namespace

void log(const std::string& message) {
  corvane::LevelledLog::write(subsystem, category, corvane::LevelledLog::Level::standard, message);
}

void logError(const std::string& message) {
  corvane::LevelledLog::write(subsystem, category, corvane::LevelledLog::Level::error, message);
}

}  // namespace vorn::SystemPmset
