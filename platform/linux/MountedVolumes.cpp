#include "platform/Volumes.h"

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace platform {

std::filesystem::path mountedVolumesFolder() {
  const uid_t uid = ::getuid();
  std::string name;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
    name = found->pw_name;
  }
  // The name becomes one path component: anything that could climb or split
  // the path would widen what devices reach.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    name = std::to_string(uid);
  }
  return std::filesystem::path("/media") / name;
}

}  // namespace platform
