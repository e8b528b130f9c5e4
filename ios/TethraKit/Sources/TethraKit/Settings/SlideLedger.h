#pragma once
// Which feature slides the owner has seen, kept in the user defaults.
#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UserDefaults.h"

namespace tethra {

enum class SlidePlatform { phone, pad, mac };
std::string_view rawValue(SlidePlatform p);

// One feature slide. Six of its fields only the slide presenter reads; their
// meaning is its own, so they keep plain names in their place.
struct Slide {
  std::string id;
  int64_t number = 0;
  std::set<SlidePlatform> platforms;
  std::set<std::string> requiredCapabilities;  // `requires`: the host capability names it needs
  std::string symbol;
  std::string title;
  std::string body;
  std::vector<std::string> list;
  std::string art;
  std::string settingKey;
  std::string actionTitle;
  bool firstFlag = false;
  std::optional<std::string> firstText;
  std::optional<std::string> secondText;
  bool secondFlag = false;
  friend bool operator==(const Slide&, const Slide&) = default;
};

namespace PrecisionZoomSlide {
const Slide& slide();
}

// Which slides each set shows, as the cloud service sends it; kept under "slides.selection".
struct SlideSelection {
  static constexpr std::string_view key = "slides.selection";
  std::vector<std::string> whatsNew;
  std::vector<std::string> onboarding;

  // The answer's "slides" object with both lists of texts; nothing otherwise.
  static std::optional<SlideSelection> fromCloud(const boost::json::object& answer);
  static std::optional<SlideSelection> stored(const platform::UserDefaults& defaults);
  // Writes nothing when the stored selection is equal.
  void store(platform::UserDefaults& defaults) const;
  friend bool operator==(const SlideSelection&, const SlideSelection&) = default;
};

class SlideLedger {
 public:
  explicit SlideLedger(platform::UserDefaults& defaults) : defaults_(defaults) {}

  // Older what's-new ids and the slides each stands for.
  static const std::map<std::string, std::vector<std::string>, std::less<>>& legacySeen();

  // Carries an older install's what's-new record over once: the onboarding counts as done and the
  // entry it last saw as seen. A fresh install is left alone, so a later run looks again.
  void adoptLegacy();
  // Adds the slides to "slides.seen", kept sorted without repeats.
  void markSeen(const std::vector<std::string>& ids);
  std::vector<std::string> seen() const;

 private:
  platform::UserDefaults& defaults_;
};

}  // namespace tethra
