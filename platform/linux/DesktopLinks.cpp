#include "platform/linux/DesktopLinks.h"

#include <chrono>

#include "platform/linux/ProcessRunner.h"

namespace platform {

bool openURLOnDesktop(const ProcessRunner& runner, const std::string& url) {
  if (url.empty() || url[0] == '-') return false;
  ProcessRequest request;
  request.executable = "/usr/bin/gio";
  request.arguments = {"open", url};
  request.limit = std::chrono::seconds(10);
  return runner.run(request).succeeded();
}

}  // namespace platform
