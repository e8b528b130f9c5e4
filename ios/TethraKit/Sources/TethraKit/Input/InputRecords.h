#pragma once
// Records of the device's precise touches and text selection as the host
// reports them, and the outcome of a Mac-password handover. Readers yield
// nothing for a malformed object; records are equal over all fields.
#include <boost/json/object.hpp>

#include <chrono>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TethraKit/Input/PrecisionTouch.h"

namespace tethra {

struct PrecisionTouchOffer {
  int64_t id = 0;
  int64_t tab = 0;
  double x = 0;
  double y = 0;
  PrecisionTouchFrame region{};  // the part of the picture to magnify, around the spot
  int64_t streamWidth = 0;
  int64_t streamHeight = 0;
  // Needs "id" above 0, an integer "tab", "x" and "y" within 0 to 1 inside a readable "region", and
  // "streamWidth", "streamHeight" above 0.
  static std::optional<PrecisionTouchOffer> fromJson(const boost::json::object& message);
  bool contains(double px, double py) const { return region.contains(px, py); }
  // The offer still applies to the shown tab at that stream size.
  bool accepts(int64_t activeTab, int64_t width, int64_t height) const {
    return tab == activeTab && streamWidth == width && streamHeight == height;
  }
  friend bool operator==(const PrecisionTouchOffer&, const PrecisionTouchOffer&) = default;
};

struct PrecisionTouchAnalysis {
  int64_t id = 0;
  int64_t tab = 0;
  boost::json::object fields;  // outcome, reason, timing, candidates as the host sent them
  static std::optional<PrecisionTouchAnalysis> fromJson(const boost::json::object& message);
  friend bool operator==(const PrecisionTouchAnalysis&, const PrecisionTouchAnalysis&) = default;
};

struct SelectionTap {
  int64_t tab = 0;
  int64_t seq = 0;
  double x = 0;
  double y = 0;
  static std::optional<SelectionTap> fromJson(const boost::json::object& message);
  friend bool operator==(const SelectionTap&, const SelectionTap&) = default;
};

struct UnlockSecretOutcome {
  enum class Kind {
    tooManyTries, saved, wrongPassword, notAllowed, busy, notSaved, notSecure, addedByLink, notConnected, noAnswer,
    invalid
  };
  Kind kind = Kind::invalid;
  std::optional<int64_t> retryAfter{};  // for tooManyTries
  std::string_view word() const;
  // What the owner is told, `mac` being the Mac's name.
  std::string message(const std::string& mac) const;
  friend bool operator==(const UnlockSecretOutcome&, const UnlockSecretOutcome&) = default;
};

// The Mac password's trip to the host and back.
namespace UnlockSecretWire {
inline constexpr std::size_t maxPasswordBytes = 1024;
inline constexpr std::chrono::seconds timeout{30};
boost::json::object request(std::string_view id, std::string_view password);
struct Answer {
  std::string id;
  UnlockSecretOutcome outcome;
  friend bool operator==(const Answer&, const Answer&) = default;
};
// Reads an "unlock_secret_result" with a text "id"; nothing for any other message.
std::optional<Answer> outcome(const boost::json::object& message);
}  // namespace UnlockSecretWire

namespace UnlockSecretHandover {
// Why the password may not leave, in the order it is checked, or nothing when it may be sent.
std::optional<UnlockSecretOutcome::Kind> check(bool isMainRole, bool isConnected, bool offered, bool trustsRoute,
                                               bool addedByLink, std::string_view password);
}  // namespace UnlockSecretHandover

}  // namespace tethra
