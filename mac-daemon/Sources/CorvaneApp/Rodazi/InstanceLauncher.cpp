#include "CorvaneApp/Rodazi/InstanceLauncher.h"

#include <chrono>
#include <cstring>
#include <string_view>

#include "CorvaneCore/Cloud/VornCloud.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Terminal/TerminalText.h"
#include "CorvaneEngine/Agent/AgentRunner.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {

namespace {

// White space and line breaks as Unicode has them (a no-break space, a line separator).
std::string_view launcherTrimmed(std::string_view text) { return jr::trimmed(text); }

}  // namespace

std::string InstanceLauncher::Result::summary() const {
  const auto body = launcherTrimmed(output);
  if (timedOut) return "Timed out.\n" + std::string(body);
  std::string head = status == 0 ? "Done." : "Exited with " + std::to_string(status) + ".";
  if (body.empty()) return head;
  return head + "\n" + std::string(body);
}

InstanceLauncher::Result InstanceLauncher::run(const platform::ProcessRunner& runner, const std::string& launcher,
                                               const std::vector<std::string>& arguments, double timeoutSeconds) {
  platform::ProcessRequest request;
  request.executable = shell;
  request.arguments.push_back(launcher);
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  // The tool needs the owner's ordinary environment (PATH, HOME) but none of the host's own
  // settings and no account token.
  request.environment = VornCloud::workerEnvironment(AgentRunner::hostEnvironment(), std::nullopt);
  request.limit = std::chrono::duration_cast<HostClock::duration>(std::chrono::duration<double>(timeoutSeconds));
  request.errorsToOutput = true;
  request.maxOutput = outputCap;
  auto ran = runner.run(request);
  Result out;
  if (ran.end == platform::ProcessResult::End::notStarted) {
    out.status = -1;
    out.output = "could not start: " + std::string(std::strerror(ran.status));
    return out;
  }
  out.status = ran.status;
  out.timedOut = ran.timedOut;
  out.output = TerminalText::repaired(ran.output);
  return out;
}

}  // namespace corvane
