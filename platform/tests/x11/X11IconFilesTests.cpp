// Desktop entries' icons in the formats an icon theme holds them in: PNG at
// fixed sizes, scalable SVG, and old X apps' XPM. Which file is taken for a
// size, and what is read of it. Needs no X server.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/x11/X11Workspace.h"

namespace platform::x11 {
namespace {

namespace fs = std::filesystem;

struct IconFiles : ::testing::Test {
  fs::path data = fs::temp_directory_path() / ("vorn-icon-files-" + std::to_string(::getpid()));
  void SetUp() override {
    fs::remove_all(data);
    fs::create_directories(data);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", "/nonexistent", 1);
    ::setenv("HOME", data.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(data); }
  void put(const std::string& relative, const std::string& text) {
    const fs::path file = data / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
};

// A red disc on a clear ground, in a viewBox of `w` × `h`.
std::string disc(int w, int h) {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(w) + "' height='" + std::to_string(h) +
         "' viewBox='0 0 " + std::to_string(w) + " " + std::to_string(h) + "'><circle cx='" + std::to_string(w / 2) +
         "' cy='" + std::to_string(h / 2) + "' r='" + std::to_string(std::min(w, h) / 2) +
         "' fill='#ff0000'/></svg>";
}

struct Pixel {
  int b, g, r, a;
};
Pixel at(const PixelBuffer& p, int x, int y) {
  const uint8_t* px = p.row(y) + size_t(x) * 4;
  return {px[0], px[1], px[2], px[3]};
}

TEST_F(IconFiles, TheNearestFixedSizeAboveIsTakenElseTheScalableOneElseTheLargest) {
  put("icons/hicolor/16x16/apps/painter.png", "");
  put("icons/hicolor/64x64/apps/painter.png", "");
  put("icons/hicolor/scalable/apps/painter.svg", disc(48, 48));
  put("icons/hicolor/scalable/apps/vector.svg", disc(48, 48));
  put("icons/hicolor/16x16/apps/vector.png", "");
  put("icons/hicolor/32x32/apps/old.xpm", "");
  put("pixmaps/legacy.xpm", "");
  const struct {
    const char* icon;
    int side;
    const char* file;
  } cases[] = {
      {"painter", 48, "icons/hicolor/64x64/apps/painter.png"},
      {"painter", 128, "icons/hicolor/scalable/apps/painter.svg"},  // drawn at any size, not enlarged
      {"vector", 32, "icons/hicolor/scalable/apps/vector.svg"},
      {"vector", 8, "icons/hicolor/16x16/apps/vector.png"},
      {"old", 32, "icons/hicolor/32x32/apps/old.xpm"},
      {"legacy", 32, "pixmaps/legacy.xpm"},
  };
  for (const auto& c : cases) {
    const auto file = iconFile(c.icon, c.side);
    ASSERT_TRUE(file) << c.icon << " at " << c.side;
    EXPECT_EQ(*file, data / c.file) << c.icon << " at " << c.side;
  }
  EXPECT_FALSE(iconFile("missing", 32));
  EXPECT_FALSE(iconFile("../hicolor/scalable/apps/vector", 32));
}

TEST_F(IconFiles, AnSvgIconIsDrawnAtTheSizeAskedItsShapeKeptAndCentred) {
  put("icons/hicolor/scalable/apps/round.svg", disc(48, 48));
  put("icons/hicolor/scalable/apps/wide.svg", disc(40, 20));
  auto round = readIcon(*iconFile("round", 64), 64);
  ASSERT_TRUE(round);
  EXPECT_EQ(round->width, 64);
  EXPECT_EQ(round->height, 64);
  const Pixel centre = at(*round, 32, 32), corner = at(*round, 1, 1);
  EXPECT_EQ(centre.a, 255);
  EXPECT_EQ(centre.r, 255);
  EXPECT_EQ(centre.g, 0);
  EXPECT_EQ(centre.b, 0);
  EXPECT_EQ(corner.a, 0);
  // Half covered on the disc's rim: straight colour, not darkened by its coverage.
  int rim = 0;
  for (int x = 0; x < 64; ++x) {
    const Pixel p = at(*round, x, 32);
    if (p.a > 0 && p.a < 255) {
      ++rim;
      EXPECT_GE(p.r, 250) << x;
    }
  }
  EXPECT_GT(rim, 0);

  // A 2:1 picture keeps its shape on the square: its disc is 32 across in the middle band.
  auto wide = readIcon(*iconFile("wide", 64), 64);
  ASSERT_TRUE(wide);
  EXPECT_EQ(at(*wide, 32, 32).a, 255);
  EXPECT_EQ(at(*wide, 32, 10).a, 0);
  EXPECT_EQ(at(*wide, 32, 54).a, 0);
}

TEST_F(IconFiles, AnXpmIconIsReadWithItsClearPixelsAndHexColours) {
  put("pixmaps/tiny.xpm",
      "/* XPM */\nstatic char *tiny[] = {\n\"4 2 3 2\",\n\"   c None\",\n\".. c #00ff00\",\n\"## s dark c #00000000FFFF\",\n"
      "\"  ....##\",\n\"##..    \"\n};\n");
  auto tiny = readIcon(*iconFile("tiny", 4), 4);
  ASSERT_TRUE(tiny);
  ASSERT_EQ(tiny->width, 4);
  // The 4 × 2 picture centred on the 4 × 4 square: rows 1 and 2.
  EXPECT_EQ(at(*tiny, 0, 0).a, 0);
  EXPECT_EQ(at(*tiny, 0, 1).a, 0);
  const Pixel green = at(*tiny, 1, 1), dark = at(*tiny, 3, 1);  // "dark" is blue
  EXPECT_EQ(green.a, 255);
  EXPECT_EQ(green.g, 255);
  EXPECT_EQ(green.r, 0);
  EXPECT_EQ(dark.a, 255);
  EXPECT_EQ(dark.b, 255);  // twelve hex digits: four to a channel
  EXPECT_EQ(dark.g, 0);
  EXPECT_EQ(dark.r, 0);
  EXPECT_EQ(at(*tiny, 0, 2).a, 255);
  EXPECT_EQ(at(*tiny, 3, 2).a, 0);
}

TEST_F(IconFiles, IconFilesThatAreNoPictureGiveNothing) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"pixmaps/named.xpm", "\"1 1 1 1\",\n\"a c red\",\n\"a\""},   // a named colour is not known here
      {"pixmaps/short.xpm", "\"2 2 1 1\",\n\"a c #fff\",\n\"aa\""},  // a row missing
      {"pixmaps/key.xpm", "\"1 1 1 1\",\n\"a c #fff\",\n\"b\""},     // a pixel of no colour
      {"pixmaps/huge.xpm", "\"99999 1 1 1\",\n\"a c #fff\",\n\"a\""},
      {"pixmaps/broken.svg", "<svg xmlns='http://www.w3.org/2000/svg'><circle"},
      {"pixmaps/empty.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>"},
  };
  for (const auto& c : cases) {
    put(c.name, c.text);
    EXPECT_FALSE(readIcon(data / c.name, 16)) << c.name;
  }
  // Icon folders are anyone's to fill: a FIFO named as an icon is never waited on, a link to an
  // endless device never read.
  ASSERT_EQ(::mkfifo((data / "pixmaps" / "fifo.png").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", data / "pixmaps" / "zero.svg");
  std::filesystem::create_symlink("/dev/zero", data / "pixmaps" / "zero.xpm");
  for (const char* name : {"pixmaps/fifo.png", "pixmaps/zero.svg", "pixmaps/zero.xpm"})
    EXPECT_FALSE(readIcon(data / name, 16)) << name;
}

}  // namespace
}  // namespace platform::x11
