#pragma once
// The password screen's fixed texts and the one-time invitation to hand the
// Mac's password over, with the ledger that keeps it from being shown twice.
#include <chrono>
#include <string>
#include <string_view>

#include "TethraKit/Owner/Biometry.h"
#include "platform/UserDefaults.h"

namespace tethra {

namespace UnlockSecretCopy {
inline constexpr std::string_view fieldTitle = "Mac Password";
inline constexpr std::string_view fieldFooter =
    "You type it here once; it's kept on the Mac and never stored on this device.";
struct Explainer {
  std::string title;
  std::string detail;
  friend bool operator==(const Explainer&, const Explainer&) = default;
};
// `typedHere`: the password is typed on this device and sent, rather than set on the Mac.
Explainer explainer(std::string_view device, Biometry biometry, bool typedHere);
std::string storedFact(std::string_view device, bool typedHere);
std::string_view macFooter(bool typedHere);
// The reason the owner's confirmation shows before the password leaves.
std::string confirmReason(std::string_view mac);
}  // namespace UnlockSecretCopy

namespace UnlockOffer {
inline constexpr std::chrono::seconds settle{2};
bool isDue(int macs, bool offered, bool hasBiometry, bool sendsSecret, bool canUnlock, bool slidesPending, bool busy);
std::string title(Biometry biometry);
std::string laterNote(Biometry biometry);
}  // namespace UnlockOffer

class UnlockOfferLedger {
 public:
  static constexpr std::string_view offeredKey = "onboarding.unlockOffered";
  static constexpr std::string_view seededKey = "onboarding.unlockOfferSeeded";

  explicit UnlockOfferLedger(platform::UserDefaults& defaults) : defaults_(defaults) {}

  bool wasOffered() const;
  void markOffered();
  // Runs once per install: owners who already had Macs then are counted as offered.
  void seedOnce(bool hasMacs);

 private:
  platform::UserDefaults& defaults_;
};

}  // namespace tethra
