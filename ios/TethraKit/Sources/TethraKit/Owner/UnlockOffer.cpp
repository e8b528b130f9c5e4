#include "TethraKit/Owner/UnlockOffer.h"

namespace tethra {

UnlockSecretCopy::Explainer UnlockSecretCopy::explainer(std::string_view device, Biometry biometry, bool typedHere) {
  std::string d(device), b(biometry.name());
  if (typedHere)
    return {"Your password is kept on your Mac",
            "It stays in the Mac's Keychain and is never stored on this " + d + ". Then " + b + " only asks."};
  return {"Your password never leaves your Mac",
          "It stays in the Mac's Keychain. This " + d + " only asks, with " + b + "."};
}

std::string UnlockSecretCopy::storedFact(std::string_view device, bool typedHere) {
  return (typedHere ? "Not stored on this " : "Not on this ") + std::string(device);
}

std::string_view UnlockSecretCopy::macFooter(bool typedHere) {
  return typedHere ? "Saving the password here turns on Can unlock for this device. To turn it off, use Wendrel Host › "
                     "Devices."
                   : "Update Wendrel Host on the Mac to set this up from this device.";
}

std::string UnlockSecretCopy::confirmReason(std::string_view mac) {
  return "Send the password of " + std::string(mac) + " to the Mac once";
}

bool UnlockOffer::isDue(int macs, bool offered, bool hasBiometry, bool sendsSecret, bool canUnlock,
                        bool slidesPending, bool busy) {
  return macs == 1 && !offered && hasBiometry && sendsSecret && !canUnlock && !slidesPending && !busy;
}

std::string UnlockOffer::title(Biometry biometry) { return "Unlock your Mac with " + std::string(biometry.name()); }

std::string UnlockOffer::laterNote(Biometry biometry) {
  return "You can save it later in Settings › " + std::string(biometry.name()) + " & Unlock.";
}

bool UnlockOfferLedger::wasOffered() const { return defaults_.flag(offeredKey).value_or(false); }

void UnlockOfferLedger::markOffered() { defaults_.set(offeredKey, true); }

void UnlockOfferLedger::seedOnce(bool hasMacs) {
  if (defaults_.flag(seededKey).value_or(false)) return;
  defaults_.set(seededKey, true);
  if (hasMacs) defaults_.set(offeredKey, true);
}

}  // namespace tethra
