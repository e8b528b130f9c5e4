#include "TerminalCommand.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>

#include "ExitCodes.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Terminal/TerminalChannel.h"
#include "TethraKit/Terminal/TerminalStore.h"

namespace tethra::cli {

// ---- the mode scanner ----------------------------------------------------------

void TerminalModeScanner::scan(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    switch (state_) {
      case State::ground:
        if (b == 0x1B) state_ = State::escape;
        break;
      case State::escape:
        if (b == '[') {
          state_ = State::csi;
          params_.clear();
          current_ = 0;
        } else {
          state_ = b == 0x1B ? State::escape : State::ground;
        }
        break;
      case State::csi:
        // Only private sequences ("CSI ?") carry these modes.
        state_ = b == '?' ? State::privateCsi : (b == 0x1B ? State::escape : State::ground);
        break;
      case State::privateCsi:
        if (b >= '0' && b <= '9') {
          current_ = std::min<int64_t>(current_ * 10 + (b - '0'), 1'000'000);
        } else if (b == ';') {
          params_.push_back(current_);
          current_ = 0;
        } else if (b >= 0x40 && b <= 0x7E) {
          params_.push_back(current_);
          finish(b);
          state_ = State::ground;
        } else if (b == 0x1B) {
          state_ = State::escape;
        } else if (b < 0x20 || b > 0x3F) {
          state_ = State::ground;  // not a sequence this scanner follows
        } else {
          state_ = State::ignore;  // intermediate bytes: some other private sequence
        }
        break;
      case State::ignore:
        if (b >= 0x40 && b <= 0x7E) state_ = State::ground;
        else if (b == 0x1B) state_ = State::escape;
        break;
    }
  }
}

void TerminalModeScanner::finish(uint8_t final) {
  if (final != 'h' && final != 'l') return;
  const bool on = final == 'h';
  for (auto p : params_) {
    if (p == 1) applicationCursor_ = on;
    if (p == 2004) bracketedPaste_ = on;
  }
}

// ---- the command ---------------------------------------------------------------

namespace terminal_command {

using namespace std::chrono_literals;

constexpr uint8_t closeKey = 0x1D;  // Ctrl-]

// The tty's settings before raw mode, restored on every way out, signals included.
struct termios savedTty;
volatile std::sig_atomic_t ttyIsRaw = 0;
volatile std::sig_atomic_t windowChanged = 0;

void restoreTty() {
  if (ttyIsRaw) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTty);
    ttyIsRaw = 0;
  }
}

void onFatalSignal(int sig) {
  restoreTty();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void onWindowChange(int) { windowChanged = 1; }

class RawTty {
 public:
  RawTty() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTty) != 0) return;
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGABRT, SIGSEGV}) std::signal(sig, onFatalSignal);
    struct termios raw = savedTty;
    cfmakeraw(&raw);
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) ttyIsRaw = 1;
  }
  ~RawTty() { restoreTty(); }
  RawTty(const RawTty&) = delete;
  RawTty& operator=(const RawTty&) = delete;
};

TerminalGrid ttySize() {
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) return {ws.ws_col, ws.ws_row};
  return {};
}

void writeAll(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes = bytes.subspan(std::size_t(n));
  }
}

// The local tty as the session's view.
class TtyView : public TerminalSinking {
 public:
  bool applicationCursor() const override { return modes_.applicationCursor(); }
  bool bracketedPaste() const override { return modes_.bracketedPaste(); }
  void feed(std::span<const uint8_t> bytes) override {
    modes_.scan(bytes);
    writeAll(bytes);
  }
  // The local window decides the size; the Mac's report changes nothing here.
  void resize(int64_t, int64_t) override {}
  void apply(const TerminalAppearance&) override {}

 private:
  TerminalModeScanner modes_;
};

boost::asio::awaitable<void> starting(std::shared_ptr<TerminalStore> store, TerminalGrid grid,
                                      std::shared_ptr<bool> done) {
  co_await store->start(grid.cols, grid.rows);
  *done = true;
}

boost::asio::awaitable<void> enabling(std::shared_ptr<TerminalStore> store, std::shared_ptr<bool> done) {
  co_await store->enable();
  *done = true;
}

// A Mac whose terminal is off but that lets this device turn it on: the sheet's
// texts, then the owner's word (on the terminal, or --yes) before anything is sent.
bool turnedOn(DriveSession& session, const std::shared_ptr<TerminalStore>& store, bool yes) {
  std::cerr << TerminalEnableWire::offTitle << "\n" << TerminalEnableWire::offText << "\n";
  for (const auto& point : TerminalEnableWire::points) std::cerr << "- " << point.title << ": " << point.text << "\n";
  if (!yes && !confirmedOnTerminal(std::string(TerminalEnableWire::turnOn) + "?")) {
    std::cerr << "tethra: " << TerminalEnableWire::notNow << " \u00B7 the terminal stays off; add --yes to turn it on\n";
    return false;
  }
  auto done = std::make_shared<bool>(false);
  boost::asio::co_spawn(session.client->mainContext(), enabling(store, done), boost::asio::detached);
  // The Mac's own limit for the answer, and the first shell's opening after it.
  session.runUntil([&] { return *done; }, TerminalEnableWire::timeout + 15s);
  if (!*done || store->enableError()) {
    std::cerr << "tethra: " << store->enableError().value_or("the Mac did not turn the terminal on") << "\n";
    return false;
  }
  return true;
}

int run(DriveSession& session, const std::optional<std::string>& wanted, bool yes) {
  auto& c = *session.client;
  auto store = TerminalStore::make(session.client, c.mainContext().get_executor());
  const bool offered = store->canEnable();
  if (auto message = store->hostMessage(); message && !offered) {
    std::cerr << "tethra: " << *message << "\n";
    return exitFailed;
  }
  const auto grid = ttySize();
  auto done = std::make_shared<bool>(false);
  // While the terminal is off this only keeps the size the first shell opens with.
  boost::asio::co_spawn(c.mainContext(), starting(store, grid, done), boost::asio::detached);
  session.runUntil([&] { return *done; }, 15s);
  if (*done && offered && store->tabs().empty() && !turnedOn(session, store, yes)) return exitFailed;
  if (!*done || store->tabs().empty()) {
    std::cerr << "tethra: " << store->error().value_or("no terminal session could be opened") << "\n";
    return exitFailed;
  }
  if (wanted) {
    if (std::find(store->live().begin(), store->live().end(), *wanted) == store->live().end()) {
      std::cerr << "tethra: the Mac has no terminal session " << *wanted << "\n";
      for (const auto& t : std::vector<std::string>(store->tabs())) store->closeWindow(t);
      return exitFailed;
    }
    store->reopen(*wanted);
  }
  const auto name = *store->active();
  // One session per tty: the others started here go back to running on the Mac alone.
  for (const auto& t : std::vector<std::string>(store->tabs()))
    if (t != name) store->closeWindow(t);

  auto view = std::make_shared<TtyView>();
  bool closed = false, lost = false;
  {
    RawTty tty;
    std::signal(SIGWINCH, onWindowChange);
    store->registerSink(view, name);
    bool reading = true;
    auto step = [&] {
      if (windowChanged) {
        windowChanged = 0;
        const auto now = ttySize();
        store->resize(name, now.cols, now.rows);
      }
      while (reading) {
        struct pollfd in {STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, 0) <= 0) break;
        uint8_t buffer[4096];
        const auto n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
          reading = n < 0 && errno == EINTR;
          break;
        }
        std::span<const uint8_t> got(buffer, std::size_t(n));
        const auto cut = std::find(got.begin(), got.end(), closeKey);
        if (cut != got.begin()) store->type(std::span<const uint8_t>(got.begin(), cut), name);
        if (cut != got.end()) {
          closed = true;
          break;
        }
      }
      if (!closed && !c.isConnected() && !c.isConnecting()) lost = true;
      return closed || lost || store->ended().contains(name);
    };
    session.runUntil(step, std::chrono::hours(24 * 365));
    // The detach leaves before the link closes: the session sends what is handed to it before it ends.
    if (closed) store->closeWindow(name);
  }
  std::signal(SIGWINCH, SIG_DFL);
  if (closed) std::cerr << "\r\ntethra: tab closed; " << name << " keeps running on the Mac\n";
  else if (lost) std::cerr << "\r\ntethra: " << c.lastError().value_or("the connection to the Mac ended") << "\n";
  else std::cerr << "\r\n";
  return lost ? exitFailed : exitOk;
}

}  // namespace terminal_command

const char* terminalUsage() { return "  tethra terminal [SESSION] [--yes]\n"; }

std::optional<int> runTerminalCommand(const std::vector<std::string>& args,
                                      const std::function<std::optional<DriveSession>()>& open) {
  if (args.empty() || args[0] != "terminal") return std::nullopt;
  std::optional<std::string> wanted;
  bool yes = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--yes") yes = true;
    else if (!wanted && !args[i].starts_with("--")) wanted = args[i];
    else return exitUsage;
  }
  auto session = open();
  if (!session) return exitFailed;
  return terminal_command::run(*session, wanted, yes);
}

}  // namespace tethra::cli
