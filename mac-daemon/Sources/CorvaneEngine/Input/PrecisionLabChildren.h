#pragma once
// The host's book of precision-lab children: each a copy of the host's own
// executable started with "--precision-lab", kept by process id, with the
// window the engine found for it. A child's own end is reported once through
// its `onExit`; an end the host asks for clears that report first, so it never
// comes back as an exit. A child is only ever signalled through the process
// handle that started it, which refuses once the child has been reaped, so a
// reused process id is never hit.
//
// Children are reaped on threads of the book's own: the book's end ends the
// children still running (their exit reports cleared) and waits for those
// threads, so no report comes from a book that is gone and no child outlives it.
//
// Each child inherits one end of a socket on which it describes its window
// (platform/WindowChannel.h); the other end goes to `adoptWindow`, the
// stand-in Mac's window server, which lists and mirrors that window.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneEngine/Input/PrecisionLabWindow.h"

namespace boost::asio {
class execution_context;
}

namespace corvane {

class PrecisionLabChildren : public PrecisionLabWindow, public std::enable_shared_from_this<PrecisionLabChildren> {
 public:
  struct Options {
    // The host's own executable; empty: no lab can be started.
    std::filesystem::path executable;
    // Takes the host's end of a new child's window socket; none: the child
    // gets no socket and only shows its window.
    std::function<void(int32_t pid, int fd)> adoptWindow;
    // Closes a lab window this process shows itself, by its number (its
    // `onClose` runs); false when there is none. None: this process shows no
    // lab window of its own.
    std::function<bool(int64_t windowId)> closeShown;
  };

  static std::shared_ptr<PrecisionLabChildren> make(Options options);
  ~PrecisionLabChildren() override;

  int32_t spawn(std::function<void(int32_t pid)> onExit) override;
  void closeProcess(int32_t pid) override;
  void close(int64_t windowId) override;
  void remember(int64_t windowId, int32_t process) override;
  std::map<int32_t, int64_t> windowIds() const override { return windowIds_.get(); }
  void closeAll() override;

  // Children started and not yet closed by the host, by pid.
  std::vector<int32_t> children() const;

 private:
  struct Child;
  explicit PrecisionLabChildren(Options options);
  void end(const std::shared_ptr<Child>& child);

  const Options options_;
  Box<std::map<int32_t, std::shared_ptr<Child>>> processes_;
  Box<std::map<int32_t, int64_t>> windowIds_;
  // The reapers' threads; declared last, so it ends first.
  std::unique_ptr<boost::asio::execution_context> reapers_;
};

}  // namespace corvane
