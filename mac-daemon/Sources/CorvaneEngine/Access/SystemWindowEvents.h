#pragma once
// The host's window-events source, over the platform's accessibility
// observers and the workspace's app notices. It keeps at most one observer
// per app that something is watched in, waits for a launching app to finish
// launching, retries the first registration while the app cannot answer yet,
// and drops an app's observer once nothing of it is watched.
//
// Everything it does with observers, and every callback, runs on the engine's
// "main" serial queue: the watch and unwatch operations hop to it (at once
// when called on it). Observer and workspace notices hold this object weakly;
// none runs once it is gone. `watchesReshape` and `focusedWindow` answer on
// the caller's thread.
#include <chrono>
#include <memory>
#include <set>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneEngine/Access/WindowEvents.h"

namespace corvane {

class FocusProbe;
class SerialQueue;

class SystemWindowEvents final : public WindowEvents, public std::enable_shared_from_this<SystemWindowEvents> {
 public:
  // "AXWindowCreated" is tried this often while the app answers that it cannot complete it.
  static constexpr int creationAttempts = 8;
  static constexpr HostClock::duration retryPause = std::chrono::milliseconds(250);

  // `main` must outlive every job this object queues (the engine's queues do).
  // Without a focus probe it makes its own.
  static std::shared_ptr<SystemWindowEvents> make(SerialQueue& main, std::shared_ptr<platform::Accessibility> ax,
                                                  std::shared_ptr<platform::Workspace> workspace,
                                                  std::shared_ptr<FocusProbe> focus = nullptr);
  ~SystemWindowEvents() override;
  SystemWindowEvents(const SystemWindowEvents&) = delete;
  SystemWindowEvents& operator=(const SystemWindowEvents&) = delete;

  void start() override;
  void watchWindows(int64_t pid, std::function<void()> onReady) override;
  void unwatchWindows(int64_t pid) override;
  void watchDestruction(int64_t windowId, int64_t pid) override;
  void unwatchDestruction(int64_t id) override;
  void watchReshape(int64_t windowId, int64_t pid, std::function<void(bool resized)> onChange) override;
  void unwatchReshape(int64_t windowId) override;
  bool watchesReshape(int64_t windowId) const override;
  std::optional<AppWindow> focusedWindow(int64_t pid) override;

  // Whether an observer record exists for the app (read on the main queue).
  bool observes(int64_t pid) const;

 private:
  struct Impl;
  SystemWindowEvents(SerialQueue& main, std::shared_ptr<platform::Accessibility> ax,
                     std::shared_ptr<platform::Workspace> workspace, std::shared_ptr<FocusProbe> focus);

  std::unique_ptr<Impl> impl_;
  // The one structure read off the main queue.
  Box<std::set<int64_t>> reshapeIds_;
};

}  // namespace corvane
