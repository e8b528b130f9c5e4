#pragma once
// The host's own tmux server: a private copy of the executable, a folder only the owner can
// open with the socket and the configuration, short client commands, the session listing,
// creating and killing sessions, and control-mode clients for sessions.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Terminal/TerminalWire.h"
#include "CorvaneEngine/Terminal/TmuxControlClient.h"
#include "platform/linux/ProcessRunner.h"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace corvane {

namespace TmuxConfig {
inline constexpr std::string_view defaultLanguage = "en_US.UTF-8";
inline constexpr std::string_view path = "/usr/bin:/bin:/usr/sbin:/sbin";
// The configuration file's eighteen lines, each ending in a line feed.
const std::string& text();
// HOME, USER, LOGNAME, SHELL, LANG (the default language when absent; empty stays empty), PATH.
std::map<std::string, std::string> environment(std::string_view home, std::string_view user, std::string_view shell,
                                               std::optional<std::string_view> lang);
}  // namespace TmuxConfig

// One listed session.
struct TmuxSessionRecord {
  TerminalSessionName name;
  std::optional<std::string> token;
  std::optional<std::string> device;
  std::string title;  // the command running in the current pane
  std::string cwd;    // that pane's folder
  int64_t cols = 0;
  int64_t rows = 0;
  int64_t normalClients = 0;  // attached clients that are not control clients
  bool operator==(const TmuxSessionRecord&) const = default;
};

// The viewer on whose behalf a terminal request is made.
struct TerminalClient {
  std::optional<std::string> deviceId;
  std::string name;
  std::optional<std::string> role;
  bool operator==(const TerminalClient&) const = default;
};

// Whether a terminal device holds input its program has not read yet; nothing when the device
// cannot be asked. It asks by a poll, not by the count of queued bytes: the count takes the
// terminal's settings lock, which a program printing without pause can keep it waiting for.
std::optional<bool> ttyHoldsInput(const std::string& device);

// What the terminal service uses of the server.
class TmuxRunning {
 public:
  virtual ~TmuxRunning() = default;
  virtual std::optional<std::string> serverIdentity() = 0;
  virtual std::vector<TmuxSessionRecord> sessions() = 0;
  // Starts the session detached; on failure, with `failure` given, says why (tmux's exit and its
  // last error line).
  virtual bool newSession(TerminalSessionName name, TerminalSize size, std::string_view cwd, std::string_view token,
                          std::string_view device, std::string* failure = nullptr) = 0;
  virtual void killSession(TerminalSessionName name) = 0;
  virtual void killServer() = 0;
  virtual std::shared_ptr<TmuxControlling> control(TerminalSessionName name) = 0;
  // The terminal device of the session's current pane ("/dev/pts/N"); nothing when unknown.
  virtual std::optional<std::string> paneTty(TerminalSessionName) { return std::nullopt; }
  // Whether that device holds input its program has not read (ttyHoldsInput). Called off the
  // terminal queue, from a thread of its own.
  virtual std::optional<bool> holdsInput(const std::string& tty) { return ttyHoldsInput(tty); }
};


class TmuxServer : public TmuxRunning {
 public:
  // The longest path a Unix socket address holds.
  static constexpr std::size_t maxSocketPath = 107;
  // How long a client command may take to print its output.
  static constexpr std::chrono::seconds runLimit{5};

  TmuxServer(std::filesystem::path binary, std::filesystem::path base, std::map<std::string, std::string> environment,
             boost::asio::io_context& context);

  // $HOME/Library/Application Support/Vorn/tmux
  static std::filesystem::path support();
  // The package's own tmux: <bundle>/Contents/Helpers/tmux/tmux.
  static std::filesystem::path bundled(const std::filesystem::path& bundleFolder);

  // The server for this host, ready to use, or nothing (with the reason in `failure`).
  static std::shared_ptr<TmuxServer> forHost(const std::filesystem::path& bundled, const std::filesystem::path& support,
                                             boost::asio::io_context& context, std::string* failure = nullptr);

  // Creates the folder (0700) and writes the configuration; the error text on failure.
  std::optional<std::string> prepare() const;

  std::optional<std::string> serverIdentity() override;
  std::vector<TmuxSessionRecord> sessions() override;
  bool newSession(TerminalSessionName name, TerminalSize size, std::string_view cwd, std::string_view token,
                  std::string_view device, std::string* failure = nullptr) override;
  // Why a new-session run failed: how tmux ended and the last line it wrote to standard error.
  static std::string startFailure(int status, std::string_view errors);
  void killSession(TerminalSessionName name) override;
  void killServer() override;
  std::shared_ptr<TmuxControlling> control(TerminalSessionName name) override;
  std::optional<std::string> paneTty(TerminalSessionName name) override;

  // Attached clients that are not control clients, by session name.
  std::map<std::string, int64_t> normalClients();
  // A short client command; its output as valid UTF-8, nothing when it fails or takes too long.
  std::optional<std::string> run(const std::vector<std::string>& args);

  const std::filesystem::path& binary() const { return binary_; }
  const std::filesystem::path& base() const { return base_; }
  const std::map<std::string, std::string>& environment() const { return environment_; }
  std::filesystem::path socket() const { return base_ / "s"; }
  std::filesystem::path configuration() const { return base_ / "vorn-tmux.conf"; }
  // "-S", the socket, "-f", the configuration.
  std::vector<std::string> commonArguments() const;

  // The listing format and its reader; every free text in it is preceded by its length, so no
  // tab or line feed in a folder or title can hide or forge a session.
  static const std::string& sessionFormat();
  static std::vector<TmuxSessionRecord> readSessions(std::string_view listing,
                                                     const std::map<std::string, int64_t>& clients);
  static const std::string& clientFormat();
  static std::map<std::string, int64_t> readClients(std::string_view listing);

 private:
  std::optional<std::string> runBytes(const std::vector<std::string>& args);

  std::filesystem::path binary_;
  std::filesystem::path base_;
  std::map<std::string, std::string> environment_;
  boost::asio::io_context& context_;
  platform::ProcessRunner runner_;
};

}  // namespace corvane
