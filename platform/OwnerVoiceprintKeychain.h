#pragma once
// The owner's voiceprint kept on the Mac, so that every device of the owner
// gets the same one: the record as JSON bytes in one keychain item, and the id
// of the print a device last erased in user defaults.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Support/OwnerVoiceprint.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

namespace platform {

// What the engine and the application need of a voiceprint keeper.
class OwnerVoiceprintKeeping {
 public:
  virtual ~OwnerVoiceprintKeeping() = default;
  // The kept print; nothing when there is none or it does not read as a print.
  virtual std::optional<corvane::OwnerVoiceprint> load() const = 0;
  // True when the print was kept.
  virtual bool save(const corvane::OwnerVoiceprint& print) = 0;
  virtual void remove() = 0;
  virtual std::optional<std::string> erasedId() const = 0;
  // Nothing removes the stored id.
  virtual void setErasedId(std::optional<std::string> id) = 0;
};

class OwnerVoiceprintKeychain final : public OwnerVoiceprintKeeping {
 public:
  static constexpr std::string_view service = "com.qorm.vorn.host.voiceprint";
  static constexpr std::string_view account = "owner";
  static constexpr std::string_view erasedIdKey = "vorn.voiceprint.erasedId";

  OwnerVoiceprintKeychain(std::shared_ptr<SecretStore> store, std::shared_ptr<UserDefaults> defaults);

  std::optional<corvane::OwnerVoiceprint> load() const override;
  bool save(const corvane::OwnerVoiceprint& print) override;
  void remove() override;
  std::optional<std::string> erasedId() const override;
  void setErasedId(std::optional<std::string> id) override;

  // The record's stored form (nothing when it cannot be written), and its
  // reading (nothing unless the bytes are a JSON object that reads as a print).
  static std::optional<std::string> data(const corvane::OwnerVoiceprint& print);
  static std::optional<corvane::OwnerVoiceprint> fromData(std::string_view bytes);

 private:
  std::shared_ptr<SecretStore> store_;
  std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace platform
