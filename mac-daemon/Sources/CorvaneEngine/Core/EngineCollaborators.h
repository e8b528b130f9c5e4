#pragma once
// Outside effects the engine hub itself reaches: small interfaces, so that
// tests and the stand-in Mac can replace each of them.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Policies/AdaptedWindows.h"
#include "CorvaneEngine/Server/ViewerLink.h"

namespace corvane {

// Where the record of adapted windows is kept between runs.
class AdaptedWindowsStore {
 public:
  struct Loaded {
    AdaptedWindows record;
    // Set when a stored record could not be used (it reads as empty): what was
    // wrong and what became of it, for the log.
    std::optional<std::string> problem;
  };
  virtual ~AdaptedWindowsStore() = default;
  // A missing record is an empty one, without a problem.
  virtual Loaded load() = 0;
  // The error of a save that failed.
  virtual std::optional<std::string> save(const AdaptedWindows& record) = 0;
};

// The hooks the engine hands to the per-window input layer when it starts.
class WindowInputHooks {
 public:
  // Whether the host's own panels cover a screen point. It may wait (a panel
  // asked to step aside is given time to go), so it is awaited inside the
  // layer's jobs.
  using CoverCheck = std::function<boost::asio::awaitable<bool>(double x, double y)>;
  // A test that answers at once, as a cover check.
  static CoverCheck coverNow(std::function<bool(double x, double y)> test);

  virtual ~WindowInputHooks() = default;
  // Answers true while the owner has the Mac, so the assistant's input waits.
  virtual void setHoldGate(std::function<bool()> gate) = 0;
  // Told when the assistant's pointer is parked (true) or unparked (false).
  virtual void setParkHandler(std::function<void(bool)> handler) = 0;
  // A test whether a screen point is covered by the host's own windows, and
  // where refusals of the assistant's presses are reported.
  virtual void setCursorChecks(CoverCheck hostCovers, std::function<void(const std::string& reason)> refused) = 0;
};

// The device-microphone feed, as far as the engine drives it.
class MicCoordinating {
 public:
  virtual ~MicCoordinating() = default;
  // Forgets every wish and stops the feed, giving the Mac its input back.
  virtual void shutdown() = 0;
  // A person gave input through this viewer while it uses the microphone.
  virtual void acted(ViewerId viewer) = 0;
  // Where the live device's "mic" messages and the log lines go; once, at construction.
  virtual void connect(std::function<void(ViewerId, bool live)> sendLive,
                       std::function<void(const std::string&)> log) = 0;
  // The viewer switched its microphone on or off.
  virtual void asked(ViewerId viewer, bool on, const std::string& device) = 0;
  // The feed stops but the wish stays (the viewer lost its use for it, or the driver is being installed).
  virtual void idle(ViewerId viewer) = 0;
  // The viewer's link ended.
  virtual void gone(ViewerId viewer) = 0;
  // The viewer whose microphone feeds the Mac now.
  virtual std::optional<ViewerId> live() const = 0;
  // One microphone frame's payload (16-bit little-endian mono samples at 48 kHz).
  virtual void push(const std::vector<uint8_t>& payload, ViewerId from) = 0;
};

}  // namespace corvane
