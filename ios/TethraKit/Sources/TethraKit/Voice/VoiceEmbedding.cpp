#include "TethraKit/Voice/VoiceEmbedding.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

namespace tethra {

struct WeSpeakerEmbedder::Worker {
  boost::asio::thread_pool pool{1};
};

std::shared_ptr<WeSpeakerEmbedder> WeSpeakerEmbedder::shared() {
  static auto instance = std::make_shared<WeSpeakerEmbedder>();
  return instance;
}

WeSpeakerEmbedder::WeSpeakerEmbedder() : worker_(std::make_unique<Worker>()) {}

WeSpeakerEmbedder::~WeSpeakerEmbedder() { worker_->pool.join(); }

void WeSpeakerEmbedder::prepare() {
  boost::asio::post(worker_->pool, [] {
    ViewerLog::log("voz · modelo de impressão não carregou · " + VoiceprintError::modelMissing().description());
  });
}

void WeSpeakerEmbedder::vector(std::vector<int16_t>, bool, VectorDone done) {
  boost::asio::post(worker_->pool, [done = std::move(done)] {
    if (done) done(VoiceprintError::modelMissing());
  });
}

KeychainVoiceprintStore::KeychainVoiceprintStore(std::shared_ptr<platform::SecretStore> secrets,
                                                 std::shared_ptr<platform::UserDefaults> defaults)
    : secrets_(std::move(secrets)), defaults_(std::move(defaults)) {}

std::optional<Voiceprint> KeychainVoiceprintStore::load() {
  auto bytes = secrets_->secret(service, account);
  if (!bytes) return std::nullopt;
  boost::system::error_code ec;
  auto v = boost::json::parse(*bytes, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return Voiceprint::fromJson(v.get_object());
}

bool KeychainVoiceprintStore::save(const Voiceprint& print) {
  auto status = secrets_->write(service, account, boost::json::serialize(print.json()));
  if (status != platform::SecretStore::success) {
    ViewerLog::log("voz · impressão não foi guardada no chaveiro · " + std::to_string(status));
    return false;
  }
  return true;
}

void KeychainVoiceprintStore::erase() { secrets_->remove(service, account); }

std::optional<std::string> KeychainVoiceprintStore::clearedId() const { return defaults_->text(clearedIdKey); }

void KeychainVoiceprintStore::setClearedId(std::optional<std::string> id) {
  if (id) defaults_->set(clearedIdKey, corvane::StoredValue(std::move(*id)));
  else defaults_->remove(clearedIdKey);
}

}  // namespace tethra
