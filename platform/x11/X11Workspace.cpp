#include "platform/x11/X11Workspace.h"

#include <signal.h>

#include <png.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <fstream>
#include <sstream>

#include <boost/asio/post.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"
#include "platform/linux/DesktopLinks.h"
#include "platform/linux/ProcessRunner.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11Grabber.h"
#include "platform/x11/X11WindowIcons.h"

namespace platform::x11 {

namespace fs = std::filesystem;
using corvane::HostClock;

namespace {
// Desktop entries and icons are files anyone may drop into a data folder: each is read only
// when it is a regular file within these bounds.
constexpr std::size_t largestDesktopEntry = 1u << 20;
constexpr std::size_t largestIconFile = 16u << 20;
}  // namespace

std::vector<fs::path> desktopEntryFolders() {
  std::vector<fs::path> out;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && *dataHome) out.push_back(fs::path(dataHome) / "applications");
  else if (home && *home) out.push_back(fs::path(home) / ".local/share/applications");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  size_t at = 0;
  while (at <= list.size()) {
    const size_t colon = std::min(list.find(':', at), list.size());
    if (colon > at) out.push_back(fs::path(list.substr(at, colon - at)) / "applications");
    at = colon + 1;
  }
  return out;
}

std::optional<DesktopEntry> readDesktopEntry(const fs::path& file) {
  const auto text = corvane::Files::read(file, largestDesktopEntry);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  DesktopEntry e;
  e.id = file.stem().string();
  e.path = file.string();
  bool inEntry = false, application = false, hidden = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    if (key == "Type") application = value == "Application";
    else if (key == "Name") e.name = value;
    else if (key == "Exec") e.exec = value;
    else if (key == "Icon") e.icon = value;
    else if (key == "StartupWMClass") e.wmClass = value;
    else if ((key == "NoDisplay" || key == "Hidden") && value == "true") hidden = true;
    else if (key == "MimeType") {
      size_t at = 0;
      while (at < value.size()) {
        const size_t semi = std::min(value.find(';', at), value.size());
        if (semi > at) e.mimeTypes.push_back(value.substr(at, semi - at));
        at = semi + 1;
      }
    }
  }
  if (!application || hidden || e.name.empty() || e.exec.empty()) return std::nullopt;
  return e;
}

namespace {

// The program a desktop entry's Exec line starts, without its folder ("xterm").
std::string programOf(const std::string& exec) {
  std::string first = exec.substr(0, exec.find(' '));
  if (first == "env") {
    // "env VAR=x program ...": the first word without "=" after env.
    size_t at = 4;
    while (at < exec.size()) {
      const size_t space = std::min(exec.find(' ', at), exec.size());
      std::string word = exec.substr(at, space - at);
      if (!word.empty() && word.find('=') == std::string::npos) return fs::path(word).filename().string();
      at = space + 1;
    }
  }
  return fs::path(first).filename().string();
}

std::optional<std::string> executableOf(Pid pid) {
  std::error_code failed;
  auto p = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", failed);
  if (failed) return std::nullopt;
  return p.string();
}

// The app behind a window, as far as its window and its process tell.
RunningApplication appOf(const XWindow& w) {
  RunningApplication app;
  app.processIdentifier = w.pid;
  app.bundleIdentifier = appIdentifier(w);
  app.localizedName = ownerName(w.pid, w.wmClass);
  app.executablePath = executableOf(w.pid);
  app.isFinishedLaunching = true;
  return app;
}

// The apps that own managed windows, front to back.
std::vector<RunningApplication> runningFrom(X11Windows& windows) {
  std::vector<RunningApplication> out;
  const WindowNumber front = windows.active();
  const auto list = windows.list();
  for (const XWindow& w : list) {
    if (w.pid <= 0) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](auto& a) { return a.processIdentifier == w.pid; });
    if (it == out.end()) {
      RunningApplication app = appOf(w);
      app.isHidden = true;
      out.push_back(std::move(app));
      it = out.end() - 1;
    }
    if (w.onScreen) it->isHidden = false;
    if (w.client == front) it->isActive = true;
  }
  return out;
}

}  // namespace

namespace {

std::string lower(std::string s) {
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The words of a process's command line, nothing when it is gone.
std::vector<std::string> commandLine(Pid pid) {
  std::vector<std::string> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string word;
  while (std::getline(in, word, '\0')) out.push_back(word);
  return out;
}

// The kernel keeps 15 bytes of a process's name.
constexpr size_t shortNameLength = 15;

// Programs that run another one: their name says nothing of the app.
bool runsAnother(const std::string& name) {
  static const char* const runners[] = {"python", "perl", "ruby", "node", "java", "sh", "bash", "dash", "gjs",
                                        "mono", "wine", "electron", "lua", "php", "tclsh", "wish"};
  for (const char* r : runners) {
    const std::string run(r);
    if (name == run) return true;
    // "python3", "python3.11", "lua5.4"
    if (name.rfind(run, 0) == 0 && name.find_first_not_of("0123456789.", run.size()) == std::string::npos) return true;
  }
  return false;
}

bool wrapperName(const std::string& name) {
  for (const char* suffix : {".bin", "-bin", "-wrapped", ".real"}) {
    const std::string s(suffix);
    if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) return true;
  }
  return false;
}

// The program a process runs, by file name: an interpreter's script, else its executable.
std::string programName(Pid pid) {
  auto words = commandLine(pid);
  if (words.empty()) return {};
  const std::string first = fs::path(words[0]).filename().string();
  if (runsAnother(first))
    for (size_t i = 1; i < words.size(); ++i)
      if (!words[i].empty() && words[i][0] != '-') return fs::path(words[i]).filename().string();
  std::error_code failed;
  auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", failed);
  return failed ? first : exe.filename().string();
}

struct EntryCache {
  std::mutex mutex;
  std::vector<fs::path> folders;  // where the entries were read from
  std::vector<DesktopEntry> entries;
  std::chrono::steady_clock::time_point readAt{};
};
EntryCache& entryCache() {
  static EntryCache cache;
  return cache;
}
constexpr auto entriesKept = std::chrono::seconds(5);

// A PNG's pixels in BGRA, straight alpha.
std::optional<PixelBuffer> decodePng(const fs::path& file) {
  const auto bytes = corvane::Files::read(file, largestIconFile);
  if (!bytes) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size())) return std::nullopt;
  // Icons are small; a file that claims more is not one.
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_BGRA;
  PixelBuffer out;
  out.width = int(image.width);
  out.height = int(image.height);
  out.bytesPerRow = out.width * 4;
  out.bytes.resize(size_t(out.bytesPerRow) * size_t(out.height));
  if (!png_image_finish_read(&image, nullptr, out.bytes.data(), out.bytesPerRow, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::vector<DesktopEntry> desktopEntries() {
  auto& cache = entryCache();
  std::lock_guard l(cache.mutex);
  const auto now = std::chrono::steady_clock::now();
  const auto folders = desktopEntryFolders();
  if (cache.readAt != std::chrono::steady_clock::time_point{} && now - cache.readAt < entriesKept &&
      cache.folders == folders)
    return cache.entries;
  std::vector<DesktopEntry> out;
  std::set<std::string> seen;
  for (const auto& folder : folders) {
    std::error_code failed;
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
      if (it->path().extension() != ".desktop") continue;
      // A personal entry hides the system's entry of the same name.
      if (!seen.insert(it->path().filename().string()).second) continue;
      if (auto e = readDesktopEntry(it->path())) out.push_back(std::move(*e));
    }
  }
  cache.entries = out;
  cache.folders = folders;
  cache.readAt = now;
  return out;
}

std::optional<DesktopEntry> entryOfApp(Pid pid, const std::string& wmClass) {
  const auto entries = desktopEntries();
  const std::string cls = lower(wmClass);
  if (!cls.empty())
    for (const auto& e : entries)
      if (!e.wmClass.empty() && lower(e.wmClass) == cls) return e;
  const std::string program = pid > 0 ? programName(pid) : std::string();
  for (const auto& e : entries) {
    const std::string id = lower(e.id);
    if ((!cls.empty() && id == cls) || (!program.empty() && (programOf(e.exec) == program || e.id == program)))
      return e;
  }
  return std::nullopt;
}

std::string ownerName(Pid pid, const std::string& wmClass) {
  const auto comm = processName(pid);
  const bool cutShort = comm && comm->size() >= shortNameLength;
  if (comm && !cutShort && !runsAnother(*comm) && !wrapperName(*comm)) return *comm;
  if (pid > 0 || !wmClass.empty())
    if (auto e = entryOfApp(pid, wmClass)) return e->name;
  if (cutShort) {
    const std::string program = programName(pid);
    if (program.rfind(*comm, 0) == 0) return program;
  }
  if (comm) return *comm;
  return wmClass;
}

namespace {

// The icon formats a desktop entry's icon comes in, as their file names end.
bool iconFormat(const fs::path& file) {
  const auto ext = file.extension();
  return ext == ".png" || ext == ".svg" || ext == ".xpm";
}

// The named icon in `folder`, in the first of `formats` present.
std::optional<fs::path> iconIn(const fs::path& folder, const std::string& icon,
                               std::initializer_list<const char*> formats) {
  for (const char* ext : formats) {
    const fs::path file = folder / (icon + ext);
    std::error_code missing;
    if (fs::is_regular_file(file, missing)) return file;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> iconFile(const std::string& icon, int side) {
  if (icon.empty()) return std::nullopt;
  std::error_code failed;
  if (icon[0] == '/') {
    if (iconFormat(icon) && fs::is_regular_file(icon, failed)) return fs::path(icon);
    return std::nullopt;
  }
  // A name, never a path: it is looked up only inside the icon folders.
  if (icon.find('/') != std::string::npos || icon == "." || icon == "..") return std::nullopt;
  std::vector<fs::path> bases;
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && *dataHome) bases.push_back(fs::path(dataHome) / "icons");
  else if (home && *home) bases.push_back(fs::path(home) / ".local/share/icons");
  if (home && *home) bases.push_back(fs::path(home) / ".icons");
  for (const auto& folder : desktopEntryFolders())
    if (folder.has_parent_path() && folder.filename() == "applications")
      bases.push_back(folder.parent_path() / "icons");
  // The smallest size at or above the one asked for; else a scalable one, drawn at any size;
  // else the largest.
  std::optional<fs::path> above, below, scalable;
  int aboveSize = 0, belowSize = 0;
  for (const auto& base : bases) {
    const fs::path theme = base / "hicolor";
    for (fs::directory_iterator it(theme, failed), end; !failed && it != end; it.increment(failed)) {
      const std::string name = it->path().filename().string();
      if (name == "scalable") {
        if (!scalable) scalable = iconIn(it->path() / "apps", icon, {".svg"});
        continue;
      }
      const auto x = name.find('x');
      if (x == std::string::npos || x == 0) continue;
      const int size = std::atoi(name.substr(0, x).c_str());
      if (size <= 0) continue;
      const auto file = iconIn(it->path() / "apps", icon, {".png", ".svg", ".xpm"});
      if (!file) continue;
      if (size >= side && (!above || size < aboveSize)) above = file, aboveSize = size;
      if (size < side && (!below || size > belowSize)) below = file, belowSize = size;
    }
    failed.clear();
  }
  if (above) return above;
  if (scalable) return scalable;
  if (below) return below;
  for (const auto& base : bases)
    if (auto file = iconIn(base.parent_path() / "pixmaps", icon, {".png", ".svg", ".xpm"})) return file;
  return std::nullopt;
}

namespace {

// An SVG drawn side × side in BGRA (its shape kept, centred), by librsvg.
std::optional<PixelBuffer> renderSvg(const fs::path& file, int side) {
  const auto bytes = corvane::Files::read(file, largestIconFile);
  if (!bytes) return std::nullopt;
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes->data()), bytes->size(), &error);
  if (!handle) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, double(side), double(side)};
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  if (error) g_error_free(error);
  cairo_destroy(cr);
  g_object_unref(handle);
  std::optional<PixelBuffer> out;
  cairo_surface_flush(surface);
  if (drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    PixelBuffer image;
    image.width = image.height = side;
    image.bytesPerRow = side * 4;
    image.bytes.resize(size_t(side) * size_t(side) * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    bool inked = false;
    for (int y = 0; y < side; ++y) {
      const auto* from = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
      uint8_t* to = image.row(y);
      for (int x = 0; x < side; ++x) {
        // Cairo's pixels are premultiplied 0xAARRGGBB words; the icons are straight BGRA.
        const uint32_t px = from[x];
        const uint32_t a = px >> 24;
        auto straight = [a](uint32_t c) { return uint8_t(a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0); };
        to[4 * x + 0] = straight(px & 0xff);
        to[4 * x + 1] = straight((px >> 8) & 0xff);
        to[4 * x + 2] = straight((px >> 16) & 0xff);
        to[4 * x + 3] = uint8_t(a);
        inked |= a != 0;
      }
    }
    if (inked) out = std::move(image);
  }
  cairo_surface_destroy(surface);
  return out;
}

// An XPM picture (the text format of old X apps' icons) in BGRA at its own size. Colours are
// read as "#rgb"-style hex and "None"; a picture with a named colour is not read.
std::optional<PixelBuffer> decodeXpm(const fs::path& file) {
  const auto text = corvane::Files::read(file, largestIconFile);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  // The C strings of the file, in order.
  std::vector<std::string> strings;
  std::string line;
  while (std::getline(in, line) && strings.size() < 70000) {
    for (size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at)) {
      const size_t close = line.find('"', at + 1);
      if (close == std::string::npos) break;
      strings.push_back(line.substr(at + 1, close - at - 1));
      at = close + 1;
    }
  }
  if (strings.empty()) return std::nullopt;
  int width = 0, height = 0, colours = 0, perPixel = 0;
  if (std::sscanf(strings[0].c_str(), "%d %d %d %d", &width, &height, &colours, &perPixel) != 4) return std::nullopt;
  if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || colours <= 0 || perPixel <= 0 || perPixel > 4 ||
      strings.size() < size_t(1 + colours + height))
    return std::nullopt;
  std::map<std::string, uint32_t> palette;  // key → 0xAARRGGBB
  for (int i = 0; i < colours; ++i) {
    const std::string& entry = strings[1 + i];
    if (entry.size() < size_t(perPixel)) return std::nullopt;
    const std::string key = entry.substr(0, perPixel);
    // The colour-display value: the word after " c ".
    const size_t c = entry.find(" c ", perPixel - 1);
    if (c == std::string::npos) return std::nullopt;
    std::string value = entry.substr(c + 3);
    value = value.substr(0, value.find_first_of(" \t", value.find_first_not_of(' ')));
    value.erase(0, value.find_first_not_of(' '));
    std::string lower = value;
    for (auto& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == "none") {
      palette[key] = 0;
      continue;
    }
    if (lower.size() < 2 || lower[0] != '#' || lower.find_first_not_of("0123456789abcdef", 1) != std::string::npos)
      return std::nullopt;
    const std::string hex = lower.substr(1);
    if (hex.size() % 3 != 0 || hex.size() > 12) return std::nullopt;
    const size_t n = hex.size() / 3;  // digits per channel; the top two count
    uint32_t rgb = 0;
    for (int k = 0; k < 3; ++k) {
      std::string digits = hex.substr(k * n, n);
      if (digits.size() == 1) digits += digits;
      rgb = (rgb << 8) | uint32_t(std::stoul(digits.substr(0, 2), nullptr, 16));
    }
    palette[key] = 0xff000000u | rgb;
  }
  PixelBuffer image;
  image.width = width;
  image.height = height;
  image.bytesPerRow = width * 4;
  image.bytes.resize(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    const std::string& row = strings[1 + colours + y];
    if (row.size() < size_t(width) * size_t(perPixel)) return std::nullopt;
    uint8_t* to = image.row(y);
    for (int x = 0; x < width; ++x) {
      const auto found = palette.find(row.substr(size_t(x) * perPixel, perPixel));
      if (found == palette.end()) return std::nullopt;
      const uint32_t px = found->second;
      to[4 * x + 0] = uint8_t(px);
      to[4 * x + 1] = uint8_t(px >> 8);
      to[4 * x + 2] = uint8_t(px >> 16);
      to[4 * x + 3] = uint8_t(px >> 24);
    }
  }
  return image;
}

}  // namespace

std::optional<PixelBuffer> readIcon(const fs::path& file, int side) {
  if (side <= 0 || side > 4096) return std::nullopt;
  if (file.extension() == ".svg") return renderSvg(file, side);
  auto decoded = file.extension() == ".xpm" ? decodeXpm(file) : decodePng(file);
  if (!decoded) return std::nullopt;
  PixelBuffer fitted;
  Rect content;
  fitInto(std::move(*decoded), side, side, fitted, content);
  if (content.width == side && content.height == side) return fitted;
  // Not square: centred on a clear square.
  PixelBuffer out;
  out.width = out.height = side;
  out.bytesPerRow = side * 4;
  out.bytes.assign(size_t(side) * size_t(side) * 4, 0);
  const int dx = (side - int(content.width)) / 2, dy = (side - int(content.height)) / 2;
  for (int y = 0; y < int(content.height); ++y)
    std::memcpy(out.row(dy + y) + size_t(dx) * 4, fitted.row(y), size_t(content.width) * 4);
  return out;
}

namespace {

// A launched app that has not shown a window yet.
struct LaunchWait {
  Completion<RunningApplication> done;
  std::function<bool(const RunningApplication&)> matches;
  std::set<Pid> before;
  boost::asio::any_io_executor ex;
  HostClock::time_point until;
  std::weak_ptr<X11Windows> windows;
};

void awaitLaunch(const std::shared_ptr<LaunchWait>& wait) {
  auto windows = wait->windows.lock();
  if (!windows) return;
  for (auto& a : runningFrom(*windows))
    if (wait->matches(a) && (!wait->before.count(a.processIdentifier) || a.isActive)) return wait->done(a);
  if (HostClock::now() >= wait->until)
    return wait->done(PlatformError{"NSCocoaErrorDomain", 3, "The application opened no window."});
  corvane::schedule(wait->ex, std::chrono::milliseconds(100), [wait] { awaitLaunch(wait); });
}

}  // namespace

struct X11Workspace::Watch {
  std::mutex mutex;
  std::map<Pid, RunningApplication> known;
  Pid active = 0;
  std::vector<std::function<void(const RunningApplication&)>> launch, terminate, activate, finished;
};

X11Workspace::X11Workspace(std::shared_ptr<X11Windows> windows, std::shared_ptr<ProcessRunner> processes)
    : windows_(std::move(windows)), processes_(std::move(processes)), watch_(std::make_shared<Watch>()) {
  if (!processes_) processes_ = std::make_shared<ProcessRunner>();
  for (auto& app : runningApplications()) {
    watch_->known[app.processIdentifier] = app;
    if (app.isActive) watch_->active = app.processIdentifier;
  }
  auto& x = windows_->connection();
  const xcb_atom_t clients = x.ewmh()->_NET_CLIENT_LIST, active = x.ewmh()->_NET_ACTIVE_WINDOW;
  const xcb_window_t root = x.root();
  // The window manager's lists change as apps come and go and the focus moves.
  x.listen([weakWatch = std::weak_ptr<Watch>(watch_), weakWindows = std::weak_ptr<X11Windows>(windows_), clients,
            active, root](const XEvent& e) {
    if (e.type() != XCB_PROPERTY_NOTIFY) return;
    const auto& p = e.as<xcb_property_notify_event_t>();
    if (p.window != root || (p.atom != clients && p.atom != active)) return;
    auto watch = weakWatch.lock();
    auto windows = weakWindows.lock();
    if (!watch || !windows) return;
    std::map<Pid, RunningApplication> now;
    const WindowNumber front = windows->active();
    Pid frontPid = 0;
    for (const XWindow& w : windows->list()) {
      if (w.pid <= 0) continue;
      if (w.client == front) frontPid = w.pid;
      if (!now.count(w.pid)) now[w.pid] = appOf(w);
    }
    std::vector<std::function<void()>> tell;
    {
      std::lock_guard l(watch->mutex);
      for (auto& [pid, app] : now)
        if (!watch->known.count(pid)) {
          for (auto& fn : watch->launch) tell.push_back([fn, app] { fn(app); });
          for (auto& fn : watch->finished) tell.push_back([fn, app] { fn(app); });
        }
      for (auto& [pid, app] : watch->known)
        if (!now.count(pid)) {
          RunningApplication gone = app;
          gone.isTerminated = true;
          for (auto& fn : watch->terminate) tell.push_back([fn, gone] { fn(gone); });
        }
      if (frontPid && frontPid != watch->active && now.count(frontPid)) {
        RunningApplication app = now[frontPid];
        app.isActive = true;
        for (auto& fn : watch->activate) tell.push_back([fn, app] { fn(app); });
      }
      watch->active = frontPid;
      watch->known = std::move(now);
    }
    for (auto& fn : tell) fn();
  });
}

std::vector<InstalledApplication> X11Workspace::installedApplications() {
  std::vector<InstalledApplication> out;
  for (auto& e : desktopEntries()) {
    InstalledApplication app;
    app.bundleIdentifier = e.id;
    app.name = e.name;
    app.path = e.path;
    out.push_back(std::move(app));
  }
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.name < b.name; });
  return out;
}

std::optional<std::string> X11Workspace::bundleIdentifier(const std::string& appPath) {
  auto e = readDesktopEntry(appPath);
  if (!e) return std::nullopt;
  return e->id;
}

std::optional<std::string> X11Workspace::urlForApplication(const std::string& id) {
  if (id.empty() || id.find('/') != std::string::npos) return std::nullopt;
  for (const auto& folder : desktopEntryFolders()) {
    const fs::path file = folder / (id + ".desktop");
    if (readDesktopEntry(file)) return file.string();
  }
  return std::nullopt;
}

std::optional<std::string> X11Workspace::urlForApplicationToOpen(const std::string&) { return std::nullopt; }

std::vector<RunningApplication> X11Workspace::runningApplications() { return runningFrom(*windows_); }

std::optional<RunningApplication> X11Workspace::runningApplication(Pid pid) {
  for (auto& app : runningApplications())
    if (app.processIdentifier == pid) return app;
  return std::nullopt;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
  for (auto& app : runningApplications())
    if (app.isActive) return app;
  return std::nullopt;
}

void X11Workspace::launch(const std::string& appPath, const std::vector<std::string>& files,
                          Completion<RunningApplication> done) {
  auto& x = windows_->connection();
  auto ex = x.executor();
  auto entry = readDesktopEntry(appPath);
  if (!entry) {
    boost::asio::post(ex, [done] {
      done(PlatformError{"NSCocoaErrorDomain", 260, "The application could not be found."});
    });
    return;
  }
  // A running app comes forward instead (and opens the files it was given).
  const std::string program = programOf(entry->exec);
  auto matches = [entry, program](const RunningApplication& a) {
    return (a.localizedName && (*a.localizedName == program || *a.localizedName == entry->name)) ||
           (!entry->wmClass.empty() && a.bundleIdentifier && *a.bundleIdentifier == entry->wmClass);
  };
  std::set<Pid> before;
  for (auto& a : runningApplications()) before.insert(a.processIdentifier);
  ProcessRequest request;
  request.executable = "/usr/bin/gio";
  request.arguments = {"launch", entry->path};
  for (auto& f : files) request.arguments.push_back(f);
  request.limit = std::chrono::seconds(10);
  request.readErrors = true;
  boost::asio::post(ex, [processes = processes_, request, done, matches, before, ex,
                        weak = std::weak_ptr<X11Windows>(windows_)] {
    auto result = processes->run(request);
    if (!result.succeeded()) {
      std::string why = result.errors.substr(0, result.errors.find('\n'));
      done(PlatformError{"NSCocoaErrorDomain", 3, "The application could not be launched" +
                                                      (why.empty() ? std::string(".") : ": " + why)});
      return;
    }
    // The app is known once a window of it shows.
    auto wait = std::make_shared<LaunchWait>(
        LaunchWait{done, matches, before, ex, HostClock::now() + X11Workspace::launchPatience, weak});
    awaitLaunch(wait);
  });
}

void X11Workspace::openApplication(const std::string& appPath, OpenConfiguration, Completion<RunningApplication> done) {
  launch(appPath, {}, std::move(done));
}

void X11Workspace::open(const std::vector<std::string>& filePaths, const std::string& appPath, OpenConfiguration,
                        Completion<RunningApplication> done) {
  launch(appPath, filePaths, std::move(done));
}

bool X11Workspace::openURL(const std::string& url) { return openURLOnDesktop(*processes_, url); }

bool X11Workspace::activate(Pid pid) {
  const WindowNumber front = windows_->frontWindowOf(pid);
  if (!front) return false;
  // The app comes forward with all its windows: each is raised from the back, in the order they
  // stand, and the front one last, which keeps the focus.
  const auto all = windows_->list();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->pid == pid && it->onScreen && it->client != front) windows_->activate(it->client);
  return windows_->activate(front);
}

bool X11Workspace::terminate(Pid pid) {
  bool asked = false;
  for (const XWindow& w : windows_->list())
    if (w.pid == pid) asked = windows_->close(w.client) || asked;
  return asked;
}

bool X11Workspace::forceTerminate(Pid pid) {
  // Only a process that owns a window of this desktop.
  if (pid <= 0 || !runningApplication(pid)) return false;
  return ::kill(pid, SIGKILL) == 0;
}

bool X11Workspace::hide(Pid pid) {
  bool hidden = false;
  for (const XWindow& w : windows_->list())
    if (w.pid == pid && w.onScreen) hidden = windows_->minimize(w.client) || hidden;
  return hidden;
}

std::optional<PixelBuffer> X11Workspace::appIcon(Pid pid, int side) {
  std::string wmClass;
  xcb_window_t client = 0;
  for (const XWindow& w : windows_->list())
    if (w.pid == pid) {
      wmClass = w.wmClass;
      client = w.client;
      break;
    }
  auto entry = pid > 0 ? entryOfApp(pid, wmClass) : std::nullopt;
  auto file = entry ? iconFile(entry->icon, side) : std::nullopt;
  if (auto icon = file ? readIcon(*file, side) : std::nullopt) return icon;
  // No entry, or none whose icon we can read: the icon the app set on its window.
  return client ? windowIcon(windows_->connection(), client, side) : std::nullopt;
}

namespace {

// The application folder the desktop entries stand in.
const fs::path entriesFolder = "/Applications";

fs::path withoutTrailingSlash(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The desktop entry a bundle path of the entries' folder stands for; nothing
// for any other path, or where a real bundle is.
std::optional<DesktopEntry> entryBundle(const std::string& path) {
  const fs::path p = withoutTrailingSlash(path);
  if (p.parent_path() != entriesFolder || p.extension() != ".app") return std::nullopt;
  std::error_code failed;
  if (fs::exists(p, failed)) return std::nullopt;
  const std::string id = p.stem().string();
  for (auto& e : desktopEntries())
    if (e.id == id) return e;
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> X11Workspace::folderEntries(const std::string& folder) {
  auto names = Workspace::folderEntries(folder);
  if (withoutTrailingSlash(folder) != entriesFolder) return names;
  std::vector<std::string> out = names.value_or(std::vector<std::string>{});
  for (const auto& e : desktopEntries()) {
    const std::string name = e.id + ".app";
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

std::optional<BundleInfo> X11Workspace::bundleInfo(const std::string& path) {
  auto entry = entryBundle(path);
  if (!entry) return Workspace::bundleInfo(path);
  BundleInfo out;
  out.identifier = entry->id;
  out.info["CFBundleName"] = entry->name;
  return out;
}

std::optional<PixelBuffer> X11Workspace::fileIcon(const std::string& path, int side) {
  // Only an app's desktop entry, or the bundle standing for one, has an icon here.
  auto entry = entryBundle(path);
  if (!entry && fs::path(path).extension() != ".desktop") return std::nullopt;
  if (!entry) entry = readDesktopEntry(path);
  auto file = entry ? iconFile(entry->icon, side) : std::nullopt;
  return file ? readIcon(*file, side) : std::nullopt;
}

void X11Workspace::observe(Notice notice, std::function<void(const RunningApplication&)> fn) {
  std::lock_guard l(watch_->mutex);
  (watch_.get()->*notice).push_back(std::move(fn));
}
void X11Workspace::observeLaunch(std::function<void(const RunningApplication&)> fn) {
  observe(&Watch::launch, std::move(fn));
}
void X11Workspace::observeTerminate(std::function<void(const RunningApplication&)> fn) {
  observe(&Watch::terminate, std::move(fn));
}
void X11Workspace::observeActivate(std::function<void(const RunningApplication&)> fn) {
  observe(&Watch::activate, std::move(fn));
}
void X11Workspace::observeFinishedLaunching(std::function<void(const RunningApplication&)> fn) {
  observe(&Watch::finished, std::move(fn));
}

}  // namespace platform::x11
