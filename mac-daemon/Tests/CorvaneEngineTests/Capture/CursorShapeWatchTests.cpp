#include <gtest/gtest.h>

#include "CorvaneEngine/Capture/CursorShapeWatch.h"

using namespace corvane;
using std::chrono::milliseconds;

namespace {
const HostClock::time_point watchStart{std::chrono::seconds(50)};
}  // namespace

TEST(CursorShape, RawValues) {
  EXPECT_EQ(rawValue(CursorShape::arrow), "arrow");
  EXPECT_EQ(rawValue(CursorShape::text), "text");
  EXPECT_EQ(cursorShape("text"), CursorShape::text);
  EXPECT_EQ(cursorShape("arrow"), CursorShape::arrow);
  EXPECT_FALSE(cursorShape("Text"));
  EXPECT_FALSE(cursorShape("ibeam"));
}

TEST(CursorShapeWatch, SamplesAtMostEveryEightyMilliseconds) {
  CursorShapeWatch w;
  EXPECT_TRUE(w.dueToSample(watchStart, false));  // never sampled
  w = w.scheduled(watchStart);
  EXPECT_FALSE(w.dueToSample(watchStart + milliseconds(50), false));
  EXPECT_TRUE(w.dueToSample(watchStart + milliseconds(50), true));  // a new drag always samples
  EXPECT_TRUE(w.dueToSample(watchStart + milliseconds(80), false));
}

TEST(CursorShapeWatch, TheIBeamSticksUntilTheNextDrag) {
  CursorShapeWatch w;
  struct Step {
    CursorShape read;
    bool began;
    std::optional<CursorShape> sent;
    CursorShape kept;
  } steps[] = {
      {CursorShape::arrow, true, CursorShape::arrow, CursorShape::arrow},  // first sample of a drag: sent
      {CursorShape::arrow, false, std::nullopt, CursorShape::arrow},
      {CursorShape::text, false, CursorShape::text, CursorShape::text},
      {CursorShape::arrow, false, std::nullopt, CursorShape::text},        // kept as text, nothing sent
      {CursorShape::arrow, true, CursorShape::arrow, CursorShape::arrow},  // next drag: the arrow goes out
      {CursorShape::arrow, true, CursorShape::arrow, CursorShape::arrow},  // and again on each new drag
  };
  auto at = watchStart;
  for (const auto& s : steps) {
    at += milliseconds(100);
    auto [next, send] = w.sampled(s.read, at, s.began);
    EXPECT_EQ(send, s.sent);
    EXPECT_EQ(next.sent, s.kept);
    EXPECT_EQ(next.sampledAt, at);
    w = next;
  }
}
