#include <gtest/gtest.h>

#include "CorvaneCore/Terminal/TerminalPaneState.h"

using namespace corvane;

namespace {
// Fields in the order of the format; the fourteenth is the cursor shape word.
std::string paneLine(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += (out.empty() ? "" : " ") + p;
  return out;
}
std::vector<std::string> plainPane() {
  return {"0", "0", "80", "24", "0", "0", "23", "0", "0", "0", "0", "1", "1", "default", "0", "0", "0", "0", "0", "0"};
}
}  // namespace

TEST(TerminalPaneState, FormatHasTwentyFieldsAndFallbacks) {
  const auto& f = TerminalPaneState::format();
  EXPECT_TRUE(f.starts_with("#{cursor_x} #{cursor_y} #{pane_width} #{pane_height} #{alternate_on} "));
  EXPECT_NE(f.find(" #{?cursor_shape,#{cursor_shape},default} #{?cursor_blinking,#{cursor_blinking},0} "),
            std::string::npos);
  EXPECT_TRUE(f.ends_with(" #{mouse_sgr_flag} #{?bracket_paste_flag,#{bracket_paste_flag},0}"));
  EXPECT_EQ(std::count(f.begin(), f.end(), ' '), 19);
}

TEST(TerminalPaneState, ReadsLines) {
  auto p = plainPane();
  auto s = TerminalPaneState::read(paneLine(p));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->cols, 80);
  EXPECT_TRUE(s->wrap);
  EXPECT_EQ(s->cursorShape, 0);
  EXPECT_TRUE(TerminalPaneState::read("  " + paneLine(p) + "   "));
  std::string spaced = paneLine(p);
  spaced.replace(spaced.find(' '), 1, "    ");
  EXPECT_EQ(TerminalPaneState::read(spaced), s);

  auto nineteen = p;
  nineteen.pop_back();
  auto twentyOne = p;
  twentyOne.push_back("0");
  auto letter = p;
  letter[2] = "8O";
  auto signs = p;
  signs[0] = "+3";
  signs[1] = "-1";
  EXPECT_FALSE(TerminalPaneState::read(paneLine(nineteen)));
  EXPECT_FALSE(TerminalPaneState::read(paneLine(twentyOne)));
  EXPECT_FALSE(TerminalPaneState::read(paneLine(letter)));
  EXPECT_FALSE(TerminalPaneState::read(""));
  for (const char* notANumber : {"+-3", "-+3", "+", "-", "++3", "3-"}) {
    auto bad = p;
    bad[0] = notANumber;
    EXPECT_FALSE(TerminalPaneState::read(paneLine(bad))) << notANumber;
  }
  auto signed_ = TerminalPaneState::read(paneLine(signs));
  ASSERT_TRUE(signed_);
  EXPECT_EQ(signed_->cursorX, 3);
  EXPECT_EQ(signed_->cursorY, -1);

  struct Shape {
    const char* shape;
    const char* blink;
    int64_t style;
  } shapes[] = {{"block", "1", 1}, {"block", "0", 2}, {"underline", "1", 3}, {"underline", "0", 4},
                {"bar", "1", 5},   {"bar", "0", 6},   {"default", "1", 0},   {"Block", "0", 0}};
  for (const auto& c : shapes) {
    auto q = p;
    q[13] = c.shape;
    q[14] = c.blink;
    EXPECT_EQ(TerminalPaneState::read(paneLine(q))->cursorShape, c.style) << c.shape << c.blink;
  }
}

TEST(TerminalSnapshot, ModeTextOfAPlainPane) {
  TerminalPaneState s = *TerminalPaneState::read(paneLine(plainPane()));
  auto b = TerminalSnapshot::bytes(s, {}, std::nullopt, true);
  EXPECT_EQ(b,
            "\x1b" "c"
            "\x1b[?6l\x1b[4l\x1b[?7h\x1b[?1l\x1b>\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?2004l"
            "\x1b[1;1H\x1b[0 q\x1b[?25h");
}

TEST(TerminalSnapshot, ScrollRegionOriginAndLines) {
  TerminalPaneState s;
  s.rows = 24;
  s.scrollTop = 2;
  s.scrollBottom = 20;
  s.origin = true;
  s.cursorY = 5;
  s.cursorX = 7;
  s.mouseButton = true;
  s.mouseSGR = true;
  s.keypad = true;
  auto b = TerminalSnapshot::bytes(s, {"A", "B"}, std::nullopt, false);
  const std::string start = "\x1b[?1049l\x1b[r\x1b[H\x1b[2J\x1b[0m";
  ASSERT_EQ(start.size(), 22u);
  EXPECT_TRUE(b.starts_with(start + "A\x1b[0m\r\nB\x1b[0m\x1b[3;21r\x1b[?6h")) << b;
  EXPECT_NE(b.find("\x1b[?1l\x1b="), std::string::npos);
  EXPECT_NE(b.find("\x1b[?1006l\x1b[?1002h\x1b[?1006h\x1b[?2004l"), std::string::npos);
  EXPECT_NE(b.find("\x1b[4;8H"), std::string::npos);
}

TEST(TerminalSnapshot, AlternateScreen) {
  TerminalPaneState s;
  s.alternate = true;
  auto noSaved = TerminalSnapshot::bytes(s, {"S"}, std::nullopt, true);
  EXPECT_TRUE(noSaved.starts_with("\x1b" "c\x1b[?1049h\x1b[H\x1b[2JS\x1b[0m\x1b[?6l"));
  auto saved = TerminalSnapshot::bytes(s, {"S"}, std::vector<std::string>{"N1", "N2"}, true);
  EXPECT_TRUE(saved.starts_with("\x1b" "cN1\x1b[0m\r\nN2\x1b[0m\x1b[?1049h\x1b[H\x1b[2JS\x1b[0m"));
  s.alternate = false;  // saved lines only count on the alternate screen
  EXPECT_EQ(TerminalSnapshot::bytes(s, {"S"}, std::vector<std::string>{"N"}, true).find("N"), std::string::npos);
}
