#include "VornTurnActivity/IslandStream.h"

#include <cmath>
#include <vector>

#include "CorvaneCore/JsonRead.h"

namespace tethra::IslandStream {

int64_t shown(corvane::HostClock::WallTime since, corvane::HostClock::WallTime now) {
  const double seconds = std::chrono::duration<double>(now - since).count();
  if (!(seconds > 0)) return 0;
  return static_cast<int64_t>(std::trunc(seconds * charactersPerSecond));
}

std::string page(std::string_view text, int64_t shown, int64_t limit) {
  if (shown <= 0) return {};
  const auto bounds = corvane::jr::graphemeBounds(text);
  const std::size_t count = bounds.empty() ? 0 : bounds.size() - 1;
  const std::size_t taken = std::min<std::size_t>(count, static_cast<std::size_t>(shown));
  const std::string_view prefix = text.substr(0, taken == 0 ? 0 : bounds[taken]);
  std::string last;
  int64_t lastLength = 0;
  std::size_t at = 0;
  while (at < prefix.size()) {
    if (prefix[at] == ' ') {
      ++at;
      continue;
    }
    const std::size_t end = std::min(prefix.find(' ', at), prefix.size());
    const std::string_view word = prefix.substr(at, end - at);
    at = end;
    const auto wordLength = static_cast<int64_t>(corvane::jr::graphemeCount(word));
    if (last.empty()) {
      last = word;
      lastLength = wordLength;
    } else if (lastLength + 1 + wordLength <= limit) {
      last += ' ';
      last += word;
      lastLength += 1 + wordLength;
    } else {
      last = word;
      lastLength = wordLength;
    }
  }
  return last;
}

}  // namespace tethra::IslandStream
