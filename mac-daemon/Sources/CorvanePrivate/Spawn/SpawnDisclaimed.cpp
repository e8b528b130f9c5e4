#include "CorvanePrivate/Spawn/SpawnDisclaimed.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// `errorFd` >= 0: the child's standard error goes there instead of the null device.
int32_t spawnDisclaimed(const char* path, char* const* argv, char* const* envp, int errorFd) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  if (posix_spawnattr_init(&attr) != 0) return -1;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attr);
    return -1;
  }
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  int rc = posix_spawnattr_setsigdefault(&attr, &all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (rc == 0)
    rc = errorFd >= 0 ? posix_spawn_file_actions_adddup2(&actions, errorFd, 2)
                      : posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Descriptors the host opened without close-on-exec do not leak into the helper.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawn(&pid, path, &actions, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return static_cast<int32_t>(pid);
}

void waitFor(pid_t pid, int* status) {
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

// Keeps the last `size` - 1 bytes seen.
struct ErrorTail {
  char* buffer;
  std::size_t size;
  std::size_t used = 0;
  void add(const char* bytes, std::size_t n) {
    if (buffer == nullptr || size == 0) return;
    const std::size_t room = size - 1;
    if (n >= room) {
      std::memcpy(buffer, bytes + (n - room), room);
      used = room;
    } else {
      if (used + n > room) {
        const std::size_t drop = used + n - room;
        std::memmove(buffer, buffer + drop, used - drop);
        used -= drop;
      }
      std::memcpy(buffer + used, bytes, n);
      used += n;
    }
    buffer[used] = '\0';
  }
};

// Reads what is there now; false once the stream ended or failed.
bool drain(int fd, ErrorTail& tail) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      tail.add(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

}  // namespace

extern "C" int32_t CorvaneSpawnDisclaimed(const char* path, char* const* argv, char* const* envp, int* status) {
  const int32_t pid = spawnDisclaimed(path, argv, envp, -1);
  if (pid > 0 && status != nullptr) waitFor(pid, status);
  return pid;
}

extern "C" int32_t CorvaneSpawnDisclaimedCapturingError(const char* path, char* const* argv, char* const* envp,
                                                        int* status, char* error, unsigned long errorSize) {
  ErrorTail tail{error, errorSize};
  if (error != nullptr && errorSize > 0) error[0] = '\0';
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  const int32_t pid = spawnDisclaimed(path, argv, envp, fds[1]);
  const int saved = errno;
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    errno = saved;
    return -1;
  }
  // Reads while the child runs (so a chatty one never blocks on a full pipe) and stops once it
  // has ended: a server it started in the background may keep the stream open for good.
  int local = 0;
  int* into = status != nullptr ? status : &local;
  bool open = true;
  for (;;) {
    if (open) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 50) > 0) open = drain(fds[0], tail);
    }
    pid_t done;
    while ((done = waitpid(pid, into, open ? WNOHANG : 0)) < 0 && errno == EINTR) {
    }
    if (done == pid || done < 0) break;
  }
  if (open) drain(fds[0], tail);
  close(fds[0]);
  return pid;
}
