#pragma once
// The rules of the device's first-use and account screens: the welcome, a Mac
// that has just arrived through iCloud, when to offer the owner's account to a
// Mac (remembered in the user defaults), the offer's step and the setup rows.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Assistant/AgentRecords.h"
#include "TethraKit/Connection/MacEntry.h"
#include "platform/UserDefaults.h"

namespace tethra {

namespace FirstUse {
bool showsWelcome(const std::vector<MacEntry>& macs);
}

namespace ICloudArrival {
// The first iCloud entry of `after`, but only on a device that had no Mac before.
std::optional<MacEntry> found(const std::vector<MacEntry>& before, const std::vector<MacEntry>& after);
}

namespace AccountOffer {
std::string macKey(const MacEntry& mac);  // the id in upper case
bool isDue(const std::optional<RodaziSetup>& setup, bool connected, bool offered, bool busy);
}  // namespace AccountOffer

class AccountOfferLedger {
 public:
  static constexpr std::string_view offeredKey = "onboarding.accountOffered";
  static constexpr std::string_view seededKey = "onboarding.accountOfferSeeded";

  explicit AccountOfferLedger(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {}
  bool wasOffered(std::string_view key) const;
  void markOffered(const std::string& key);
  // Once per installation: the given keys join the offered list.
  void seedOnce(const std::vector<std::string>& keys);

 private:
  std::vector<std::string> offered() const;
  std::shared_ptr<platform::UserDefaults> defaults_;
};

enum class AccountStep { offer, signingIn, done };
AccountStep accountStep(const std::optional<RodaziSetup>& setup, bool handedOver);

struct AccountRow {
  enum class Kind { away, alerts, rodazi };
  enum class State { done, working, waiting, off };
  static std::string_view rawValue(Kind k);
  static std::optional<Kind> kindFromRaw(std::string_view raw);

  Kind kind = Kind::away;
  std::string title;
  std::string status;
  State state = State::off;

  Kind id() const { return kind; }
  // Away, alerts, and the assistant's row unless the device withdrew the assistant's view.
  static std::vector<AccountRow> rows(const RodaziSetup& setup);
  static AccountRow rodazi(const RodaziSetup& setup);
  friend bool operator==(const AccountRow&, const AccountRow&) = default;
};

}  // namespace tethra
