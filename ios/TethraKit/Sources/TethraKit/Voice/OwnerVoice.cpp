#include "TethraKit/Voice/OwnerVoice.h"

#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Voice/VoiceValues.h"
#include "platform/SecretStore.h"

namespace tethra {

namespace {

std::optional<std::string> accountOf(const MirrorClient& client) {
  const auto& setup = client.rodaziSetup();
  if (!setup) return std::nullopt;
  return setup->accountId;
}

}  // namespace

std::shared_ptr<OwnerVoice> OwnerVoice::shared() {
  static auto instance = std::make_shared<OwnerVoice>(
      std::make_shared<KeychainVoiceprintStore>(platform::openFileSecretStore(platform::secretsFolder()),
                                                KitDefaults::standard()),
      WeSpeakerEmbedder::shared());
  return instance;
}

OwnerVoice::OwnerVoice(std::shared_ptr<VoiceprintStoring> store, std::shared_ptr<VoiceEmbedding> embedder)
    : registrar_(ObservationRegistrar::make()),
      voiceprint_(registrar_, "voiceprint", std::nullopt),
      isEnrolling_(registrar_, "isEnrolling", false),
      store_(std::move(store)),
      embedder_(std::move(embedder)) {
  voiceprint_ = store_->load();
}

void OwnerVoice::log(std::string_view line) const {
  if (onLog) onLog(line);
  else ViewerLog::log(line);
}

void OwnerVoice::prepare() { embedder_->prepare(); }

void OwnerVoice::learn(const std::vector<float>& vector, float score, double seconds) {
  const auto& print = voiceprint_.get();
  if (!print) return;
  auto next = print->learning(vector, score, seconds);
  if (!next || !store_->save(*next)) return;
  auto turns = next->learnedTurns;
  voiceprint_ = std::move(next);
  log("voz · impressão refinada · turno " + std::to_string(turns));
}

bool OwnerVoice::enroll(Voiceprint print) {
  auto links = liveLinks();
  std::optional<std::string> account;
  for (const auto& c : links)
    if (auto a = accountOf(*c)) {
      account = a;
      break;
    }
  if (account) print.account = account;
  if (!store_->save(print)) {
    log("voz · o chaveiro recusou a impressão · nada cadastrado");
    return false;
  }
  voiceprint_ = print;
  store_->setClearedId(std::nullopt);
  log(std::string("voz · impressão cadastrada") + (account ? "" : " · sem conta ainda"));
  for (const auto& c : links)
    if (auto out = VoiceAccount::outgoing(print, accountOf(*c))) c->sendVoiceprint(*out);
  return true;
}

void OwnerVoice::erase() {
  if (!voiceprint_.get()) return;
  auto id = voiceprint_.get()->id;
  store_->erase();
  store_->setClearedId(id);
  voiceprint_ = std::nullopt;
  log("voz · impressão apagada");
  for (const auto& c : liveLinks()) c->sendVoiceprintClear(id);
}

void OwnerVoice::linked(const std::shared_ptr<MirrorClient>& client) {
  std::vector<std::weak_ptr<MirrorClient>> kept;
  for (const auto& w : links_)
    if (auto c = w.lock(); c && c != client) kept.push_back(w);
  kept.push_back(client);
  links_ = std::move(kept);

  const auto& print = voiceprint_.get();
  if (!print) {
    if (auto cleared = store_->clearedId()) client->sendVoiceprintClear(*cleared);
    return;
  }
  auto out = VoiceAccount::outgoing(print, accountOf(*client));
  if (!out) return;
  if (*out != *print && store_->save(*out)) voiceprint_ = out;
  client->sendVoiceprint(*out);
}

void OwnerVoice::adoptFromHost(std::optional<Voiceprint> print, const std::optional<std::string>& macAccount,
                               bool trusted) {
  const auto& local = voiceprint_.get();
  if (!print) {
    if (!local) return;
    if (trusted || (macAccount && local->account && *macAccount == *local->account)) {
      store_->erase();
      voiceprint_ = std::nullopt;
      log("voz · o Mac apagou a impressão");
    } else {
      log("voz · um Mac de outra conta não tem voz · a deste aparelho fica");
    }
    return;
  }
  if (!trusted && !(macAccount && print->account && *macAccount == *print->account)) {
    log("voz · o Mac mandou uma voz de outra conta · ignorada");
    return;
  }
  if (local && local->id == print->id) return;
  if (local && local->created > print->created) return;
  if (!store_->save(*print)) return;
  std::string line = "voz · impressão recebida pelo Mac";
  if (print->device) line += " · gravada em " + *print->device;
  voiceprint_ = std::move(print);
  store_->setClearedId(std::nullopt);
  log(line);
}

std::vector<std::shared_ptr<MirrorClient>> OwnerVoice::liveLinks() const {
  std::vector<std::shared_ptr<MirrorClient>> out;
  for (const auto& w : links_)
    if (auto c = w.lock(); c && c->isConnected()) out.push_back(std::move(c));
  return out;
}

}  // namespace tethra
