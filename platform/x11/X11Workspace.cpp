#include "platform/x11/X11Workspace.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <boost/asio/post.hpp>

#include "CorvaneCore/Async.h"
#include "platform/linux/ProcessRunner.h"
#include "platform/x11/X11Capture.h"

namespace platform::x11 {

namespace fs = std::filesystem;
using corvane::HostClock;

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
  std::ifstream in(file);
  if (!in) return std::nullopt;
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
  app.localizedName = processName(w.pid).value_or(w.wmClass);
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
  std::set<std::string> seen;
  for (const auto& folder : desktopEntryFolders()) {
    std::error_code failed;
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
      if (it->path().extension() != ".desktop") continue;
      // A personal entry hides the system's entry of the same name.
      if (!seen.insert(it->path().filename().string()).second) continue;
      auto e = readDesktopEntry(it->path());
      if (!e) continue;
      InstalledApplication app;
      app.bundleIdentifier = e->id;
      app.name = e->name;
      app.path = e->path;
      out.push_back(std::move(app));
    }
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
    return (a.localizedName && *a.localizedName == program) ||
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

bool X11Workspace::openURL(const std::string& url) {
  if (url.empty() || url[0] == '-') return false;
  ProcessRequest request;
  request.executable = "/usr/bin/gio";
  request.arguments = {"open", url};
  request.limit = std::chrono::seconds(10);
  return processes_->run(request).succeeded();
}

bool X11Workspace::activate(Pid pid) {
  const WindowNumber front = windows_->frontWindowOf(pid);
  return front && windows_->activate(front);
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
