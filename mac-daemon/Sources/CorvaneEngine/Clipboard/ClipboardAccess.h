#pragma once
// The host's interface to the Mac's general pasteboard, and what it held at
// one change count. Every write answers the change count it left, so that the
// engine can tell its own writes from the owner's copies.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Transfers/ClipboardItem.h"

namespace corvane {

// An image the host offers to devices: the encoded file and its pixel size.
struct ClipboardImage {
  std::string data;  // the encoded image file
  std::string uti;   // its uniform type, e.g. "public.png"
  int64_t width = 0;
  int64_t height = 0;

  // The image of `data` under `uti`: nothing above `ClipboardItemInfo::maxBytes`
  // or when its pixel size cannot be read from the data.
  static std::optional<ClipboardImage> make(std::string data, std::string uti);

  bool operator==(const ClipboardImage&) const = default;
};

struct ClipboardSnapshot {
  std::optional<std::string> text;  // none above `maxTextBytes`
  int64_t count = 0;
  std::optional<ClipboardImage> image;
  bool remote = false;  // came from another of the owner's devices

  static constexpr std::size_t maxTextBytes = 65'536;
  static constexpr int64_t maxImageBytes = ClipboardItemInfo::maxBytes;

  // Image data as devices are offered it: TIFF and data of a known type that
  // is no image become PNG; other images, and types the table does not know,
  // stay as they are when their pixel size can be read.
  static std::optional<ClipboardImage> converted(std::string data, const std::string& uti);

  bool operator==(const ClipboardSnapshot&) const = default;
};

// File URLs on the pasteboard, as absolute paths in pasteboard order.
struct ClipboardFiles {
  enum class Kind {
    files,        // copied on this Mac
    remoteFiles,  // carry the universal-clipboard marker
    other,        // something, but no file URLs
    empty,        // no types at all
  };
  Kind kind = Kind::empty;
  std::vector<std::string> paths;

  bool operator==(const ClipboardFiles&) const = default;
};

class ClipboardAccess {
 public:
  virtual ~ClipboardAccess() = default;
  // The pasteboard's change count; cheap.
  virtual int64_t count() = 0;
  // Never fails: what cannot be read is absent.
  virtual ClipboardSnapshot read() = 0;
  // Each writer replaces the contents, keeps them on this Mac, and answers the new change count.
  virtual int64_t write(const std::string& text) = 0;
  virtual int64_t writeImage(const std::string& data, const std::string& uti) = 0;
  virtual ClipboardFiles readFiles() = 0;
  virtual int64_t writeFiles(const std::vector<std::string>& paths) = 0;
  // The owner's pasteboard privacy setting as the host log words it.
  virtual std::string accessLabel() { return std::string(noAccessControl); }

  static constexpr std::string_view noAccessControl = "sem controle de acesso";
};

}  // namespace corvane
