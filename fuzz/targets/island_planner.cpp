// Arbitrary sequences of assistant events, refs, texts and times through the
// live-activity planner: nothing may crash, and the texts of every push stay
// within 200 characters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CorvaneCore/Agent/IslandPlanner.h"
#include "CorvaneCore/JsonRead.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IslandPlanner planner(size > 0 && (data[0] & 1) ? "Mac" : "");
  int64_t seconds = 0;
  size_t i = 1;
  while (i + 3 <= size) {
    const uint8_t op = data[i];
    const uint8_t step = data[i + 1];
    const size_t len = data[i + 2] % 64;
    i += 3;
    const size_t take = std::min(len, size - i);
    const std::string text(reinterpret_cast<const char*>(data + i), take);
    i += take;
    seconds += step % 2 ? step : -static_cast<int64_t>(step % 8);  // time may even step back
    const auto at = HostClock::WallTime(std::chrono::seconds(1'797'501'600 + seconds));
    std::optional<IslandPush> push;
    if (op % 8 == 7) {
      push = planner.tick(at);
    } else if (op % 8 == 6) {
      push = planner.flush(at);
    } else {
      const auto kind = AgentEventKinds::allCases[op % AgentEventKinds::count];
      const std::string ref = (op & 0x80) ? "a" : "b";
      push = planner.event(kind, (op & 0x40) ? std::optional<std::string_view>(text) : std::nullopt, ref,
                           (op & 0x20) != 0, at);
    }
    if (push) {
      (void)push->wire();
      if (jr::graphemeCount(push->state.status) > IslandPlanner::longestText ||
          jr::graphemeCount(push->state.message) > IslandPlanner::longestText)
        std::abort();
    }
    (void)planner.nextDue();
  }
  return 0;
}
