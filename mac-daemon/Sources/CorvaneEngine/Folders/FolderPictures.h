#pragma once
// The pictures of folder pages: icons from the Mac's type icons (PNG, cached
// for the life of the process per appearance and icon key, drawn one at a
// time), and thumbnails of pictures and videos (decoded, fitted into
// side × side and written as HEIC at quality 70). Both travel as Base64.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneEngine/Folders/Deadline.h"
#include "CorvaneEngine/Folders/FolderReader.h"

namespace platform {
class Workspace;
struct PixelBuffer;
}  // namespace platform

namespace corvane::FolderPictures {

inline constexpr int heicQuality = 70;
// Pictures larger than this are not decoded for a thumbnail.
inline constexpr int64_t maxDecodedSide = 16384;
inline constexpr int64_t maxDecodedPixels = 100'000'000;
// A picture's header may claim any size: a file is decoded only for as many pixels as its bytes
// can hold at this ratio, more than any of the decoders' formats packs into a real picture, so a
// few bytes that claim millions of pixels get no buffer for them. PNG files are read a row at a
// time instead, with memory only for the rows their data holds.
inline constexpr int64_t maxPixelsPerByte = 1024;

// The reader's icon renderer over the workspace's type icons.
FolderReader::RenderIcon systemIcon(std::shared_ptr<platform::Workspace> workspace);
// The one line every folder icon of the process is drawn in: `iconTurn` waits,
// without holding its thread, until the drawings asked for before it have
// ended; `iconTurnDone` ends the turn and lets the next one go.
boost::asio::awaitable<void> iconTurn();
void iconTurnDone();
// The reader's thumbnailer; the decoding runs through the runner each call is given.
FolderReader::Thumbnailer quickLook();

// A BGRA picture as PNG bytes; nothing when it cannot be encoded.
std::optional<std::string> png(const platform::PixelBuffer& picture);
// The HEIC thumbnail bytes of a picture or video file; nothing for other
// types or when it cannot be decoded.
std::optional<std::string> heicThumbnail(const std::filesystem::path& file, int side);
// A picture file's first image, decoded by the thumbnails' decoder and fitted
// into side × side with its orientation applied (RGB, 3 bytes a pixel), with
// the image's own pixel size; nothing when it cannot be decoded.
struct Still {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  int pixelWidth = 0;
  int pixelHeight = 0;
};
std::optional<Still> still(const std::filesystem::path& file, int side);
// The picture turned as an EXIF orientation (1 to 8) asks.
Still oriented(const Still& still, int orientation);
// Whether a file of this type gets a thumbnail.
bool hasPicture(const std::filesystem::path& file);

}  // namespace corvane::FolderPictures
