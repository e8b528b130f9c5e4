#pragma once
// What the device's terminal store needs of the client session: the Mac's
// terminal state, the three callbacks through which output frames, pushes and
// app notices arrive (each called on the main strand), and the requests. The
// client session is the one implementer; the tests have a fake.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneCore/Link/Frames.h"
#include "TethraKit/Terminal/TerminalChannel.h"

namespace tethra {

// One output frame: its prefix, the frame header's flags and the bytes after the prefix.
using TerminalFrameCallback = std::function<void(const corvane::TerminalFramePrefix&, uint8_t, std::vector<uint8_t>)>;
using TerminalEventCallback = std::function<void(const TerminalHostEvent&)>;
using TerminalLifecycleCallback = std::function<void(TerminalLifecycle)>;

class TerminalClient {
 public:
  template <class T>
  using Asked = boost::asio::awaitable<std::variant<T, FindError>>;

  virtual ~TerminalClient() = default;

  virtual const TerminalHostState& terminalState() const = 0;
  virtual bool offersTerminalEnable() const = 0;
  virtual void terminalFrames(TerminalFrameCallback callback) = 0;
  virtual void terminalEvents(TerminalEventCallback callback) = 0;
  virtual void terminalLifecycle(TerminalLifecycleCallback callback) = 0;
  virtual Asked<TerminalListing> terminalList() = 0;
  // The new session's name.
  virtual Asked<std::string> terminalOpen(std::string token, int64_t cols, int64_t rows,
                                          std::optional<std::string> cwd) = 0;
  virtual void terminalAttach(const std::string& session, int64_t cols, int64_t rows, bool have) = 0;
  virtual void terminalDetach(const std::string& session) = 0;
  virtual void terminalInput(const std::string& session, const std::vector<uint8_t>& bytes) = 0;
  virtual void terminalResize(const std::string& session, int64_t cols, int64_t rows) = 0;
  virtual void terminalAck(const std::map<std::string, TerminalAck>& acks) = 0;
  virtual void terminalClose(const std::string& session) = 0;
  virtual void terminalShow(const std::string& session) = 0;
  // Returns once the Mac confirmed its terminal is on.
  virtual Asked<std::monostate> terminalEnable() = 0;
};

}  // namespace tethra
