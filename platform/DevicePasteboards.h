#pragma once
// The general pasteboards of a device that is not a Mac: one in memory (tests,
// a client with no pasteboard of its own) and one kept in an owner-only file,
// so that a command-line device sees what it copied from one run to the next.
// The change count rises with every write, as the system's does.
#include <filesystem>
#include <memory>

#include "platform/Pasteboard.h"

namespace platform {

std::shared_ptr<Pasteboard> makeMemoryPasteboard();
// The file is read on every call and replaced whole (0600) on every write; a
// file that does not read counts as an empty pasteboard at count 0.
std::shared_ptr<Pasteboard> makeFilePasteboard(std::filesystem::path file);

}  // namespace platform
