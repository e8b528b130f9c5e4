#pragma once
// Precision taps: a tap whose target is checked before it is clicked. The
// accessible elements around the touch are read on the precision queue
// against a short budget that races a time-out; whichever ends first while
// the tap is still the viewer's current one decides between a direct click
// and an offer of a magnified region, which the device answers with a pick or
// a cancel. At most one tap being read and one offer stand per viewer.
//
// The table of taps and the table of offers each sit behind their own lock;
// when both are needed, the tap table's is taken first. Removing a finished
// tap and issuing its click or sending its offer happen inside one hold of
// the tap table's lock (the click poster and the channel only queue), so a
// tap is clicked or offered at most once and a settle can never send the
// withdrawal of an offer before the offer itself.
//
// Everything the taps reach of the engine comes through `Services`, so the
// decisions run in tests on virtual time without the rest of the engine.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Policies/PrecisionTouch.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Server/ViewerLink.h"
#include "platform/Geometry.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class SerialQueue;

// One tap whose accessible reading is under way.
struct PendingPrecisionTap {
  int64_t seq = 0;
  int64_t tabId = 0;
  double x = 0, y = 0;        // the touch as sent: fractions of the tab's picture
  platform::Point point;      // the Mac screen point it maps to
  platform::Rect bounds;      // the tab's captured area when the tap began
  PrecisionTouchFinger finger;
  bool preserveKeyboard = false;
  bool explain = false;
  // Whose input the click is (the injector's owner when the tap came in): a click made after
  // the reading still waits in its sender's bounded line and is dropped once it stops driving.
  uint64_t owner = 0;
  bool operator==(const PendingPrecisionTap&) const = default;
};

// An offer shown on the device.
struct PendingPrecisionOffer {
  int64_t id = 0;
  int64_t tabId = 0;
  bool preserveKeyboard = false;
  platform::Rect bounds;
  platform::Rect region;  // the offered region in Mac screen points
  bool operator==(const PendingPrecisionOffer&) const = default;

  // The region of an offer (fractions of the bounds) in Mac screen points.
  static platform::Rect regionIn(const AXFrame& fraction, const platform::Rect& bounds);
};

class PrecisionTaps : public std::enable_shared_from_this<PrecisionTaps> {
 public:
  static constexpr HostClock::duration offerLife = std::chrono::seconds(8);
  // How far outside the offered region a pick still counts (points).
  static constexpr double pickSlack = 1;
  static constexpr std::string_view newTapReason = "toque novo";
  static constexpr std::string_view timeoutReason = "timeout";

  using Reader = std::function<std::vector<PrecisionTouchReading>(
      std::optional<int64_t> pid, platform::Point point, const platform::Rect& bounds, double radius,
      HostClock::time_point deadline)>;

  // What the taps reach of the engine; every one may be called on any thread.
  struct Services {
    std::function<void(const std::string&)> log;
    std::function<void(ViewerId, const ServerMessage&)> send;
    // The viewer is authenticated, drives, looks at `tabId`, and that tab's
    // captured area is still `bounds` (each side within a point).
    std::function<bool(ViewerId, int64_t tabId, const platform::Rect& bounds)> stillAims;
    std::function<bool(ViewerId)> hasFocusedTab;
    // The tab's stream width and height.
    std::function<std::pair<int64_t, int64_t>(int64_t tabId)> nominalSize;
    // Clears the click path and queues one plain click at the point, then the focus probe.
    std::function<void(ViewerId, int64_t tabId, platform::Point, bool preserveKeyboard)> click;
    // The Mac point of a touch (fractions of the viewer's focused tab).
    std::function<std::optional<platform::Point>(ViewerId, double x, double y)> pointerPoint;
    // A pick that was accepted: the input is noted and the touch remembered for context menus.
    std::function<void(ViewerId, double x, double y)> picked;
    Reader reader;
    double probeLimit = 0.18;  // seconds
  };

  // Readings run on `queue`. The time-out runs on the context's shared queue of `timeOutLevel` and the
  // offer's expiry on that of `expiryLevel` (threads at those levels), or on the pool when no level is named.
  static std::shared_ptr<PrecisionTaps> make(boost::asio::io_context& ctx, SerialQueue& queue, Services services,
                                             QueuePriority timeOutLevel = QueuePriority::unspecified,
                                             QueuePriority expiryLevel = QueuePriority::unspecified);

  // Stores the tap as the viewer's current one and starts its reading, racing the time-out.
  void read(ViewerId viewer, const PendingPrecisionTap& tap, std::optional<int64_t> pid);
  // Ends a reading (or its time-out): a click or an offer, when the tap is still current.
  void finish(ViewerId viewer, const PendingPrecisionTap& tap, const std::vector<PrecisionTouchReading>& readings,
              int64_t milliseconds, bool timedOut);
  // Another gesture: a tap being read is clicked at once, an open offer is withdrawn.
  void settle(ViewerId viewer, std::string_view reason);
  void pick(ViewerId viewer, int64_t id, double x, double y);
  void cancel(ViewerId viewer, int64_t id);
  // The viewer left: its tap and offer go without a word.
  void forget(ViewerId viewer);
  // A click at once, with nothing to read (the desktop tab).
  void clickNow(ViewerId viewer, int64_t tabId, platform::Point point, bool preserveKeyboard);

  std::optional<PendingPrecisionTap> pendingTap(ViewerId viewer) const;
  std::optional<PendingPrecisionOffer> offer(ViewerId viewer) const;

  // The log line of a finished reading.
  static std::string finishLine(const PendingPrecisionTap& tap, const std::optional<PrecisionTouchRule::Decision>& decision,
                                std::size_t readings, int64_t milliseconds);
  // The analysis sent when the device asked for it; candidates outside the bounds are left out.
  static PrecisionTouchAnalysis analysis(const PendingPrecisionTap& tap,
                                         const std::optional<PrecisionTouchRule::Decision>& decision,
                                         int64_t milliseconds);

 private:
  PrecisionTaps(boost::asio::io_context& ctx, SerialQueue& queue, Services services, QueuePriority timeOutLevel,
                QueuePriority expiryLevel);
  void log(const std::string& line) const;
  void send(ViewerId viewer, const ServerMessage& message) const;
  bool stillAims(ViewerId viewer, int64_t tabId, const platform::Rect& bounds) const;
  void deliverPending(ViewerId viewer, const PendingPrecisionTap& tap, std::string_view reason);
  void expireLater(ViewerId viewer, int64_t id);

  boost::asio::io_context& ctx_;
  SerialQueue& queue_;
  const QueuePriority timeOutLevel_;
  const QueuePriority expiryLevel_;
  const Services services_;
  Box<std::map<ViewerId, PendingPrecisionTap>> taps_;
  Box<std::map<ViewerId, PendingPrecisionOffer>> offers_;
};

}  // namespace corvane
