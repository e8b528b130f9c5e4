// The pasteboard as the CLIPBOARD selection, round trips with xclip: what the
// host writes another program reads, what another program copies the host
// reads, and the change count follows each new owner. And the server going away.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "X11Desktop.h"
#include "platform/x11/X11Clipboard.h"

namespace platform::x11::test {

namespace {

class X11Pasteboard : public DesktopSuite {
 public:
  void SetUp() override {
    DesktopSuite::SetUp();
    if (!IsSkipped() && !std::filesystem::exists("/usr/bin/xclip")) SKIP_UNLESS_CI("xclip is not installed");
    folder = std::filesystem::temp_directory_path() / ("vorn-x11-clip-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    DesktopSuite::TearDown();
  }

  // What xclip reads of the clipboard as `target`.
  std::string xclipOut(const std::string& target) {
    const auto out = folder / "out";
    std::filesystem::remove(out);
    auto run = desktop().run({"/bin/sh", "-c",
                              "exec /usr/bin/xclip -o -selection clipboard -t '" + target + "' > '" + out.string() +
                                  "'"});
    int status = 0;
    ::waitpid(run.pid(), &status, 0);
    std::ifstream in(out, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // xclip owns the clipboard with a file's bytes as `target`; it serves until killed.
  Program xclipIn(const std::string& bytes, const std::string& target) {
    const auto in = folder / "in";
    std::ofstream(in, std::ios::binary) << bytes;
    return desktop().run({"/usr/bin/xclip", "-i", "-quiet", "-selection", "clipboard", "-t", target, in.string()});
  }

  std::filesystem::path folder;
};

}  // namespace

TEST_F(X11Pasteboard, WhatTheHostWritesAnotherProgramReads) {
  const int64_t before = p.pasteboard->changeCount();
  const int64_t cleared = p.pasteboard->clearContents();
  EXPECT_GT(cleared, before);
  ASSERT_TRUE(p.pasteboard->writeItems({PasteboardItem{{{kPasteboardTypeString, "vorn clipboard ✓"}}}}));
  EXPECT_GT(p.pasteboard->changeCount(), cleared);
  EXPECT_EQ(xclipOut("UTF8_STRING"), "vorn clipboard ✓");
  EXPECT_EQ(p.pasteboard->string(kPasteboardTypeString), "vorn clipboard ✓") << "our own contents, read back";

  // A picture and files.
  const std::string png("\x89PNG\r\n\x1a\nnot really a picture", 28);
  p.pasteboard->clearContents();
  p.pasteboard->writeItems({PasteboardItem{{{kPasteboardTypePNG, png}}},
                            PasteboardItem{{{kPasteboardTypeFileURL, "file:///tmp/a.txt"}}},
                            PasteboardItem{{{kPasteboardTypeFileURL, "file:///tmp/b%20c.txt"}}}});
  EXPECT_EQ(xclipOut("image/png"), png);
  EXPECT_EQ(xclipOut("text/uri-list"), "file:///tmp/a.txt\r\nfile:///tmp/b%20c.txt\r\n");
  const std::string targets = xclipOut("TARGETS");
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
  EXPECT_EQ(targets.find("UTF8_STRING"), std::string::npos) << "no text was written";
}

TEST_F(X11Pasteboard, WhatAnotherProgramCopiesTheHostReads) {
  p.pasteboard->writeItems({PasteboardItem{{{kPasteboardTypeString, "ours"}}}});
  const int64_t ours = p.pasteboard->changeCount();
  auto owner = xclipIn("copied elsewhere", "UTF8_STRING");
  ASSERT_TRUE(eventually([&] { return p.pasteboard->changeCount() > ours; })) << "a new owner moves the count";
  EXPECT_TRUE(eventually([&] { return p.pasteboard->string(kPasteboardTypeString) == "copied elsewhere"; }));
  auto items = p.pasteboard->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].data.size(), 1u);
  owner.stop();

  const int64_t afterText = p.pasteboard->changeCount();
  auto files = xclipIn("# a comment\r\nfile:///home/a.txt\r\nhttp://example.com/\r\nfile:///home/b.txt\r\n",
                       "text/uri-list");
  ASSERT_TRUE(eventually([&] { return p.pasteboard->changeCount() > afterText; }));
  std::vector<PasteboardItem> got;
  ASSERT_TRUE(eventually([&] {
    got = p.pasteboard->items();
    return got.size() == 2;
  }));
  EXPECT_EQ(got[0].data.at(kPasteboardTypeFileURL), "file:///home/a.txt");
  EXPECT_EQ(got[1].data.at(kPasteboardTypeFileURL), "file:///home/b.txt");
}

TEST_F(X11Pasteboard, LongContentsGoInPiecesBothWays) {
  // Past a megabyte xclip hands its contents out in pieces, and so does the host past a quarter of one.
  auto pattern = [](size_t size, char salt) {
    std::string s(size, ' ');
    for (size_t i = 0; i < size; ++i) s[i] = char('a' + (i * 7 + size_t(salt)) % 26);
    return s;
  };
  const std::string theirs = pattern(3u << 20, 1);
  auto owner = xclipIn(theirs, "UTF8_STRING");
  std::optional<std::string> read;
  EXPECT_TRUE(eventually(
      [&] {
        read = p.pasteboard->string(kPasteboardTypeString);
        return read && read->size() == theirs.size();
      },
      20s))
      << (read ? read->size() : 0) << " bytes read";
  EXPECT_TRUE(read == theirs);
  owner.stop();

  const std::string ours = pattern(2u << 20, 2);
  ASSERT_TRUE(p.pasteboard->writeItems({PasteboardItem{{{kPasteboardTypeString, ours}}}}));
  const std::string got = xclipOut("UTF8_STRING");
  EXPECT_EQ(got.size(), ours.size());
  EXPECT_TRUE(got == ours);
  // A short one after a long one still goes whole.
  ASSERT_TRUE(p.pasteboard->writeItems({PasteboardItem{{{kPasteboardTypePNG, "short"}}}}));
  EXPECT_EQ(xclipOut("image/png"), "short");
}

TEST(X11UriList, FileAddressesOnly) {
  EXPECT_EQ(fileUrlsOf("file:///a\r\n#c\r\nhttp://x/\nfile:///b"), (std::vector<std::string>{"file:///a", "file:///b"}));
  EXPECT_TRUE(fileUrlsOf("").empty());
}

// Its own desktop: the server is killed under the host.
class X11ServerGone : public ::testing::Test {};

TEST_F(X11ServerGone, TheHostLogsItAndAnswersAsForAnEmptyDesktop) {
  std::string why;
  auto desktop = Desktop::start(true, &why);
  if (!desktop) SKIP_UNLESS_CI("no virtual desktop: " + why);
  Loop loop;
  std::mutex m;
  std::vector<std::string> logged;
  auto made = makeX11Platform(loop.context().get_executor(), Platform{},
                              {.display = desktop->display(), .hostPid = 1, .log = [&](const std::string& l) {
                                 std::lock_guard g(m);
                                 logged.push_back(l);
                               }},
                              &why);
  ASSERT_TRUE(made) << why;
  Platform p = *made;
  auto xterm = desktop->run({"/usr/bin/xterm", "-T", "going away"});
  ASSERT_TRUE(eventually([&] { return !p.windowServer->copyWindowInfo(kCGWindowListOptionOnScreenOnly, 0)->empty(); }));
  std::optional<ShareableContent> content;
  p.screenCapture->shareableContent(false, true, [&](Result<ShareableContent> r) {
    if (r.ok()) content = r.value();
  });
  ASSERT_TRUE(eventually([&] { return content.has_value(); }));
  ContentFilter filter;
  filter.kind = ContentFilter::Kind::desktopIndependentWindow;
  filter.window = content->windows.front().windowID;
  std::atomic<bool> stopped{false};
  StreamConfiguration config;
  config.width = 200;
  config.height = 100;
  auto stream = p.screenCapture->makeStream(filter, config,
                                            {.onFrame = nullptr, .onAudio = nullptr,
                                             .onStop = [&](const PlatformError&) { stopped = true; }});
  stream->addOutput(StreamOutputType::screen);
  stream->startCapture([](auto) {});

  desktop->killServer();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard g(m);
    return !logged.empty();
  })) << "the loss reaches the log";
  auto list = p.windowServer->copyWindowInfo(kCGWindowListOptionOnScreenOnly, 0);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  EXPECT_TRUE(p.workspace->runningApplications().empty());
  EXPECT_FALSE(p.displays->activeDisplays());
  EXPECT_EQ(p.pasteboard->items().size(), 0u);
  EXPECT_FALSE(p.pasteboard->writeItems({PasteboardItem{{{kPasteboardTypeString, "x"}}}}));
  p.eventTap->post(TapLocation::hid, *p.eventTap->createKeyboardEvent(0, true));  // goes nowhere, harmlessly
  std::optional<PlatformError> refused;
  p.screenCapture->shareableContent(false, true, [&](Result<ShareableContent> r) {
    if (!r.ok()) refused = r.error();
  });
  EXPECT_TRUE(eventually([&] { return refused.has_value(); }));
  stream->stopCapture([](auto) {});
}

}  // namespace platform::x11::test
