#pragma once
// The per-Mac folder of large payloads a device keeps between runs (the
// wallpaper text and the desk message), and the content ids of those texts.
#include <optional>
#include <string>
#include <string_view>

namespace tethra {

struct HeavyCache {
  std::string folder;

  // base + "/heavy/" + the Mac's id, a UUID in its upper-case text form
  // whichever case it is given in, so one Mac always has one folder.
  static HeavyCache forMac(std::string_view macId, std::string_view base);
  // The kit's cache base: $HOME/Library/Caches/Vorn.
  static std::string standardBase();
  // The first 16 lower-case hexadecimal characters of the SHA-256 of the text.
  static std::string id(std::string_view text);
  // Creates the folder (owner-only) with its parents, then replaces the file
  // whole with the text. A failure is logged ("cache · não gravou <name>: <why>")
  // and not reported. Runs on the calling thread.
  void write(std::string_view text, std::string_view name) const;
  // The file's whole text, or nothing when it is missing, unreadable or not
  // UTF-8 text.
  std::optional<std::string> read(std::string_view name) const;
  friend bool operator==(const HeavyCache&, const HeavyCache&) = default;
};

}  // namespace tethra
