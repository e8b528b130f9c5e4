#pragma once
// One tmux process in control mode, attached to one session: command lines go to its standard
// input, its standard output becomes events. Events and the end are reported on the client's
// own serial queue "corvane.terminal.control", in stream order; the end is reported once.
#include <functional>
#include <memory>
#include <string_view>

#include "CorvaneCore/Terminal/TmuxControl.h"
#include "platform/linux/ProcessRunner.h"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace corvane {

class TmuxControlling {
 public:
  virtual ~TmuxControlling() = default;
  virtual void start(std::function<void(TmuxControlEvent)> onEvent, std::function<void()> onEnd) = 0;
  virtual void send(std::string_view line) = 0;
  virtual void close() = 0;
};

class TmuxControlClient : public TmuxControlling {
 public:
  // Terminate request this long after `close` when tmux has not ended by itself.
  static constexpr std::chrono::seconds closeGrace{1};

  // Describes the process; nothing starts until `start`.
  TmuxControlClient(platform::ProcessRequest process, boost::asio::io_context& context);
  ~TmuxControlClient() override;

  void start(std::function<void(TmuxControlEvent)> onEvent, std::function<void()> onEnd) override;
  // Writes the line and a line feed while the process runs; otherwise nothing. Lines sent before
  // tmux reports the session it attached (its first session change) are held and written then,
  // in order, so that none runs without a session. A line holding a line feed would carry a
  // second command and is not written.
  void send(std::string_view line) override;
  // Ends the input (tmux then ends the client), and asks the process to terminate a second later
  // if it still runs.
  void close() override;

  // The process id while it runs, for tests and logs; 0 before the start.
  long pid() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane
