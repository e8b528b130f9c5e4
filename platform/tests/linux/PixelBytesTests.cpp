// A picture's bytes that are either its own or a region lent by whoever made
// it: the region stays alive while held, goes back when the last holder lets
// go, and every change of size or copy leaves the lender's region untouched.
#include <gtest/gtest.h>

#include <numeric>

#include "platform/PixelBytes.h"
#include "platform/ScreenCapture.h"

namespace platform {

namespace {

// A lender's region, and whether it is back.
struct Region {
  std::vector<uint8_t> storage = std::vector<uint8_t>(16);
  std::shared_ptr<bool> back = std::make_shared<bool>(false);
  Region() { std::iota(storage.begin(), storage.end(), uint8_t(1)); }
  PixelBytes lend() {
    auto flag = back;
    *flag = false;
    return PixelBytes::lent(storage.data(), storage.size(),
                            std::shared_ptr<void>(storage.data(), [flag](void*) { *flag = true; }));
  }
};

}  // namespace

TEST(PixelBytes, OwnedBytesBehaveAsAVector) {
  PixelBytes b(std::vector<uint8_t>{1, 2, 3});
  EXPECT_FALSE(b.isLent());
  EXPECT_EQ(b.size(), 3u);
  b.resize(5, 9);
  b.push_back(7);
  EXPECT_EQ(b, (std::vector<uint8_t>{1, 2, 3, 9, 9, 7}));
  b.assign(2, 4);
  EXPECT_EQ(b, (PixelBytes{4, 4}));
  b = std::vector<uint8_t>{8};
  EXPECT_EQ(b.toVector(), (std::vector<uint8_t>{8}));
  PixelBytes moved = std::move(b);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(moved.size(), 1u);
}

TEST(PixelBytes, ALentRegionIsReadInPlaceAndGoesBackWithItsLastHolder) {
  Region r;
  {
    PixelBytes b = r.lend();
    EXPECT_TRUE(b.isLent());
    EXPECT_EQ(b.data(), r.storage.data()) << "no copy";
    EXPECT_EQ(b.size(), 16u);
    EXPECT_EQ(b[3], 4);
    b[3] = 40;  // the holder's alone: written in place
    EXPECT_EQ(r.storage[3], 40);
    b.resize(16);  // no change of size: still lent
    EXPECT_TRUE(b.isLent());
    PixelBytes moved = std::move(b);
    EXPECT_TRUE(moved.isLent());
    EXPECT_FALSE(b.isLent());
    EXPECT_FALSE(*r.back) << "moving does not give it back";
  }
  EXPECT_TRUE(*r.back);
}

TEST(PixelBytes, ACopyOfALentRegionIsOwnedAndOutlivesIt) {
  Region r;
  PixelBytes copy;
  {
    PixelBytes b = r.lend();
    copy = b;
    EXPECT_FALSE(copy.isLent());
    EXPECT_NE(copy.data(), r.storage.data());
    EXPECT_EQ(copy, b);
    PixelBuffer frame;
    frame.bytes = r.lend();
    PixelBuffer duplicate = frame;  // as the engine copies a frame it keeps
    EXPECT_FALSE(duplicate.bytes.isLent());
    EXPECT_EQ(duplicate.bytes, frame.bytes);
  }
  EXPECT_TRUE(*r.back);
  r.storage.assign(16, 0);
  EXPECT_EQ(copy[0], 1) << "the copy kept its own bytes";
  EXPECT_EQ(copy[15], 16);
}

// Each change of size, or an owned content assigned over it, lets the region
// go; a change of size first copies what it held.
TEST(PixelBytes, ChangingALentRegionsSizeCopiesItFirst) {
  struct Case {
    const char* what;
    std::function<void(PixelBytes&)> change;
    std::vector<uint8_t> after;
  };
  std::vector<uint8_t> first16(16);
  std::iota(first16.begin(), first16.end(), uint8_t(1));
  auto grown = first16;
  grown.push_back(0);
  auto appended = first16;
  appended.push_back(99);
  const std::vector<Case> cases = {
      {"grown", [](PixelBytes& b) { b.resize(17); }, grown},
      {"shrunk", [](PixelBytes& b) { b.resize(2); }, {1, 2}},
      {"grown with a value", [](PixelBytes& b) { b.resize(18, 7); }, [&] {
         auto v = grown;
         v.back() = 7;
         v.push_back(7);
         return v;
       }()},
      {"appended to", [](PixelBytes& b) { b.push_back(99); }, appended},
      {"inserted into", [](PixelBytes& b) { uint8_t x[] = {0}; b.insert(b.begin(), x, x + 1); },
       [&] {
         std::vector<uint8_t> v{0};
         v.insert(v.end(), first16.begin(), first16.end());
         return v;
       }()},
      {"filled", [](PixelBytes& b) { b.assign(3, 5); }, {5, 5, 5}},
      {"assigned a part of itself", [](PixelBytes& b) { b.assign(b.begin() + 14, b.end()); }, {15, 16}},
      {"given a vector", [](PixelBytes& b) { b = std::vector<uint8_t>{42}; }, {42}},
      {"cleared", [](PixelBytes& b) { b.clear(); }, {}},
  };
  for (const auto& c : cases) {
    Region r;
    PixelBytes b = r.lend();
    c.change(b);
    EXPECT_FALSE(b.isLent()) << c.what;
    EXPECT_TRUE(*r.back) << c.what << ": the region went back";
    EXPECT_EQ(b, c.after) << c.what;
    r.storage.assign(16, 0xEE);
    EXPECT_EQ(b, c.after) << c.what << ": nothing of the region is still read";
  }
}

TEST(PixelBytes, AFrameStillWritesItsRowsIntoALentRegion) {
  Region r;
  PixelBuffer frame;
  frame.width = 2;
  frame.height = 2;
  frame.bytesPerRow = 8;
  frame.bytes = r.lend();
  EXPECT_EQ(frame.pixel(1, 1), 0x100F0E0Du);
  frame.row(1)[0] = 0xAA;
  EXPECT_EQ(r.storage[8], 0xAA);
  frame = PixelBuffer{};
  EXPECT_TRUE(*r.back);
}

}  // namespace platform
