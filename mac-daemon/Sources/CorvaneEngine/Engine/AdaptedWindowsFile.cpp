#include "CorvaneEngine/Engine/AdaptedWindowsFile.h"

#include <system_error>

namespace corvane {

std::filesystem::path AdaptedWindowsFile::damagedFile() const {
  auto kept = file_;
  kept += damagedSuffix;
  return kept;
}

AdaptedWindowsStore::Loaded AdaptedWindowsFile::load() {
  auto loaded = AdaptedWindows::load(file_);
  if (loaded.ok()) return {loaded.value(), std::nullopt};
  // An older damaged copy gives way to this one: it is the later record.
  std::error_code ec;
  std::filesystem::rename(file_, damagedFile(), ec);
  if (ec) return {AdaptedWindows{}, loaded.error() + "; could not be kept aside: " + ec.message()};
  return {AdaptedWindows{}, loaded.error() + "; kept as " + damagedFile().string()};
}

std::optional<std::string> AdaptedWindowsFile::save(const AdaptedWindows& record) { return record.save(file_); }

}  // namespace corvane
