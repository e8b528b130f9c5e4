#include "CorvaneEngine/HostServices/MicDriverLiveSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/RandomUUID.h"
#include "CorvaneEngine/HostServices/MicDevices.h"
#include "platform/CodeSigning.h"
#include "platform/PropertyList.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool micIsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

}  // namespace

std::optional<std::string> MicDriverLiveSystem::version(const fs::path& bundle) {
  // Bundles are shipped with their property list in any of its forms.
  const auto info = platform::PropertyList::bundleInfo(bundle);
  if (!info) return std::nullopt;
  const auto it = info->find("CFBundleVersion");
  return it == info->end() ? std::nullopt : platform::textValue(it->second);
}

fs::path MicDriverLiveSystem::installedPath() const {
  return parts_.systemRoot / fs::path(std::string(MicDriverScript::destination)).relative_path();
}

std::optional<MicDriverBundle> MicDriverLiveSystem::bundledDriver() const {
  const auto path = parts_.appBundle / std::string(MicDriverScript::bundledPath);
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  const auto parsed = MicDriverVersion::from(version(path));
  if (!parsed) return std::nullopt;
  return MicDriverBundle{path.string(), *parsed};
}

std::optional<std::string> MicDriverLiveSystem::installedVersion() {
  std::error_code ec;
  const auto path = installedPath();
  if (!fs::exists(path, ec)) return std::nullopt;
  return version(path);
}

bool MicDriverLiveSystem::devicePresent() {
  return MicDevices::device(parts_.audio.get(), MicDevices::feedUID).has_value();
}

MicSignatureCheck MicDriverLiveSystem::checkSignature(const std::string& path) {
  if (!parts_.codeSigning) return MicSignatureCheck::refused();
  const auto team = parts_.codeSigning->ownTeam();
  const auto requirement = MicDriverSignature::requirement(team);
  if (!requirement) return MicSignatureCheck::refused();
  if (parts_.codeSigning->checkValidity(path, *requirement) != 0) return MicSignatureCheck::refused();
  return MicSignatureCheck::trusted(*team);
}

boost::asio::awaitable<MicPrivilegedOutcome> MicDriverLiveSystem::runPrivileged(
    MicPrivilegedRequest request, std::function<void(MicPrivilegedStep)> step) {
  const auto base = parts_.temporaryFolder.empty() ? fs::temp_directory_path() : parts_.temporaryFolder;
  const auto folder = base / ("wendrel-mic-" + randomUUID());
  std::error_code ec;
  fs::create_directories(base, ec);
  if (::mkdir(folder.c_str(), 0700) != 0 || ::chmod(folder.c_str(), 0700) != 0)
    co_return MicPrivilegedOutcome::failed(std::nullopt);
  const auto progress = folder / "progress";
  auto removeFolder = [&] {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  };
  if (Files::writeAtomically(progress, "")) {
    removeFolder();
    co_return MicPrivilegedOutcome::failed(std::nullopt);
  }
  if (!parts_.processes) {
    removeFolder();
    co_return MicPrivilegedOutcome::failed(std::nullopt);
  }
  platform::ProcessRequest run;
  run.executable = std::string(MicDriverScript::osascript);
  run.arguments = MicDriverScript::osascriptArguments(request, progress.string(), static_cast<uint32_t>(::getuid()));
  run.readErrors = true;
  auto process = parts_.processes->start(run);
  if (!process) {
    removeFolder();
    co_return MicPrivilegedOutcome::failed(std::nullopt);
  }

  // The watch: 300 s for the prompt, then 120 s from the first step.
  auto deadline = HostClock::now() + HostClock::fromSeconds(MicDriverScript::adminPatience);
  std::vector<MicPrivilegedStep> seen;
  bool terminated = false;
  const auto pause = HostClock::fromSeconds(pollSeconds);
  while (process->running()) {
    const auto text = Files::read(progress, 1 << 16).value_or("");
    for (auto s : MicDriverScript::steps(text)) {
      if (std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
      if (seen.empty()) deadline = HostClock::now() + HostClock::fromSeconds(MicDriverScript::workPatience);
      seen.push_back(s);
      if (step) step(s);
    }
    if (HostClock::now() > deadline) {
      process->terminate();
      terminated = true;
      break;
    }
    co_await after(pause);
  }
  const auto result = process->finish();
  removeFolder();
  if (terminated) co_return MicPrivilegedOutcome::timedOut();
  const int32_t status = result.end == platform::ProcessResult::End::exited ? result.status : -1;
  // An error text that is not UTF-8 carries no number that can be trusted.
  const std::string message = micIsUtf8(result.errors) ? result.errors : std::string();
  co_return MicDriverScript::outcome(status, message);
}

boost::asio::awaitable<bool> MicDriverLiveSystem::awaitDevice() {
  const auto deadline = HostClock::now() + HostClock::fromSeconds(deviceWait);
  const auto pause = HostClock::fromSeconds(pollSeconds);
  while (HostClock::now() < deadline) {
    if (devicePresent()) co_return true;
    co_await after(pause);
  }
  co_return devicePresent();
}

}  // namespace corvane
