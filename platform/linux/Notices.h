#pragma once
// Notices between copies of the host on one machine (the second copy asks the
// running one to open its dashboard or check for updates): short names sent as
// datagrams over a Unix socket in an owner-only folder, so only the same user
// can post them.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class NoticeListener {
 public:
  using Handler = std::function<void(const std::string& name)>;
  // Listens at `path` (a stale socket file left by a dead copy is replaced).
  // Returns nothing when the socket cannot be bound.
  static std::unique_ptr<NoticeListener> start(const std::filesystem::path& path, Handler handler);
  ~NoticeListener();
  NoticeListener(const NoticeListener&) = delete;
  NoticeListener& operator=(const NoticeListener&) = delete;

 private:
  struct State;
  explicit NoticeListener(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

// Posts one notice; false when nobody listens there. Delivery is not awaited.
bool postNotice(const std::filesystem::path& path, const std::string& name);

}  // namespace platform
