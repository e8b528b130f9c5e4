#pragma once
// Which feature slides the owner has seen, kept in the user defaults.
#include <map>
#include <string>
#include <vector>

#include "platform/UserDefaults.h"

namespace tethra {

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
