#pragma once
// Reads the native alert an app shows in one of its windows, so the prompt
// watch can show it on a device as a card, and presses the button a device
// chose, but only while the one alert within that window's frame still shows
// the message the device was shown. All accessibility work runs on the
// reader's serial queue "vorn.system-dialog"; both operations suspend their
// caller and resume it with the result on its own executor.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneCore/Policies/SystemDialog.h"
#include "CorvaneCore/ThreadPriority.h"
#include "platform/Accessibility.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class SerialQueue;

// The result of a press: nothing pressed (with the alert as it reads now, or
// none when no matching alert was found), or pressed.
struct SystemDialogPress {
  enum Case : uint8_t { refused, pressed };
  Case kind = refused;
  std::optional<SystemDialog> current;

  static SystemDialogPress refusedWith(std::optional<SystemDialog> now) { return {refused, std::move(now)}; }
  friend bool operator==(const SystemDialogPress& a, const SystemDialogPress& b) {
    return a.kind == b.kind && (a.kind == pressed || a.current == b.current);
  }
};

class SystemDialogReader {
 public:
  static constexpr const char* queueLabel = "vorn.system-dialog";
  // What a person waits on: the prompt's buttons and the answer they chose.
  static constexpr QueuePriority queuePriority = QueuePriority::userInitiated;
  static constexpr double timeout = 0.5;  // seconds, on the app element
  // Elements read per window; a window that uses them all is never an alert.
  static constexpr int budget = 26;
  // Children are read only for elements at this depth or less (the window is depth 0).
  static constexpr int childDepth = 3;

  SystemDialogReader(boost::asio::io_context& ctx, std::shared_ptr<platform::Accessibility> ax);
  ~SystemDialogReader();
  SystemDialogReader(const SystemDialogReader&) = delete;
  SystemDialogReader& operator=(const SystemDialogReader&) = delete;

  // The alert the app shows in its one window lying within `frame` (global
  // points), carrying `id`; none when there is no such alert.
  boost::asio::awaitable<std::optional<SystemDialog>> read(int64_t pid, platform::Rect frame, int64_t id);
  // Presses the alert's button at `index` titled `title`, after checking that
  // the one alert within the frame still has the sent alert's message.
  boost::asio::awaitable<SystemDialogPress> press(int64_t pid, platform::Rect frame, SystemDialog sent,
                                                  int64_t index, std::string title);

  // The same work on the caller's thread (what the queue runs).
  static std::optional<SystemDialog> readNow(platform::Accessibility& ax, int64_t pid, const platform::Rect& frame,
                                             int64_t id);
  static SystemDialogPress pressNow(platform::Accessibility& ax, int64_t pid, const platform::Rect& frame,
                                    const SystemDialog& sent, int64_t index, const std::string& title);

 private:
  std::shared_ptr<platform::Accessibility> ax_;
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace corvane
