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
#include <vector>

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

// One target the host weighed for a precise touch.
struct PrecisionTouchCandidateAnalysis {
  PrecisionTouchFrame frame{};
  std::optional<std::string> role;  // none when missing or not text
  double probability = 0;
  double size = 0;
  bool direct = false;
  bool treeOnly = false;
  // Needs a readable "frame", numbers "probability" and "size", Booleans "direct" and "treeOnly".
  static std::optional<PrecisionTouchCandidateAnalysis> fromJson(const boost::json::object& item);
  friend bool operator==(const PrecisionTouchCandidateAnalysis&, const PrecisionTouchCandidateAnalysis&) = default;
};

// How the host decided a precise touch, kept as it came for the device to show.
struct PrecisionTouchAnalysis {
  int64_t id = 0;
  int64_t tab = 0;
  std::string outcome;
  std::string reason;
  int64_t milliseconds = 0;
  double confidence = 0;
  double required = 0;
  double displayScale = 0;
  std::vector<PrecisionTouchCandidateAnalysis> candidates;
  // Every field is required ("ms" gives `milliseconds`, "items" a list of objects); an item the
  // candidate reader rejects is skipped without failing the analysis.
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
  // The host checked and kept the password.
  bool isSaved() const { return kind == Kind::saved; }
  std::string_view word() const;
  // What the owner is told, `mac` being the Mac's name.
  std::string message(const std::string& mac) const;
  friend bool operator==(const UnlockSecretOutcome&, const UnlockSecretOutcome&) = default;
};

// The Mac password's trip to the host and back.
namespace UnlockSecretWire {
inline constexpr std::string_view requestType = "unlock_secret_set";
inline constexpr std::string_view resultType = "unlock_secret_result";
inline constexpr std::size_t maxPasswordBytes = 1024;
inline constexpr std::chrono::seconds timeout{30};
// Not empty, and at most `maxPasswordBytes` in UTF-8.
bool accepts(std::string_view password);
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
