#pragma once
// What the engine asks of the Mac's Trash, its desktop items and its control
// center. The engine holds one of each for its life; tests pass fakes.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Records/ControlCenterInfo.h"
#include "CorvaneCore/Records/DeskInfo.h"
#include "CorvaneCore/Wire/ControlAction.h"

namespace corvane {

// The Trash as a device sees it.
class TrashReading {
 public:
  virtual ~TrashReading() = default;
  virtual boost::asio::awaitable<TrashInfo> snapshot() = 0;
  // Empties the Trash: nothing on success, else what failed.
  virtual boost::asio::awaitable<std::optional<std::string>> empty() = 0;
};

// Moving desktop items to the Trash.
class DeskTrashing {
 public:
  using OnError = std::function<void(const std::string& name, const std::string& error)>;
  virtual ~DeskTrashing() = default;
  // Moves the items; answers the names of those that were not moved and
  // reports each failure through `onError`.
  virtual std::vector<std::string> trash(const std::vector<std::string>& paths, const OnError& onError) = 0;
};

// The Mac's quick settings.
class ControlCenterReading {
 public:
  virtual ~ControlCenterReading() = default;
  // `detail` "wifi" or "bluetooth" fills that section's list; never fails.
  virtual boost::asio::awaitable<ControlCenterInfo> snapshot(std::optional<std::string> detail) = 0;
  // Nothing when the action was carried out, else a short English text.
  virtual boost::asio::awaitable<std::optional<std::string>> perform(ControlAction action) = 0;
};

}  // namespace corvane
