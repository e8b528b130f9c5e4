#pragma once
// Why switching "Open at login" failed: other copies of the host that the
// system lists (their locations), a login agent the service manager
// registered but could not start (its reason), a host running from an
// install disk, or the service manager's own refusal, passed on as it said
// it. Each has the sentence the owner is shown.
#include <string>
#include <vector>

namespace corvane {

struct LoginItemError {
  enum class Kind { duplicateCopies, spawnFailed, runningFromDiskImage, system };
  Kind kind = Kind::runningFromDiskImage;
  std::vector<std::string> copies;  // duplicateCopies
  std::string reason;               // spawnFailed: launchd's detail; system: the manager's error

  static LoginItemError duplicates(std::vector<std::string> copies) {
    return {Kind::duplicateCopies, std::move(copies), {}};
  }
  static LoginItemError spawn(std::string detail) { return {Kind::spawnFailed, {}, std::move(detail)}; }
  static LoginItemError diskImage() { return {Kind::runningFromDiskImage, {}, {}}; }
  static LoginItemError systemError(std::string text) { return {Kind::system, {}, std::move(text)}; }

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
      case Kind::system:
        return reason;
      case Kind::runningFromDiskImage:
        break;
    }
    return "Wendrel Host is running from an install disk. Move it to Applications and try again.";
  }
};

}  // namespace corvane
