#include "platform/linux/Notices.h"

#include <poll.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "CorvaneCore/Files.h"

namespace platform {

namespace {
bool fillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}
}  // namespace

struct NoticeListener::State {
  int fd = -1;
  int stopPipe[2] = {-1, -1};
  std::filesystem::path path;
  Handler handler;
  std::thread thread;
};

NoticeListener::NoticeListener(std::unique_ptr<State> s) : state_(std::move(s)) {}

std::unique_ptr<NoticeListener> NoticeListener::start(const std::filesystem::path& path, Handler handler) {
  sockaddr_un addr{};
  if (!fillAddress(path, addr) || !corvane::Files::ensureFolder(path.parent_path())) return nullptr;
  auto s = std::make_unique<State>();
  s->path = path;
  s->handler = std::move(handler);
  s->fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s->fd < 0) return nullptr;
  ::unlink(path.c_str());  // only reached by the copy that holds the instance lock
  if (::bind(s->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::pipe2(s->stopPipe, O_CLOEXEC) != 0) {
    ::close(s->fd);
    return nullptr;
  }
  ::chmod(path.c_str(), 0600);
  State* raw = s.get();
  s->thread = std::thread([raw] {
    char buf[256];
    for (;;) {
      pollfd fds[2] = {{raw->fd, POLLIN, 0}, {raw->stopPipe[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      ssize_t n = ::recv(raw->fd, buf, sizeof buf, 0);
      if (n > 0 && raw->handler) raw->handler(std::string(buf, static_cast<std::size_t>(n)));
    }
  });
  return std::unique_ptr<NoticeListener>(new NoticeListener(std::move(s)));
}

NoticeListener::~NoticeListener() {
  if (!state_) return;
  char c = 0;
  (void)!::write(state_->stopPipe[1], &c, 1);
  if (state_->thread.joinable()) state_->thread.join();
  ::close(state_->fd);
  ::close(state_->stopPipe[0]);
  ::close(state_->stopPipe[1]);
  ::unlink(state_->path.c_str());
}

bool postNotice(const std::filesystem::path& path, const std::string& name) {
  sockaddr_un addr{};
  if (!fillAddress(path, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::sendto(fd, name.data(), name.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ==
            static_cast<ssize_t>(name.size());
  ::close(fd);
  return ok;
}

}  // namespace platform
