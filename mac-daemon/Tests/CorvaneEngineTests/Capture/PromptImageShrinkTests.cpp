#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <vector>

#include "CorvaneEngine/Capture/PromptImageShrink.h"
#include "../Clipboard/ClipboardImages.h"

using namespace corvane;

namespace prompt_image_shrink_tests {
namespace {

// A JPEG of a picture with some detail (stripes and a gradient), as the prompt watch would send.
std::vector<uint8_t> promptJpeg(int width, int height, int quality = 90) {
  std::vector<uint8_t> bgra(size_t(width) * 4 * size_t(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &bgra[(size_t(y) * width + x) * 4];
      p[0] = uint8_t(x * 255 / width);
      p[1] = uint8_t(((x / 7 + y / 5) % 2) * 200);
      p[2] = uint8_t(y * 255 / height);
      p[3] = 255;
    }
  }
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(h, bgra.data(), width, width * 4, height, TJPF_BGRA, &out, &size, TJSAMP_444, quality, 0), 0);
  std::vector<uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(h);
  return jpeg;
}

std::pair<int, int> shrunkJpegSize(const std::vector<uint8_t>& jpeg) {
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, sub = 0, cs = 0;
  const int rc = tjDecompressHeader3(h, const_cast<unsigned char*>(jpeg.data()), jpeg.size(), &w, &ht, &sub, &cs);
  tjDestroy(h);
  return rc == 0 ? std::pair{w, ht} : std::pair{-1, -1};
}

using Bytes = std::vector<uint8_t>;
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes jpegWithExif(const std::string& jpeg, int orientation) {
  return bytesOf(clipboard_images::jpegWithExif(jpeg, orientation));
}
Bytes pngWithExif(const std::string& png, int orientation) {
  return bytesOf(clipboard_images::pngWithExif(png, orientation));
}
using clipboard_images::halves;

struct Rgb {
  int r, g, b;
};
// The shrunk JPEG's colour at a point given as fractions of its width and height.
Rgb colourAt(const Bytes& jpeg, double fx, double fy) {
  const auto [w, h] = shrunkJpegSize(jpeg);
  std::vector<uint8_t> rgb(size_t(w) * 3 * size_t(h));
  tjhandle t = tjInitDecompress();
  tjDecompress2(t, jpeg.data(), jpeg.size(), rgb.data(), w, w * 3, h, TJPF_RGB, 0);
  tjDestroy(t);
  const uint8_t* p = &rgb[(size_t(fy * h) * w + size_t(fx * w)) * 3];
  return {p[0], p[1], p[2]};
}
bool red(Rgb c) { return c.r > 200 && c.b < 60; }
bool blue(Rgb c) { return c.b > 200 && c.r < 60; }

}  // namespace

TEST(PromptImageShrink, EveryPictureKindTheHostDecodesIsShrunk) {
  namespace img = clipboard_images;
  const platform::Size phone{390, 844};
  const auto picture = halves(1200, 800);
  std::vector<std::pair<const char*, Bytes>> kinds{{"jpeg", bytesOf(img::jpeg(picture))},
                                                   {"png", bytesOf(*ClipboardImageCodec::encodePng(picture))},
                                                   {"tiff", bytesOf(img::tiff(picture))}};
  if (const auto heic = img::heic(1200, 800, heif_orientation_normal, &picture)) kinds.emplace_back("heic", bytesOf(*heic));
  else GTEST_LOG_(INFO) << "this libheif has no HEVC encoder; HEIC left out";
  for (const auto& [kind, bytes] : kinds) {
    const auto shrunk = PromptImageFit::shrunk(bytes, phone, 0.8);
    ASSERT_TRUE(shrunk) << kind;
    EXPECT_EQ(shrunkJpegSize(*shrunk), (std::pair{390, 260})) << kind;
    EXPECT_TRUE(red(colourAt(*shrunk, 0.25, 0.5))) << kind;
    EXPECT_TRUE(blue(colourAt(*shrunk, 0.75, 0.5))) << kind;
  }
}

TEST(PromptImageShrink, ThePictureIsTurnedAsItsOrientationSays) {
  namespace img = clipboard_images;
  const platform::Size phone{390, 844};
  // Stored 1200 x 800, the left half red. The stored width decides the size (longest side 390);
  // the turn decides the shape and where the red half lands.
  const auto picture = halves(1200, 800);
  const auto jpeg = img::jpeg(picture);
  const auto png = *ClipboardImageCodec::encodePng(picture);
  struct Case {
    const char* name;
    Bytes bytes;
    std::pair<int, int> size;
    const char* redAt;  // "top", "bottom", "left" or "right"
  };
  std::vector<Case> cases{
      {"jpeg 6, a quarter turn clockwise", jpegWithExif(jpeg, 6), {260, 390}, "top"},
      {"jpeg 8, a quarter turn back", jpegWithExif(jpeg, 8), {260, 390}, "bottom"},
      {"jpeg 3, a half turn", jpegWithExif(jpeg, 3), {390, 260}, "right"},
      {"jpeg 2, mirrored", jpegWithExif(jpeg, 2), {390, 260}, "right"},
      {"jpeg 1, as stored", jpegWithExif(jpeg, 1), {390, 260}, "left"},
      {"png 6", pngWithExif(png, 6), {260, 390}, "top"},
      {"tiff 6", bytesOf(img::tiff(picture, ORIENTATION_RIGHTTOP)), {260, 390}, "top"},
      {"tiff 3", bytesOf(img::tiff(picture, ORIENTATION_BOTRIGHT)), {390, 260}, "right"},
  };
  for (const auto& c : cases) {
    const auto shrunk = PromptImageFit::shrunk(c.bytes, phone, 0.8);
    ASSERT_TRUE(shrunk) << c.name;
    EXPECT_EQ(shrunkJpegSize(*shrunk), c.size) << c.name;
    const std::string at = c.redAt;
    const double rx = at == "left" ? 0.25 : at == "right" ? 0.75 : 0.5;
    const double ry = at == "top" ? 0.25 : at == "bottom" ? 0.75 : 0.5;
    EXPECT_TRUE(red(colourAt(*shrunk, rx, ry))) << c.name;
    EXPECT_TRUE(blue(colourAt(*shrunk, 1 - rx, 1 - ry))) << c.name;
  }
  // A HEIC's own rotation: the decoder reports and applies it, so the picture comes out standing.
  if (const auto heic = img::heic(1200, 800, heif_orientation_rotate_90_cw, &picture)) {
    const auto shrunk = PromptImageFit::shrunk(bytesOf(*heic), phone, 0.8);
    ASSERT_TRUE(shrunk);
    const auto [w, h] = shrunkJpegSize(*shrunk);
    EXPECT_EQ(w, 390);
    EXPECT_GT(h, w);
    EXPECT_TRUE(red(colourAt(*shrunk, 0.5, 0.25)));
    EXPECT_TRUE(blue(colourAt(*shrunk, 0.5, 0.75)));
  }
}

TEST(PromptImageShrink, ShrinksToThePhoneScreen) {
  const platform::Size phone{390, 844};
  const auto wide = promptJpeg(1200, 800);
  auto shrunk = PromptImageFit::shrunk(wide, phone, 0.8);
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(shrunkJpegSize(*shrunk), (std::pair{390, 260}));
  EXPECT_LT(shrunk->size(), wide.size());

  auto tall = PromptImageFit::shrunk(promptJpeg(800, 1200), phone, 0.8);
  ASSERT_TRUE(tall);
  EXPECT_EQ(shrunkJpegSize(*tall), (std::pair{390, 585}));

  // The quality given is the quality written.
  auto rough = PromptImageFit::shrunk(wide, phone, 0.2);
  ASSERT_TRUE(rough);
  EXPECT_LT(rough->size(), shrunk->size());
}

TEST(PromptImageShrink, NothingWhenNoShrinkingIsNeededOrTheBytesDoNotDecode) {
  const platform::Size phone{390, 844};
  EXPECT_FALSE(PromptImageFit::shrunk(promptJpeg(300, 200), phone, 0.8));
  EXPECT_FALSE(PromptImageFit::shrunk(promptJpeg(1200, 800), std::nullopt, 0.8));

  std::vector<uint8_t> garbage(5000);
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
  EXPECT_FALSE(PromptImageFit::shrunk(garbage, phone, 0.8));
  EXPECT_FALSE(PromptImageFit::shrunk(std::vector<uint8_t>{}, phone, 0.8));
  const std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  EXPECT_FALSE(PromptImageFit::shrunk(png, phone, 0.8));
  auto jpeg = promptJpeg(1200, 800);
  jpeg.resize(jpeg.size() / 3);  // cut off mid-picture
  EXPECT_FALSE(PromptImageFit::shrunk(jpeg, phone, 0.8));
}

TEST(PromptImageShrink, AHeaderClaimingAHugePictureIsRefusedBeforeDecoding) {
  // A small JPEG whose frame header says 20000 x 20000: decoding it would first ask for 1.6 GB.
  auto jpeg = promptJpeg(64, 48);
  std::size_t sof = 0;
  for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  }
  ASSERT_NE(sof, 0u);
  jpeg[sof + 5] = 0x4E;  // height 0x4E20 = 20000
  jpeg[sof + 6] = 0x20;
  jpeg[sof + 7] = 0x4E;  // width
  jpeg[sof + 8] = 0x20;
  ASSERT_EQ(shrunkJpegSize(jpeg), (std::pair{20000, 20000}));
  EXPECT_FALSE(PromptImageFit::shrunk(jpeg, platform::Size{390, 844}, 0.8));
}

}  // namespace prompt_image_shrink_tests
