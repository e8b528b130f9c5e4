#pragma once
// What the engine reports to the application as its status.
#include <cstdint>
#include <string>

namespace corvane {

struct EngineStatus {
  int64_t viewers = 0;
  std::string source = "Screen";
  int64_t streamWidth = 0;
  int64_t streamHeight = 0;

  EngineStatus() = default;
  EngineStatus(int64_t viewers, std::string source, int64_t streamWidth, int64_t streamHeight)
      : viewers(viewers), source(std::move(source)), streamWidth(streamWidth), streamHeight(streamHeight) {}
  // A picture is being streamed: before the first tab comes to the front, and
  // after the front one closed, the source and its size name nothing.
  bool streams() const { return streamWidth > 0 && streamHeight > 0; }
  bool operator==(const EngineStatus&) const = default;
};

}  // namespace corvane
