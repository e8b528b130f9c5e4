#pragma once
// The general pasteboard: items with data per type and a change count.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* kPasteboardTypeString = "public.utf8-plain-text";
inline constexpr const char* kPasteboardTypePNG = "public.png";
inline constexpr const char* kPasteboardTypeFileURL = "public.file-url";
// Added by the system to content that came from another of the owner's devices.
inline constexpr const char* kPasteboardTypeRemoteClipboard = "com.apple.is-remote-clipboard";

struct PasteboardItem {
  std::map<std::string, std::string> data;  // type -> bytes
};

// The owner's pasteboard privacy setting (macOS 15.4 and later); `unsupported`
// on systems that have none.
enum class PasteboardAccessBehavior { unsupported, defaultBehavior, ask, alwaysAllow, alwaysDeny };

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

  // Every type the items hold, in item order, each once.
  virtual std::vector<std::string> types() {
    std::vector<std::string> out;
    for (const auto& item : items())
      for (const auto& [type, bytes] : item.data)
        if (std::find(out.begin(), out.end(), type) == out.end()) out.push_back(type);
    return out;
  }
  // Empties the pasteboard for new contents; with `currentHostOnly` they stay
  // on this Mac (not offered to the owner's other devices). Returns the new change count.
  virtual int64_t prepareForNewContents(bool currentHostOnly) {
    (void)currentHostOnly;
    return clearContents();
  }
  virtual PasteboardAccessBehavior accessBehavior() { return PasteboardAccessBehavior::unsupported; }
};

}  // namespace platform
