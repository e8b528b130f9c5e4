// Capture on a real X11 desktop: a window's stream from its Composite pixmap,
// the changed rectangles after a repaint (ours, and a real clock's), the configured size, stills, the
// end of a stream whose window is destroyed, and the host's own windows
// left out of the shareable content. And the virtual display beside the
// owner's monitor, on a screen with room for it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "X11Desktop.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11Grabber.h"
#include "platform/audio/PipeWireSystemSound.h"

namespace platform::x11::test {

namespace {

class X11CaptureTest : public DesktopSuite {
 public:
  // What a stream delivered.
  struct Seen {
    std::mutex mutex;
    std::vector<FrameSample> frames;
    std::optional<PlatformError> stopped;
  };

  std::shared_ptr<CaptureStream> stream(const ContentFilter& filter, StreamConfiguration config,
                                        const std::shared_ptr<Seen>& seen) {
    StreamHandlers handlers;
    handlers.onFrame = [seen](const FrameSample& s) {
      std::lock_guard l(seen->mutex);
      seen->frames.push_back(s);
    };
    handlers.onStop = [seen](const PlatformError& e) {
      std::lock_guard l(seen->mutex);
      seen->stopped = e;
    };
    auto s = p.screenCapture->makeStream(filter, config, handlers);
    EXPECT_FALSE(s->addOutput(StreamOutputType::screen));
    s->startCapture([](std::optional<PlatformError> e) { EXPECT_FALSE(e); });
    return s;
  }

  static ContentFilter windowFilter(WindowNumber w) {
    ContentFilter f;
    f.kind = ContentFilter::Kind::desktopIndependentWindow;
    f.window = w;
    return f;
  }

  size_t frameCount(Seen& seen) {
    std::lock_guard l(seen.mutex);
    return seen.frames.size();
  }
  FrameSample frameAt(Seen& seen, size_t i) {
    std::lock_guard l(seen.mutex);
    return seen.frames.at(i);
  }

  static std::vector<Rect> dirtyOf(const FrameSample& s) {
    std::vector<Rect> out;
    if (!s.attachments) return out;
    auto it = s.attachments->find(kFrameInfoDirtyRects);
    if (it == s.attachments->end()) return out;
    for (auto& r : std::get<std::vector<std::optional<Rect>>>(it->second))
      if (r) out.push_back(*r);
    return out;
  }

  // The window manager's frame around a window of the painter's once it shows; 0 when it does not.
  xcb_window_t framed(xcb_window_t w) {
    if (!shown(w)) return 0;
    auto window = frames->window(w);
    return window ? window->frame : 0;
  }

  // The frame's geometry as the window server lists it.
  Rect boundsOf(WindowNumber w) {
    auto r = listed(w);
    return r && r->bounds() ? *r->bounds() : Rect{};
  }

  Result<FrameSample> still(const ContentFilter& filter, const StreamConfiguration& config) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Result<FrameSample>> out;
    p.screenCapture->captureSample(filter, config, [&](Result<FrameSample> r) {
      std::lock_guard l(m);
      out.emplace(std::move(r));
      cv.notify_all();
    });
    std::unique_lock l(m);
    cv.wait_for(l, 10s, [&] { return out.has_value(); });
    return out ? std::move(*out) : Result<FrameSample>(PlatformError{"test", -1, "no answer"});
  }
};

// B, G, R, A of a 0xRRGGBB colour, opaque.
uint32_t bgra(uint32_t rgb) { return (rgb & 0xffffff) | 0xff000000u; }

// Shared-memory segments this process has attached.
int attachedSegments() {
  std::ifstream maps("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(maps, line);)
    if (line.find("/SYSV") != std::string::npos) ++n;
  return n;
}

}  // namespace

TEST_F(X11CaptureTest, AWindowStreamDeliversItsPictureThenOnlyTheRepaintedPart) {
  const auto w = painter().window("Captured", 200, 200, 400, 300, 0x204080, 6001);
  ASSERT_TRUE(shown(w));
  ASSERT_TRUE(eventually([&] { return boundsOf(w).width >= 400; }));
  const Rect frame = boundsOf(w);
  auto seen = std::make_shared<Seen>();
  StreamConfiguration config;
  config.width = int(frame.width);
  config.height = int(frame.height);
  config.minimumFrameInterval = std::chrono::milliseconds(20);
  auto s = stream(windowFilter(w), config, seen);
  ASSERT_TRUE(eventually([&] { return frameCount(*seen) >= 1; }));
  auto first = frameAt(*seen, 0);
  ASSERT_TRUE(first.image);
  EXPECT_EQ(first.image->width, int(frame.width));
  EXPECT_EQ(first.image->height, int(frame.height));
  // The window's own colour at the bottom right, inside the frame's border.
  EXPECT_EQ(first.image->pixel(first.image->width - 20, first.image->height - 20), bgra(0x204080));
  ASSERT_FALSE(dirtyOf(first).empty());
  EXPECT_EQ(dirtyOf(first)[0], (Rect{0, 0, frame.width, frame.height}));

  // A repaint of a part: the next frame shows it and names just that part.
  const size_t before = frameCount(*seen);
  const auto [left, right, top, bottom] = frames->frameExtents(w);
  painter().fill(w, 10, 20, 50, 40, 0xff0000);
  ASSERT_TRUE(eventually([&] {
    if (frameCount(*seen) <= before) return false;
    auto last = frameAt(*seen, frameCount(*seen) - 1);
    return last.image->pixel(int(left) + 30, int(top) + 40) == bgra(0xff0000);
  })) << "the red part shows";
  auto last = frameAt(*seen, frameCount(*seen) - 1);
  Rect covered{0, 0, 0, 0};
  for (auto& r : dirtyOf(last)) {
    EXPECT_LT(r.width * r.height, frame.width * frame.height / 4) << "only the repainted part";
    covered = r;
  }
  EXPECT_GE(covered.width, 50);
  EXPECT_GE(covered.height, 40);

  // Nothing drawn: no new frames.
  const size_t settled = frameCount(*seen);
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(frameCount(*seen), settled + 1);
  s->stopCapture([](auto) {});
}

// A frame goes out as the shared-memory segment it was read into: while the
// consumer holds it, later frames go into other segments, and it keeps its
// pixels after the stream and the window are gone.
TEST_F(X11CaptureTest, AHeldFrameKeepsItsPixelsWhileLaterFramesArriveAndOutlivesItsStream) {
  const auto w = painter().window("Held", 150, 150, 320, 240, 0x102030, 6007);
  ASSERT_TRUE(shown(w));
  ASSERT_TRUE(eventually([&] { return boundsOf(w).width >= 320; }));
  const Rect frame = boundsOf(w);
  const auto [left, right, top, bottom] = frames->frameExtents(w);
  const int segmentsBefore = attachedSegments();
  auto seen = std::make_shared<Seen>();
  StreamConfiguration config;
  config.width = int(frame.width);
  config.height = int(frame.height);
  config.minimumFrameInterval = std::chrono::milliseconds(20);
  config.queueDepth = 3;
  auto s = stream(windowFilter(w), config, seen);
  ASSERT_TRUE(eventually([&] { return frameCount(*seen) >= 1; }));
  PixelBufferRef held = frameAt(*seen, 0).image;
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->bytes.isLent()) << "the segment itself, not a copy";
  const PixelBuffer asItWas = *held;
  ASSERT_FALSE(asItWas.bytes.isLent());
  EXPECT_EQ(held->pixel(int(left) + 100, int(top) + 100), bgra(0x102030));
  {
    std::lock_guard l(seen->mutex);
    seen->frames.clear();  // only `held` is kept
  }

  // The whole client area repainted, colour after colour: each frame shows its own, the held one stays.
  const uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff, 0xff00ff};
  for (uint32_t colour : colours) {
    painter().fill(w, 0, 0, 320, 240, colour);
    ASSERT_TRUE(eventually([&] {
      std::lock_guard l(seen->mutex);
      for (auto& f : seen->frames)
        if (f.image->pixel(int(left) + 100, int(top) + 100) == bgra(colour)) return true;
      return false;
    })) << std::hex << colour;
    std::lock_guard l(seen->mutex);
    for (auto& f : seen->frames) EXPECT_NE(f.image->bytes.data(), held->bytes.data()) << "a held segment read into";
    seen->frames.clear();
  }
  EXPECT_TRUE(held->bytes == asItWas.bytes) << "the held frame changed under its holder";

  // A small part repainted: a segment that held an earlier frame has only those rows read again,
  // and the frame is the window's whole picture all the same, as a still reads it whole.
  painter().fill(w, 30, 50, 60, 10, 0x808080);
  std::optional<FrameSample> last;
  EXPECT_TRUE(eventually([&] {
    {
      std::lock_guard l(seen->mutex);
      if (!seen->frames.empty()) last = seen->frames.back();
      seen->frames.clear();
    }
    if (!last || last->image->pixel(int(left) + 35, int(top) + 55) != bgra(0x808080)) return false;
    auto whole = still(windowFilter(w), config);
    return whole.ok() && whole.value().image->bytes == last->image->bytes;
  })) << "a frame read in part differs from the window's picture";

  // The stream and the window go; the frame is still whole, and its segment goes with it.
  last.reset();
  s->stopCapture([](auto) {});
  s.reset();
  painter().destroy(w);
  EXPECT_TRUE(eventually([&] {
    {
      std::lock_guard l(seen->mutex);
      seen->frames.clear();  // and any frame still on its way
    }
    return attachedSegments() == segmentsBefore + 1;
  }))
      << attachedSegments() << " attached, " << segmentsBefore << " before: only the held frame's is left";
  EXPECT_TRUE(held->bytes == asItWas.bytes);
  EXPECT_EQ(held->pixel(int(left) + 100, int(top) + 100), bgra(0x102030));
  held.reset();
  EXPECT_EQ(attachedSegments(), segmentsBefore) << "the last frame let go of its segment";
}

// While its consumer holds every segment of the pool, a frame is copied out
// instead of read into one of them; a segment let go of is used again.
TEST_F(X11CaptureTest, ThePoolOfSegmentsFallsBackToACopyWhenEveryOneIsHeld) {
  const auto w = painter().window("Pooled", 200, 100, 300, 200, 0x336699, 6008);
  const xcb_window_t frame = framed(w);
  ASSERT_NE(frame, 0u);
  const auto [left, right, top, bottom] = frames->frameExtents(w);
  auto colourOf = [&](const PixelBuffer& p) { return p.pixel(int(left) + 150, int(top) + 100); };
  X11Grabber grabber(frames->connection().shared_from_this());
  grabber.lendFrames(2);
  PixelBuffer a, b, c;
  ASSERT_TRUE(grabber.grabWindow(frame, a));
  ASSERT_TRUE(grabber.grabWindow(frame, b));
  painter().fill(w, 0, 0, 300, 200, 0x996633);
  ASSERT_TRUE(eventually([&] { return grabber.grabWindow(frame, c) && colourOf(c) == bgra(0x996633); })) << "c is the new picture";
  EXPECT_TRUE(a.bytes.isLent());
  EXPECT_TRUE(b.bytes.isLent());
  EXPECT_NE(a.bytes.data(), b.bytes.data());
  EXPECT_FALSE(c.bytes.isLent()) << "both segments are held: a copy";
  EXPECT_EQ(colourOf(a), bgra(0x336699)) << "a kept its picture";
  EXPECT_TRUE(a.bytes == b.bytes);
  // A 24-bit window's pictures, lent or copied, say that their fourth byte is
  // padding: whoever reads alpha reads them as opaque.
  EXPECT_TRUE(a.opaque && c.opaque);

  const uint8_t* freed = a.bytes.data();
  a = PixelBuffer{};
  PixelBuffer d;
  ASSERT_TRUE(grabber.grabWindow(frame, d));
  EXPECT_TRUE(d.bytes.isLent());
  EXPECT_EQ(d.bytes.data(), freed) << "the segment let go of is read into again";
  EXPECT_TRUE(d.bytes == c.bytes);
  EXPECT_EQ(colourOf(b), bgra(0x336699));

  // A lent picture resized becomes a copy of its own, and its segment is free again.
  d.bytes.resize(d.bytes.size() + 4);
  EXPECT_FALSE(d.bytes.isLent());
  PixelBuffer e;
  ASSERT_TRUE(grabber.grabWindow(frame, e));
  EXPECT_EQ(e.bytes.data(), freed);
  d.bytes.resize(d.bytes.size() - 4);
  EXPECT_TRUE(d.bytes == e.bytes) << "the copy kept the picture";
}

// A segment coming back holds an earlier picture of the window: only the rows
// drawn since (as Damage names them) are read again, in bands, many of them
// joined into a few, and the picture is the window's whole one.
TEST_F(X11CaptureTest, ASegmentComingBackHasOnlyTheRowsDrawnSinceReadAgain) {
  const auto w = painter().window("Banded", 100, 100, 400, 300, 0x224466, 6009);
  const xcb_window_t frame = framed(w);
  ASSERT_NE(frame, 0u);
  const auto [left, right, top, bottom] = frames->frameExtents(w);
  auto connection = frames->connection().shared_from_this();
  X11Grabber grabber(connection), whole(connection);
  grabber.lendFrames(1);
  PixelBuffer picture, reference;
  ASSERT_TRUE(grabber.grabWindow(frame, picture));
  ASSERT_TRUE(picture.bytes.isLent());
  const uint8_t* segment = picture.bytes.data();
  picture = PixelBuffer{};

  // Twelve strips apart from each other, more than a segment keeps bands for, and one more not named.
  std::vector<Rect> drawn;
  for (int i = 0; i < 12; ++i) {
    painter().fill(w, 10 + i * 5, 5 + i * 24, 30, 3, 0xe0e000 + uint32_t(i));
    drawn.push_back({double(left) + 10 + i * 5, double(top) + 5 + i * 24, 30, 3});
  }
  painter().fill(w, 200, 290, 20, 5, 0x00e0e0);
  ASSERT_TRUE(eventually([&] { return whole.grabWindow(frame, reference) && reference.pixel(int(left) + 205, int(top) + 292) == bgra(0x00e0e0); }));
  ASSERT_TRUE(grabber.grabWindow(frame, picture, &drawn));
  EXPECT_EQ(picture.bytes.data(), segment);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(picture.pixel(int(left) + 12 + i * 5, int(top) + 6 + i * 24), bgra(0xe0e000 + uint32_t(i))) << i;
  EXPECT_EQ(picture.pixel(int(left) + 205, int(top) + 292), bgra(0x224466)) << "rows nobody named are not read";

  // Named after all: the picture is the window's, byte for byte.
  picture = PixelBuffer{};
  const std::vector<Rect> late{{double(left) + 200, double(top) + 290, 20, 5}};
  ASSERT_TRUE(grabber.grabWindow(frame, picture, &late));
  EXPECT_EQ(picture.bytes.data(), segment);
  EXPECT_TRUE(picture.bytes == reference.bytes);
}

TEST_F(X11CaptureTest, ARealProgramsRedrawIsItsChangedRectangle) {
  if (!std::filesystem::exists("/usr/bin/xclock")) SKIP_UNLESS_CI("xclock is not installed");
  // A digital clock redraws its line of text every second, a small part of a large window.
  auto clock = desktop().run({"/usr/bin/xclock", "-digital", "-update", "1", "-geometry", "700x300+150+150"});
  WindowNumber w = 0;
  ASSERT_TRUE(eventually([&] {
    for (auto& x : frames->list())
      if (x.pid == clock.pid() && x.onScreen && x.bounds.width >= 700) w = x.client;
    return w != 0;
  }));
  const Rect frame = boundsOf(w);
  auto seen = std::make_shared<Seen>();
  StreamConfiguration config;
  config.width = int(frame.width);
  config.height = int(frame.height);
  config.minimumFrameInterval = std::chrono::milliseconds(50);
  auto s = stream(windowFilter(w), config, seen);
  // The first frame is whole; one after a tick of the clock names only the text's part.
  ASSERT_TRUE(eventually([&] { return frameCount(*seen) >= 3; }, 15s)) << frameCount(*seen) << " frames";
  auto later = frameAt(*seen, frameCount(*seen) - 1);
  double area = 0;
  for (auto& r : dirtyOf(later)) area += r.width * r.height;
  EXPECT_GT(area, 0);
  EXPECT_LT(area, frame.width * frame.height / 2) << "only the redrawn text";
  s->stopCapture([](auto) {});
}

TEST_F(X11CaptureTest, TheConfiguredSizeScalesThePicture) {
  const auto w = painter().window("Scaled", 100, 100, 600, 400, 0x40a040, 6002);
  ASSERT_TRUE(shown(w));
  ASSERT_TRUE(eventually([&] { return boundsOf(w).width >= 600; }))
      << boundsOf(w).x << "," << boundsOf(w).y << " " << boundsOf(w).width << "x" << boundsOf(w).height;
  const Rect frame = boundsOf(w);
  StreamConfiguration config;
  config.width = int(frame.width / 2);
  config.height = int(frame.height / 2);
  auto r = still(windowFilter(w), config);
  ASSERT_TRUE(r.ok()) << r.error().description;
  const auto& image = *r.value().image;
  EXPECT_EQ(image.width, config.width);
  EXPECT_EQ(image.height, config.height);
  EXPECT_EQ(image.pixel(image.width / 2, image.height * 3 / 4), bgra(0x40a040));
}

TEST_F(X11CaptureTest, AWindowDestroyedWhileCapturedEndsItsStream) {
  const auto w = painter().window("Doomed", 300, 300, 200, 150, 0x808000, 6003);
  ASSERT_TRUE(shown(w));
  auto seen = std::make_shared<Seen>();
  StreamConfiguration config;
  config.width = 200;
  config.height = 150;
  auto s = stream(windowFilter(w), config, seen);
  ASSERT_TRUE(eventually([&] { return frameCount(*seen) >= 1; }));
  painter().destroy(w);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard l(seen->mutex);
    return seen->stopped.has_value();
  }));
  EXPECT_EQ(seen->stopped->domain, "SCStreamErrorDomain");
  EXPECT_EQ(seen->stopped->code, -3815);
}

TEST_F(X11CaptureTest, AWindowThatDoesNotExistGivesNoStillAndAnEndedStream) {
  StreamConfiguration config;
  config.width = 100;
  config.height = 100;
  auto r = still(windowFilter(0x7abcdef), config);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, -3815);
  auto seen = std::make_shared<Seen>();
  auto s = stream(windowFilter(0x7abcdef), config, seen);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard l(seen->mutex);
    return seen->stopped.has_value();
  }));
  EXPECT_EQ(frameCount(*seen), 0u);
}

TEST_F(X11CaptureTest, DisplayAndWindowFiltersCaptureTheirArea) {
  const auto a = painter().window("Left", 50, 60, 300, 200, 0xc00000, 6004);
  const auto b = painter().window("Right", 800, 60, 300, 200, 0x0000c0, 6005);
  ASSERT_TRUE(shown(a));
  ASSERT_TRUE(shown(b));
  ASSERT_TRUE(eventually([&] { return boundsOf(b).x >= 700; }));
  const Rect ra = boundsOf(a), rb = boundsOf(b);
  const DisplayID display = p.displays->mainDisplay();
  StreamConfiguration config;

  ContentFilter whole;
  whole.kind = ContentFilter::Kind::displayExcludingWindows;
  whole.display = display;
  auto screen = still(whole, config);
  ASSERT_TRUE(screen.ok());
  EXPECT_EQ(screen.value().image->width, Desktop::width);
  EXPECT_EQ(screen.value().image->pixel(int(rb.maxX()) - 10, int(rb.maxY()) - 10), bgra(0x0000c0));

  // Only the left window's app, in a source rectangle around both windows: the right one is black.
  ContentFilter app;
  app.kind = ContentFilter::Kind::displayIncludingApplications;
  app.display = display;
  app.applications = {6004};
  config.sourceRect = Rect{0, 0, 1200, 400};
  auto only = still(app, config);
  ASSERT_TRUE(only.ok());
  const auto& image = *only.value().image;
  EXPECT_EQ(image.width, 1200);
  EXPECT_EQ(image.pixel(int(ra.maxX()) - 10, int(ra.maxY()) - 10), bgra(0xc00000));
  EXPECT_EQ(image.pixel(int(rb.maxX()) - 10, int(rb.maxY()) - 10), bgra(0x000000));
}

TEST_F(X11CaptureTest, ShareableContentLeavesOutTheHostsOwnWindows) {
  const auto mine = painter().window("The host's window", 100, 500, 200, 100, 0x101010, hostPid);
  const auto theirs = painter().window("Someone's window", 400, 500, 200, 100, 0x202020, 6006);
  ASSERT_TRUE(shown(mine));
  ASSERT_TRUE(shown(theirs));
  std::optional<ShareableContent> content;
  p.screenCapture->shareableContent(false, true, [&](Result<ShareableContent> r) {
    if (r.ok()) content = r.value();
  });
  ASSERT_TRUE(eventually([&] { return content.has_value(); }));
  auto has = [&](WindowNumber n) {
    return std::any_of(content->windows.begin(), content->windows.end(), [&](auto& w) { return w.windowID == n; });
  };
  EXPECT_FALSE(has(mine));
  EXPECT_TRUE(has(theirs));
  EXPECT_TRUE(std::none_of(content->applications.begin(), content->applications.end(),
                           [](auto& a) { return a.processID == hostPid; }));
  ASSERT_EQ(content->displays.size(), 1u);
  EXPECT_EQ(content->displays[0].width, Desktop::width);
  // The window's app is named by its class.
  auto it = std::find_if(content->windows.begin(), content->windows.end(), [&](auto& w) { return w.windowID == theirs; });
  ASSERT_TRUE(it->owningApplication);
  EXPECT_EQ(it->owningApplication->bundleIdentifier, "Painter");
  EXPECT_EQ(it->title, "Someone's window");
}

}  // namespace platform::x11::test

namespace platform::x11::test {

namespace {

// A desktop whose screen has room beside the owner's monitor.
// A PipeWire session of the test's own (a session bus, pipewire, wireplumber and a null sink) on
// a runtime folder of its own, which this process is pointed at; only its own daemons are ended.
class PrivateAudio {
 public:
  PrivateAudio() {
    root_ = std::filesystem::temp_directory_path() / ("vorn-x11-sound-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    for (const char* d : {"run", "state", "config", "home"}) std::filesystem::create_directories(root_ / d);
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    if (const char* r = std::getenv("XDG_RUNTIME_DIR")) saved_ = r;
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::unsetenv("PIPEWIRE_RUNTIME_DIR");
    ::unsetenv("PIPEWIRE_REMOTE");
  }
  ~PrivateAudio() {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      ::kill(*it, SIGTERM);
      int status = 0;
      ::waitpid(*it, &status, 0);
    }
    if (saved_) ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  pid_t spawn(const std::vector<std::string>& argv, bool keep = true) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
      ::setenv("HOME", (root_ / "home").c_str(), 1);
      ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "bus").string()).c_str(), 1);
      if (FILE* f = std::freopen("/dev/null", "w", stderr)) (void)f;
      if (FILE* f = std::freopen("/dev/null", "w", stdout)) (void)f;
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    if (keep) children_.push_back(pid);
    return pid;
  }
  bool start() {
    spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + (root_ / "bus").string()});
    if (!eventually([&] { return std::filesystem::exists(root_ / "bus"); })) return false;
    spawn({"pipewire"});
    if (!eventually([&] { return std::filesystem::exists(root_ / "run" / "pipewire-0"); })) return false;
    spawn({"wireplumber"});
    const pid_t made = spawn({"pw-cli", "create-node", "adapter",
                              "{ factory.name=support.null-audio-sink node.name=vorn-x11-sink media.class=Audio/Sink "
                              "object.linger=true audio.position=[FL,FR] audio.rate=48000 }"},
                             false);
    int status = 0;
    ::waitpid(made, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // A 440 Hz tone of `seconds` as a WAV file, played to the default output.
  void playTone(double seconds) {
    const auto wav = root_ / "tone.wav";
    const uint32_t rate = 48'000, frames = uint32_t(seconds * rate);
    std::ofstream out(wav, std::ios::binary);
    auto word = [&](uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) out.put(char((v >> (8 * i)) & 0xFF));
    };
    out << "RIFF";
    word(36 + frames * 2, 4);
    out << "WAVEfmt ";
    word(16, 4), word(1, 2), word(1, 2), word(rate, 4), word(rate * 2, 4), word(2, 2), word(16, 2);
    out << "data";
    word(frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i) word(uint32_t(int16_t(12000 * std::sin(2 * M_PI * 440 * i / rate))), 2);
    out.close();
    spawn({"pw-play", wav.string()});
  }

 private:
  std::filesystem::path root_;
  std::optional<std::string> saved_;
  std::vector<pid_t> children_;
};

// A capture stream carries the system sound: what plays to the default output, in 2 interleaved
// float channels at 48 kHz, while it runs; where no PipeWire daemon answers it has none, and says why.
TEST_F(X11CaptureTest, AStreamCarriesWhatPlaysToTheDefaultOutput) {
  const auto w = painter().window("sound window", 40, 40, 200, 120, 0x2060a0, 7100);
  ASSERT_TRUE(listed(w));
  StreamConfiguration config;
  config.width = 200;
  config.height = 120;
  config.capturesAudio = true;
  PrivateAudio audio;
  {
    auto silent = p.screenCapture->makeStream(windowFilter(w), config, {});
    const auto refused = silent->addOutput(StreamOutputType::audio);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->description, PipeWireSystemSound::noDaemon);
  }
  ASSERT_TRUE(audio.start()) << "pipewire, wireplumber and pw-cli are part of the build's packages";
  std::mutex lock;
  double loudest = 0;
  bool wrongFormat = false;
  StreamHandlers handlers;
  handlers.onAudio = [&](const AudioSample& sample) {
    double sum = 0;
    std::size_t n = 0;
    for (const auto& b : sample.buffers)
      if (b)
        for (float v : *b) sum += double(v) * v, ++n;
    std::lock_guard l(lock);
    wrongFormat = wrongFormat || sample.format.channelsPerFrame != 2 || sample.format.sampleRate != 48000 ||
                  sample.format.isNonInterleaved || !sample.format.isFloat;
    if (n) loudest = std::max(loudest, std::sqrt(sum / double(n)));
  };
  auto s = p.screenCapture->makeStream(windowFilter(w), config, handlers);
  ASSERT_FALSE(s->addOutput(StreamOutputType::screen));
  ASSERT_FALSE(s->addOutput(StreamOutputType::audio));
  s->startCapture([](std::optional<PlatformError> e) { EXPECT_FALSE(e); });
  audio.playTone(4);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard l(lock);
    return loudest > 0.05;
  }, 15s)) << "the tone came back through the stream";
  std::lock_guard l(lock);
  EXPECT_FALSE(wrongFormat);
}

class X11Parking : public X11CaptureTest {
 public:
  static void SetUpTestSuite() { startDesktop(true); }
};

VirtualDisplayDescriptor parkingDescriptor(uint32_t serial) {
  return {"Vorn", 4608, 6144, {1170, 1560}, 0x766E, 0x6473, serial};
}

}  // namespace

TEST_F(X11Parking, AVirtualDisplayIsAMonitorInTheRoomBesideTheOwnersAndWindowsThereAreCaptured) {
  const DisplayID owner = p.displays->mainDisplay();
  ASSERT_EQ(p.displays->bounds(owner), (Rect{0, 0, Desktop::width, Desktop::height}));
  auto changes = std::make_shared<std::atomic<int>>(0);
  p.displays->observeScreenParameters([changes] { ++*changes; });

  auto parking = p.displays->createVirtualDisplay(parkingDescriptor(41));
  ASSERT_TRUE(parking);
  const DisplayID id = parking->displayID();
  EXPECT_NE(id, owner);
  EXPECT_EQ(p.displays->bounds(id), Rect{}) << "not shown before its modes are set";
  EXPECT_FALSE(parking->applySettings({true, {{9216, 12288, 60}}})) << "larger than it was made for";
  ASSERT_TRUE(parking->applySettings({true, {{1536, 2048, 60}, {3072, 4096, 60}, {4608, 6144, 60}}}));
  EXPECT_EQ(p.displays->bounds(id), (Rect{Desktop::width, 0, 1536, 2048})) << "the largest mode the room holds";
  EXPECT_EQ(p.displays->mainDisplay(), owner);
  EXPECT_EQ(p.displays->activeDisplays(), (std::vector<DisplayID>{owner, id}));
  EXPECT_EQ(p.displays->vendorNumber(id), 0x766Eu);
  EXPECT_EQ(p.displays->modelNumber(id), 0x6473u);
  EXPECT_EQ(p.displays->serialNumber(id), 41u);
  EXPECT_EQ(p.displays->vendorNumber(owner), 0u);
  EXPECT_TRUE(eventually([&] { return *changes > 0; })) << "the screen's parameters changed";
  EXPECT_FALSE(p.displays->createVirtualDisplay(parkingDescriptor(42))) << "no room is left for another";

  // A window moved onto it is in its picture.
  const auto w = painter().window("Parked", 100, 100, 400, 300, 0x00a0a0, 6100);
  ASSERT_TRUE(listed(w));
  ASSERT_TRUE(frames->setFrame(w, {1700, 300, 400, 300}));
  ASSERT_TRUE(eventually([&] { return boundsOf(w).x == 1700; })) << boundsOf(w).x;
  ContentFilter display;
  display.kind = ContentFilter::Kind::displayExcludingWindows;
  display.display = id;
  auto picture = still(display, {});
  ASSERT_TRUE(picture.ok()) << picture.error().description;
  const auto& image = *picture.value().image;
  EXPECT_EQ(image.width, 1536);
  EXPECT_EQ(image.height, 2048);
  EXPECT_EQ(image.pixel(1700 - Desktop::width + 200, 300 + 200), bgra(0x00a0a0));

  parking->destroy();
  EXPECT_EQ(p.displays->bounds(id), Rect{});
  EXPECT_EQ(p.displays->activeDisplays(), (std::vector<DisplayID>{owner}));
  EXPECT_FALSE(parking->applySettings({true, {{1536, 2048, 60}}})) << "a destroyed display stays gone";

  // One a host left behind (it ended without taking it away) goes when the next one starts.
  const std::string leftover = std::string(parkingNamePrefix) + "Vorn-7";
  ASSERT_TRUE(setMonitor(painter().xcb(), painter().root(), leftover, Desktop::width, 0, 1536, 2048, 0));
  ASSERT_TRUE(eventually([&] { return p.displays->activeDisplays()->size() == 2; }));
  std::string why;
  auto next = makeX11Platform(context().get_executor(), Platform{}, {.display = desktop().display()}, &why);
  ASSERT_TRUE(next) << why;
  EXPECT_EQ(next->displays->activeDisplays(), (std::vector<DisplayID>{owner}));
}

TEST(X11ParkingRoom, BesideTheMonitorsOrInAScreenGrownForIt) {
  const Rect owner{0, 0, 1512, 982};
  EXPECT_EQ(spareArea(owner, {3048, 2048}, 1536, 2048), (Rect{1512, 0, 1536, 2048}));
  EXPECT_EQ(spareArea(owner, {1512, 3030}, 1512, 2048), (Rect{0, 982, 1512, 2048})) << "below when not to the right";
  EXPECT_FALSE(spareArea(owner, {3048, 2048}, 1537, 2048));
  EXPECT_FALSE(spareArea(owner, {1512, 982}, 640, 480));
  // The smaller of the two grown screens that hold it: to the right, or below.
  EXPECT_EQ(grownScreen(owner, {1512, 982}, {8192, 8192}, 1536, 2048), (Size{1536, 3030}));
  EXPECT_EQ(grownScreen(owner, {1512, 982}, {8192, 8192}, 640, 480), (Size{2152, 982}));
  EXPECT_EQ(grownScreen(owner, {1512, 982}, {3000, 8192}, 1536, 2048), (Size{1536, 3030}));
  EXPECT_EQ(grownScreen(owner, {1512, 982}, {8192, 2048}, 1536, 2048), (Size{3048, 2048}));
  EXPECT_FALSE(grownScreen(owner, {1512, 982}, {8192, 1500}, 1536, 2048));
  EXPECT_FALSE(grownScreen(owner, {1512, 982}, {1512, 982}, 640, 480)) << "a screen that cannot grow";
}

}  // namespace platform::x11::test
