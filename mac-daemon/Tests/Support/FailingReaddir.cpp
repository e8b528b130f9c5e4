#include "FailingReaddir.h"

#include <dirent.h>
#include <dlfcn.h>

#include <atomic>
#include <cerrno>

namespace {
std::atomic<int> readsLeft{-1};
}

// Linked into a test program only with `failReaddirAfter`, which lives in this file: the
// program's own readdir comes before the C library's, for the standard library's listings too.
extern "C" struct dirent* readdir(DIR* dir) {
  using Readdir = struct dirent* (*)(DIR*);
  static const auto real = reinterpret_cast<Readdir>(::dlsym(RTLD_NEXT, "readdir"));
  if (readsLeft.load() >= 0 && readsLeft.fetch_sub(1) == 0) {
    readsLeft = -1;
    errno = EIO;
    return nullptr;
  }
  return real(dir);
}

void corvane::test::failReaddirAfter(int reads) { readsLeft = reads; }
