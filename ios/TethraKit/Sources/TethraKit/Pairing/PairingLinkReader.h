#pragma once
// The device's reader of the Mac's pairing links ("tethra://pair?host=…&port=…
// &token=…[&hosts=a,b][&fp=…]"), and the review that decides whether the owner
// must confirm before settings from such a link are saved. Both are pure: no
// log, no storage, no network.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Connection/MacEntry.h"
#include "TethraKit/Settings/MirrorConfig.h"

namespace tethra {

namespace PairingLink {
inline constexpr std::string_view host = "pair";
std::string_view scheme();  // the app's own link scheme
// The settings of a link given as text (blanks around it ignored); nothing
// unless host, port (1 to 65535) and token are all usable.
std::optional<MirrorConfig> config(std::string_view text);
}  // namespace PairingLink

struct PairingReview {
  // `newCertificate`: a saved entry with the link's token and port pins
  // another certificate (or none): the Mac was set up again, or the saved
  // pin was wrong; only the owner's yes replaces it.
  enum class Kind { addNew, moveExisting, newToken, alreadyKnown, newCertificate };
  Kind kind = Kind::alreadyKnown;
  std::string name;     // moveExisting, newToken, newCertificate
  std::string address;  // addNew, moveExisting, newCertificate

  static PairingReview review(const MirrorConfig& config, const std::vector<MacEntry>& entries);
  // The saved entry that accepted settings are stored into: the same Mac,
  // else the one with the settings' token and pin on another port (a port
  // typed wrong before, or moved since), so the right link mends it instead
  // of adding a second Mac beside it. The review still asks about such a
  // link as about a new Mac. None when no saved entry fits.
  static std::vector<MacEntry>::const_iterator savedMac(const MirrorConfig& config,
                                                        const std::vector<MacEntry>& entries);
  bool needsConfirmation() const { return kind != Kind::alreadyKnown; }
  std::string title() const;
  std::string message() const;
  std::string actionTitle() const;

  friend bool operator==(const PairingReview&, const PairingReview&) = default;
};

}  // namespace tethra
