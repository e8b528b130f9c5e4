#include "ShapedLink/ShapedHost.h"

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Link/Config.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <boost/json.hpp>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "ShapedLink/ShapedLink.h"
#include "../../../e2e/ProgramRun.h"
#include "platform/sim/SimMac.h"

namespace shaped {

namespace json = boost::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string shapedHostRead(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool shapedHostAccepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

ShapedHost::ShapedHost(HostSettings settings) : settings_(std::move(settings)) {}

ShapedHost::~ShapedHost() { stop(); }

bool ShapedHost::start(std::string& why) {
  // Homes of earlier runs whose process is gone (a crash) are removed; a listing that fails
  // leaves them for the next run.
  std::error_code ec;
  for (const auto& entry : corvane::Files::folderItems(fs::temp_directory_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("vsh-", 0) != 0) continue;
    const long pid = std::atol(name.c_str() + 4);
    if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), ec);
  }
  static std::atomic<int> runs{0};
  // Short: the host's notice socket sits beside its lock in this folder.
  home_ = fs::temp_directory_path() / ("vsh-" + std::to_string(::getpid()) + "-" + std::to_string(runs++));
  fs::remove_all(home_);
  fs::create_directories(home_);
  const std::vector<std::string> env{"HOME=" + home_.string(), "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
                                     "CORVANE_HEADLESS=1", "VORN_SIM_SCENE=" + (home_ / "scene.json").string()};
  std::string output;
  // The pairing link on a fresh home writes the configuration.
  if (runTool({"env", "-i", env[0], env[1], settings_.program, "--pairing-link"}, &output) != 0)
    return why = "--pairing-link failed: " + output, false;
  const fs::path configFile = home_ / "Library" / "Application Support" / "Vorn" / "config.json";
  auto config = json::parse(shapedHostRead(configFile)).as_object();
  token_ = std::string(config.at("token").as_string());
  // Below the kernel's range for outgoing connections, which another program's
  // connection could come to hold before the host listens.
  port_ = corvane::e2e::freeLoopbackPort();
  config["port"] = port_;
  config["host"] = "*";
  config["width"] = settings_.width;
  // The host refuses a bitrate above the most its engine takes; a higher
  // reference runs at that most, as it always did.
  config["bitrate"] = std::min(settings_.referenceBitrate, corvane::DaemonConfig::maxBitrate);
  std::ofstream(configFile, std::ios::binary | std::ios::trunc) << json::serialize(config);

  // The default scene with a noise region over the browser window's page.
  auto scene = json::parse(platform::sim::SimMac::defaultSceneText()).as_object();
  for (auto& app : scene.at("apps").as_array()) {
    auto* windows = app.as_object().if_contains("windows");
    if (!windows) continue;
    std::optional<json::value> browser;
    for (auto& w : windows->as_array())
      if (w.as_object().at("number").to_number<int64_t>() == 102) {
        w.as_object()["elements"].as_array().push_back(
            json::object{{"role", "AXImage"},
                         {"frame", json::array{40, 160, settings_.noiseWidth, settings_.noiseHeight}},
                         {"noise", 1},
                         {"description", "noise"}});
        browser = w;
      }
    for (int64_t i = 0; browser && i < settings_.extraNoiseWindows; ++i) {
      auto copy = browser->as_object();
      copy["number"] = HostSettings::firstExtraWindow + i;
      copy["title"] = "Noise " + std::to_string(i + 1);
      // Stacked a little apart, each inside the display.
      copy["bounds"] = json::array{40 + 30 * i, 40 + 20 * i, 1000, 700};
      windows->as_array().push_back(std::move(copy));
    }
  }
  std::ofstream(home_ / "scene.json", std::ios::binary | std::ios::trunc) << json::serialize(scene);

  std::vector<std::string> args{settings_.program};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopy = env;
  for (auto& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string outPath = (home_ / "host.stdout").string(), errPath = (home_ / "host.stderr").string();
  // Forked by hand so that the host ends with the thread that started it,
  // even when a crashed or killed test never reaches `stop`.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);  // the starter went before the request took
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) ::dup2(out, 1);
    if (err >= 0) ::dup2(err, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid_ < 0) return why = "the host program did not start", pid_ = 0, false;
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  while (!shapedHostAccepts(port_)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      return why = "the host program ended: " + shapedHostRead(home_ / "host.stderr"), false;
    }
    if (std::chrono::steady_clock::now() > giveUp) return why = "the host program did not listen", false;
    std::this_thread::sleep_for(50ms);
  }
  // The link now names the certificate the host serves.
  if (runTool({"env", "-i", env[0], env[1], settings_.program, "--pairing-link"}, &output) != 0)
    return why = "--pairing-link failed: " + output, false;
  const auto at = output.find("fp=");
  if (at == std::string::npos) return why = "no fingerprint in " + output, false;
  fingerprint_ = output.substr(at + 3, 64);
  return true;
}

void ShapedHost::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > giveUp) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    pid_ = 0;
  }
  if (!home_.empty()) {
    std::error_code ec;
    fs::remove_all(home_, ec);
    home_.clear();
  }
}

std::string ShapedHost::log() const { return shapedHostRead(home_ / "Library" / "Logs" / "MacCorvane.log"); }

}  // namespace shaped
