#pragma once
// Outside effects the engine hub itself reaches: small interfaces, so that
// tests and the stand-in Mac can replace each of them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneEngine/Server/ViewerLink.h"

namespace corvane {

// A Mac window that a run resized or moved for a device, with the frame it
// had before; a record left at start means an earlier run never gave it back.
struct AdaptedWindow {
  int64_t windowId = 0;
  int32_t pid = 0;
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const AdaptedWindow&) const = default;
};

// Where the book of adapted windows is kept between runs. Loading never
// fails: an unreadable book reads as empty.
class AdaptedWindowsStore {
 public:
  virtual ~AdaptedWindowsStore() = default;
  virtual std::vector<AdaptedWindow> load() = 0;
  virtual void save(const std::vector<AdaptedWindow>& windows) = 0;
};

// The hooks the engine hands to the per-window input layer when it starts.
class WindowInputHooks {
 public:
  virtual ~WindowInputHooks() = default;
  // Answers true while the owner has the Mac, so the assistant's input waits.
  virtual void setHoldGate(std::function<bool()> gate) = 0;
  // Told when the assistant's pointer is parked (true) or unparked (false).
  virtual void setParkHandler(std::function<void(bool)> handler) = 0;
  // A test whether a screen point is covered by the host's own windows, and
  // where refusals of the assistant's presses are reported.
  virtual void setCursorChecks(std::function<bool(double x, double y)> hostCovers,
                               std::function<void(const std::string& reason)> refused) = 0;
};

// The device-microphone feed, as far as the hub drives it.
class MicCoordinating {
 public:
  virtual ~MicCoordinating() = default;
  virtual void shutdown() = 0;
  // A person gave input through this viewer while it uses the microphone.
  virtual void acted(ViewerId viewer) = 0;
};

}  // namespace corvane
