// The system clipboard over the stand-in Mac's pasteboard: what a snapshot
// offers (text limit, remote marker, image file before picture data, type
// preference, conversions, size limit), what the writers leave on the
// pasteboard, the file reading and the access label.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ClipboardImages.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Clipboard/SystemClipboard.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
namespace fs = std::filesystem;
namespace img = corvane::clipboard_images;
using platform::PasteboardItem;

namespace system_clipboard_test {

class SystemClipboardTest : public ::testing::Test {
 public:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  SystemClipboard clipboard{mac->platform().pasteboard};
  fs::path dir;

  void SetUp() override {
    dir = fs::temp_directory_path() / ("vorn-sysclip-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path file(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
  std::vector<std::vector<std::string>> writtenTypes() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& e : mac->journal("pasteboard.write")) {
      std::vector<std::string> types;
      for (const auto& t : e.detail.at("types").as_array()) types.emplace_back(t.as_string());
      out.push_back(types);
    }
    return out;
  }
};

// The PNG's header claims another pixel size (its CRC made to match).
std::string withClaimedSize(std::string png, uint32_t width, uint32_t height) {
  auto put = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
  };
  put(16, width);
  put(20, height);
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= uint8_t(png[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  put(29, ~crc);
  return png;
}

}  // namespace system_clipboard_test

using namespace system_clipboard_test;

TEST(ClipboardConversion, OffersEachTypeAsTheHostDoes) {
  const auto png = img::png(7, 5);
  const auto jpeg = img::jpeg(9, 4);
  const auto tiff = img::tiff(6, 3);

  struct Case {
    std::string name, data, uti;
    std::optional<std::string> uti2;  // the type offered; none: no image
    int64_t width = 0, height = 0;
    bool sameBytes = false;
  };
  const std::vector<Case> cases = {
      {"PNG unchanged", png, "public.png", "public.png", 7, 5, true},
      {"JPEG unchanged", jpeg, "public.jpeg", "public.jpeg", 9, 4, true},
      {"TIFF becomes PNG of its size", tiff, "public.tiff", "public.png", 6, 3, false},
      {"unknown type with a readable size kept", png, "com.example.sketch", "com.example.sketch", 7, 5, true},
      {"known non-image type re-encoded", jpeg, "public.plain-text", "public.png", 9, 4, false},
      {"unreadable data gives nothing", "not a picture", "public.png", std::nullopt},
      {"unknown type without a size gives nothing", "not a picture", "com.example.sketch", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto image = ClipboardSnapshot::converted(c.data, c.uti);
    ASSERT_EQ(image.has_value(), c.uti2.has_value()) << c.name;
    if (!image) continue;
    EXPECT_EQ(image->uti, *c.uti2) << c.name;
    EXPECT_EQ(image->width, c.width) << c.name;
    EXPECT_EQ(image->height, c.height) << c.name;
    EXPECT_EQ(image->data == c.data, c.sameBytes) << c.name;
    EXPECT_EQ(ClipboardImageCodec::pixelSize(image->data), (ClipboardImageCodec::PixelSize{c.width, c.height}))
        << c.name << ": the offered bytes decode to the same size";
  }
}

// The other kinds the type table calls images are offered as they are, at the
// size their headers give (small hand-made headers, enough for the size).
TEST(ClipboardConversion, GifBmpAndWebpAreOfferedAtTheirHeadersSize) {
  using namespace std::string_literals;
  const std::string gif = "GIF89a\x07\x00\x05\x00\xF0\x00\x00"s;
  const std::string bmp = "BM"s + std::string(12, '\0') + "\x28\0\0\0\x09\0\0\0\xFC\xFF\xFF\xFF"s + std::string(28, '\0');
  const std::string bmpCore = "BM"s + std::string(12, '\0') + "\x0C\0\0\0\x03\0\x02\0\x01\0\x18\0"s;
  const std::string riff = "RIFF\0\0\0\0WEBP"s;
  const std::string lossy = riff + "VP8 \0\0\0\0\x10\x02\x00\x9d\x01\x2a\x0B\x00\x06\x00"s + std::string(8, '\0');
  // After the signature byte: width - 1 (10) in the low 14 bits, then height - 1 (4).
  const std::string lossless = riff + "VP8L\0\0\0\0\x2F\x0A\x00\x01\x00"s + std::string(8, '\0');
  const std::string extended = riff + "VP8X\0\0\0\0\0\0\0\0\x13\x00\x00\x07\x00\x00"s + std::string(4, '\0');
  struct Case {
    std::string name, data, uti;
    std::optional<ClipboardImageCodec::PixelSize> size;
  } cases[] = {
      {"GIF", gif, "com.compuserve.gif", ClipboardImageCodec::PixelSize{7, 5}},
      {"BMP stored top-down", bmp, "com.microsoft.bmp", ClipboardImageCodec::PixelSize{9, 4}},
      {"BMP with the old header", bmpCore, "com.microsoft.bmp", ClipboardImageCodec::PixelSize{3, 2}},
      {"lossy WebP", lossy, "org.webmproject.webp", ClipboardImageCodec::PixelSize{11, 6}},
      {"lossless WebP", lossless, "org.webmproject.webp", ClipboardImageCodec::PixelSize{11, 5}},
      {"extended WebP", extended, "org.webmproject.webp", ClipboardImageCodec::PixelSize{20, 8}},
      {"a GIF cut short", gif.substr(0, 8), "com.compuserve.gif", std::nullopt},
      {"a WebP of no known chunk", riff + "ABCD" + std::string(20, '\0'), "org.webmproject.webp", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClipboardImageCodec::pixelSize(c.data), c.size) << c.name;
    const auto image = ClipboardSnapshot::converted(c.data, c.uti);
    ASSERT_EQ(image.has_value(), c.size.has_value()) << c.name;
    if (!image) continue;
    EXPECT_EQ(image->uti, c.uti) << c.name;
    EXPECT_EQ(image->data, c.data) << c.name << ": offered unchanged";
    EXPECT_EQ((ClipboardImageCodec::PixelSize{image->width, image->height}), *c.size) << c.name;
  }
}

TEST(ClipboardConversion, HeicPassesUnchanged) {
  const auto heic = img::heic(16, 8);
  if (!heic) GTEST_SKIP() << "libheif here has no HEVC encoder";
  const auto image = ClipboardSnapshot::converted(*heic, "public.heic");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->uti, "public.heic");
  EXPECT_EQ(image->data, *heic);
  EXPECT_EQ(image->width, 16);
  EXPECT_EQ(image->height, 8);
  const auto rendition = ClipboardImageCodec::pngRendition(*heic);
  ASSERT_TRUE(rendition);
  EXPECT_EQ(ClipboardImageCodec::pixelSize(*rendition), (ClipboardImageCodec::PixelSize{16, 8}));
}

TEST(ClipboardConversion, TheSizeLimitHoldsToTheByte) {
  // A PNG padded after its end: the decoder reads the image, the limit counts every byte.
  auto png = img::png(4, 4);
  auto padded = [&](int64_t total) { return png + std::string(std::size_t(total - int64_t(png.size())), '\0'); };
  EXPECT_TRUE(ClipboardSnapshot::converted(padded(ClipboardItemInfo::maxBytes), "public.png"));
  EXPECT_FALSE(ClipboardSnapshot::converted(padded(ClipboardItemInfo::maxBytes + 1), "public.png"));
}

TEST(ClipboardConversion, TheLimitCountsWhatIsOfferedNotWhatIsReEncoded) {
  // A TIFF above the limit (here padded after its last strip) is re-encoded; its PNG fits and is offered.
  auto tiff = img::tiff(6, 3);
  tiff.resize(std::size_t(ClipboardItemInfo::maxBytes + 1), '\0');
  const auto image = ClipboardSnapshot::converted(tiff, "public.tiff");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->uti, "public.png");
  EXPECT_EQ((std::pair{image->width, image->height}), (std::pair<int64_t, int64_t>{6, 3}));
  EXPECT_LE(int64_t(image->data.size()), ClipboardItemInfo::maxBytes);
}

TEST(ClipboardConversion, AHugePixelSizeIsRefusedBeforeDecoding) {
  const auto bomb = system_clipboard_test::withClaimedSize(img::png(2, 2), 60'000, 60'000);
  EXPECT_EQ(ClipboardImageCodec::pixelSize(bomb), (ClipboardImageCodec::PixelSize{60'000, 60'000}));
  EXPECT_FALSE(ClipboardImageCodec::decode(bomb));
  EXPECT_FALSE(ClipboardImageCodec::pngRendition(bomb));
  EXPECT_FALSE(ClipboardSnapshot::converted(bomb, "public.tiff")) << "re-encoding decodes; it is refused";
}

TEST_F(SystemClipboardTest, TextIsKeptUpToTheLimitAndDroppedWholeAbove) {
  mac->ownerCopies({PasteboardItem{{{platform::kPasteboardTypeString, std::string(65'536, 'a')},
                                    {"public.png", img::png(3, 2)}}}});
  auto snap = clipboard.read();
  ASSERT_TRUE(snap.text);
  EXPECT_EQ(snap.text->size(), 65'536u);
  EXPECT_EQ(snap.count, mac->changeCount());

  mac->ownerCopies({PasteboardItem{{{platform::kPasteboardTypeString, std::string(65'537, 'a')},
                                    {"public.png", img::png(3, 2)}}}});
  snap = clipboard.read();
  EXPECT_FALSE(snap.text);
  ASSERT_TRUE(snap.image) << "the image part is still read";
  EXPECT_EQ(snap.image->width, 3);
}

TEST_F(SystemClipboardTest, ContentFromAnotherDeviceIsTextOnly) {
  mac->ownerCopies({PasteboardItem{{{platform::kPasteboardTypeString, "hi"}, {"public.png", img::png(3, 2)}}}}, true);
  const auto snap = clipboard.read();
  EXPECT_TRUE(snap.remote);
  EXPECT_EQ(snap.text, "hi");
  EXPECT_FALSE(snap.image);
}

TEST_F(SystemClipboardTest, TheImageFileComesBeforePictureData) {
  const auto photo = file("photo.jpg", img::jpeg(10, 6));
  mac->ownerCopies({PasteboardItem{{{platform::kPasteboardTypeFileURL, SystemClipboard::fileURL(photo)},
                                    {"public.tiff", img::tiff(2, 2)}}}});
  auto snap = clipboard.read();
  ASSERT_TRUE(snap.image);
  EXPECT_EQ(snap.image->uti, "public.jpeg");
  EXPECT_EQ(snap.image->width, 10);

  // A file over the limit gives no image at all, not the picture data.
  const auto big = dir / "big.png";
  file("big.png", img::png(2, 2));
  fs::resize_file(big, uint64_t(ClipboardItemInfo::maxBytes) + 1);
  mac->ownerCopies({PasteboardItem{{{platform::kPasteboardTypeFileURL, SystemClipboard::fileURL(big)},
                                    {"public.png", img::png(2, 2)}}}});
  snap = clipboard.read();
  EXPECT_FALSE(snap.image);
  // A file that cannot be read, the same.
  mac->ownerCopies({PasteboardItem{{{platform::kPasteboardTypeFileURL, "file://" + (dir / "gone.png").string()},
                                    {"public.png", img::png(2, 2)}}}});
  EXPECT_FALSE(clipboard.read().image);
}

TEST_F(SystemClipboardTest, PngIsPreferredWhateverThePasteboardsOrder) {
  mac->ownerCopies({PasteboardItem{{{"public.tiff", img::tiff(5, 5)}}}, PasteboardItem{{{"public.png", img::png(4, 3)}}}});
  const auto snap = clipboard.read();
  ASSERT_TRUE(snap.image);
  EXPECT_EQ(snap.image->uti, "public.png");
  EXPECT_EQ(snap.image->width, 4);
}

TEST_F(SystemClipboardTest, WritersKeepContentsOnThisMacAndAnswerTheNewCount) {
  const auto textCount = clipboard.write("hello");
  EXPECT_EQ(textCount, mac->changeCount());
  EXPECT_EQ(mac->platform().pasteboard->string(platform::kPasteboardTypeString), "hello");
  EXPECT_TRUE(mac->pasteboardCurrentHostOnly());

  const auto png = img::png(3, 3);
  const auto pngCount = clipboard.writeImage(png, "public.png");
  EXPECT_GT(pngCount, textCount);
  const auto jpeg = img::jpeg(8, 8);
  clipboard.writeImage(jpeg, "public.jpeg");
  const auto items = mac->platform().pasteboard->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].data.at("public.jpeg"), jpeg);
  EXPECT_EQ(ClipboardImageCodec::pixelSize(items[0].data.at("public.png")), (ClipboardImageCodec::PixelSize{8, 8}));
  const auto types = writtenTypes();
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[1], (std::vector<std::string>{"public.png"}));
  EXPECT_EQ(types[2], (std::vector<std::string>{"public.jpeg", "public.png"}));
  for (const auto& e : mac->journal("pasteboard.write")) EXPECT_TRUE(e.detail.at("currentHostOnly").as_bool());
}

TEST_F(SystemClipboardTest, FilesAreWrittenOnePerItemAndReadBack) {
  EXPECT_EQ(clipboard.readFiles().kind, ClipboardFiles::Kind::empty);
  mac->ownerCopiesText("words");
  EXPECT_EQ(clipboard.readFiles(), (ClipboardFiles{ClipboardFiles::Kind::other, {}}));

  const std::vector<std::string> paths = {"/Users/o/Report 2.pdf", "/Users/o/a%b#c.txt"};
  const auto count = clipboard.writeFiles(paths);
  EXPECT_EQ(count, mac->changeCount());
  EXPECT_EQ(mac->platform().pasteboard->items().size(), 2u);
  EXPECT_EQ(clipboard.readFiles(), (ClipboardFiles{ClipboardFiles::Kind::files, paths}));

  mac->ownerCopies({PasteboardItem{{{platform::kPasteboardTypeFileURL, SystemClipboard::fileURL(paths[0])}}}}, true);
  EXPECT_EQ(clipboard.readFiles(), (ClipboardFiles{ClipboardFiles::Kind::remoteFiles, {paths[0]}}));
}

TEST_F(SystemClipboardTest, AccessLabelWordsTheSetting) {
  using B = platform::PasteboardAccessBehavior;
  const std::vector<std::pair<B, std::string>> cases = {{B::unsupported, "sem controle de acesso"},
                                                        {B::defaultBehavior, "padrão"},
                                                        {B::ask, "pergunta"},
                                                        {B::alwaysAllow, "permitido"},
                                                        {B::alwaysDeny, "negado"}};
  for (const auto& [behavior, label] : cases) {
    mac->setPasteboardAccess(behavior);
    EXPECT_EQ(clipboard.accessLabel(), label);
  }
}

TEST(SystemClipboardFileURLs, DecodeOnlyFilePathsWithoutNul) {
  EXPECT_EQ(SystemClipboard::pathOfFileURL("file:///a%20b/c.png"), "/a b/c.png");
  EXPECT_EQ(SystemClipboard::pathOfFileURL("file://localhost/x"), "/x");
  EXPECT_EQ(SystemClipboard::pathOfFileURL(SystemClipboard::fileURL("/é %/#?")), "/é %/#?");
  EXPECT_FALSE(SystemClipboard::pathOfFileURL("https://example.com/a.png"));
  EXPECT_FALSE(SystemClipboard::pathOfFileURL("file://host/share/a.png"));
  EXPECT_FALSE(SystemClipboard::pathOfFileURL("file:///a%00.png"));
}

TEST(SystemClipboardWithout, APasteboardReadsEmptyAndWritesNothing) {
  SystemClipboard none{nullptr};
  EXPECT_EQ(none.count(), 0);
  EXPECT_EQ(none.read(), ClipboardSnapshot{});
  EXPECT_EQ(none.write("x"), 0);
  EXPECT_EQ(none.readFiles().kind, ClipboardFiles::Kind::empty);
}

namespace system_clipboard_test {
// Whether any descriptor of this process is open on `file`.
bool openHere(const fs::path& file) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code gone;
    if (fs::read_symlink(fd.path(), gone) == file) return true;
  }
  return false;
}
}  // namespace system_clipboard_test

// A picture file read that outlives its caller's wait ends with the clipboard
// that started it: nothing of it goes on reading once the clipboard is gone.
TEST_F(SystemClipboardTest, AReadPastItsWaitEndsWithTheClipboard) {
  const auto big = dir / "big.png";
  {
    std::ofstream out(big, std::ios::binary);
    const std::string block(1 << 20, '\x7f');
    for (int i = 0; i < 40; ++i) out << block;
  }
  {
    SystemClipboard reading{nullptr};
    EXPECT_EQ(reading.imageFile(big.string(), std::chrono::milliseconds(0)), std::nullopt);
  }
  EXPECT_FALSE(openHere(fs::canonical(big)));
  // Within its wait a picture file is read.
  EXPECT_TRUE(clipboard.imageFile(file("small.png", img::png(4, 3)).string()).has_value());
}

// Nobody waits on the image file's bytes but the read itself: they are read on a thread at the
// utility level, never on the asking thread.
TEST(SystemClipboardLevel, AnImageFileIsReadOnAThreadAtTheUtilityLevel) {
  ASSERT_FALSE(HostClock::isVirtual());
  struct Seen {
    std::string name;
    int nice = 99;
    std::thread::id thread;
  };
  std::optional<Seen> seen;
  SystemClipboard reading{nullptr, [&](const std::string&, std::size_t) -> std::optional<std::string> {
                            char buf[16] = {};
                            ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
                            seen = Seen{buf, ThreadPriority::currentNice(), std::this_thread::get_id()};
                            return img::png(4, 3);
                          }};
  const auto image = reading.imageFile("/nowhere/picture.png", std::chrono::seconds(60));
  ASSERT_TRUE(seen);
  EXPECT_TRUE(image.has_value());
  EXPECT_NE(seen->thread, std::this_thread::get_id());
  EXPECT_EQ(seen->name, "vorn.utility");
  EXPECT_EQ(seen->nice, ThreadPriority::niceFor(QueuePriority::utility));
}
