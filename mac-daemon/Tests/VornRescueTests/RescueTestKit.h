#pragma once
// What the rescue agent's tests share: a scratch home with the host's files, a
// recording log, stand-in tools written as scripts, a stand-in host program
// (a copy of sleep, so that /proc names it), and a test device that dials the
// agent over real QUIC on loopback in virtual time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Link/IrohFrame.h"
#include "CorvaneCore/Pairing/PairedDevice.h"
#include "CorvaneCore/Pairing/Rescue.h"
#include "CorvaneCore/Pairing/TrustedDevices.h"
#include "CorvaneCore/Pairing/TunnelProof.h"
#include "VornRescue/HostControl.h"
#include "VornRescue/RescueFiles.h"
#include "VornRescue/RescueLog.h"
#include "VornTunnel/Tunnel/QuicEndpoint.h"
#include "platform/UserDefaults.h"
#include "platform/linux/ProcessRunner.h"

namespace vorn::testkit {

namespace fs = std::filesystem;
using namespace corvane;

// A folder of its own for each test, removed afterwards.
struct Scratch {
  fs::path path;
  Scratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = fs::temp_directory_path() /
           ("vorn-rescue-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

inline void writeFile(const fs::path& p, const std::string& text, fs::perms perms = fs::perms::owner_read |
                                                                                     fs::perms::owner_write) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(p, perms);
}

inline std::string readFile(const fs::path& p) {
  return corvane::Files::read(p).value_or(std::string());
}

// Lines said through a log, as its standard error would have them.
struct Lines {
  mutable std::mutex m;
  std::vector<std::string> said;
  RescueLog::Sink sink() {
    return [this](std::string_view line) {
      std::lock_guard g(m);
      said.emplace_back(line);
    };
  }
  std::vector<std::string> all() const {
    std::lock_guard g(m);
    return said;
  }
  int count(std::string_view needle) const {
    std::lock_guard g(m);
    int n = 0;
    for (const auto& l : said) n += l.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }
  std::string last() const {
    std::lock_guard g(m);
    return said.empty() ? std::string() : said.back();
  }
  void clear() {
    std::lock_guard g(m);
    said.clear();
  }
};

// The QUIC endpoints' own timers (pacing, acknowledgements, retransmission)
// are not waits the virtual-time driver knows of, so a test that waits for the
// network lets virtual time creep on by a millisecond whenever nothing is
// ready, never past the next wait of the product: what runs at a deadline still
// runs exactly there.
inline void creep(VirtualTimeDriver&) {
  auto step = std::chrono::duration_cast<HostClock::duration>(std::chrono::milliseconds(1));
  const auto now = HostClock::now();
  if (auto next = earliestDeadlineAfter(now); next && *next - now < step) step = *next - now;
  HostClock::advanceBy(step);
}
template <class Driver>
void creep(Driver&) {}

// Runs ready work until `done` holds; work that answers from threads of its
// own (tools, the network) is waited for in real time, at most `limit`.
template <class Driver>
bool pumpUntil(Driver& driver, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto give = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const bool ran = driver.poll() > 0;
    if (done()) return true;
    if (std::chrono::steady_clock::now() > give) return false;
    if (!ran) {
      creep(driver);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
}

// Runs an io_context's ready work in real time, for tests against a program of its own.
struct RealTimePump {
  boost::asio::io_context& ctx;
  std::size_t poll() {
    ctx.restart();
    return ctx.poll();
  }
};

// Gives work on other threads and the network a moment: a few rounds of ready
// work, each idle one letting virtual time creep by a millisecond (30 ms at most).
template <class Driver>
void settle(Driver& driver, int rounds = 30) {
  for (int i = 0; i < rounds; ++i) {
    if (driver.poll() > 0) continue;
    creep(driver);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  driver.poll();
}

// The host program's stand-in: a copy of sleep, so each running copy's /proc exe names it.
inline fs::path fakeHostProgram(const fs::path& folder) {
  auto exe = folder / "Host.app" / "Contents" / "MacOS" / "CorvaneApp";
  fs::create_directories(exe.parent_path());
  fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return exe;
}

inline std::unique_ptr<platform::ChildProcess> startCopy(const fs::path& exe) {
  platform::ProcessRequest r;
  r.executable = exe;
  r.arguments = {"600"};
  return platform::ChildProcess::start(r, {});
}

// Stand-in `systemctl` and `systemd-run` for host control. Both read their
// behaviour from files in `folder` and note every call in "calls":
//   agent-pid    the host agent is enabled and loaded; its running pid (0: not running)
//   kickstart    exit status of "restart" (0 when missing)
//   open         exit status of systemd-run (0 when missing)
//   hang         a verb ("show", "restart", "run") that never ends
struct StandInTools {
  fs::path folder;
  fs::path systemctl, systemdRun;

  explicit StandInTools(const fs::path& dir) : folder(dir) {
    fs::create_directories(folder);
    systemctl = folder / "systemctl";
    systemdRun = folder / "systemd-run";
    const std::string d = folder.string();
    writeFile(systemctl,
              "#!/bin/sh\n"
              "echo \"systemctl $*\" >> '" + d + "/calls'\n"
              "verb=''\n"
              "for a in \"$@\"; do case \"$a\" in --*|-p) ;; *) if [ -z \"$verb\" ]; then verb=\"$a\"; fi ;; esac; done\n"
              "if [ -f '" + d + "/hang' ] && [ \"$(cat '" + d + "/hang')\" = \"$verb\" ]; then\n"
              "  echo $$ > '" + d + "/hung'; exec /bin/sleep 1000; fi\n"
              "case \"$verb\" in\n"
              "  is-enabled) if [ -f '" + d + "/agent-pid' ]; then echo enabled; else echo disabled; exit 1; fi ;;\n"
              "  show) pid=$(cat '" + d + "/agent-pid' 2>/dev/null || echo 0)\n"
              "    if [ \"$pid\" = 0 ]; then echo LoadState=loaded; echo ActiveState=inactive; echo MainPID=0;\n"
              "    else echo LoadState=loaded; echo ActiveState=active; echo MainPID=$pid; fi\n"
              "    echo ExecMainCode=0; echo ExecMainStatus=0; echo Result=success ;;\n"
              "  restart) exit $(cat '" + d + "/kickstart' 2>/dev/null || echo 0) ;;\n"
              "  *) exit 0 ;;\n"
              "esac\n",
              fs::perms::owner_all);
    writeFile(systemdRun,
              "#!/bin/sh\n"
              "echo \"systemd-run $*\" >> '" + d + "/calls'\n"
              "if [ -f '" + d + "/hang' ] && [ \"$(cat '" + d + "/hang')\" = run ]; then\n"
              "  echo $$ > '" + d + "/hung'; exec /bin/sleep 1000; fi\n"
              "exit $(cat '" + d + "/open' 2>/dev/null || echo 0)\n",
              fs::perms::owner_all);
  }
  void set(const std::string& knob, const std::string& value) const { writeFile(folder / knob, value + "\n"); }
  void unset(const std::string& knob) const { fs::remove(folder / knob); }
  std::string calls() const { return readFile(folder / "calls"); }
  bool hung() const { return !readFile(folder / "hung").empty(); }
  pid_t hungPid() const { return static_cast<pid_t>(std::atoi(readFile(folder / "hung").c_str())); }
};

// Host tools over the stand-ins, for a host program at `hostExe` whose package holds the agent's job file.
inline HostTools toolsFor(const StandInTools& standIn, const fs::path& hostExe, const fs::path& home) {
  HostTools t;
  t.systemctl = standIn.systemctl;
  t.systemdRun = standIn.systemdRun;
  t.hostExecutable = hostExe;
  t.bundle = hostExe.parent_path().parent_path().parent_path();
  writeFile(*t.bundle / "Contents" / "Library" / "LaunchAgents" / "com.qorm.vorn.host.agent.plist",
            R"({"Label":"com.qorm.vorn.host.agent","BundleProgram":"Contents/MacOS/CorvaneApp"})");
  t.unitFolder = home / ".config" / "systemd" / "user";
  t.environment = {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
  t.uid = ::getuid();
  return t;
}

// The host's side of a rescue: its token, trust book and paired devices, as the agent reads them.
struct HostFiles {
  RescueFiles files;
  std::string token = "host-token-for-tests";

  explicit HostFiles(const fs::path& home)
      : files{home / "Library" / "Application Support" / "Vorn", home / "Library" / "Preferences", ::getuid()} {
    fs::create_directories(files.directory);
    writeConfig(token);
  }
  void writeConfig(const std::string& t) const {
    const boost::json::object config{{"token", t}, {"port", 4820}};
    writeFile(files.directory / "config.json", boost::json::serialize(config));
  }
  // Adds the client to the book the host keeps.
  void trust(const std::string& client, const std::string& device) const {
    const HostClock::WallTime since(std::chrono::seconds(1'700'000'000));
    auto book = files.trusted().recording(client, device, std::nullopt, since);
    writeFile(files.directory / std::string(TrustedDevices::fileName), book.serialized());
  }
  void trustNobody() const {
    writeFile(files.directory / std::string(TrustedDevices::fileName), TrustedDevices{}.serialized());
  }
  // The paired-device list, as a whole.
  void pair(const std::vector<std::pair<std::string, bool>>& devices) const {
    PairedDeviceList::List list;
    for (const auto& [id, unlock] : devices)
      list.emplace_back(id, std::nullopt, HostClock::WallTime(std::chrono::seconds(1'700'000'000)),
                        unlock ? std::optional<std::string>("unlock-key") : std::nullopt);
    auto defaults = platform::openFileDefaults(files.preferences, platform::hostDomain);
    defaults->set(Rescue::pairedDevicesKey, StoredValue::bytes(PairedDeviceList::serialized(list)));
  }
};

inline std::string randomKeyHex() { return Hex::encode(Crypto::ed25519Generate().privateKey); }

inline RescueSetup setupWith(std::string keyHex, std::vector<std::string> relays = {"none"}) {
  RescueSetup s;
  s.key = std::move(keyHex);
  s.relays = std::move(relays);
  return s;
}

// A device on the rescue route: its own endpoint, one connection at a time with
// its one stream, every text frame it received and how the connection ended.
// What the transport's callbacks write lives apart from the device, so that a
// callback that comes after the device is gone writes nowhere harmful.
struct Device {
  struct Seen {
    std::shared_ptr<TunnelConnection> connection;
    std::shared_ptr<TunnelStream> stream;
    std::string dialError;
    bool dialed = false;
    bool opened = false;
    std::vector<std::string> texts;
    bool ended = false;
    std::optional<TunnelCloseInfo> closed;
    IrohFrameReader reader{IrohFrame::messageLimit};
  };

  std::array<uint8_t, 32> secret;
  std::shared_ptr<QuicEndpoint> endpoint;
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  std::shared_ptr<TunnelConnection>& connection = seen->connection;
  std::shared_ptr<TunnelStream>& stream = seen->stream;
  std::string& dialError = seen->dialError;
  bool& dialed = seen->dialed;
  std::vector<std::string>& texts = seen->texts;
  bool& ended = seen->ended;
  std::optional<TunnelCloseInfo>& closed = seen->closed;
  std::size_t taken = 0;

  explicit Device(boost::asio::io_context& ctx) : Device(ctx, Crypto::ed25519Generate().privateKey) {}
  // A second endpoint of the same device: the same key, so the same peer.
  Device(boost::asio::io_context& ctx, std::array<uint8_t, 32> key) : secret(key) {
    QuicEndpointOptions o;
    o.bindAddress = "127.0.0.1:0";
    o.secretKey = secret;
    o.idleTimeoutMs = 600'000;
    std::string error;
    endpoint = QuicEndpoint::bind(ctx, o, error);
    EXPECT_TRUE(endpoint) << error;
  }
  ~Device() {
    if (endpoint) endpoint->close();
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  std::string id() const { return EndpointId::ofSecret(secret)->text(); }

  // Dials the agent; with `openStream`, also opens the one stream and reads it.
  template <class Driver>
  bool dial(Driver& driver, uint16_t port, const std::string& node, bool openStream = true) {
    auto expected = EndpointId::parse(node);
    if (!expected) return false;
    seen->dialed = false;
    seen->closed.reset();
    std::weak_ptr<Seen> weak = seen;
    endpoint->connect("127.0.0.1", port, *expected, std::string(Rescue::alpn),
                      [weak](std::shared_ptr<TunnelConnection> c, std::string e) {
                        auto s = weak.lock();
                        if (!s) return;
                        s->connection = std::move(c);
                        s->dialError = std::move(e);
                        s->dialed = true;
                        if (s->connection)
                          s->connection->onClosed([weak](TunnelCloseInfo i) {
                            if (auto s = weak.lock()) s->closed = std::move(i);
                          });
                      });
    if (!pumpUntil(driver, [this] { return seen->dialed; }) || !seen->connection) return false;
    // The dialer is done before the agent: its last handshake flight is still to go out.
    settle(driver);
    if (!openStream) return true;
    seen->opened = false;
    seen->connection->openBiStream([weak](std::shared_ptr<TunnelStream> st) {
      if (auto s = weak.lock()) {
        s->stream = std::move(st);
        s->opened = true;
      }
    });
    if (!pumpUntil(driver, [this] { return seen->opened; }) || !seen->stream) return false;
    readOn(seen);
    return true;
  }

  static void readOn(const std::shared_ptr<Seen>& s) {
    std::weak_ptr<Seen> weak = s;
    s->stream->read(1 << 20, [weak](std::optional<std::vector<uint8_t>> chunk) {
      auto s = weak.lock();
      if (!s) return;
      if (!chunk || chunk->empty()) {
        s->ended = true;
        return;
      }
      auto pushed = s->reader.push(*chunk);
      for (auto& f : pushed.frames)
        if (f.kind == IrohFrameKind::text) s->texts.emplace_back(f.payload.begin(), f.payload.end());
      readOn(s);
    });
  }

  void sendBytes(std::vector<uint8_t> bytes) {
    TunnelBytes b;
    b.head = std::move(bytes);
    stream->writeAll(std::move(b), [](bool) {});
  }
  void send(const std::string& text) { sendBytes(IrohFrame::text(text).encoded()); }
  void sendHello(const std::string& node, const std::string& token, const std::string& deviceId) {
    RescueHello h{id(), deviceId, TunnelProof::hello(token, node, id())};
    send(boost::json::serialize(h.json()));
  }
  void askStatus() { send(R"({"type":"rescue_status"})"); }
  void askRestart() { send(R"({"type":"restart_host"})"); }

  // The next text frame not yet taken; nothing when the stream or connection ends first.
  template <class Driver>
  std::optional<std::string> next(Driver& driver) {
    if (!pumpUntil(driver, [&] { return texts.size() > taken || ended || closed; })) return std::nullopt;
    // A last frame may arrive together with the end.
    driver.poll();
    if (texts.size() > taken) return texts[taken++];
    return std::nullopt;
  }
  template <class Driver>
  bool awaitClose(Driver& driver) {
    return pumpUntil(driver, [&] { return closed.has_value(); });
  }
};

}  // namespace vorn::testkit
