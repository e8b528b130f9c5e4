#include "CorvaneEngine/Rodazi/RodaziInstaller.h"

#include <sys/utsname.h>

#include <boost/json/parse.hpp>

#include <map>

#include "CorvaneCore/Files.h"

namespace corvane {

namespace {

namespace bj = boost::json;

std::optional<std::string> stampText(const bj::object& o, std::string_view key, bool& wrong) {
  const auto* v = o.if_contains(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    wrong = true;
    return std::nullopt;
  }
  return std::string(v->get_string());
}

std::optional<std::filesystem::path> bundledFolder(const std::filesystem::path& bundle, std::string_view folder,
                                                   std::string_view marker) {
  std::error_code ec;
  const auto resources = bundle / "Contents" / "Resources";
  if (!std::filesystem::is_directory(resources, ec)) return std::nullopt;
  const auto dir = resources / folder;
  if (!std::filesystem::exists(dir / marker, ec)) return std::nullopt;
  return dir;
}

}  // namespace

std::optional<RodaziInstaller::Stamp> RodaziInstaller::Stamp::from(const bj::value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto& o = value.get_object();
  bool wrong = false;
  auto hostBuild = stampText(o, "hostBuild", wrong);
  auto at = stampText(o, "at", wrong);
  auto app = stampText(o, "app", wrong);
  auto zozidud = stampText(o, "zozidud", wrong);
  if (wrong || !hostBuild || !at) return std::nullopt;
  return Stamp{std::move(*hostBuild), std::move(*at), std::move(app), std::move(zozidud)};
}

bj::object RodaziInstaller::Stamp::json() const {
  bj::object o;
  o["hostBuild"] = hostBuild;
  o["at"] = at;
  if (app) o["app"] = *app;
  if (zozidud) o["zozidud"] = *zozidud;
  return o;
}

bool RodaziInstaller::onAppleSilicon() {
  static const bool arm = [] {
    utsname u{};
    if (::uname(&u) != 0) return false;
    const std::string_view machine = u.machine;
    return machine == "aarch64" || machine == "arm64";
  }();
  return arm;
}

std::optional<std::filesystem::path> RodaziInstaller::bundledAgent(const std::filesystem::path& bundle) {
  return bundledFolder(bundle, "agent", "install.sh");
}

std::optional<std::filesystem::path> RodaziInstaller::bundledZozidud(const std::filesystem::path& bundle) {
  return bundledFolder(bundle, "zozidud", "manifest.json");
}

std::filesystem::path RodaziInstaller::toolsetsFile(const std::filesystem::path& zozidud) {
  return zozidud / "toolsets.json";
}

std::shared_ptr<RodaziInstaller> RodaziInstaller::make(RodaziInstance instance, std::filesystem::path bundledAgent,
                                                       std::string hostBuild, std::shared_ptr<ProcessRunning> runner) {
  return std::shared_ptr<RodaziInstaller>(
      new RodaziInstaller(std::move(instance), std::move(bundledAgent), std::move(hostBuild), std::move(runner)));
}

RodaziInstaller::RodaziInstaller(RodaziInstance instance, std::filesystem::path bundledAgent, std::string hostBuild,
                                 std::shared_ptr<ProcessRunning> runner)
    : instance_(std::move(instance)),
      bundledAgent_(std::move(bundledAgent)),
      hostBuild_(std::move(hostBuild)),
      // The agent folder lies in Contents/Resources of the bundle.
      appPath_(bundledAgent_.parent_path().parent_path().parent_path().string()),
      runner_(std::move(runner)) {
  if (auto s = stamp()) state_ = State::installed(std::move(*s));
}

std::optional<RodaziInstaller::Stamp> RodaziInstaller::stamp() const {
  auto text = Files::read(instance_.stampFile());
  if (!text) return std::nullopt;
  boost::system::error_code ec;
  auto doc = bj::parse(*text, ec);
  if (ec) return std::nullopt;
  return Stamp::from(doc);
}

RodaziInstaller::State RodaziInstaller::state() const {
  std::lock_guard guard(lock_);
  return state_;
}

std::vector<std::string> RodaziInstaller::log() const {
  std::lock_guard guard(lock_);
  return log_;
}

bool RodaziInstaller::isRunning() const {
  std::lock_guard guard(lock_);
  return running_;
}

RodaziInstaller::Need RodaziInstaller::need() const {
  std::error_code ec;
  if (!std::filesystem::exists(instance_.configFile(), ec)) return Need::install;
  if (!std::filesystem::exists(instance_.launcher(), ec)) return Need::install;
  const auto s = stamp();
  if (!s || s->hostBuild != hostBuild_ || !s->app) return Need::restage;
  return *s->app == appPath_ ? Need::none : Need::restage;
}

boost::asio::awaitable<bool> RodaziInstaller::install() { return runStage("all"); }

boost::asio::awaitable<bool> RodaziInstaller::restage() { return runStage("home"); }

boost::asio::awaitable<bool> RodaziInstaller::runStage(std::string stage) {
  {
    std::lock_guard guard(lock_);
    if (running_) co_return false;
    running_ = true;
    log_.clear();
  }
  auto self = shared_from_this();  // the run keeps its installer
  setState(State::installing("home"));
  std::map<std::string, std::string> environment{
      {"INSTANCE_DIR", instance_.directory.string()},
      {"VORN_HOST_BUILD", hostBuild_},
      {"VORN_APP_PATH", appPath_},
      {"PATH", std::string(path)},
      {"HOME", Paths::home().string()},
      {"LANG", "en_US.UTF-8"},
  };
  std::weak_ptr<RodaziInstaller> weak = self;
  auto result = co_await runner_->run(std::string(shell), {(bundledAgent_ / "install.sh").string(), stage},
                                      std::move(environment), [weak](const std::string& line) {
                                        if (auto installer = weak.lock()) installer->note(line);
                                      });
  if (!result) {
    const auto why = result.error().description;
    {
      std::lock_guard guard(lock_);
      running_ = false;
    }
    note("install.sh " + stage + ": " + why);
    setState(State::failed(why));
    co_return false;
  }
  const int32_t status = result.value();
  std::string last;
  {
    std::lock_guard guard(lock_);
    if (!log_.empty()) last = log_.back();
  }
  note("install.sh " + stage + ": exit " + std::to_string(status));
  {
    std::lock_guard guard(lock_);
    running_ = false;
  }
  if (status != 0) {
    setState(State::failed(last.empty() ? "install.sh exited with " + std::to_string(status) : last));
    co_return false;
  }
  if (auto s = stamp()) {
    setState(State::installed(std::move(*s)));
    co_return true;
  }
  setState(State::failed("install.sh ended without a stamp"));
  co_return false;
}

void RodaziInstaller::note(const std::string& line) {
  {
    std::lock_guard guard(lock_);
    log_.push_back(line);
    if (log_.size() > logLimit) log_.erase(log_.begin(), log_.begin() + static_cast<long>(log_.size() - logLimit));
  }
  if (onLog) onLog(line);
  for (auto prefix : stagePrefixes) {
    if (!line.starts_with(prefix)) continue;
    setState(State::installing(std::string(prefix.substr(0, prefix.size() - 1))));
    break;
  }
}

void RodaziInstaller::setState(State next) {
  {
    std::lock_guard guard(lock_);
    if (state_ == next) return;
    state_ = next;
  }
  if (onState) onState(next);
}

}  // namespace corvane
