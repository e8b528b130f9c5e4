#include "CorvaneEngine/Terminal/ProcessLines.h"

#include <cstring>

#include <unicode/unistr.h>

#include "platform/linux/ProcessRunner.h"

namespace corvane::ProcessLines {

std::vector<std::string> split(std::string_view output) {
  // Round trip through UTF-16: invalid bytes become U+FFFD.
  std::string clean;
  icu::UnicodeString::fromUTF8(icu::StringPiece(output.data(), static_cast<int32_t>(output.size())))
      .toUTF8String(clean);
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= clean.size()) {
    auto end = clean.find('\n', start);
    if (end == std::string::npos) end = clean.size();
    if (end > start) out.push_back(clean.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

FolderResult<std::vector<std::string>> lines(const platform::ProcessRunner& runner,
                                             const std::filesystem::path& executable,
                                             const std::vector<std::string>& arguments, HostClock::duration timeout) {
  platform::ProcessRequest request;
  request.executable = executable;
  request.arguments = arguments;
  request.limit = timeout;
  const auto result = runner.run(request);
  if (result.end == platform::ProcessResult::End::notStarted)
    return FolderError(executable.native() + " did not start: " + std::strerror(result.status));
  return split(result.output);
}

}  // namespace corvane::ProcessLines
