#pragma once
// How the host reads a device's folder request, file operation and thumbnail request. Every reader
// takes the message's whole object; malformed input gives no value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

struct FolderSort {
  enum Value : uint8_t { name, date, size, kind, added };
  static constexpr std::array<Value, 5> allCases{name, date, size, kind, added};

  constexpr FolderSort(Value v = name) : value(v) {}
  constexpr operator Value() const { return value; }
  static std::optional<FolderSort> fromRaw(std::string_view raw);
  std::string_view raw() const;

  Value value;
};

struct FolderRequest {
  std::string path;  // never empty: "~"-relative, absolute, "trash:" or "recents:"
  std::optional<FolderSort> sort;
  std::optional<bool> ascending;
  int64_t page = 0;                   // at least 0
  std::optional<std::string> filter;  // 1 to 256 characters, no white space at either end
  bool watches = true;

  static constexpr std::size_t maxFilterLength = 256;

  // Applies the same clean-up as `decode`: a negative page becomes 0, the filter is cleaned.
  static FolderRequest make(std::string path, std::optional<FolderSort> sort, std::optional<bool> ascending,
                            int64_t page, std::optional<std::string_view> filter, bool watches);
  static std::optional<FolderRequest> decode(const boost::json::object& message);
  FolderRequest with(int64_t page) const;
  // Trims white space and line breaks; nothing when empty; keeps the first 256 characters.
  static std::optional<std::string> cleanFilter(std::optional<std::string_view> raw);

  bool operator==(const FolderRequest&) const = default;
};

struct FileOperation {
  struct Rename {
    std::string path;
    std::string name;  // may be empty; judged later by the file operations
    bool operator==(const Rename&) const = default;
  };
  struct Move {
    std::vector<std::string> paths;
    std::string to;
    bool operator==(const Move&) const = default;
  };
  struct NewFolder {
    std::string in;
    std::optional<std::string> name;
    bool operator==(const NewFolder&) const = default;
  };
  struct Duplicate {
    std::vector<std::string> paths;
    bool operator==(const Duplicate&) const = default;
  };
  struct Trash {
    std::vector<std::string> paths;
    bool operator==(const Trash&) const = default;
  };
  struct Download {
    std::string path;
    bool operator==(const Download&) const = default;
  };
  struct Paste {
    std::string in;
    bool operator==(const Paste&) const = default;
  };

  std::variant<Rename, Move, NewFolder, Duplicate, Trash, Download, Paste> value;

  static constexpr std::size_t maxPaths = 500;

  // "op" selects the case; its keys must follow their rules, else nothing.
  static std::optional<FileOperation> decode(const boost::json::object& message);
  // The wire name: "rename", "move", "new_folder", "duplicate", "trash", "download", "paste".
  std::string_view label() const;
  // The value of `key` when it is non-empty text.
  static std::optional<std::string_view> text(const boost::json::object& message, std::string_view key);
  // "paths": 1 to 500 texts, none empty; otherwise nothing (never cut).
  static std::optional<std::vector<std::string>> paths(const boost::json::object& message);

  bool operator==(const FileOperation&) const = default;
};

namespace FolderWire {
inline constexpr std::size_t maxThumbnails = 40;
inline constexpr int64_t minThumbnailSide = 64;
inline constexpr int64_t maxThumbnailSide = 256;

// "paths" must be a list of text; empty texts are dropped and the first 40 others kept (the
// result may be empty).
std::optional<std::vector<std::string>> thumbnailPaths(const boost::json::object& message);
// "side" a JSON number that is not a boolean; its integer part clamped to 64...256.
std::optional<int64_t> thumbnailSide(const boost::json::object& message);
}  // namespace FolderWire

}  // namespace corvane
