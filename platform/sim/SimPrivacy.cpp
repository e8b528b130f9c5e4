// The stand-in Mac's privacy answers: Apple-events consent per app (with the
// owner's automation question), the Full Disk Access probe file, the screen
// capture, accessibility and microphone grants with the owner's scripted
// answers, and opening addresses such as System Settings panes.
#include <boost/asio/post.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "CorvaneCore/JsonRead.h"
#include "platform/sim/SimMac.h"
#include "platform/sim/SimModel.h"

namespace platform::sim {

namespace json = boost::json;
namespace jr = corvane::jr;

struct SimMac::Privacy {
  mutable std::mutex mutex;
  std::map<std::string, bool> consent;          // decided apps: allowed or not
  std::map<std::string, std::optional<bool>> answers;  // how the owner answers; absent: allow
  std::map<std::string, std::vector<std::function<void(int32_t)>>> open;  // questions waiting
  std::optional<std::string> folder;
  bool fullDiskAccess = false;
  std::function<void(const std::string&)> settingsWindow;
  // screenRecording, accessibility, microphone
  std::map<std::string, PrivacyState, std::less<>> grants = defaultGrants();
  std::map<std::string, std::optional<bool>, std::less<>> grantAnswers;  // absent: grant
  std::vector<std::function<void(bool)>> microphoneWaiting;

  static std::map<std::string, PrivacyState, std::less<>> defaultGrants() {
    return {{"screenRecording", PrivacyState::granted},
            {"accessibility", PrivacyState::granted},
            {"microphone", PrivacyState::notDetermined}};
  }
  PrivacyState grant(std::string_view permission) const {
    auto it = grants.find(permission);
    return it == grants.end() ? PrivacyState::notDetermined : it->second;
  }
  std::optional<bool> answer(std::string_view permission) const {
    auto it = grantAnswers.find(permission);
    return it == grantAnswers.end() ? std::optional<bool>(true) : it->second;
  }
  // An undecided permission asked for takes the owner's scripted answer; a
  // decided one is answered as it stands, without a question.
  bool ask(std::string_view permission, bool& asked) {
    auto& state = grants[std::string(permission)];
    asked = state == PrivacyState::notDetermined;
    if (asked)
      if (auto reply = answer(permission)) state = *reply ? PrivacyState::granted : PrivacyState::denied;
    return state == PrivacyState::granted;
  }
};

std::shared_ptr<SimMac::Privacy> SimMac::makePrivacy() { return std::make_shared<Privacy>(); }

namespace {

std::string defaultFolder() {
  const char* home = std::getenv("HOME");
  std::filesystem::path base = home && *home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
  return (base / "Library" / "SimMac").string();
}

std::string probeIn(const std::string& folder) {
  return (std::filesystem::path(folder) / "com.apple.TCC" / "TCC.db").string();
}

// Exists while the owner's switch for the host is on in the Full Disk Access list.
std::string switchIn(const std::string& folder) {
  return (std::filesystem::path(folder) / "com.apple.TCC" / "AllFiles.on").string();
}

constexpr std::string_view settingsAddress = "x-apple.systempreferences:com.apple.preference.security?";

// The probe exists exactly while access is granted.
void placeProbe(const std::string& path, bool granted) {
  std::error_code ec;
  if (!granted) {
    std::filesystem::remove(path, ec);
    return;
  }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream(path, std::ios::binary | std::ios::app).flush();
}

// How the owner answers a system question in the scene: `yes`, "deny" or
// "open" (left unanswered); nothing for any other value.
std::optional<std::optional<bool>> ownerAnswer(const json::value& value, std::string_view yes) {
  auto word = jr::text(value);
  if (!word) return std::nullopt;
  if (*word == yes) return std::optional<bool>(true);
  if (*word == "deny") return std::optional<bool>(false);
  if (*word == "open") return std::optional<std::optional<bool>>(std::in_place, std::nullopt);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> SimMac::loadPrivacy(const json::object& scene) {
  std::map<std::string, bool> consent;
  std::map<std::string, std::optional<bool>> answers;
  auto grants = Privacy::defaultGrants();
  std::map<std::string, std::optional<bool>, std::less<>> grantAnswers;
  // Where the scene does not say, the grant is what the owner switched on in System Settings.
  std::optional<bool> fullDiskAccess;
  if (const auto* privacy = jr::objectAt(scene, "privacy")) {
    fullDiskAccess = jr::flag(*privacy, "fullDiskAccess");
    for (auto& [name, state] : grants) {
      if (!privacy->contains(name)) continue;
      auto word = jr::text(privacy->at(name));
      auto read = word ? privacyStateFrom(*word) : std::nullopt;
      if (!read) return "privacy: unknown state for " + name;
      state = *read;
    }
    if (const auto* replies = jr::objectAt(*privacy, "answers"))
      for (const auto& entry : *replies) {
        const std::string key(entry.key());
        if (!grants.count(key)) return "privacy: no permission named " + key;
        auto answer = ownerAnswer(entry.value(), "grant");
        if (!answer) return "privacy: unknown answer for " + key;
        grantAnswers[key] = *answer;
      }
    if (const auto* automation = jr::objectAt(*privacy, "automation"))
      for (const auto& entry : *automation) {
        const std::string key(entry.key());
        auto word = jr::text(entry.value());
        if (word && *word == "allowed")
          consent[key] = true;
        else if (word && *word == "denied")
          consent[key] = false;
        else if (!word || *word != "undecided")
          return "privacy: unknown automation consent for " + key;
      }
    if (const auto* dialog = jr::objectAt(*privacy, "automationDialog"))
      for (const auto& entry : *dialog) {
        const std::string key(entry.key());
        auto answer = ownerAnswer(entry.value(), "allow");
        if (!answer) return "privacy: unknown automation answer for " + key;
        answers[key] = *answer;
      }
  }
  {
    std::lock_guard l(privacy_->mutex);
    privacy_->consent = std::move(consent);
    privacy_->answers = std::move(answers);
    privacy_->open.clear();
    privacy_->grants = std::move(grants);
    privacy_->grantAnswers = std::move(grantAnswers);
    privacy_->microphoneWaiting.clear();
  }
  setFullDiskAccess(fullDiskAccess.value_or(std::filesystem::exists(switchIn(stateFolder()))));
  return std::nullopt;
}

void SimMac::setAutomationConsent(const std::string& bundleId, std::optional<bool> allowed) {
  std::lock_guard l(privacy_->mutex);
  if (allowed)
    privacy_->consent[bundleId] = *allowed;
  else
    privacy_->consent.erase(bundleId);
}

void SimMac::setAutomationAnswer(const std::string& bundleId, std::optional<bool> allow) {
  std::lock_guard l(privacy_->mutex);
  privacy_->answers[bundleId] = allow;
}

bool SimMac::answerAutomation(const std::string& bundleId, bool allow) {
  std::vector<std::function<void(int32_t)>> waiting;
  {
    std::lock_guard l(privacy_->mutex);
    auto it = privacy_->open.find(bundleId);
    if (it == privacy_->open.end()) return false;
    waiting = std::move(it->second);
    privacy_->open.erase(it);
    privacy_->consent[bundleId] = allow;
  }
  const int32_t status = allow ? AppleEvents::granted : AppleEvents::notPermitted;
  {
    std::lock_guard l(s_->mutex);
    s_->note("automation.answer", {{"bundleId", bundleId}, {"allow", allow}});
  }
  for (auto& done : waiting) boost::asio::post(s_->ctx, [done = std::move(done), status] { done(status); });
  return true;
}

bool SimMac::automationQuestionOpen(const std::string& bundleId) const {
  std::lock_guard l(privacy_->mutex);
  return privacy_->open.count(bundleId) > 0;
}

void SimMac::determinePermission(const std::string& bundleId, bool ask, std::function<void(int32_t)> done) {
  bool running = false;
  for (const auto& app : runningApplications())
    if (app.bundleIdentifier == bundleId && !app.isTerminated) running = true;
  std::optional<int32_t> status;
  bool asked = false;
  std::optional<bool> answer = true;
  {
    std::lock_guard l(privacy_->mutex);
    auto decided = privacy_->consent.find(bundleId);
    if (!running) {
      status = AppleEvents::procNotFound;
    } else if (decided != privacy_->consent.end()) {
      status = decided->second ? AppleEvents::granted : AppleEvents::notPermitted;
    } else if (!ask) {
      status = AppleEvents::wouldRequireConsent;
    } else {
      asked = true;
      if (auto a = privacy_->answers.find(bundleId); a != privacy_->answers.end()) answer = a->second;
      privacy_->open[bundleId].push_back(done);
    }
  }
  {
    std::lock_guard l(s_->mutex);
    if (asked)
      s_->note("automation.question", {{"bundleId", bundleId}});
    else
      s_->note("automation.determine", {{"bundleId", bundleId}, {"status", *status}});
  }
  if (status) {
    boost::asio::post(s_->ctx, [done = std::move(done), code = *status] { done(code); });
    return;
  }
  if (answer) answerAutomation(bundleId, *answer);
}

void SimMac::setStateFolder(const std::string& folder) {
  bool granted;
  std::string old;
  {
    std::lock_guard l(privacy_->mutex);
    old = probeIn(privacy_->folder.value_or(defaultFolder()));
    privacy_->folder = folder;
    granted = privacy_->fullDiskAccess;
  }
  if (granted) placeProbe(old, false);
  setFullDiskAccess(granted);
}

std::string SimMac::fullDiskAccessProbe() const { return probeIn(stateFolder()); }

std::string SimMac::stateFolder() const {
  std::lock_guard l(privacy_->mutex);
  return privacy_->folder.value_or(defaultFolder());
}

bool SimMac::fullDiskAccessSwitch() const { return std::filesystem::exists(switchIn(stateFolder())); }

void SimMac::setFullDiskAccessSwitch(bool on) {
  const std::string path = switchIn(stateFolder());
  std::error_code ec;
  if (on) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream(path, std::ios::binary | std::ios::app).flush();
  } else {
    std::filesystem::remove(path, ec);
  }
  std::lock_guard l(s_->mutex);
  s_->note("privacy.settings", {{"permission", "fullDiskAccess"}, {"on", on}});
}

void SimMac::setSettingsWindow(std::function<void(const std::string& anchor)> show) {
  std::lock_guard l(privacy_->mutex);
  privacy_->settingsWindow = std::move(show);
}

void SimMac::setFullDiskAccess(bool granted) {
  std::string probe;
  bool was;
  {
    std::lock_guard l(privacy_->mutex);
    was = privacy_->fullDiskAccess;
    privacy_->fullDiskAccess = granted;
    probe = probeIn(privacy_->folder.value_or(defaultFolder()));
  }
  // Nothing is written where access was never granted.
  if (granted || was || std::filesystem::exists(probe)) placeProbe(probe, granted);
  std::lock_guard l(s_->mutex);
  s_->note("privacy.fullDiskAccess", {{"granted", granted}});
}

// ---- screen capture, accessibility, microphone

namespace {
constexpr std::string_view screenName = "screenRecording";
constexpr std::string_view trustName = "accessibility";
constexpr std::string_view micName = "microphone";
}  // namespace

bool SimMac::screenCapturePreflight() {
  std::lock_guard l(privacy_->mutex);
  return privacy_->grant(screenName) == PrivacyState::granted;
}

bool SimMac::isProcessTrusted() {
  std::lock_guard l(privacy_->mutex);
  return privacy_->grant(trustName) == PrivacyState::granted;
}

PrivacyState SimMac::microphoneStatus() {
  std::lock_guard l(privacy_->mutex);
  return privacy_->grant(micName);
}

bool SimMac::requestScreenCapture() {
  bool asked = false, granted = false;
  {
    std::lock_guard l(privacy_->mutex);
    granted = privacy_->ask(screenName, asked);
  }
  std::lock_guard l(s_->mutex);
  s_->note("privacy.request", {{"permission", screenName}, {"asked", asked}, {"granted", granted}});
  return granted;
}

bool SimMac::accessibilityTrusted(bool prompt) {
  if (!prompt) return isProcessTrusted();
  bool asked = false, granted = false;
  {
    std::lock_guard l(privacy_->mutex);
    granted = privacy_->ask(trustName, asked);
  }
  std::lock_guard l(s_->mutex);
  s_->note("privacy.request", {{"permission", trustName}, {"asked", asked}, {"granted", granted}});
  return granted;
}

void SimMac::requestMicrophone(std::function<void(bool)> done) {
  bool asked = false, granted = false, waits = false;
  {
    std::lock_guard l(privacy_->mutex);
    granted = privacy_->ask(micName, asked);
    waits = privacy_->grant(micName) == PrivacyState::notDetermined;
    if (waits) privacy_->microphoneWaiting.push_back(done);
  }
  {
    std::lock_guard l(s_->mutex);
    s_->note("privacy.request", {{"permission", micName}, {"asked", asked}, {"granted", granted}});
  }
  if (!waits && done) boost::asio::post(s_->ctx, [done = std::move(done), granted] { done(granted); });
}

bool SimMac::answerMicrophone(bool grant) {
  std::vector<std::function<void(bool)>> waiting;
  {
    std::lock_guard l(privacy_->mutex);
    if (privacy_->microphoneWaiting.empty()) return false;
    waiting = std::move(privacy_->microphoneWaiting);
    privacy_->microphoneWaiting.clear();
    privacy_->grants[std::string(micName)] = grant ? PrivacyState::granted : PrivacyState::denied;
  }
  {
    std::lock_guard l(s_->mutex);
    s_->note("privacy.state", {{"permission", micName}, {"state", privacyWord(grant ? PrivacyState::granted : PrivacyState::denied)}});
  }
  for (auto& done : waiting)
    if (done) boost::asio::post(s_->ctx, [done = std::move(done), grant] { done(grant); });
  return true;
}

bool SimMac::setPrivacyState(std::string_view permission, PrivacyState state) {
  {
    std::lock_guard l(privacy_->mutex);
    auto it = privacy_->grants.find(permission);
    if (it == privacy_->grants.end()) return false;
    it->second = state;
  }
  std::lock_guard l(s_->mutex);
  s_->note("privacy.state", {{"permission", permission}, {"state", privacyWord(state)}});
  return true;
}

bool SimMac::setPrivacyAnswer(std::string_view permission, std::optional<bool> grant) {
  std::lock_guard l(privacy_->mutex);
  if (!privacy_->grants.count(permission)) return false;
  privacy_->grantAnswers[std::string(permission)] = grant;
  return true;
}

bool SimMac::openURL(const std::string& url) {
  const bool opens = url.find(':') != std::string::npos && url.find(':') > 0;
  {
    std::lock_guard l(s_->mutex);
    s_->note("workspace.openURL", {{"url", url}, {"opened", opens}});
  }
  // System Settings opens at the privacy page the address names.
  if (url.rfind(settingsAddress, 0) == 0) {
    std::function<void(const std::string&)> show;
    {
      std::lock_guard l(privacy_->mutex);
      show = privacy_->settingsWindow;
    }
    if (show) show(url.substr(settingsAddress.size()));
  }
  return opens;
}

}  // namespace platform::sim
