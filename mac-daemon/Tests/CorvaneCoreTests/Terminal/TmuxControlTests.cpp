#include <gtest/gtest.h>

#include "CorvaneCore/Terminal/TerminalPaneState.h"
#include "CorvaneCore/Terminal/TmuxControl.h"

using namespace corvane;
using Ev = TmuxControlEvent;

namespace {
std::vector<Ev> feedAll(TmuxControlReader& r, std::initializer_list<std::string_view> pieces) {
  std::vector<Ev> out;
  for (auto p : pieces) {
    auto e = r.feed(p);
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}
TerminalSessionName tmuxSession(uint32_t n) { return *TerminalSessionName::make(n); }
}  // namespace

TEST(TmuxControlReader, LinesToEvents) {
  struct Case {
    std::string line;
    std::optional<Ev> event;
  } cases[] = {
      {"%output %3 hi\\015\\012", Ev{Ev::Output{3, "hi\r\n"}}},
      {"%output %3 ", Ev{Ev::Output{3, ""}}},
      {"%output %3", std::nullopt},
      {"%output x3 hi", std::nullopt},
      {"%extended-output %4 120 : a b", Ev{Ev::Output{4, "a b"}}},
      {"%extended-output %4 120 a", std::nullopt},
      {"%pause %2", Ev{Ev::Pause{2}}},
      {"%continue %2", Ev{Ev::Resumed{2}}},
      {"%pause 2", Ev{Ev::Notice{"%pause 2"}}},
      {"%layout-change @1 b25d,120x40,0,0,1 b25d,120x40,0,0,1 *", Ev{Ev::Layout{1, 120, 40}}},
      {"%layout-change @1 b25d", Ev{Ev::Notice{"%layout-change @1 b25d"}}},
      {"%layout-change @1 b25d,120x,0", Ev{Ev::Notice{"%layout-change @1 b25d,120x,0"}}},
      {"%session-changed $5 my   long name", Ev{Ev::SessionChanged{5, "my long name"}}},
      {"%session-changed 5 x", Ev{Ev::Notice{"%session-changed 5 x"}}},
      {"%exit", Ev{Ev::Exit{}}},
      {"%exit server exited", Ev{Ev::Exit{"server exited"}}},
      {"%window-add @2", Ev{Ev::Notice{"%window-add @2"}}},
      {"", Ev{Ev::Notice{""}}},
      {"plain text\r", Ev{Ev::Notice{"plain text\r"}}},
      {"%begin x", Ev{Ev::Notice{"%begin x"}}},
      // A number takes one sign at most.
      {"%begin 1 +12 0", Ev{Ev::Begin{12}}},
      {"%begin 1 +-12 0", Ev{Ev::Notice{"%begin 1 +-12 0"}}},
      {"%pause %+-2", Ev{Ev::Notice{"%pause %+-2"}}},
      {"%layout-change @+-1 b25d,120x40,0,0,1", Ev{Ev::Notice{"%layout-change @+-1 b25d,120x40,0,0,1"}}},
  };
  for (const auto& c : cases) {
    TmuxControlReader r;
    auto ev = r.feed(c.line + "\n");
    if (c.event) {
      ASSERT_EQ(ev.size(), 1u) << c.line;
      EXPECT_EQ(ev[0], *c.event) << c.line;
    } else {
      EXPECT_TRUE(ev.empty()) << c.line;
    }
  }
}

TEST(TmuxControlReader, SplitLinesAndReplies) {
  TmuxControlReader r;
  EXPECT_TRUE(r.feed("%outp").empty());
  EXPECT_TRUE(r.feed("ut %1 ab").empty());
  auto e = r.feed("c\n%begin 1700 12 1\n");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0], (Ev{Ev::Output{1, "abc"}}));
  EXPECT_EQ(e[1], (Ev{Ev::Begin{12}}));
  // Inside a reply everything is a line, including notifications and another command's end.
  auto inside = feedAll(r, {"%output %1 x\n", "%end 1700 11 1\n", "\n", "li", "ne\n"});
  EXPECT_TRUE(inside.empty());
  auto end = r.feed("%end 1700 12 1\n");
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0], (Ev{Ev::Reply{12, true, {"%output %1 x", "%end 1700 11 1", "", "line"}}}));
  EXPECT_FALSE(r.replyOpen());
  auto err = r.feed("%begin 1 13 0\nbad\n%error 1 13 0\n");
  ASSERT_EQ(err.size(), 2u);
  EXPECT_EQ(err[1], (Ev{Ev::Reply{13, false, {"bad"}}}));
  // A begin without a number opens nothing; its end is then a notice.
  auto stray = r.feed("%begin\n%end 1 14 0\n");
  ASSERT_EQ(stray.size(), 2u);
  EXPECT_EQ(stray[1], (Ev{Ev::Notice{"%end 1 14 0"}}));
}

TEST(TmuxControlReader, Unescape) {
  struct Case {
    std::string in, out;
  } cases[] = {{"\\033[0m", "\x1b[0m"}, {"\\134", "\\"}, {"\\400", "\\400"}, {"a\\12", "a\\12"},
               {"\\08x", "\\08x"},      {"\\", "\\"},     {"\\\\134", "\\\\"}, {"\\377\\000", std::string("\xff\0", 2)}};
  for (const auto& c : cases) EXPECT_EQ(TmuxControlReader::unescape(c.in), c.out) << c.in;
}

TEST(TmuxControlReader, CapsAStreamWithoutLineFeedsAndARunawayReply) {
  TmuxControlReader r;
  std::string mib(1 << 20, 'x');
  for (int i = 0; i < 4; ++i) r.feed(mib);
  EXPECT_FALSE(r.overflowed());
  r.feed("y");
  EXPECT_TRUE(r.overflowed());
  EXPECT_TRUE(r.feed("\n%exit\n").empty());

  TmuxControlReader reply;
  reply.feed("%begin 1 1 0\n");
  std::string lines;
  for (int i = 0; i < 1024; ++i) lines += std::string(1023, 'z') + "\n";  // 1 MiB of lines
  for (int i = 0; i < 8; ++i) reply.feed(lines);
  EXPECT_FALSE(reply.overflowed());  // exactly the cap is still read
  reply.feed(lines);
  EXPECT_TRUE(reply.overflowed());
  EXPECT_FALSE(reply.replyOpen());
}

TEST(TmuxTarget, Texts) {
  EXPECT_EQ(TmuxTarget::pane(12).text(), "%12");
  EXPECT_EQ(TmuxTarget::session(tmuxSession(3)).text(), "'=vorn-3'");
  EXPECT_EQ(TmuxTarget::sessionPane(tmuxSession(3)).text(), "'=vorn-3:'");
}

TEST(TmuxCommand, Texts) {
  auto t = TmuxTarget::pane(2);
  EXPECT_EQ(TmuxCommand::size(*TerminalSize::make(120, 40)), "refresh-client -C 120x40");
  EXPECT_EQ(TmuxCommand::pause(2), "refresh-client -A '%2:pause'");
  EXPECT_EQ(TmuxCommand::resume(2), "refresh-client -A '%2:continue'");
  EXPECT_EQ(TmuxCommand::leaveCopyMode(t), "copy-mode -q -t %2");
  EXPECT_EQ(TmuxCommand::markLatest(tmuxSession(5)), "switch-client -t '=vorn-5'");
  const auto fmt = "display-message -p -t %2 '" + TerminalPaneState::format() + "'";
  EXPECT_EQ(TmuxCommand::snapshot(t, std::nullopt, std::nullopt),
            fmt + " ; capture-pane -p -e -J -t %2 ; capture-pane -a -p -e -J -t %2");
  EXPECT_EQ(TmuxCommand::snapshot(t, 2000, 7),
            "refresh-client -A '%7:continue' ; " + fmt +
                " ; capture-pane -p -e -J -S -2000 -t %2 ; capture-pane -a -p -e -J -t %2");
}

TEST(TmuxCommand, SendKeysCarriesEveryByteAsHex) {
  EXPECT_TRUE(TmuxCommand::sendKeys(TmuxTarget::pane(1), "").empty());
  auto one = TmuxCommand::sendKeys(TmuxTarget::sessionPane(tmuxSession(2)), "a; '\"\n\xff");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], "send-keys -t '=vorn-2:' -H 61 3b 20 27 22 0a ff");
  auto two = TmuxCommand::sendKeys(TmuxTarget::pane(1), std::string(4097, 'A'));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].size(), std::string("send-keys -t %1 -H").size() + 4096 * 3);
  EXPECT_EQ(two[1], "send-keys -t %1 -H 41");
}

TEST(TmuxCommand, APasteTravelsQuotedInBufferPiecesThenPastesOnce) {
  const auto target = TmuxTarget::sessionPane(tmuxSession(2));
  EXPECT_TRUE(TmuxCommand::paste(target, "b", "", 4).empty());
  struct Case {
    std::string bytes;
    std::string quoted;  // what the one piece carries between its quotes
  } cases[] = {
      {"plain text", "plain text"},
      {"\"; $HOME ~/x \\ #{t}", "\\042; \\044HOME \\176/x \\134 #{t}"},
      {"a\nb\r\t\x1b[A\x7f", "a\\012b\\015\\011\\033[A\\177"},
      {"\xc3\xa9\xff", "\\303\\251\\377"},
  };
  for (const auto& c : cases) {
    const auto lines = TmuxCommand::paste(target, "vorn-input-vorn-2-1", c.bytes, 64);
    ASSERT_EQ(lines.size(), 2u) << c.bytes;
    EXPECT_EQ(lines[0], "set-buffer -b 'vorn-input-vorn-2-1' -- \"" + c.quoted + "\"");
    EXPECT_EQ(lines[1], "paste-buffer -d -p -r -b 'vorn-input-vorn-2-1' -t '=vorn-2:'");
  }
  // Pieces after the first append; no line holds a line feed of its own.
  const auto three = TmuxCommand::paste(TmuxTarget::pane(1), "b", std::string(9, 'A') + "\n", 4);
  ASSERT_EQ(three.size(), 4u);
  EXPECT_EQ(three[0], "set-buffer -b 'b' -- \"AAAA\"");
  EXPECT_EQ(three[1], "set-buffer -a -b 'b' -- \"AAAA\"");
  EXPECT_EQ(three[2], "set-buffer -a -b 'b' -- \"A\\012\"");
  for (const auto& l : three) EXPECT_EQ(l.find('\n'), std::string::npos);
}

TEST(TmuxCommand, NewSessionArgumentsKeepOutsideTextLiteral) {
  auto args = TmuxCommand::newSessionArguments(tmuxSession(4), *TerminalSize::make(100, 30), "/Users/o", "tok",
                                               "iPad");
  std::vector<std::string> expected = {"new-session", "-d", "-s", "vorn-4", "-x", "100", "-y", "30", "-c",
                                       "/Users/o", ";", "set-option", "-t", "=vorn-4:", "@vorn_token", "tok", ";",
                                       "set-option", "-t", "=vorn-4:", "@vorn_device", "69506164"};
  EXPECT_EQ(args, expected);
  struct Case {
    const char* cwd;
    const char* passed;
  } folders[] = {{"/a;", "/a\\;"}, {"/a\\;", "/a\\\\;"}, {"/a;b", "/a;b"}, {"/x#(touch y)", "/x##(touch y)"},
                 {"/#{pane_id};", "/##{pane_id}\\;"}};
  for (const auto& c : folders)
    EXPECT_EQ(TmuxCommand::newSessionArguments(tmuxSession(1), *TerminalSize::make(80, 24), c.cwd, "t", "d")[9],
              c.passed)
        << c.cwd;
  for (std::string device : {"a;", "a\tb", "line\nfeed", "", "é"}) {
    auto stored = TmuxCommand::storedDevice(device);
    EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(TmuxCommand::deviceFromStored(stored), device.empty() ? std::nullopt : std::optional(device));
  }
  EXPECT_FALSE(TmuxCommand::deviceFromStored("iPad"));
  EXPECT_FALSE(TmuxCommand::deviceFromStored("abc"));
}
