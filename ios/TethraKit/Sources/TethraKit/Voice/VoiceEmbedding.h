#pragma once
// The speaker embedder and the voiceprint store the owner voice works over.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <variant>
#include <vector>

#include "TethraKit/Voice/SpeakerModel.h"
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

// The process-wide embedder, on a worker of its own: loads the speaker model
// once (a failed load is tried again by the next call), turns 24 kHz 16-bit
// audio to 16 kHz floats, cuts silence when asked, and sums the vectors of
// 10 s windows weighted by their length.
class WeSpeakerEmbedder : public VoiceEmbedding {
 public:
  using Loaded = std::variant<LoadedSpeakerModel, VoiceprintError>;
  using ModelLoad = std::function<Loaded()>;
  using Log = std::function<void(std::string_view)>;
  static constexpr int modelRate = 16000;
  static constexpr std::size_t windowSamples = 160000;  // 10 s
  static constexpr std::size_t laterWindowAtLeast = 16000;  // 1 s
  static constexpr int minimumActivity = 10;

  static std::shared_ptr<WeSpeakerEmbedder> shared();
  // Over the model in the kit's resources unless `load` says otherwise; lines
  // go to the viewer log unless `log` takes them.
  explicit WeSpeakerEmbedder(ModelLoad load = {}, Log log = {});
  ~WeSpeakerEmbedder() override;
  void prepare() override;
  void vector(std::vector<int16_t> samples, bool trimmingSilence, VectorDone done) override;

  // The model "wespeaker_v2.mlmodelc" of the kit's resource bundle.
  static Loaded resourceModel();
  // 24 kHz 16-bit mono to 16 kHz float mono.
  static std::variant<std::vector<float>, VoiceprintError> resample(std::span<const int16_t> samples);

 private:
  struct Worker;
  VectorResult embed(const std::vector<int16_t>& samples, bool trimmingSilence);
  // `inBackground`: the load runs at the utility level (a preparation nobody waits on).
  std::optional<VoiceprintError> loadModel(bool inBackground = false);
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

// The voiceprint kept in memory, behind one lock.
class MemoryVoiceprintStore : public VoiceprintStoring {
 public:
  struct State {
    std::optional<Voiceprint> print;
    std::optional<std::string> cleared;
    int saves = 0;
  };
  MemoryVoiceprintStore();
  explicit MemoryVoiceprintStore(State start);
  State state() const;
  // Puts back a whole state, as a test or a fresh start wants it.
  void reset(State next);

  std::optional<Voiceprint> load() override;
  bool save(const Voiceprint& print) override;
  void erase() override;
  std::optional<std::string> clearedId() const override;
  void setClearedId(std::optional<std::string> id) override;

 private:
  mutable std::mutex mutex_;
  State state_;
};

}  // namespace tethra
