#include "CorvaneCore/Services/LogLine.h"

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
