// A device meets the built host program the way a person would: the host's
// pairing link, `tethra pair`, `tethra connect`; then the kit's client in
// process against the same host for a wrong token, a wrong certificate and a
// host that dies while the link is up.
#include <gtest/gtest.h>
#include <png.h>
#include <sqlite3.h>
#include <sys/xattr.h>
#include <turbojpeg.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/PairedDevice.h"
#include "CorvaneCore/Pairing/TunnelProof.h"
#include "CorvaneCore/ThreadPriority.h"
#include "HostHome.h"
#include "HostChildren.h"
#include "ProcessThreads.h"
#include "ProgramRun.h"
#include "SavedPictures.h"
#include "ScriptedFileHost.h"
#include "TlsDevice.h"
#include "TethraKit/Voice/Enrollment.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Cloud/AppAccount.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Connection/AccountValues.h"
#include "TethraKit/Macs/MacStore.h"
#include "TethraKit/Settings/PushTokenStore.h"
#include "platform/KeyValueStore.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/Records/HeavyId.h"
#include "CorvaneCore/Terminal/TerminalFlow.h"
#include "TethraKit/Pairing/PairingLinkReader.h"
#include "TethraKit/Terminal/TerminalStore.h"

#include <vterm.h>
#include "TethraKit/Video/DecodingDisplayLayer.h"
#include "TethraKit/Video/VideoIntake.h"

// Each file keeps its names to itself: the files here build together.
namespace tethra_e2e_unit {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

namespace tethrae2e {

using corvane::e2e::fileText;
using corvane::e2e::occurrences;
using corvane::e2e::ProgramRun;
using corvane::e2e::acceptsOnLoopback;
using corvane::e2e::freeLoopbackPort;

class TethraE2E : public ::testing::Test {
 protected:
  fs::path macHome, deviceHome;
  uint16_t port = 0;
  std::string link;
  std::unique_ptr<ProgramRun> host;

  void SetUp() override {
    static int runs = 0;
    const std::string stem = "vt-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
    macHome = corvane::e2e::freshFolder(stem + "m");
    deviceHome = corvane::e2e::freshFolder(stem + "d");
    // The first link writes the configuration; the host then runs on a port of its own.
    ASSERT_EQ(pairingLink(), 0);
    port = corvane::e2e::listenOnLoopback(macHome);
    startHost({});
    ASSERT_EQ(pairingLink(), 0);
    ASSERT_NE(link.find("fp="), std::string::npos) << link;
  }
  void startHost(std::vector<std::string> env) {
    host.reset();
    host = std::make_unique<ProgramRun>(VORN_HOST_PROGRAM, macHome, std::vector<std::string>{}, "host", std::move(env));
    ASSERT_TRUE(corvane::e2e::hostListens(*host, port)) << host->errors();
  }
  void TearDown() override {
    host.reset();
    corvane::e2e::endHostTmux(macHome);
    corvane::e2e::removeHostFolder(macHome);
    fs::remove_all(deviceHome);
  }

  int pairingLink() { return corvane::e2e::readPairingLink(VORN_HOST_PROGRAM, macHome, link); }
  ProgramRun tethra(std::vector<std::string> args, const std::string& name, std::optional<fs::path> input = {}) {
    return ProgramRun(VORN_TETHRA_PROGRAM, deviceHome, std::move(args), name, {}, std::move(input));
  }
  std::string deviceLog() const { return fileText(deviceHome / "Library" / "Logs" / "VornViewer.log"); }
  std::string hostLog() const { return fileText(corvane::e2e::hostLogFile(macHome)); }
  // `times`: the line shows at least that often.
  bool logShows(std::string_view text, std::chrono::milliseconds within = std::chrono::seconds(20),
                std::size_t times = 1) const {
    return corvane::e2e::logShows(corvane::e2e::hostLogFile(macHome), text, within, times);
  }
  std::string token() const { return tethra::PairingLink::config(link)->token; }
  // The sharp picture of a still tab, from a watch of two seconds (nothing when the watch fails).
  std::optional<platform::PixelBuffer> sharpPicture(const std::string& tab, const std::string& name) {
    const fs::path file = deviceHome / (name + ".png");
    auto watch = tethra({"watch", tab, "--seconds", "2", "--png", file.string()}, name);
    EXPECT_EQ(watch.exitCode(), 0) << watch.output() << watch.errors() << hostLog();
    return corvane::e2e::readPng(file);
  }
  // Pictures whose text is read: the tab's app is set to scale 5, the largest whose window still
  // fills the phone's 1206 pixels on the stand-in Mac, kept for the app's next tabs (at the
  // standard scale, 2, the window is 1512 points wide in those pixels, too small to read).
  void readableScale(const std::string& tab) {
    auto scale = tethra({"scale", "5", "--tab", tab}, "scale-5-tab-" + tab);
    ASSERT_EQ(scale.exitCode(), 0) << scale.output() << scale.errors() << hostLog();
    ASSERT_NE(scale.output().find("kept for the app: its tabs open at scale 5"), std::string::npos) << scale.output();
  }
  // A new token in the Mac's configuration, as the owner's change in the host window writes it (the host stopped).
  void rotateToken() {
    const auto file = corvane::e2e::hostConfigFile(macHome);
    auto config = json::parse(fileText(file)).as_object();
    config["token"] = "corvane-" + std::string(config.at("token").as_string()).substr(8, 8) + "-rotated-0000000000000000";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << json::serialize(config);
  }
  // The device's saved Macs as the kit's store reads them from its defaults file.
  std::vector<tethra::MacEntry> savedMacs() const {
    auto defaults = platform::openFileDefaults(deviceHome / "Library" / "Preferences", "com.qorm.vorn.tethra");
    return defaults ? tethra::MacStore::load(*defaults) : std::vector<tethra::MacEntry>{};
  }
  std::string fingerprint() const { return *tethra::PairingLink::config(link)->fingerprint; }
  // The name `tethra` gives the Mac: this machine's, as a phone gives its own.
  // The name every hello of the kit gives.
  static std::string deviceName() { return "Mac"; }
};

// The kit's client in this process, on its own main strand.
struct InProcessDevice {
  boost::asio::io_context main;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard = boost::asio::make_work_guard(main);
  std::shared_ptr<tethra::MirrorClient> client = tethra::MirrorClient::make(main, tethra::ConnectionRole::main);
  // Its links' delivery threads may hold the client for a moment yet: it ends on `main` before that goes.
  ~InProcessDevice() { tethra::MirrorClient::letGo(client); }

  bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < giveUp) {
      main.restart();
      main.run_for(20ms);
    }
    return done();
  }
  // Lines of this client's log, without the stamp.
  std::string log() {
    tethra::ViewerLog::flush();
    return fileText(tethra::ViewerLog::filePath());
  }
};

TEST_F(TethraE2E, PairThenConnectAsAPhoneWould) {
  {
    auto asks = tethra({"pair", link}, "pair1");
    EXPECT_EQ(asks.exitCode(), 1);
    EXPECT_NE(asks.output().find("Add this Mac?"), std::string::npos) << asks.output();
    EXPECT_NE(asks.output().find("This link pairs a Mac at 127.0.0.1:" + std::to_string(port)), std::string::npos);
  }
  // On a terminal it asks and waits for the answer: no is nothing saved, yes pairs.
  auto onTerminal = [&](const std::string& answer, const std::string& name) {
    const auto input = deviceHome / (name + ".in");
    std::ofstream(input) << answer << "\n";
    return ProgramRun("/usr/bin/script", deviceHome,
                      {"-qec", std::string(VORN_TETHRA_PROGRAM) + " pair '" + link + "'", "/dev/null"}, name, {}, input);
  };
  {
    auto declined = onTerminal("n", "pair-no");
    EXPECT_EQ(declined.exitCode(), 1) << declined.output();
    EXPECT_NE(declined.output().find("Add? [y/N] "), std::string::npos) << declined.output();
    EXPECT_TRUE(savedMacs().empty());
  }
  {
    auto pairs = onTerminal("y", "pair-yes");
    EXPECT_EQ(pairs.exitCode(), 0) << pairs.output();
    EXPECT_NE(pairs.output().find("paired with the Mac at 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << pairs.output();
  }
  // The token is kept in the secret store, not in the defaults file.
  const auto defaults = fileText(deviceHome / "Library" / "Preferences" / "com.qorm.vorn.tethra.json");
  EXPECT_EQ(defaults.find(token()), std::string::npos);
  const auto saved = savedMacs();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].host, "127.0.0.1");
  EXPECT_EQ(saved[0].token, "");
  EXPECT_EQ(saved[0].hasConnected, false);

  auto connect = tethra({"connect", "--windows"}, "connect");
  EXPECT_EQ(connect.exitCode(), 0) << connect.errors();
  const auto out = connect.output();
  EXPECT_EQ(out.rfind("conectou via 127.0.0.1 · home network\n", 0), 0u) << out;
  EXPECT_NE(out.find("version: "), std::string::npos) << out;
  EXPECT_NE(out.find("tabs: "), std::string::npos) << out;
  EXPECT_NE(out.find("windows: 3\n  window 101: TextPad — Notes.txt"), std::string::npos) << out;
  EXPECT_EQ(savedMacs()[0].hasConnected, true);
  EXPECT_EQ(out.find(token()), std::string::npos);
  EXPECT_EQ(connect.errors().find(token()), std::string::npos);
  const auto log = deviceLog();
  EXPECT_NE(log.find("] conectou via 127.0.0.1 · home network"), std::string::npos) << log;
  EXPECT_EQ(log.find(token()), std::string::npos);
  // The host asked the device to prove its key, and the device did.
  EXPECT_TRUE(logShows("desafio da chave enviado")) << hostLog();
  EXPECT_TRUE(logShows("chave do aparelho provada")) << hostLog();
}

// Pairing asks the Mac once: a link whose token the Mac does not take (a
// stale link, or one with a character typed wrong) is a failed pairing that
// saves nothing.
TEST_F(TethraE2E, AStaleLinkIsRefusedAndNothingIsSaved) {
  auto config = *tethra::PairingLink::config(link);
  auto mistyped = config.token;
  mistyped.back() = mistyped.back() == '7' ? '8' : '7';
  for (const auto& token : {std::string("not-the-token"), mistyped}) {
    SCOPED_TRACE(token);
    // The Mac holds off a second wrong token for a second after the first.
    if (token == mistyped) std::this_thread::sleep_for(1500ms);
    const std::string wrong = "tethra://pair?host=127.0.0.1&port=" + std::to_string(port) + "&token=" + token +
                              "&fp=" + *config.fingerprint;
    auto refused = tethra({"pair", wrong, "--yes"}, "refused");
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_EQ(refused.errors(),
              "tethra: the Mac refused this device (token inválido) · the link may be mistyped or stale: copy it "
              "again, or get a new one from the Mac (--pairing-link), and pair with it\n");
    EXPECT_EQ(refused.output().find("paired"), std::string::npos) << refused.output();
    EXPECT_TRUE(savedMacs().empty());
  }
}

TEST_F(TethraE2E, AWrongTokenIsRefused) {
  auto config = *tethra::PairingLink::config(link);
  // A device paired before the Mac's token changed is refused when it connects.
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  host.reset();
  rotateToken();
  startHost({});
  auto connect = tethra({"connect"}, "connect");
  EXPECT_EQ(connect.exitCode(), 1);
  // One line on standard error: why, and what to do next.
  EXPECT_EQ(connect.errors(),
            "tethra: token inválido · pair again with a new link from the Mac (tethra pair <link> --yes)\n");
  EXPECT_NE(deviceLog().find("rodada(s) sem conexão · recusa true"), std::string::npos) << deviceLog();
  // A refusal settles at once: one round, and the card says why.
  EXPECT_NE(connect.output().find("What might be wrong\n- Your Mac doesn’t recognize this device\n"
                                  "  The pairing was removed or changed on the Mac. Pair this device again to reach it.\n"
                                  "  [Pair Again]\n"),
            std::string::npos)
      << connect.output();
  EXPECT_EQ(deviceLog().find("2 rodada(s) sem conexão"), std::string::npos);

  InProcessDevice device;
  device.client->connect("127.0.0.1", port, "not-the-token", config.fingerprint);
  ASSERT_TRUE(device.runUntil([&] { return !device.client->isConnecting(); }));
  EXPECT_EQ(device.client->lastError(), "token inválido");
  EXPECT_EQ(device.client->lastRoundMacAnswer(), "token inválido");
  EXPECT_TRUE(device.client->lastRoundRefused());
  EXPECT_FALSE(device.client->lastRoundMetOtherCertificate());
}

// Anyone holding the token can say hello with made-up device ids; those that
// never prove a device key only pass through the Mac's list of devices, so
// they never keep the owner's next device out, before or after a new token.
TEST_F(TethraE2E, MadeUpDeviceIdsNeverKeepTheOwnersNewDeviceOut) {
  auto madeUp = [&](const std::string& withToken, const std::string& stem) {
    std::vector<std::string> answers(300);
    std::vector<std::future<void>> lanes;
    for (int lane = 0; lane < 4; ++lane)
      lanes.push_back(std::async(std::launch::async, [&, lane] {
        for (int i = lane; i < 300; i += 4) {
          corvane::e2e::TlsDevice d(port);
          d.send({{"type", "hello"}, {"token", withToken}, {"device", "x"}, {"deviceId", stem + std::to_string(i)},
                  {"protocol", 4}, {"screenWidth", 390}, {"screenHeight", 844}});
          answers[std::size_t(i)] = d.readType("auth_ok") ? "auth_ok" : "refused";
        }
      }));
    for (auto& l : lanes) l.get();
    return std::count(answers.begin(), answers.end(), "auth_ok");
  };
  auto pairsAndConnects = [&](const fs::path& device, const std::string& withLink, const std::string& name) {
    ProgramRun paired(VORN_TETHRA_PROGRAM, device, {"pair", withLink, "--yes"}, name + "-pair");
    EXPECT_EQ(paired.exitCode(), 0) << paired.errors();
    EXPECT_NE(paired.output().find("paired with the Mac at 127.0.0.1"), std::string::npos) << paired.output();
    ProgramRun connected(VORN_TETHRA_PROGRAM, device, {"connect"}, name + "-connect");
    EXPECT_EQ(connected.exitCode(), 0) << connected.errors() << hostLog();
  };
  const auto ipad = corvane::e2e::freshFolder(deviceHome.filename().string() + "-ipad");
  const auto phone = corvane::e2e::freshFolder(deviceHome.filename().string() + "-phone");
  const auto other = corvane::e2e::freshFolder(deviceHome.filename().string() + "-other");
  const std::string firstLink = link;

  // The owner's proof is seen in the Mac's stored list: after 300 hellos from this one address,
  // its hello lines are left out of the log.
  auto provenStored = [&](std::size_t count) {
    for (int i = 0; i < 400; ++i) {
      auto defaults = platform::openFileDefaults(macHome / "Library" / "Preferences", "com.qorm.vorn.host");
      const auto stored = defaults ? defaults->data(corvane::PairedDevice::defaultsKey) : std::nullopt;
      const auto list = stored ? corvane::PairedDeviceList::fromBytes(std::string_view(
                                     reinterpret_cast<const char*>(stored->data()), stored->size()))
                               : std::nullopt;
      if (list && corvane::PairedDeviceList::provenCount(*list) == count) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };

  EXPECT_EQ(madeUp(token(), "made-up-"), 300) << hostLog();
  pairsAndConnects(deviceHome, link, "owner");
  EXPECT_TRUE(provenStored(1)) << hostLog();

  // The owner changes the Mac's token: the made-up ids are forgotten, the proven device is kept.
  host.reset();
  rotateToken();
  startHost({});
  ASSERT_EQ(pairingLink(), 0);
  ASSERT_NE(link, firstLink);
  EXPECT_EQ(madeUp(token(), "again-"), 300) << hostLog();
  pairsAndConnects(ipad, link, "ipad");
  pairsAndConnects(phone, link, "phone");
  // The old link is stale: refused, and nothing is saved on that device.
  ProgramRun stale(VORN_TETHRA_PROGRAM, other, {"pair", firstLink, "--yes"}, "stale");
  EXPECT_EQ(stale.exitCode(), 1);
  EXPECT_NE(stale.errors().find("the Mac refused this device (token inválido)"), std::string::npos) << stale.errors();

  host->signalProgram(SIGTERM);
  ASSERT_TRUE(host->wait(30s));
  auto defaults = platform::openFileDefaults(macHome / "Library" / "Preferences", "com.qorm.vorn.host");
  ASSERT_TRUE(defaults);
  const auto stored = defaults->data(corvane::PairedDevice::defaultsKey);
  ASSERT_TRUE(stored);
  auto list = corvane::PairedDeviceList::fromBytes(
      std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size()));
  ASSERT_TRUE(list);
  EXPECT_EQ(corvane::PairedDeviceList::provenCount(*list), 3u) << "the owner's three devices";
  EXPECT_LE(list->size(), 3 + corvane::PairedDeviceList::maxUnproven);
  for (const auto& d : *list) EXPECT_EQ(d.id.rfind("made-up-", 0), std::string::npos) << d.id;
  for (const auto& folder : {ipad, phone, other}) fs::remove_all(folder);
}

TEST_F(TethraE2E, PairingOneMacAgainKeepsOneRecord) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair1").exitCode(), 0);
  auto again = tethra({"pair", link, "--yes"}, "pair2");
  EXPECT_EQ(again.exitCode(), 0);
  EXPECT_NE(again.output().find("already paired with 127.0.0.1"), std::string::npos) << again.output();
  // The same Mac reached at another address: folded into the saved record.
  std::string moved = link;
  moved.replace(moved.find("host=127.0.0.1"), 14, "host=localhost");
  ASSERT_EQ(tethra({"pair", moved, "--yes"}, "pair3").exitCode(), 0);
  const auto saved = savedMacs();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].host, "localhost");
  EXPECT_NE(std::find(saved[0].hosts.begin(), saved[0].hosts.end(), "127.0.0.1"), saved[0].hosts.end());
  EXPECT_TRUE(saved[0].addedByLink);
  auto list = tethra({"macs"}, "macs");
  ASSERT_EQ(list.exitCode(), 0);
  EXPECT_EQ(list.output(), "* 1. localhost · localhost:" + std::to_string(port) + " · link\n");
  EXPECT_EQ(list.output().find(token()), std::string::npos);

  auto route = tethra({"route", "relay"}, "route");
  ASSERT_EQ(route.exitCode(), 0);
  EXPECT_EQ(route.output(), "route: Wendrel Relay\n");
  auto shown = tethra({"route"}, "route2");
  ASSERT_EQ(shown.exitCode(), 0);
  EXPECT_EQ(shown.output(), "route: Wendrel Relay\n");
  EXPECT_EQ(tethra({"macs", "use", "2"}, "use").exitCode(), 2);
  auto use = tethra({"macs", "use", "1"}, "use1");
  ASSERT_EQ(use.exitCode(), 0);
  EXPECT_EQ(use.output(), "active: localhost\n");
  EXPECT_EQ(savedMacs()[0].id, [&] {
    auto defaults = platform::openFileDefaults(deviceHome / "Library" / "Preferences", "com.qorm.vorn.tethra");
    return tethra::MacStore::activeId(*defaults).value_or("");
  }());
}

TEST_F(TethraE2E, AMacThatStaysSilentGetsTheUnreachableCard) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  host->kill();
  host.reset();
  auto connect = tethra({"connect"}, "connect");
  EXPECT_EQ(connect.exitCode(), 1);
  // The card is the output; standard error has the one line of what to do.
  const auto errors = connect.output();
  const auto errorLines = connect.errors();
  EXPECT_EQ(std::count(errorLines.begin(), errorLines.end(), '\n'), 1) << errorLines;
  // This machine's own path decides whether the device counts as offline.
  boost::asio::io_context io;
  tethra::InternetPath path;
  path.watch(io);
  for (int i = 0; i < 200 && path.reports() == 0; ++i) io.run_for(10ms);
  path.stop();
  if (!path.online()) {
    EXPECT_NE(errors.find("What might be wrong\n- This device has no internet\n"), std::string::npos) << errors;
    return;
  }
  EXPECT_NE(deviceLog().find("3 rodada(s) sem conexão"), std::string::npos) << deviceLog();
  EXPECT_NE(errors.find("What might be wrong\n"
                        "- Your Mac is asleep or turned off\n"
                        "  Wake it or turn it on. A MacBook with its lid closed sleeps, unless it’s plugged in with an "
                        "external display.\n"
                        "- Your Mac has no internet\n"
                        "  Check that the Mac is on Wi‑Fi or Ethernet and can open a web page.\n"
                        "- Wendrel Host isn’t running\n"
                        "  Open Wendrel Host on the Mac. It stays in the menu bar so this device can reach it.\n"),
            std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("[Restart Wendrel Host]"), std::string::npos);
  // The Mac is this machine (the link names its addresses): the line names what starts its host, from the
  // project's folder, wherever the clone lies.
  EXPECT_NE(errorLines.find(" · the Mac is this machine: start its host with scripts/run-host.sh\n"), std::string::npos)
      << errorLines;
}

// Another link of the same device joins while the first shows a tab at rest:
// the keyframe the join asks for is at the stream's settings, and the sharp
// resting picture follows it again, for the first link's screen too.
TEST_F(TethraE2E, AJoiningLinkOfTheDeviceLeavesTheTabItShowsSharpAgain) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  ASSERT_EQ(tethra({"tab", "101", "--png", (deviceHome / "a.png").string()}, "tab").exitCode(), 0) << hostLog();
  const std::string rest = "IDR: aba 1 · motivo descanso nítido";
  // The join's keyframe: its reasons may hold another that came with it ("motivo pedido + hello").
  const std::regex joined(R"(IDR: aba 1 · motivo [^\n]*\bhello\b)");
  auto watch = tethra({"watch", "1", "--seconds", "12"}, "watch");
  // The watch's link shows the tab; its window rests, and the sharp picture comes.
  ASSERT_TRUE(logShows(rest, 10s, occurrences(hostLog(), rest) + 1)) << hostLog();
  const auto before = hostLog().size();
  ASSERT_EQ(tethra({"connect"}, "connect").exitCode(), 0);
  // The join's own keyframe, then the sharp picture after it, within a second or two of rest.
  bool sharpAgain = false;
  std::size_t joinedAt = std::string::npos;
  for (int i = 0; i < 50 && !sharpAgain; ++i) {
    const auto log = hostLog();
    std::smatch m;
    const auto from = log.cbegin() + std::ptrdiff_t(std::min(before, log.size()));
    joinedAt = std::regex_search(from, log.cend(), m, joined) ? std::size_t(m[0].first - log.cbegin()) : std::string::npos;
    sharpAgain = joinedAt != std::string::npos && log.find(rest, joinedAt) != std::string::npos;
    if (!sharpAgain) std::this_thread::sleep_for(200ms);
  }
  ASSERT_NE(joinedAt, std::string::npos) << hostLog();
  EXPECT_TRUE(sharpAgain) << hostLog();
  EXPECT_EQ(watch.exitCode(), 0) << watch.errors();
}

// Every place the device's browser offers is a folder of a fresh stand-in Mac, as of a Mac.
TEST_F(TethraE2E, EveryPlaceTheBrowserOffersIsAFolderOfAFreshMac) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto places = tethra({"places"}, "places");
  ASSERT_EQ(places.exitCode(), 0) << places.errors();
  std::istringstream lines(places.output());
  int folders = 0;
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("  ~/");
    if (at == std::string::npos) continue;
    const auto path = line.substr(at + 2);
    auto ls = tethra({"ls", path}, "ls-" + std::to_string(++folders));
    EXPECT_EQ(ls.exitCode(), 0) << path << ": " << ls.errors();
  }
  EXPECT_GE(folders, 3) << places.output();
  for (const char* name : {"Desktop", "Documents", "Downloads"}) EXPECT_TRUE(fs::is_directory(macHome / name)) << name;
}

TEST_F(TethraE2E, TwoICloudEntriesOfOneMacStampTheSavedRecord) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto store = platform::openFolderKeyValueStore(deviceHome / "Library" / "Mobile Documents" / "com.qorm.vorn.kvs");
  ASSERT_TRUE(store);
  const std::string machine = "00112233445566778899AABBCCDDEEFF";
  auto entry = [&](const std::string& tok, int64_t entryPort, const std::string& id, const char* at) {
    json::object o{{"token", tok},   {"port", entryPort},   {"hosts", json::array{"127.0.0.1"}},
                   {"name", "Studio"}, {"model", "Mac14,3"}, {"machine", id},
                   {"publishedAt", at}, {"fingerprint", fingerprint()}, {"tunnel", "hmac1"}};
    return platform::StoredValue::bytes(json::serialize(o));
  };
  // The Mac set up again left its older entry behind under another key.
  ASSERT_FALSE(store->set("vorn.pair.OLD", entry("an-older-token", port, machine, "2026-01-05T10:00:00Z")));
  ASSERT_FALSE(store->set("vorn.pair.NEW", entry(token(), port, machine, "2026-01-05T11:00:00Z")));
  ASSERT_FALSE(store->set("vorn.pair.FAR", entry("far-token", 70000, std::string(32, 'e'), "2026-01-05T11:00:00Z")));

  auto look = tethra({"macs", "import-icloud"}, "look");
  EXPECT_EQ(look.exitCode(), 0) << look.errors();
  const auto out = look.output();
  const std::string studio = "Studio at 127.0.0.1:" + std::to_string(port);
  EXPECT_NE(out.find("replaced: " + studio + " by " + studio + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("kept: " + studio + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("dropped: 1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("undecided"), std::string::npos) << out;
  EXPECT_EQ(savedMacs()[0].machine, std::nullopt) << "looking changes nothing";

  auto apply = tethra({"macs", "import-icloud", "--apply"}, "apply");
  EXPECT_EQ(apply.exitCode(), 0) << apply.errors();
  EXPECT_NE(apply.output().find("stamped: 127.0.0.1\n"), std::string::npos) << apply.output();
  EXPECT_NE(apply.output().find("not saved: Studio at 127.0.0.1:70000 names port 70000, outside 1 to 65535\n"),
            std::string::npos)
      << apply.output();
  for (const auto& secret : {token(), std::string("an-older-token"), std::string("far-token")})
    EXPECT_EQ(apply.output().find(secret), std::string::npos);
  const auto saved = savedMacs();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].machine, "00112233445566778899aabbccddeeff");
  EXPECT_EQ(saved[0].model, "Mac14,3");
  EXPECT_EQ(saved[0].publishedAt, corvane::IsoDate::parseInternet("2026-01-05T11:00:00Z"));
  EXPECT_EQ(saved[0].tunnelAuth, "hmac1");
  EXPECT_FALSE(saved[0].fromICloud);
}

TEST_F(TethraE2E, AnotherCertificateIsNoticed) {
  InProcessDevice device;
  device.client->connect("127.0.0.1", port, token(), std::string(64, 'a'));
  ASSERT_TRUE(device.runUntil([&] { return !device.client->isConnecting(); }));
  EXPECT_FALSE(device.client->isConnected());
  EXPECT_TRUE(device.client->lastRoundMetOtherCertificate());
  EXPECT_NE(device.log().find("[" + device.client->tag() +
                              "] alcance · o Mac respondeu com outro certificado · a impressão não é a do pareamento"),
            std::string::npos);
}

TEST_F(TethraE2E, TheHostDyingMidLinkIsALostConnection) {
  InProcessDevice device;
  device.client->connect("127.0.0.1", port, token(), fingerprint());
  ASSERT_TRUE(device.runUntil([&] { return device.client->isConnected(); })) << device.client->lastError().value_or("");
  host->kill();
  ASSERT_TRUE(device.runUntil([&] { return !device.client->isConnected(); }));
  ASSERT_TRUE(device.client->lastError());
  EXPECT_TRUE(device.client->offlineSince());
  // The drop is logged with its reason. The client may already have begun its next round to the Mac,
  // whose failure ("Connection refused") then stands as the last error: the line keeps the drop's.
  const auto log = device.log();
  const std::string dropped = "[" + device.client->tag() + "] caiu: ";
  const auto at = log.find(dropped);
  ASSERT_NE(at, std::string::npos) << log;
  const auto reason = log.substr(at + dropped.size(), log.find('\n', at) - at - dropped.size());
  EXPECT_FALSE(reason.empty()) << log;
}

TEST_F(TethraE2E, AMacWhoseOwnerIsNotSignedInKeepsDevicesAccountless) {
  auto scene = json::parse(fileText(fs::path(VORN_SOURCE_DIR) / "platform" / "scenes" / "default.json")).as_object();
  scene["assistantSignedIn"] = false;
  const auto sceneFile = macHome / "signed-out.json";
  std::ofstream(sceneFile, std::ios::binary) << json::serialize(scene);
  startHost({"VORN_SIM_SCENE=" + sceneFile.string()});
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  // The device is signed in to the owner's account, in its own secret store.
  tethra::KitSecrets::install(
      platform::openFileSecretStore(deviceHome / "Library" / "Application Support" / "Vorn" / "Keychain"));
  ASSERT_TRUE(tethra::KeychainAppAccountStore::write({"vorn_DEVICE-ACCOUNT-SECRET", "https://cloud.example"}));
  tethra::KitSecrets::install(nullptr);
  auto connect = tethra({"connect", "--windows"}, "connect");
  EXPECT_EQ(connect.exitCode(), 0) << connect.errors();
  const auto out = connect.output();
  EXPECT_EQ(out.find("SECRET"), std::string::npos);
  EXPECT_EQ(deviceLog().find("SECRET"), std::string::npos);
  // A Mac added from a pairing link cannot be signed in from here: the owner is told where to do it.
  EXPECT_NE(out.find("note: This Mac needs your Wendrel account. Sign it in from App Settings › My Account."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("capabilities: \n"), std::string::npos) << out;
  EXPECT_NE(out.find("windows: 0"), std::string::npos) << out;
  EXPECT_TRUE(logShows("este Mac ainda não tem conta Wendrel")) << hostLog();
}

std::string printedTab(const std::string& out);

// The main road: a phone pairs, opens a Mac window as a tab and sees its picture.
TEST_F(TethraE2E, TabSavesTheFirstDecodedPictureOfAMacWindow) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  const auto file = deviceHome / "notes.png";
  auto tab = tethra({"tab", "101", "--png", file.string()}, "tab");
  ASSERT_EQ(tab.exitCode(), 0) << tab.output() << tab.errors() << hostLog();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  // The window is fitted to the phone's screen, so the picture takes the
  // phone's tall shape; its text area grows with it and fills the middle of
  // the picture, and TextPad's paper colour (#f4efe6) shows below the status
  // line at the bottom.
  EXPECT_GT(image.height, image.width) << image.width << "x" << image.height;
  EXPECT_GE(image.width, 400u);
  const uint8_t* middle = &rgb[(std::size_t(image.height) / 2 * image.width + image.width / 2) * 3];
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(middle[i], 0xff, 10) << "channel " << i;
  const uint8_t* paper = &rgb[(std::size_t(image.height - 3) * image.width + image.width / 2) * 3];
  EXPECT_NEAR(paper[0], 0xf4, 10);
  EXPECT_NEAR(paper[1], 0xef, 10);
  EXPECT_NEAR(paper[2], 0xe6, 10);
  EXPECT_TRUE(logShows("abrir 'TextPad':")) << hostLog();
  EXPECT_NE(tab.output().find("tab 1\nsaved 1206x2450 to "), std::string::npos) << tab.output();
  // Nothing is saved for the app, so its tab opens at the standard scale, 2: the Mac lays the
  // window out 1512 points wide (its base of 3024 halved), and no other scale follows.
  EXPECT_TRUE(logShows("'TextPad' pedi 1512x")) << hostLog();
  EXPECT_EQ(occurrences(hostLog(), "aba 1 em "), 0u) << hostLog();

  // Scale 5 is as readable as a picture that fills the phone's area gets: the
  // window is laid out at two pixels a point, so the note's first lines
  // ("Shopping list", with its descenders, and "milk") are 16 and 13 px high
  // or more (at scale 2 they are less than half as high). A text line is a run
  // of rows with dark pixels in the text's column below the title bar (whose
  // green button reads as dark in a sharp picture); runs of one or two rows are
  // the caret and rules.
  auto readable = tethra({"scale", "5", "--tab", "1"}, "scale-readable");
  ASSERT_EQ(readable.exitCode(), 0) << readable.output() << readable.errors();
  EXPECT_NE(readable.output().find(": scale 5 · kept for the app: its tabs open at scale 5"), std::string::npos)
      << readable.output();
  EXPECT_NE(readable.output().find("tab 1: pictures 1206x2450\n"), std::string::npos) << readable.output();
  auto atFive = tethra({"tab", "101", "--png", file.string()}, "tab-readable");
  ASSERT_EQ(atFive.exitCode(), 0) << atFive.errors();
  EXPECT_NE(atFive.output().find("tab 1\nsaved 1206x2450 to "), std::string::npos) << atFive.output();
  image = png_image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
  image.format = PNG_FORMAT_RGB;
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  std::vector<int> lines;
  int run = 0;
  for (unsigned y = 45; y < std::min(image.height, 300u); ++y) {
    bool dark = false;
    for (unsigned x = 12; x < std::min(image.width, 400u) && !dark; ++x) {
      const uint8_t* px = &rgb[(std::size_t(y) * image.width + x) * 3];
      dark = px[0] + px[1] + px[2] < 300;
    }
    if (dark) {
      ++run;
    } else {
      if (run > 2) lines.push_back(run);
      run = 0;
    }
  }
  ASSERT_GE(lines.size(), 2u) << file;
  EXPECT_GE(lines[0], 16) << file;
  EXPECT_GE(lines[1], 13) << file;

  // The Mac's welcome names its native base, so every one of the ten scales reaches it (without it a
  // device sends at most 4).
  auto larger = tethra({"scale", "9", "--tab", "1"}, "scale");
  ASSERT_EQ(larger.exitCode(), 0) << larger.output() << larger.errors();
  EXPECT_NE(larger.output().find(R"("action":"scale","tabId":1,"scale":9)"), std::string::npos) << larger.output();
  EXPECT_TRUE(logShows("aba 1 em 9x")) << hostLog();
  // It says what it changed: the scale is kept for the app, and the pictures it gives.
  EXPECT_NE(larger.output().find(": scale 9 · kept for the app: its tabs open at scale 9"), std::string::npos)
      << larger.output();
  std::smatch size;
  const std::string said = larger.output();
  ASSERT_TRUE(std::regex_search(said, size, std::regex("tab 1: pictures ([0-9]+)x([0-9]+)\n"))) << said;
  EXPECT_LT(std::stoi(size[1]), 1206) << said;
  const std::string atNine = "saved " + size[1].str() + "x" + size[2].str() + " to ";
  // The next tab of the app opens at it, and so does a new tab of the app once the old one is closed.
  auto kept = tethra({"tab", "101", "--png", file.string()}, "tab-kept");
  ASSERT_EQ(kept.exitCode(), 0) << kept.errors();
  EXPECT_NE(kept.output().find(atNine), std::string::npos) << kept.output() << said;
  ASSERT_EQ(tethra({"tab", "close", "1"}, "close").exitCode(), 0);
  auto reopened = tethra({"tab", "101", "--png", file.string()}, "tab-reopened");
  ASSERT_EQ(reopened.exitCode(), 0) << reopened.errors();
  EXPECT_NE(reopened.output().find(atNine), std::string::npos) << reopened.output() << said;
  const auto tabNow = printedTab(reopened.output());
  // Set back to the standard scale, the app keeps no setting: its tabs stay at scale 2.
  auto back = tethra({"scale", "2", "--tab", tabNow}, "scale-back");
  ASSERT_EQ(back.exitCode(), 0) << back.errors();
  EXPECT_NE(back.output().find(": scale 2 · the app's tabs open at scale 2 again"), std::string::npos)
      << back.output();
  const auto rescaled = occurrences(hostLog(), "x → janela ");
  auto again = tethra({"tab", "101", "--png", file.string()}, "tab-again");
  ASSERT_EQ(again.exitCode(), 0) << again.errors();
  EXPECT_NE(again.output().find("saved 1206x2450 to "), std::string::npos) << again.output();
  EXPECT_EQ(occurrences(hostLog(), "x → janela "), rescaled) << hostLog();
}

// How far right the window's last line of text reaches in a picture `tab` saved:
// the last column, in the rows of the lowest line below the title bar, holding a
// dark pixel (text, not paper or the codec's soft edges); -1 when the file
// cannot be read or shows no text.
int lastLineEnd(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return -1;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return -1;
  auto darkEnd = [&](unsigned y) {
    int end = -1;
    for (unsigned x = 12; x + 30 < image.width; ++x) {
      const uint8_t* px = &rgb[(std::size_t(y) * image.width + x) * 3];
      if (px[0] + px[1] + px[2] < 300) end = int(x);
    }
    return end;
  };
  int bottom = -1;
  for (unsigned y = 45; y < std::min(image.height, 400u); ++y)
    if (darkEnd(y) >= 0) bottom = int(y);
  if (bottom < 0) return -1;
  int end = -1;
  for (int y = std::max(45, bottom - 12); y <= bottom; ++y) end = std::max(end, darkEnd(unsigned(y)));
  return end;
}

// A script that types and then looks: each `text` returns once the Mac has taken
// the input, and the `tab` that follows saves a fresh picture of the window, with
// the typed word in it, round after round (not the picture from before the typing).
// Every `tab` saves the first picture of its own link to the tab, which opens on
// the rest refresh's encoding: the pictures compared are of one kind.
TEST_F(TethraE2E, TextTypedThroughTethraShowsInTheNextTabPicture) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  const auto first = deviceHome / "before.png";
  ASSERT_EQ(tethra({"tab", "101", "--png", first.string()}, "tab-opened").exitCode(), 0);
  ASSERT_NO_FATAL_FAILURE(readableScale("1"));
  ASSERT_EQ(tethra({"tab", "101", "--png", first.string()}, "tab0").exitCode(), 0);
  int before = lastLineEnd(first);
  ASSERT_GT(before, 0) << first;
  for (const std::string word : {"Quokka", "WWWWWWWW", "MMMMMMMM"}) {
    auto text = tethra({"text", " " + word, "--window", "101"}, "text-" + word);
    ASSERT_EQ(text.exitCode(), 0) << text.output() << text.errors();
    const auto file = deviceHome / (word + ".png");
    auto tab = tethra({"tab", "101", "--png", file.string()}, "tab-" + word);
    ASSERT_EQ(tab.exitCode(), 0) << word << ": " << tab.output() << tab.errors() << hostLog();
    // The typed word lengthens the last line by well over five pixels a letter at
    // the phone's scale; the same picture encoded again ends where it did.
    const int after = lastLineEnd(file);
    EXPECT_GT(after, before + 5 * int(word.size())) << word << ": the last line ended at x " << before << ", now at x "
                                                    << after << "\n" << hostLog();
    before = after;
  }
}

// Words typed through `tethra` read back, with the host's text reader, from the
// picture of the window's tab shown anew: a new tab of the app opens and takes
// the scale kept for it, and `tab` saves a picture sharp enough to read at that
// scale, not a blur that sharpens a second later.
TEST_F(TethraE2E, WordsTypedThroughTethraReadInTheTabsFirstPicture) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  ASSERT_EQ(tethra({"tab", "101", "--png", (deviceHome / "opened.png").string()}, "opened").exitCode(), 0);
  ASSERT_NO_FATAL_FAILURE(readableScale("1"));
  auto text = tethra({"text", " Quokka Meadow", "--window", "101"}, "text");
  ASSERT_EQ(text.exitCode(), 0) << text.output() << text.errors();
  // Closed, the window's tab is gone: the next `tab` shows the window anew.
  auto closed = tethra({"tab", "close", "1"}, "close");
  ASSERT_EQ(closed.exitCode(), 0) << closed.output() << closed.errors();
  ASSERT_EQ(closed.output(), "closed tab 1\n");
  const auto file = deviceHome / "typed.png";
  auto tab = tethra({"tab", "101", "--png", file.string()}, "tab");
  ASSERT_EQ(tab.exitCode(), 0) << tab.output() << tab.errors();
  const auto picture = corvane::e2e::readPng(file);
  ASSERT_TRUE(picture) << file;
  const auto read = corvane::e2e::textIn(*picture);
  EXPECT_NE(read.find("Shopping list"), std::string::npos) << read;
  EXPECT_NE(read.find("bread Quokka Meadow"), std::string::npos) << read << hostLog();
  // That picture is the window's at rest, encoded as a resting picture's refresh.
  EXPECT_TRUE(logShows("QP ≤ 20")) << hostLog();
}

std::string printedTab(const std::string& out);

// One-character keys type their characters into the focused field, as a Mac's
// keyboard does: a space, a capital with shift, letters and digits, each sent
// by `tethra key`, read back from the tab's next picture after TextPad's text.
TEST_F(TethraE2E, OneCharacterKeysTypeIntoTheFocusedField) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  const auto shot = deviceHome / "opened.png";
  auto opened = tethra({"tab", "101", "--png", shot.string()}, "opened");
  ASSERT_EQ(opened.exitCode(), 0) << opened.errors();
  ASSERT_EQ(printedTab(opened.output()), "1") << opened.output();
  ASSERT_NO_FATAL_FAILURE(readableScale("1"));
  // The caret after the last key stands apart from it, so that the text reader reads the digits as such.
  const std::vector<std::vector<std::string>> keys = {{"space"}, {"Z", "--mod", "shift"}, {"e"}, {"b"}, {"r"},
                                                      {"a"},     {"space"},               {"4"}, {"2"}, {"space"}};
  for (const auto& key : keys) {
    std::vector<std::string> args{"key"};
    args.insert(args.end(), key.begin(), key.end());
    args.insert(args.end(), {"--tab", "1"});
    auto pressed = tethra(args, "key-" + std::to_string(&key - keys.data()));
    ASSERT_EQ(pressed.exitCode(), 0) << key[0] << ": " << pressed.output() << pressed.errors();
  }
  ASSERT_EQ(tethra({"tab", "close", "1"}, "close").exitCode(), 0);
  const auto file = deviceHome / "keys.png";
  auto tab = tethra({"tab", "101", "--png", file.string()}, "tab");
  ASSERT_EQ(tab.exitCode(), 0) << tab.output() << tab.errors();
  const auto picture = corvane::e2e::readPng(file);
  ASSERT_TRUE(picture) << file;
  const auto read = corvane::e2e::textIn(*picture);
  EXPECT_NE(read.find("bread Zebra 42"), std::string::npos) << read << hostLog();
}

// A flag whose value is left off is refused before anything is sent, and a
// window's number given where a tab's is asked names the tab that shows it.
TEST_F(TethraE2E, ASwallowedFlagIsRefusedAndAWindowsNumberNamesItsTab) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto opened = tethra({"tab", "101", "--png", (deviceHome / "pad.png").string()}, "opened");
  ASSERT_EQ(opened.exitCode(), 0) << opened.errors();
  ASSERT_EQ(printedTab(opened.output()), "1") << opened.output();

  const auto before = hostLog().size();
  auto typed = tethra({"text", "hello", "--tab"}, "typed");
  EXPECT_EQ(typed.exitCode(), 2);
  EXPECT_EQ(typed.errors(), "tethra: --tab is missing its value · usage: tethra key NAME [--mod cmd,shift] | text "
                            "TEXT [--window W | --tab T]\n");
  EXPECT_EQ(typed.output(), "");
  EXPECT_EQ(hostLog().find(" conectou", before), std::string::npos) << "nothing reached the Mac";

  auto watched = tethra({"watch", "101", "--seconds", "1"}, "watch-window");
  EXPECT_EQ(watched.exitCode(), 1);
  EXPECT_EQ(watched.errors(),
            "tethra: the Mac lists no tab 101 for this device, but window 101 is its tab 1 \u00B7 tethra watch 1\n");
  auto driven = tethra({"text", "x", "--tab", "101"}, "text-window");
  EXPECT_EQ(driven.exitCode(), 1);
  EXPECT_EQ(driven.errors(),
            "tethra: the Mac lists no tab 101 for this device, but window 101 is its tab 1 \u00B7 --tab 1\n");
  EXPECT_EQ(driven.output().find(R"("kind":"text")"), std::string::npos) << driven.output();
  // A number that is neither keeps the plain line.
  auto unknown = tethra({"watch", "97", "--seconds", "1"}, "watch-unknown");
  EXPECT_EQ(unknown.exitCode(), 1);
  EXPECT_EQ(unknown.errors(), "tethra: the Mac lists no tab 97 for this device \u00B7 run tethra connect for its tabs\n");
}

// Every command line is read whole before anything reaches the Mac: a flag the
// command does not take, a modifier the Mac does not know, a word left off or
// one too many is named (with the right one when it is a slip) and fails with 2,
// and the Mac hears nothing of it, not even the link that would bring a tab forward.
TEST_F(TethraE2E, EveryArgumentIsCheckedBeforeAnythingIsSent) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto opened = tethra({"tab", "101", "--png", (deviceHome / "pad.png").string()}, "opened");
  ASSERT_EQ(opened.exitCode(), 0) << opened.errors();
  ASSERT_EQ(printedTab(opened.output()), "1") << opened.output();
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string help = " · run tethra help ";
  const std::vector<Case> cases = {
      {{"key", "a", "--mod", "hyper", "--tab", "1"},
       "tethra: no modifier \"hyper\" · the modifiers are cmd, shift, option, control and fn\n"},
      {{"key", "a", "--mod", "cmd,shfit", "--tab", "1"},
       "tethra: no modifier \"shfit\" · did you mean shift? the modifiers are cmd, shift, option, control and fn\n"},
      {{"connect", "--windws"},
       "tethra: connect has no flag --windws · did you mean --windows? run tethra help connect for its usage\n"},
      {{"connect", "--bogus"},
       "tethra: connect has no flag --bogus · its flags are --windows; run tethra help connect for its usage\n"},
      {{"watch", "1", "--second", "1"},
       "tethra: watch has no flag --second · did you mean --seconds? run tethra help watch for its usage\n"},
      {{"keyframe", "--now"}, "tethra: keyframe has no flag --now · it takes none; run tethra help keyframe for its usage\n"},
      {{"key", "--tab", "1"}, "tethra: key needs NAME" + help + "key for its usage\n"},
      {{"text"}, "tethra: text needs TEXT" + help + "text for its usage\n"},
      {{"text", "two", "words", "--tab", "1"},
       "tethra: text takes 1 word after its name, not 2 (put the text in quotes)" + help + "text for its usage\n"},
      {{"tap", "10"}, "tethra: tap needs Y" + help + "tap for its usage\n"},
      {{"tap", "x", "y", "--tab", "1"}, "tethra: tap takes a number for X, not \"x\"" + help + "tap for its usage\n"},
      {{"tap", "10", "20", "--tab", "one"},
       "tethra: tap takes a whole number after --tab, not \"one\"" + help + "tap for its usage\n"},
      {{"drag", "1", "2", "3"}, "tethra: drag needs Y2" + help + "drag for its usage\n"},
      {{"stay-awake", "maybe"}, "tethra: stay-awake takes on|off, not \"maybe\"" + help + "stay-awake for its usage\n"},
      {{"menus"}, "tethra: menus needs whose menus: --tab T, --window W or --app BUNDLE" + help + "menus for its usage\n"},
      {{"tab", "101"},
       "tethra: tab 101 needs --png FILE, the file the window's picture is saved to · usage: tethra tab <windowId> --png "
       "FILE\n"},
      {{"tab", "1o1", "--png", "x.png"},
       "tethra: tab takes a window's number, not \"1o1\" · usage: tethra tab <windowId> --png FILE\n"},
      {{"tab", "close"}, "tethra: tab close needs the number of the tab to close · usage: tethra tab close <tab>\n"},
      {{"watch", "1x"}, "tethra: watch takes a tab's number, not \"1x\" · usage: tethra watch <tab> [--seconds N] "
                        "[--png FILE]   (N whole seconds, 1 to 3600)\n"},
  };
  const auto links = occurrences(hostLog(), " conectou");
  const auto before = hostLog().size();
  for (const auto& c : cases) {
    const auto name = "wrong-" + std::to_string(&c - cases.data());
    auto run = tethra(c.args, name);
    EXPECT_EQ(run.exitCode(), 2) << c.args[0] << ": " << run.output() << run.errors();
    EXPECT_EQ(run.errors(), c.error) << c.args[0];
    EXPECT_EQ(run.output(), "") << c.args[0];
  }
  EXPECT_EQ(occurrences(hostLog(), " conectou"), links) << hostLog().substr(before);
  EXPECT_EQ(hostLog().find("tecla", before), std::string::npos) << hostLog().substr(before);
  // The right spellings still do what they say.
  auto typed = tethra({"key", "a", "--mod", "shift", "--tab", "1"}, "typed");
  EXPECT_EQ(typed.exitCode(), 0) << typed.errors();
  EXPECT_NE(typed.output().find(R"("modifiers":["shift"])"), std::string::npos) << typed.output();
  auto watched = tethra({"watch", "1", "--seconds", "1"}, "watched");
  EXPECT_EQ(watched.exitCode(), 0) << watched.errors();
  auto listed = tethra({"connect", "--windows"}, "listed");
  EXPECT_EQ(listed.exitCode(), 0) << listed.errors();
  EXPECT_NE(listed.output().find("\nwindows: "), std::string::npos) << listed.output();
}

// A device whose tab another device took while it was away is told where its
// window went, by `connect` and by the command that names the tab.
TEST_F(TethraE2E, ADeviceWhoseWindowAnotherDeviceTookIsToldWhereItWent) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto opened = tethra({"tab", "101", "--png", (deviceHome / "a.png").string()}, "a-opened");
  ASSERT_EQ(opened.exitCode(), 0) << opened.errors();
  ASSERT_EQ(printedTab(opened.output()), "1") << opened.output();
  const auto other = corvane::e2e::freshFolder(deviceHome.filename().string() + "-b");
  auto onB = [&](std::vector<std::string> args, const std::string& name) {
    return ProgramRun(VORN_TETHRA_PROGRAM, other, std::move(args), name);
  };
  ASSERT_EQ(onB({"pair", link, "--yes"}, "b-pair").exitCode(), 0);
  auto taken = onB({"tab", "101", "--png", (other / "b.png").string()}, "b-opened");
  ASSERT_EQ(taken.exitCode(), 0) << taken.errors() << hostLog();
  ASSERT_EQ(printedTab(taken.output()), "1") << taken.output();
  ASSERT_TRUE(logShows("estava sem dono · adotada por")) << hostLog();

  const std::string moved =
      "window 101 moved to another device (the Mac shows it as a tab there, not here) · tethra tab 101 --png FILE asks "
      "for it again";
  auto listed = tethra({"connect"}, "a-connect");
  ASSERT_EQ(listed.exitCode(), 0) << listed.errors();
  EXPECT_NE(listed.output().find("\ntabs: 0\n"), std::string::npos) << listed.output();
  EXPECT_NE(listed.output().find("note: the Mac no longer lists tab 1 for this device, the tab it last had in front · " +
                                 moved + "\n"),
            std::string::npos)
      << listed.output();
  auto watched = tethra({"watch", "1", "--seconds", "1"}, "a-watch");
  EXPECT_EQ(watched.exitCode(), 1);
  EXPECT_EQ(watched.errors(), "tethra: the Mac lists no tab 1 for this device · " + moved + "\n");
  // The device that has it hears nothing of the kind.
  auto mine = onB({"connect"}, "b-connect");
  ASSERT_EQ(mine.exitCode(), 0) << mine.errors();
  EXPECT_NE(mine.output().find("\ntabs: 1\n"), std::string::npos) << mine.output();
  EXPECT_EQ(mine.output().find("note:"), std::string::npos) << mine.output();
  fs::remove_all(other);
}

// Another device takes the window over while this one watches its tab: the
// Mac tells this device it lost the Mac and lists the tab no more, and the
// watch ends at once saying where the window went, rather than playing on.
TEST_F(TethraE2E, AWatchEndsWhenAnotherDeviceTakesItsWindowOver) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto opened = tethra({"tab", "101", "--png", (deviceHome / "a.png").string()}, "a-opened");
  ASSERT_EQ(opened.exitCode(), 0) << opened.errors();
  ASSERT_EQ(printedTab(opened.output()), "1") << opened.output();
  const auto links = occurrences(hostLog(), " conectou");
  auto watch = tethra({"watch", "1", "--seconds", "60"}, "a-watch");
  ASSERT_TRUE(logShows(" conectou", 20s, links + 1)) << hostLog();
  ASSERT_TRUE(logShows("frente · aba 1 'TextPad'", 20s, 2)) << hostLog();

  InProcessDevice other;
  auto& b = *other.client;
  b.connect("127.0.0.1", port, token(), fingerprint());
  ASSERT_TRUE(other.runUntil([&] { return b.isConnected() && b.received("tabs") > 0; })) << b.lastError().value_or("");
  b.openTab(101, true, true);
  ASSERT_TRUE(other.runUntil([&] {
    const auto& tabs = b.tabs();
    return std::any_of(tabs.begin(), tabs.end(), [](const tethra::MirrorTab& t) { return t.windowId == 101; });
  })) << hostLog();

  EXPECT_EQ(watch.exitCode(), 1) << watch.output() << watch.errors();
  const auto errors = watch.errors();
  EXPECT_NE(errors.find("tethra: tab 1 left this device after "), std::string::npos) << errors;
  EXPECT_NE(errors.find(" s of watching · window 101 moved to another device (the Mac shows it as a tab there, not "
                        "here) · tethra tab 101 --png FILE asks for it again\n"),
            std::string::npos)
      << errors;
}

// A window the Mac does not have and a tab it does not list: `tab` passes on the
// Mac's reason as soon as it comes instead of waiting for a picture, and
// `watch` fails instead of playing whatever tab is in front.
// `tethra` watching a tab: its threads, as the kernel shows them, hold the levels docs/threads.md
// gives, each thread a row names at its nice value and every other one at the program's own.
TEST_F(TethraE2E, ItsThreadsRunAtTheLevelsOfTheThreadsPage) {
  const auto rows = corvane::e2e::pageThreads(fs::path(VORN_SOURCE_DIR) / "docs" / "threads.md", "`tethra`");
  ASSERT_FALSE(rows.empty());
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto watch = tethra({"watch", "0", "--seconds", "20"}, "watch-threads");
  const char* always[] = {"vorn.kit.acks", "internet-path", "vorn.viewer.log"};
  auto threads = corvane::e2e::threadsOnceThey(
      watch.pid(),
      [&](const std::vector<corvane::e2e::ProcessThread>& seen) {
        for (const char* name : always)
          if (corvane::e2e::nicesOf(seen, name).empty()) return false;
        for (const auto& t : seen)
          if (t.name.starts_with("vorn.link.")) return true;
        return false;
      },
      30s);
  for (const char* name : always)
    EXPECT_FALSE(corvane::e2e::nicesOf(threads, name).empty()) << name << ": " << corvane::e2e::describe(threads);
  EXPECT_TRUE(std::any_of(threads.begin(), threads.end(), [](const auto& t) { return t.name.starts_with("vorn.link."); }))
      << corvane::e2e::describe(threads) << watch.errors();
  const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(watch.pid()));
  for (const auto& d : corvane::e2e::differences(threads, rows, own, corvane::ThreadPriority::mayRaise(), true))
    ADD_FAILURE() << d;
  watch.signalProgram(SIGKILL);
  watch.wait(20s);
}

TEST_F(TethraE2E, TabAndWatchSayWhatTheMacCannotShow) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto missing = tethra({"tab", "999", "--png", (deviceHome / "none.png").string()}, "tab-missing");
  EXPECT_EQ(missing.exitCode(), 1) << missing.output();
  // A window the Mac never listed is named as such, with where its windows are listed.
  EXPECT_EQ(missing.errors(), "tethra: the Mac has no window 999 · tethra connect --windows lists its windows\n")
      << missing.errors();
  EXPECT_FALSE(fs::exists(deviceHome / "none.png"));

  ASSERT_EQ(tethra({"tab", "101", "--png", (deviceHome / "notes.png").string()}, "tab").exitCode(), 0);
  auto watch = tethra({"watch", "7", "--seconds", "1", "--png", (deviceHome / "seven.png").string()}, "watch-missing");
  EXPECT_EQ(watch.exitCode(), 1) << watch.output();
  EXPECT_NE(watch.errors().find("tethra: the Mac lists no tab 7 for this device"), std::string::npos) << watch.errors();
  EXPECT_FALSE(fs::exists(deviceHome / "seven.png"));
  // The desktop's tab is no tab of the list, and plays.
  auto desktop = tethra({"watch", "0", "--seconds", "1", "--png", (deviceHome / "desktop.png").string()}, "watch-desktop");
  EXPECT_EQ(desktop.exitCode(), 0) << desktop.output() << desktop.errors();
  EXPECT_TRUE(fs::exists(deviceHome / "desktop.png"));
}

// Her live card's watch from the command line: the window is asked for as an
// adapted tab without a takeover, and its picture shows in the card.
TEST_F(TethraE2E, AgentWatchAsksForHerWindowAndShowsItsPicture) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto watch = tethra({"agent", "watch", "101"}, "agent-watch");
  ASSERT_EQ(watch.exitCode(), 0) << watch.output() << watch.errors() << hostLog();
  const auto shown = watch.output();
  EXPECT_NE(shown.find("asking the Mac for window 101\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Rodazi's screen \u00b7 TextPad\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("showing "), std::string::npos) << shown;
  EXPECT_NE(shown.find("Rodazi is in control\n"), std::string::npos) << shown;
  EXPECT_NE(deviceLog().find("zuro dela \u00b7 pedindo a janela 101 para assistir"), std::string::npos) << deviceLog();
  EXPECT_TRUE(logShows("abrir 'TextPad':")) << hostLog();
}

// The device plays a Mac window's tab through its renderer: the pictures it
// shows have the tab's decoded size and the window's colours, the viewer log
// gets a telemetry window every 5 s, and once the window rests the host sends
// it again sharply, so the device is not left with its first low-bitrate picture.
TEST_F(TethraE2E, APlayedTabShowsTheWindowAndLogsTelemetryWindows) {
  InProcessDevice device;
  auto& c = *device.client;
  c.connect("127.0.0.1", port, token(), fingerprint());
  ASSERT_TRUE(device.runUntil([&] { return c.isConnected(); })) << c.lastError().value_or("");
  c.openTab(101, true);
  // The host's list makes the opened tab the front one, which the client then
  // plays: it expects that tab's video and asks for a fresh keyframe.
  ASSERT_TRUE(device.runUntil([&] { return c.activeTabId() >= 0; })) << hostLog();
  // Plays until the log holds two telemetry windows (each at least 5 s long).
  const std::string window = "[" + c.tag() + "] vídeo · janela ";
  const auto windowsLogged = [&] {
    const auto log = device.log();
    std::size_t n = 0;
    for (auto at = log.find(window); at != std::string::npos; at = log.find(window, at + 1)) ++n;
    return n;
  };
  device.runUntil([&] { return windowsLogged() >= 2; }, 20s);
  auto layer = std::dynamic_pointer_cast<tethra::DecodingDisplayLayer>(c.videoIntake()->renderer()->layer());
  ASSERT_TRUE(layer);
  auto shown = layer->presenter().latest(corvane::HostClock::now());
  ASSERT_TRUE(shown) << device.log();
  const auto& r = c.videoIntake()->readouts();
  EXPECT_GT(r.framesArrived, 0);
  EXPECT_EQ(double(shown->width), c.videoSize().width);
  EXPECT_EQ(double(shown->height), c.videoSize().height);
  EXPECT_GE(shown->width, 400);
  // TextPad's paper colour (#f4efe6) at the bottom of the picture, below its status line.
  const uint8_t* paper = &shown->rgba[(std::size_t(shown->height - 3) * std::size_t(shown->width) +
                                       std::size_t(shown->width) / 2) * 4];
  EXPECT_NEAR(paper[0], 0xf4, 12);
  EXPECT_NEAR(paper[1], 0xef, 12);
  EXPECT_NEAR(paper[2], 0xe6, 12);
  const auto log = device.log();
  EXPECT_GE(windowsLogged(), 2u) << log;
  EXPECT_NE(log.find("decodificado " + std::to_string(shown->width) + "x" + std::to_string(shown->height)),
            std::string::npos)
      << log;
  EXPECT_TRUE(logShows("IDR: aba " + std::to_string(c.activeTabId()) + " · motivo descanso nítido")) << hostLog();
}

// The host restarts under a playing device: the device comes back as the app
// brings it back (a new connection round), tries to get its tab again and, when
// the fresh host no longer has it, gives up after 2.5 s and takes the host's
// list; opening the window again plays its video.
TEST_F(TethraE2E, AfterTheHostRestartsTheDeviceTakesItsListAndPlaysAgain) {
  InProcessDevice device;
  auto& c = *device.client;
  c.connect("127.0.0.1", port, token(), fingerprint());
  ASSERT_TRUE(device.runUntil([&] { return c.isConnected(); })) << c.lastError().value_or("");
  c.openTab(101, true);
  ASSERT_TRUE(device.runUntil([&] { return c.activeTabId() >= 0 && c.hasVideo(); })) << hostLog();
  const int64_t tab = c.activeTabId();

  host->kill();
  ASSERT_TRUE(device.runUntil([&] { return !c.isConnected(); }));
  const auto listsBefore = c.received("tabs");
  startHost({});
  c.connect("127.0.0.1", port, token(), fingerprint());
  EXPECT_EQ(c.reactivating(), tab);
  ASSERT_TRUE(device.runUntil([&] { return c.isConnected(); })) << c.lastError().value_or("");
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(device.runUntil([&] { return c.reactivating() == -1; }, 5s));
  const auto settled = std::chrono::steady_clock::now() - back;
  EXPECT_LT(settled, 4s);
  const auto log = device.log();
  const std::string tagged = "[" + c.tag() + "] ";
  EXPECT_NE(log.find(tagged + "reativando aba " + std::to_string(tab) + " após reconectar"), std::string::npos) << log;
  EXPECT_NE(log.find(tagged + "aba " + std::to_string(tab) + " não voltou · lista do Mac vale"), std::string::npos)
      << log;
  // The fresh host's list, which can come after its answer that the tab is gone, leaves nothing playing.
  EXPECT_TRUE(device.runUntil([&] { return c.received("tabs") > listsBefore; }, 5s)) << device.log();
  EXPECT_FALSE(c.hasVideo()) << c.activeTabId();

  c.openTab(101, true);
  ASSERT_TRUE(device.runUntil([&] { return c.activeTabId() >= 0 && c.hasVideo(); })) << hostLog();
  ASSERT_EQ(c.tabs().size(), 1u);
  EXPECT_EQ(c.tabs()[0].windowId, 101);
}

// The device drives a Mac window through `tethra`: a double tap reads the
// caret first and clicks twice, keys reach the Mac, a long press brings the
// Mac's context menu to the device, and the Mac's lock and awake switches
// follow the device.
TEST_F(TethraE2E, TethraDrivesAWindowOfTheMac) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto tap = tethra({"tap", "0.5", "0.5", "--clicks", "2", "--window", "101"}, "tap");
  ASSERT_EQ(tap.exitCode(), 0) << tap.output() << tap.errors();
  const auto out = tap.output();
  const auto read = out.find(R"(sent {"type":"text_caret","op":"read","seq":)");
  const auto click = out.find(R"(sent {"type":"input","kind":"tap")");
  ASSERT_NE(read, std::string::npos) << out;
  ASSERT_NE(click, std::string::npos) << out;
  EXPECT_LT(read, click);
  EXPECT_NE(out.find(R"("delay":150})", read), std::string::npos) << out;
  EXPECT_NE(out.find(R"("clicks":2)", click), std::string::npos) << out;
  // The Mac answered the read with the word the double click selected.
  EXPECT_NE(out.find("caret: "), std::string::npos) << out;

  // The caret's handle dragged along the line drops the insertion point where it is let go: one click
  // there and no mouse drag. A selection handle has no other end in a field without a selection.
  auto grab = tethra({"grab", "caret", "0.6", "0.5", "0.7", "0.5", "--window", "101"}, "grab");
  ASSERT_EQ(grab.exitCode(), 0) << grab.output() << grab.errors() << hostLog();
  const auto dragged = grab.output();
  const auto dropped = dragged.find(R"("kind":"tap")");
  ASSERT_NE(dropped, std::string::npos) << dragged;
  const auto clickLine = dragged.substr(dropped, dragged.find('\n', dropped) - dropped);
  EXPECT_NE(clickLine.find(R"("clicks":1})"), std::string::npos) << clickLine;
  EXPECT_EQ(dragged.find(R"("kind":"drag")"), std::string::npos) << dragged;

  // Each run is a new connection: the window is opened as a tab again.
  auto key = tethra({"key", "s", "--mod", "cmd,shift", "--window", "101"}, "key");
  ASSERT_EQ(key.exitCode(), 0) << key.output() << key.errors();
  EXPECT_NE(key.output().find(R"("kind":"key","key":"s","modifiers":["cmd","shift"])"), std::string::npos)
      << key.output();
  EXPECT_TRUE(logShows("tecla letra com [command shift]")) << hostLog();

  // A tab or window that is not there is named as such at once, not taken for a Mac that is silent.
  auto noTab = tethra({"tap", "0.5", "0.5", "--tab", "97"}, "tap-no-tab");
  EXPECT_EQ(noTab.exitCode(), 1);
  EXPECT_EQ(noTab.errors(), "tethra: the Mac lists no tab 97 for this device \u00B7 run tethra connect for its tabs\n");
  EXPECT_EQ(noTab.output().find(R"("action":"activate")"), std::string::npos) << noTab.output();
  auto noWindow = tethra({"text", "hi", "--window", "999"}, "text-no-window");
  EXPECT_EQ(noWindow.exitCode(), 1);
  EXPECT_EQ(noWindow.errors(), "tethra: the Mac has no window 999 · tethra connect --windows lists its windows\n")
      << hostLog();
  EXPECT_EQ(noWindow.output().find(R"("kind":"text")"), std::string::npos) << noWindow.output();

  // A long press opens TextPad's own context menu on the Mac; the device gets its items and closes it.
  auto press = tethra({"long-press", "0.5", "0.5", "--window", "101"}, "press");
  ASSERT_EQ(press.exitCode(), 0) << press.output() << press.errors();
  const auto menuAt = press.output().find("context menu ");
  ASSERT_NE(menuAt, std::string::npos) << press.output() << hostLog();
  EXPECT_NE(press.output().find(R"("title":"Copy")", menuAt), std::string::npos) << press.output();
  EXPECT_NE(press.output().find(R"(sent {"type":"context_menu_cancel","id":)", menuAt), std::string::npos)
      << press.output();

  // The Mac answers each new link with its first tab in front; the tab a
  // command brought to the front comes back for the next one, as a device app
  // keeps the tab it shows.
  auto frontTab = [](const std::string& out) {
    std::smatch m;
    return std::regex_search(out, m, std::regex("(^|\n)tab ([0-9]+)\n")) ? m[2].str() : std::string();
  };
  auto browser = tethra({"key", "tab", "--window", "102"}, "browser");
  ASSERT_EQ(browser.exitCode(), 0) << browser.output() << browser.errors();
  const auto browserTab = frontTab(browser.output());
  ASSERT_FALSE(browserTab.empty()) << browser.output();
  EXPECT_NE(browserTab, frontTab(press.output())) << "another window, another tab";
  auto typed = tethra({"text", "x"}, "typed");
  ASSERT_EQ(typed.exitCode(), 0) << typed.output() << typed.errors();
  EXPECT_EQ(frontTab(typed.output()), browserTab) << typed.output();

  auto lock = tethra({"lock"}, "lock");
  ASSERT_EQ(lock.exitCode(), 0) << lock.errors();
  EXPECT_NE(lock.output().find("locked: yes"), std::string::npos) << lock.output() << hostLog();
  auto awake = tethra({"stay-awake", "on"}, "awake");
  ASSERT_EQ(awake.exitCode(), 0) << awake.output() << awake.errors();
  EXPECT_NE(awake.output().find("stay-awake: on"), std::string::npos) << awake.output();
  EXPECT_NE(awake.output().find("While a device is connected it stays awake anyway."), std::string::npos)
      << awake.output();
  // The device told the host which network it is on.
  EXPECT_TRUE(logShows("rede: ")) << hostLog();

  // A switch shows its new value at once, and the stand-in Mac takes it.
  auto dark = tethra({"control-center", "dark", "on"}, "dark");
  ASSERT_EQ(dark.exitCode(), 0) << dark.output() << dark.errors();
  EXPECT_NE(dark.output().find("\non\nsent {\"action\":\"appearance\",\"dark\":true"), std::string::npos)
      << dark.output();
  // A volume above the Mac's scale is sent as its top.
  auto loud = tethra({"control-center", "volume", "1.7"}, "volume");
  ASSERT_EQ(loud.exitCode(), 0) << loud.output() << loud.errors();
  auto panel = tethra({"control-center"}, "panel");
  ASSERT_EQ(panel.exitCode(), 0) << panel.errors();
  EXPECT_NE(panel.output().find("\ndark: on\n"), std::string::npos) << panel.output();
  EXPECT_NE(panel.output().find("\nsound: volume 1"), std::string::npos) << panel.output();
}

// A file of `size` bytes that differ from place to place.
fs::path patternFile(const fs::path& at, int64_t size) {
  std::ofstream out(at, std::ios::binary);
  for (int64_t i = 0; i < size; ++i) out.put(char((i * 7 + i / 4096) & 0xff));
  return at;
}

// The tab number a command printed ("tab 3" on a line of its own).
std::string printedTab(const std::string& out) {
  std::smatch m;
  return std::regex_search(out, m, std::regex("(^|\n)tab ([0-9]+)\n")) ? m[2].str() : std::string();
}

// Input goes where it is sent: with Settings in front and remembered as this
// device's front tab, a command through a new link that names TextPad's tab
// brings exactly that tab forward and never Settings first. And one device's
// links share its tabs: while a watch holds them, another command of the
// device lists them, drives them and opens the same window again without
// waiting for the other link to let go.
TEST_F(TethraE2E, InputGoesToTheTabItNamesAndTheDevicesLinksShareItsTabs) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto settings = tethra({"tab", "103", "--png", (deviceHome / "settings.png").string()}, "settings");
  ASSERT_EQ(settings.exitCode(), 0) << settings.errors() << hostLog();
  auto pad = tethra({"tab", "101", "--png", (deviceHome / "pad.png").string()}, "pad");
  ASSERT_EQ(pad.exitCode(), 0) << pad.errors() << hostLog();
  const auto settingsTab = printedTab(settings.output());
  const auto padTab = printedTab(pad.output());
  ASSERT_FALSE(settingsTab.empty()) << settings.output();
  ASSERT_FALSE(padTab.empty()) << pad.output();
  ASSERT_NE(settingsTab, padTab);
  // Settings back in front of the Mac, and the tab this device last brought forward.
  auto front = tethra({"watch", settingsTab, "--seconds", "1"}, "front");
  ASSERT_EQ(front.exitCode(), 0) << front.errors();
  ASSERT_TRUE(logShows("frente · aba " + settingsTab + " 'Settings'")) << hostLog();

  const auto before = hostLog().size();
  auto typed = tethra({"text", "hello", "--tab", padTab}, "typed");
  ASSERT_EQ(typed.exitCode(), 0) << typed.output() << typed.errors();
  EXPECT_EQ(printedTab(typed.output()), padTab) << typed.output();
  ASSERT_TRUE(logShows("frente · aba " + padTab + " 'TextPad'", 20s, 2)) << hostLog();
  const auto during = hostLog().substr(before);
  EXPECT_EQ(during.find("frente · aba " + settingsTab + " "), std::string::npos) << during;

  // A link that stays (as a window does) holds the device's tabs meanwhile.
  const auto links = occurrences(hostLog(), " conectou");
  auto watch = tethra({"watch", padTab, "--seconds", "25"}, "watch");
  ASSERT_TRUE(logShows(" conectou", 20s, links + 1)) << hostLog();
  auto listed = tethra({"connect"}, "listed");
  ASSERT_EQ(listed.exitCode(), 0) << listed.errors();
  EXPECT_NE(listed.output().find("\ntabs: 2\n"), std::string::npos) << listed.output() << hostLog();
  auto beside = tethra({"text", "x", "--tab", settingsTab}, "beside");
  EXPECT_EQ(beside.exitCode(), 0) << beside.errors();
  const auto again = std::chrono::steady_clock::now();
  auto reopened = tethra({"text", "y", "--window", "101"}, "reopened");
  EXPECT_EQ(reopened.exitCode(), 0) << reopened.errors();
  EXPECT_EQ(printedTab(reopened.output()), padTab) << reopened.output();
  EXPECT_LT(std::chrono::steady_clock::now() - again, 6s) << "the window's tab is the device's own, not another's";
  EXPECT_FALSE(watch.ended()) << watch.errors();
  watch.kill();
}

// A device's links hold its tabs together: `tab close` from one of them closes the tab another link
// of the device shows (a link that stays, as a view's does), and the Mac lists it no more.
TEST_F(TethraE2E, TabCloseClosesTheTabAnotherLinkOfTheDeviceShows) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto pad = tethra({"tab", "101", "--png", (deviceHome / "pad.png").string()}, "pad");
  ASSERT_EQ(pad.exitCode(), 0) << pad.errors() << hostLog();
  const auto padTab = printedTab(pad.output());
  ASSERT_FALSE(padTab.empty()) << pad.output();
  const auto links = occurrences(hostLog(), " conectou");
  auto watch = tethra({"watch", padTab, "--seconds", "25"}, "watch");
  ASSERT_TRUE(logShows(" conectou", 20s, links + 1)) << hostLog();
  ASSERT_TRUE(logShows("frente · aba " + padTab + " 'TextPad'", 20s, 2)) << hostLog();
  auto closed = tethra({"tab", "close", padTab}, "close");
  EXPECT_EQ(closed.exitCode(), 0) << closed.errors() << hostLog();
  EXPECT_EQ(closed.output(), "closed tab " + padTab + "\n");
  auto listed = tethra({"connect"}, "listed");
  ASSERT_EQ(listed.exitCode(), 0) << listed.errors();
  EXPECT_NE(listed.output().find("\ntabs: 0\n"), std::string::npos) << listed.output() << hostLog();
  watch.kill();
}

// Typing reaches the tab it names, round after round: with Settings just
// brought to the front by another command (and, in some rounds, watched),
// `text --tab` for TextPad's tab types into TextPad and never into Settings'
// focused name field, though the new link's first list already names TextPad's
// tab in front.
TEST_F(TethraE2E, WordsTypedForATabLandInItsWindowRoundAfterRound) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  const auto shot = (deviceHome / "shot.png").string();
  auto pad = tethra({"tab", "101", "--png", shot}, "pad");
  ASSERT_EQ(pad.exitCode(), 0) << pad.errors() << hostLog();
  auto settings = tethra({"tab", "103", "--png", shot}, "settings");
  ASSERT_EQ(settings.exitCode(), 0) << settings.errors() << hostLog();
  const auto padTab = printedTab(pad.output()), settingsTab = printedTab(settings.output());
  ASSERT_EQ(padTab, "1") << pad.output();
  ASSERT_EQ(settingsTab, "2") << settings.output();
  ASSERT_NO_FATAL_FAILURE(readableScale(padTab));
  ASSERT_NO_FATAL_FAILURE(readableScale(settingsTab));
  const std::vector<std::string> words = {"apple", "berry", "cherry", "damson", "elder", "figs"};
  for (std::size_t round = 0; round < words.size(); ++round) {
    const auto& word = words[round];
    auto front = tethra({"tab", "103", "--png", shot}, "front-" + word);
    ASSERT_EQ(front.exitCode(), 0) << front.errors();
    if (round % 2 == 1) {
      auto watched = tethra({"watch", settingsTab, "--seconds", "1"}, "watch-" + word);
      ASSERT_EQ(watched.exitCode(), 0) << watched.errors();
    }
    auto typed = tethra({"text", " " + word, "--tab", padTab}, "text-" + word);
    ASSERT_EQ(typed.exitCode(), 0) << typed.output() << typed.errors();
    EXPECT_EQ(printedTab(typed.output()), padTab) << typed.output();
  }
  const auto padFile = deviceHome / "pad.png", settingsFile = deviceHome / "settings.png";
  ASSERT_EQ(tethra({"tab", "103", "--png", settingsFile.string()}, "settings-last").exitCode(), 0);
  ASSERT_EQ(tethra({"tab", "101", "--png", padFile.string()}, "pad-last").exitCode(), 0);
  const auto padPicture = corvane::e2e::readPng(padFile), settingsPicture = corvane::e2e::readPng(settingsFile);
  ASSERT_TRUE(padPicture && settingsPicture);
  const auto padText = corvane::e2e::textIn(*padPicture), settingsText = corvane::e2e::textIn(*settingsPicture);
  // The text reader may misread a letter of a word ("chemy" for "cherry"): each typed word must follow
  // "bread", in order, read exactly or with one letter changed, added or left out.
  const auto nearly = [](const std::string& a, const std::string& b) {
    return tethra::PhraseProgress::editDistance(a, b) <= 1;
  };
  std::vector<std::string> read;
  {
    std::istringstream in(padText);
    for (std::string w; in >> w;)
      if (w != "|") read.push_back(w);
  }
  const auto bread = std::find(read.begin(), read.end(), "bread");
  ASSERT_NE(bread, read.end()) << padText;
  ASSERT_GE(std::size_t(read.end() - bread), words.size() + 1) << padText << hostLog();
  for (std::size_t i = 0; i < words.size(); ++i)
    EXPECT_TRUE(nearly(*(bread + 1 + std::ptrdiff_t(i)), words[i])) << words[i] << " in " << padText << hostLog();
  for (const auto& word : words) EXPECT_EQ(settingsText.find(word), std::string::npos) << word << ": " << settingsText;
}

// `connect` marks as active the tab this device brought forward last, not the
// first tab of the list the Mac gives every new link.
TEST_F(TethraE2E, ConnectMarksTheTabJustOpenedActive) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  const auto shot = (deviceHome / "shot.png").string();
  for (const std::string window : {"101", "102", "103"})
    ASSERT_EQ(tethra({"tab", window, "--png", shot}, "tab-" + window).exitCode(), 0) << hostLog();
  ASSERT_EQ(tethra({"tab", "close", "1"}, "close").exitCode(), 0);
  auto reopened = tethra({"tab", "101", "--png", shot}, "reopened");
  ASSERT_EQ(reopened.exitCode(), 0) << reopened.errors();
  const auto tab = printedTab(reopened.output());
  ASSERT_EQ(tab, "4") << reopened.output();
  auto listed = tethra({"connect"}, "connect");
  ASSERT_EQ(listed.exitCode(), 0) << listed.errors();
  EXPECT_NE(listed.output().find("\n  tab 4 (active): "), std::string::npos) << listed.output();
  EXPECT_EQ(occurrences(listed.output(), " (active)"), 1u) << listed.output();
}

// A link whose certificate fingerprint is not the one the Mac at its address
// shows pairs nothing, and says to copy the link again; the right link then
// pairs and connects.
TEST_F(TethraE2E, ALinkWithAWrongFingerprintSavesNothingAndTheRightOnePairs) {
  const auto fp = fingerprint();
  ASSERT_EQ(fp.size(), 64u) << link;
  auto replaced = [&](const std::string& with) {
    std::string out = link;
    out.replace(out.find("fp=" + fp), 3 + fp.size(), "fp=" + with);
    return out;
  };
  std::string oneDigit = fp;
  oneDigit[10] = oneDigit[10] == '0' ? '1' : '0';
  const std::pair<const char*, std::string> wrong[] = {{"one hex digit changed", replaced(oneDigit)},
                                                       {"cut to 9 characters", replaced(fp.substr(0, 9))}};
  for (const auto& [name, wrongLink] : wrong) {
    SCOPED_TRACE(name);
    auto refused = tethra({"pair", wrongLink, "--yes"}, std::string("wrong-") + (name[0] == 'o' ? "digit" : "cut"));
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_EQ(refused.errors(), "tethra: the link does not match the Mac at 127.0.0.1:" + std::to_string(port) +
                                    " (it shows another certificate) · nothing was saved; copy the link again from "
                                    "the Mac (--pairing-link) and pair with it\n");
    EXPECT_EQ(refused.output().find("paired with"), std::string::npos) << refused.output();
    EXPECT_TRUE(savedMacs().empty());
  }
  auto pairs = tethra({"pair", link, "--yes"}, "right");
  ASSERT_EQ(pairs.exitCode(), 0) << pairs.errors();
  EXPECT_EQ(pairs.output(), "paired with the Mac at 127.0.0.1:" + std::to_string(port) + "\n");
  auto connect = tethra({"connect"}, "connect");
  EXPECT_EQ(connect.exitCode(), 0) << connect.errors();
}

// An entry saved with a wrong fingerprint (as a wrong link left it before such
// links were refused) is mended by the right link once the owner says yes.
TEST_F(TethraE2E, ARightLinkMendsAWrongFingerprintAfterAYes) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  {
    auto defaults = platform::openFileDefaults(deviceHome / "Library" / "Preferences", "com.qorm.vorn.tethra");
    ASSERT_TRUE(defaults);
    auto macs = tethra::MacStore::load(*defaults);
    ASSERT_EQ(macs.size(), 1u);
    macs[0].fingerprint = fingerprint().substr(0, 9);
    ASSERT_FALSE(tethra::MacStore::save(*defaults, macs));
  }
  auto stuck = tethra({"connect"}, "stuck");
  ASSERT_EQ(stuck.exitCode(), 1) << stuck.output();

  auto asks = tethra({"pair", link}, "asks");
  EXPECT_EQ(asks.exitCode(), 1);
  EXPECT_NE(asks.output().find("Update the pairing of 127.0.0.1?\nThis link carries another certificate for "
                               "127.0.0.1 than the one saved here."),
            std::string::npos)
      << asks.output();
  EXPECT_EQ(savedMacs()[0].fingerprint, fingerprint().substr(0, 9)) << "nothing changed without a yes";

  auto mended = tethra({"pair", link, "--yes"}, "mended");
  ASSERT_EQ(mended.exitCode(), 0) << mended.errors();
  EXPECT_EQ(mended.output(), "paired with the Mac at 127.0.0.1:" + std::to_string(port) + "\n");
  const auto saved = savedMacs();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].fingerprint, fingerprint());
  auto connect = tethra({"connect"}, "connect");
  EXPECT_EQ(connect.exitCode(), 0) << connect.errors();
}

// A watch whose Mac goes away fails, with the lost link named, instead of
// reporting the frames it saw as a finished watch.
TEST_F(TethraE2E, AWatchWhoseLinkIsLostFails) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto pad = tethra({"tab", "101", "--png", (deviceHome / "pad.png").string()}, "pad");
  ASSERT_EQ(pad.exitCode(), 0) << pad.errors();
  const auto links = occurrences(hostLog(), " conectou");
  auto watch = tethra({"watch", printedTab(pad.output()), "--seconds", "30", "--png", (deviceHome / "w.png").string()},
                      "watch");
  ASSERT_TRUE(logShows(" conectou", 20s, links + 1)) << hostLog();
  ASSERT_TRUE(logShows("frente · aba " + printedTab(pad.output()) + " 'TextPad'", 20s, 2)) << hostLog();
  host->kill();
  EXPECT_EQ(watch.exitCode(), 1) << watch.output() << watch.errors();
  EXPECT_NE(watch.errors().find("tethra: the link to the Mac was lost after "), std::string::npos) << watch.errors();
  EXPECT_NE(watch.errors().find("then watch again\n"), std::string::npos) << watch.errors();
  EXPECT_EQ(watch.output().find("saved"), std::string::npos) << watch.output();
  EXPECT_FALSE(fs::exists(deviceHome / "w.png"));
}

// Commands that fail say what failed and what to do next, in one line, and exit non-zero.
TEST_F(TethraE2E, FailingCommandsNameTheThingAndTheNextStep) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  const auto missingFolder = (macHome / "Nowhere" / "Deeper").string();
  const auto local = patternFile(deviceHome / "small.bin", 1000);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string error;  // the whole line, or a part of it when `part`
    bool part = false;
  };
  const std::vector<Case> cases = {
      {{"key", "nokey"}, 2, "tethra: no key \"nokey\" · a key is one character or a name that tethra help key lists\n"},
      {{"put", (deviceHome / "gone.txt").string(), macHome.string()}, 1,
       "tethra: no file " + (deviceHome / "gone.txt").string() + " on this device · check its path\n"},
      {{"put", deviceHome.string(), macHome.string()}, 1,
       "tethra: " + deviceHome.string() + " is a folder · put sends one file; name a file in it\n"},
      {{"put", local.string(), missingFolder}, 1, missingFolder, true},
      {{"menus", "--app", "com.qorm.sim.Browser"}, 1,
       "tethra: com.qorm.sim.Browser is not the app in front of the Mac · bring it forward (tethra launch "
       "com.qorm.sim.Browser) or name its tab (--tab T), then read its menus again\n"},
      {{"launch", "com.example.Nothing"}, 1, " · tethra apps lists its apps by bundle id\n", true},
      // A fresh Mac's clipboard has nothing this device did not see.
      {{"clip", "copy-to-device"}, 1,
       "tethra: Nothing copied · the Mac's clipboard has nothing new; copy something there first (tethra clip copy "
       "copies its selection), then try again\n"},
  };
  for (const auto& c : cases) {
    const auto name = "case-" + std::to_string(&c - cases.data());
    auto run = tethra(c.args, name);
    EXPECT_EQ(run.exitCode(), c.code) << c.args[0] << ": " << run.output() << run.errors();
    const auto errors = run.errors();
    if (c.part)
      EXPECT_NE(errors.find(c.error), std::string::npos) << c.args[0] << ": " << errors;
    else
      EXPECT_EQ(errors, c.error) << c.args[0];
    EXPECT_EQ(occurrences(errors, "\n"), 1u) << c.args[0] << ": " << errors;
  }
  // The refused key went nowhere: the Mac never heard of it.
  EXPECT_EQ(hostLog().find("tecla 'nokey'"), std::string::npos);
  auto keys = tethra({"help", "key"}, "help-key");
  ASSERT_EQ(keys.exitCode(), 0);
  for (const char* name : {"return", "pagedown", "forwarddelete", "f19", "numpadenter"})
    EXPECT_NE(keys.output().find(std::string(" ") + name), std::string::npos) << name << "\n" << keys.output();
}

// A saved link that now reaches another host on the port says that the
// certificate is not the paired one and to pair again, not that the Mac sleeps.
TEST_F(TethraE2E, AnotherHostOnThePortIsNamedByItsCertificate) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  host.reset();
  const auto otherHome = corvane::e2e::freshFolder(macHome.filename().string() + "-other");
  std::string otherLink;
  ASSERT_EQ(corvane::e2e::readPairingLink(VORN_HOST_PROGRAM, otherHome, otherLink), 0);
  {
    // The other host listens where the paired one did.
    const auto file = corvane::e2e::hostConfigFile(otherHome);
    auto config = json::parse(fileText(file)).as_object();
    config["port"] = port;
    config["host"] = "127.0.0.1";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << json::serialize(config);
  }
  ProgramRun other(VORN_HOST_PROGRAM, otherHome, {}, "other-host");
  ASSERT_TRUE(corvane::e2e::hostListens(other, port)) << other.errors();
  auto connect = tethra({"connect"}, "connect-other");
  EXPECT_EQ(connect.exitCode(), 1);
  EXPECT_NE(connect.errors().find("shows another certificate than the Mac paired here (another host holds that port, "
                                  "or the Mac was set up again) · pair again with a new link from the Mac"),
            std::string::npos)
      << connect.errors();
  EXPECT_EQ(connect.errors().find("check that the Mac is awake"), std::string::npos) << connect.errors();
  EXPECT_EQ(occurrences(connect.errors(), "\n"), 1u) << connect.errors();
  fs::remove_all(otherHome);
}

// A link printed under another HOME while this host runs names a host that
// does not run: `--pairing-link` says so and who holds the port, and `pair`
// with that link says the Mac there is another host, not to copy it again.
TEST_F(TethraE2E, ALinkFromAnotherHomeIsToldApartFromAMistypedOne) {
  ProgramRun own(VORN_HOST_PROGRAM, macHome, {"--pairing-link"}, "own-link");
  ASSERT_EQ(own.exitCode(), 0);
  EXPECT_EQ(own.errors().find("no host runs"), std::string::npos) << own.errors();

  const auto otherHome = corvane::e2e::freshFolder(macHome.filename().string() + "-b");
  std::string firstLink;
  ASSERT_EQ(corvane::e2e::readPairingLink(VORN_HOST_PROGRAM, otherHome, firstLink), 0);
  {
    // Its configuration names the address and port this host listens on, as two HOMEs of one machine share 4820.
    const auto file = corvane::e2e::hostConfigFile(otherHome);
    auto config = json::parse(fileText(file)).as_object();
    config["port"] = port;
    config["host"] = "127.0.0.1";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << json::serialize(config);
  }
  ProgramRun other(VORN_HOST_PROGRAM, otherHome, {"--pairing-link"}, "other-link");
  ASSERT_EQ(other.exitCode(), 0) << "the link is printed all the same";
  std::string otherLink = other.output();
  while (!otherLink.empty() && otherLink.back() == '\n') otherLink.pop_back();
  ASSERT_TRUE(tethra::PairingLink::config(otherLink)) << otherLink;
  EXPECT_NE(other.errors().find("no host runs for HOME " + otherHome.string() + ": port " + std::to_string(port) +
                                " is held by CorvaneApp (pid " + std::to_string(host->pid()) + "), the host of HOME " +
                                macHome.string() + " · this link is not its link: print that one with HOME=" +
                                macHome.string() + " scripts/run-host.sh --pairing-link\n"),
            std::string::npos)
      << other.errors();

  auto refused = tethra({"pair", otherLink, "--yes"}, "pair-other");
  EXPECT_EQ(refused.exitCode(), 1);
  EXPECT_NE(refused.errors().find("is another host than the one this link was printed for"), std::string::npos)
      << refused.errors();
  EXPECT_EQ(refused.errors().find("copy the link again"), std::string::npos) << refused.errors();
  EXPECT_EQ(occurrences(refused.errors(), "\n"), 1u) << refused.errors();
  EXPECT_TRUE(savedMacs().empty());
  fs::remove_all(otherHome);
}

namespace tethra_e2e_mic {
// A mono PCM WAV file of `samples` silent samples of `bits` at `rate`.
void writeWav(const fs::path& path, uint32_t rate, uint32_t samples, uint16_t bits = 16) {
  const uint32_t width = bits / 8;
  std::ofstream out(path, std::ios::binary);
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(char((v >> (8 * i)) & 0xFF));
  };
  out << "RIFF";
  put(36 + samples * width, 4);
  out << "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(rate, 4);
  put(rate * width, 4);
  put(width, 2);
  put(bits, 2);
  out << "data";
  put(samples * width, 4);
  for (uint32_t i = 0; i < samples; ++i) put(0, int(width));
}
}  // namespace tethra_e2e_mic

// The packaged host installs its virtual microphone when the device asks, and
// then takes the device's microphone; a file of another rate is resampled to
// the feed's, and one it cannot read is refused before anything is sent.
TEST_F(TethraE2E, TethraInstallsTheMacsMicrophoneAndFeedsItAFile) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  const auto wav44 = deviceHome / "44k.wav", wav48 = deviceHome / "48k.wav", wav24 = deviceHome / "24bit.wav";
  tethra_e2e_mic::writeWav(wav44, 44100, 4410);
  tethra_e2e_mic::writeWav(wav48, 48000, 4800);
  tethra_e2e_mic::writeWav(wav24, 48000, 4800, 24);

  auto refused = tethra({"mic", "--wav", wav24.string()}, "mic24");
  EXPECT_EQ(refused.exitCode(), 1);
  EXPECT_NE(refused.errors().find("24-bit PCM"), std::string::npos) << refused.errors();
  EXPECT_EQ(refused.output().find("sent "), std::string::npos) << refused.output();

  auto install = tethra({"mic", "install"}, "install");
  ASSERT_EQ(install.exitCode(), 0) << install.output() << install.errors() << hostLog();
  const auto steps = install.output();
  const auto installing = steps.find("Installing the Microphone\n");
  EXPECT_NE(installing, std::string::npos) << steps;
  EXPECT_TRUE(steps.ends_with("Restarting the Mac's Audio\nReady\n")) << steps;

  // The host offers the microphone once its feed device shows up after the audio restart.
  std::string caps;
  for (int i = 0; i < 30 && caps.find("mic.input") == std::string::npos; ++i) {
    if (i) std::this_thread::sleep_for(500ms);
    auto asked = tethra({"caps"}, "caps" + std::to_string(i));
    EXPECT_EQ(asked.exitCode(), 0) << asked.errors();
    caps = asked.output();
  }
  ASSERT_NE(caps.find("mic.input"), std::string::npos) << caps << hostLog();

  auto fed = tethra({"mic", "--wav", wav48.string()}, "mic48");
  ASSERT_EQ(fed.exitCode(), 0) << fed.output() << fed.errors();
  const auto on = fed.output().find(R"(sent {"type":"mic","enabled":true})");
  const auto off = fed.output().find(R"(sent {"type":"mic","enabled":false})");
  ASSERT_NE(on, std::string::npos) << fed.output();
  EXPECT_LT(on, off);
  EXPECT_NE(fed.output().find("mic: sent 5 frames (4800 samples)"), std::string::npos) << fed.output();
  // A tenth of a second at 44.1 kHz goes as about a tenth of a second at 48 kHz.
  auto resampled = tethra({"mic", "--wav", wav44.string()}, "mic44");
  ASSERT_EQ(resampled.exitCode(), 0) << resampled.output() << resampled.errors();
  const auto told = resampled.output().find(" frames (");
  ASSERT_NE(told, std::string::npos) << resampled.output();
  EXPECT_NEAR(std::stod(resampled.output().substr(told + 9)), 4800, 48) << resampled.output();
}

// The Mac's menu bar through the host's accessibility route: an app's menus
// are read and one of its commands run; an app is launched; the desk comes
// over and a file on it is opened.
TEST_F(TethraE2E, TethraReadsAndRunsTheMacsMenusLaunchesAppsAndOpensDeskItems) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto bar = tethra({"menus", "--app", "com.qorm.sim.TextPad"}, "bar");
  ASSERT_EQ(bar.exitCode(), 0) << bar.output() << bar.errors();
  // The menus as a device lists them: each with its items in groups, and what a pick asks first.
  // The Apple menu comes first, without its System Settings group; the Window menu is left out.
  EXPECT_NE(bar.output().find("app: com.qorm.sim.TextPad\n"
                              "Apple\n  About This Mac  [laptopcomputer]\n  ---\n  Force Quit…\n  ---\n"
                              "  Sleep  (asks: mac)\n  Restart…  (asks: mac)\n  Shut Down…  (asks: mac)\n  ---\n"
                              "  Lock Screen  ⌃⌘Q  (asks: mac)\n  Log Out  ⇧⌘Q  (asks: mac)\n"
                              "TextPad\n  About TextPad\n  ---\n  Quit TextPad  ⌘Q  (asks: quit)\n"
                              "File\n  New  ⌘N\n  Close Window  ⌘W\n"
                              "Edit\n  Undo  ⌘Z  (disabled)\n  ---\n  Cut  ⌘X\n  Copy  ⌘C\n  Paste  ⌘V\n"
                              "  Select All  ⌘A\n"
                              "Format\n  Wrap Lines  (checked)\n  Font  ›\n      Bold  ⌘B\n"
                              "Help\n  Search\n  TextPad Help\n"),
            std::string::npos)
      << bar.output();
  EXPECT_TRUE(logShows("acessibilidade · menus de app-com.qorm.sim.TextPad: Apple, TextPad, File, Edit, Format, "
                           "Window, Help"))
      << hostLog();
  // One menu, with its items and submenus.
  auto format = tethra({"menus", "--app", "com.qorm.sim.TextPad", "Format"}, "format");
  ASSERT_EQ(format.exitCode(), 0) << format.output() << format.errors();
  EXPECT_NE(format.output().find(R"({"title":"Wrap Lines","enabled":true,"checked":true})"), std::string::npos)
      << format.output();
  EXPECT_NE(format.output().find(R"({"title":"Bold","enabled":true,"shortcut":)"), std::string::npos)
      << format.output();
  // A command of that menu runs on the Mac.
  auto pick = tethra({"menu", "--app", "com.qorm.sim.TextPad", "Format", "Wrap Lines"}, "pick");
  ASSERT_EQ(pick.exitCode(), 0) << pick.output() << pick.errors();
  EXPECT_NE(pick.output().find(R"("action":"menu","path":["Format","Wrap Lines"])"), std::string::npos)
      << pick.output();
  EXPECT_NE(pick.output().find("done\n"), std::string::npos) << pick.output();
  EXPECT_TRUE(logShows("menu 'Format > Wrap Lines' pedido por " + deviceName())) << hostLog();
  // An app that is not running is launched on the device's word, and its window becomes a tab.
  auto launch = tethra({"launch", "com.apple.Terminal"}, "launch");
  ASSERT_EQ(launch.exitCode(), 0) << launch.output() << launch.errors();
  EXPECT_TRUE(logShows("lançando 'com.apple.Terminal' a pedido de " + deviceName())) << hostLog();
  // On the device the asked-for app bounces from the owner's word, before the Mac says anything.
  EXPECT_NE(deviceLog().find("' pedido pelo aparelho · pulando até abrir"), std::string::npos) << deviceLog();
  // An app the Mac does not have is refused, and the device says so.
  auto unknown = tethra({"launch", "com.example.Missing"}, "launch-missing");
  EXPECT_EQ(unknown.exitCode(), 1) << unknown.output();
  EXPECT_NE(unknown.errors().find("tethra: the Mac did not open com.example.Missing: no app called "
                                  "'com.example.Missing' on this Mac · tethra apps lists its apps by bundle id\n"),
            std::string::npos)
      << unknown.errors() << hostLog();
  // The Mac's desk comes to the device with the file lying on it.
  fs::create_directories(macHome / "Desktop");
  std::ofstream(macHome / "Desktop" / "plan.txt") << "plan";
  auto desk = tethra({"desk"}, "desk");
  ASSERT_EQ(desk.exitCode(), 0) << desk.output() << desk.errors();
  EXPECT_NE(desk.output().find(R"(sent {"type":"desk")"), std::string::npos) << desk.output();
  EXPECT_NE(deviceLog().find("mesa · itens chegaram · 1 · "), std::string::npos) << deviceLog();
  // And that file is opened on the Mac at the device's word.
  auto open = tethra({"open", (macHome / "Desktop" / "plan.txt").string()}, "open");
  ASSERT_EQ(open.exitCode(), 0) << open.output() << open.errors();
  EXPECT_TRUE(logShows("abrindo 'plan.txt' da Mesa a pedido de " + deviceName())) << hostLog();
  // The Finder's Recents is asked for the same way; the stand-in Mac has no Finder search to open
  // there, and the device says what the Mac answered.
  auto recents = tethra({"recents"}, "recents");
  EXPECT_EQ(recents.exitCode(), 1) << recents.output() << recents.errors();
  EXPECT_NE((recents.output() + recents.errors()).find(R"(sent {"type":"open_recents","takeover":false})"),
            std::string::npos)
      << recents.output() << recents.errors();
  EXPECT_TRUE(logShows("abrindo 'myDocuments.cannedSearch' da Mesa a pedido de " + deviceName())) << hostLog();
  EXPECT_NE(recents.errors().find("tethra: the Mac did not open Recents: "), std::string::npos) << recents.errors();
}

// A hold's Mac menu laid out on the device and picked two levels down; a quit
// is not run without the owner's yes; the host's capabilities are named.
TEST_F(TethraE2E, TethraPicksFromAHoldsMenuAndAsksBeforeAQuit) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto hold = tethra({"long-press", "0.5", "0.5", "--window", "101", "--menu", "--pick", "Font/Bold"}, "hold");
  ASSERT_EQ(hold.exitCode(), 0) << hold.output() << hold.errors() << hostLog();
  const auto out = hold.output();
  EXPECT_NE(out.find("  Copy\n  Paste\n  ---\n  Font  ›\n      Bold\n      Italic\n"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("type":"context_menu_pick")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("path":["Font","Bold"])"), std::string::npos) << out;
  EXPECT_NE(out.find("picked Font › Bold\n"), std::string::npos) << out;
  EXPECT_TRUE(logShows("Bold' apertado")) << hostLog();

  // Without a terminal to ask on and without --yes, the quit is not sent.
  auto quit = tethra({"menu", "--app", "com.qorm.sim.TextPad", "TextPad", "Quit TextPad"}, "quit");
  EXPECT_EQ(quit.exitCode(), 2) << quit.output() << quit.errors();
  EXPECT_EQ(quit.output().find(R"("action":"menu")"), std::string::npos) << quit.output();
  EXPECT_NE(quit.errors().find("quits the app. Nothing was sent; add --yes to run it."), std::string::npos)
      << quit.errors();
  EXPECT_EQ(hostLog().find("menu 'TextPad > Quit TextPad'"), std::string::npos) << hostLog();

  auto caps = tethra({"caps"}, "caps");
  ASSERT_EQ(caps.exitCode(), 0) << caps.output() << caps.errors();
  EXPECT_NE(caps.output().find("capabilities: "), std::string::npos) << caps.output();
  EXPECT_NE(caps.output().find("  takesUnlockSecret: "), std::string::npos) << caps.output();
}

// Two running copies of one app whose View menu zooms with Command-plus, beside TextPad, which
// has no zoom: the copies list as one app; a zoom-in reaches the Mac as one "=" with Command
// and only where the menus have zoom; a tab's scale and where windows go are kept on the device.
TEST_F(TethraE2E, TethraFoldsAppCopiesZoomsAnAppPlacesWindowsAndReadsThePalette) {
  auto scene = json::parse(fileText(fs::path(VORN_SOURCE_DIR) / "platform" / "scenes" / "default.json")).as_object();
  const json::array view{json::object{{"title", "View"},
                                      {"items", json::array{json::object{{"title", "Zoom In"}, {"action", "zoomIn"},
                                                                         {"key", "cmd++"}}}}}};
  for (auto [pid, window] : {std::pair{501, 201}, std::pair{502, 202}})
    scene["apps"].as_array().push_back(json::object{
        {"bundleId", "com.qorm.sim.Sketch"}, {"name", "Sketch"}, {"path", "/Applications/Sketch.app"},
        {"policy", "regular"}, {"menus", view}, {"running", json::object{{"pid", pid}}},
        {"windows", json::array{json::object{{"number", window}, {"title", "Sketch " + std::to_string(window)},
                                             {"bounds", json::array{200, 120, 600, 400}}, {"color", "#d0e4f7"}}}}});
  // A wallpaper of three bands of colour in place of the plain one: a palette of its own.
  for (auto& app : scene["apps"].as_array()) {
    auto& o = app.as_object();
    if (o["bundleId"] != "com.apple.dock") continue;
    auto& windows = o["windows"].as_array();
    for (auto it = windows.begin(); it != windows.end();)
      it = it->as_object()["title"] == "Wallpaper-1" ? windows.erase(it) : it + 1;
    const std::pair<int, std::string_view> bands[] = {{0, "#c83c28"}, {504, "#2e9e4a"}, {1008, "#2f56c8"}};
    int number = 31;
    for (const auto& [x, colour] : bands)
      windows.push_back(json::object{{"number", number++}, {"title", "Band"},
                                     {"bounds", json::array{x, 0, 504, 982}}, {"layer", -2147483624},
                                     {"desktopElement", true}, {"titleBar", false}, {"color", colour}});
  }
  const auto sceneFile = macHome / "sketch-scene.json";
  std::ofstream(sceneFile, std::ios::binary) << json::serialize(scene);
  startHost({"VORN_SIM_SCENE=" + sceneFile.string()});
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);

  auto running = tethra({"apps", "--running"}, "running");
  ASSERT_EQ(running.exitCode(), 0) << running.output() << running.errors();
  EXPECT_NE(running.output().find("com.qorm.sim.Sketch: Sketch (pid 501) · windows 201, 202\n"), std::string::npos)
      << running.output();
  EXPECT_EQ(running.output().find("(pid 502)"), std::string::npos) << running.output();

  // Each run is a new connection: the tabs opened here stay on the host as 1 and 2.
  ASSERT_EQ(tethra({"tab", "201", "--png", (deviceHome / "sketch.png").string()}, "sketch").exitCode(), 0);
  auto zoom = tethra({"app-zoom", "in", "--tab", "1"}, "zoom");
  ASSERT_EQ(zoom.exitCode(), 0) << zoom.output() << zoom.errors();
  EXPECT_NE(zoom.output().find(R"(sent {"type":"input","kind":"key","key":"=","modifiers":["cmd"]})"),
            std::string::npos)
      << zoom.output();
  EXPECT_NE(zoom.output().find("com.qorm.sim.Sketch: zoom 110% (1 step)"), std::string::npos) << zoom.output();
  EXPECT_TRUE(logShows("tecla letra com [command] de ")) << hostLog();

  ASSERT_EQ(tethra({"tab", "101", "--png", (deviceHome / "notes.png").string()}, "notes").exitCode(), 0);
  auto refused = tethra({"app-zoom", "in", "--tab", "2"}, "refused");
  EXPECT_EQ(refused.exitCode(), 1) << refused.output();
  EXPECT_EQ(refused.output().find(R"("kind":"key")"), std::string::npos) << refused.output();
  EXPECT_NE(refused.errors().find("has no zoom in its menus"), std::string::npos) << refused.errors();

  auto scale = tethra({"scale", "3", "--tab", "1"}, "scale");
  ASSERT_EQ(scale.exitCode(), 0) << scale.output() << scale.errors();
  EXPECT_NE(scale.output().find(R"("action":"scale","tabId":1,"scale":3)"), std::string::npos) << scale.output();

  auto place = tethra({"place", "real"}, "place");
  ASSERT_EQ(place.exitCode(), 0) << place.output() << place.errors();
  EXPECT_NE(place.output().find(R"(sent {"type":"window_place","virtual":false})"), std::string::npos)
      << place.output();
  EXPECT_TRUE(logShows("lugar das janelas: " + deviceName() + " · zuro do Mac")) << hostLog();
  const auto macs = savedMacs();
  ASSERT_EQ(macs.size(), 1u);
  EXPECT_EQ(macs[0].windowPlacement, tethra::WindowPlacement::realScreen);
  // The next connection announces the saved placement when it is let in.
  ASSERT_EQ(tethra({"apps", "--running"}, "again").exitCode(), 0);
  EXPECT_TRUE(logShows("lugar das janelas: " + deviceName() + " · zuro do Mac", 20s, 2)) << hostLog();
  EXPECT_FALSE(logShows("lugar das janelas: " + deviceName() + " · zuro do Mac", std::chrono::milliseconds(0), 3)) << hostLog();

  // The banded wallpaper gives two or three colours of its own, each near one of its bands.
  auto palette = tethra({"palette"}, "palette");
  ASSERT_EQ(palette.exitCode(), 0) << palette.output() << palette.errors();
  EXPECT_EQ(palette.output().find("#944DE6\n#2685FF\n#1AB3D9\n"), std::string::npos) << palette.output();
  std::vector<std::array<int, 3>> colours;
  std::istringstream lines(palette.output());
  for (std::string line; std::getline(lines, line);)
    if (line.size() == 7 && line[0] == '#')
      colours.push_back({std::stoi(line.substr(1, 2), nullptr, 16), std::stoi(line.substr(3, 2), nullptr, 16),
                         std::stoi(line.substr(5, 2), nullptr, 16)});
  EXPECT_GE(colours.size(), 2u) << palette.output();
  EXPECT_LE(colours.size(), 3u) << palette.output();
  std::set<int> bandsSeen;
  for (const auto& c : colours) {
    // The band whose strongest channel this colour shares; no band twice.
    const int strongest = int(std::max_element(c.begin(), c.end()) - c.begin());
    EXPECT_GT(c[strongest], std::max(c[(strongest + 1) % 3], c[(strongest + 2) % 3]) + 40) << palette.output();
    bandsSeen.insert(strongest);
  }
  EXPECT_EQ(bandsSeen.size(), colours.size()) << palette.output();
}

// The default scene with what TextPad's commands bring up: File › Save As… opens a save panel
// over ~/Documents proposing "Notes.txt", Edit › Check Document shows an alert of its own; its
// text's context menu gains a Share submenu filled only once it opens; its menu bar gains the
// Services, Hide, Window and Help entries every Mac app has.
json::object macDialogsScene() {
  auto scene = json::parse(fileText(fs::path(VORN_SOURCE_DIR) / "platform" / "scenes" / "default.json")).as_object();
  for (auto& a : scene["apps"].as_array()) {
    auto& app = a.as_object();
    if (app["name"] != "TextPad") continue;
    app["saveAs"] = json::object{{"folder", "~/Documents"}, {"name", "Notes.txt"}, {"sheet", false}};
    app["alert"] = json::object{{"title", "Check Document"},
                                {"message", "Three lines were checked."},
                                {"buttons", json::array{"Fix All", "OK"}}};
    for (auto& m : app["menus"].as_array())
      if (m.as_object()["title"] == "File")
        m.as_object()["items"].as_array().push_back(json::object{{"title", "Save As…"}, {"action", "saveAs"}});
    for (auto& m : app["menus"].as_array())
      if (m.as_object()["title"] == "Edit")
        m.as_object()["items"].as_array().push_back(json::object{{"title", "Check Document"}, {"action", "alert"}});
    // What every Mac app's menu bar also holds, which a device has no use for.
    auto& appMenu = app["menus"].as_array()[0].as_object()["items"].as_array();
    appMenu.insert(appMenu.begin() + 1, json::object{{"title", "Services"}, {"items", json::array{json::object{
                                                         {"title", "Make Sticky"}}}}});
    appMenu.insert(appMenu.begin() + 2, json::object{{"title", "Hide TextPad"}, {"action", "hide"}, {"key", "cmd+h"}});
    app["menus"].as_array().push_back(json::object{
        {"title", "Window"},
        {"items", json::array{json::object{{"title", "Minimize"}, {"action", "minimize"}, {"key", "cmd+m"}}}}});
    app["menus"].as_array().push_back(json::object{
        {"title", "Help"},
        {"items", json::array{json::object{{"title", "Send Feedback"}, {"identifier", "_openFeedbackAssistant:"}},
                              json::object{{"title", "TextPad Help"}}}}});
    auto& text = app["windows"].as_array()[0].as_object()["elements"].as_array()[0].as_object();
    text["contextMenu"].as_object()["items"].as_array().push_back(
        json::object{{"title", "Share"}, {"lazy", true}, {"items", json::array{json::object{{"title", "Mail"}}}}});
  }
  return scene;
}

// What TextPad brings up on the stand-in Mac reaches tethra: a lazy submenu is fetched on the
// way to its item, its save panel over an existing file asks before it replaces, then
// replaces, its menu bar comes without what a device has no use for, and its alert shows
// among the device's dialogs.
TEST_F(TethraE2E, TethraAnswersTheMacsLazySubmenusAlertsAndSavePanels) {
  const auto sceneFile = macHome / "dialogs-scene.json";
  std::ofstream(sceneFile, std::ios::binary) << json::serialize(macDialogsScene());
  fs::create_directories(macHome / "Documents");
  std::ofstream(macHome / "Documents" / "Notes.txt") << "old";
  startHost({"VORN_SIM_SCENE=" + sceneFile.string()});
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);

  // The Share submenu is empty until it opens: the pick opens it, then presses Mail.
  auto share = tethra({"long-press", "0.5", "0.5", "--window", "101", "--menu", "--pick", "Share/Mail"}, "share");
  ASSERT_EQ(share.exitCode(), 0) << share.output() << share.errors() << hostLog();
  EXPECT_NE(share.output().find("Share:\n  Mail\n"), std::string::npos) << share.output();
  EXPECT_NE(share.output().find("picked Share › Mail\n"), std::string::npos) << share.output();
  EXPECT_TRUE(logShows("Mail' apertado")) << hostLog();

  // The save panel on the document's tab: an existing name asks first and nothing is written.
  auto saveAs = tethra({"menu", "--window", "101", "File", "Save As…"}, "save-as");
  ASSERT_EQ(saveAs.exitCode(), 0) << saveAs.output() << saveAs.errors();
  auto shown = tethra({"panel", "--window", "101"}, "panel");
  ASSERT_EQ(shown.exitCode(), 0) << shown.output() << shown.errors() << hostLog();
  EXPECT_NE(shown.output().find(": save on tab "), std::string::npos) << shown.output();
  EXPECT_NE(shown.output().find("  name: Notes.txt\n"), std::string::npos) << shown.output();
  const auto folder = (macHome / "Documents").string();
  auto asks = tethra({"panel", "save", folder, "Notes.txt", "--window", "101"}, "save");
  EXPECT_EQ(asks.exitCode(), 2) << asks.output() << asks.errors() << hostLog();
  EXPECT_NE(asks.output().find("exists: “Notes.txt” already exists. Do you want to replace it?\n"), std::string::npos)
      << asks.output();
  EXPECT_EQ(fileText(macHome / "Documents" / "Notes.txt"), "old");
  auto replaced = tethra({"panel", "save", folder, "Notes.txt", "--replace", "--window", "101"}, "replace");
  EXPECT_EQ(replaced.exitCode(), 0) << replaced.output() << replaced.errors() << hostLog();
  EXPECT_NE(replaced.output().find("done\n"), std::string::npos) << replaced.output();

  // The menu bar as the device lists it: no Services, Hide, Window or Help.
  auto bar = tethra({"menus", "--app", "com.qorm.sim.TextPad"}, "bar");
  ASSERT_EQ(bar.exitCode(), 0) << bar.output() << bar.errors();
  EXPECT_NE(bar.output().find("TextPad\n  About TextPad\n  ---\n  Quit TextPad"), std::string::npos) << bar.output();
  EXPECT_NE(bar.output().find("  Save As…\n"), std::string::npos) << bar.output();
  for (const char* hidden : {"Services", "Make Sticky", "Hide TextPad", "Window\n", "Minimize", "Help"})
    EXPECT_EQ(bar.output().find(hidden), std::string::npos) << hidden << "\n" << bar.output();

  // The app's alert, run from its menu, waits on the Mac above its windows: the device holds it
  // as a dialog of that app, floating over its tab.
  auto check = tethra({"menu", "--app", "com.qorm.sim.TextPad", "Edit", "Check Document"}, "check");
  ASSERT_EQ(check.exitCode(), 0) << check.output() << check.errors();
  // It reaches the device with the Mac's next look for dialogs, once a second.
  auto dialogs = tethra({"dialogs", "--wait", "Check Document"}, "dialogs");
  ASSERT_EQ(dialogs.exitCode(), 0) << dialogs.output() << dialogs.errors();
  EXPECT_NE(dialogs.output().find(": TextPad — Check Document (420×200, dialog, floating)\n"), std::string::npos)
      << dialogs.output() << hostLog();

  // Asked for as a window, the alert comes as a tab of this device.
  std::smatch alert;
  const std::string listed = dialogs.output();
  ASSERT_TRUE(std::regex_search(listed, alert, std::regex("prompt ([0-9]+): TextPad — Check Document"))) << listed;
  const std::string alertId = alert[1].str();
  auto open = tethra({"prompt-open", alertId}, "prompt-open");
  ASSERT_EQ(open.exitCode(), 0) << open.output() << open.errors() << hostLog();
  EXPECT_NE(open.output().find("prompt " + alertId + " opened as tab "), std::string::npos) << open.output();
  EXPECT_NE(open.output().find(R"({"type":"system_prompt_open","id":)" + alertId + "}"), std::string::npos)
      << open.output();
  // Closed, the alert floating over TextPad's tab goes back to that tab.
  std::smatch opened;
  const std::string said = open.output();
  ASSERT_TRUE(std::regex_search(said, opened, std::regex("opened as tab ([0-9]+)"))) << said;
  auto close = tethra({"tab", "close", opened[1].str()}, "close-alert");
  EXPECT_EQ(close.exitCode(), 0) << close.output() << close.errors() << hostLog();
  EXPECT_NE(close.output().find("back to tab "), std::string::npos) << close.output();
  EXPECT_NE(close.output().find("closed tab " + opened[1].str() + "\n"), std::string::npos) << close.output();
}

// The clipboard follows the owner between tethra and the Mac: a copy on the
// Mac lands in tethra's own pasteboard (a file kept between runs, owner-only);
// a paste with nothing new on either side is the Mac's own; tethra's text is
// pasted on the Mac.
TEST_F(TethraE2E, TheClipboardGoesBothWaysBetweenTethraAndTheMac) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  ASSERT_EQ(tethra({"key", "a", "--mod", "cmd", "--window", "101"}, "select").exitCode(), 0);
  auto copied = tethra({"clip", "copy-to-device"}, "copy");
  ASSERT_EQ(copied.exitCode(), 0) << copied.output() << copied.errors() << hostLog();
  EXPECT_NE(copied.output().find("copied 24 bytes to this device's pasteboard"), std::string::npos) << copied.output();
  const auto board = deviceHome / "Library" / "Application Support" / "Rodazi" / "pasteboard.json";
  EXPECT_EQ(fs::status(board).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const auto kept = json::parse(fileText(board)).as_object();
  const auto text = corvane::Base64::decode(kept.at("items").at(0).at("public.utf8-plain-text").as_string());
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text->begin(), text->end()), "Shopping list\nmilk\nbread");

  // Neither side changed since that copy, and the next run still knows it: the Mac pastes its own.
  auto own = tethra({"clip", "paste"}, "paste-own");
  ASSERT_EQ(own.exitCode(), 0) << own.output() << own.errors();
  EXPECT_NE(own.output().find("the Mac pasted its own clipboard"), std::string::npos) << own.output();
  EXPECT_TRUE(logShows("clipboard · colar o que o Mac já tem")) << hostLog();

  auto pasted = tethra({"clip", "paste", "hi"}, "paste");
  ASSERT_EQ(pasted.exitCode(), 0) << pasted.output() << pasted.errors();
  EXPECT_NE(pasted.output().find("pasted 2 bytes of text"), std::string::npos) << pasted.output();
  EXPECT_TRUE(logShows("clipboard · colar 2 caracteres")) << hostLog();
  // What was copied and pasted never reaches the device's log.
  EXPECT_EQ(deviceLog().find("Shopping"), std::string::npos);
}

// The unlock password goes only over a route bound to this Mac: a Mac saved
// as paired by code is sent it once and keeps it; the same
// Mac saved from a pairing link is never sent it. The password comes on standard input
// and shows nowhere.
TEST_F(TethraE2E, TheUnlockPasswordIsHandedOverOnlyForAMacPairedByCode) {
  auto scene = json::parse(fileText(fs::path(VORN_SOURCE_DIR) / "platform" / "scenes" / "default.json")).as_object();
  scene["loginPassword"] = "correct horse";
  const auto sceneFile = macHome / "with-password.json";
  std::ofstream(sceneFile, std::ios::binary) << json::serialize(scene);
  startHost({"VORN_SIM_SCENE=" + sceneFile.string()});
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto handOver = [&](const std::string& password, const std::string& name) {
    const auto input = deviceHome / (name + ".in");
    std::ofstream(input, std::ios::binary) << password << "\n";
    auto run = tethra({"unlock-password"}, name, input);
    run.exitCode();
    fs::remove(input);
    EXPECT_EQ(run.output().find(password), std::string::npos);
    EXPECT_EQ(run.errors().find(password), std::string::npos);
    return run.output() + run.errors();
  };

  // Saved from a link: refused on the device, nothing reaches the host.
  EXPECT_NE(handOver("correct horse", "by-link").find("addedByLink"), std::string::npos);
  EXPECT_EQ(hostLog().find("senha do desbloqueio · "), std::string::npos) << hostLog();

  // The test saves the same Mac as paired by code.
  {
    auto defaults = platform::openFileDefaults(deviceHome / "Library" / "Preferences", "com.qorm.vorn.tethra");
    ASSERT_TRUE(defaults);
    auto macs = tethra::MacStore::load(*defaults);
    ASSERT_EQ(macs.size(), 1u);
    ASSERT_TRUE(macs[0].addedByLink);
    macs[0].addedByLink = false;
    ASSERT_EQ(tethra::MacStore::save(*defaults, macs), std::nullopt);
  }

  // Paired by code, over the pinned route: the password goes once, and the Mac,
  // which knows the device by its id and had its key proved, keeps it.
  const auto sent = handOver("correct horse", "by-code");
  EXPECT_NE(sent.find(R"("password":"••••••")"), std::string::npos) << sent;
  EXPECT_TRUE(logShows("senha do desbloqueio · ")) << hostLog();
  EXPECT_NE(sent.find("\nsaved\n"), std::string::npos) << sent << hostLog();
  EXPECT_EQ(deviceLog().find("correct horse"), std::string::npos);
  EXPECT_EQ(hostLog().find("correct horse"), std::string::npos);
}

// ---- the Mac's files ----------------------------------------------------------

TEST_F(TethraE2E, TethraPutsAFileIntoAMacFolderAndListsIt) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  const auto folder = macHome / "Documents";
  fs::create_directories(folder);
  const auto local = patternFile(deviceHome / "five.bin", 5'000'000);
  auto put = tethra({"put", local.string(), folder.string()}, "put");
  ASSERT_EQ(put.exitCode(), 0) << put.errors() << hostLog() << "\nDEVICE\n" << deviceLog();
  EXPECT_NE(put.output().find("sent to "), std::string::npos) << put.output();
  EXPECT_EQ(fileText(folder / "five.bin"), fileText(local));
  // The upload shows its progress as it goes: the first part is a small share, the end is 100%.
  EXPECT_TRUE(put.errors().starts_with("  0%\n")) << put.errors();
  EXPECT_TRUE(put.errors().ends_with("  100%\n")) << put.errors();
  auto ls = tethra({"ls", folder.string()}, "ls");
  ASSERT_EQ(ls.exitCode(), 0) << ls.errors();
  EXPECT_NE(ls.output().find("- five.bin  "), std::string::npos) << ls.output();
  EXPECT_NE(ls.output().find(" \u00B7 5 MB"), std::string::npos) << ls.output();
}

// Where a device may look and what it may take follow the Mac's one folder
// rule: a folder outside the owner's home is listed (as the root is), but a
// file there is not given out, and the refusal says why the listing showed it;
// a file in the owner's folders comes.
TEST_F(TethraE2E, AFolderOutsideTheOwnersIsListedButItsFilesStayOnTheMac) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  const auto outside = deviceHome / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "note.txt") << "not the owner's";
  fs::create_directories(macHome / "Documents");
  std::ofstream(macHome / "Documents" / "mine.txt") << "the owner's";
  const auto into = deviceHome / "fetched";

  auto root = tethra({"ls", "/"}, "ls-root");
  EXPECT_EQ(root.exitCode(), 0) << root.errors();
  auto listed = tethra({"ls", outside.string()}, "ls-outside");
  ASSERT_EQ(listed.exitCode(), 0) << listed.errors();
  EXPECT_NE(listed.output().find("- note.txt  "), std::string::npos) << listed.output();
  const auto far = (outside / "note.txt").string();
  auto refused = tethra({"get", far, into.string()}, "get-outside");
  EXPECT_EQ(refused.exitCode(), 1);
  EXPECT_EQ(refused.errors(), "tethra: only the owner's folders (outside Library) and mounted disks are open to Wendrel · " +
                                  far + " is outside them: the Mac lists folders there (tethra ls) but sends no file from them\n");
  EXPECT_FALSE(fs::exists(into / "note.txt"));
  auto mine = tethra({"get", (macHome / "Documents" / "mine.txt").string(), into.string()}, "get-mine");
  ASSERT_EQ(mine.exitCode(), 0) << mine.errors();
  EXPECT_EQ(fileText(into / "mine.txt"), "the owner's");
}

// Files cross both ways through the clipboards: a PNG on tethra's pasteboard
// lands in a Mac folder as "Pasted Image.png", a Mac file copied on the Mac
// is pasted by the Mac into another folder, a Mac file copied to the device
// leaves the pasteboard naming a local copy, and text alone is refused
// before anything is sent.
TEST_F(TethraE2E, TethraCopiesAndPastesFilesBetweenItsPasteboardAndTheMacsFolders) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  const auto desktop = macHome / "Desktop";
  const auto documents = macHome / "Documents";
  fs::create_directories(desktop);
  fs::create_directories(documents);
  const auto boardFile = deviceHome / "Library" / "Application Support" / "Rodazi" / "pasteboard.json";
  fs::create_directories(boardFile.parent_path());
  auto keepBoard = [&](const json::object& item) {
    std::ofstream(boardFile) << json::serialize(json::object{{"count", 41}, {"items", json::array{item}}});
    fs::permissions(boardFile, fs::perms::owner_read | fs::perms::owner_write);
  };

  std::string png = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 200'000; ++i) png += static_cast<char>(i * 7);
  keepBoard({{"public.png", corvane::Base64::encode(std::string_view(png))}});
  auto fromDevice = tethra({"paste", desktop.string(), "--from-device"}, "paste-from-device");
  ASSERT_EQ(fromDevice.exitCode(), 0) << fromDevice.output() << fromDevice.errors() << hostLog();
  EXPECT_NE(fromDevice.output().find("Sending to the Mac \u00B7 100%"), std::string::npos) << fromDevice.output();
  EXPECT_EQ(fileText(desktop / "Pasted Image.png"), png);

  {
    std::ofstream(documents / "a.txt") << "alpha beta";
  }
  auto copied = tethra({"copy", (documents / "a.txt").string()}, "copy-on-mac");
  ASSERT_EQ(copied.exitCode(), 0) << copied.output() << copied.errors() << hostLog();
  EXPECT_NE(copied.output().find("the Mac copied 1 item"), std::string::npos) << copied.output();
  auto pasted = tethra({"paste", desktop.string()}, "paste-on-mac");
  ASSERT_EQ(pasted.exitCode(), 0) << pasted.output() << pasted.errors() << hostLog();
  EXPECT_EQ(fileText(desktop / "a.txt"), "alpha beta");

  auto info = tethra({"info", (documents / "a.txt").string()}, "info");
  ASSERT_EQ(info.exitCode(), 0) << info.output() << info.errors();
  EXPECT_NE(info.output().find("  Size: 10 bytes\n"), std::string::npos) << info.output();
  EXPECT_NE(info.output().find("  Where: " + documents.string() + "\n"), std::string::npos) << info.output();
  EXPECT_NE(info.output().find("  Stored: On This Mac\n"), std::string::npos) << info.output();
  // An item that is not there is a failure with the Mac's reason, not a sheet of dashes.
  auto missing = tethra({"info", (documents / "gone.txt").string()}, "info-missing");
  EXPECT_EQ(missing.exitCode(), 1) << missing.output();
  EXPECT_EQ(missing.output(), "");
  EXPECT_NE(missing.errors().find("tethra: this item is no longer on the Mac\n"), std::string::npos) << missing.errors();

  auto toDevice = tethra({"copy", (documents / "a.txt").string(), "--to-device"}, "copy-to-device");
  ASSERT_EQ(toDevice.exitCode(), 0) << toDevice.output() << toDevice.errors() << hostLog();
  const auto kept = json::parse(fileText(boardFile)).as_object();
  ASSERT_EQ(kept.at("items").as_array().size(), 1u);
  const auto url = corvane::Base64::decode(kept.at("items").at(0).at("public.file-url").as_string());
  ASSERT_TRUE(url);
  const std::string address(url->begin(), url->end());
  ASSERT_TRUE(address.starts_with("file://")) << address;
  const fs::path local = address.substr(7);
  EXPECT_EQ(fileText(local), "alpha beta");
  EXPECT_TRUE(local.string().starts_with((deviceHome / "Library" / "Caches" / "device-copy").string())) << local;

  // What was copied onto the device pastes back into a Mac folder as the file it is.
  {
    std::ofstream(documents / "shot.png", std::ios::binary) << png;
  }
  auto imageToDevice = tethra({"copy", (documents / "shot.png").string(), "--to-device"}, "copy-image-to-device");
  ASSERT_EQ(imageToDevice.exitCode(), 0) << imageToDevice.output() << imageToDevice.errors() << hostLog();
  const auto back = documents / "back";
  fs::create_directories(back);
  auto imageBack = tethra({"paste", back.string(), "--from-device"}, "paste-image-back");
  ASSERT_EQ(imageBack.exitCode(), 0) << imageBack.output() << imageBack.errors() << hostLog();
  EXPECT_EQ(fileText(back / "Pasted Image.png"), png);

  keepBoard({{"public.utf8-plain-text", corvane::Base64::encode(std::string_view("just words"))}});
  const auto deviceBefore = deviceLog();
  auto text = tethra({"paste", desktop.string(), "--from-device"}, "paste-text");
  EXPECT_EQ(text.exitCode(), 1);
  EXPECT_NE(text.errors().find("Text can\u2019t be pasted into a folder"), std::string::npos) << text.errors();
  EXPECT_EQ(deviceLog(), deviceBefore) << "nothing was sent: the device did not even connect";
  EXPECT_EQ(deviceLog().find("just words"), std::string::npos);
}

// The device changes the Mac's files from the command line: a move of 1,200
// files goes to the Mac as three batches and the files land, two trashed
// items leave for the stand-in's Trash and emptying it leaves nothing there,
// and a name with "/" is refused before anything is asked of the Mac.
TEST_F(TethraE2E, TethraMovesTrashesAndRenamesTheMacsFiles) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);

  const auto from = macHome / "Documents" / "many";
  const auto to = macHome / "Documents" / "moved";
  fs::create_directories(from);
  fs::create_directories(to);
  std::vector<std::string> words{"mv"};
  for (int i = 0; i < 1200; ++i) {
    const auto file = from / ("f" + std::to_string(i) + ".txt");
    std::ofstream(file) << i;
    words.push_back(file.string());
  }
  words.push_back(to.string());
  {
    auto refused = tethra(words, "mv-unasked");
    EXPECT_NE(refused.exitCode(), 0) << "over 500 items need --yes without a terminal";
    EXPECT_EQ(std::distance(fs::directory_iterator(to), fs::directory_iterator{}), 0);
  }
  words.push_back("--yes");
  auto mv = tethra(words, "mv");
  ASSERT_EQ(mv.exitCode(), 0) << mv.output() << mv.errors() << hostLog();
  const auto out = mv.output();
  auto count = [&](const std::string& line) {
    std::size_t n = 0;
    for (auto at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("moving 500 items to " + to.string() + "\n"), 2u) << out;
  EXPECT_EQ(count("moving 200 items to " + to.string() + "\n"), 1u) << out;
  EXPECT_EQ(std::distance(fs::directory_iterator(to), fs::directory_iterator{}), 1200);
  EXPECT_EQ(std::distance(fs::directory_iterator(from), fs::directory_iterator{}), 0);

  // Two items to the Trash, then the Trash emptied.
  const auto a = to / "f1.txt", b = to / "f2.txt";
  auto trash = tethra({"trash", a.string(), b.string(), "--yes"}, "trash");
  ASSERT_EQ(trash.exitCode(), 0) << trash.output() << trash.errors() << hostLog();
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  const auto bin = macHome / ".Trash";
  ASSERT_TRUE(fs::exists(bin / "f1.txt")) << trash.output();
  auto empty = tethra({"empty-trash", "--yes"}, "empty-trash");
  ASSERT_EQ(empty.exitCode(), 0) << empty.output() << empty.errors();
  EXPECT_EQ(empty.output(), "emptying the Trash\nemptied the Trash\n");
  // The command ends on the Mac's answer, once the Finder is done.
  EXPECT_TRUE(fs::is_empty(bin)) << hostLog();

  // A name with "/" is refused on the device; nothing reaches the Mac.
  const auto deviceBefore = deviceLog();
  auto rename = tethra({"rename", (to / "f3.txt").string(), "x/y"}, "rename");
  EXPECT_EQ(rename.exitCode(), 1);
  EXPECT_NE(rename.errors().find("A name can\u2019t contain \u201C/\u201D."), std::string::npos) << rename.errors();
  EXPECT_TRUE(fs::exists(to / "f3.txt"));
  EXPECT_EQ(deviceLog(), deviceBefore) << "the device did not even connect";
  auto renamed = tethra({"rename", (to / "f3.txt").string(), "  three.txt "}, "renamed");
  EXPECT_EQ(renamed.exitCode(), 0) << renamed.output() << renamed.errors();
  EXPECT_TRUE(fs::exists(to / "three.txt"));
}

// When the Mac's Finder cannot empty the Trash, the command fails with the
// Mac's own words and a next step, and the items stay.
TEST_F(TethraE2E, EmptyingTheTrashFailsWithTheMacsWordsWhenTheFinderCannot) {
  auto scene = json::parse(fileText(fs::path(VORN_SOURCE_DIR) / "platform" / "scenes" / "default.json")).as_object();
  scene["faults"] = json::array{json::object{
      {"operation", "finder.empty"}, {"code", 1}, {"description", "The operation can\u2019t be completed."}}};
  const auto sceneFile = macHome / "busy-trash.json";
  std::ofstream(sceneFile, std::ios::binary) << json::serialize(scene);
  startHost({"VORN_SIM_SCENE=" + sceneFile.string()});
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  const auto bin = macHome / ".Trash";
  fs::create_directories(bin);
  std::ofstream(bin / "kept.txt") << "kept";
  auto empty = tethra({"empty-trash", "--yes"}, "empty-trash-fails");
  EXPECT_EQ(empty.exitCode(), 1) << empty.output() << empty.errors() << hostLog();
  EXPECT_EQ(empty.output(), "emptying the Trash\n");
  EXPECT_NE(empty.errors().find("tethra: The operation can\u2019t be completed. \u00B7 check the Trash on the Mac, "
                                "then try again\n"),
            std::string::npos)
      << empty.errors();
  EXPECT_TRUE(fs::exists(bin / "kept.txt"));
}

// The stand-in Mac's own disks are the ones the host's folder rules see: a
// disk of the scene is ejected, a folder outside the disks is refused; and an
// item the scene keeps only in iCloud is asked about before a move to another
// disk and comes down when the device asks.
TEST_F(TethraE2E, TethraEjectsASceneDiskAndAsksBeforeMovingAnICloudItem) {
  const fs::path disks = macHome.string() + "-disks";
  const auto report = macHome / "Documents" / "report.txt";
  const auto placeholder = macHome / "Documents" / ".report.txt.icloud";
  fs::create_directories(report.parent_path());
  auto scene = json::parse(fileText(fs::path(VORN_SOURCE_DIR) / "platform" / "scenes" / "default.json")).as_object();
  scene["volumes"] = json::object{{"folder", disks.string()}, {"disks", json::array{json::object{{"name", "Stick"}}}}};
  scene["cloudItems"] = json::array{
      json::object{{"path", report.string()}, {"contents", "from the cloud"}, {"downloadSeconds", 1}}};
  const auto sceneFile = macHome / "disks-scene.json";
  std::ofstream(sceneFile, std::ios::binary) << json::serialize(scene);
  startHost({"VORN_SIM_SCENE=" + sceneFile.string()});
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  ASSERT_TRUE(fs::is_directory(disks / "Stick")) << host->errors();

  auto outside = tethra({"eject", (macHome / "Documents").string()}, "eject-outside");
  EXPECT_EQ(outside.exitCode(), 1) << outside.output();
  EXPECT_NE(outside.errors().find("Only a disk under /Volumes can be ejected."), std::string::npos) << outside.errors();
  EXPECT_TRUE(fs::is_directory(macHome / "Documents"));

  auto eject = tethra({"eject", (disks / "Stick").string()}, "eject");
  EXPECT_EQ(eject.exitCode(), 0) << eject.errors() << hostLog();
  EXPECT_EQ(eject.output(), "ejected " + (disks / "Stick").string() + "\n");
  EXPECT_FALSE(fs::exists(disks / "Stick"));

  EXPECT_FALSE(fs::exists(report));
  EXPECT_TRUE(fs::exists(placeholder));
  // Moving it to another disk asks first, and without --download nothing moves
  // and nothing comes down. The device tells disks apart by "/Volumes/" in the
  // path, as on a Mac; the question needs nothing from the disk itself.
  auto asked = tethra({"mv", report.string(), "/Volumes/Stick"}, "mv-cloud");
  EXPECT_EQ(asked.exitCode(), 1) << asked.errors() << hostLog();
  EXPECT_EQ(asked.output(), "Download from iCloud first?\n\u201Creport.txt\u201D is only in iCloud. The Mac downloads it "
                            "before moving it to another disk, which can take a while.\n");
  EXPECT_NE(asked.errors().find("nothing was moved; add --download to download and move"), std::string::npos)
      << asked.errors();
  EXPECT_FALSE(fs::exists(report));
  EXPECT_TRUE(fs::exists(placeholder));
  auto download = tethra({"download", report.string()}, "download");
  EXPECT_EQ(download.exitCode(), 0) << download.errors() << hostLog();
  EXPECT_EQ(download.output(), "downloading " + report.string() + " on the Mac\ndownloaded " + report.string() + "\n");
  EXPECT_EQ(fileText(report), "from the cloud");
  EXPECT_FALSE(fs::exists(placeholder));
  host.reset();
  fs::remove_all(disks);
}

// The browser over the host's paged listings: every page in date order, a
// watched folder printed again when a file lands, and thumbnails saved as PNG.
TEST_F(TethraE2E, TethraBrowsesPagedSortedWatchedFoldersAndSavesThumbnails) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  const auto folder = macHome / "Documents";
  fs::create_directories(folder);
  const auto start = fs::file_time_type::clock::now() - std::chrono::hours(24 * 300);
  // Names run against the dates, so a listing by name would come out reversed.
  for (int i = 0; i < 201; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03d.txt", 200 - i);
    const auto file = folder / name;
    std::ofstream(file) << i;
    fs::last_write_time(file, start + std::chrono::hours(i));
  }
  auto ls = tethra({"ls", "~/Documents", "--sort", "date", "--all"}, "ls");
  ASSERT_EQ(ls.exitCode(), 0) << ls.errors();
  const auto text = ls.output();
  EXPECT_EQ(text.substr(0, text.find('\n')), "Home \u203A Documents") << text;
  std::vector<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("- ")) names.push_back(line.substr(2, line.find("  ") - 2));
  ASSERT_EQ(names.size(), 201u) << text;
  for (int i = 0; i < 201; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03d.txt", 200 - i);
    ASSERT_EQ(names[std::size_t(i)], name) << i;
  }

  auto watch = tethra({"ls", "~/Documents", "--watch", "--filter", "new"}, "watch");
  const auto until = [&](const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (!done() && !watch.ended() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(50ms);
    return done();
  };
  ASSERT_TRUE(until([&] { return watch.output().find("Documents\n") != std::string::npos; })) << watch.errors();
  EXPECT_EQ(watch.output().find("- "), std::string::npos) << "the filter shows no entry yet: " << watch.output();
  std::ofstream(folder / "new note.txt") << "hello";
  EXPECT_TRUE(until([&] { return watch.output().find("- new note.txt") != std::string::npos; }))
      << watch.output() << watch.errors() << hostLog();
  watch.kill();

  const auto pictures = macHome / "Pictures";
  fs::create_directories(pictures);
  {
    std::vector<uint8_t> rgb(64 * 48 * 3, 0x60);
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(encoder, rgb.data(), 64, 0, 48, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0), 0);
    std::ofstream(pictures / "shot.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg), std::streamsize(size));
    tjFree(jpeg);
    tjDestroy(encoder);
  }
  std::ofstream(pictures / "notes.txt") << "no picture";
  const auto out = deviceHome / "thumbs";
  auto thumbs = tethra({"thumbs", "~/Pictures", "--out", out.string()}, "thumbs");
  ASSERT_EQ(thumbs.exitCode(), 0) << thumbs.errors() << deviceLog();
  const auto png = fileText(out / "shot.jpg.png");
  ASSERT_GT(png.size(), 8u) << thumbs.output() << thumbs.errors();
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

// A stand-in Desktop that its Finder does not group: the device gathers its
// files into stacks by kind, saves the previews it asks for in paced batches,
// and opens the Dock's folder stack of the newest downloads.
TEST_F(TethraE2E, TethraGroupsTheDesktopSavesItsPreviewsAndOpensTheDockFolder) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  const auto desktop = macHome / "Desktop";
  fs::create_directories(desktop / "Projects");
  std::ofstream(desktop / "report.pdf") << "%PDF-1.4\n%%EOF\n";
  for (const char* name : {"Screenshot 1.png", "Screenshot 2.png"}) {
    std::vector<uint8_t> rgb(40 * 30 * 3, 0x90);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 40;
    image.height = 30;
    image.format = PNG_FORMAT_RGB;
    const auto file = desktop / name;
    ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr));
    const std::string flag = "1";
    ASSERT_EQ(::setxattr(file.c_str(), "user.com.apple.metadata:kMDItemIsScreenCapture", flag.data(), flag.size(), 0), 0);
  }
  auto desk = tethra({"desk", "--stacks"}, "desk-stacks");
  ASSERT_EQ(desk.exitCode(), 0) << desk.output() << desk.errors();
  const auto listing = desk.output();
  const auto pdf = listing.find("stack PDF Documents · stack:pdf");
  const auto shots = listing.find("stack Screenshots · stack:screenshots");
  const auto folder = listing.find("folder Projects · ");
  ASSERT_NE(pdf, std::string::npos) << listing;
  ASSERT_NE(shots, std::string::npos) << listing;
  ASSERT_NE(folder, std::string::npos) << listing;
  EXPECT_LT(pdf, shots) << listing;
  EXPECT_LT(shots, folder) << listing;
  EXPECT_NE(listing.find("  file Screenshot 2.png · "), std::string::npos) << listing;

  // Thirty files go as one batch of 24 and one of 6; the screenshots' previews decode.
  for (int i = 0; i < 27; ++i) std::ofstream(desktop / ("note" + std::to_string(i) + ".txt")) << i;
  const auto out = deviceHome / "desk-previews";
  auto thumbs = tethra({"desk", "--thumbs", out.string()}, "desk-thumbs");
  ASSERT_EQ(thumbs.exitCode(), 0) << thumbs.output() << thumbs.errors();
  EXPECT_NE(thumbs.output().find(" · 30 asked in 2 requests"), std::string::npos) << thumbs.output();
  for (const char* name : {"Screenshot 1.png.png", "Screenshot 2.png.png"}) {
    const auto file = out / name;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << file << thumbs.output();
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) << file;
    EXPECT_GT(image.width, 0u);
  }

  const auto downloads = macHome / "Downloads";
  fs::create_directories(downloads);
  for (int i = 0; i < 40; ++i) std::ofstream(downloads / ("file" + std::to_string(i) + ".txt")) << i;
  auto dock = tethra({"dock-folder", "~/Downloads"}, "dock-folder");
  ASSERT_EQ(dock.exitCode(), 0) << dock.output() << dock.errors();
  EXPECT_NE(dock.output().find("Downloads · "), std::string::npos) << dock.output();
  EXPECT_NE(dock.output().find("35 More in Finder\n"), std::string::npos) << dock.output();
  // Watched, the open stack follows a new download at its next refresh.
  auto watch = tethra({"dock-folder", "~/Downloads", "--watch"}, "dock-watch");
  const auto until = [&](const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (!done() && !watch.ended() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(50ms);
    return done();
  };
  ASSERT_TRUE(until([&] { return watch.output().find("35 More in Finder\n") != std::string::npos; }))
      << watch.output() << watch.errors();
  std::ofstream(downloads / "fresh.txt") << "new";
  EXPECT_TRUE(until([&] { return watch.output().find("36 More in Finder\n") != std::string::npos; }))
      << watch.output() << watch.errors();
  watch.kill();
  auto missing = tethra({"dock-folder", "~/nowhere"}, "dock-missing");
  EXPECT_EQ(missing.exitCode(), 1) << missing.output() << missing.errors();
  EXPECT_NE(missing.output().find("Folder not found\n"), std::string::npos) << missing.output();
}

TEST(FileRoadE2E, AFileGoesUpAndComesBackIdenticalThroughAScriptedMac) {
  const auto root = fs::temp_directory_path() / ("vt-files-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "mac" / "inbox");
  fs::create_directories(root / "device");
  const auto local = patternFile(root / "device" / "five.bin", 5'000'000);
  corvane::e2e::ScriptedFileHost mac(root / "mac");
  InProcessDevice device;
  device.client->connect("127.0.0.1", mac.port(), "token", std::nullopt);
  ASSERT_TRUE(device.runUntil([&] { return device.client->isConnected(); }));

  auto run = [&](auto request) {
    using Result = typename decltype(request)::value_type;
    auto result = std::make_shared<std::optional<Result>>();
    boost::asio::co_spawn(device.main, std::move(request), [result](std::exception_ptr, Result r) { *result = std::move(r); });
    device.runUntil([&] { return result->has_value(); }, 60s);
    return *result;
  };
  const auto inbox = (root / "mac" / "inbox").string();
  auto put = run(device.client->putFile(local.string(), "five.bin", inbox, nullptr));
  ASSERT_TRUE(put);
  ASSERT_TRUE(std::holds_alternative<std::string>(*put)) << std::get<tethra::FindError>(*put).text();
  EXPECT_GT(mac.putMessages.load(), 2);  // parts sized from their time, not one message
  auto page = run(device.client->browseFolder(inbox, tethra::FindSort::standard(), 0, std::nullopt));
  ASSERT_TRUE(page && std::holds_alternative<tethra::FindPage>(*page));
  ASSERT_EQ(std::get<tethra::FindPage>(*page).items.size(), 1u);
  EXPECT_EQ(std::get<tethra::FindPage>(*page).items[0].size, 5'000'000);

  std::vector<double> progress;
  auto got = run(device.client->fetchToDevice(std::get<std::string>(*put), (root / "device" / "back").string(),
                                              [&](double f) { progress.push_back(f); }));
  ASSERT_TRUE(got);
  ASSERT_TRUE(std::holds_alternative<std::string>(*got)) << std::get<tethra::AgentFileError>(*got).text();
  EXPECT_EQ(fileText(std::get<std::string>(*got)), fileText(local));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.0);
  device.client->disconnect();
  device.runUntil([] { return false; }, 1s);

  // The command-line device does the same: put, list, and get back the same bytes.
  const auto home = root / "home";
  fs::create_directories(home);
  auto tethra = [&](std::vector<std::string> args, const std::string& name) {
    return ProgramRun(VORN_TETHRA_PROGRAM, home, std::move(args), name);
  };
  const std::string link = "tethra://pair?host=127.0.0.1&port=" + std::to_string(mac.port()) + "&token=t0ken";
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  const auto again = patternFile(root / "device" / "again.bin", 5'000'000);
  auto up = tethra({"put", again.string(), inbox}, "put");
  ASSERT_EQ(up.exitCode(), 0) << up.errors();
  auto ls = tethra({"ls", inbox}, "ls");
  ASSERT_EQ(ls.exitCode(), 0) << ls.errors();
  EXPECT_NE(ls.output().find("- again.bin  "), std::string::npos) << ls.output();
  EXPECT_NE(ls.output().find("5 MB"), std::string::npos) << ls.output();
  auto down = tethra({"get", inbox + "/again.bin", (root / "device" / "got").string()}, "get");
  ASSERT_EQ(down.exitCode(), 0) << down.errors();
  auto saved = down.output();
  ASSERT_EQ(saved.rfind("saved ", 0), 0u) << saved;
  saved = saved.substr(6, saved.find('\n') - 6);
  const auto gotFolder = root / "device" / "got";
  EXPECT_EQ(fs::path(saved), gotFolder / "again.bin");
  EXPECT_EQ(fileText(saved), fileText(again));
  // A second copy takes the numbered name beside the first; nothing else is left in the folder.
  auto second = tethra({"get", inbox + "/again.bin", gotFolder.string()}, "get-again");
  ASSERT_EQ(second.exitCode(), 0) << second.errors();
  EXPECT_EQ(second.output(), "saved " + (gotFolder / "again 2.bin").string() + "\n");
  EXPECT_EQ(fileText(gotFolder / "again 2.bin"), fileText(again));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(gotFolder)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"again.bin", "again 2.bin"}));
  fs::remove_all(root);
}

// A save panel offered by a scripted Mac, answered from tethra: the offer is
// shown, a name already in the folder asks whether to replace it (exit 2),
// and the same answer with --replace is done.
TEST(FilePanelE2E, ASavePanelOverAnExistingFileAsksThenReplaces) {
  const auto root = fs::temp_directory_path() / ("vt-panel-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "mac" / "Documents");
  std::ofstream(root / "mac" / "Documents" / "Notes.txt") << "old";
  corvane::e2e::ScriptedFileHost mac(root / "mac");
  mac.panelOffer = json::object{{"type", "file_panel"}, {"panel", 7}, {"kind", "save"}, {"verb", "save"},
                                {"shape", "sheet"}, {"tab", 3}, {"name", "Notes.txt"}};
  const auto home = root / "home";
  fs::create_directories(home);
  auto tethra = [&](std::vector<std::string> args, const std::string& name) {
    return ProgramRun(VORN_TETHRA_PROGRAM, home, std::move(args), name);
  };
  const std::string link = "tethra://pair?host=127.0.0.1&port=" + std::to_string(mac.port()) + "&token=t0ken";
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);

  auto shown = tethra({"panel"}, "panel");
  ASSERT_EQ(shown.exitCode(), 0) << shown.output() << shown.errors();
  EXPECT_NE(shown.output().find("panel 7: save on tab 3\n  confirm: Save\n  name: Notes.txt\n"), std::string::npos)
      << shown.output();
  const auto folder = (root / "mac" / "Documents").string();
  auto asks = tethra({"panel", "save", folder, "Notes.txt"}, "save");
  EXPECT_EQ(asks.exitCode(), 2) << asks.output() << asks.errors();
  EXPECT_NE(asks.output().find("Saving “Notes.txt” on the Mac…\n"), std::string::npos) << asks.output();
  EXPECT_NE(asks.output().find("exists: “Notes.txt” already exists. Do you want to replace it?\n"), std::string::npos)
      << asks.output();
  EXPECT_EQ(fileText(root / "mac" / "Documents" / "Notes.txt"), "old");
  auto replaced = tethra({"panel", "save", folder, "Notes.txt", "--replace"}, "replace");
  EXPECT_EQ(replaced.exitCode(), 0) << replaced.output() << replaced.errors();
  EXPECT_NE(replaced.output().find(R"("replace":true)"), std::string::npos) << replaced.output();
  EXPECT_NE(replaced.output().find("done\n"), std::string::npos) << replaced.output();
  EXPECT_EQ(fileText(root / "mac" / "Documents" / "Notes.txt"), "saved");
  // A name the Mac's panel would take as more than a name is refused before anything is sent.
  auto refused = tethra({"panel", "save", folder, "Notes\n.txt"}, "refused");
  EXPECT_EQ(refused.exitCode(), 2);
  EXPECT_EQ(refused.output().find(R"("action":"save")"), std::string::npos) << refused.output();
  fs::remove_all(root);
}

// ---- the terminal ------------------------------------------------------------------

// A terminal view that keeps every byte it is shown and draws them on an
// 80 by 24 libvterm screen, whose rows the tests read.
class KeptTerminalView : public tethra::TerminalSinking {
 public:
  static constexpr int cols = 80, rows = 24;
  std::string shown;
  KeptTerminalView() : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~KeptTerminalView() override { vterm_free(vt_); }
  KeptTerminalView(const KeptTerminalView&) = delete;
  KeptTerminalView& operator=(const KeptTerminalView&) = delete;
  bool applicationCursor() const override { return false; }
  bool bracketedPaste() const override { return false; }
  void feed(std::span<const uint8_t> b) override {
    shown.append(b.begin(), b.end());
    vterm_input_write(vt_, reinterpret_cast<const char*>(b.data()), b.size());
  }
  void resize(int64_t, int64_t) override {}
  void apply(const tethra::TerminalAppearance&) override {}
  // The screen's rows without their trailing blanks.
  std::vector<std::string> screenRows() const {
    std::vector<std::string> out;
    for (int r = 0; r < rows; ++r) {
      char text[cols * 4 + 1] = {};
      const VTermRect rect{r, r + 1, 0, cols};
      const auto n = vterm_screen_get_text(screen_, text, sizeof text - 1, rect);
      std::string row(text, n);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out.push_back(std::move(row));
    }
    return out;
  }
  bool screenHasRow(std::string_view row) const {
    const auto all = screenRows();
    return std::find(all.begin(), all.end(), row) != all.end();
  }
  std::string screenText() const {
    std::string text;
    for (const auto& r : screenRows()) text += r + "\n";
    return text;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

boost::asio::awaitable<void> turnOnAndStart(std::shared_ptr<tethra::TerminalStore> store, std::shared_ptr<bool> done) {
  if (store->canEnable()) co_await store->enable();
  else co_await store->start(80, 24);
  *done = true;
}

// The device's terminal store over the host and its tmux: turning the terminal
// on opens a shell as a tab, what it runs shows in the view, and its end shows
// the completion line once.
TEST_F(TethraE2E, TheTerminalStoreRunsAShellOnTheMac) {
  InProcessDevice device;
  auto& c = *device.client;
  c.connect("127.0.0.1", port, token(), fingerprint());
  ASSERT_TRUE(device.runUntil([&] { return c.isConnected(); })) << c.lastError().value_or("");
  ASSERT_NE(c.terminalState(), tethra::TerminalHostState::unsupported);
  auto store = tethra::TerminalStore::make(device.client, device.main.get_executor());
  auto done = std::make_shared<bool>(false);
  boost::asio::co_spawn(device.main, turnOnAndStart(store, done), boost::asio::detached);
  ASSERT_TRUE(device.runUntil([&] { return *done; })) << device.log() << hostLog();
  ASSERT_EQ(store->tabs().size(), 1u) << store->error().value_or("") << hostLog();
  const auto name = *store->active();
  auto view = std::make_shared<KeptTerminalView>();
  store->registerSink(view, name);
  store->text("echo hello\n");
  // The typed line comes back, then the shell's answer on a line of its own.
  EXPECT_TRUE(device.runUntil([&] { return occurrences(view->shown, "hello\r\n") >= 2; }, 60s)) << view->shown;
  EXPECT_TRUE(view->screenHasRow("hello")) << view->screenText();
  // The terminal's processes (its tmux server, the Mac's Terminal window on the session) hold
  // none of the host's sockets: not its port, not a device's link.
  const auto children = corvane::e2e::descendantsOf(host->pid());
  std::string names;
  for (const auto& child : children) names += child.name + " ";
  EXPECT_TRUE(std::any_of(children.begin(), children.end(), [](const auto& c) { return c.name.starts_with("tmux"); }))
      << names;
  EXPECT_EQ(corvane::e2e::inheritedSockets(host->pid(), children), std::vector<std::string>{}) << names;
  store->text("exit\n");
  EXPECT_TRUE(device.runUntil([&] { return store->ended().contains(name); }, 60s)) << view->shown << hostLog();
  device.runUntil([] { return false; }, 1s);
  EXPECT_EQ(occurrences(view->shown, "[Process completed]"), 1u) << view->shown;
}

// tethra terminal in a terminal of its own: the remote shell's prompt and what
// is typed show in it, and Ctrl-] closes the tab with the shell left running.
TEST_F(TethraE2E, TethraTerminalShowsTheRemoteShellInALocalTerminal) {
  {
    auto pairs = tethra({"pair", link, "--yes"}, "pair");
    ASSERT_EQ(pairs.exitCode(), 0) << pairs.errors();
  }
  {
    // The Mac's terminal is off: the device offers to turn it on, and without a yes sends nothing.
    const auto before = hostLog();
    auto off = tethra({"terminal"}, "terminal-off");
    EXPECT_EQ(off.exitCode(), 1) << off.errors();
    EXPECT_NE(off.errors().find("Terminal Is Off\nTurn it on to use your Mac's Terminal here.\n"), std::string::npos)
        << off.errors();
    EXPECT_NE(off.errors().find("tethra: Not Now \u00B7 the terminal stays off; add --yes to turn it on\n"),
              std::string::npos)
        << off.errors();
    EXPECT_EQ(hostLog().substr(before.size()).find("pediu para ligar"), std::string::npos) << hostLog();
  }
  const std::string socket = "vt-" + std::to_string(::getpid());
  auto tmux = [&](std::vector<std::string> args, const std::string& name) {
    args.insert(args.begin(), {"-L", socket, "-f", "/dev/null"});
    ProgramRun run("/usr/bin/tmux", deviceHome, std::move(args), name);
    const int code = run.exitCode();
    return std::make_pair(code, run.output());
  };
  // With --yes it turns the terminal on and shows the first shell.
  ASSERT_EQ(tmux({"new-session", "-d", "-x", "100", "-y", "30", std::string(VORN_TETHRA_PROGRAM) + " terminal --yes; echo tethra-ended-$?; sleep 60"}, "tmux-new")
                .first,
            0);
  auto screen = [&] { return tmux({"capture-pane", "-p", "-J"}, "tmux-capture").second; };
  auto waitFor = [&](const std::function<bool(const std::string&)>& seen) {
    // Real tmux output under a loaded machine: a generous bound, left early once seen.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < giveUp) {
      if (seen(screen())) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  // The remote shell's prompt: something shows before anything is typed. The sheet shown while
  // the Mac turns the terminal on goes with the fresh screen of the first view.
  EXPECT_TRUE(waitFor([](const std::string& s) {
    return s.find_first_not_of(" \n") != std::string::npos && s.find("Terminal Is Off") == std::string::npos;
  })) << screen() << hostLog();
  tmux({"send-keys", "echo typed-through-$((6*7))", "Enter"}, "tmux-keys");
  EXPECT_TRUE(waitFor([](const std::string& s) {
    return s.find("echo typed-through-$((6*7))") != std::string::npos && s.find("typed-through-42") != std::string::npos;
  })) << screen();
  tmux({"send-keys", "C-]"}, "tmux-close");
  EXPECT_TRUE(waitFor([](const std::string& s) { return s.find("keeps running on the Mac") != std::string::npos && s.find("tethra-ended-0") != std::string::npos;
  }))
      << screen();
  tmux({"kill-server"}, "tmux-kill");
}


// A device in this process with its terminal on and one tab shown in a view that keeps every
// byte; the Mac knows the device on each new link by its id, as it knows tethra's or a phone's.
struct TerminalTabDevice {
  InProcessDevice device;
  std::shared_ptr<tethra::TerminalStore> store;
  std::shared_ptr<KeptTerminalView> view = std::make_shared<KeptTerminalView>();
  std::string name;

  ::testing::AssertionResult start(uint16_t port, const std::string& token, const std::string& fingerprint) {
    auto& c = *device.client;
    c.deviceId(std::string("cut-link-device"));
    c.connect("127.0.0.1", port, token, fingerprint);
    if (!device.runUntil([&] { return c.isConnected(); }))
      return ::testing::AssertionFailure() << c.lastError().value_or("");
    store = tethra::TerminalStore::make(device.client, device.main.get_executor());
    auto done = std::make_shared<bool>(false);
    boost::asio::co_spawn(device.main, turnOnAndStart(store, done), boost::asio::detached);
    if (!device.runUntil([&] { return *done; })) return ::testing::AssertionFailure() << device.log();
    if (store->tabs().size() != 1u) return ::testing::AssertionFailure() << store->error().value_or("no tab");
    name = *store->active();
    store->registerSink(view, name);
    if (!device.runUntil([&] { return !view->shown.empty(); }, 60s))
      return ::testing::AssertionFailure() << "nothing shown";
    device.runUntil([] { return false; }, 1s);
    return ::testing::AssertionSuccess();
  }
  // The cut and the new link, once the device has been away for a second.
  void cutAndReconnect(uint16_t port, const std::string& token, const std::string& fingerprint) {
    auto& c = *device.client;
    c.disconnect();
    device.runUntil([] { return false; }, 1s);
    c.connect("127.0.0.1", port, token, fingerprint);
    EXPECT_TRUE(device.runUntil([&] { return c.isConnected(); })) << c.lastError().value_or("");
  }
};

// The link cut, at rest and in the middle of a long output, and made again: the Mac let the old
// link's attachment go with it, and the store re-attaches its tab on the new link (after the
// viewer announced its terminal feature, or the Mac would drop the request), which starts from
// the Mac's present screen; the output runs on to its end there and the shell takes what is
// typed.
TEST_F(TethraE2E, ACutLinkReattachesTheTerminalTab) {
  TerminalTabDevice tab;
  ASSERT_TRUE(tab.start(port, token(), fingerprint()));
  auto& [device, store, view, name] = tab;
  // The tab is back once the Mac logs a new attachment.
  auto cutAndReconnect = [&] {
    const auto attached = occurrences(hostLog(), " anexou");
    tab.cutAndReconnect(port, token(), fingerprint());
    EXPECT_TRUE(device.runUntil([&] { return occurrences(hostLog(), " anexou") > attached; }, 60s)) << hostLog();
  };
  cutAndReconnect();
  store->text("echo rest-$((40+1))\n");
  EXPECT_TRUE(device.runUntil([&] { return view->screenHasRow("rest-41"); }, 60s)) << view->screenText();
  store->text("seq 1 15000; echo seq-done\n");
  ASSERT_TRUE(device.runUntil([&] { return view->shown.find("\r\n2000\r\n") != std::string::npos; }, 60s))
      << view->shown;
  cutAndReconnect();
  EXPECT_EQ(store->tabs(), (std::vector<std::string>{name}));
  EXPECT_FALSE(store->ended().contains(name));
  EXPECT_TRUE(device.runUntil([&] { return view->screenHasRow("seq-done"); }, 120s)) << view->screenText()
                                                                                       << hostLog();
  store->text("echo back-$((40+2))\n");
  EXPECT_TRUE(device.runUntil([&] { return view->screenHasRow("back-42"); }, 60s)) << view->screenText();
}

// A device that fell further behind than the Mac keeps for it (here it reads nothing while a
// long output runs, so its pane is paused) is not carried on when it comes back: it gets the
// Mac's present screen and everything after, and the shell takes what is typed.
TEST_F(TethraE2E, ADeviceFarBehindAtTheCutGetsThePresentScreen) {
  TerminalTabDevice tab;
  ASSERT_TRUE(tab.start(port, token(), fingerprint()));
  auto& [device, store, view, name] = tab;
  store->text("seq 1 200000; echo far-$((6*7))\n");
  ASSERT_TRUE(device.runUntil([&] { return view->shown.find("\r\n10\r\n") != std::string::npos; }, 60s))
      << json::serialize(json::string(view->shown));
  // Then the device's loop stands still, so nothing more it is sent is read or acknowledged.
  // An acknowledgement still on its way may let the Mac resume the pane with a fresh screen
  // and pause it again before this wait looks: at least once.
  ASSERT_TRUE(logShows("ficou para trás · pausado", 120s)) << hostLog();
  tab.cutAndReconnect(port, token(), fingerprint());
  EXPECT_TRUE(device.runUntil([&] { return view->screenHasRow("far-42"); }, 120s)) << view->screenText() << hostLog();
  EXPECT_TRUE(view->screenHasRow("200000")) << view->screenText();
  EXPECT_EQ(store->tabs(), (std::vector<std::string>{name}));
  store->text("echo back-$((40+2))\n");
  EXPECT_TRUE(device.runUntil([&] { return view->screenHasRow("back-42"); }, 60s)) << view->screenText();
}

// Waits until the running program has printed `text`.
bool printedByTethra(ProgramRun& run, std::string_view text, std::chrono::seconds limit = 20s) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (run.output().find(text) == std::string::npos && !run.ended() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(50ms);
  return run.output().find(text) != std::string::npos;
}

// Messages reach the Mac's assistant only once the owner allowed its provider;
// the agreement is kept, so the next message goes at once.
TEST_F(TethraE2E, AgentSayAsksForConsentBeforeTheFirstMessage) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto refused = tethra({"agent", "say", "hello there"}, "refused");
  EXPECT_EQ(refused.exitCode(), 1) << refused.output() << refused.errors();
  EXPECT_NE(refused.output().find("Share messages with the AI provider?\nYour messages and conversation context are sent to "),
            std::string::npos)
      << refused.output();
  EXPECT_EQ(refused.output().find("> hello there"), std::string::npos) << refused.output();
  const auto defaultsFile = deviceHome / "Library" / "Preferences" / "com.qorm.vorn.json";
  EXPECT_EQ(fileText(defaultsFile).find("rodazi.ai.consent.messages"), std::string::npos);

  // The host answers no requests yet, so each run is stopped once its line is sent.
  auto allowed = tethra({"agent", "say", "hello there", "--allow"}, "allowed");
  EXPECT_TRUE(printedByTethra(allowed, "> hello there")) << allowed.output() << allowed.errors();
  allowed.kill();
  EXPECT_EQ(allowed.output().find("Share messages"), std::string::npos) << allowed.output();
  EXPECT_NE(fileText(defaultsFile).find("rodazi.ai.consent.messages"), std::string::npos) << fileText(defaultsFile);

  // The Mac still works on the first request, so the kit holds the second back
  // as busy; what counts here is that no consent is asked again.
  auto next = tethra({"agent", "say", "and again"}, "next");
  next.exitCode();
  EXPECT_NE(next.output().find("history: "), std::string::npos) << next.output() << next.errors();
  EXPECT_EQ(next.output().find("Share messages"), std::string::npos) << next.output();
}


// With the stand-in worker set up, a request from the command line comes back
// as the owner's line, the worker's reply to it and the turn's end, and the
// host's history keeps the turn.
TEST_F(TethraE2E, AgentSayGetsTheWorkersAnswer) {
  const fs::path instance = macHome / "rodazi";
  fs::create_directories(instance);
  ProgramRun writer(RODAZI_WORKER_SIM, macHome, {"--write-launcher", instance.native()}, "launcher");
  ASSERT_EQ(writer.exitCode(), 0) << writer.errors();
  const fs::path config = macHome / "Library" / "Application Support" / "Vorn" / "config.json";
  auto object = json::parse(fileText(config)).as_object();
  object["agentCommand"] = (instance / "rodazi.sh").native();
  std::ofstream(config, std::ios::binary | std::ios::trunc) << json::serialize(object);
  startHost({});
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);

  auto said = tethra({"agent", "say", "hello", "--allow"}, "said");
  EXPECT_EQ(said.exitCode(), 0) << said.output() << said.errors() << hostLog();
  const auto out = said.output();
  EXPECT_NE(out.find("> hello\n"), std::string::npos) << out;
  EXPECT_NE(out.find("You asked: \u201Chello"), std::string::npos) << out;
  EXPECT_NE(out.find("result: done"), std::string::npos) << out;

  const auto history = fileText(macHome / "Library" / "Application Support" / "Vorn" / "agent-history.json");
  for (const char* kind : {"\"say\"", "\"step\"", "\"reply\"", "\"done\""})
    EXPECT_NE(history.find(kind), std::string::npos) << kind << " in " << history;

  // Words said while her question waits are its answer, as the device's typed
  // requests are: `agent say` says so and with what, before her turn goes on.
  auto asks = tethra({"agent", "say", "Ask me which report to sum up", "--allow"}, "asks");
  ASSERT_EQ(asks.exitCode(), 0) << asks.output() << asks.errors();
  std::smatch m;
  const auto asked = asks.output();
  ASSERT_TRUE(std::regex_search(asked, m, std::regex("tethra agent answer ([0-9]+) <n>"))) << asked;
  auto again = tethra({"agent", "say", "Ask me which report to sum up", "--allow"}, "again");
  EXPECT_EQ(again.exitCode(), 0) << again.output() << again.errors();
  EXPECT_NE(again.output().find("answered her question on line " + m[1].str() +
                                " (\u201CWhich one shall I take?\u201D) with \u201CAsk me which report to sum up\u201D"),
            std::string::npos)
      << again.output();
  // With her question answered, the next words are a request of their own.
  auto fresh = tethra({"agent", "say", "hello again", "--allow"}, "fresh");
  EXPECT_EQ(fresh.exitCode(), 0) << fresh.output() << fresh.errors();
  EXPECT_EQ(fresh.output().find("answered her question"), std::string::npos) << fresh.output();
  EXPECT_NE(fresh.output().find("You asked: \u201Chello again"), std::string::npos) << fresh.output();
}

// Two of the owner's devices on TLS and her own connection (role "agent") with
// the stand-in worker: a typed request unfolds on the other device, her
// question reaches both, the first answer reaches her and a later one does not,
// and her own kinds from a device reach nobody.
TEST_F(TethraE2E, TwoDevicesAndHerConnectionFollowOneTurnAndOneQuestion) {
  const fs::path instance = macHome / "rodazi";
  fs::create_directories(instance);
  ProgramRun writer(RODAZI_WORKER_SIM, macHome, {"--write-launcher", instance.native()}, "launcher");
  ASSERT_EQ(writer.exitCode(), 0) << writer.errors();
  const fs::path folder = macHome / "Library" / "Application Support" / "Vorn";
  auto object = json::parse(fileText(folder / "config.json")).as_object();
  object["agentCommand"] = (instance / "rodazi.sh").native();
  std::ofstream(folder / "config.json", std::ios::binary | std::ios::trunc) << json::serialize(object);
  startHost({});

  using Device = corvane::e2e::TlsDevice;
  auto hello = [&](Device& d, const char* name, const char* id, std::optional<std::string> role = {}) {
    json::object h{{"type", "hello"}, {"token", token()}, {"device", name}, {"deviceId", id}, {"protocol", 4},
                   {"screenWidth", 390}, {"screenHeight", 844}};
    if (role) h["role"] = *role;
    d.send(h);
    return d.readType("auth_ok").has_value();
  };
  // The next assistant event a device gets, as "kind text".
  auto nextEvent = [](Device& d) -> std::string {
    auto e = d.readType("agent_event");
    if (!e) return "<none>";
    std::string line(e->at("kind").as_string());
    if (auto* text = e->if_contains("text"); text && text->is_string()) line += " " + std::string(text->as_string());
    return line;
  };
  auto agentSay = [](Device& d, json::object fields) {
    fields["type"] = "agent";
    d.send(fields);
  };

  Device a(port), b(port), her(port);
  ASSERT_TRUE(hello(a, "Phone A", "dev-a")) << hostLog();
  ASSERT_TRUE(hello(b, "Tablet B", "dev-b")) << hostLog();
  ASSERT_TRUE(hello(her, "Rodazi", "dev-her", "agent")) << hostLog();
  // A newcomer is told that no turn runs.
  EXPECT_EQ(nextEvent(a), "done");
  EXPECT_EQ(nextEvent(b), "done");

  agentSay(a, {{"action", "say"}, {"text", "hello"}});
  std::vector<std::string> seen;
  while (seen.empty() || seen.back() != "done") {
    seen.push_back(nextEvent(b));
    if (seen.back() == "<none>") break;
  }
  ASSERT_GE(seen.size(), 3u) << hostLog();
  EXPECT_EQ(seen.front(), "said hello");
  EXPECT_EQ(seen[1], "accepted");
  EXPECT_NE(std::find_if(seen.begin(), seen.end(),
                         [](const std::string& e) { return e.starts_with("reply ") && e.find("hello") != e.npos; }),
            seen.end())
      << json::serialize(json::value_from(seen));
  // The asker sees the turn too, without the echo of its own request.
  std::vector<std::string> asker;
  while (asker.empty() || (asker.back() != "done" && asker.back() != "<none>")) asker.push_back(nextEvent(a));
  EXPECT_EQ(asker.front(), "accepted");
  EXPECT_EQ(asker.size(), seen.size() - 1);
  const auto history = fileText(folder / "agent-history.json");
  for (const char* kind : {"\"say\"", "\"step\"", "\"reply\"", "\"done\""})
    EXPECT_NE(history.find(kind), std::string::npos) << kind << " in " << history;

  // Her question reaches both devices; A's answer reaches her, B's later one is dropped.
  agentSay(her, {{"action", "ask"}, {"id", "q-1"}, {"question", "Which one?"}, {"options", json::array{"A", "B"}}});
  EXPECT_EQ(nextEvent(a), "question Which one?");
  EXPECT_EQ(nextEvent(b), "question Which one?");
  agentSay(a, {{"action", "answer"}, {"id", "q-1"}, {"text", "A"}});
  auto answer = her.readType("agent_answer");
  ASSERT_TRUE(answer) << hostLog();
  EXPECT_EQ(answer->at("id").as_string(), "q-1");
  EXPECT_EQ(answer->at("text").as_string(), "A");
  EXPECT_EQ(nextEvent(b), "answered A");
  agentSay(b, {{"action", "answer"}, {"id", "q-1"}, {"text", "B"}});

  // Her own kinds from a device change nothing: the next thing B and she get is her own next report.
  agentSay(a, {{"action", "ask"}, {"id", "q-x"}, {"question", "Forged?"}});
  agentSay(a, {{"action", "card"}, {"card", json::object{{"kind", "text"}, {"text", "forged card"}}}});
  agentSay(a, {{"action", "progress"}, {"tool", "vorn_click"}, {"summary", "forged step"}});
  agentSay(her, {{"action", "ask"}, {"id", "q-2"}, {"question", "And now?"}});
  EXPECT_EQ(nextEvent(b), "question And now?");
  agentSay(a, {{"action", "answer"}, {"id", "q-2"}, {"text", "C"}});
  auto second = her.readType("agent_answer");
  ASSERT_TRUE(second) << hostLog();
  EXPECT_EQ(second->at("id").as_string(), "q-2") << "B's repeated answer to q-1 reached her";
  const auto after = fileText(folder / "agent-history.json");
  for (const char* forged : {"Forged?", "forged card", "forged step"})
    EXPECT_EQ(after.find(forged), std::string::npos) << forged << " in " << after;
  EXPECT_TRUE(logShows("resposta repetida de Tablet B · a primeira já valeu")) << hostLog();
}

// Her request to unlock the locked Mac goes to the owner's devices as a
// question; the device that holds the unlock key answers "Unlock" and she
// hears the screen is free. An answer naming a question nobody asked unlocks nothing.
TEST_F(TethraE2E, HerUnlockQuestionIsAnsweredFromTheDeviceHoldingTheUnlockKey) {
  auto scene = json::parse(fileText(fs::path(VORN_SOURCE_DIR) / "platform" / "scenes" / "default.json")).as_object();
  scene["loginPassword"] = "correct horse";
  const auto sceneFile = macHome / "with-password.json";
  std::ofstream(sceneFile, std::ios::binary) << json::serialize(scene);
  startHost({"VORN_SIM_SCENE=" + sceneFile.string()});

  using Device = corvane::e2e::TlsDevice;
  auto hello = [&](Device& d, const char* name, const char* id, std::optional<std::string> role = {},
                   std::optional<std::string> clientId = {}) {
    json::object h{{"type", "hello"}, {"token", token()}, {"device", name}, {"deviceId", id}, {"protocol", 4},
                   {"screenWidth", 390}, {"screenHeight", 844}};
    if (role) h["role"] = *role;
    if (clientId) h["clientId"] = *clientId;
    d.send(h);
    return d.readType("auth_ok");
  };

  // The owner's iPad proves its key and hands over the Mac's password: it may unlock the Mac from now on.
  const auto key = corvane::Crypto::ed25519Generate();
  Device ipad(port), phone(port), her(port);
  auto ok = hello(ipad, "iPad da Ana", "dev-ana", std::nullopt, corvane::Hex::encode(key.publicKey));
  ASSERT_TRUE(ok && ok->contains("challenge")) << hostLog();
  const auto signature = corvane::Crypto::ed25519Sign(
      key.privateKey, corvane::DeviceKeyProof::message(ipad.pinned, std::string(ok->at("challenge").as_string())));
  ASSERT_TRUE(signature);
  ipad.send({{"type", "device_proof"}, {"signature", corvane::Hex::encode(*signature)}});
  ipad.send({{"type", "unlock_secret_set"}, {"id", "s1"}, {"password", "correct horse"}});
  auto kept = ipad.readType("unlock_secret_result");
  ASSERT_TRUE(kept) << hostLog();
  ASSERT_EQ(kept->at("ok"), true) << json::serialize(*kept) << hostLog();
  ASSERT_TRUE(logShows("Can unlock · dev-ana · ligado")) << hostLog();

  ASSERT_TRUE(hello(phone, "iPhone do Rui", "dev-rui")) << hostLog();
  ASSERT_TRUE(hello(her, "Rodazi", "dev-her", "agent")) << hostLog();
  ipad.send({{"type", "lock"}});
  ASSERT_TRUE(logShows("iPad da Ana pediu para bloquear o Mac · bloqueado")) << hostLog();
  // She hears the lock first, so the free screen she hears later is the answer's.
  for (std::optional<json::object> heard; !heard || heard->at("locked") != true;) {
    heard = her.readType("lock_state");
    ASSERT_TRUE(heard) << hostLog();
  }

  her.send({{"type", "unlock"}});
  std::optional<json::object> question;
  while (!question) {
    auto event = ipad.readType("agent_event");
    ASSERT_TRUE(event) << hostLog();
    if (event->at("kind") == "question") question = event;
  }
  EXPECT_EQ(question->at("text"), "Rodazi wants to unlock this Mac to continue. Allow it?");
  const std::string id(question->at("id").as_string());
  ASSERT_TRUE(id.starts_with("unlock-")) << id;

  // A made-up question id, even from the device that may unlock: logged, and nothing unlocks.
  ipad.send({{"type", "agent"}, {"action", "answer"}, {"id", "unlock-00000000-0000-4000-8000-000000000000"},
             {"text", "Unlock"}});
  EXPECT_TRUE(logShows("resposta de desbloqueio sem pedido pendente · ignorada")) << hostLog();
  EXPECT_EQ(hostLog().find("dono autorizou o desbloqueio"), std::string::npos) << hostLog();

  ipad.send({{"type", "agent"}, {"action", "answer"}, {"id", id}, {"text", "Unlock"}});
  std::optional<json::object> state;
  while (!state || state->at("locked") != false) {
    state = her.readType("lock_state");
    ASSERT_TRUE(state) << hostLog();
  }
  EXPECT_EQ(state->at("unlock"), false);
  EXPECT_TRUE(logShows("dono autorizou o desbloqueio pedido pela Rodazi")) << hostLog();
  EXPECT_TRUE(logShows("Rodazi, com o dono desbloqueou o Mac na tentativa 1")) << hostLog();
  EXPECT_EQ(hostLog().find("correct horse"), std::string::npos);
}

// Her own connection opens TextPad and goes idle: a paired device sees the
// window held, takes it, and the hold empties. Then the device lists her
// conversations newest first, finds one by a word without its accent, opens
// it, forgets it (every device hears), and forgets all, which starts a new
// conversation everywhere; a store written by a newer runtime gets its note.
TEST_F(TethraE2E, HerHeldWindowIsTakenAndHerConversationsAreListedSearchedOpenedAndForgotten) {
  const fs::path instance = macHome / "rodazi";
  fs::create_directories(instance);
  ProgramRun writer(RODAZI_WORKER_SIM, macHome, {"--write-launcher", instance.native()}, "launcher");
  ASSERT_EQ(writer.exitCode(), 0) << writer.errors();
  const fs::path folder = macHome / "Library" / "Application Support" / "Vorn";
  auto object = json::parse(fileText(folder / "config.json")).as_object();
  object["agentCommand"] = (instance / "rodazi.sh").native();
  std::ofstream(folder / "config.json", std::ios::binary | std::ios::trunc) << json::serialize(object);
  // The stand-in worker reads its script afresh at each command.
  const fs::path script = macHome / "sim-script.json";
  std::ofstream(script) << "{}";
  startHost({"RODAZI_SIM_SCRIPT=" + script.native()});

  using Device = corvane::e2e::TlsDevice;
  auto hello = [&](Device& d, const char* name, const char* id, std::optional<std::string> role = {}) {
    json::object h{{"type", "hello"}, {"token", token()}, {"device", name}, {"deviceId", id}, {"protocol", 4},
                   {"screenWidth", 390}, {"screenHeight", 844}};
    if (role) h["role"] = *role;
    d.send(h);
    return d.readType("auth_ok").has_value();
  };
  auto agent = [](Device& d, json::object fields) {
    fields["type"] = "agent";
    d.send(fields);
  };
  // The next hold report that names these windows.
  auto holding = [](Device& d, const json::array& windows) {
    for (int i = 0; i < 20; ++i) {
      auto m = d.readType("agent_holding");
      if (!m) return false;
      if (m->at("windows").as_array() == windows) return true;
    }
    return false;
  };
  auto turn = [&](Device& d, const std::string& text) {
    agent(d, {{"action", "say"}, {"text", text}});
    for (int i = 0; i < 40; ++i) {
      auto e = d.readType("agent_event");
      if (!e || e->at("kind") == "done") return e.has_value();
    }
    return false;
  };

  Device a(port), b(port), her(port);
  ASSERT_TRUE(hello(a, "Phone A", "dev-a")) << hostLog();
  ASSERT_TRUE(hello(b, "Tablet B", "dev-b")) << hostLog();
  ASSERT_TRUE(hello(her, "Rodazi", "dev-her", "agent")) << hostLog();

  // A device that already holds her history is sent only its id.
  const auto history = b.readType("agent_history");
  ASSERT_TRUE(history) << hostLog();
  const auto held = corvane::HeavyId::of(*history);
  ASSERT_TRUE(held);
  {
    Device c(port);
    c.send({{"type", "hello"}, {"token", token()}, {"device", "Tablet B"}, {"deviceId", "dev-b"}, {"protocol", 4},
            {"screenWidth", 390}, {"screenHeight", 844}, {"have", {{"history", *held}}}});
    ASSERT_TRUE(c.readType("auth_ok").has_value()) << hostLog();
    const auto same = c.readType("agent_history");
    ASSERT_TRUE(same) << hostLog();
    EXPECT_EQ(same->at("same"), true) << json::serialize(*same);
    EXPECT_EQ(same->at("id").as_string(), *held);
    EXPECT_EQ(same->at("mode"), "normal");
  }

  her.send({{"type", "tab"}, {"action", "open"}, {"windowId", 101}});
  // Her tab list once it holds the window's tab.
  bool opened101 = false;
  for (int i = 0; i < 20 && !opened101; ++i) {
    auto tabs = her.readType("tabs");
    if (!tabs) break;
    for (const auto& item : tabs->at("items").as_array())
      if (json::serialize(item).find("101") != std::string::npos) opened101 = true;
  }
  ASSERT_TRUE(opened101) << hostLog();
  agent(her, {{"action", "idle"}});
  ASSERT_TRUE(holding(a, json::array{101})) << hostLog();
  a.send({{"type", "tab"}, {"action", "open"}, {"windowId", 101}, {"takeover", true}});
  ASSERT_TRUE(holding(a, json::array{})) << hostLog();
  EXPECT_TRUE(logShows("Phone A tomou 'TextPad' da Rodazi")) << hostLog();

  // Two conversations: the first about a café, the second (running) about a train.
  ASSERT_TRUE(turn(a, "Where is the best Café in town?")) << hostLog();
  // A conversation's span ends 2 s before the next one begins: the first turn's steps fall inside it.
  std::this_thread::sleep_for(4s);
  agent(a, {{"action", "reset"}});
  ASSERT_TRUE(turn(a, "Book a train")) << hostLog();

  agent(a, {{"action", "conversations"}});
  auto list = a.readType("agent_conversations");
  ASSERT_TRUE(list) << hostLog();
  const auto& items = list->at("conversations").as_array();
  ASSERT_EQ(items.size(), 2u) << json::serialize(*list);
  const std::string newest(items[0].at("id").as_string()), older(items[1].at("id").as_string());
  EXPECT_EQ(items[0].at("active"), true);

  agent(a, {{"action", "conversations"}, {"query", "cafe"}});
  list = a.readType("agent_conversations");
  ASSERT_TRUE(list) << hostLog();
  ASSERT_EQ(list->at("conversations").as_array().size(), 1u) << json::serialize(*list);
  EXPECT_EQ(list->at("conversations").as_array()[0].at("id").as_string(), older);
  EXPECT_NE(std::string(list->at("conversations").as_array()[0].at("match").as_string()).find("Café"),
            std::string::npos);

  agent(a, {{"action", "conversation"}, {"id", older}});
  auto opened = a.readType("agent_conversation");
  ASSERT_TRUE(opened) << hostLog();
  ASSERT_GE(opened->at("lines").as_array().size(), 2u) << json::serialize(*opened);
  EXPECT_EQ(opened->at("lines").as_array()[0].at("text"), "Where is the best Café in town?");
  ASSERT_TRUE(opened->contains("items")) << json::serialize(*opened);
  EXPECT_TRUE(opened->at("items").as_array()[0].as_object().contains("after")) << json::serialize(*opened);

  // One past conversation forgotten: every device hears, the present one stays.
  agent(a, {{"action", "forget"}, {"ids", json::array{older}}});
  for (Device* d : {&a, &b}) {
    auto changed = d->readType("agent_conversations_changed");
    ASSERT_TRUE(changed) << hostLog();
    EXPECT_EQ(changed->at("ids"), (json::array{json::value(older)}));
  }
  agent(a, {{"action", "conversations"}});
  list = a.readType("agent_conversations");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->at("conversations").as_array().size(), 1u);
  EXPECT_EQ(list->at("conversations").as_array()[0].at("id").as_string(), newest);

  // A forget the worker refuses changes nothing: only the asker hears why.
  std::ofstream(script, std::ios::trunc) << R"({"forgetFails": "the store is busy"})";
  agent(a, {{"action", "forget"}, {"ids", json::array{json::value(newest)}}});
  auto refused = a.readType("agent_conversations_changed");
  ASSERT_TRUE(refused) << hostLog();
  EXPECT_TRUE(refused->at("ids").as_array().empty());
  EXPECT_EQ(refused->at("error"), "the store is busy");
  std::ofstream(script, std::ios::trunc) << "{}";
  agent(a, {{"action", "conversations"}});
  list = a.readType("agent_conversations");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->at("conversations").as_array().size(), 1u);

  // All forgotten: a new conversation starts on every device.
  agent(a, {{"action", "forget"}, {"all", true}});
  for (Device* d : {&a, &b}) {
    bool reset = false;
    for (int i = 0; i < 20 && !reset; ++i) {
      auto e = d->readType("agent_event");
      if (!e) break;
      reset = e->at("kind") == "reset";
    }
    EXPECT_TRUE(reset) << hostLog();
    EXPECT_TRUE(d->readType("agent_conversations_changed").has_value());
  }

  // A store laid out by a newer runtime is not read, and the device is told why.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((instance / "brain" / "brain.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE meta SET value='2' WHERE key='vorn_views';", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  {
    agent(a, {{"action", "conversations"}});
    list = a.readType("agent_conversations");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->at("conversations").as_array().empty());
    EXPECT_EQ(list->at("note"), "Update Wendrel Host on the Mac to see her newer conversations.");
  }
}


// Mean difference per channel (0 to 255) of the top `rows` rows of two pictures of one size.
double topDifference(const platform::PixelBuffer& a, const platform::PixelBuffer& b, int rows) {
  if (a.width != b.width || a.height != b.height || a.width <= 0) return 255;
  rows = std::min(rows, a.height);
  double sum = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int k = 0; k < 3; ++k) {
        const auto at = std::size_t(y) * std::size_t(a.bytesPerRow) + std::size_t(x) * 4 + std::size_t(k);
        sum += std::abs(int(a.bytes[at]) - int(b.bytes[at]));
      }
  return sum / (double(rows) * a.width * 3);
}

// Right after a switch the first pictures of a tab follow the link's start and
// are smeared; a watch of a second saves the Mac's sharp picture of the still
// window, the one the device shows once the tab rests, waiting a little past
// its second for it: the same picture a longer watch of the still window saved.
// (The picture `tab` saves is its first decoded one, which may be smeared: it
// is no reference.)
TEST_F(TethraE2E, AShortWatchRightAfterASwitchSavesTheSharpPictureOfTheTab) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto first = tethra({"tab", "101", "--png", (deviceHome / "pad.png").string()}, "pad");
  ASSERT_EQ(first.exitCode(), 0) << first.errors();
  auto settingsTab = tethra({"tab", "103", "--png", (deviceHome / "settings.png").string()}, "settings");
  ASSERT_EQ(settingsTab.exitCode(), 0) << settingsTab.errors();
  const auto sharp = sharpPicture(printedTab(settingsTab.output()), "settings-sharp");
  ASSERT_TRUE(sharp);
  for (int round = 1; round <= 3; ++round) {
    const auto n = std::to_string(round);
    auto pad = tethra({"tab", "101", "--png", (deviceHome / "pad.png").string()}, "pad-" + n);
    ASSERT_EQ(pad.exitCode(), 0) << pad.errors();
    auto settings = tethra({"tab", "103", "--png", (deviceHome / "settings.png").string()}, "settings-" + n);
    ASSERT_EQ(settings.exitCode(), 0) << settings.errors();
    const fs::path shot = deviceHome / ("watch-" + n + ".png");
    auto watch = tethra({"watch", printedTab(settings.output()), "--seconds", "1", "--png", shot.string()}, "watch-" + n);
    ASSERT_EQ(watch.exitCode(), 0) << watch.output() << watch.errors() << hostLog();
    EXPECT_NE(watch.output().find("saved " + shot.string() + "\n"), std::string::npos) << watch.output();
    const auto watched = corvane::e2e::readPng(shot);
    ASSERT_TRUE(watched);
    // Smeared, the window's text and switches differ by 2 and more on average; sharp, by a caret at most.
    EXPECT_LT(topDifference(*sharp, *watched, 600), 1.0) << "round " << round << ": " << shot << hostLog();
  }
}

// Two still tabs watched in turn, a second each: every watch saves the tab's sharp picture (the one
// the Mac sends of a tab at rest, asked for at the end of the watch), never fails for want of it.
TEST_F(TethraE2E, StillTabsWatchedInTurnEachSaveTheirSharpPicture) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto pad = tethra({"tab", "101", "--png", (deviceHome / "pad.png").string()}, "pad");
  ASSERT_EQ(pad.exitCode(), 0) << pad.errors();
  auto browser = tethra({"tab", "102", "--png", (deviceHome / "browser.png").string()}, "browser");
  ASSERT_EQ(browser.exitCode(), 0) << browser.errors();
  const std::string tabs[] = {printedTab(pad.output()), printedTab(browser.output())};
  // Each tab's sharp picture from a longer watch: the one `tab` saved is its first decoded picture,
  // which may be smeared.
  const std::optional<platform::PixelBuffer> sharp[] = {sharpPicture(tabs[0], "pad-sharp"),
                                                       sharpPicture(tabs[1], "browser-sharp")};
  ASSERT_TRUE(sharp[0] && sharp[1]);
  for (int round = 0; round < 6; ++round) {
    const int which = round % 2;
    const auto n = std::to_string(round);
    const fs::path shot = deviceHome / ("turn-" + n + ".png");
    auto watch = tethra({"watch", tabs[which], "--seconds", "1", "--png", shot.string()}, "turn-" + n);
    ASSERT_EQ(watch.exitCode(), 0) << "round " << round << ": " << watch.output() << watch.errors() << hostLog();
    const auto watched = corvane::e2e::readPng(shot);
    ASSERT_TRUE(watched);
    // Smeared, the window's text differs by 2 and more on average; sharp, by a caret at most.
    EXPECT_LT(topDifference(*sharp[which], *watched, 600), 1.0) << "round " << round << ": " << shot << hostLog();
  }
}

// A new scale that leaves the picture as wide as before: the next `tab` of the
// window saves a picture at the scale `scale` announced, never one the Mac took
// at the old scale before the window was laid out again. Scales 2 and 5 both
// give 1206x2450 pictures on the stand-in Mac: at 2 the window is 1512 points
// wide in those pixels, at 5 it is 605, its text two and a half times as large.
TEST_F(TethraE2E, ATabAfterANewScaleSavesThePictureAtTheAnnouncedScale) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  // Nothing is kept for the app: its first tab is at the standard scale, 2.
  auto first = tethra({"tab", "101", "--png", (deviceHome / "standard.png").string()}, "tab");
  ASSERT_EQ(first.exitCode(), 0) << first.errors();
  ASSERT_NO_FATAL_FAILURE(readableScale("1"));
  auto atFive = tethra({"tab", "101", "--png", (deviceHome / "readable.png").string()}, "tab-readable");
  ASSERT_EQ(atFive.exitCode(), 0) << atFive.errors();
  const auto standard = corvane::e2e::readPng(deviceHome / "standard.png");
  const auto readable = corvane::e2e::readPng(deviceHome / "readable.png");
  ASSERT_TRUE(standard && readable);
  // The two scales' pictures differ by far more than two pictures of one scale (2 at most).
  ASSERT_GT(topDifference(*standard, *readable, 300), 6.0) << hostLog();
  for (int round = 1; round <= 3; ++round) {
    const auto n = std::to_string(round);
    for (const auto& [scale, said, expected] :
         {std::tuple{"2", "the app's tabs open at scale 2 again", &*standard},
          std::tuple{"5", "kept for the app: its tabs open at scale 5", &*readable}}) {
      const std::string name = std::string("scale-") + scale + "-" + n;
      auto scaled = tethra({"scale", scale, "--tab", "1"}, name);
      ASSERT_EQ(scaled.exitCode(), 0) << scaled.errors();
      EXPECT_NE(scaled.output().find(said), std::string::npos) << scaled.output();
      EXPECT_NE(scaled.output().find("tab 1: pictures 1206x2450\n"), std::string::npos) << scaled.output();
      const fs::path file = deviceHome / ("again-" + std::string(scale) + "-" + n + ".png");
      auto tab = tethra({"tab", "101", "--png", file.string()}, "tab-" + name);
      ASSERT_EQ(tab.exitCode(), 0) << tab.errors();
      EXPECT_NE(tab.output().find("saved 1206x2450 to "), std::string::npos) << tab.output();
      const auto again = corvane::e2e::readPng(file);
      ASSERT_TRUE(again);
      EXPECT_LT(topDifference(*expected, *again, 300), 2.0) << "round " << round << ", scale " << scale << ": "
                                                            << file << hostLog();
    }
  }
}

// A tab a gesture opened with --window shows the window at its own size, and
// the Mac scales only a tab whose window it fits to a device: `scale` says so
// at once and sends nothing, rather than waiting out an answer that never
// comes; the tab opened afresh with `tab` is fitted and takes the scale.
TEST_F(TethraE2E, ScaleOfATabAtItsWindowsOwnSizeSaysTheMacScalesOnlyAFittedTab) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto tap = tethra({"tap", "0.5", "0.5", "--window", "101"}, "tap");
  ASSERT_EQ(tap.exitCode(), 0) << tap.output() << tap.errors();
  ASSERT_NE(tap.output().find(R"("windowId":101,"adapt":false)"), std::string::npos) << tap.output();
  ASSERT_EQ(printedTab(tap.output()), "1") << tap.output();

  auto scaled = tethra({"scale", "3", "--tab", "1"}, "scale-own-size");
  EXPECT_EQ(scaled.exitCode(), 1) << scaled.output() << scaled.errors();
  EXPECT_EQ(scaled.errors(),
            "tethra: tab 1 shows window 101 at the window's own size, not fitted to this device, and the Mac scales "
            "only a fitted tab · nothing was sent or kept; tethra tab close 1, then tethra tab 101 --png FILE opens "
            "it fitted\n");
  EXPECT_EQ(scaled.output().find(R"("action":"scale")"), std::string::npos) << scaled.output();
  EXPECT_EQ(scaled.output().find("kept for the app"), std::string::npos) << scaled.output();

  // What the line says to do does it.
  auto closed = tethra({"tab", "close", "1"}, "close");
  ASSERT_EQ(closed.exitCode(), 0) << closed.output() << closed.errors();
  auto fitted = tethra({"tab", "101", "--png", (deviceHome / "fitted.png").string()}, "fitted");
  ASSERT_EQ(fitted.exitCode(), 0) << fitted.output() << fitted.errors();
  EXPECT_NE(fitted.output().find("saved 1206x2450 to "), std::string::npos) << fitted.output();
  const auto tab = printedTab(fitted.output());
  auto rescaled = tethra({"scale", "3", "--tab", tab}, "scale-fitted");
  ASSERT_EQ(rescaled.exitCode(), 0) << rescaled.output() << rescaled.errors() << hostLog();
  EXPECT_NE(rescaled.output().find(": scale 3 · kept for the app: its tabs open at scale 3"), std::string::npos)
      << rescaled.output();
  EXPECT_TRUE(logShows("aba " + tab + " em 3x")) << hostLog();
}

// A window the Mac cannot resize takes a new scale and keeps its size: `scale`
// says so beside the pictures' size, which stays the window's.
TEST_F(TethraE2E, ScaleOfAWindowTheMacCannotResizeSaysItKeepsItsSize) {
  auto scene = json::parse(fileText(fs::path(VORN_SOURCE_DIR) / "platform" / "scenes" / "default.json")).as_object();
  scene["apps"].as_array().push_back(json::object{
      {"bundleId", "com.qorm.sim.Fixed"}, {"name", "Fixed"}, {"path", "/Applications/Fixed.app"},
      {"policy", "regular"}, {"running", json::object{{"pid", 601}}},
      {"windows", json::array{json::object{{"number", 301}, {"title", "Fixed"}, {"resizable", false},
                                           {"bounds", json::array{200, 120, 600, 400}}, {"color", "#d0e4f7"}}}}});
  const auto sceneFile = macHome / "fixed-scene.json";
  std::ofstream(sceneFile, std::ios::binary) << json::serialize(scene);
  startHost({"VORN_SIM_SCENE=" + sceneFile.string()});
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto opened = tethra({"tab", "301", "--png", (deviceHome / "fixed.png").string()}, "fixed");
  ASSERT_EQ(opened.exitCode(), 0) << opened.output() << opened.errors();
  EXPECT_NE(opened.output().find("saved 1200x800 to "), std::string::npos) << opened.output();
  const auto tab = printedTab(opened.output());
  auto scaled = tethra({"scale", "4", "--tab", tab}, "scale-fixed");
  ASSERT_EQ(scaled.exitCode(), 0) << scaled.output() << scaled.errors() << hostLog();
  EXPECT_NE(scaled.output().find("tab " + tab + ": pictures 1200x800 (the Mac cannot resize window 301: it keeps its "
                                 "size at every scale)\n"),
            std::string::npos)
      << scaled.output();
  EXPECT_TRUE(logShows("aba " + tab + " em 4x → janela 600x400")) << hostLog();
}

// While another device drives the Mac, it answers this device's requests for
// the Mac's front with "This Mac is on your …": a gesture on a tab, one that
// opens a window and a tab's close end with that answer, not with the line of a
// Mac that did not answer.
TEST_F(TethraE2E, RequestsForTheFrontWhileAnotherDeviceDrivesEndWithTheMacsBusyAnswer) {
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto opened = tethra({"tab", "101", "--png", (deviceHome / "a.png").string()}, "a-opened");
  ASSERT_EQ(opened.exitCode(), 0) << opened.errors();
  ASSERT_EQ(printedTab(opened.output()), "1") << opened.output();

  InProcessDevice other;
  auto& b = *other.client;
  b.connect("127.0.0.1", port, token(), fingerprint());
  ASSERT_TRUE(other.runUntil([&] { return b.isConnected() && b.received("tabs") > 0; })) << b.lastError().value_or("");
  b.openTab(102, true);
  ASSERT_TRUE(other.runUntil([&] {
    const auto& tabs = b.tabs();
    return std::any_of(tabs.begin(), tabs.end(), [](const tethra::MirrorTab& t) { return t.windowId == 102; });
  })) << hostLog();

  // The other device stays on its link, answering the Mac, while this one runs its commands.
  std::thread driving([&] { other.main.run(); });
  struct Case {
    std::vector<std::string> command;
    std::string said;
  };
  const std::vector<Case> cases{
      {{"tap", "0.5", "0.5", "--tab", "1"}, "tethra: the Mac did not bring tab 1 forward: This Mac is on your "},
      {{"tap", "0.5", "0.5", "--window", "103"}, "tethra: the Mac did not open window 103: This Mac is on your "},
      {{"tab", "close", "1"}, "tethra: the Mac did not close tab 1: This Mac is on your "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command[0] + " " + c.command.back());
    auto run = tethra(c.command, "busy-" + c.command[0]);
    EXPECT_EQ(run.exitCode(), 1) << run.output() << run.errors();
    const auto errors = run.errors();
    EXPECT_EQ(errors.rfind(c.said, 0), 0u) << errors << hostLog();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(run.output().find(R"("kind":"tap")"), std::string::npos) << run.output();
  }
  other.main.stop();
  driving.join();
}

}  // namespace tethrae2e


}  // namespace tethra_e2e_unit
