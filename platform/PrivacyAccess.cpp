#include "platform/PrivacyAccess.h"

namespace platform {

std::string_view privacyWord(PrivacyState state) {
  switch (state) {
    case PrivacyState::notDetermined: return "notDetermined";
    case PrivacyState::restricted: return "restricted";
    case PrivacyState::denied: return "denied";
    case PrivacyState::granted: return "granted";
  }
  return "notDetermined";
}

std::optional<PrivacyState> privacyStateFrom(std::string_view word) {
  for (auto state : {PrivacyState::notDetermined, PrivacyState::restricted, PrivacyState::denied, PrivacyState::granted})
    if (privacyWord(state) == word) return state;
  return std::nullopt;
}

}  // namespace platform
