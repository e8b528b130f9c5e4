#include "CorvaneApp/HostSwitches.h"

#include "platform/AudioEngine.h"
#include "platform/SpeechTranscription.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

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

std::string RodaziVoiceLanguage::name(std::string_view identifier) {
  const std::string id(identifier);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::forLanguageTag(id, status);
  if (U_FAILURE(status) || locale.isBogus()) return id;
  const char* language = locale.getLanguage();
  if (!language || !*language) return id;
  icu::UnicodeString named;
  icu::Locale(language).getDisplayLanguage(locale, named);
  // ICU gives the code back when it has no name for the language.
  if (named.isEmpty() || named == icu::UnicodeString::fromUTF8(language)) return id;
  named.toTitle(nullptr, locale);
  std::string out;
  named.toUTF8String(out);
  return out;
}

std::vector<std::string> RodaziVoiceLanguage::available(platform::SpeechTranscription* speech) {
  if (!speech || !speech->available()) return {};
  auto locales = speech->supportedLocales();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> order(icu::Collator::createInstance(icu::Locale::getDefault(), status));
  struct Named {
    std::string label, id;
    std::size_t at;
  };
  std::vector<Named> named;
  for (auto& id : locales) named.push_back({name(id), std::move(id), named.size()});
  // Equal names keep the framework's order.
  std::sort(named.begin(), named.end(), [&](const Named& a, const Named& b) {
    UErrorCode compared = U_ZERO_ERROR;
    const auto c = order && U_SUCCESS(status) ? order->compareUTF8(a.label, b.label, compared)
                                              : (a.label < b.label ? UCOL_LESS : b.label < a.label ? UCOL_GREATER : UCOL_EQUAL);
    return c == UCOL_LESS || (c == UCOL_EQUAL && a.at < b.at);
  });
  std::vector<std::string> out;
  for (auto& n : named) out.push_back(std::move(n.id));
  return out;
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
