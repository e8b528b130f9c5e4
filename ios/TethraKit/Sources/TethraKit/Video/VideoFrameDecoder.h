#pragma once
// Decodes the Mac's video stream on the device: parameter sets from the
// videoConfig frames, then length-prefixed access units (every NAL unit after
// its 4-byte big-endian length), H.264 or HEVC, into RGB pictures.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tethra {

struct DecodedPicture {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> rgb;   // width × height × 3 bytes, rows top to bottom (RGB layout)
  std::vector<uint8_t> rgba;  // width × height × 4 bytes, rows top to bottom (RGBA layout)
};

enum class PixelLayout { rgb, rgba };

class VideoFrameDecoder {
 public:
  VideoFrameDecoder();
  ~VideoFrameDecoder();
  VideoFrameDecoder(const VideoFrameDecoder&) = delete;
  VideoFrameDecoder& operator=(const VideoFrameDecoder&) = delete;

  // Sets the decoder up for the codec; the sets go in front of the next access unit.
  // False when no decoder for the codec is available.
  bool configure(const std::vector<std::vector<uint8_t>>& parameterSets, bool hevc);
  // Decodes one access unit. The picture when one came out; with `convert`
  // false it is counted but left in the decoder's own format (no RGB).
  std::optional<DecodedPicture> decode(const std::vector<uint8_t>& accessUnit, bool convert = true,
                                       PixelLayout layout = PixelLayout::rgb);
  // A buffer the next converted picture may be drawn into instead of a new one
  // (a picture of the same size that nothing shows any more).
  void reuse(std::vector<uint8_t> buffer);
  // Whether the last decode() failed (a broken access unit or one the decoder refused).
  bool lastDecodeFailed() const;
  bool isConfigured() const;
  int64_t picturesDecoded() const;
  // The last decoding failure, for the log; empty when none.
  const std::string& lastError() const;

  // Length-prefixed NAL units to start-code form; nothing when a length runs past the end.
  static std::optional<std::vector<uint8_t>> annexB(const std::vector<uint8_t>& lengthPrefixed);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tethra
