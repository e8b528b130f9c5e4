#include <gtest/gtest.h>

#include <array>

#include "CorvaneEngine/Terminal/TerminalProfileReader.h"
#include "platform/UserDefaults.h"

using namespace corvane;
namespace tpr = corvane::TerminalProfileReader;

TEST(TerminalProfileReader, EmptySettingsGiveTheDefaults) {
  auto p = tpr::profile("Pro", {}, "ana");
  EXPECT_EQ(p.name, "Pro");
  EXPECT_EQ(p.user, "ana");
  EXPECT_EQ(p.fontName, "SFMono-Regular");
  EXPECT_EQ(p.fontSize, 11);
  EXPECT_EQ(p.foreground, "#000000FF");
  EXPECT_EQ(p.bold, "#000000FF");
  EXPECT_EQ(p.background, "#FFFFFFFF");
  EXPECT_EQ(p.cursorColor, "#929292FF");
  EXPECT_EQ(p.selection, "#B4D5FEFF");
  EXPECT_EQ(p.cursor, TerminalProfile::Cursor::block);
  EXPECT_FALSE(p.blink);
  // The Terminal app's standard palette, black to bright white.
  const std::array<std::string, 16> standard{"#000000FF", "#C23621FF", "#25BC24FF", "#ADAD27FF", "#492EE1FF", "#D338D3FF",
                                             "#33BBC8FF", "#CBCCCDFF", "#818383FF", "#FC391FFF", "#31E722FF", "#EAEC23FF",
                                             "#5833FFFF", "#F935F8FF", "#14F0F0FF", "#E9EBEBFF"};
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(p.ansi[i], standard[i]) << i;
}

TEST(TerminalProfileReader, EveryPaletteEntryIsReadFromItsOwnKey) {
  const char* keys[16] = {"ANSIBlackColor",       "ANSIRedColor",         "ANSIGreenColor",       "ANSIYellowColor",
                          "ANSIBlueColor",        "ANSIMagentaColor",     "ANSICyanColor",        "ANSIWhiteColor",
                          "ANSIBrightBlackColor", "ANSIBrightRedColor",   "ANSIBrightGreenColor", "ANSIBrightYellowColor",
                          "ANSIBrightBlueColor",  "ANSIBrightMagentaColor", "ANSIBrightCyanColor", "ANSIBrightWhiteColor"};
  StoredDictionary s;
  for (int i = 0; i < 16; ++i) s.emplace(keys[i], tpr::archivedColor(0, 0, i / 255.0, 1));
  s.emplace("CursorColor", tpr::archivedColor(0, 1, 0, 1));
  s.emplace("SelectionColor", tpr::archivedColor(0, 0, 1, 1));
  s.emplace("TextBoldColor", tpr::archivedColor(1, 0, 0, 1));
  const auto p = tpr::profile("Basic", s, "u");
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p.ansi[i], TerminalProfile::hex(0, 0, i / 255.0, 1)) << keys[i];
  EXPECT_EQ(p.cursorColor, "#00FF00FF");
  EXPECT_EQ(p.selection, "#0000FFFF");
  EXPECT_EQ(p.bold, "#FF0000FF");  // a stored bold colour with the foreground defaulted
  EXPECT_EQ(p.foreground, "#000000FF");
}

TEST(TerminalProfileReader, StoredValues) {
  StoredDictionary s{{"Font", tpr::archivedFont("Menlo-Regular", 13)},
                     {"TextColor", tpr::archivedColor(1, 0.5, 0, 1)},
                     {"ANSIRedColor", tpr::archivedColor(1, 0, 0, 1)},
                     {"BackgroundColor", tpr::archivedColor(0, 0, 0, 0.9)},
                     {"CursorType", StoredValue(int64_t{2})},
                     {"CursorBlink", StoredValue(true)}};
  auto p = tpr::profile("Basic", s, "u");
  EXPECT_EQ(p.fontName, "Menlo-Regular");
  EXPECT_EQ(p.fontSize, 13);
  EXPECT_EQ(p.foreground, "#FF8000FF");
  EXPECT_EQ(p.bold, "#FF8000FF");  // follows a stored foreground
  EXPECT_EQ(p.ansi[1], "#FF0000FF");
  EXPECT_EQ(p.ansi[2], TerminalProfile::terminalAppANSI[2]);
  EXPECT_EQ(p.background, "#000000E6");
  EXPECT_EQ(p.cursor, TerminalProfile::Cursor::bar);
  EXPECT_TRUE(p.blink);
  // A stored bold colour stands even with the foreground defaulted.
  auto bold = tpr::profile("B", {{"TextBoldColor", tpr::archivedColor(0, 0, 1, 1)}}, "u");
  EXPECT_EQ(bold.foreground, "#000000FF");
  EXPECT_EQ(bold.bold, "#0000FFFF");
}

TEST(TerminalProfileReader, UnreadableValuesFallBack) {
  struct Case {
    const char* what;
    StoredValue value;
  } colours[] = {
      {"text, not data", StoredValue("#FF0000FF")},
      {"data that is no archive", StoredValue::bytes("bplist00")},
      {"a font where a colour belongs", tpr::archivedFont("Menlo", 12)},
      {"another colour space", StoredValue::bytes(R"({"color":"displayP3","components":[1,0,0,1]})")},
      {"three components", StoredValue::bytes(R"({"color":"sRGB","components":[1,0,0]})")},
      {"a component that is text", StoredValue::bytes(R"({"color":"sRGB","components":[1,0,"0",1]})")},
  };
  for (const auto& c : colours) {
    EXPECT_FALSE(tpr::color(&c.value)) << c.what;
    EXPECT_EQ(tpr::profile("B", {{"TextColor", c.value}}, "u").foreground, "#000000FF") << c.what;
  }
  EXPECT_FALSE(tpr::color(nullptr));
  StoredValue fonts[] = {tpr::archivedColor(1, 1, 1, 1), tpr::archivedFont("", 12), tpr::archivedFont("Menlo", 0),
                         StoredValue("Menlo 12")};
  for (const auto& f : fonts) EXPECT_EQ(tpr::profile("B", {{"Font", f}}, "u").fontName, "SFMono-Regular");
  struct CursorCase {
    StoredValue type;
    TerminalProfile::Cursor::Value cursor;
  } cursors[] = {{StoredValue(int64_t{0}), TerminalProfile::Cursor::block},
                 {StoredValue(int64_t{1}), TerminalProfile::Cursor::underline},
                 {StoredValue(int64_t{7}), TerminalProfile::Cursor::block},
                 {StoredValue("2"), TerminalProfile::Cursor::block}};
  for (const auto& c : cursors) EXPECT_EQ(tpr::profile("B", {{"CursorType", c.type}}, "u").cursor, c.cursor);
  EXPECT_FALSE(tpr::profile("B", {{"CursorBlink", StoredValue("yes")}}, "u").blink);
}

TEST(TerminalProfileReader, CurrentReadsTheDefaultProfileOfTheSuite) {
  EXPECT_FALSE(tpr::current("u", nullptr));
  auto empty = tpr::current("u", platform::makeMemoryDefaults());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->name, "Basic");
  StoredDictionary pro{{"TextColor", tpr::archivedColor(0, 1, 0, 1)}};
  auto defaults = platform::makeMemoryDefaults(
      {{"Default Window Settings", StoredValue("Pro")},
       {"Window Settings", StoredValue(StoredDictionary{{"Pro", StoredValue(pro)}, {"Basic", StoredValue(1)}})}});
  auto p = tpr::current("ana", defaults);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "Pro");
  EXPECT_EQ(p->foreground, "#00FF00FF");
  EXPECT_EQ(p->user, "ana");
  // A named profile that is missing or not a dictionary reads as empty settings.
  defaults->set("Default Window Settings", StoredValue("Basic"));
  EXPECT_EQ(tpr::current("ana", defaults)->foreground, "#000000FF");
  EXPECT_EQ(tpr::current("ana", defaults)->name, "Basic");
}
