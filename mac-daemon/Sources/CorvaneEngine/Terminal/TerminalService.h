#pragma once
// The host's owner of terminal sessions: it carries out every terminal request a device sends,
// keeps the devices attached to the sessions of the private tmux server, answers with terminal
// events, streams each pane's output within the viewer's acknowledged allowance, announces the
// session list to the devices that asked for it, closes sessions nobody used for a day, and
// opens sessions in Terminal windows on the Mac.
//
// Every mutable field lives on the serial queue "corvane.terminal"; every public operation
// but `overview` posts its work there and returns. Calls into the tmux server (short client
// commands) run on that queue and hold it while they run.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Terminal/TerminalEvent.h"
#include "CorvaneCore/Terminal/TerminalFlow.h"
#include "CorvaneCore/Terminal/TerminalPaneState.h"
#include "CorvaneCore/Terminal/TerminalProfile.h"
#include "CorvaneCore/Terminal/TerminalWire.h"
#include "CorvaneEngine/Terminal/TmuxServer.h"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace corvane {

class Scheduled;
class SerialQueue;
class TerminalWindowOpening;

// One session as the menu-bar menu shows it.
struct TerminalOverview {
  TerminalSessionName session;
  std::string title;
  std::vector<std::string> attached;
  bool operator==(const TerminalOverview&) const = default;
};

class TerminalService : public std::enable_shared_from_this<TerminalService> {
 public:
  using ViewerKey = uint64_t;  // the viewer connection's identity

  // A device may have this many sessions listed before its open is refused.
  static constexpr std::size_t maxSessions = 8;
  // Buffered output above this pauses the viewer's pane in tmux.
  static constexpr std::size_t pauseThreshold = 524'288;
  // Scroll-back lines of a full snapshot.
  static constexpr int64_t fullHistory = 1'000;
  // A session nobody used for this long is closed by the sweep.
  static constexpr HostClock::duration idleLimit = std::chrono::hours(24);
  static constexpr std::string_view tooManySessions = "too many sessions";
  static constexpr std::string_view didNotStart = "the terminal did not start";
  static constexpr std::string_view macName = "Mac";
  // Input of one device to one session not yet typed into tmux: past it a
  // paste is refused, so a device cannot make the host hold what it sends
  // faster than the shell takes it.
  static constexpr std::size_t maxBacklog = 8 * 1024 * 1024;
  static constexpr std::string_view backlogRefusal =
      "the terminal is still typing what was sent before; this paste was not taken";
  // Input handed to tmux for one pane that its program may not have read yet: past it the rest
  // waits in the host, since tmux keeps without bound what a pane does not read (a paste into a
  // shell busy with `sleep`, or into `yes`). Only the pane's terminal says what was read: output
  // is no sign of it, a program may print without reading. A terminal found holding nothing
  // unread has had its program take everything handed to it, which makes room again.
  static constexpr std::size_t maxUnread = 256 * 1024;
  // While input waits, the pane's terminal is looked at this often, each look on a thread of its
  // own so that no look keeps the terminal's other requests waiting.
  static constexpr HostClock::duration inputLook = std::chrono::milliseconds(50);
  // How long input waits before the device is told that it does.
  static constexpr HostClock::duration heldNotice = std::chrono::seconds(1);
  static constexpr std::string_view inputHeld =
      "the terminal is not reading its input; the rest of this paste waits until it does";
  // Input waits in pieces of this many bytes.
  static constexpr std::size_t pastePiece = 65'536;

  struct Hooks {
    std::function<void(ViewerKey, const TerminalEvent&)> send;
    std::function<void(ViewerKey, std::vector<uint8_t> frame)> sendFrame;
    std::function<bool(ViewerKey)> isAuthed;
    // The Terminal app's default profile, read anew on each call.
    std::function<std::optional<TerminalProfile>()> profile;
    // A request refused with a sentence (no terminal event fits it).
    std::function<void(ViewerKey, const std::string&)> refuse;
  };

  static std::shared_ptr<TerminalService> make(boost::asio::io_context& context, std::shared_ptr<TmuxRunning> tmux,
                                               std::shared_ptr<TerminalWindowOpening> window, std::string home,
                                               Hooks hooks);
  ~TerminalService();
  TerminalService(const TerminalService&) = delete;
  TerminalService& operator=(const TerminalService&) = delete;

  void handle(ViewerKey viewer, std::optional<std::string> id, TerminalRequest request, TerminalClient client);
  // The viewer has gone: its attachments are removed and their control clients closed at once,
  // without a message, so tmux keeps no output for a client nobody reads; its flow and
  // listening end.
  void forget(ViewerKey viewer);
  // The terminal is switched off: everyone is detached ("disabled") and tmux stops. The same
  // service serves again when the terminal is switched back on.
  void shutDown();
  void closeAll();
  // A new session in a Terminal window on the Mac; the session limit does not apply.
  void openFromMac();
  void showOnMac(TerminalSessionName session);
  void setLog(std::function<void(const std::string&)> log);
  void startSweeping(HostClock::duration every);
  void sweep(HostClock::time_point now);
  // Every listed session with its title and attached names, read on the queue
  // (tmux included) after the work already there; the caller waits for it.
  std::vector<TerminalOverview> overview();

  // Runs `done` on the queue after every job posted before it (tests and shutdown order).
  void afterQueued(std::function<void()> done);

  struct Attachment;
  struct Key {
    ViewerKey viewer = 0;
    TerminalSessionName session;
    auto operator<=>(const Key&) const = default;
  };

 private:
  TerminalService(boost::asio::io_context& context, std::shared_ptr<TmuxRunning> tmux,
                  std::shared_ptr<TerminalWindowOpening> window, std::string home, Hooks hooks);
  void post(std::function<void()> job);
  void log(const std::string& line) const;

  // Requests.
  void open(ViewerKey viewer, const std::optional<std::string>& id, const TerminalRequest::Open& request,
            const TerminalClient& client);
  std::optional<TerminalSessionName> create(std::string_view token, TerminalSize size,
                                            const std::optional<std::string>& cwd, std::string_view device);
  void list(ViewerKey viewer, const std::optional<std::string>& id);
  void close(TerminalSessionName session);
  void show(TerminalSessionName session);
  void openWindow(TerminalSessionName session);
  std::vector<TerminalSessionInfo> items(const std::vector<TmuxSessionRecord>& records) const;
  std::vector<std::string> attachedNames(TerminalSessionName session, int64_t normalClients) const;
  void announce();
  void sweepNow(HostClock::time_point now);
  // On the queue: the next firing of the idle sweep.
  // Fires at `at`, then every `every` after that mark, however long a sweep takes.
  void armSweep(HostClock::duration every, HostClock::time_point at);

  // Attachments.
  void attach(ViewerKey viewer, TerminalSessionName session, TerminalSize size, bool have,
              const TerminalClient& client);
  void replaceOthers(const TerminalClient& client, TerminalSessionName session, ViewerKey keeping);
  void drop(const std::shared_ptr<Attachment>& attachment);
  bool isCurrent(const std::shared_ptr<Attachment>& attachment) const;
  void removeAndClose(const std::shared_ptr<Attachment>& attachment);
  void command(Attachment& attachment, int expectation, std::string_view line);
  void type(const std::vector<uint8_t>& bytes, Attachment& attachment);
  // Queues a device's input behind what the pane has not read yet, and types what fits.
  void input(std::vector<uint8_t> bytes, Attachment& attachment);
  // Types held input while the pane has room for it; looks again a moment later while some waits.
  void feed(Attachment& attachment);
  // Asks, off the queue, whether the pane's terminal still holds unread input; the answer comes
  // back on the queue. One look at a time per attachment.
  void lookAtTty(Attachment& attachment);
  void acknowledge(ViewerKey viewer, TerminalSessionName session, TerminalAck ack);
  void received(const TmuxControlEvent& event, const std::shared_ptr<Attachment>& attachment);
  void ended(const std::shared_ptr<Attachment>& attachment);
  void requestSnapshot(Attachment& attachment, bool screenOnly, std::optional<int64_t> resuming);
  void finishSnapshot(Attachment& attachment, const std::optional<std::vector<std::string>>& saved);
  void pump(Attachment& attachment);
  void pause(Attachment& attachment);
  void resized(TerminalSessionName session, std::optional<TerminalSize> size);
  void sendEvent(ViewerKey viewer, TerminalEvent event) const;
  // Publishes the attached names of every session for `overview`.
  std::vector<TerminalOverview> overviewNow() const;

  boost::asio::io_context& context_;
  std::shared_ptr<TmuxRunning> tmux_;
  std::shared_ptr<TerminalWindowOpening> window_;
  std::string home_;
  Hooks hooks_;
  std::unique_ptr<SerialQueue> queue_;
  // On the queue.
  std::map<Key, std::shared_ptr<Attachment>> attachments_;
  std::map<ViewerKey, TerminalFlow> flows_;
  std::set<ViewerKey> listeners_;
  std::map<TerminalSessionName, TerminalSize> paneSizes_;
  std::map<TerminalSessionName, HostClock::time_point> orphanSince_;
  std::unique_ptr<Scheduled> sweeper_;
  // Read from any thread.
  Box<std::function<void(const std::string&)>> logger_;
  // Input bytes queued and not yet typed, per device and session, and
  // whether its last input was refused (a burst is logged once).
  struct Backlog {
    std::size_t queued = 0;
    bool refusing = false;
  };
  Box<std::map<Key, Backlog>> backlog_;
  // Bumped when a device leaves: its input queued before is dropped untyped.
  Box<std::map<ViewerKey, uint64_t>> departures_;
};

}  // namespace corvane
