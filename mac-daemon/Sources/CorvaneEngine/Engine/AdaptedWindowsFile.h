#pragma once
// The record of adapted windows in its file ("adapted-windows.json"). A file
// that cannot be read or decoded is not left for the next save to overwrite:
// it is kept beside the record with a ".bad" suffix, so the only note of where
// those windows belong survives, and the load says so once.
#include <filesystem>
#include <optional>
#include <string>

#include "CorvaneEngine/Core/EngineCollaborators.h"

namespace corvane {

class AdaptedWindowsFile final : public AdaptedWindowsStore {
 public:
  static constexpr std::string_view damagedSuffix = ".bad";

  explicit AdaptedWindowsFile(std::filesystem::path file) : file_(std::move(file)) {}
  // In the current user's application-support folder.
  static std::shared_ptr<AdaptedWindowsFile> standard() {
    return std::make_shared<AdaptedWindowsFile>(AdaptedWindows::fileURL());
  }

  Loaded load() override;
  std::optional<std::string> save(const AdaptedWindows& record) override;

  const std::filesystem::path& file() const { return file_; }
  std::filesystem::path damagedFile() const;

 private:
  std::filesystem::path file_;
};

}  // namespace corvane
