#pragma once
// The host's dialogue with tmux in control mode, without processes: the reader that turns
// tmux's output stream into events, the way commands name panes and sessions, and every command
// text the host sends.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "CorvaneCore/Terminal/TerminalWire.h"

namespace corvane {

struct TmuxControlEvent {
  using Bytes = std::string;
  struct Output {
    int64_t pane = 0;
    Bytes bytes;
    bool operator==(const Output&) const = default;
  };
  struct Begin {
    int64_t command = 0;
    bool operator==(const Begin&) const = default;
  };
  struct Reply {
    int64_t command = 0;
    bool ok = true;
    std::vector<Bytes> lines;
    bool operator==(const Reply&) const = default;
  };
  struct Pause {
    int64_t pane = 0;
    bool operator==(const Pause&) const = default;
  };
  struct Resumed {
    int64_t pane = 0;
    bool operator==(const Resumed&) const = default;
  };
  struct Layout {
    int64_t window = 0;
    int64_t cols = 0;
    int64_t rows = 0;
    bool operator==(const Layout&) const = default;
  };
  struct SessionChanged {
    int64_t id = 0;
    std::string name;
    bool operator==(const SessionChanged&) const = default;
  };
  struct Exit {
    std::optional<std::string> reason;
    bool operator==(const Exit&) const = default;
  };
  struct Notice {
    Bytes bytes;
    bool operator==(const Notice&) const = default;
  };

  std::variant<Output, Begin, Reply, Pause, Resumed, Layout, SessionChanged, Exit, Notice> value;
  bool operator==(const TmuxControlEvent&) const = default;
};

class TmuxControlReader {
 public:
  // An unfinished line, or the lines of one open reply, may not grow past these: a stream
  // without line feeds, or a reply that never closes, would otherwise take all memory.
  static constexpr std::size_t maxPending = 4u << 20;
  static constexpr std::size_t maxReply = 8u << 20;

  // Appends the bytes and returns the events of every line they complete, in order. Once
  // `overflowed`, the reader takes nothing more and returns no events.
  std::vector<TmuxControlEvent> feed(std::string_view bytes);
  // True once a line or a reply passed its cap; the stream can no longer be read.
  bool overflowed() const { return overflowed_; }

  // tmux's output escaping undone: a backslash and three octal digits of value at most 255
  // become that byte; any other backslash stays.
  static std::string unescape(std::string_view bytes);

  const std::string& pending() const { return pending_; }
  bool replyOpen() const { return block_.has_value(); }

 private:
  struct Block {
    int64_t command = 0;
    std::vector<std::string> lines;
    std::size_t bytes = 0;
  };
  void readLine(std::string_view line, std::vector<TmuxControlEvent>& out);

  std::string pending_;
  std::optional<Block> block_;
  bool overflowed_ = false;
};

// How a command names what it acts on.
struct TmuxTarget {
  struct Pane {
    int64_t id = 0;
    bool operator==(const Pane&) const = default;
  };
  struct Session {
    TerminalSessionName name;
    bool operator==(const Session&) const = default;
  };
  struct SessionPane {
    TerminalSessionName name;
    bool operator==(const SessionPane&) const = default;
  };
  std::variant<Pane, Session, SessionPane> value;

  static TmuxTarget pane(int64_t id) { return {Pane{id}}; }
  static TmuxTarget session(TerminalSessionName n) { return {Session{n}}; }
  static TmuxTarget sessionPane(TerminalSessionName n) { return {SessionPane{n}}; }

  // "%N"; "'=vorn-N'"; "'=vorn-N:'".
  std::string text() const;
  bool operator==(const TmuxTarget&) const = default;
};

namespace TmuxCommand {
inline constexpr std::size_t inputChunk = 4096;

// One "send-keys -t T -H xx xx ..." per 4096 bytes; the bytes travel as hexadecimal, so no byte
// typed can change the command.
std::vector<std::string> sendKeys(const TmuxTarget& target, std::string_view bytes);
// The bytes pasted into the target pane through the named buffer: "set-buffer" (then "-a") with
// at most `piece` bytes each inside double quotes, every byte that tmux's parser would read as
// anything but itself written as an octal escape, then one "paste-buffer -d -p -r" (the buffer
// deleted after, bracketed when the program asked for it, line feeds kept). No byte pasted can
// end the quoted text or change the command. For bytes without NUL, which tmux cannot hold in a
// quoted text.
std::vector<std::string> paste(const TmuxTarget& target, std::string_view buffer, std::string_view bytes,
                               std::size_t piece);
std::string size(TerminalSize size);
std::string pause(int64_t pane);
std::string resume(int64_t pane);
std::string leaveCopyMode(const TmuxTarget& target);
std::string markLatest(TerminalSessionName session);
// The pane's state line, its captured screen (`history` lines back when given) and its
// alternate screen, in one command line, after resuming the pane `resuming` when given.
std::string snapshot(const TmuxTarget& target, std::optional<int64_t> history, std::optional<int64_t> resuming);
// The arguments of a tmux process that creates the session detached and records the token and
// the device on it. Each outside text is passed so that tmux takes it literally: a trailing ";"
// cannot end the command and "#" cannot start a format in the working folder. The device is
// stored as the hexadecimal of its bytes, which tmux can neither split nor alter.
std::vector<std::string> newSessionArguments(TerminalSessionName session, TerminalSize size, std::string_view cwd,
                                             std::string_view token, std::string_view device);
// An argument that tmux's command-line parser keeps as it is: a trailing ";" escaped.
std::string literalArgument(std::string_view text);
// The device as stored on a session, and back (nothing for text that is not such a form).
std::string storedDevice(std::string_view device);
std::optional<std::string> deviceFromStored(std::string_view stored);
}  // namespace TmuxCommand

}  // namespace corvane
