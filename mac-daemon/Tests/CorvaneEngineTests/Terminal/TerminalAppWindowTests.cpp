#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Terminal/TerminalAppWindow.h"
#include "platform/sim/SimMac.h"

using namespace corvane;

TEST(TerminalAppWindow, ScriptQuotesEveryWord) {
  auto name = *TerminalSessionName::make(3);
  EXPECT_EQ(TerminalAppWindow::script("/B/tmux", "/F/s", "/F/vorn-tmux.conf", name),
            "#!/bin/sh\nexec '/B/tmux' '-S' '/F/s' '-f' '/F/vorn-tmux.conf' 'attach-session' '-t' '=vorn-3'\n");
  EXPECT_EQ(TerminalAppWindow::quoted("it's"), "'it'\\''s'");
  // The shell reads a quoted path back unchanged.
  const std::string odd = "/tmp/a'b $HOME `x` \"c\"";
  const auto script = TerminalAppWindow::script(odd, "/s", "/c", name);
  const auto line = script.substr(script.find('\n') + 1);
  std::string printed;
  {
    std::string command = "printf '%s\\n' " + line.substr(std::string("exec ").size());
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) printed += buffer;
    ::pclose(p);
  }
  EXPECT_EQ(printed.substr(0, printed.find('\n')), odd);
}

TEST(TerminalAppWindow, WritesTheScriptAndOpensItWithoutActivatingTerminal) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  auto mac = platform::sim::SimMac::make(ctx);
  ASSERT_FALSE(mac->loadScene(boost::json::parse(platform::sim::SimMac::defaultSceneText())));
  char pattern[] = "/tmp/vw-XXXXXX";
  const std::filesystem::path base = ::mkdtemp(pattern);
  TerminalAppWindow window("/usr/bin/true", base, mac->platform().workspace);
  std::vector<std::string> failures;
  const auto name = *TerminalSessionName::make(2);
  for (int i = 0; i < 2; ++i) window.open(name, [&](std::string f) { failures.push_back(f); });
  driver.runFor(std::chrono::seconds(5));
  EXPECT_TRUE(failures.empty());
  struct stat st {};
  ASSERT_EQ(::stat((base / "vorn-2.command").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Files::read(base / "vorn-2.command"),
            TerminalAppWindow::script("/usr/bin/true", base / "s", base / "vorn-tmux.conf", name));
  auto opens = mac->journal("workspace.open");
  ASSERT_EQ(opens.size(), 2u);  // each call asks again
  EXPECT_EQ(opens[0].detail.at("path"), "/System/Applications/Utilities/Terminal.app");
  EXPECT_EQ(opens[0].detail.at("activates"), false);
  EXPECT_EQ(mac->journal("terminal.run").size(), 2u);

  // A folder that cannot be written; an open the Mac refuses.
  TerminalAppWindow nowhere("/usr/bin/true", "/proc/no-such-folder", mac->platform().workspace);
  nowhere.open(name, [&](std::string f) { failures.push_back(f); });
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].starts_with("terminal vorn-2 · não consegui escrever a janela do Terminal: ")) << failures[0];
  mac->inject("workspace.open", {.code = 3, .description = "Terminal refused"});
  window.open(name, [&](std::string f) { failures.push_back(f); });
  driver.runFor(std::chrono::seconds(5));
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_TRUE(failures[1].starts_with("terminal vorn-2 · o Terminal não abriu a janela: ")) << failures[1];
  EXPECT_EQ(mac->journal("terminal.run").size(), 2u);
  mac.reset();
  std::filesystem::remove_all(base);
}
