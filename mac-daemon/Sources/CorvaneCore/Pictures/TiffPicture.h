#pragma once
// A TIFF picture read from memory through libtiff: its header's size and
// recorded orientation, then its first picture's pixels. The bytes come from
// other apps and from the Mac, so the caller checks the header's size against
// its own limits before it gives the pixels memory; libtiff says nothing on
// stderr about a bad file.
#include <cstdint>
#include <optional>
#include <span>

struct tiff;

namespace corvane {

class TiffPicture {
 public:
  explicit TiffPicture(std::span<const uint8_t> bytes);
  ~TiffPicture();
  TiffPicture(const TiffPicture&) = delete;
  TiffPicture& operator=(const TiffPicture&) = delete;

  struct Size {
    int64_t width = 0;
    int64_t height = 0;
  };
  // The first picture's size, from its header; nothing when the bytes are no
  // TIFF libtiff opens or the header gives no size.
  std::optional<Size> size() const;
  // The orientation its tag records (1 to 8); 1 when there is none or it is out of range.
  int orientation() const;

  // Which way the rows come: as the file stores them, its orientation left to
  // the caller (libtiff's reader mirrors, but does not make quarter turns), or
  // top to bottom as libtiff's reader makes them.
  enum class Rows { asStored, topToBottom };
  // The first picture's pixels as RGBA into `rgba`, which holds exactly
  // width * height * 4 bytes of `size()`; false when they cannot be read.
  bool read(std::span<uint8_t> rgba, Rows rows) const;

  // The bytes libtiff reads through, and where it is in them.
  struct Memory {
    std::span<const uint8_t> data;
    uint64_t at = 0;
  };

 private:
  Memory memory_;
  struct ::tiff* tiff_ = nullptr;
};

}  // namespace corvane
