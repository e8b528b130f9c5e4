#include "CorvanePrivate/CorvaneSpawnDisclaimed.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

namespace corvane {

pid_t CorvaneSpawnDisclaimed(const char* path, char* const argv[], char* const envp[], int* status) {
  posix_spawnattr_t attrs;
  if (int err = posix_spawnattr_init(&attrs); err != 0) {
    errno = err;
    return -1;
  }
  posix_spawn_file_actions_t actions;
  if (int err = posix_spawn_file_actions_init(&actions); err != 0) {
    posix_spawnattr_destroy(&attrs);
    errno = err;
    return -1;
  }
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  int err = posix_spawnattr_setsigdefault(&attrs, &all);
  if (!err) err = posix_spawnattr_setsigmask(&attrs, &none);
  if (!err) err = posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // Standard streams on /dev/null, then every other inherited descriptor closed.
  if (!err) err = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!err) err = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!err) err = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!err) err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = -1;
  if (!err) err = posix_spawn(&child, path, &actions, &attrs, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attrs);
  if (err) {
    errno = err;
    return -1;
  }
  if (status) {
    int st = 0;
    while (waitpid(child, &st, 0) == -1 && errno == EINTR) {
    }
    *status = st;
  }
  return child;
}

}  // namespace corvane
