// Strangers on the home network against the built host program: idle
// WebSockets from many addresses, a flood of bare connections under a low
// descriptor limit, a stale device's wrong tokens, guesses of the token under
// a new device id each, a token holder growing the list of devices, a device
// name that tries to forge log lines, and the TLS 1.2 suites the host takes.
// In each, the owner's device still gets in.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/PairedDevice.h"
#include "CorvaneCore/Pairing/TrustedDevices.h"
#include "CorvaneCore/Wire/UnreadRequest.h"
#include "CorvaneCore/Pairing/TunnelProof.h"
#include "HostHome.h"
#include "ProgramRun.h"
#include "TlsDevice.h"
#include "platform/UserDefaults.h"

// Each file keeps its names to itself: the files here build together.
namespace strangers_e2e_unit {

using namespace corvane;
namespace json = boost::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Device = corvane::e2e::TlsDevice;

namespace {

class StrangersE2E : public ::testing::Test {
 protected:
  fs::path home;
  std::string token;
  uint16_t port = 0;
  std::unique_ptr<e2e::ProgramRun> host;

  void SetUp() override {
    static int runs = 0;
    home = fs::temp_directory_path() / ("vs-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
    fs::remove_all(home);
    fs::create_directories(home);
    const auto prepared = e2e::prepareHostHome(VORN_HOST_PROGRAM, home);
    ASSERT_TRUE(prepared.ready);
    token = prepared.token;
    port = prepared.port;
  }
  void TearDown() override {
    host.reset();
    fs::remove_all(home);
  }

  std::string log() const { return e2e::fileText(e2e::hostLogFile(home)); }
  bool logShows(std::string_view line) const { return e2e::logShows(e2e::hostLogFile(home), line); }

  // Starts the host, through `wrapper` (a program and its arguments before the host's path) when given.
  void startHost(std::vector<std::string> wrapper = {}) {
    if (wrapper.empty()) {
      host = std::make_unique<e2e::ProgramRun>(VORN_HOST_PROGRAM, home, std::vector<std::string>{}, "host");
    } else {
      const std::string program = wrapper.front();
      std::vector<std::string> args(wrapper.begin() + 1, wrapper.end());
      args.push_back(VORN_HOST_PROGRAM);
      host = std::make_unique<e2e::ProgramRun>(program, home, args, "host");
    }
    ASSERT_TRUE(host->spawned());
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (!e2e::acceptsOnLoopback(port)) {
      ASSERT_FALSE(host->ended()) << host->errors();
      ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << host->errors();
      std::this_thread::sleep_for(50ms);
    }
  }

  json::object hello(const std::string& deviceId, const std::string& name, const std::string& withToken = "") const {
    return json::object{{"type", "hello"},       {"token", withToken.empty() ? token : withToken},
                        {"device", name},        {"deviceId", deviceId},
                        {"protocol", 4},         {"screenWidth", 1024},
                        {"screenHeight", 768}};
  }

  // The owner's device: it says hello with its key and signs the Mac's challenge; whether it got in.
  struct Owned {
    std::string id;
    Crypto::Ed25519KeyPair key = Crypto::ed25519Generate();
  };
  // With `name`, the proof counts once the stored list holds `storedAfter` proven devices.
  bool proves(const Owned& owner, const std::string& withToken = "", const std::string& name = "iPhone",
              std::size_t storedAfter = 0) const {
    Device device(port);
    auto h = hello(owner.id, name, withToken);
    h["clientId"] = Hex::encode(owner.key.publicKey);
    device.send(h);
    auto ok = device.readType("auth_ok");
    if (!ok || !ok->contains("challenge")) return false;
    const auto message = DeviceKeyProof::message(device.pinned, std::string(ok->at("challenge").as_string()));
    const auto signature = Crypto::ed25519Sign(owner.key.privateKey, message);
    if (!signature) return false;
    if (name != "iPhone") {
      device.send(json::object{{"type", "device_proof"}, {"signature", Hex::encode(*signature)}});
      return storedProven(storedAfter);
    }
    // The proof is seen in the stored list, not in the log: a flood of hellos from this one
    // address leaves its later hello lines out of the log. A device proven before is seen
    // coming back (no longer fresh, connected since the token changed).
    const auto record = [&]() -> std::optional<PairedDevice> {
      if (auto list = storedDevices())
        for (const auto& d : *list)
          if (d.id == owner.id) return d;
      return std::nullopt;
    };
    const auto before = record();
    const bool cameBack = before && before->proven;
    device.send(json::object{{"type", "device_proof"}, {"signature", Hex::encode(*signature)}});
    for (int i = 0; i < 400; ++i) {
      if (const auto now = record(); now && now->proven && (!cameBack || (!now->fresh && !now->beforeToken)))
        return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The host's stored list of devices, as it stands on disk.
  std::optional<PairedDeviceList::List> storedDevices() const {
    auto defaults = platform::openFileDefaults(home / "Library" / "Preferences", platform::hostDomain);
    auto bytes = defaults ? defaults->data(PairedDevice::defaultsKey) : std::nullopt;
    if (!bytes) return std::nullopt;
    return PairedDeviceList::fromBytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
  fs::path preferencesFile() const {
    return home / "Library" / "Preferences" / (std::string(platform::hostDomain) + ".json");
  }
  fs::path trustFile() const { return home / "Library" / "Application Support" / "Vorn" / "iroh-trusted.json"; }
  // Waits until the stored list holds `count` proven devices (the host keeps a proof on its main thread).
  bool storedProven(std::size_t count) const {
    for (int i = 0; i < 200; ++i) {
      if (auto list = storedDevices(); list && PairedDeviceList::provenCount(*list) == count) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Waits until the stored list holds each of `ids` as a proven device.
  bool storedHolds(const std::vector<std::string>& ids) const {
    for (int i = 0; i < 200; ++i) {
      if (auto list = storedDevices()) {
        const bool all = std::all_of(ids.begin(), ids.end(), [&](const std::string& id) {
          return std::any_of(list->begin(), list->end(), [&](const PairedDevice& d) { return d.id == id && d.proven; });
        });
        if (all) return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  void stopHost() {
    host->signalProgram(SIGTERM);
    ASSERT_TRUE(host->wait(30s));
    host.reset();
  }
  // The Mac's token changes in its configuration (as the owner does against a leaked one); the new token.
  std::string rotateToken() {
    const auto file = e2e::hostConfigFile(home);
    auto config = json::parse(e2e::fileText(file)).as_object();
    token = "corvane-" + std::string(config.at("token").as_string()).substr(8, 8) + "-rotated-0000000000000000";
    config["token"] = token;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << json::serialize(config);
    return token;
  }

  // The first answer to a hello: "auth_ok", or the error's message; "closed" when none came.
  static std::string answer(Device& device) {
    for (;;) {
      auto m = device.read();
      if (!m) return "closed";
      const auto* type = m->if_contains("type");
      if (!type || !type->is_string()) continue;
      if (type->as_string() == "auth_ok") return "auth_ok";
      if (type->as_string() == "error") return std::string(m->at("message").as_string());
    }
  }

  // CPU seconds the process used so far (user and system).
  static double cpuSeconds(pid_t pid) {
    std::string stat = e2e::fileText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) user = std::stol(field);
      if (i == 15) system = std::stol(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
};

}  // namespace

TEST_F(StrangersE2E, IdleWebSocketsFromManyAddressesDoNotKeepADeviceOut) {
  startHost();
  // More idle links than the host has places, each from its own loopback address, none saying hello.
  std::vector<std::unique_ptr<Device>> idle;
  for (int i = 0; i < 72; ++i) idle.push_back(std::make_unique<Device>(port, 20s, "127.0.0." + std::to_string(10 + i)));

  Device owner(port, 20s);
  const auto asked = std::chrono::steady_clock::now();
  owner.send(hello("owner-phone", "iPhone"));
  EXPECT_EQ(answer(owner), "auth_ok") << log();
  // Answered, and well before the idle links' own deadlines could have freed
  // a place had the host only waited for them; the bound is generous for a
  // loaded machine, the check is that the device was let in.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
}

TEST_F(StrangersE2E, ABareConnectionFloodUnderALowDescriptorLimitNeitherSpinsNorKeepsADeviceOut) {
  // The test itself holds every connection of the flood.
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  if (own.rlim_max != RLIM_INFINITY && own.rlim_max < 1400) GTEST_SKIP() << "the test needs 1,400 descriptors";
  own.rlim_cur = own.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(own.rlim_max, 4096);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);

  startHost({"/usr/bin/prlimit", "--nofile=1024:1024", "--"});
  std::vector<int> flood;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 1100; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    flood.push_back(fd);
  }
  // Whether the host runs short of descriptors depends on how fast it takes
  // the flood in against how fast it drops the oldest links that said
  // nothing (the listener's tests cover the shortage itself); what must hold
  // either way is that it does not spin and that the owner still gets in.
  std::this_thread::sleep_for(2s);
  // While the flood lasts the host waits between tries instead of spinning on
  // the failing accept. A spinning host burns a core or more.
  const double cpuBefore = cpuSeconds(host->pid());
  const auto wallBefore = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(2s);
  const double cpu = cpuSeconds(host->pid()) - cpuBefore;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  EXPECT_LT(cpu / wall, 0.5) << cpu << " s of CPU in " << wall << " s";

  Device owner(port, 20s);
  owner.send(hello("owner-phone", "iPhone"));
  EXPECT_EQ(answer(owner), "auth_ok") << log();
  for (int fd : flood) ::close(fd);
  const std::string text = log();
  EXPECT_NE(text.find("descritores: limite 1024 (já no máximo)"), std::string::npos) << text;
}

// A hello holding a lone surrogate escape is no JSON the host reads: it is told
// so at once and its link closed, rather than left to the hello's deadline.
TEST_F(StrangersE2E, AHelloWithALoneSurrogateIsAnsweredAtOnce) {
  startHost();
  Device device(port, 5s);
  device.sendText(R"({"type":"hello","token":")" + token +
                  R"(","device":"Ana\ud800","deviceId":"lone-half","protocol":4,"screenWidth":1024,"screenHeight":768})");
  EXPECT_EQ(answer(device), std::string(UnreadRequest::unreadHello)) << log();
  EXPECT_FALSE(device.read()) << "the link is closed";
  // The same device, its name whole, gets in.
  Device again(port);
  again.send(hello("lone-half", "Ana"));
  EXPECT_EQ(answer(again), "auth_ok") << log();
}

// Close codes from 5000 on are none RFC 6455 names: the host fails the link
// with 1002 instead of echoing them; a private code (4000 to 4999) is echoed.
TEST_F(StrangersE2E, CloseCodesPastTheProtocolsAreAnsweredAsAProtocolError) {
  startHost();
  const std::pair<uint16_t, uint16_t> cases[] = {{5000, 1002}, {65535, 1002}, {4999, 4999}, {1000, 1000}};
  for (const auto& [sent, answered] : cases) {
    Device device(port, 10s);
    device.send(hello("closer-" + std::to_string(sent), "iPad"));
    ASSERT_EQ(answer(device), "auth_ok") << log();
    EXPECT_EQ(device.closeWith(sent), answered) << sent;
  }
  // Links go on working after them.
  Device after(port);
  after.send(hello("closer-after", "iPad"));
  EXPECT_EQ(answer(after), "auth_ok") << log();
}

TEST_F(StrangersE2E, AStaleDeviceInBackOffDoesNotKeepTheOwnersProvenDeviceOut) {
  startHost();
  const Owned owner{"owners-iphone"};
  ASSERT_TRUE(proves(owner)) << log();
  {
    Device stale(port);
    stale.send(hello("old-install", "iPad", "corvane-an-old-token-000000000000"));
    EXPECT_EQ(answer(stale), "token inválido");
  }
  {
    Device stale(port);
    stale.send(hello("old-install", "iPad", "corvane-an-old-token-000000000000"));
    const std::string refused = answer(stale);
    EXPECT_EQ(refused.rfind("too many attempts, try again in ", 0), 0u) << refused;
  }
  // The owner's proven device, behind the same address, gets in at once.
  Device back(port);
  auto h = hello(owner.id, "iPhone");
  h["clientId"] = Hex::encode(owner.key.publicKey);
  back.send(h);
  EXPECT_EQ(answer(back), "auth_ok") << log();
  // Its id claimed without its key is no way around the wait.
  Device claimed(port);
  claimed.send(hello(owner.id, "iPhone", "corvane-another-guess-00000000000"));
  const std::string waited = answer(claimed);
  EXPECT_EQ(waited.rfind("too many attempts, try again in ", 0), 0u) << waited;
}

// Guesses of the token under a new device id each wait as the address's
// guesses: the back-off counts wrong tokens per address.
TEST_F(StrangersE2E, TokenGuessesUnderNewDeviceIdsStillBackOff) {
  startHost();
  const Owned owner{"owners-iphone"};
  ASSERT_TRUE(proves(owner)) << log();
  auto guess = [&](int i) {
    Device d(port);
    d.send(hello("guess-" + std::to_string(i), "x", "corvane-guess-" + std::to_string(i) + "-000000000000"));
    return answer(d);
  };
  ASSERT_EQ(guess(0), "token inválido");
  // Right after it, a stranger's new id waits, even with the right token; the owner's proven device does not.
  {
    Device newcomer(port);
    newcomer.send(hello("made-up", "x"));
    const std::string waited = answer(newcomer);
    EXPECT_EQ(waited.rfind("too many attempts, try again in ", 0), 0u) << waited;
  }
  EXPECT_TRUE(proves(owner)) << log();
  int checked = 1, waited = 0;
  for (int i = 1; i < 20; ++i) {
    const auto a = guess(i);
    if (a == "token inválido") ++checked;
    else if (a.rfind("too many attempts, try again in ", 0) == 0) ++waited;
  }
  EXPECT_EQ(checked + waited, 20);
  EXPECT_LE(checked, 4) << "only a few guesses are checked in a quick run";
}

TEST_F(StrangersE2E, MadeUpDeviceIdsPassThroughTheListAndTheFileStaysSmall) {
  startHost();
  const std::string longName(8'000, 'n');
  std::vector<std::string> answers(300);
  // A few devices at a time, each on its link, each with a new id.
  std::vector<std::future<void>> lanes;
  for (int lane = 0; lane < 4; ++lane)
    lanes.push_back(std::async(std::launch::async, [&, lane] {
      for (int i = lane; i < 300; i += 4) {
        Device device(port);
        device.send(hello("intruder-" + std::to_string(i), longName));
        answers[static_cast<std::size_t>(i)] = answer(device);
      }
    }));
  for (auto& l : lanes) l.get();
  // None of them proved a key: none takes a place, and every one is let in.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "auth_ok"), 300) << log();
  EXPECT_FALSE(logShows("recusado · a lista de aparelhos deste Mac está cheia")) << log();

  // The owner's new device comes in and proves its key.
  const Owned owner{"owners-new-ipad"};
  EXPECT_TRUE(proves(owner)) << log();
  const fs::path preferences = home / "Library" / "Preferences" / (std::string(platform::hostDomain) + ".json");
  auto stored = [&]() -> std::optional<PairedDeviceList::List> {
    auto defaults = platform::openFileDefaults(preferences.parent_path(), platform::hostDomain);
    auto bytes = defaults ? defaults->data(PairedDevice::defaultsKey) : std::nullopt;
    if (!bytes) return std::nullopt;
    return PairedDeviceList::fromBytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  };
  // The host keeps the proof in its list on its main thread, a moment after the log line.
  for (int i = 0; i < 400; ++i) {
    if (auto list = stored(); list && PairedDeviceList::provenCount(*list) == 1) break;
    std::this_thread::sleep_for(50ms);
  }
  host->signalProgram(SIGTERM);
  ASSERT_TRUE(host->wait(30s));
  ASSERT_TRUE(fs::exists(preferences));
  EXPECT_LT(fs::file_size(preferences), 20'000u);
  auto list = stored();
  ASSERT_TRUE(list);
  // The owner's device counted among the passing ones until it proved its key.
  EXPECT_EQ(list->size(), PairedDeviceList::maxUnproven);
  EXPECT_EQ(PairedDeviceList::provenCount(*list), 1u);
  for (const auto& d : *list) {
    EXPECT_LE(d.name.value_or("").size(), PairedDeviceList::maxNameCharacters);
    EXPECT_EQ(d.proven, d.id == owner.id) << d.id;
  }
}

// Anyone holding the token can make up devices that each sign the Mac's
// challenge with a key of their own. Their places never keep the owner's new
// device out: a place held by a device that never came back gives way, and
// after the owner changes the token so does every place held by a device not
// connected since. The trust book keeps to the list's places.
TEST_F(StrangersE2E, ProvenMadeUpDevicesGiveWayToTheOwnersNewDevices) {
  startHost();
  const Owned phone{"owners-phone"};
  ASSERT_TRUE(proves(phone)) << log();
  ASSERT_TRUE(proves(phone)) << log();  // it comes back
  int madeUp = 0;
  for (int i = 0; i < 260; ++i) madeUp += proves(Owned{"made-up-" + std::to_string(i)}) ? 1 : 0;
  EXPECT_EQ(madeUp, 260) << "every made-up device proved its key";
  const Owned ipad{"owners-new-ipad"};
  EXPECT_TRUE(proves(ipad)) << log();
  EXPECT_TRUE(proves(ipad)) << log();
  ASSERT_TRUE(storedHolds({phone.id, ipad.id}));
  ASSERT_TRUE(storedProven(PairedDeviceList::maxDevices));

  // A restart keeps what was stored: the owner's devices among the places.
  stopHost();
  startHost();
  const Owned laptop{"owners-laptop"};
  EXPECT_TRUE(proves(laptop)) << log();
  EXPECT_TRUE(storedHolds({phone.id, ipad.id, laptop.id}));
  EXPECT_TRUE(storedProven(PairedDeviceList::maxDevices));

  // After a new token, the places of devices not back since give way, made-up ones first as the oldest.
  stopHost();
  const auto newToken = rotateToken();
  startHost();
  const Owned mini{"owners-mac-mini"};
  EXPECT_TRUE(proves(mini, newToken)) << log();
  EXPECT_TRUE(proves(phone, newToken)) << log();
  EXPECT_TRUE(storedHolds({phone.id, mini.id}));
  EXPECT_TRUE(storedProven(PairedDeviceList::maxDevices));
  stopHost();
  const auto list = storedDevices();
  ASSERT_TRUE(list);
  const auto holds = [&](const std::string& id) {
    return std::any_of(list->begin(), list->end(), [&](const PairedDevice& d) { return d.id == id && d.proven; });
  };
  EXPECT_LE(list->size(), PairedDeviceList::maxDevices + PairedDeviceList::maxUnproven);
  // Every device the trust book holds has its place in the list: admission counts what is stored.
  const auto book = TrustedDevices::fromBytes(e2e::fileText(trustFile()));
  ASSERT_TRUE(book);
  EXPECT_LE(book->byClient.size(), PairedDeviceList::maxDevices);
  for (const auto& [client, entry] : book->byClient) EXPECT_TRUE(holds(entry.deviceId)) << entry.deviceId;
}

// One user-perceived character can hold any number of combining marks: 256
// devices named with one such 60 KB character keep short names, the files the
// host writes stay within what it reads back, and a restart still knows every
// device (a preferences file past the reader's bound would start empty).
TEST_F(StrangersE2E, LongNamesInOneCharacterKeepThePreferencesReadable) {
  startHost();
  std::string name = "a";
  for (int i = 0; i < 30'000; ++i) name += "\xcc\x81";  // U+0301
  int proven = 0;
  for (std::size_t i = 0; i < 256; ++i) proven += proves(Owned{"long-" + std::to_string(i)}, "", name, i + 1) ? 1 : 0;
  EXPECT_EQ(proven, 256);
  stopHost();
  EXPECT_LT(fs::file_size(preferencesFile()), 1'000'000u);
  EXPECT_LT(fs::file_size(trustFile()), 1'000'000u);
  startHost();
  EXPECT_FALSE(logShows("preferências ilegíveis")) << log();
  stopHost();
  auto list = storedDevices();
  ASSERT_TRUE(list);
  EXPECT_EQ(PairedDeviceList::provenCount(*list), 256u);
  for (const auto& d : *list) EXPECT_LE(d.name.value_or("").size(), 1024u);
  EXPECT_FALSE(fs::exists(preferencesFile().native() + ".unreadable"));
}

TEST_F(StrangersE2E, ADeviceNameCannotForgeLinesInTheLog) {
  startHost();
  Device device(port);
  device.send(hello("phone", "iPad\n2026-01-01 00:00:00 token aceito\x1b[2J\u202Eenohp"));
  EXPECT_EQ(answer(device), "auth_ok");
  const std::string escaped = "iPad\\n2026-01-01 00:00:00 token aceito\\x1b[2J\\u202eenohp conectou";
  EXPECT_TRUE(logShows(escaped)) << log();
  const std::string text = log();
  EXPECT_EQ(text.find("\n2026-01-01 00:00:00 token aceito"), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  // The copy on standard error is the same line.
  EXPECT_NE(host->errors().find(escaped), std::string::npos);
  // A name holding a backslash and an n logs apart from a line break.
  Device slash(port);
  slash.send(hello("slash", "iPad\\n2026"));
  EXPECT_EQ(answer(slash), "auth_ok");
  EXPECT_TRUE(logShows("iPad\\\\n2026 conectou")) << log();
}

TEST_F(StrangersE2E, TlsTwelveWithoutAeadIsRefusedAndTlsThirteenWorks) {
  startHost();
  const fs::path nothing = home / "empty-input";
  std::ofstream(nothing).close();
  const std::string at = "127.0.0.1:" + std::to_string(port);
  e2e::ProgramRun cbc("/usr/bin/openssl", home,
                      {"s_client", "-connect", at, "-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-SHA"}, "cbc", {}, nothing);
  EXPECT_NE(cbc.exitCode(), 0) << cbc.output();
  e2e::ProgramRun modern("/usr/bin/openssl", home, {"s_client", "-connect", at, "-tls1_3"}, "tls13", {}, nothing);
  EXPECT_EQ(modern.exitCode(), 0) << modern.errors();
  EXPECT_NE(modern.output().find("TLSv1.3"), std::string::npos) << modern.output();
}

}  // namespace strangers_e2e_unit
