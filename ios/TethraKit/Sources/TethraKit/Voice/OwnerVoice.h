#pragma once
// The device's one keeper of the owner's voiceprint: loads it from the
// secret store, refines it from confidently accepted turns, stores a new
// enrollment, erases it, and keeps every linked Mac in step (sending the
// print or its erasure, adopting the print a Mac reports). Lives on the
// clients' main strand.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Client/Observed.h"
#include "TethraKit/Voice/VoiceEmbedding.h"
#include "TethraKit/Voice/Voiceprint.h"

namespace tethra {

class MirrorClient;

class OwnerVoice {
 public:
  // Over the keychain store and the shared embedder.
  static std::shared_ptr<OwnerVoice> shared();

  OwnerVoice(std::shared_ptr<VoiceprintStoring> store, std::shared_ptr<VoiceEmbedding> embedder);

  const std::optional<Voiceprint>& voiceprint() const { return voiceprint_.get(); }
  void setVoiceprint(std::optional<Voiceprint> print) { voiceprint_ = std::move(print); }
  bool isEnrolling() const { return isEnrolling_.get(); }
  void setIsEnrolling(bool on) { isEnrolling_ = on; }
  bool isOn() const { return voiceprint_.get().has_value(); }
  const std::shared_ptr<ObservationRegistrar>& registrar() const { return registrar_; }
  VoiceEmbedding& embedder() { return *embedder_; }

  // Warms the embedder in the background.
  void prepare();
  // After a turn the gate accepted: refines and stores the print when the turn qualifies.
  void learn(const std::vector<float>& vector, float score, double seconds);
  // Stores a new enrollment (stamped with a linked Mac's account) and sends it; false when the store refused it.
  bool enroll(Voiceprint print);
  // Erases the print here and on every linked Mac.
  void erase();
  // A main-role client whose Mac has the assistant authenticated, or its setup changed.
  void linked(const std::shared_ptr<MirrorClient>& client);
  // The Mac's report: its print, or none when it holds none.
  void adoptFromHost(std::optional<Voiceprint> print, const std::optional<std::string>& macAccount, bool trusted);
  // The linked clients still alive and connected, in link order.
  std::vector<std::shared_ptr<MirrorClient>> liveLinks() const;

  // Where log lines go; the viewer log unless a test catches them.
  std::function<void(std::string_view)> onLog;

 private:
  void log(std::string_view line) const;

  std::shared_ptr<ObservationRegistrar> registrar_;
  Observed<std::optional<Voiceprint>> voiceprint_;
  Observed<bool> isEnrolling_;
  std::shared_ptr<VoiceprintStoring> store_;
  std::shared_ptr<VoiceEmbedding> embedder_;
  std::vector<std::weak_ptr<MirrorClient>> links_;
};

}  // namespace tethra
