#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <vector>

#include "CorvaneEngine/Capture/PromptImageShrink.h"

using namespace corvane;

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

}  // namespace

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
