#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/thread-watch.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Server/AvahiAdvertiser.h"
#include "CorvaneEngine/Server/FolderAdvertiser.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "platform/ServiceDiscovery.h"
#include "../../RealSystem.h"

extern char** environ;

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Points the Avahi client (and children) at another system bus for one test.
// libdbus reads the address once per process and keeps it until
// dbus_shutdown(), which is reached through the already loaded library so that
// tests in one process do not see each other's bus.
class SystemBus {
 public:
  explicit SystemBus(const std::string& address) {
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) old_ = old;
    forgetBusAddresses();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  }
  ~SystemBus() {
    if (old_) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", old_->c_str(), 1);
    else ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    forgetBusAddresses();
  }
  static void forgetBusAddresses() {
    using Shutdown = void (*)();
    if (auto shutdown = reinterpret_cast<Shutdown>(::dlsym(RTLD_DEFAULT, "dbus_shutdown"))) shutdown();
  }

 private:
  std::optional<std::string> old_;
};

// Log lines and registration reports, which arrive on the advertiser's thread.
struct Observed {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> reports;
  std::vector<std::string> lines;

  void report(bool added) {
    {
      std::lock_guard lock(mutex);
      reports.push_back(added);
    }
    changed.notify_all();
  }
  void line(const std::string& l) {
    {
      std::lock_guard lock(mutex);
      lines.push_back(l);
    }
    changed.notify_all();
  }
  // Waits (on the real clock: the daemon is a real process) for the n-th report.
  std::optional<bool> nthReport(std::size_t n, std::chrono::seconds limit = 15s) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, limit, [&] { return reports.size() >= n; })) return std::nullopt;
    return reports[n - 1];
  }
  // Waits (on the real clock) for a line holding `text`: the advertiser reports a change before it
  // writes the line that tells why.
  bool sawLine(std::string_view text, std::chrono::seconds limit = 15s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    });
  }
  std::size_t reportCount() {
    std::lock_guard lock(mutex);
    return reports.size();
  }
  std::string allLines() {
    std::lock_guard lock(mutex);
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }
};

}  // namespace

// ---- the TXT record ------------------------------------------------------------

TEST(AvahiTxtRecord, EntriesInKeyOrderAndRefusedKeys) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> txt;
    std::vector<std::string> entries;
    std::vector<std::string> refused;
  };
  const std::string v253(253, 'a');  // "k=" + 253 bytes = 255: the longest entry
  const std::string v254(254, 'a');
  std::vector<Case> cases{
      {"the announcement",
       {{"name", "Studio"}, {"model", "Mac14,13"}, {"ver", "2.1"}, {"pid", "P1"}},
       {"model=Mac14,13", "name=Studio", "pid=P1", "ver=2.1"},
       {}},
      {"nothing", {}, {}, {}},
      {"an equals sign and UTF-8 in a value stay as they are",
       {{"name", "Ana's Mac = café"}},
       {"name=Ana's Mac = café"},
       {}},
      {"an empty value is kept as key=", {{"pid", ""}}, {"pid="}, {}},
      {"an empty key is refused", {{"", "x"}, {"ver", "1"}}, {"ver=1"}, {""}},
      {"a key with = is refused", {{"a=b", "x"}}, {}, {"a=b"}},
      {"a key with a control character is refused", {{"a\nb", "x"}}, {}, {"a\nb"}},
      {"a key outside ASCII is refused", {{"nómé", "x"}}, {}, {"nómé"}},
      {"255 bytes fit", {{"k", v253}}, {"k=" + v253}, {}},
      {"256 bytes do not", {{"k", v254}, {"z", "1"}}, {"z=1"}, {"k"}},
  };
  for (const auto& c : cases) {
    auto record = AvahiAdvertiser::txtRecord(c.txt);
    EXPECT_EQ(record.entries, c.entries) << c.what;
    EXPECT_EQ(record.refused, c.refused) << c.what;
  }
}

// ---- no daemon -------------------------------------------------------------------

TEST(AvahiNoDaemon, HostRunsOnWithoutAnnouncingAndSaysSoOnce) {
  SystemBus bus("unix:path=" + (fs::temp_directory_path() / "vorn-no-such-bus" / "socket").string());

  std::string error;
  EXPECT_EQ(AvahiAdvertiser::make({}, error), nullptr);
  EXPECT_FALSE(error.empty());
  // A process that only prints the pairing link asks the same question and gets the same answer.
  EXPECT_FALSE(systemAnnouncementAvailable());

  std::vector<std::string> lines;
  auto advertiser = makeSystemAdvertiser([&](const std::string& l) { lines.push_back(l); });
  ASSERT_TRUE(advertiser);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Bonjour: avahi-daemon não respondeu (", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("não será anunciado"), std::string::npos) << lines[0];

  // The server works with it and never claims an announcement that did not happen.
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  WebSocketServer::Options options;
  options.listen = false;
  auto server = WebSocketServer::make(ctx, options, advertiser, error);
  ASSERT_TRUE(server);
  std::vector<std::string> serverLog;
  server->onLog = [&](const std::string& l) { serverLog.push_back(l); };
  server->start();
  server->announce(MacAnnouncement{"Studio", "Mac14,13", "2.1", std::nullopt});
  server->advertisePairing("P1");
  server->announce(std::nullopt);
  server->advertisePairing(std::nullopt);
  driver.runFor(1s);
  EXPECT_TRUE(serverLog.empty()) << serverLog.front();
  auto offline = std::dynamic_pointer_cast<OfflineAdvertiser>(advertiser);
  ASSERT_TRUE(offline);
  EXPECT_FALSE(offline->current());
  server->announce(MacAnnouncement{"Studio", "Mac14,13", "2.1", std::nullopt});
  ASSERT_TRUE(offline->current());
  EXPECT_EQ(offline->current()->txt.at("name"), "Studio");
  EXPECT_FALSE(advertiser->registered());
  EXPECT_EQ(lines.size(), 1u);
}

// ---- the folder registry ------------------------------------------------------------

TEST(FolderAdvertiser, ChosenWhenARegistryIsNamedAndKeepsOneRecordInStep) {
  const fs::path folder = fs::temp_directory_path() / ("vorn-adv-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  ::setenv("VORN_SERVICE_REGISTRY", folder.c_str(), 1);
  auto chosen = makeSystemAdvertiser(nullptr);
  // The registry stands for the announcement, daemon or not.
  EXPECT_TRUE(systemAnnouncementAvailable());
  ::unsetenv("VORN_SERVICE_REGISTRY");
  auto* advertiser = dynamic_cast<FolderAdvertiser*>(chosen.get());
  ASSERT_TRUE(advertiser);
  platform::FolderServiceRegistry registry(folder);
  std::vector<bool> reports;
  // The state is already the new one when the report arrives.
  advertiser->onRegistration = [&](bool added) {
    reports.push_back(added);
    EXPECT_EQ(advertiser->registered(), added);
  };
  EXPECT_FALSE(advertiser->registered());
  advertiser->publish(AdvertisedService{"_vorn._tcp", {{"name", "Studio"}, {"pid", "0a1b2c3d"}}, 4820});
  EXPECT_TRUE(advertiser->registered());
  auto records = registry.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (platform::RegisteredService{"Studio", "_vorn._tcp", 4820, "127.0.0.1",
                                                     {{"name", "Studio"}, {"pid", "0a1b2c3d"}}}));
  // A new name replaces the record rather than leaving the old one behind.
  advertiser->publish(AdvertisedService{"_vorn._tcp", {{"name", "Atelier"}}, 4821});
  records = registry.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "Atelier");
  advertiser->publish(std::nullopt);
  EXPECT_TRUE(registry.records().empty());
  EXPECT_FALSE(advertiser->registered());
  // Without a name the record is the Mac's, and it leaves with the advertiser.
  advertiser->publish(AdvertisedService{"_vorn._tcp", {}, 4822});
  ASSERT_EQ(registry.records().size(), 1u);
  EXPECT_EQ(registry.records()[0].name, "Mac");
  chosen.reset();
  EXPECT_TRUE(registry.records().empty());
  EXPECT_EQ(reports, (std::vector<bool>{true, true, false, true}));
  fs::remove_all(folder);
}

// ---- a real daemon ----------------------------------------------------------------

namespace {

// A private system bus and an avahi-daemon on it, limited to the loopback
// interface, started by the test itself; `reason` says why when they cannot run.
// The daemon keeps its pid file and socket in a fixed run directory, so it runs
// in a mount namespace of its own with this run's folder over that directory,
// and in a network namespace of its own with a loopback of its own: two test
// programs running at once each keep their own daemon, and neither hears the
// other's services on a shared loopback (the test reaches its daemon over the
// bus, a socket file).
class PrivateAvahi {
 public:
  PrivateAvahi() {
    for (const char* tool : {"/usr/bin/dbus-daemon", "/usr/sbin/avahi-daemon", "/usr/bin/unshare", "/usr/sbin/ip"}) {
      if (!fs::exists(tool)) {
        reason = std::string(tool) + " is not installed";
        return;
      }
    }
    if (::geteuid() != 0) {
      reason = "avahi-daemon needs root for its run directory";
      return;
    }
    char pattern[] = "/tmp/vorn-avahi-XXXXXX";
    if (!::mkdtemp(pattern)) {
      reason = "no temporary directory";
      return;
    }
    dir = pattern;
    std::error_code ec;
    fs::create_directories(dir / "run", ec);
    fs::create_directories(daemonRunDir, ec);  // the mount point
    host = "vorn-test-" + std::to_string(::getpid());
    std::ofstream(dir / "bus.conf") << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" << (dir / "bus").string()
                                    << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
)";
    std::ofstream(dir / "avahi.conf") << "[server]\nhost-name=" << host
                                      << "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                                         "ratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
                                         "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
    bus_.emplace("unix:path=" + (dir / "bus").string());
    ready = startBus();
  }

  bool startBus() {
    busPid_ = spawn({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + (dir / "bus.conf").string()},
                    dir / "bus.log");
    if (!waitFor([&] { return fs::exists(dir / "bus"); }, 5s)) {
      reason = "the private bus did not start";
      return false;
    }
    return true;
  }
  void stopBus() {
    stop(busPid_);
    std::error_code ec;
    fs::remove(dir / "bus", ec);
  }

  ~PrivateAvahi() {
    stopDaemon();
    stop(busPid_);
    if (!dir.empty()) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  }

  // Starts avahi-daemon and waits until a client can reach it.
  bool startDaemon() {
    // unshare and the shell exec in place: the pid stays the daemon's.
    avahiPid_ = spawn({"/usr/bin/unshare", "--mount", "--net", "--propagation", "private", "/bin/sh", "-c",
                       "mount --bind \"$0\" " + std::string(daemonRunDir) +
                           " && /usr/sbin/ip link set lo up && exec \"$@\"",
                       (dir / "run").string(),
                       "/usr/sbin/avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "--no-proc-title",
                       "-f", (dir / "avahi.conf").string()},
                      dir / "avahi.log");
    std::string error;
    bool up = waitFor([&] { return AvahiAdvertiser::make({}, error) != nullptr; }, 10s);
    if (!up) {
      std::ifstream in(dir / "avahi.log");
      std::stringstream s;
      s << in.rdbuf();
      reason = "avahi-daemon did not come up (" + error + "): " + s.str();
    }
    return up;
  }
  void stopDaemon() {
    browser_.reset();
    stop(avahiPid_);
  }

  struct Seen {
    std::string name;
    int port = 0;
    std::string txt;  // each entry quoted, as "key=value" "key=value"
  };
  // Browses the service type on the daemon, from the daemon's own reports.
  // The browser is made anew for each look, after any daemon restart.
  class Browser {
   public:
    explicit Browser(std::string type) : type_(std::move(type)) {
      poll_ = avahi_threaded_poll_new();
      if (!poll_) return;
      int error = 0;
      avahi_threaded_poll_lock(poll_);
      client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), &Browser::onClient, this, &error);
      if (client_)
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type_.c_str(), nullptr,
                                             AvahiLookupFlags(0), &Browser::onBrowse, this);
      avahi_threaded_poll_unlock(poll_);
      avahi_threaded_poll_start(poll_);
    }
    ~Browser() {
      if (!poll_) return;
      avahi_threaded_poll_stop(poll_);
      for (auto& [key, lookup] : lookups_) avahi_service_resolver_free(lookup->resolver);
      if (browser_) avahi_service_browser_free(browser_);
      if (client_) avahi_client_free(client_);
      avahi_threaded_poll_free(poll_);
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Waits until the browser has listed what the daemon knows and every
    // listed service was resolved, and `match` holds of what it sees.
    bool eventually(const std::function<bool(const std::vector<Seen>&)>& match, std::chrono::seconds limit) {
      std::unique_lock lock(mutex_);
      return changed_.wait_for(lock, limit, [&] {
        if (!settled_ || unresolved_ > 0) return false;
        std::vector<Seen> seen;
        for (const auto& [key, s] : seen_) seen.push_back(s);
        return match(seen);
      });
    }

   private:
    static void onClient(AvahiClient*, AvahiClientState, void*) {}
    static void onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                         const char* name, const char* type, const char* domain, AvahiLookupResultFlags,
                         void* userdata) {
      auto* self = static_cast<Browser*>(userdata);
      std::lock_guard lock(self->mutex_);
      const std::string key = name ? std::string(name) + "/" + std::to_string(interface) + "/" +
                                         std::to_string(protocol)
                                   : "";
      switch (event) {
        case AVAHI_BROWSER_NEW: {
          if (self->lookups_.count(key)) break;
          // The resolver stays: it reports again when the record changes in place.
          auto lookup = std::make_unique<Lookup>(Lookup{self, key, nullptr});
          lookup->resolver = avahi_service_resolver_new(self->client_, interface, protocol, name, type, domain,
                                                        AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), &Browser::onResolve,
                                                        lookup.get());
          if (lookup->resolver) {
            self->lookups_[key] = std::move(lookup);
            ++self->unresolved_;
          }
          break;
        }
        case AVAHI_BROWSER_REMOVE:
          if (auto it = self->lookups_.find(key); it != self->lookups_.end()) {
            if (!self->seen_.count(key)) --self->unresolved_;
            avahi_service_resolver_free(it->second->resolver);
            self->lookups_.erase(it);
          }
          self->seen_.erase(key);
          break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
          self->settled_ = true;
          break;
        default:
          break;
      }
      self->changed_.notify_all();
    }
    static void onResolve(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                          const char* name, const char*, const char*, const char*, const AvahiAddress*, uint16_t port,
                          AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
      auto* lookup = static_cast<Lookup*>(userdata);
      auto* self = lookup->self;
      std::lock_guard lock(self->mutex_);
      const bool first = !lookup->answered;
      lookup->answered = true;
      if (first) --self->unresolved_;
      if (event == AVAHI_RESOLVER_FOUND) {
        Seen seen{name ? name : "", port, ""};
        for (auto* entry = txt; entry; entry = avahi_string_list_get_next(entry)) {
          const auto* text = reinterpret_cast<const char*>(avahi_string_list_get_text(entry));
          seen.txt += (seen.txt.empty() ? "\"" : " \"") +
                      std::string(text, avahi_string_list_get_size(entry)) + "\"";
        }
        self->seen_[lookup->key] = std::move(seen);
      } else {
        self->seen_.erase(lookup->key);
      }
      self->changed_.notify_all();
    }

    struct Lookup {
      Browser* self;
      std::string key;
      AvahiServiceResolver* resolver;
      bool answered = false;
    };
    std::string type_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::unique_ptr<Lookup>> lookups_;
    std::map<std::string, Seen> seen_;
    int unresolved_ = 0;
    bool settled_ = false;
  };
  // Waits until a browser on the daemon sees what `match` looks for (or no longer sees it).
  bool eventuallyBrowsed(const std::function<bool(const std::vector<Seen>&)>& match) {
    if (!browser_) browser_ = std::make_unique<Browser>("_vorn._tcp");
    return browser_->eventually(match, 15s);
  }

  static bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }

  static constexpr const char* daemonRunDir = "/run/avahi-daemon";
  bool ready = false;
  std::string reason;
  fs::path dir;
  std::string host;

 private:
  static pid_t spawn(const std::vector<std::string>& args, const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  static void stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = 0;
  }

  std::unique_ptr<Browser> browser_;
  std::optional<SystemBus> bus_;
  pid_t busPid_ = 0;
  pid_t avahiPid_ = 0;
};

bool has(const std::vector<PrivateAvahi::Seen>& seen, int port, const std::string& txtPart = "") {
  for (const auto& s : seen)
    if (s.port == port && s.txt.find(txtPart) != std::string::npos) return true;
  return false;
}

}  // namespace

// One scenario over one private daemon, which it stops and starts again.
TEST(AvahiDaemon, PublishesUpdatesRenamesWithdrawsAndSurvivesRestarts) {
  PrivateAvahi avahi;
  if (!avahi.ready) SKIP_UNLESS_CI("no private avahi-daemon here: " + avahi.reason);

  {
    // A live bus without the daemon on it: no advertiser.
    std::string error;
    EXPECT_EQ(AvahiAdvertiser::make({}, error), nullptr);
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(systemAnnouncementAvailable());
  if (!avahi.startDaemon()) SKIP_UNLESS_CI(avahi.reason);
  EXPECT_TRUE(systemAnnouncementAvailable());

  {
    // With the daemon there, the system's advertiser is Avahi's.
    std::vector<std::string> lines;
    EXPECT_TRUE(std::dynamic_pointer_cast<AvahiAdvertiser>(
        makeSystemAdvertiser([&](const std::string& l) { lines.push_back(l); })));
  }
  Observed first;
  std::string madeError;
  // Retrying the lost bus every second rather than every ten keeps the test short.
  auto a = AvahiAdvertiser::make([&](const std::string& l) { first.line(l); }, madeError, 1s);
  ASSERT_TRUE(a) << madeError;
  // The report arrives off Avahi's thread: publishing again from inside it
  // must not deadlock. The first registration adds the pairing id.
  std::weak_ptr<AvahiAdvertiser> weakA = a;
  a->onRegistration = [&first, weakA](bool added) {
    bool firstReport = first.reportCount() == 0;
    first.report(added);
    if (auto self = weakA.lock(); self && added && firstReport)
      self->publish(AdvertisedService{"_vorn._tcp", {{"name", "Studio"}, {"ver", "2.1"}, {"pid", "P1"}}, 4820});
  };
  a->publish(AdvertisedService{"_vorn._tcp", {{"name", "Studio"}, {"ver", "2.1"}}, 4820});
  ASSERT_EQ(first.nthReport(1), true) << first.allLines();
  EXPECT_TRUE(a->registered());
  EXPECT_EQ(a->serviceName(), avahi.host);
  // The record changes in place: the pairing id shows up, no new registration.
  EXPECT_TRUE(avahi.eventuallyBrowsed([](const auto& seen) { return has(seen, 4820, "\"pid=P1\""); }))
      << first.allLines();
  EXPECT_TRUE(avahi.eventuallyBrowsed([](const auto& seen) { return has(seen, 4820, "\"name=Studio\""); }));
  EXPECT_EQ(first.reportCount(), 1u);

  // A second service of the same type from this host takes the alternative name.
  Observed second;
  std::string error;
  auto b = AvahiAdvertiser::make([&](const std::string& l) { second.line(l); }, error);
  ASSERT_TRUE(b) << error;
  b->onRegistration = [&](bool added) { second.report(added); };
  b->publish(AdvertisedService{"_vorn._tcp", {{"name", "Other"}}, 4821});
  ASSERT_EQ(second.nthReport(1), true) << second.allLines();
  EXPECT_EQ(b->serviceName(), avahi.host + " #2");
  EXPECT_NE(second.allLines().find("já em uso"), std::string::npos) << second.allLines();
  EXPECT_TRUE(avahi.eventuallyBrowsed([](const auto& seen) { return has(seen, 4820) && has(seen, 4821); }));
  {
    // A device's discovery sees both services with their records and resolves
    // the one with the pairing id straight to an IPv4 address and its port.
    std::string discoveryError;
    auto discovery = platform::makeAvahiServiceDiscovery(discoveryError);
    ASSERT_TRUE(discovery) << discoveryError;
    std::mutex m;
    std::condition_variable changed;
    std::vector<platform::DiscoveredService> latest;
    auto browse = discovery->browse("_vorn._tcp", [&](const std::vector<platform::DiscoveredService>& all) {
      std::lock_guard l(m);
      latest = all;
      changed.notify_all();
    }, nullptr);
    browse->start();
    std::optional<platform::DiscoveredService> studio;
    {
      std::unique_lock l(m);
      ASSERT_TRUE(changed.wait_for(l, 15s, [&] {
        studio.reset();
        std::size_t withRecord = 0;
        for (const auto& s : latest) {
          if (!s.txt) continue;
          ++withRecord;
          if (auto pid = s.txt->find("pid"); pid != s.txt->end() && pid->second == "P1") studio = s;
        }
        return latest.size() == 2 && withRecord == 2 && studio;
      }));
    }
    std::promise<platform::Result<platform::ServiceAddress>> resolved;
    discovery->resolve(*studio, [&](platform::Result<platform::ServiceAddress> r) { resolved.set_value(std::move(r)); });
    auto answer = resolved.get_future();
    ASSERT_EQ(answer.wait_for(15s), std::future_status::ready);
    auto address = answer.get();
    ASSERT_TRUE(address.ok()) << address.error().description;
    EXPECT_EQ(address.value().port, 4820);
    EXPECT_EQ(std::count(address.value().ipv4.begin(), address.value().ipv4.end(), '.'), 3) << address.value().ipv4;
    browse->cancel();
  }

  // The daemon goes away: both are reported removed; back again: both return,
  // with the latest record.
  avahi.stopDaemon();
  EXPECT_EQ(first.nthReport(2), false) << first.allLines();
  EXPECT_FALSE(a->registered());
  EXPECT_EQ(second.nthReport(2), false) << second.allLines();
  EXPECT_TRUE(first.sawLine("avahi-daemon saiu")) << first.allLines();
  ASSERT_TRUE(avahi.startDaemon()) << avahi.reason;
  EXPECT_EQ(first.nthReport(3), true) << first.allLines();
  EXPECT_EQ(second.nthReport(3), true) << second.allLines();
  EXPECT_TRUE(avahi.eventuallyBrowsed(
      [](const auto& seen) { return has(seen, 4820, "\"pid=P1\"") && has(seen, 4821, "\"name=Other\""); }));

  // A new port is a new registration; withdrawing reports removal and the
  // service leaves the network.
  a->publish(AdvertisedService{"_vorn._tcp", {{"name", "Studio"}}, 4830});
  EXPECT_EQ(first.nthReport(4), true) << first.allLines();
  EXPECT_TRUE(avahi.eventuallyBrowsed([](const auto& seen) { return has(seen, 4830) && !has(seen, 4820); }));
  a->publish(std::nullopt);
  EXPECT_EQ(first.nthReport(5), false) << first.allLines();
  EXPECT_TRUE(avahi.eventuallyBrowsed([](const auto& seen) { return !has(seen, 4830) && has(seen, 4821); }));
  b.reset();
  EXPECT_TRUE(avahi.eventuallyBrowsed([](const auto& seen) { return seen.empty(); }));

  // The bus itself goes away: the advertiser keeps trying and publishes again
  // once the bus and the daemon are back.
  a->publish(AdvertisedService{"_vorn._tcp", {{"name", "Studio"}}, 4840});
  ASSERT_EQ(first.nthReport(6), true) << first.allLines();
  avahi.stopDaemon();
  avahi.stopBus();
  EXPECT_EQ(first.nthReport(7), false) << first.allLines();
  ASSERT_TRUE(PrivateAvahi::waitFor(
      [&] { return first.allLines().find("sem conexão com o avahi-daemon") != std::string::npos; }, 15s))
      << first.allLines();
  ASSERT_TRUE(avahi.startBus()) << avahi.reason;
  ASSERT_TRUE(avahi.startDaemon()) << avahi.reason;
  EXPECT_EQ(first.nthReport(8, 30s), true) << first.allLines();
  EXPECT_TRUE(avahi.eventuallyBrowsed([](const auto& seen) { return has(seen, 4840); }));
}
