#include "CorvaneApp/HostSwitches.h"

#include "platform/AudioEngine.h"

namespace corvane {

bool StayAwakeSwitch::isOn(const platform::UserDefaults& defaults) { return StayAwake::isOn(defaults.object(key)); }

bool LidAwakeSwitch::isOn(const platform::UserDefaults& defaults) { return LidAwake::isOn(defaults.object(key)); }

bool OwnerBringsBackSwitch::isOn(const platform::UserDefaults& defaults) {
  return defaults.flag(key).value_or(true);
}

NativeAppAccess NativeAppsSwitch::current(const platform::UserDefaults& defaults) {
  auto stored = defaults.object(key);
  const auto* list = stored ? stored->as<StoredList>() : nullptr;
  if (!list) return NativeAppAccess::signup();
  std::vector<std::string> names;
  for (const auto& item : *list) {
    auto text = item.text();
    if (!text) return NativeAppAccess::signup();  // not a list of texts
    names.emplace_back(*text);
  }
  return NativeAppAccess::fromStored(names);
}

std::optional<bool> VevudaroChoice::wanted(const platform::UserDefaults& defaults) { return defaults.flag(key); }

std::string PermissionAsked::key(PermissionPane pane) {
  return std::string(prefix) + std::string(PermissionPanes::rawValue(pane));
}

bool RodaziOnMacSwitch::isOn(const platform::UserDefaults& defaults) { return defaults.flag(key).value_or(true); }

std::shared_ptr<platform::UserDefaults> RodaziSuite::open() {
  return platform::openFileDefaults(platform::defaultsFolder(), name);
}

namespace {
std::string suiteText(const platform::UserDefaults* suite, std::string_view key) {
  auto stored = suite ? suite->text(key) : std::nullopt;
  return stored ? *stored : std::string(RodaziSuite::automatic);
}
}  // namespace

std::string RodaziVoiceLanguage::chosen(const platform::UserDefaults* suite) { return suiteText(suite, key); }

void RodaziVoiceLanguage::choose(platform::UserDefaults* suite, std::string_view locale) {
  if (suite) suite->set(key, StoredValue(std::string(locale)));
}

std::string RodaziMicrophone::chosen(const platform::UserDefaults* suite) { return suiteText(suite, key); }

void RodaziMicrophone::choose(platform::UserDefaults* suite, std::string_view uid) {
  if (suite) suite->set(key, StoredValue(std::string(uid)));
}

std::vector<RodaziMicrophone::Device> RodaziMicrophone::inputs(const platform::AudioSystem* audio) {
  std::vector<Device> out;
  if (!audio) return out;
  for (const auto& device : audio->devices())
    if (device.inputStreams > 0) out.push_back({device.uid, device.name});
  return out;
}

}  // namespace corvane
