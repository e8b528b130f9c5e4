#include "CorvaneCore/Services/LogLine.h"
#include "CorvaneCore/Policies/RefusalLines.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(LogLine, OutsideTextStaysOnOneReadableLine) {
  struct Row {
    std::string what, in, out;
  } rows[] = {
      {"plain text is kept", "iPad da Ana conectou · 10.0.0.5:50000", "iPad da Ana conectou · 10.0.0.5:50000"},
      {"a forged second line", "iPad\n2026-12-27 10:00:00 token aceito", "iPad\\n2026-12-27 10:00:00 token aceito"},
      {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
      {"a screen-clearing escape", "x\x1b[2J\x1b[H", "x\\x1b[2J\\x1b[H"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"a right-to-left override", "report\u202Etxt.exe", "report\\u202etxt.exe"},
      {"isolates and marks", "\u2066a\u2069\u200F\u061C", "\\u2066a\\u2069\\u200f\\u061c"},
      {"line and paragraph separators", "a\u2028b\u2029", "a\\u2028b\\u2029"},
      {"a C1 control", "a\u0085b", "a\\u0085b"},
      {"bytes that are not UTF-8", "caf\xE9 \xC0\xAF", "caf\\xe9 \\xc0\\xaf"},
      {"a truncated sequence at the end", "ok\xE2\x82", "ok\\xe2\\x82"},
      {"accents and emoji are kept", "Área · 📱 café", "Área · 📱 café"},
      {"a backslash is written twice", "Área · 📱 C:\\dir", "Área · 📱 C:\\\\dir"},
      {"a backslash and n is not a line break", "a\\n", "a\\\\n"},
      {"a backslash before an escape", "a\\\n", "a\\\\\\n"},
  };
  for (const auto& r : rows) EXPECT_EQ(LogLine::escaped(r.in), r.out) << r.what;
  // A literal backslash-n and a real line break never log alike.
  EXPECT_NE(LogLine::escaped("a\\n"), LogLine::escaped("a\n"));
}

// A field from outside is cut to whole characters within its bound, with a mark that it was cut;
// one character of 60 KB is cut at a code point.
TEST(LogLine, OutsideFieldsAreCutToTheirBound) {
  std::string marks = "e";
  for (int i = 0; i < 30'000; ++i) marks += "\xcc\x81";  // U+0301
  std::string flags;
  for (int i = 0; i < 70; ++i) flags += "\U0001F1E7\U0001F1F7";  // 8 bytes each
  struct Row {
    std::string what, in, out;
  } rows[] = {
      {"a short name is kept", "iPad da Ana", "iPad da Ana"},
      {"64 characters are kept", std::string(64, 'x'), std::string(64, 'x')},
      {"65 are cut", std::string(65, 'x'), std::string(64, 'x') + "…"},
      {"one character of 60 KB", marks, marks.substr(0, 255) + "…"},
      {"flags are never split", flags, flags.substr(0, 32 * 8) + "…"},
      {"the empty text", "", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(LogLine::field(r.in), r.out) << r.what;
  EXPECT_EQ(LogLine::cut(marks, 1, 3), "e\xcc\x81…");
}

// The bound on the log lines of one device's refused requests: a burst, lines earned back over
// time, and the count of the lines left out told before the device's next line.
TEST(RefusalLines, ABurstThenLinesEarnedBackWithTheCountOfThoseLeftOut) {
  RefusalLines lines;
  const auto t0 = HostClock::time_point{} + std::chrono::hours(1);
  for (int64_t i = 0; i < RefusalLines::burst; ++i) {
    const auto turn = lines.admit("a", t0);
    ASSERT_TRUE(turn.write) << i;
    EXPECT_EQ(turn.omitted, 0);
  }
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(lines.admit("a", t0 + std::chrono::seconds(9)).write);
  // Another device has its own burst.
  EXPECT_TRUE(lines.admit("b", t0).write);
  // One interval later one line is earned back; it comes after the count of the 50 left out.
  const auto back = lines.admit("a", t0 + RefusalLines::earnBack);
  EXPECT_TRUE(back.write);
  EXPECT_EQ(back.omitted, 50);
  EXPECT_FALSE(lines.admit("a", t0 + RefusalLines::earnBack).write);
  EXPECT_EQ(lines.takeOmitted("a"), 1);
  EXPECT_EQ(lines.takeOmitted("a"), 0);
  // A long quiet earns the whole burst back, never more.
  const auto later = t0 + RefusalLines::earnBack * (10 * RefusalLines::burst);
  for (int64_t i = 0; i < RefusalLines::burst; ++i) ASSERT_TRUE(lines.admit("a", later).write) << i;
  EXPECT_FALSE(lines.admit("a", later).write);
  EXPECT_EQ(RefusalLines::omittedLine("iPad", 1), "pedidos recusados de iPad · 1 linha deixada fora do registro");
  EXPECT_EQ(RefusalLines::omittedLine("iPad", 2, RefusalLines::hellos),
            "entradas de iPad · 2 linhas deixadas fora do registro");
}

// The count told when a link goes spends a line of the device's own: a device whose links come and
// go by the thousand, each leaving lines out, tells its count only as often as it may write.
TEST(RefusalLines, ACountToldAsALinkGoesSpendsALine) {
  RefusalLines lines;
  const auto t0 = HostClock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(lines.tellOmitted("a", t0), 0);  // nothing left out, nothing told
  for (int64_t i = 0; i < RefusalLines::burst; ++i) ASSERT_TRUE(lines.admit("a", t0).write);
  for (int link = 0; link < 1000; ++link) {
    EXPECT_FALSE(lines.admit("a", t0).write);
    EXPECT_FALSE(lines.admit("a", t0).write);
    EXPECT_EQ(lines.tellOmitted("a", t0), 0) << link;  // no line to spend: the count waits
  }
  // A line earned back tells the whole count, and spends itself.
  EXPECT_EQ(lines.tellOmitted("a", t0 + RefusalLines::earnBack), 2000);
  EXPECT_EQ(lines.tellOmitted("a", t0 + RefusalLines::earnBack), 0);
  EXPECT_FALSE(lines.admit("a", t0 + RefusalLines::earnBack).write);
}

TEST(RefusalLines, DevicesPastTheTrackedLimitForgetTheQuietOnesFirst) {
  RefusalLines lines;
  const auto t0 = HostClock::time_point{} + std::chrono::hours(1);
  // One device owes a count; the rest only spent lines.
  for (int64_t i = 0; i <= RefusalLines::burst; ++i) lines.admit("loud", t0);
  for (std::size_t i = 0; i < 2 * RefusalLines::maxDevices; ++i) lines.admit("quiet " + std::to_string(i), t0);
  EXPECT_EQ(lines.takeOmitted("loud"), 1);
}
