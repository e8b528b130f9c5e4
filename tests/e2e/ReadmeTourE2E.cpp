// README's "Five minutes on one machine", run as a newcomer runs it: the
// commands are read out of README.md and each is run as written through bash
// on one fresh HOME (the host's and the device's, as on one machine), in a
// clone whose scripts/run-host.sh is this tree's own over stand-ins of its
// package check and build (which print what the real ones print, on standard
// output) and whose build/ holds this build's host and tethra; what each
// command prints is held against the comments README shows beside or under it.
// The tab a command names is the one `tab` said it opened when it says so,
// and her question's line the one `agent chat` numbered.
#include <gtest/gtest.h>

#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HostChildren.h"
#include "HostHome.h"
#include "ProgramRun.h"

namespace readme_tour_e2e {

namespace fs = std::filesystem;
using corvane::e2e::fileText;
using corvane::e2e::ProgramRun;

// One command of the tour and the lines README says it prints.
struct TourCommand {
  std::string line;
  std::vector<std::string> prints;
};

// The indented lines of the section that starts with `heading`, up to the next heading: each
// command with its comment (after two spaces and "#") and the comment lines under it.
std::vector<TourCommand> tourCommands(const std::string& readme, const std::string& heading) {
  std::vector<TourCommand> commands;
  std::istringstream in(readme);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) {
      inside = line == heading;
      continue;
    }
    if (!inside || line.rfind("    ", 0) != 0) continue;
    line = line.substr(4);
    if (line.rfind("#", 0) == 0) {
      if (!commands.empty()) commands.back().prints.push_back(line.substr(line.find_first_not_of("# ")));
      continue;
    }
    TourCommand command;
    const auto comment = line.find("  #");
    command.line = line.substr(0, comment);
    while (!command.line.empty() && command.line.back() == ' ') command.line.pop_back();
    if (comment != std::string::npos) {
      const auto text = line.find_first_not_of("# ", comment);
      if (text != std::string::npos) command.prints.push_back(line.substr(text));
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

// README's example output as a pattern: "..." and "…" stand for anything, "N" for a number,
// an IPv4 address for any address, a size "WxH" for any size, the port 4820 for any port.
std::regex shownAs(const std::string& example) {
  std::string pattern;
  for (std::size_t i = 0; i < example.size();) {
    auto at = [&](std::string_view s) { return example.compare(i, s.size(), s) == 0; };
    auto isWordEdge = [&](std::size_t j) {
      return j >= example.size() || !(std::isalnum(static_cast<unsigned char>(example[j])) || example[j] == '_');
    };
    if (at("...")) {
      pattern += ".*";
      i += 3;
    } else if (at("\u2026")) {
      pattern += ".*";
      i += std::string_view("\u2026").size();
    } else if (example[i] == 'N' && (i == 0 || isWordEdge(i - 1)) && isWordEdge(i + 1)) {
      pattern += "[0-9]+";
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(example[i])) && (i == 0 || isWordEdge(i - 1))) {
      std::size_t j = i;
      while (j < example.size() && (std::isdigit(static_cast<unsigned char>(example[j])) || example[j] == '.' ||
                                    example[j] == 'x'))
        ++j;
      const std::string word = example.substr(i, j - i);
      static const std::regex address("[0-9]+(\\.[0-9]+){3}"), size("[0-9]+x[0-9]+");
      if (std::regex_match(word, address)) pattern += "[0-9]+(\\.[0-9]+){3}";
      else if (std::regex_match(word, size)) pattern += "[0-9]+x[0-9]+";
      else if (word == "4820") pattern += "[0-9]+";
      else
        for (char c : word) pattern += c == '.' ? std::string("\\.") : std::string(1, c);
      i = j;
    } else {
      if (std::string_view("\\^$.|?*+()[]{}").find(example[i]) != std::string_view::npos) pattern += '\\';
      pattern += example[i++];
    }
  }
  return std::regex(pattern);
}

// The number before the row that starts with `text` in `tethra agent chat`'s output.
std::optional<int> chatLineOf(const std::string& output, const std::string& text) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex(" *([0-9]+) (.*)")) && m[2].str().rfind(text, 0) == 0)
      return std::stoi(m[1].str());
  }
  return std::nullopt;
}

class ReadmeTourE2E : public ::testing::Test {
 protected:
  fs::path home;
  std::unique_ptr<ProgramRun> host;

  void SetUp() override {
    home = corvane::e2e::freshFolder("vrt-" + std::to_string(::getpid()));
    // The tour runs everything in the clone's folder, as a terminal there does.
    const auto clone = home / "clone";
    fs::create_directories(clone / "scripts");
    fs::copy_file(fs::path(VORN_SOURCE_DIR) / "scripts" / "run-host.sh", clone / "scripts" / "run-host.sh");
    script(clone / "scripts" / "install-deps.sh", "echo 'install-deps: all packages present'");
    script(clone / "scripts" / "build-jobs.sh", "echo 2");
    // The build steps chatter on standard output as cmake and ninja do.
    script(home / "bin" / "cmake", "echo '[1/1] Linking CXX executable \"Wendrel Host.app/Contents/MacOS/CorvaneApp\"'");
    const fs::path macOS = clone / "build" / "Wendrel Host.app" / "Contents" / "MacOS";
    fs::create_directories(macOS);
    fs::create_symlink(VORN_HOST_PROGRAM, macOS / "CorvaneApp");
    fs::create_directories(clone / "build" / "ios");
    fs::create_symlink(VORN_TETHRA_PROGRAM, clone / "build" / "ios" / "tethra");
  }
  static void script(const fs::path& file, const std::string& body) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/bash\n" << body << "\n";
    fs::permissions(file, fs::perms::owner_all);
  }
  void TearDown() override {
    host.reset();
    fs::remove_all(home);
  }
  std::string hostLog() const { return fileText(corvane::e2e::hostLogFile(home)); }

  // One README line through bash in the clone, the stand-in cmake first on the path.
  ProgramRun run(const std::string& line, const std::string& name) {
    return ProgramRun("/usr/bin/setsid", home,
                      {"/bin/bash", "-c", "cd \"$HOME/clone\" && PATH=\"$HOME/bin:$PATH\" && " + line}, name, {},
                      fs::path("/dev/null"));
  }
};

TEST_F(ReadmeTourE2E, TheFiveMinutesRunAsWritten) {
  const auto commands =
      tourCommands(fileText(fs::path(VORN_SOURCE_DIR) / "README.md"), "## Five minutes on one machine");
  ASSERT_GE(commands.size(), 10u) << "README's tour was not found";

  // The host's first run writes its settings; it then listens on a free loopback port of its own,
  // since other tests on this machine may hold 4820 (the only change to what a newcomer gets).
  {
    std::string link;
    ASSERT_EQ(corvane::e2e::readPairingLink(VORN_HOST_PROGRAM, home, link), 0) << link;
  }
  const uint16_t port = corvane::e2e::listenOnLoopback(home);

  std::optional<int> tab, question;
  std::vector<std::string> ran;
  int step = 0;
  for (const auto& command : commands) {
    std::string line = command.line;
    SCOPED_TRACE(line);
    if (line == "scripts/run-host.sh") {
      // The script ends in the host itself (exec), which runs on while the tour goes on.
      host = std::make_unique<ProgramRun>("/bin/bash", home,
                                          std::vector<std::string>{"-c", "cd \"$HOME/clone\" && PATH=\"$HOME/bin:$PATH\" && " + line},
                                          "host");
      ASSERT_TRUE(corvane::e2e::hostListens(*host, port)) << host->errors();
      continue;
    }
    // Its window needs a desktop of its own (TethraViewE2E).
    if (line.rfind("build/ios/tethra view", 0) == 0) continue;
    ASSERT_TRUE(host) << "the tour runs a command before the host: " << line;
    // The tab `tab` opened, and the line of her question, where README names its own.
    if (tab) {
      line = std::regex_replace(line, std::regex("--tab [0-9]+"), "--tab " + std::to_string(*tab));
      line = std::regex_replace(line, std::regex("(tethra watch) [0-9]+"), "$1 " + std::to_string(*tab));
    }
    if (question)
      line = std::regex_replace(line, std::regex("(agent answer) [0-9]+"), "$1 " + std::to_string(*question));

    auto done = run(line, "step-" + std::to_string(++step));
    const int code = done.exitCode();
    const auto out = done.output();
    ran.push_back(line);
    EXPECT_EQ(code, 0) << out << done.errors() << hostLog();
    for (const auto& shown : command.prints)
      EXPECT_TRUE(std::regex_search(out, shownAs(shown))) << "README says it prints \"" << shown << "\"\n" << out;

    std::smatch m;
    // Where `tab` says which tab it opened, the later commands use that one; else README's.
    if (line.find("tethra tab ") != std::string::npos &&
        std::regex_search(out, m, std::regex("\\btab ([0-9]+)\\b")))
      tab = std::stoi(m[1].str());
    if (std::regex_search(line, m, std::regex("--png ([^ ]+)"))) {
      // The picture each command says it saved is a PNG a person can open.
      const auto file = home / "clone" / m[1].str();
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      EXPECT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << file;
      EXPECT_GT(image.width, 0u);
      png_image_free(&image);
    }
    if (line.find("agent chat") != std::string::npos)
      if (auto at = chatLineOf(out, "? ")) question = at;
    if (line.find("agent say") != std::string::npos) {
      // Her worker is a child of the host, started by the first request: it holds none of the host's sockets.
      const auto children = corvane::e2e::descendantsOf(host->pid());
      std::string names;
      for (const auto& child : children) names += child.name + " ";
      EXPECT_TRUE(std::any_of(children.begin(), children.end(),
                              [](const auto& c) { return c.name.find("rodazi") != std::string::npos; }))
          << names;
      EXPECT_EQ(corvane::e2e::inheritedSockets(host->pid(), children), std::vector<std::string>{}) << names;
    }
  }
  // The tour reaches every part the README names.
  for (const char* part : {"pair ", "connect", "tethra tab ", "text ", "key ", "watch ", "agent say", "agent chat",
                           "agent answer"})
    EXPECT_TRUE(std::any_of(ran.begin(), ran.end(), [&](const auto& l) { return l.find(part) != std::string::npos; }))
        << part;
  EXPECT_TRUE(question) << "her question never showed in the chat";
}

// Her question needs her own connection to the host; where she cannot open it
// (here the host's certificate is gone from its folder, so she cannot pin it),
// her turn ends at once with the failure and what to do, and the chat that
// follows it ends too, never waiting on a turn that no longer runs.
TEST_F(ReadmeTourE2E, AQuestionSheCannotPutEndsHerTurnWithTheFailure) {
  std::string link;
  ASSERT_EQ(corvane::e2e::readPairingLink(VORN_HOST_PROGRAM, home, link), 0) << link;
  const uint16_t port = corvane::e2e::listenOnLoopback(home);
  ASSERT_EQ(corvane::e2e::readPairingLink(VORN_HOST_PROGRAM, home, link), 0) << link;
  host = std::make_unique<ProgramRun>(VORN_HOST_PROGRAM, home, std::vector<std::string>{}, "host");
  ASSERT_TRUE(corvane::e2e::hostListens(*host, port)) << host->errors();
  ASSERT_EQ(run("build/ios/tethra pair '" + link + "' --yes", "pair").exitCode(), 0);
  fs::remove(home / "Library" / "Application Support" / "Vorn" / "tls" / "cert.pem");

  auto said = run("build/ios/tethra agent say 'Ask me which one' --allow", "say");
  EXPECT_EQ(said.exitCode(), 1) << said.output() << said.errors() << hostLog();
  EXPECT_NE(said.output().find("result: failed\n"), std::string::npos) << said.output();
  EXPECT_NE(said.errors().find("tethra: she could not do it · The stand-in could not reach the host to ask you "
                               "(the host's certificate is not readable) · restart the host and ask again"),
            std::string::npos)
      << said.errors();
  auto followed = run("build/ios/tethra agent chat --follow", "follow");
  EXPECT_EQ(followed.exitCode(), 0) << followed.output() << followed.errors();
  EXPECT_NE(followed.output().find("could not reach the host to ask you"), std::string::npos) << followed.output();
  EXPECT_EQ(followed.output().find("Waiting for your answer"), std::string::npos) << followed.output();
}

// The pattern of README's example lines, on the outputs they stand for.
TEST(ReadmeTourPatterns, ExamplesMatchWhatTheyStandForAndNothingElse) {
  struct Case {
    const char* example;
    const char* output;
    bool matches;
  } cases[] = {
      {"tethra://pair?host=192.168.1.20&port=4820&token=corvane-...&fp=...",
       "tethra://pair?host=127.0.0.1&port=41234&token=corvane-abc&fp=00ff\n", true},
      {"tethra://pair?host=192.168.1.20&port=4820&token=corvane-...&fp=...", "install-deps: all packages present\n",
       false},
      {"saved 1206x2450 to tab.png", "saved 1206x2620 to tab.png\n", true},
      {"saved 1206x2450 to tab.png", "saved 1206x2620 to other.png\n", false},
      {"frames N, decoded 1206x2450, saved watch.png", "frames 87, decoded 1206x2450, saved watch.png\n", true},
      {"frames N, decoded 1206x2450, saved watch.png", "frames 0 decoded\n", false},
      {"sent {\"type\":\"input\",\"kind\":\"key\",\"key\":\"return\",...}",
       "sent {\"type\":\"input\",\"kind\":\"key\",\"key\":\"return\",\"tab\":2}\n", true},
      {"window 101: TextPad \u2014 Notes.txt", "  window 101: TextPad \u2014 Notes.txt\n", true},
      {"window 101: TextPad \u2014 Notes.txt", "  window 1010: TextPad \u2014 Notes.txt\n", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::regex_search(std::string(c.output), shownAs(c.example)), c.matches) << c.example << " / " << c.output;
}

}  // namespace readme_tour_e2e
