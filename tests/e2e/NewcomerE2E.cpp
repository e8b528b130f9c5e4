// A newcomer's first hour on one machine with no multicast-DNS daemon: the
// link the host prints is pasted as it is into `tethra pair`, and the device
// then lists the stand-in Mac's windows and saves one as a PNG. The Mac's
// local name is in the link only where something registers the host's
// announcement (here: the folder registry), and a link that names only a name
// nobody resolves gets a card that says so.
#include <gtest/gtest.h>
#include <png.h>

#include <boost/json.hpp>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "TethraKit/Pairing/PairingLinkReader.h"

namespace newcomer_e2e_unit {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using corvane::e2e::acceptsOnLoopback;
using corvane::e2e::fileText;
using corvane::e2e::freeLoopbackPort;
using corvane::e2e::ProgramRun;
using corvane::e2e::hostLogFile;
using corvane::e2e::logShows;

// The Mac's local name as the host forms it: the host name's first label and ".local".
std::string localName() {
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  std::string name(buf);
  return name.substr(0, name.find('.')) + ".local";
}

// Whether this machine's resolver answers that no such host exists.
bool resolverSaysNoSuchName(const std::string& name) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(name.c_str(), "4820", &hints, &found);
  if (found) ::freeaddrinfo(found);
  return code == EAI_NONAME;
}

class NewcomerE2E : public ::testing::Test {
 protected:
  fs::path macHome, deviceHome;
  uint16_t port = 0;
  std::unique_ptr<ProgramRun> host;
  // No Avahi daemon can answer: the system bus is a socket that does not exist.
  const std::vector<std::string> noAvahi{"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/vorn-newcomer-bus"};

  void SetUp() override {
    static int runs = 0;
    const std::string stem = "vn-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
    macHome = fs::temp_directory_path() / (stem + "m");
    deviceHome = fs::temp_directory_path() / (stem + "d");
    for (const auto& h : {macHome, deviceHome}) {
      fs::remove_all(h);
      fs::create_directories(h);
    }
  }
  void TearDown() override {
    host.reset();
    fs::remove_all(macHome);
    fs::remove_all(deviceHome);
  }

  std::string pairingLink(std::vector<std::string> env, const std::string& name) {
    ProgramRun run(VORN_HOST_PROGRAM, macHome, {"--pairing-link"}, name, std::move(env));
    EXPECT_EQ(run.exitCode(), 0) << run.errors();
    auto link = run.output();
    while (!link.empty() && (link.back() == '\n' || link.back() == '\r')) link.pop_back();
    return link;
  }
  // The first run writes the configuration; the host then takes a free port
  // instead of 4820, which other tests on this machine may hold.
  void startHost() {
    firstLink = pairingLink(noAvahi, "first-link");
    const fs::path config = macHome / "Library" / "Application Support" / "Vorn" / "config.json";
    auto object = json::parse(fileText(config)).as_object();
    ASSERT_EQ(object.at("host").as_string(), "auto") << "a fresh home listens on every interface";
    port = freeLoopbackPort();
    object["port"] = port;
    std::ofstream(config, std::ios::binary | std::ios::trunc) << json::serialize(object);
    host = std::make_unique<ProgramRun>(VORN_HOST_PROGRAM, macHome, std::vector<std::string>{}, "host", noAvahi);
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (!acceptsOnLoopback(port) && !host->ended() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(acceptsOnLoopback(port)) << host->errors();
  }
  std::string firstLink;  // printed on the fresh home, before the host's first run
  ProgramRun tethra(std::vector<std::string> args, const std::string& name) {
    return ProgramRun(VORN_TETHRA_PROGRAM, deviceHome, std::move(args), name);
  }
  std::string hostLog() const { return fileText(hostLogFile(macHome)); }
};

TEST_F(NewcomerE2E, ThePrintedLinkPairsAndTheDeviceSeesAndSavesAWindow) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  const auto link = pairingLink(noAvahi, "link");
  const auto config = tethra::PairingLink::config(link);
  ASSERT_TRUE(config) << link;
  ASSERT_FALSE(config->hosts.empty()) << link;
  // The link printed before the host ever ran already pins the certificate the host now serves.
  const auto first = tethra::PairingLink::config(firstLink);
  ASSERT_TRUE(first && first->fingerprint) << firstLink;
  EXPECT_EQ(first->fingerprint, config->fingerprint) << firstLink << "\n" << link;
  // Nothing announces the Mac here, so its local name would resolve for no device.
  EXPECT_EQ(std::count(config->hosts.begin(), config->hosts.end(), localName()), 0) << link;
  EXPECT_TRUE(logShows(hostLogFile(macHome), "Bonjour: avahi-daemon não respondeu")) << hostLog();

  // A new Mac is added only once the person says yes.
  auto asked = tethra({"pair", link}, "ask");
  EXPECT_EQ(asked.exitCode(), 1);
  EXPECT_EQ(asked.output().rfind("Add this Mac?\n", 0), 0u) << asked.output();
  EXPECT_EQ(asked.errors(), "tethra: nothing was saved · run the same command with --yes to confirm (Add)\n");
  auto pair = tethra({"pair", link, "--yes"}, "pair");
  ASSERT_EQ(pair.exitCode(), 0) << pair.output() << pair.errors();
  EXPECT_EQ(pair.output().rfind("paired with ", 0), 0u) << pair.output();

  auto connect = tethra({"connect", "--windows"}, "connect");
  ASSERT_EQ(connect.exitCode(), 0) << connect.output() << connect.errors();
  const auto out = connect.output();
  EXPECT_EQ(out.rfind("conectou via ", 0), 0u) << out;
  EXPECT_NE(out.find("windows: 3\n  window 101: TextPad — Notes.txt"), std::string::npos) << out;

  const fs::path file = deviceHome / "tab.png";
  auto tab = tethra({"tab", "101", "--png", file.string()}, "tab");
  ASSERT_EQ(tab.exitCode(), 0) << tab.output() << tab.errors() << hostLog();
  // The tab's number first, the number the other commands take, then the picture.
  EXPECT_EQ(tab.output().rfind("tab 1\nsaved 1206x2450 to ", 0), 0u) << tab.output();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
  EXPECT_GT(image.width, 0u);
  EXPECT_GT(image.height, 0u);
  png_image_free(&image);
}

TEST_F(NewcomerE2E, WithTheFolderRegistryTheLocalNameIsKeptAndTheLinkStillConnects) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  // The registry stands for the announcement, as the host's advertiser takes it.
  auto env = noAvahi;
  env.push_back("VORN_SERVICE_REGISTRY=" + (macHome / "registry").string());
  const auto without = tethra::PairingLink::config(pairingLink(noAvahi, "plain-link"));
  const auto with = tethra::PairingLink::config(pairingLink(env, "registry-link"));
  ASSERT_TRUE(without && with);
  // The other addresses keep their order with the name after them; where there
  // are none, loopback still comes last, so a device on this machine connects.
  auto expected = without->hosts;
  const bool onlyLoopback = expected == std::vector<std::string>{"127.0.0.1"};
  expected.insert(onlyLoopback ? expected.begin() : expected.end(), localName());
  EXPECT_EQ(with->hosts, expected);

  auto pair = tethra({"pair", pairingLink(env, "link"), "--yes"}, "pair");
  ASSERT_EQ(pair.exitCode(), 0) << pair.errors();
  auto connect = tethra({"connect"}, "connect");
  EXPECT_EQ(connect.exitCode(), 0) << connect.output() << connect.errors();
  EXPECT_EQ(connect.output().rfind("conectou via ", 0), 0u) << connect.output();
}

TEST_F(NewcomerE2E, ALinkWithOnlyAnUnresolvedNameGetsTheNameNotFoundCard) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  const auto config = tethra::PairingLink::config(pairingLink(noAvahi, "link"));
  ASSERT_TRUE(config && config->fingerprint);
  // A link as an older host printed it: the local name alone.
  const std::string name = localName();
  const std::string link = "tethra://pair?host=" + name + "&port=" + std::to_string(port) +
                           "&token=" + config->token + "&fp=" + *config->fingerprint;
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto connect = tethra({"connect"}, "connect");
  EXPECT_EQ(connect.exitCode(), 1);
  const auto errors = connect.errors();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  // Where the resolver cannot say the name does not exist (no DNS server
  // answered), the failure is the network's and the card's usual causes stand.
  if (!resolverSaysNoSuchName(name)) return;
  EXPECT_EQ(errors.rfind("tethra: the Mac's name was not found (", 0), 0u) << errors;
  EXPECT_NE(errors.find("· pair again with a link that names the Mac's address"), std::string::npos) << errors;
  EXPECT_NE(connect.output().find("What might be wrong\n- Your Mac’s name wasn’t found\n  This device couldn’t look up " +
                                  name + ". Pair again with a link from the Mac that names its address.\n"),
            std::string::npos)
      << connect.output();
}

TEST_F(NewcomerE2E, HelpNamesEachCommandAndEveryFailureLeavesOneLineOfWhatToDo) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string output;  // its start; empty: nothing
    std::string error;   // the whole of standard error
  } cases[] = {
      {{"help", "pair"}, 0, "usage:\n  tethra pair <link> [--yes]\n", ""},
      {{"help", "unlock"}, 0, "usage:\n  tethra lock | unlock\n", ""},
      {{"help"}, 0, "usage:\n  tethra help [command]\n", ""},
      {{"help", "install"}, 2, "", "tethra: no command \"install\" · run tethra help for the list\n"},
      {{}, 2, "usage:\n", "tethra: no command given · run tethra help <command> for one command's usage\n"},
      {{"nonsense"}, 2, "", "tethra: no command \"nonsense\" · run tethra help for the list\n"},
      // A slip of a letter or two is named.
      {{"conect"}, 2, "", "tethra: no command \"conect\" · did you mean connect? run tethra help connect for its usage\n"},
      {{"help", "wach"}, 2, "", "tethra: no command \"wach\" · did you mean watch? run tethra help watch for its usage\n"},
      {{"tav", "1", "2"}, 2, "", "tethra: no command \"tav\" · did you mean tab or tap? run tethra help tab for its usage\n"},
      // A flag's value left off is no flag left off: the tab or file it names is not taken for none.
      {{"text", "hello", "--tab"}, 2, "",
       "tethra: --tab is missing its value · usage: tethra key NAME [--mod cmd,shift] | text TEXT [--window W | --tab T]\n"},
      {{"watch", "1", "--png", "--seconds", "2"}, 2, "",
       "tethra: --png is missing its value · usage: tethra watch <tab> [--seconds N] [--png FILE]   (N whole seconds, 1 "
       "to 3600)\n"},
      {{"key", "s", "--mod"}, 2, "",
       "tethra: --mod is missing its value · usage: tethra key NAME [--mod cmd,shift] | text TEXT [--window W | --tab T]\n"},
      {{"pair"}, 2, "", "tethra: wrong arguments for pair · run tethra help pair\n"},
      {{"clip", "bogus"}, 2, "", "tethra: wrong arguments for clip · run tethra help clip\n"},
      {{"pair", "https://example.com"}, 2, "",
       "tethra: not a pairing link · give the whole tethra://pair?... line the host prints, in quotes\n"},
      // What bash hands over of an unquoted link: the rest ran as commands of their own.
      {{"pair", "tethra://pair?host=192.168.1.20"}, 2, "",
       "tethra: the link was cut at its first & (the shell splits an unquoted link) · put it in quotes: tethra pair "
       "\"tethra://pair?...\"\n"},
      {{"--help"}, 0, "usage:\n  tethra help [command]\n", ""},
      {{"-h"}, 0, "usage:\n  tethra help [command]\n", ""},
      {{"--help", "watch"}, 0, "usage:\n  tethra watch <tab> [--seconds N] [--png FILE]   (N whole seconds, 1 to 3600)\n",
       ""},
      // Scale has a line of its own, not the app's zoom.
      {{"help", "scale"}, 0, "usage:\n  tethra scale N --tab T   (1 to 10, larger is larger text; kept for the app)\n", ""},
      {{"watch", "1", "--seconds", "1.5"}, 2, "",
       "tethra: --seconds takes a whole number of seconds from 1 to 3600, not \"1.5\"\n"},
      {{"watch", "1", "--seconds", "0"}, 2, "",
       "tethra: --seconds takes a whole number of seconds from 1 to 3600, not \"0\"\n"},
      {{"dictate", "--seconds", "3s"}, 2, "",
       "tethra: --seconds takes a whole number of seconds from 1 to 3600, not \"3s\"\n"},
      {{"connect"}, 1, "", "tethra: no Mac is paired; run tethra pair <link> first\n"},
      {{"tap", "1", "2"}, 1, "", "tethra: no Mac is paired; run tethra pair <link> first\n"},
  };
  int run = 0;
  for (const auto& c : cases) {
    auto result = tethra(c.args, "case" + std::to_string(++run));
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    EXPECT_EQ(result.exitCode(), c.exit) << what;
    if (c.output.empty()) EXPECT_EQ(result.output(), "") << what;
    else EXPECT_EQ(result.output().rfind(c.output, 0), 0u) << what << result.output();
    EXPECT_EQ(result.errors(), c.error) << what;
  }
  // `help scale` is scale's line alone.
  auto scale = tethra({"help", "scale"}, "scale");
  EXPECT_EQ(scale.output().find("app-zoom"), std::string::npos) << scale.output();
}

}  // namespace newcomer_e2e_unit
