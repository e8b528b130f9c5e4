#pragma once
// A desktop of the tests' own: Xvfb (1512x982) on a display number it picks
// itself, openbox as the window manager, and programs started on it (or a
// larger screen whose owner's monitor is 1512x982, leaving room beside it for
// a virtual display); plus a
// small X client in the test process that shows plain windows of one colour,
// repaints parts of them and records the input they receive.
#include <algorithm>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "RealSystem.h"

extern char** environ;

namespace platform::x11::test {

using namespace std::chrono_literals;

// Waits up to `patience` (real time: another process has to act) for `ok`.
inline bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds patience = 10s) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < until) {
    if (ok()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return ok();
}

// A child process, killed with its group when the test ends.
class Program {
 public:
  Program() = default;
  Program(std::vector<std::string> args, const std::vector<std::string>& extraEnv,
          std::optional<int> passFd = std::nullopt) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v(*e);
      bool replaced = false;
      for (auto& x : extraEnv)
        if (v.substr(0, v.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
      if (!replaced) env.push_back(v);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (passFd) posix_spawn_file_actions_adddup2(&actions, *passFd, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (::posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  Program(Program&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  Program& operator=(Program&& o) noexcept {
    std::swap(pid_, o.pid_);
    return *this;
  }
  ~Program() { stop(); }
  pid_t pid() const { return pid_; }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Sets a RandR monitor named `name` (on `output`, 0 for none), as `xrandr
// --setmonitor` does; the request is written out since libxcb's own writer
// for it closes the connection. False when the server refuses it.
inline bool setMonitor(xcb_connection_t* c, xcb_window_t root, const std::string& name, int x, int y, int w, int h,
                       uint32_t output) {
  free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
  if (!atom) return false;
  struct {
    xcb_randr_monitor_info_t info;
    uint32_t output;
  } monitor{};
  monitor.info.name = atom->atom;
  free(atom);
  monitor.info.primary = output != 0;
  monitor.info.nOutput = output ? 1 : 0;
  monitor.info.x = int16_t(x);
  monitor.info.y = int16_t(y);
  monitor.info.width = uint16_t(w);
  monitor.info.height = uint16_t(h);
  monitor.info.width_in_millimeters = uint32_t(w / 4);
  monitor.info.height_in_millimeters = uint32_t(h / 4);
  monitor.output = output;
  xcb_randr_set_monitor_request_t request{};
  request.window = root;
  static const xcb_protocol_request_t kind = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
  iovec parts[4];
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof(request);
  parts[3].iov_base = &monitor;
  parts[3].iov_len = sizeof(monitor.info) + (output ? 4 : 0);
  auto* error = xcb_request_check(c, {xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &kind)});
  free(error);
  return !error && !xcb_connection_has_error(c);
}

// Xvfb and openbox for one suite.
class Desktop {
 public:
  static constexpr int width = 1512, height = 982;
  // The screen of a desktop with room to park: the owner's monitor at its
  // top left, 1536 × 2048 free beside it.
  static constexpr int roomyWidth = width + 1536, roomyHeight = 2048;

  // Nothing when Xvfb cannot start here; `why` says why.
  static std::unique_ptr<Desktop> start(bool windowManager, std::string* why, bool roomToPark = false) {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox"})
      if (!std::filesystem::exists(tool)) {
        *why = std::string(tool) + " is not installed";
        return nullptr;
      }
    auto d = std::unique_ptr<Desktop>(new Desktop());
    int fds[2];
    if (::pipe(fds) != 0) return nullptr;
    const std::string screen = roomToPark ? std::to_string(roomyWidth) + "x" + std::to_string(roomyHeight) + "x24"
                                          : std::to_string(width) + "x" + std::to_string(height) + "x24";
    d->server_ = Program({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                         {}, fds[1]);
    ::close(fds[1]);
    std::string number;
    char ch;
    // Xvfb writes its display number once it listens.
    const auto until = std::chrono::steady_clock::now() + 20s;
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < until) {
      const ssize_t n = ::read(fds[0], &ch, 1);
      if (n == 1) {
        if (ch == '\n') break;
        number += ch;
      } else if (n == 0) {
        break;
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    ::close(fds[0]);
    if (number.empty()) {
      *why = "Xvfb did not start";
      return nullptr;
    }
    d->display_ = ":" + number;
    if (roomToPark && !d->ownerMonitor()) {
      *why = "Xvfb took no monitor of ours";
      return nullptr;
    }
    if (windowManager) {
      d->wm_ = Program({"/usr/bin/openbox", "--sm-disable"}, d->env());
      if (!eventually([&] { return d->hasWindowManager(); }, 20s) || !d->managesWindows()) {
        *why = "openbox did not take the display";
        return nullptr;
      }
    }
    return d;
  }

  const std::string& display() const { return display_; }
  std::vector<std::string> env() const { return {"DISPLAY=" + display_}; }
  Program run(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    auto e = this->env();
    e.insert(e.end(), env.begin(), env.end());
    return Program(std::move(args), e);
  }
  void killServer() { server_.stop(); }
  pid_t windowManager() const { return wm_.pid(); }

  // Whether a window mapped now is framed by the window manager (openbox
  // names itself before it takes over the root).
  bool managesWindows() const {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return false;
    }
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    bool framed = false;
    for (int attempt = 0; attempt < 20 && !framed; ++attempt) {
      const xcb_window_t w = xcb_generate_id(c);
      xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        screen->root_visual, 0, nullptr);
      xcb_map_window(c, w);
      xcb_flush(c);
      framed = eventually(
          [&] {
            auto t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
            const bool reparented = t && t->parent != screen->root;
            std::free(t);
            return reparented;
          },
          1s);
      xcb_destroy_window(c, w);
      xcb_flush(c);
    }
    xcb_disconnect(c);
    return framed;
  }

  // The owner's monitor over the top left of the screen, on its one output.
  bool ownerMonitor() const {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    bool ok = false;
    if (!xcb_connection_has_error(c)) {
      auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
      auto* res = xcb_randr_get_screen_resources_current_reply(
          c, xcb_randr_get_screen_resources_current(c, screen->root), nullptr);
      if (res && res->num_outputs > 0)
        ok = setMonitor(c, screen->root, "owner", 0, 0, width, height,
                        xcb_randr_get_screen_resources_current_outputs(res)[0]);
      free(res);
    }
    xcb_disconnect(c);
    return ok;
  }

  bool hasWindowManager() const {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    bool ok = false;
    if (!xcb_connection_has_error(c)) {
      auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
      auto atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
      if (atom) {
        auto r = xcb_get_property_reply(c, xcb_get_property(c, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
                                        nullptr);
        ok = r && xcb_get_property_value_length(r) == 4;
        std::free(r);
      }
      std::free(atom);
    }
    xcb_disconnect(c);
    return ok;
  }

 private:
  Desktop() = default;
  std::string display_;
  Program server_;
  Program wm_;
};

// An X client in the test process: windows of one colour that record what reaches them.
class Painter {
 public:
  struct Received {
    uint8_t type = 0;   // XCB_KEY_PRESS, XCB_BUTTON_PRESS, ...
    uint8_t detail = 0;  // keycode or button
    uint16_t state = 0;  // modifiers
    int16_t x = 0, y = 0;
  };

  explicit Painter(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    quitAtom_ = atom("_TEST_QUIT");
    quitWindow_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, quitWindow_, screen_->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(c_);
    reader_ = std::thread([this] {
      while (xcb_generic_event_t* e = xcb_wait_for_event(c_)) {
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE || type == XCB_BUTTON_PRESS ||
            type == XCB_BUTTON_RELEASE) {
          auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
          std::lock_guard l(mutex_);
          received_.push_back({type, k->detail, k->state, k->event_x, k->event_y});
        } else if (type == XCB_CLIENT_MESSAGE &&
                   reinterpret_cast<xcb_client_message_event_t*>(e)->type == quitAtom_) {
          std::free(e);
          return;
        }
        std::free(e);
      }
    });
  }
  ~Painter() {
    // A message to its own window ends the reader.
    xcb_client_message_event_t quit{};
    quit.response_type = XCB_CLIENT_MESSAGE;
    quit.format = 32;
    quit.window = quitWindow_;
    quit.type = quitAtom_;
    xcb_send_event(c_, 0, quitWindow_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&quit));
    xcb_flush(c_);
    reader_.join();
    xcb_disconnect(c_);
  }

  xcb_connection_t* xcb() const { return c_; }
  xcb_window_t root() const { return screen_->root; }

  xcb_atom_t atom(const std::string& name) {
    auto r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  }

  // A mapped window of `color` (0xRRGGBB) with a title and an owner pid.
  xcb_window_t window(const std::string& title, int x, int y, int w, int h, uint32_t color, int32_t pid,
                      const std::string& type = "") {
    const xcb_window_t win = xcb_generate_id(c_);
    const uint32_t values[] = {color, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                          XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                          XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, win, screen_->root, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        uint32_t(title.size()), title.data());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    const char wmClass[] = "painter\0Painter";
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(wmClass),
                        wmClass);
    // Placed where asked, not where the window manager would put it.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2;  // USPosition | USSize
    hints[1] = uint32_t(x);
    hints[2] = uint32_t(y);
    hints[3] = uint32_t(w);
    hints[4] = uint32_t(h);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
    if (!type.empty()) {
      const xcb_atom_t t = atom(type);
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &t);
    }
    xcb_map_window(c_, win);
    xcb_flush(c_);
    made_.push_back(win);
    return win;
  }
  // Every window made here, destroyed since or not.
  const std::vector<xcb_window_t>& made() const { return made_; }

  // Paints part of a window.
  void fill(xcb_window_t win, int x, int y, int w, int h, uint32_t color) {
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, win, XCB_GC_FOREGROUND, &color);
    const xcb_rectangle_t r{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
    xcb_poly_fill_rectangle(c_, win, gc, 1, &r);
    xcb_free_gc(c_, gc);
    xcb_flush(c_);
  }
  // Gives a window the core cursor font's `glyph` as its pointer; a theme's
  // name (as a themed cursor carries it) when `name` is given.
  void cursor(xcb_window_t win, uint16_t glyph, const std::string& name = "") {
    const xcb_font_t font = xcb_generate_id(c_);
    xcb_open_font(c_, font, 6, "cursor");
    const xcb_cursor_t cursor = xcb_generate_id(c_);
    xcb_create_glyph_cursor(c_, cursor, font, font, glyph, glyph + 1, 0, 0, 0, 0xffff, 0xffff, 0xffff);
    xcb_close_font(c_, font);
    if (!name.empty()) {
      std::free(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
      xcb_xfixes_set_cursor_name(c_, cursor, uint16_t(name.size()), name.c_str());
    }
    xcb_change_window_attributes(c_, win, XCB_CW_CURSOR, &cursor);
    xcb_free_cursor(c_, cursor);
    xcb_flush(c_);
  }
  void destroy(xcb_window_t win) {
    xcb_destroy_window(c_, win);
    xcb_flush(c_);
  }

  std::vector<Received> received() {
    std::lock_guard l(mutex_);
    return received_;
  }
  void forget() {
    std::lock_guard l(mutex_);
    received_.clear();
  }
  // The keysym a keycode types in column `col` of the keymap.
  uint32_t keysym(uint8_t code, int col) {
    auto* r = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, code, 1), nullptr);
    uint32_t sym = 0;
    if (r && col < r->keysyms_per_keycode) sym = xcb_get_keyboard_mapping_keysyms(r)[col];
    std::free(r);
    return sym;
  }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t quitWindow_ = 0;
  xcb_atom_t quitAtom_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<Received> received_;
  std::vector<xcb_window_t> made_;
};

// A running io_context on a thread of its own.
class Loop {
 public:
  Loop() : work_(io_.get_executor()), thread_([this] { io_.run(); }) {}
  ~Loop() {
    work_.reset();
    io_.stop();
    thread_.join();
  }
  boost::asio::io_context& context() { return io_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace platform::x11::test

#include "platform/x11/X11Platform.h"
#include "platform/x11/X11Windows.h"

namespace platform::x11::test {

// One desktop for a suite, the host's platform on it, and a painter.
class DesktopSuite : public ::testing::Test {
 public:
  // The pid the platform takes for the host's: no window of the tests has it.
  static constexpr Pid hostPid = 0x7ffffff0;

  static void SetUpTestSuite() { startDesktop(false); }
  // A suite whose desktop has room to park hides SetUpTestSuite with this.
  static void startDesktop(bool roomToPark) {
    std::string why;
    desktop_ = Desktop::start(true, &why, roomToPark).release();
    if (!desktop_) startFailure_ = why;
  }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }

  void SetUp() override {
    if (!desktop_) SKIP_UNLESS_CI("no virtual desktop: " + startFailure_);
    loop_ = std::make_unique<Loop>();
    std::string why;
    auto made = makeX11Platform(loop_->context().get_executor(), Platform{},
                                {.display = desktop_->display(), .hostPid = hostPid, .log = [this](const std::string& l) {
                                   std::lock_guard g(logMutex_);
                                   logged_.push_back(l);
                                 }},
                                &why);
    ASSERT_TRUE(made) << why;
    p = *made;
    painter_ = std::make_unique<Painter>(desktop_->display());
    frames = std::make_shared<X11Windows>(X11Connection::open(loop_->context().get_executor(), desktop_->display(), &why));
  }
  void TearDown() override {
    frames.reset();
    const auto made = painter_ ? painter_->made() : std::vector<xcb_window_t>{};
    painter_.reset();
    // The X server hands a closed connection's window ids out again, so the next test's first
    // window may get one of these: until the window manager has let go of the old window it would
    // take the new one for it (and leave it unframed, the old frame listed in its place).
    if (p.windowServer && !made.empty())
      eventually([&] {
        auto list = p.windowServer->copyWindowInfo(kCGWindowListOptionAll, kCGNullWindowID);
        if (!list) return true;
        for (auto& r : *list)
          if (std::find(made.begin(), made.end(), xcb_window_t(r.number().value_or(0))) != made.end()) return false;
        return true;
      });
    p = Platform{};
    loop_.reset();
  }

  Desktop& desktop() { return *desktop_; }
  // The suite's desktop, nothing when it did not start.
  static Desktop* desktopPointer() { return desktop_; }
  Painter& painter() { return *painter_; }
  boost::asio::io_context& context() { return loop_->context(); }

  // The window's record once the window server lists it, framed by the window manager.
  std::optional<WindowRecord> listed(WindowNumber number, std::chrono::milliseconds patience = 10s) {
    std::optional<WindowRecord> found;
    eventually(
        [&] {
          auto w = frames->window(number);
          if (!w || w->frame == w->client) return false;
          auto list = p.windowServer->copyWindowInfo(kCGWindowListOptionAll, kCGNullWindowID);
          if (!list) return false;
          for (auto& r : *list)
            if (r.number() == int64_t(number)) found = r;
          return found.has_value();
        },
        patience);
    return found;
  }
  // The window's record once it is listed and on screen: the window manager
  // frames a window a moment before it maps it, so a record listed at once can
  // still be off screen, and not yet where it will show.
  std::optional<WindowRecord> shown(WindowNumber number, std::chrono::milliseconds patience = 10s) {
    std::optional<WindowRecord> found;
    eventually(
        [&] {
          found = listed(number, 0ms);
          return found && found->isOnscreen() == true;
        },
        patience);
    return found && found->isOnscreen() == true ? found : std::nullopt;
  }
  std::vector<int64_t> onScreenNumbers() {
    std::vector<int64_t> out;
    auto list = p.windowServer->copyWindowInfo(kCGWindowListOptionOnScreenOnly, kCGNullWindowID);
    if (list)
      for (auto& r : *list) out.push_back(r.number().value_or(0));
    return out;
  }
  std::vector<std::string> logged() {
    std::lock_guard g(logMutex_);
    return logged_;
  }

  Platform p;
  // Frames, raising and extents through a connection of the test's own.
  std::shared_ptr<X11Windows> frames;

 private:
  static inline Desktop* desktop_ = nullptr;
  static inline std::string startFailure_;
  std::unique_ptr<Loop> loop_;
  std::unique_ptr<Painter> painter_;
  std::mutex logMutex_;
  std::vector<std::string> logged_;
};

}  // namespace platform::x11::test
