#include "TethraKit/Macs/InstallHygiene.h"

#include "TethraKit/Cloud/AppAccount.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Voice/VoiceEmbedding.h"

namespace tethra {

bool InstallHygiene::isFresh(const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    if (key == seenKey) return false;
    for (auto prefix : earlierUsePrefixes)
      if (std::string_view(key).starts_with(prefix)) return false;
  }
  return true;
}

void InstallHygiene::run(platform::UserDefaults& defaults, VoiceprintStoring& voiceprints) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : defaults.dictionary()) keys.push_back(key);
  const bool fresh = isFresh(keys);
  // A print that outlived its deletion would still let an earlier owner's
  // voice pass as the owner's, so later runs keep trying until none reads.
  const bool voiceLeft = defaults.flag(voiceLeftKey).value_or(false);
  defaults.set(seenKey, platform::StoredValue(true));
  if (!fresh && !voiceLeft) return;
  if (!voiceprints.load()) {
    if (voiceLeft) defaults.remove(voiceLeftKey);
    return;
  }
  voiceprints.erase();
  if (voiceprints.load()) {
    defaults.set(voiceLeftKey, platform::StoredValue(true));
    ViewerLog::log("instalação nova · a voz que sobrou de uma instalação antiga continua no chaveiro; "
                   "nova tentativa na próxima abertura");
    return;
  }
  if (voiceLeft) defaults.remove(voiceLeftKey);
  ViewerLog::log("instalação nova · voz que sobrou de uma instalação antiga apagada do chaveiro");
}

void InstallHygiene::run() {
  auto defaults = KitDefaults::standard();
  KeychainVoiceprintStore store(KitSecrets::shared(), defaults);
  run(*defaults, store);
}

}  // namespace tethra
