#include "CorvaneApp/AppLocation.h"

#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <system_error>

#include "CorvaneCore/Files.h"
#include "platform/linux/MainBundle.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {

namespace {

std::string standardized(const std::filesystem::path& path) {
  auto text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::vector<std::string> recorded(const HostPackage& package) {
  std::vector<std::string> out;
  auto text = Files::read(package.registry, 1 << 20);
  if (!text) return out;
  boost::system::error_code ec;
  auto parsed = boost::json::parse(*text, ec);
  if (ec || !parsed.is_object()) return out;
  const auto* list = parsed.as_object().if_contains(package.bundleId);
  if (!list || !list->is_array()) return out;
  for (const auto& entry : list->as_array())
    if (entry.is_string() && !entry.as_string().empty()) out.push_back(standardized(std::string(entry.as_string())));
  return out;
}

}  // namespace

HostPackage HostPackage::current(const LaunchOptions::Environment& env, const std::filesystem::path& hostFolder,
                                 bool sessionManaged) {
  HostPackage p;
  p.bundle = platform::mainBundleFolder();
  std::error_code failed;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (!failed && p.bundle) p.executable = exe;
  p.registry = hostFolder / AppLocation::registryName;
  p.home = Paths::home();
  p.writable = [](const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK) == 0; };
  p.startDetached = [](const platform::ProcessRequest& request) { return platform::startDetached(request); };
  p.sessionManaged = sessionManaged;
  p.environment = env;
  return p;
}

std::optional<std::string> HostPackage::standardPath() const {
  if (!bundle) return std::nullopt;
  return standardized(*bundle);
}

std::string AppLocation::openPiece(bool sessionManaged, std::string_view parameter) {
  const std::string quoted = "\"$" + std::string(parameter) + "\"";
  return sessionManaged ? "systemd-run --user --quiet --collect " + quoted
                        : "setsid -f " + quoted + " </dev/null >/dev/null 2>&1";
}

std::string AppLocation::endWaitPiece(std::string_view parameter) {
  const std::string quoted = "\"$" + std::string(parameter) + "\"";
  return "i=0; while kill -0 " + quoted + " 2>/dev/null && [ \"$i\" -lt 150 ]; do sleep 0.1; i=$((i+1)); done; ";
}

bool AppLocation::isTranslocated(const HostPackage& package) {
  auto path = package.standardPath();
  return path && path->find(translocationMark) != std::string::npos;
}

void AppLocation::noteRunningCopy(const HostPackage& package) {
  auto path = package.standardPath();
  if (!path) return;
  boost::json::object all;
  if (auto text = Files::read(package.registry, 1 << 20)) {
    boost::system::error_code ec;
    auto parsed = boost::json::parse(*text, ec);
    if (!ec && parsed.is_object()) all = parsed.as_object();
  }
  auto* list = all.if_contains(package.bundleId);
  if (!list || !list->is_array()) list = &(all[package.bundleId] = boost::json::array());
  auto& copies = list->as_array();
  for (const auto& entry : copies)
    if (entry.is_string() && standardized(std::string(entry.as_string())) == *path) return;
  copies.emplace_back(*path);
  std::error_code ignored;
  std::filesystem::create_directories(package.registry.parent_path(), ignored);
  Files::writeAtomically(package.registry, boost::json::serialize(all));
}

std::vector<std::string> AppLocation::registeredCopies(const HostPackage& package) {
  auto running = package.standardPath();
  std::vector<std::string> out;
  for (auto& copy : recorded(package)) {
    std::error_code ignored;
    if (std::find(out.begin(), out.end(), copy) != out.end()) continue;
    if (std::filesystem::is_directory(copy, ignored)) out.push_back(copy);
  }
  if (out.empty() && running) out.push_back(*running);
  return out;
}

std::vector<std::string> AppLocation::duplicateCopies(const HostPackage& package) {
  auto running = package.standardPath();
  std::vector<std::string> out;
  for (auto& copy : registeredCopies(package))
    if (!running || copy != *running) out.push_back(copy);
  return out;
}

std::filesystem::path AppLocation::applicationsDestination(const HostPackage& package) {
  const auto name = std::filesystem::path(package.standardPath().value_or("Wendrel Host.app")).filename();
  if (package.writable && package.writable(package.applications)) return package.applications / name;
  const auto own = package.home / "Applications";
  std::error_code ignored;
  std::filesystem::create_directories(own, ignored);
  return own / name;
}

std::variant<std::filesystem::path, std::string> AppLocation::installToApplications(const HostPackage& package) {
  auto destination = applicationsDestination(package);
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(destination, ec))) return destination;
  auto from = package.standardPath();
  if (!from) return std::string("the running host is not inside an application package");
  std::filesystem::copy(*from, destination,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
  if (ec) return ec.message();
  return destination;
}

std::map<std::string, std::string> AppLocation::programEnvironment(const HostPackage& package) {
  std::map<std::string, std::string> env(package.environment.begin(), package.environment.end());
  // A copy opened by the host is not the login agent's job.
  env.erase(std::string(LaunchOptions::loginLaunchVariable));
  env.erase("XPC_SERVICE_NAME");
  return env;
}

bool AppLocation::relaunch(const HostPackage& package, const std::filesystem::path& bundle) {
  if (!package.startDetached) return false;
  // The package's program, by the same rule as the running one ("Contents/MacOS/<name>").
  std::filesystem::path program = package.executable ? bundle / "Contents" / "MacOS" / package.executable->filename()
                                                      : bundle / "Contents" / "MacOS" / "CorvaneApp";
  platform::ProcessRequest request;
  request.executable = "/bin/sh";
  // The new copy starts once this one has ended (up to 15 s after the pause).
  request.arguments = {"-c", "sleep 0.8; " + endWaitPiece("1") + openPiece(package.sessionManaged, "2"),
                       "vorn-relaunch", std::to_string(package.pid ? package.pid : ::getpid()), program.string()};
  request.environment = programEnvironment(package);
  return package.startDetached(request);
}

}  // namespace corvane
