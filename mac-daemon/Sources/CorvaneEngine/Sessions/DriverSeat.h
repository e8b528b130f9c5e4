#pragma once
// Who may act on the Mac: the decision for a request that needs the Mac
// (proceed, busy, take over), the hand-over of the seat to a requester that
// asked to take over (the Mac comes to it with no tabs), and the refusal of commands the assistant would send to
// itself or to a device it is hidden from. The seat itself, `drives` and
// `claimIfFree` are the core's.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Policies/ViewerPolicy.h"
#include "CorvaneEngine/Core/EngineCore.h"

namespace corvane {

class DriverSeat {
 public:
  using Decision = ViewerPolicy::Decision;

  static constexpr std::string_view hiddenText = "Rodazi is turned off for this device";

  // What other components add to the seat's moves. Unset ones are skipped.
  struct Hooks {
    // Takes the assistant off the Mac before a device takes it from it.
    std::function<void()> takeOverFromAgent;
    // The hand-over's steps: every window tab closes, nobody holds a tab any
    // more, tabs nobody looks at stand down, the menus of every connection
    // outside `keeping` are given up, and the stream's steering starts over.
    std::function<boost::asio::awaitable<void>()> closeAppTabs;
    std::function<void()> emptyOwnership;
    std::function<boost::asio::awaitable<void>()> releaseUnwatched;
    std::function<void(const std::vector<ViewerId>& keeping)> contextMenusTakenOver;
    std::function<void()> resetGovernor;
    // Whether the assistant is hidden for this viewer's device.
    std::function<bool(ViewerId)> rodaziHidden;
  };

  DriverSeat(EngineCore& core, Hooks hooks);

  Decision decision(ViewerId id, bool takeover) const;
  // The entry of requests that act on the Mac; `what` names the request in the log.
  boost::asio::awaitable<bool> takesTheMac(ViewerId id, bool takeover, std::string what);
  // A request with "takeover" takes the Mac: from her first when she drives, then `takeOver`.
  boost::asio::awaitable<void> takeOverAsked(ViewerId by);
  // Makes `by` the driver with every tab closed and let go; the connections of
  // the previous driver are told that another device took the Mac.
  boost::asio::awaitable<void> takeOver(ViewerId by);
  // The authenticated connections of the device `of` belongs to (in the
  // channel's order), or `of` alone when it has no device id.
  std::vector<ViewerId> connectionsSharingIdentity(ViewerId of) const;
  // True when an assistant command `what` from this viewer must be dropped.
  bool refusedFromAgent(ViewerId id, std::string_view what) const;

 private:
  EngineCore& core_;
  const Hooks hooks_;
};

}  // namespace corvane
