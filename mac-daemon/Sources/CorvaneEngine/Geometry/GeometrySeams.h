#pragma once
// What the geometry and zoom components reach on the Mac: the window placers,
// the monitor's native width, the running apps' bundles and the ledgers they
// keep between runs. Each is replaceable on its own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "CorvaneCore/Geometry.h"
#include "CorvaneCore/Policies/AdaptedWindows.h"

namespace corvane {

struct GeometrySeams {
  // Put one recorded window back to its frame (found: true); unset: the
  // window's frame set through accessibility when the Mac offers it.
  std::function<bool(const AdaptedWindow&)> strandedPlacer;
  // Move a window of a process to a frame (found and moved: true): windows in
  // general, and stray windows sent off the parking display; unset: as above.
  std::function<bool(int64_t pid, int64_t windowId, const platform::Rect& frame)> windowPlacer;
  std::function<bool(int64_t pid, int64_t windowId, const platform::Rect& frame)> intruderPlacer;
  // The owner's monitor's native pixel width; unset: read from its display modes.
  std::function<std::optional<int64_t>()> nativeBase;
  // Learned narrowest window widths by app; none: it starts empty and is never saved.
  std::optional<std::filesystem::path> widthLedgerFile;
  // The zoom steps the host gave windows, written press by press; none: in memory only.
  std::optional<std::filesystem::path> zoomLedgerFile;
  // The bundle id of a running process (empty when it has none), none when no
  // such process runs; unset: the workspace's running applications.
  std::function<std::optional<std::string>(int64_t pid)> runningBundle;
};

}  // namespace corvane
