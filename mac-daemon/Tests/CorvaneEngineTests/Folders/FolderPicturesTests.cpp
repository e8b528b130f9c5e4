// Icons drawn from the stand-in Mac's type icons, and HEIC thumbnails of real
// picture files; both decoded again to check what a device receives.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/resource.h>
#include <turbojpeg.h>
#include <libheif/heif.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneEngine/Folders/FolderPictures.h"
#include "CorvaneEngine/Terminal/ProcessLines.h"
#include "platform/linux/ProcessRunner.h"
#include "FolderScratch.h"
#include "../Clipboard/ClipboardImages.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace folder_pictures_test {

std::optional<std::pair<int, int>> pngSize(const std::string& base64) {
  auto bytes = Base64::decode(base64);
  if (!bytes) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size())) return std::nullopt;
  std::pair<int, int> size{int(image.width), int(image.height)};
  png_image_free(&image);
  return size;
}

std::optional<std::pair<int, int>> heifSize(const std::string& bytes) {
  heif_context* ctx = heif_context_alloc();
  std::optional<std::pair<int, int>> out;
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  if (heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
      heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code ==
          heif_error_Ok)
    out = std::pair{heif_image_get_width(image, heif_channel_interleaved),
                    heif_image_get_height(image, heif_channel_interleaved)};
  if (image) heif_image_release(image);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(ctx);
  return out;
}

void writeJpeg(const fs::path& file, int width, int height) {
  std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  ASSERT_EQ(tjCompress2(tj, rgb.data(), width, width * 3, height, TJPF_RGB, &out, &size, TJSAMP_420, 80, 0), 0);
  test::writeFile(file, std::string(reinterpret_cast<char*>(out), size));
  tjFree(out);
  tjDestroy(tj);
}

TEST(FolderPicturesTest, IconsArePngOfTheSideCachedPerAppearance) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  auto mac = platform::sim::SimMac::make(ctx);
  auto render = FolderPictures::systemIcon(mac);
  auto draw = [&](FolderIconSource source) {
    std::optional<std::optional<std::string>> out;
    boost::asio::co_spawn(ctx, test::into(out, render(std::move(source))), boost::asio::detached);
    driver.runUntilIdle();
    return out.value_or(std::nullopt);
  };
  const FolderIconSource doc{"public.jpeg-test-key", "/x/a.jpg", "public.jpeg", 96};
  const auto first = draw(doc);
  ASSERT_TRUE(first);
  EXPECT_EQ(pngSize(*first), (std::pair{96, 96}));
  EXPECT_EQ(draw(doc), first);
  EXPECT_EQ(mac->journal("workspace.icon").size(), 1u);
  mac->setDarkAppearance(true);
  const auto dark = draw(doc);
  ASSERT_TRUE(dark);
  EXPECT_NE(dark, first);
  EXPECT_EQ(mac->journal("workspace.icon").size(), 2u);
  EXPECT_EQ(pngSize(*draw({"folder:/x#stack-test", "/x", "public.folder", 192})), (std::pair{192, 192}));
}

// While a drawing has the icon line, the next ones wait for it without holding the
// thread: the context goes on running other work, and they are drawn in the order asked.
TEST(FolderPicturesTest, IconsWaitTheirTurnWithoutHoldingTheThread) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  auto mac = platform::sim::SimMac::make(ctx);
  auto render = FolderPictures::systemIcon(mac);
  bool holding = false;
  boost::asio::co_spawn(ctx, [&]() -> boost::asio::awaitable<void> {
    co_await FolderPictures::iconTurn();
    holding = true;
  }, boost::asio::detached);
  driver.runUntilIdle();
  ASSERT_TRUE(holding);

  std::optional<std::optional<std::string>> first, second;
  boost::asio::co_spawn(ctx, test::into(first, render({"public.first-turn-key", "/x/a.one", "public.data", 32})),
                        boost::asio::detached);
  boost::asio::co_spawn(ctx, test::into(second, render({"public.second-turn-key", "/x/b.two", "public.data", 48})),
                        boost::asio::detached);
  bool otherWorkRan = false;
  boost::asio::post(ctx, [&] { otherWorkRan = true; });
  driver.runUntilIdle();
  EXPECT_TRUE(otherWorkRan);
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  EXPECT_TRUE(mac->journal("workspace.icon").empty());

  FolderPictures::iconTurnDone();
  driver.runUntilIdle();
  ASSERT_TRUE(first && *first);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(pngSize(**first), (std::pair{32, 32}));
  EXPECT_EQ(pngSize(**second), (std::pair{48, 48}));
  const auto drawn = mac->journal("workspace.icon");
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].detail.at("side").to_number<int64_t>(), 32) << "drawn in the order asked";
  EXPECT_EQ(drawn[1].detail.at("side").to_number<int64_t>(), 48);
}

TEST(FolderPicturesTest, PicturesGetHeicThumbnailsWithinTheSide) {
  const auto base = test::scratchFolder("vorn-pictures");
  writeJpeg(base / "wide.jpg", 400, 300);
  test::writeFile(base / "notes.txt", "text");
  test::writeFile(base / "broken.jpg", "not a picture");
  const auto thumb = FolderPictures::heicThumbnail(base / "wide.jpg", 160);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(heifSize(*thumb), (std::pair{160, 120}));
  const auto small = FolderPictures::heicThumbnail(base / "wide.jpg", 64);
  ASSERT_TRUE(small);
  const auto s = heifSize(*small);
  ASSERT_TRUE(s);
  EXPECT_LE(s->first, 64);
  EXPECT_LE(s->second, 64);
  EXPECT_FALSE(FolderPictures::heicThumbnail(base / "notes.txt", 160));
  EXPECT_FALSE(FolderPictures::heicThumbnail(base / "broken.jpg", 160));
  fs::remove_all(base);
}

// Where the red half of a picture lies ("left", "right", "top" or "bottom"), or "?" when the
// colours do not say; `bpp` is 3 (RGB) or 4 (RGBA).
std::string redSide(int width, int height, const uint8_t* pixels, int bpp) {
  auto redAt = [&](double fx, double fy) {
    const uint8_t* p = pixels + (std::size_t(fy * height) * width + std::size_t(fx * width)) * bpp;
    return p[0] > 200 && p[2] < 60;
  };
  auto blueAt = [&](double fx, double fy) {
    const uint8_t* p = pixels + (std::size_t(fy * height) * width + std::size_t(fx * width)) * bpp;
    return p[2] > 200 && p[0] < 60;
  };
  if (redAt(0.25, 0.5) && blueAt(0.75, 0.5)) return "left";
  if (redAt(0.75, 0.5) && blueAt(0.25, 0.5)) return "right";
  if (redAt(0.5, 0.25) && blueAt(0.5, 0.75)) return "top";
  if (redAt(0.5, 0.75) && blueAt(0.5, 0.25)) return "bottom";
  return "?";
}

// Every picture kind a Mac's folder shows comes out standing, in the shelf's still and in the
// folder's HEIC thumbnail: a file stored 300 x 200 with its left half red, then turned as it says.
TEST(FolderPicturesTest, EveryPictureKindIsReadAndStandsAsItsOrientationSays) {
  namespace img = clipboard_images;
  const auto base = test::scratchFolder("vorn-picture-kinds");
  const auto picture = img::halves(300, 200);
  const auto jpeg = img::jpeg(picture);
  const auto png = *ClipboardImageCodec::encodePng(picture);
  struct Case {
    std::string file;
    std::string bytes;
    std::pair<int, int> size;
    const char* redAt;
  };
  std::vector<Case> cases{
      {"plain.jpg", jpeg, {300, 200}, "left"},
      {"turned6.jpg", img::jpegWithExif(jpeg, 6), {200, 300}, "top"},
      {"turned8.jpeg", img::jpegWithExif(jpeg, 8), {200, 300}, "bottom"},
      {"turned3.JPG", img::jpegWithExif(jpeg, 3), {300, 200}, "right"},
      {"mirrored2.jpg", img::jpegWithExif(jpeg, 2), {300, 200}, "right"},
      {"plain.png", png, {300, 200}, "left"},
      {"turned6.png", img::pngWithExif(png, 6), {200, 300}, "top"},
      {"plain.tiff", img::tiff(picture), {300, 200}, "left"},
      {"turned6.tif", img::tiff(picture, ORIENTATION_RIGHTTOP), {200, 300}, "top"},
      {"turned3.tiff", img::tiff(picture, ORIENTATION_BOTRIGHT), {300, 200}, "right"},
  };
  if (auto heic = img::heic(300, 200, heif_orientation_normal, &picture))
    cases.push_back({"plain.heic", *heic, {300, 200}, "left"});
  if (auto heic = img::heic(300, 200, heif_orientation_rotate_90_cw, &picture))
    cases.push_back({"turned6.HEIC", *heic, {200, 300}, "top"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::writeFile(base / c.file, c.bytes);
    const auto still = FolderPictures::still(base / c.file, 512);
    ASSERT_TRUE(still);
    EXPECT_EQ((std::pair{still->width, still->height}), c.size);
    EXPECT_EQ(redSide(still->width, still->height, still->rgb.data(), 3), c.redAt);
    const auto thumb = FolderPictures::heicThumbnail(base / c.file, 150);
    ASSERT_TRUE(thumb);
    const auto shown = ClipboardImageCodec::decode(*thumb);
    ASSERT_TRUE(shown);
    EXPECT_EQ(std::max(shown->width, shown->height), 150);
    EXPECT_EQ(shown->width > shown->height, c.size.first > c.size.second);
    EXPECT_EQ(redSide(int(shown->width), int(shown->height), reinterpret_cast<const uint8_t*>(shown->rgba.data()), 4),
              c.redAt);
  }
  fs::remove_all(base);
}

// The most memory this process has held, in bytes.
int64_t peakMemory() {
  rusage use{};
  ::getrusage(RUSAGE_SELF, &use);
  return int64_t(use.ru_maxrss) * 1024;
}

// A picture whose header claims far more pixels than its data holds (16384 x 6100, just under the
// decoders' cap, with the bytes of a 64 x 64 one) gets no buffer for its claim: the PNG is read a
// row at a time and fails where its data ends; an interlaced one, and every other kind, is decoded
// only for as many pixels as its bytes can hold. Run in a process of its own, whose peak memory
// shows what the decoding took; a real picture of the same kind still comes out.
TEST(FolderPicturesDeathTest, AHeaderThatOutgrowsItsDataGetsNoBufferForItsClaim) {
  namespace img = clipboard_images;
  const auto base = test::scratchFolder("vorn-picture-claims");
  const auto small = img::png(64, 64);
  ASSERT_LT(small.size(), 8000u);
  test::writeFile(base / "real.png", small);
  test::writeFile(base / "claims.png", img::pngClaiming(small, 16384, 6100));
  test::writeFile(base / "claims-interlaced.png", img::pngClaiming(small, 16384, 6100, true));
  test::writeFile(base / "named.jpg", img::pngClaiming(small, 16384, 6100, true));
  const auto check = [&] {
    // The decoders' libraries are loaded before the peak is taken.
    if (!FolderPictures::heicThumbnail(base / "real.png", 160)) std::_Exit(2);
    const auto before = peakMemory();
    for (const char* name : {"claims.png", "claims-interlaced.png", "named.jpg"}) {
      if (FolderPictures::still(base / name, 512)) std::_Exit(3);
      if (FolderPictures::heicThumbnail(base / name, 160)) std::_Exit(4);
    }
    // A buffer for the claim would take 300 MB.
    std::_Exit(peakMemory() - before < (64 << 20) ? 0 : 1);
  };
  EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
  fs::remove_all(base);
}

TEST(ProcessLinesTest, OnlyLineFeedsSplitAndEmptyLinesGo) {
  EXPECT_EQ(ProcessLines::split("a\r\n\nb\n\nc"), (std::vector<std::string>{"a\r", "b", "c"}));
  EXPECT_EQ(ProcessLines::split("bad \xff byte\n"), (std::vector<std::string>{"bad \xef\xbf\xbd byte"}));
  EXPECT_TRUE(ProcessLines::split("").empty());
}

TEST(ProcessLinesTest, AMissingToolFailsAndALateOneGivesWhatItPrinted) {
  platform::ProcessRunner runner;
  const auto missing = ProcessLines::lines(runner, "/nonexistent/mdfind", {"-onlyin", "/"}, std::chrono::seconds(10));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().reason, "/nonexistent/mdfind did not start: No such file or directory");
  // Cut off at its limit: the lines printed before the cut are the answer; errors are not lines.
  const auto late = ProcessLines::lines(runner, "/bin/sh", {"-c", "echo /a; echo oops >&2; echo /b; exec sleep 30"},
                                        std::chrono::milliseconds(300));
  ASSERT_TRUE(late);
  EXPECT_EQ(late.value(), (std::vector<std::string>{"/a", "/b"}));
}

}  // namespace folder_pictures_test
