#include "CorvaneEngine/Rodazi/FullDiskAccess.h"

#include <cstdio>
#include <mutex>

namespace corvane::FullDiskAccess {

namespace {
std::mutex probeLock;
std::string& probePath() {
  static std::string path = defaultProbe;
  return path;
}
}  // namespace

std::string probe() {
  std::lock_guard guard(probeLock);
  return probePath();
}

void setProbe(std::string path) {
  std::lock_guard guard(probeLock);
  probePath() = std::move(path);
}

bool opens(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);  // a failure to close changes nothing
  return true;
}

bool isGranted() { return opens(probe()); }

}  // namespace corvane::FullDiskAccess
