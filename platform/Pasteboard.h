#pragma once
// The general pasteboard: items with data per type and a change count.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* kPasteboardTypeString = "public.utf8-plain-text";
inline constexpr const char* kPasteboardTypePNG = "public.png";
inline constexpr const char* kPasteboardTypeFileURL = "public.file-url";

struct PasteboardItem {
  std::map<std::string, std::string> data;  // type -> bytes
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual int64_t changeCount() = 0;
  // Empties the pasteboard; returns the new change count.
  virtual int64_t clearContents() = 0;
  virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;
  virtual std::vector<PasteboardItem> items() = 0;
  // The first item's data of that type.
  virtual std::optional<std::string> string(const std::string& type) = 0;
};

}  // namespace platform
