#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Terminal/TerminalPaneState.h"
#include "CorvaneEngine/Terminal/TmuxServer.h"
#include "TmuxTestHome.h"

using namespace corvane;
using corvane::tmuxtest::TmuxTestHome;
using corvane::tmuxtest::waitUntil;

namespace {
TerminalSessionName tsName(uint32_t n) { return *TerminalSessionName::make(n); }
TerminalSize tsSize(int64_t c = 80, int64_t r = 24) { return *TerminalSize::make(c, r); }
unsigned tsMode(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}
std::string tsCounted(std::string_view s) { return std::to_string(s.size()) + ":" + std::string(s); }
std::string tsLine(std::string_view name, std::string_view token, std::string_view device, std::string_view title,
                   std::string_view cwd, std::string_view cols = "80", std::string_view rows = "24") {
  return tsCounted(name) + "\t" + tsCounted(token) + "\t" + tsCounted(device) + "\t" + tsCounted(title) + "\t" +
         tsCounted(cwd) + "\t" + std::string(cols) + "\t" + std::string(rows) + "\n";
}
}  // namespace

TEST(TmuxConfig, TextAndEnvironment) {
  const auto& t = TmuxConfig::text();
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 18);
  EXPECT_EQ(t,
            "set -g status off\nset -g prefix None\nset -g prefix2 None\nunbind-key -a -T prefix\n"
            "unbind-key -n MouseDown3Pane\nunbind-key -n M-MouseDown3Pane\nunbind-key -n MouseDown3Status\n"
            "unbind-key -n MouseDown3StatusLeft\nset -g mouse on\nset -g window-size latest\n"
            "set -g default-terminal tmux-256color\n"
            "set -g default-command 'exec env -u TMUX -u TMUX_PANE TERM_PROGRAM=Vorn \"$SHELL\" -l'\n"
            "set -g history-limit 50000\nset -g escape-time 0\nset -g set-clipboard on\nset -g focus-events on\n"
            "set -g destroy-unattached off\nset -g update-environment ''\n");
  EXPECT_TRUE(t.starts_with("set -g status off\nset -g prefix None\nset -g prefix2 None\nunbind-key -a -T prefix\n"));
  EXPECT_NE(t.find("\nset -g default-command 'exec env -u TMUX -u TMUX_PANE TERM_PROGRAM=Vorn \"$SHELL\" -l'\n"),
            std::string::npos);
  EXPECT_TRUE(t.ends_with("set -g destroy-unattached off\nset -g update-environment ''\n"));
  auto env = TmuxConfig::environment("/h", "ana", "/bin/zsh", std::nullopt);
  EXPECT_EQ(env, (std::map<std::string, std::string>{{"HOME", "/h"},
                                                     {"USER", "ana"},
                                                     {"LOGNAME", "ana"},
                                                     {"SHELL", "/bin/zsh"},
                                                     {"LANG", "en_US.UTF-8"},
                                                     {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}}));
  EXPECT_EQ(TmuxConfig::environment("/h", "ana", "/bin/zsh", "").at("LANG"), "");
}

TEST(TmuxServerListing, ReadsRecordsWhateverTheFreeTextHolds) {
  std::map<std::string, int64_t> clients{{"vorn-2", 1}};
  auto hexDevice = TmuxCommand::storedDevice("iPad;\tx\n");
  // A folder that holds a line feed and what looks like a whole record must not add one.
  std::string forged = "/a\n8:vorn-99\t0:\t0:\t3:zsh\t1:/\t80\t24";
  std::string listing = tsLine("vorn-2", "tok", hexDevice, "zsh", "/tmp/a\tb") +  // tab in the folder
                        tsLine("vorn-3", "", "", "vim", forged) +                 // forged record inside
                        tsLine("work", "", "", "zsh", "/") +                      // not one of ours
                        tsLine("vorn-4", "", "plain", "zsh", "/") +               // device not in stored form
                        "garbage line\n" +                                        // not a record at all
                        tsLine("vorn-5", "t", "", "zsh", "/", "x", "24");         // bad width
  auto records = TmuxServer::readSessions(listing, clients);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], (TmuxSessionRecord{tsName(2), "tok", "iPad;\tx\n", "zsh", "/tmp/a\tb", 80, 24, 1}));
  EXPECT_EQ(records[1].name, tsName(3));
  EXPECT_EQ(records[1].cwd, forged);
  EXPECT_FALSE(records[1].token);
  EXPECT_FALSE(records[1].device);
  EXPECT_EQ(records[1].normalClients, 0);
  EXPECT_EQ(records[2].name, tsName(4));
  EXPECT_FALSE(records[2].device);

  // Token and device options set to bytes that are not UTF-8 come back repaired, as the title does.
  auto unrepaired = TmuxServer::readSessions(
      tsLine("vorn-6", "t\xff", TmuxCommand::storedDevice("iPad\xc3"), "z\xffsh", "/"), {});
  ASSERT_EQ(unrepaired.size(), 1u);
  EXPECT_EQ(unrepaired[0].token, "t\xef\xbf\xbd");
  EXPECT_EQ(unrepaired[0].device, "iPad\xef\xbf\xbd");
  EXPECT_EQ(unrepaired[0].title, "z\xef\xbf\xbdsh");

  std::string clientList = tsCounted("vorn-2") + "\t0\n" + tsCounted("vorn-2") + "\t1\n" + tsCounted("a\tb\nc") +
                           "\t0\n" + tsCounted("vorn-2") + "\t0\nnonsense\n";
  EXPECT_EQ(TmuxServer::readClients(clientList), (std::map<std::string, int64_t>{{"vorn-2", 2}, {"a\tb\nc", 1}}));
}

TEST(TmuxServer, ForHostCopiesMarksAndPrepares) {
  TmuxTestHome home;
  std::string why;
  auto server = home.make(&why);
  ASSERT_TRUE(server) << why;
  auto copy = server->binary();
  EXPECT_EQ(copy.filename(), "tmux");
  EXPECT_EQ(copy.parent_path().parent_path(), home.support / "bin");
  EXPECT_EQ(copy.parent_path().filename().string().size(), 12u);
  EXPECT_EQ(Files::read(home.support / "server-binary"), copy.string());
  EXPECT_EQ(Files::read(home.support / "vorn-tmux.conf"), TmuxConfig::text());
  EXPECT_EQ(tsMode(home.support), 0700u);
  EXPECT_EQ(tsMode(copy.parent_path()), 0700u);
  EXPECT_EQ(Files::read(copy), Files::read(tmuxtest::systemTmux));
  // The same executable gives the same folder; a stale configuration is replaced.
  std::ofstream(home.support / "vorn-tmux.conf") << "old";
  ::chmod(home.support.c_str(), 0755);
  auto again = TmuxServer::forHost(tmuxtest::systemTmux, home.support, home.runtime.context());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->binary(), copy);
  EXPECT_EQ(Files::read(home.support / "vorn-tmux.conf"), TmuxConfig::text());
  EXPECT_EQ(tsMode(home.support), 0700u);
  // With no server running nothing answers and nothing is listed.
  EXPECT_FALSE(server->serverIdentity());
  EXPECT_TRUE(server->sessions().empty());
  EXPECT_TRUE(server->normalClients().empty());
  server->killSession(tsName(1));
  server->killServer();
}

TEST(TmuxServer, ForHostRefusesWhatCannotWork) {
  TmuxTestHome home;
  std::string why;
  auto deep = home.root / std::string(100, 'd');
  EXPECT_FALSE(TmuxServer::forHost(tmuxtest::systemTmux, deep, home.runtime.context(), &why));
  EXPECT_NE(why.find("107"), std::string::npos) << why;
  EXPECT_FALSE(std::filesystem::exists(deep));
  EXPECT_FALSE(TmuxServer::forHost(home.root / "missing", home.support, home.runtime.context(), &why));
  EXPECT_FALSE(std::filesystem::exists(home.support / "server-binary"));
}

TEST(TmuxServer, EarlierCopyKeepsServingWhileItsServerRuns) {
  TmuxTestHome home;
  // An earlier copy recorded in the marker, with its server running.
  auto old = home.support / "bin" / "aaaaaaaaaaaa" / "tmux";
  std::filesystem::create_directories(old.parent_path());
  std::filesystem::copy_file(tmuxtest::systemTmux, old);
  ASSERT_TRUE(Files::writeAtomically(home.support / "server-binary", old.string()) == std::nullopt);
  TmuxServer earlier(old, home.support, TmuxConfig::environment("/tmp", "u", "/bin/sh", "C"), home.runtime.context());
  ASSERT_FALSE(earlier.prepare());
  ASSERT_TRUE(earlier.newSession(tsName(1), tsSize(), "/", "t", "d"));

  ASSERT_TRUE(home.make());
  EXPECT_EQ(home.server->binary(), old);
  EXPECT_EQ(home.server->sessions().size(), 1u);
  home.server->killServer();
  ASSERT_TRUE(waitUntil([&] { return !earlier.serverIdentity(); }));
  ASSERT_TRUE(home.make());
  EXPECT_NE(home.server->binary(), old);
  EXPECT_EQ(Files::read(home.support / "server-binary"), home.server->binary().string());
}

TEST(TmuxServer, SessionsGiveTokenAndDeviceBackWhateverTheDeviceHolds) {
  TmuxTestHome home;
  ASSERT_TRUE(home.make());
  auto& server = *home.server;
  EXPECT_FALSE(server.serverIdentity());
  auto tabbed = home.root / "a\tb";
  auto semi = home.root / "c;";
  std::filesystem::create_directories(tabbed);
  std::filesystem::create_directories(semi);
  struct Case {
    uint32_t number;
    std::string device;
    std::string cwd;
  } cases[] = {
      {1, "iPad", home.root.string()},
      {2, "a;", semi.string()},
      {3, "tab\there", tabbed.string()},
      {4, "line\nfeed", home.root.string() + "/#(touch pwned)"},
  };
  for (const auto& c : cases) ASSERT_TRUE(server.newSession(tsName(c.number), tsSize(100, 30), c.cwd, "tok", c.device));
  EXPECT_FALSE(server.newSession(tsName(9), tsSize(), "/", "bad token;", "x"));
  auto id = server.serverIdentity();
  ASSERT_TRUE(id);
  EXPECT_TRUE(id->starts_with("3.")) << *id;
  // The folder name holding a format is taken literally, never run.
  EXPECT_FALSE(std::filesystem::exists(home.root / "pwned"));
  auto records = server.sessions();
  ASSERT_EQ(records.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(records[i].name, tsName(cases[i].number));
    EXPECT_EQ(records[i].token, "tok");
    EXPECT_EQ(records[i].device, cases[i].device);
    EXPECT_EQ(records[i].cols, 100);
    EXPECT_EQ(records[i].rows, 30);
  }
  EXPECT_EQ(records[1].cwd, semi.string());
  EXPECT_EQ(records[2].cwd, tabbed.string());
  server.killSession(tsName(2));
  EXPECT_EQ(server.sessions().size(), 3u);
}

TEST(TmuxServer, ShellThatMovesIntoAFolderWithATabStaysListed) {
  TmuxTestHome home;
  ASSERT_TRUE(home.make());
  auto tabbed = home.root / "x\ty";
  std::filesystem::create_directories(tabbed);
  ASSERT_TRUE(home.server->newSession(tsName(5), tsSize(), home.root.string(), "tk", "dev"));
  auto control = home.server->control(tsName(5));
  std::atomic<int> ends{0};
  control->start([](TmuxControlEvent) {}, [&] { ++ends; });
  control->send(TmuxCommand::sendKeys(TmuxTarget::sessionPane(tsName(5)), "cd \"$(printf 'x\\ty')\"\r")[0]);
  ASSERT_TRUE(waitUntil([&] {
    auto r = home.server->sessions();
    return r.size() == 1 && r[0].cwd == tabbed.string();
  }));
  auto r = home.server->sessions();
  EXPECT_EQ(r[0].token, "tk");
  EXPECT_EQ(r[0].device, "dev");
  control->close();
  ASSERT_TRUE(waitUntil([&] { return ends == 1; }));
}

namespace {
struct TsRecorder {
  std::mutex lock;
  std::vector<TmuxControlEvent> events;
  std::atomic<int> ends{0};
  std::string output() {
    std::lock_guard g(lock);
    std::string out;
    for (const auto& e : events)
      if (const auto* o = std::get_if<TmuxControlEvent::Output>(&e.value)) out += o->bytes;
    return out;
  }
  std::vector<TmuxControlEvent::Reply> replies() {
    std::lock_guard g(lock);
    std::vector<TmuxControlEvent::Reply> out;
    for (const auto& e : events)
      if (const auto* r = std::get_if<TmuxControlEvent::Reply>(&e.value)) out.push_back(*r);
    return out;
  }
  void start(TmuxControlling& c) {
    c.start(
        [this](TmuxControlEvent e) {
          std::lock_guard g(lock);
          events.push_back(std::move(e));
        },
        [this] { ++ends; });
  }
};
}  // namespace

TEST(TmuxControlClient, SizesTypesSnapshotsAndEndsOnce) {
  TmuxTestHome home;
  ASSERT_TRUE(home.make());
  auto name = tsName(7);
  ASSERT_TRUE(home.server->newSession(name, tsSize(), home.root.string(), "tk", "dev"));
  auto control = home.server->control(name);
  control->send("display-message -p early");  // before the start: nothing is written
  TsRecorder rec;
  rec.start(*control);
  control->send(TmuxCommand::size(tsSize(90, 20)));
  for (const auto& c : TmuxCommand::sendKeys(TmuxTarget::sessionPane(name), "echo h''i\r")) control->send(c);
  ASSERT_TRUE(waitUntil([&] { return rec.output().find("hi") != std::string::npos; })) << rec.output();
  ASSERT_TRUE(waitUntil([&] {
    auto r = home.server->sessions();
    return !r.empty() && r[0].cols == 90 && r[0].rows == 20;
  }));

  auto before = rec.replies().size();
  // The resize and the keys ran in the attached session: none of them was refused.
  for (const auto& r : rec.replies()) EXPECT_TRUE(r.ok) << (r.lines.empty() ? "" : r.lines[0]);
  control->send(TmuxCommand::snapshot(TmuxTarget::sessionPane(name), 100, std::nullopt));
  // Three replies: the state line, the screen, the alternate screen (an error: none is shown).
  ASSERT_TRUE(waitUntil([&] { return rec.replies().size() >= before + 3; }));
  auto replies = rec.replies();
  const auto& state = replies[before];
  ASSERT_TRUE(state.ok);
  ASSERT_EQ(state.lines.size(), 1u);
  auto pane = TerminalPaneState::read(state.lines[0]);
  ASSERT_TRUE(pane) << state.lines[0];
  EXPECT_EQ(pane->cols, 90);
  EXPECT_EQ(pane->rows, 20);
  EXPECT_FALSE(pane->alternate);
  const auto& screen = replies[before + 1];
  EXPECT_TRUE(screen.ok);
  bool sawEcho = false;
  for (const auto& l : screen.lines) sawEcho |= l.find("echo h''i") != std::string::npos;
  EXPECT_TRUE(sawEcho);
  auto bytes = TerminalSnapshot::bytes(*pane, screen.lines, std::nullopt, true);
  EXPECT_TRUE(bytes.starts_with("\x1b" "c"));
  // Every reply belongs to a begin of the same command; nothing stray was run before the start.
  for (const auto& r : replies) EXPECT_NE(r.lines, std::vector<std::string>{"early"});

  home.server->killSession(name);
  ASSERT_TRUE(waitUntil([&] { return rec.ends.load() >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(rec.ends.load(), 1);
  control->send("display-message -p late");  // after the end: nothing is written, nothing breaks
  control->close();
  control->close();
}

TEST(TmuxControlClient, LinesCarryingALineFeedAreNotSent) {
  TmuxTestHome home;
  ASSERT_TRUE(home.make());
  auto name = tsName(8);
  ASSERT_TRUE(home.server->newSession(name, tsSize(), "/", "tk", "dev"));
  auto control = home.server->control(name);
  TsRecorder rec;
  rec.start(*control);
  control->send("display-message -p one\nkill-server");
  control->send("display-message -p two");
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& r : rec.replies())
      if (r.lines == std::vector<std::string>{"two"}) return true;
    return false;
  }));
  EXPECT_TRUE(home.server->serverIdentity());
  for (const auto& r : rec.replies()) EXPECT_NE(r.lines, std::vector<std::string>{"one"});
  control->close();
  ASSERT_TRUE(waitUntil([&] { return rec.ends.load() == 1; }));
}

TEST(TmuxControlClient, AProcessThatCannotStartEndsAtOnce) {
  Runtime runtime{1};
  runtime.start();
  platform::ProcessRequest req;
  req.executable = "/nonexistent/tmux";
  TmuxControlClient client(req, runtime.context());
  TsRecorder rec;
  rec.start(client);
  ASSERT_TRUE(waitUntil([&] { return rec.ends.load() == 1; }));
  EXPECT_TRUE(rec.events.empty());
  client.close();
  runtime.stop();
}

// A session tmux will not start leaves a reason: how tmux ended. What it wrote went to the null
// device, as every helper's standard streams do.
TEST(TmuxServer, AFailedStartSaysHowTmuxEnded) {
  TmuxTestHome home;
  ASSERT_TRUE(home.make());
  const auto fakes = home.root / "fakes";
  std::filesystem::create_directories(fakes);
  struct Case {
    const char* name;
    std::string script;  // empty: the real tmux
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"chatty", "echo first >&2; printf 'usage: nothing\\nno server here  \\n\\n' >&2; exit 3",
       "o tmux saiu com o código 3"},
      {"silent", "exit 1", "o tmux saiu com o código 1"},
      {"killed", "echo dying >&2; kill -9 $$", "o tmux terminou pelo sinal 9"},
      // A process it leaves behind does not hold the start: the reason comes when tmux ends.
      {"leaves", "sleep 30 & echo left one >&2; exit 2", "o tmux saiu com o código 2"},
      {"missing", "", "o tmux não pôde ser executado · No such file or directory"},
  };
  for (const auto& c : cases) {
    auto binary = fakes / c.name;
    if (!c.script.empty()) {
      std::ofstream(binary) << "#!/bin/sh\n" << c.script << "\n";
      std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
    }
    TmuxServer server(binary, home.support, home.server->environment(), home.runtime.context());
    std::string why;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(server.newSession(tsName(4), tsSize(), "/", "tk", "dev", &why)) << c.name;
    EXPECT_EQ(why, c.expected) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20)) << c.name;
  }
  // The real tmux, over a socket whose folder is a plain file.
  std::ofstream(home.root / "plain-file") << "x";
  TmuxServer lost(home.server->binary(), home.root / "plain-file", home.server->environment(), home.runtime.context());
  std::string why;
  EXPECT_FALSE(lost.newSession(tsName(4), tsSize(), "/", "tk", "dev", &why));
  EXPECT_EQ(why, "o tmux saiu com o código 1");
  // A good start says nothing.
  why.clear();
  EXPECT_TRUE(home.server->newSession(tsName(4), tsSize(), "/", "tk", "dev", &why));
  EXPECT_EQ(why, "");
}

TEST(TmuxServer, PlainClientsCountControlClientsDoNot) {
  TmuxTestHome home;
  ASSERT_TRUE(home.make());
  auto name = tsName(3);
  ASSERT_TRUE(home.server->newSession(name, tsSize(), "/", "tk", "dev"));
  auto control = home.server->control(name);
  TsRecorder rec;
  rec.start(*control);
  ASSERT_TRUE(waitUntil([&] {
    auto r = home.server->run({"list-clients", "-F", "#{client_control_mode}"});
    return r && r->find('1') != std::string::npos;
  }));
  EXPECT_EQ(home.server->sessions().at(0).normalClients, 0);

  // A terminal window on the Mac: an ordinary client under a pseudo-terminal.
  std::vector<std::string> args = {home.server->binary().string(), "-N"};
  for (const auto& a : home.server->commonArguments()) args.push_back(a);
  for (const char* a : {"attach-session", "-t", "=vorn-3"}) args.push_back(a);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("TERM", "xterm", 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::atomic<bool> draining{true};
  std::thread drain([&] {
    char buf[4096];
    while (draining && ::read(master, buf, sizeof buf) > 0) {
    }
  });
  bool counted = waitUntil([&] {
    auto r = home.server->sessions();
    return !r.empty() && r[0].normalClients == 1;
  });
  EXPECT_TRUE(counted);
  EXPECT_EQ(home.server->normalClients(), (std::map<std::string, int64_t>{{"vorn-3", 1}}));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  draining = false;
  ::close(master);
  drain.join();
  control->close();
  ASSERT_TRUE(waitUntil([&] { return rec.ends.load() == 1; }));
}

namespace {
platform::ProcessRequest tsShell(std::string script) {
  platform::ProcessRequest req;
  req.executable = "/bin/sh";
  req.arguments = {"-c", std::move(script)};
  return req;
}
}  // namespace

TEST(TmuxControlClient, LinesWaitUntilTmuxReportsTheAttachedSession) {
  Runtime runtime{1};
  runtime.start();
  // Stands in for tmux: it gives the client time to write, reports "early" if anything was
  // written before it names its session, then answers every line with that line.
  auto fake = tsShell("sleep 0.3; if IFS= read -r -t 0; then printf '%%begin 1 1 1\\nearly\\n%%end 1 1 1\\n'; fi; "
              "printf '%%session-changed $1 vorn-7\\n'; n=2; "
              "while IFS= read -r l; do printf '%%begin 1 %s 1\\n%s\\n%%end 1 %s 1\\n' $n \"$l\" $n; "
              "n=$((n+1)); done");
  fake.executable = "/bin/bash";  // for a read that only asks whether input waits
  TmuxControlClient client(fake, runtime.context());
  TsRecorder rec;
  rec.start(client);
  for (const char* line : {"refresh-client -C 90x20", "first", "second"}) client.send(line);
  ASSERT_TRUE(waitUntil([&] { return rec.replies().size() >= 3; }));
  client.send("after");
  ASSERT_TRUE(waitUntil([&] { return rec.replies().size() >= 4; }));
  std::vector<std::string> lines;
  for (const auto& r : rec.replies()) lines.insert(lines.end(), r.lines.begin(), r.lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"refresh-client -C 90x20", "first", "second", "after"}));
  client.close();
  ASSERT_TRUE(waitUntil([&] { return rec.ends.load() == 1; }));
  runtime.stop();
}

// The context's end ends a control client's tmux and waits for its reader: nothing of it runs
// afterwards.
TEST(TmuxControlClient, TheContextsEndEndsTmuxAndWaitsForTheReader) {
  auto runtime = std::make_unique<Runtime>(1);
  runtime->start();
  auto client = std::make_unique<TmuxControlClient>(
      tsShell("printf '%%begin 1 1 1\\none\\n%%end 1 1 1\\n'; exec sleep 60"), runtime->context());
  TsRecorder rec;
  rec.start(*client);
  ASSERT_TRUE(waitUntil([&] { return rec.replies().size() == 1; }));
  std::size_t seen = 0;
  {
    std::lock_guard g(rec.lock);
    seen = rec.events.size();  // the reply's begin and the reply
  }
  const auto pid = static_cast<pid_t>(client->pid());
  ASSERT_GT(pid, 0);
  client.reset();
  runtime.reset();
  // The process was ended and reaped before the context's end returned.
  EXPECT_NE(::kill(pid, 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(rec.ends.load(), 0);  // the end it reported went with the context's queue
  std::lock_guard g(rec.lock);
  EXPECT_EQ(rec.events.size(), seen);
}

TEST(TmuxControlClient, OutputWithoutLineFeedsEndsTheClientAsBroken) {
  Runtime runtime{1};
  runtime.start();
  // 5 MiB without a line feed, then a process that would otherwise run on.
  TmuxControlClient client(tsShell("head -c 5242880 /dev/zero | tr '\\000' x; exec sleep 30"), runtime.context());
  TsRecorder rec;
  rec.start(client);
  ASSERT_TRUE(waitUntil([&] { return rec.ends.load() == 1; }));
  EXPECT_TRUE(rec.events.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  runtime.stop();
}

TEST(TmuxControlClient, CloseTerminatesAProcessThatOutlivesItsInput) {
  Runtime runtime{1};
  runtime.start();
  TmuxControlClient client(tsShell("exec sleep 30"), runtime.context());
  TsRecorder rec;
  rec.start(client);
  ASSERT_TRUE(waitUntil([&] { return client.pid() > 0; }));
  client.close();
  ASSERT_TRUE(waitUntil([&] { return rec.ends.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(rec.ends.load(), 1);
  runtime.stop();
}
