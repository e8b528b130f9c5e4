#include "CorvaneEngine/Terminal/TmuxServer.h"


#include <fcntl.h>
#include <poll.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Terminal/TerminalText.h"
#include "CorvanePrivate/Spawn/SpawnDisclaimed.h"

namespace corvane {

namespace fs = std::filesystem;

namespace TmuxConfig {

const std::string& text() {
  static const std::string t =
      "set -g status off\n"
      "set -g prefix None\n"
      "set -g prefix2 None\n"
      "unbind-key -a -T prefix\n"
      "unbind-key -n MouseDown3Pane\n"
      "unbind-key -n M-MouseDown3Pane\n"
      "unbind-key -n MouseDown3Status\n"
      "unbind-key -n MouseDown3StatusLeft\n"
      "set -g mouse on\n"
      "set -g window-size latest\n"
      "set -g default-terminal tmux-256color\n"
      "set -g default-command 'exec env -u TMUX -u TMUX_PANE TERM_PROGRAM=Vorn \"$SHELL\" -l'\n"
      "set -g history-limit 50000\n"
      "set -g escape-time 0\n"
      "set -g set-clipboard on\n"
      "set -g focus-events on\n"
      "set -g destroy-unattached off\n"
      "set -g update-environment ''\n";
  return t;
}

std::map<std::string, std::string> environment(std::string_view home, std::string_view user, std::string_view shell,
                                               std::optional<std::string_view> lang) {
  return {{"HOME", std::string(home)},
          {"USER", std::string(user)},
          {"LOGNAME", std::string(user)},
          {"SHELL", std::string(shell)},
          {"LANG", std::string(lang ? *lang : defaultLanguage)},
          {"PATH", std::string(path)}};
}

}  // namespace TmuxConfig

namespace {

bool tmuxIsExecutableFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

bool tmuxValidUtf8(std::string_view s) { return TerminalText::repaired(s) == s; }

std::map<std::string, std::string> tmuxHostEnvironment() {
  std::string user, shell;
  if (const passwd* pw = ::getpwuid(::getuid())) {
    if (pw->pw_name) user = pw->pw_name;
    if (pw->pw_shell && *pw->pw_shell && tmuxValidUtf8(pw->pw_shell)) shell = pw->pw_shell;
  }
  if (user.empty()) {
    if (const char* u = std::getenv("USER")) user = u;
  }
  if (shell.empty()) {
    // The Mac's own login shell; a Linux machine without it gets the system shell instead of a
    // session that cannot start its shell.
    shell = tmuxIsExecutableFile("/bin/zsh") ? "/bin/zsh" : "/bin/sh";
  }
  std::optional<std::string_view> lang;
  if (const char* l = std::getenv("LANG")) lang = l;
  return TmuxConfig::environment(Paths::home().string(), user, shell, lang);
}

std::shared_ptr<TmuxServer> tmuxPrepared(std::shared_ptr<TmuxServer> server, std::string* failure) {
  if (auto error = server->prepare()) {
    if (failure) *failure = *error;
    return nullptr;
  }
  if (server->serverIdentity()) server->run({"source-file", server->configuration().string()});
  return server;
}

// Reads "<length>:<bytes>" at `at`, moving past it.
std::optional<std::string_view> tmuxCounted(std::string_view s, std::size_t& at) {
  auto colon = s.find(':', at);
  if (colon == std::string_view::npos || colon == at || colon - at > 12) return std::nullopt;
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(s.data() + at, s.data() + colon, n);
  if (ec != std::errc() || end != s.data() + colon || n > s.size() - colon - 1) return std::nullopt;
  auto out = s.substr(colon + 1, n);
  at = colon + 1 + n;
  return out;
}

std::optional<int64_t> tmuxNumberUntil(std::string_view s, std::size_t& at, char end) {
  auto stop = s.find(end, at);
  if (stop == std::string_view::npos || stop == at) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data() + at, s.data() + stop, v);
  if (ec != std::errc() || p != s.data() + stop) return std::nullopt;
  at = stop + 1;
  return v;
}

bool tmuxExpect(std::string_view s, std::size_t& at, char c) {
  if (at >= s.size() || s[at] != c) return false;
  ++at;
  return true;
}

// After a record that does not read: on to the next line that starts a record.
void tmuxSkipLine(std::string_view s, std::size_t& at) {
  auto nl = s.find('\n', at);
  at = nl == std::string_view::npos ? s.size() : nl + 1;
}

std::optional<std::string> tmuxPresent(std::string_view v) {
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

}  // namespace

TmuxServer::TmuxServer(fs::path binary, fs::path base, std::map<std::string, std::string> environment,
                       boost::asio::io_context& context)
    : binary_(std::move(binary)), base_(std::move(base)), environment_(std::move(environment)), context_(context) {}

fs::path TmuxServer::support() { return Paths::applicationSupport() / "tmux"; }

fs::path TmuxServer::bundled(const fs::path& bundleFolder) { return bundleFolder / "Contents/Helpers/tmux/tmux"; }

std::shared_ptr<TmuxServer> TmuxServer::forHost(const fs::path& bundled, const fs::path& support,
                                                boost::asio::io_context& context, std::string* failure) {
  auto fail = [&](std::string why) -> std::shared_ptr<TmuxServer> {
    if (failure) *failure = std::move(why);
    return nullptr;
  };
  if ((support / "s").string().size() > maxSocketPath)
    return fail("the tmux socket path would be longer than " + std::to_string(maxSocketPath) + " bytes");
  if (!tmuxIsExecutableFile(bundled)) return fail("no tmux executable at " + bundled.string());
  auto content = Files::read(bundled);
  if (!content) return fail("the tmux executable could not be read");
  auto digest = Crypto::sha256(std::span(reinterpret_cast<const uint8_t*>(content->data()), content->size()));
  auto target = support / "bin" / Hex::encode(std::span(digest.data(), 6)) / "tmux";
  auto marker = support / "server-binary";
  auto environment = tmuxHostEnvironment();

  if (auto recorded = Files::read(marker)) {
    fs::path old(*recorded);
    if (old != target && tmuxIsExecutableFile(old)) {
      auto earlier = std::make_shared<TmuxServer>(old, support, environment, context);
      // A server from an earlier copy still runs: it keeps its sessions, and its copy.
      if (earlier->serverIdentity()) return tmuxPrepared(earlier, failure);
    }
  }
  if (!Files::ensureFolder(target.parent_path())) return fail("the tmux folder could not be made");
  std::error_code ec;
  ::chmod(target.parent_path().c_str(), 0700);
  if (!fs::exists(target, ec)) {
    // Copied beside its place and renamed, so a copy cut short is never taken for the executable.
    auto partial = target;
    partial += ".partial";
    fs::remove(partial, ec);
    if (!fs::copy_file(bundled, partial, fs::copy_options::overwrite_existing, ec) || ec)
      return fail("the tmux executable could not be copied: " + ec.message());
    fs::permissions(partial, fs::perms::owner_all, fs::perm_options::replace, ec);
    fs::rename(partial, target, ec);
    if (ec) return fail("the tmux executable could not be placed: " + ec.message());
  }
  if (auto error = Files::writeAtomically(marker, target.string())) return fail(*error);
  return tmuxPrepared(std::make_shared<TmuxServer>(target, support, environment, context), failure);
}

std::optional<std::string> TmuxServer::prepare() const {
  if (socket().string().size() > maxSocketPath)
    return "the tmux socket path would be longer than " + std::to_string(maxSocketPath) + " bytes";
  if (!Files::ensureFolder(base_)) return "the tmux folder could not be made";
  if (::chmod(base_.c_str(), 0700) != 0) return "the tmux folder could not be made private";
  return Files::writeAtomically(configuration(), TmuxConfig::text());
}

std::vector<std::string> TmuxServer::commonArguments() const {
  return {"-S", socket().string(), "-f", configuration().string()};
}

std::optional<std::string> TmuxServer::runBytes(const std::vector<std::string>& args) {
  platform::ProcessRequest req;
  req.executable = binary_;
  req.arguments = {"-N"};
  auto common = commonArguments();
  req.arguments.insert(req.arguments.end(), common.begin(), common.end());
  req.arguments.insert(req.arguments.end(), args.begin(), args.end());
  req.environment = environment_;
  req.limit = runLimit;
  auto r = runner_.run(req);
  if (!r.succeeded()) return std::nullopt;
  return std::move(r.output);
}

std::optional<std::string> TmuxServer::run(const std::vector<std::string>& args) {
  auto out = runBytes(args);
  if (!out) return std::nullopt;
  return TerminalText::repaired(*out);
}

std::optional<std::string> TmuxServer::serverIdentity() {
  auto out = run({"display-message", "-p", "#{version}-#{pid}-#{start_time}"});
  if (!out) return std::nullopt;
  std::string_view rest(*out);
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    auto line = rest.substr(0, nl);
    if (!line.empty()) return std::string(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return std::nullopt;
}

const std::string& TmuxServer::sessionFormat() {
  static const std::string f =
      "#{n:session_name}:#{session_name}\t#{n:@vorn_token}:#{@vorn_token}\t#{n:@vorn_device}:#{@vorn_device}\t"
      "#{n:pane_current_command}:#{pane_current_command}\t#{n:pane_current_path}:#{pane_current_path}\t"
      "#{window_width}\t#{window_height}";
  return f;
}

const std::string& TmuxServer::clientFormat() {
  static const std::string f = "#{n:session_name}:#{session_name}\t#{client_control_mode}";
  return f;
}

std::vector<TmuxSessionRecord> TmuxServer::readSessions(std::string_view s,
                                                        const std::map<std::string, int64_t>& clients) {
  std::vector<TmuxSessionRecord> out;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t start = at;
    std::optional<std::string_view> texts[5];
    bool ok = true;
    for (int i = 0; i < 5 && ok; ++i) {
      texts[i] = tmuxCounted(s, at);
      ok = texts[i] && tmuxExpect(s, at, '\t');
    }
    std::optional<int64_t> cols, rows;
    if (ok) cols = tmuxNumberUntil(s, at, '\t');
    if (cols) rows = tmuxNumberUntil(s, at, '\n');
    if (!ok || !rows) {
      at = start;
      tmuxSkipLine(s, at);
      continue;
    }
    auto name = TerminalSessionName::parse(*texts[0]);
    if (!name) continue;
    TmuxSessionRecord r;
    r.name = *name;
    // Options anyone on the socket could have set: what is not UTF-8 is repaired like the rest.
    r.token = tmuxPresent(TerminalText::repaired(*texts[1]));
    if (!texts[2]->empty())
      if (auto device = TmuxCommand::deviceFromStored(*texts[2])) r.device = TerminalText::repaired(*device);
    r.title = TerminalText::repaired(*texts[3]);
    r.cwd = TerminalText::repaired(*texts[4]);
    r.cols = *cols;
    r.rows = *rows;
    if (auto it = clients.find(std::string(*texts[0])); it != clients.end()) r.normalClients = it->second;
    out.push_back(std::move(r));
  }
  return out;
}

std::map<std::string, int64_t> TmuxServer::readClients(std::string_view s) {
  std::map<std::string, int64_t> out;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t start = at;
    auto name = tmuxCounted(s, at);
    std::optional<int64_t> control;
    if (name && tmuxExpect(s, at, '\t')) control = tmuxNumberUntil(s, at, '\n');
    if (!control) {
      at = start;
      tmuxSkipLine(s, at);
      continue;
    }
    if (*control == 0) ++out[std::string(*name)];
  }
  return out;
}

std::map<std::string, int64_t> TmuxServer::normalClients() {
  auto out = runBytes({"list-clients", "-F", clientFormat()});
  if (!out) return {};
  return readClients(*out);
}

std::vector<TmuxSessionRecord> TmuxServer::sessions() {
  auto out = runBytes({"list-sessions", "-F", sessionFormat()});
  if (!out) return {};
  return readSessions(*out, normalClients());
}

std::string TmuxServer::startFailure(int status, std::string_view errors) {
  std::string how;
  if (WIFEXITED(status))
    how = "o tmux saiu com o código " + std::to_string(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    how = "o tmux terminou pelo sinal " + std::to_string(WTERMSIG(status));
  else
    how = "o tmux terminou";
  // The last line that holds anything: tmux ends its message with a line feed.
  std::size_t end = errors.size();
  while (end > 0 && (errors[end - 1] == '\n' || errors[end - 1] == '\r' || errors[end - 1] == ' ')) --end;
  const auto head = errors.substr(0, end);
  const std::size_t feed = head.rfind('\n');
  const auto line = feed == std::string_view::npos ? head : head.substr(feed + 1);
  if (line.empty()) return how;
  return how + " · " + TerminalText::repaired(line);
}

bool TmuxServer::newSession(TerminalSessionName name, TerminalSize size, std::string_view cwd, std::string_view token,
                            std::string_view device, std::string* failure) {
  // Tokens come from devices through the wire's check; one of another form is refused here too.
  if (!token.empty() && !TerminalWire::isToken(token)) {
    if (failure) *failure = "ficha de sessão recusada";
    return false;
  }
  std::vector<std::string> args = {binary_.string()};
  auto common = commonArguments();
  args.insert(args.end(), common.begin(), common.end());
  auto session = TmuxCommand::newSessionArguments(name, size, cwd, token, device);
  args.insert(args.end(), session.begin(), session.end());
  std::vector<std::string> env;
  for (const auto& [k, v] : environment_) env.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Its standard streams go to the null device, as for every helper the host starts this way.
  int status = 0;
  const int32_t pid = CorvaneSpawnDisclaimed(binary_.c_str(), argv.data(), envp.data(), &status);
  if (pid < 1) {
    if (failure) *failure = "o tmux não pôde ser executado · " + std::string(std::strerror(errno));
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (failure) *failure = startFailure(status, {});
  return false;
}

void TmuxServer::killSession(TerminalSessionName name) { run({"kill-session", "-t", "=" + name.text()}); }

void TmuxServer::killServer() { run({"kill-server"}); }

std::optional<std::string> TmuxServer::paneTty(TerminalSessionName name) {
  auto out = run({"display-message", "-p", "-t", "=" + name.text() + ":", "#{pane_tty}"});
  if (!out) return std::nullopt;
  while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
  if (!out->starts_with("/dev/")) return std::nullopt;
  return out;
}

std::optional<bool> ttyHoldsInput(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  pollfd look{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&look, 1, 0);
  } while (ready < 0 && errno == EINTR);
  ::close(fd);
  if (ready < 0 || (look.revents & (POLLERR | POLLNVAL)) != 0) return std::nullopt;
  return (look.revents & POLLIN) != 0;
}

std::shared_ptr<TmuxControlling> TmuxServer::control(TerminalSessionName name) {
  platform::ProcessRequest req;
  req.executable = binary_;
  req.arguments = {"-N"};
  auto common = commonArguments();
  req.arguments.insert(req.arguments.end(), common.begin(), common.end());
  req.arguments.insert(req.arguments.end(), {"-C", "attach-session", "-t", "=" + name.text()});
  req.environment = environment_;
  return std::make_shared<TmuxControlClient>(std::move(req), context_);
}

}  // namespace corvane
