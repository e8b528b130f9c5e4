#pragma once
// A viewer's request for still pictures of a list of Mac windows ("window_shots").
#include <cstdint>
#include <optional>
#include <vector>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

struct WindowShotRequest {
  int64_t seq = 0;                // 0 ... 65535, echoed in every picture and acknowledgement
  std::vector<int64_t> windowIds;  // 1 to 32 positive ids, no repeats, in sending order
  int64_t width = minWidth;        // 240 ... 960 pixels

  static constexpr int64_t minWidth = 240;
  static constexpr int64_t maxWidth = 960;
  static constexpr std::size_t maxWindows = 32;
  static constexpr int64_t maxSeq = 0xFFFF;

  // "seq" an integer 0...65535, "windowIds" a list of integers (ids of 0 or less and repeats
  // dropped, at least one left, the first 32 kept), "width" an integer clamped to 240...960.
  static std::optional<WindowShotRequest> decode(const boost::json::object& message);

  bool operator==(const WindowShotRequest&) const = default;
};

}  // namespace corvane
