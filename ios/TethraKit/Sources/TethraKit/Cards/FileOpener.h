#pragma once
// Opening a file the Mac sent with the application the desktop assigns to
// it, and saving a copy of it where the owner chooses. On Linux "opening" a
// launcher or a program runs it, so a file that is one is refused: a
// ".desktop" launcher, a script ("#!" first line), an ELF program, or any
// file with an execute bit. The launch itself is the toolkit's (the Qt layer
// hands it to QDesktopServices).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tethra {

class FileOpener {
 public:
  // Hands a checked path to the desktop; false when the desktop could not open it.
  using Launch = std::function<bool(const std::string& path)>;
  explicit FileOpener(Launch launch) : launch_(std::move(launch)) {}

  static constexpr std::string_view refusedProgram = "This file is a program, so it is not opened on this device.";
  static constexpr std::string_view missing = "The file is no longer on this device.";
  static constexpr std::string_view couldNotOpen = "No app on this device opens this file.";

  // Why the path may not be opened; nothing when it may.
  static std::optional<std::string> refusal(const std::string& path);
  // Opens the path unless refused; the failure's text for the owner, else nothing.
  std::optional<std::string> open(const std::string& path) const;

 private:
  Launch launch_;
};

// "Save a copy…": the owner picks where a fetched file goes.
class ShareSink {
 public:
  virtual ~ShareSink() = default;
  static constexpr std::string_view title = "Save a copy\u2026";
  // Asks for a destination, suggesting the file's name; nothing when the owner cancels.
  virtual std::optional<std::string> chooseDestination(const std::string& suggestedName) = 0;
  // Copies `from` to the chosen place (replacing a file there, never following
  // it into a folder, written whole before it takes the name); the failure's text, else nothing.
  static std::optional<std::string> saveCopy(const std::string& from, const std::string& to);
  // Asks, then copies; nothing on success or cancel.
  std::optional<std::string> share(const std::string& path);
};

}  // namespace tethra
