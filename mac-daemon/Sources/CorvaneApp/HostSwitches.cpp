#include "CorvaneApp/HostSwitches.h"

#include <unicode/locid.h>

#include "CorvaneCore/Support/SpeechLanguageNames.h"
#include "platform/AudioEngine.h"
#include "platform/SpeechTranscription.h"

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

std::vector<std::string> RodaziVoiceLanguage::available(platform::SpeechTranscription* speech) {
  if (!speech || !speech->available()) return {};
  return SpeechLanguageNames::sortedByName(speech->supportedLocales());
}

std::string RodaziVoiceLanguage::name(std::string_view code) { return SpeechLanguageNames::name(code); }

std::string RodaziVoiceLanguage::current() {
  UErrorCode status = U_ZERO_ERROR;
  auto tag = icu::Locale::getDefault().toLanguageTag<std::string>(status);
  return U_FAILURE(status) || tag.empty() ? std::string("en-US") : tag;
}

std::string RodaziMicrophone::chosen(const platform::UserDefaults* suite) { return suiteText(suite, key); }

void RodaziMicrophone::choose(platform::UserDefaults* suite, std::string_view uid) {
  if (suite) suite->set(key, StoredValue(std::string(uid)));
}

std::vector<RodaziMicrophone::Device> RodaziMicrophone::inputs(const platform::AudioSystem* audio) {
  std::vector<Device> out;
  if (!audio) return out;
  // A device whose identifier or name could not be read cannot be offered: the picker would
  // show a blank item, and choosing it would store an empty identifier.
  for (const auto& device : audio->devices())
    if (device.inputStreams > 0 && !device.uid.empty() && !device.name.empty()) out.push_back({device.uid, device.name});
  return out;
}

}  // namespace corvane
