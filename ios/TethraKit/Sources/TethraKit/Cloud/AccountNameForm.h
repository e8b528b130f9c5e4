#pragma once
// The owner's name as the account screens take it, and which page of the
// account onboarding the device shows.
#include <cstddef>
#include <string>
#include <string_view>

#include "TethraKit/Assistant/AccountOffer.h"

namespace tethra {

namespace AccountNameForm {
inline constexpr std::size_t maxLength = 80;
// The pieces between runs of Unicode white space (line breaks, tabs and the
// no-break space included), joined with one space.
std::string cleaned(std::string_view text);
// Both cleaned names present and neither longer than 80 user-perceived characters.
bool canContinue(std::string_view givenName, std::string_view familyName);
}  // namespace AccountNameForm

enum class AccountOnboardingPage { offer, name, handingOver, welcome };

namespace AccountOnboardingPages {
// The name page while the name is asked for; otherwise the step's page.
AccountOnboardingPage page(AccountStep step, bool askingName);
}  // namespace AccountOnboardingPages

}  // namespace tethra
