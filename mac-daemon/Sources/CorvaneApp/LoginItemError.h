#pragma once
// Why turning on "Open at login" failed: other copies of the host that the
// system lists (their locations), a login agent the service manager
// registered but could not start (its reason), or a host running from an
// install disk. Each has the sentence the owner is shown.
#include <string>
#include <vector>

namespace corvane {

struct LoginItemError {
  enum class Kind { duplicateCopies, spawnFailed, runningFromDiskImage };
  Kind kind = Kind::runningFromDiskImage;
  std::vector<std::string> copies;  // duplicateCopies
  std::string reason;               // spawnFailed

  std::string description() const {
    switch (kind) {
      case Kind::duplicateCopies: {
        std::string text =
            "There's more than one copy of Wendrel Host on this Mac, so macOS can't tell which to open at login. "
            "Eject the disk or delete the extra copies:";
        for (const auto& copy : copies) text += "\n• " + copy;
        return text;
      }
      case Kind::spawnFailed:
        return "macOS registered the login item but couldn't launch Wendrel Host (" + reason +
               "). Eject install disks, delete extra copies, and try again.";
      case Kind::runningFromDiskImage:
        break;
    }
    return "Wendrel Host is running from an install disk. Move it to Applications and try again.";
  }
};

}  // namespace corvane
