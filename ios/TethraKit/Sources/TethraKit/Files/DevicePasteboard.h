#pragma once
// The device's general pasteboard as the clipboard exchange with the Mac uses
// it: reads for a paste, writes of what came from the Mac, and the count and
// text of its own last read or write, so that writing the same text twice
// costs nothing and a cached text is offered only while the pasteboard is
// unchanged. One per process unless a caller makes its own; main thread only.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Pasteboard.h"

namespace tethra {

class DevicePasteboard {
 public:
  // What a read for a paste found.
  struct Reading {
    enum class Kind { text, image, denied, nothing };
    Kind kind = Kind::nothing;
    std::string text;
    std::vector<uint8_t> bytes;
    std::string uti;
    friend bool operator==(const Reading&, const Reading&) = default;
  };

  explicit DevicePasteboard(std::shared_ptr<platform::Pasteboard> board);
  // The process's one, over a pasteboard in memory until `useGeneral` names the system's.
  static const std::shared_ptr<DevicePasteboard>& general();
  static void useGeneral(std::shared_ptr<platform::Pasteboard> board);

  int64_t changeCount() const;
  bool hasText() const;
  bool hasImages() const;
  // The plain text, remembered with the count.
  std::optional<std::string> load();
  // The first type that is an image, with its bytes; nothing when that type holds no data.
  std::optional<std::pair<std::vector<uint8_t>, std::string>> loadImage() const;
  // Text first, then an image.
  Reading readForPaste();
  // The text of the last read or write, while the pasteboard is unchanged since.
  std::optional<std::string> cachedText() const;
  // Writes plain text unless it is there already from this writer; the count after.
  int64_t put(const std::string& text);
  // The bytes under `uti`, and the text beside them when given; the new count.
  int64_t putImage(const std::vector<uint8_t>& bytes, const std::string& uti, const std::optional<std::string>& text);
  const std::shared_ptr<platform::Pasteboard>& board() const { return board_; }

 private:
  std::shared_ptr<platform::Pasteboard> board_;
  int64_t knownChangeCount_ = std::numeric_limits<int64_t>::min();
  std::optional<std::string> knownText_;
};

}  // namespace tethra
