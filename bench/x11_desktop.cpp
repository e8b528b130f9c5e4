// The Linux desktop's capture and input paths against the bare X calls they
// stand on, in the same run, on a virtual X server the program starts itself
// (Xvfb, 1512x982, no window manager):
// - a 1512x982 window read through its Composite pixmap and MIT-SHM into a
//   BGRA picture (X11Grabber, as a stream's frame reads it: the picture holds
//   the segment) against a bare xcb_shm_get_image of the same window into a
//   segment; target: at most 1.2x; and, for comparison, the same read copied
//   out of the segment (a still, or a frame while every segment is held), and
//   a frame after a 20-row band was redrawn (only those rows are read);
// - a pointer move posted through the event tap (X11EventTap::post) against a
//   bare XTEST motion, each followed by a round trip so the server has taken
//   it; target: at most 1.1x.
// The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "platform/x11/X11EventTap.h"
#include "platform/x11/X11Grabber.h"
#include "platform/x11/X11Windows.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 1512, kHeight = 982;

struct Server {
  pid_t pid = -1;
  std::string display;
  Server() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1512x982x24", "-nolisten", "tcp",
                          "-noreset", nullptr};
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char ch;
    std::string number;
    while (::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    ::close(fds[0]);
    if (!number.empty()) display = ":" + number;
  }
  ~Server() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

Server& server() {
  static Server s;
  return s;
}

// A client of the bench's own with one window the size of the screen, painted in stripes.
struct Client {
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_window_t window = 0;
  explicit Client(const std::string& display) {
    c = xcb_connect(display.c_str(), nullptr);
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    const uint32_t back = 0x336699;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &back);
    xcb_map_window(c, window);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const uint32_t fore = 0xcc8844;
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &fore);
    for (int y = 0; y < kHeight; y += 40) {
      const xcb_rectangle_t r{0, int16_t(y), kWidth, 20};
      xcb_poly_fill_rectangle(c, window, gc, 1, &r);
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  ~Client() { xcb_disconnect(c); }
};

std::map<std::string, double> perIteration;

void BM_BareShmGetImage(benchmark::State& state) {
  if (server().display.empty()) return state.SkipWithError("Xvfb did not start");
  Client client(server().display);
  xcb_connection_t* c = xcb_connect(server().display.c_str(), nullptr);
  const size_t bytes = size_t(kWidth) * kHeight * 4;
  const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  auto* at = static_cast<uint8_t*>(::shmat(id, nullptr, 0));
  const xcb_shm_seg_t seg = xcb_generate_id(c);
  xcb_shm_attach(c, seg, uint32_t(id), 0);
  ::shmctl(id, IPC_RMID, nullptr);
  uint64_t sum = 0;
  for (auto _ : state) {
    auto* r = xcb_shm_get_image_reply(
        c, xcb_shm_get_image(c, client.window, 0, 0, kWidth, kHeight, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0), nullptr);
    if (!r) return state.SkipWithError("the window could not be read");
    sum += at[bytes / 2];
    std::free(r);
  }
  benchmark::DoNotOptimize(sum);
  xcb_shm_detach(c, seg);
  ::shmdt(at);
  xcb_disconnect(c);
}

// A frame as a stream reads it: into a segment of the grabber's pool, which
// the picture then holds. With `held`, the previous picture is still held
// while the next is read (a consumer still busy with it), so the segments
// take turns; without, it was let go of first, as the encoder has by the
// next frame. With `band`, a 20-row band of the window is redrawn before each
// frame (a line of text) and the grabber told so: the segment coming back
// holds an earlier frame, so only the rows drawn since it was read are read
// again; only the read is timed then.
void compositeGrab(benchmark::State& state, size_t lentFrames, bool held, bool band = false) {
  if (server().display.empty()) return state.SkipWithError("Xvfb did not start");
  Client client(server().display);
  boost::asio::io_context io;
  std::string why;
  auto x = platform::x11::X11Connection::open(io.get_executor(), server().display, &why);
  if (!x) return state.SkipWithError(why.c_str());
  platform::x11::X11Grabber grabber(x);
  grabber.lendFrames(lentFrames);
  platform::PixelBuffer picture;
  const xcb_gcontext_t gc = xcb_generate_id(client.c);
  xcb_create_gc(client.c, gc, client.window, 0, nullptr);
  uint32_t colour = 0;
  uint64_t sum = 0;
  for (auto _ : state) {
    std::vector<platform::Rect> drawn;
    if (band) {
      const int top = int(colour * 40 % (kHeight - 20));
      colour = colour * 1103515245u + 12345u;
      const uint32_t fore = colour & 0xffffff;
      xcb_change_gc(client.c, gc, XCB_GC_FOREGROUND, &fore);
      const xcb_rectangle_t r{0, int16_t(top), kWidth, 20};
      xcb_poly_fill_rectangle(client.c, client.window, gc, 1, &r);
      std::free(xcb_get_input_focus_reply(client.c, xcb_get_input_focus(client.c), nullptr));
      drawn = {{0, double(top), double(kWidth), 20}};
    }
    if (!held) picture = platform::PixelBuffer{};
    const auto start = std::chrono::steady_clock::now();
    if (!grabber.grabWindow(client.window, picture, band ? &drawn : nullptr))
      return state.SkipWithError("the window could not be read");
    if (band) state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    sum += picture.bytes[picture.bytes.size() / 2];
  }
  if (lentFrames > 0 && !picture.bytes.isLent()) state.SkipWithError("the frame was copied, not lent");
  benchmark::DoNotOptimize(sum);
}

void BM_CompositeShmGrab(benchmark::State& state) { compositeGrab(state, 2, false); }
void BM_CompositeShmGrabHeld(benchmark::State& state) { compositeGrab(state, 2, true); }
void BM_CompositeShmGrabBand(benchmark::State& state) { compositeGrab(state, 2, true, true); }
// The same read copied out of the segment, as a still is and as a stream's
// frame is while its consumer holds every segment of the pool.
void BM_CompositeShmGrabCopied(benchmark::State& state) { compositeGrab(state, 0, true); }

void BM_BareXTestMotion(benchmark::State& state) {
  if (server().display.empty()) return state.SkipWithError("Xvfb did not start");
  xcb_connection_t* c = xcb_connect(server().display.c_str(), nullptr);
  auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  std::free(xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr));
  int16_t step = 0;
  for (auto _ : state) {
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, int16_t(100 + step % 500), 200, 0);
    xcb_flush(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    ++step;
  }
  xcb_disconnect(c);
}

void BM_EventTapMotion(benchmark::State& state) {
  if (server().display.empty()) return state.SkipWithError("Xvfb did not start");
  boost::asio::io_context io;
  std::string why;
  auto x = platform::x11::X11Connection::open(io.get_executor(), server().display, &why);
  if (!x) return state.SkipWithError(why.c_str());
  auto windows = std::make_shared<platform::x11::X11Windows>(x);
  platform::x11::X11EventTap tap(windows, 1);
  int step = 0;
  for (auto _ : state) {
    auto e = tap.createMouseEvent(platform::EventType::mouseMoved, {double(100 + step % 500), 200},
                                  platform::MouseButton::left);
    tap.post(platform::TapLocation::hid, *e);
    std::free(xcb_get_input_focus_reply(x->xcb(), xcb_get_input_focus(x->xcb()), nullptr));
    ++step;
  }
}

BENCHMARK(BM_BareShmGetImage)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_CompositeShmGrab)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_CompositeShmGrabHeld)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_CompositeShmGrabCopied)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_CompositeShmGrabBand)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseManualTime();
BENCHMARK(BM_BareXTestMotion)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_EventTapMotion)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->UseRealTime();

// Collects each benchmark's real time per iteration for the ratios: with
// repetitions, the median of them.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      if (r.iterations > 0) perIteration[r.run_name.str()] = r.GetAdjustedRealTime();
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [](const char* ours, const char* bare) {
    auto a = perIteration.find(std::string(ours) + "/min_time:1.000/real_time");
    auto b = perIteration.find(std::string(bare) + "/min_time:1.000/real_time");
    if (a == perIteration.end() || b == perIteration.end()) {
      a = perIteration.find(std::string(ours) + "/min_time:0.500/real_time");
      b = perIteration.find(std::string(bare) + "/min_time:0.500/real_time");
    }
    return a == perIteration.end() || b == perIteration.end() || b->second <= 0 ? -1.0 : a->second / b->second;
  };
  std::printf("capture ratio (Composite+SHM grab / bare shm_get_image): %.3f (target <= 1.2)\n",
              ratio("BM_CompositeShmGrab", "BM_BareShmGetImage"));
  std::printf("  the same with the previous frame still held: %.3f\n",
              ratio("BM_CompositeShmGrabHeld", "BM_BareShmGetImage"));
  std::printf("input ratio (event tap motion / bare XTEST motion): %.3f (target <= 1.1)\n",
              ratio("BM_EventTapMotion", "BM_BareXTestMotion"));
  benchmark::Shutdown();
  return 0;
}
