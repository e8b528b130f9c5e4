#pragma once
// The speaker embedder and the voiceprint store the owner voice works over.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TethraKit/Voice/VoiceValues.h"
#include "TethraKit/Voice/Voiceprint.h"

namespace platform {
class SecretStore;
class UserDefaults;
}  // namespace platform

namespace tethra {

class VoiceEmbedding {
 public:
  using VectorResult = std::variant<std::vector<float>, VoiceprintError>;
  using VectorDone = std::function<void(VectorResult)>;
  virtual ~VoiceEmbedding() = default;
  // Loads the model away from the caller; a failure is only logged.
  virtual void prepare() = 0;
  // The speaker vector of 16-bit mono samples at 24,000 a second; `done` is
  // called once, on the embedder's own thread.
  virtual void vector(std::vector<int16_t> samples, bool trimmingSilence, VectorDone done) = 0;
};

// The process-wide embedder, on a worker of its own. No speaker model ships
// with this build: preparing logs its failure and every vector fails with
// `modelMissing`, so the owner gate lets turns through as ungated.
class WeSpeakerEmbedder : public VoiceEmbedding {
 public:
  static std::shared_ptr<WeSpeakerEmbedder> shared();
  WeSpeakerEmbedder();
  ~WeSpeakerEmbedder() override;
  void prepare() override;
  void vector(std::vector<int16_t> samples, bool trimmingSilence, VectorDone done) override;

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

class VoiceprintStoring {
 public:
  virtual ~VoiceprintStoring() = default;
  virtual std::optional<Voiceprint> load() = 0;
  // True when stored.
  virtual bool save(const Voiceprint& print) = 0;
  virtual void erase() = 0;
  // The id of the print the owner last cleared.
  virtual std::optional<std::string> clearedId() const = 0;
  virtual void setClearedId(std::optional<std::string> id) = 0;
};

// The voiceprint in the secret store (service "com.qorm.vorn.voiceprint",
// account "owner"), the cleared id in the user defaults.
class KeychainVoiceprintStore : public VoiceprintStoring {
 public:
  static constexpr const char* service = "com.qorm.vorn.voiceprint";
  static constexpr const char* account = "owner";
  static constexpr const char* clearedIdKey = "vorn.voiceprint.clearedId";

  KeychainVoiceprintStore(std::shared_ptr<platform::SecretStore> secrets, std::shared_ptr<platform::UserDefaults> defaults);
  std::optional<Voiceprint> load() override;
  bool save(const Voiceprint& print) override;
  void erase() override;
  std::optional<std::string> clearedId() const override;
  void setClearedId(std::optional<std::string> id) override;

 private:
  std::shared_ptr<platform::SecretStore> secrets_;
  std::shared_ptr<platform::UserDefaults> defaults_;
};

}  // namespace tethra
