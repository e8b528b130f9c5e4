#pragma once
// The device's biometry and the two confirmations that guard owner-only
// actions (unlocking the Mac, sending its password, the assistant's free mode).
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tethra {

struct Biometry {
  enum Kind { faceID, touchID, opticID };
  Kind kind = faceID;

  std::string_view name() const;    // "Face ID", …
  std::string_view symbol() const;  // the system symbol: "faceid", …

  // The device's biometry, probed once per process through the installed
  // OwnerAuth, on whichever thread first asks.
  static std::optional<Biometry> available();
  // Probes on a thread of its own, so that the one probe does not fall on the main strand later.
  static void prime();
  // Biometric confirmation only, without a password button. False on any refusal, logged with its code.
  static boost::asio::awaitable<bool> confirm(std::string reason);
  // The owner by biometry or, failing that, the device's password.
  static boost::asio::awaitable<bool> confirmOwner(std::string reason);

  friend bool operator==(const Biometry&, const Biometry&) = default;
};

}  // namespace tethra
