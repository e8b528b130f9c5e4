#pragma once
// The host's files the rescue agent reads and never writes: the setup file
// "rescue.json", the host's access token in "config.json" and the trusted
// devices of "iroh-trusted.json", all in the host's application-support
// folder, and the paired devices that may unlock the Mac from the host's user
// defaults. Every read goes to the files afresh.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "CorvaneCore/Pairing/Rescue.h"
#include "CorvaneCore/Pairing/TrustedDevices.h"

namespace vorn {

// What one look at the setup file found.
struct SetupReading {
  // Present only when the file could be read, is the user's own, is readable
  // by nobody else and decodes.
  std::optional<corvane::RescueSetup> setup;
  // Why a file that exists was not used although it might decode: it holds
  // the endpoint's secret key, so one another user owns or can read is
  // refused. Empty otherwise.
  std::string refusal;
};

struct RescueFiles {
  // $HOME/Library/Application Support/Vorn
  std::filesystem::path directory;
  // Where the host's user defaults live ($HOME/Library/Preferences).
  std::filesystem::path preferences;
  // The owner the setup file must have.
  uid_t owner = 0;

  static RescueFiles standard();

  SetupReading setup() const;
  // The host's access token: the string under "token" of config.json, else empty.
  std::string token() const;
  // The trusted-device book; an empty one when the file is missing or does not decode.
  corvane::TrustedDevices trusted() const;
  // The paired devices that hold an unlock key, from the host's "vorn.pairedDevices".
  std::set<std::string> unlockable() const;
  // Token, book and unlockable devices, read now, to judge a rescue hello against.
  corvane::RescueContext context() const;
};

}  // namespace vorn
