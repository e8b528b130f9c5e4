#pragma once
// The first decoded picture of the tab's video, kept for saving as PNG.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Video/VideoFrameDecoder.h"

namespace tethra::cli {

class TabPicture : public std::enable_shared_from_this<TabPicture> {
 public:
  // Hands the link's video frames to this picture (called on the link's thread).
  MirrorClient::MediaSink sink();
  bool hasFrame() const;
  int64_t width() const;
  int64_t height() const;
  std::string error() const;
  // Writes the picture as an 8-bit RGB PNG; an error text on failure.
  std::optional<std::string> writePng(const std::string& path) const;

  // Writes RGB (or, without them, RGBA) rows as PNG (shared with the tests).
  static std::optional<std::string> writePng(const std::string& path, const DecodedPicture& picture);

 private:
  mutable std::mutex lock_;
  VideoFrameDecoder decoder_;
  std::optional<DecodedPicture> picture_;
};

}  // namespace tethra::cli
