#include "TethraKit/Cloud/AccountNameForm.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "CorvaneCore/JsonRead.h"

namespace tethra {

std::string AccountNameForm::cleaned(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::string out;
  std::size_t pieceStart = 0;
  bool inPiece = false;
  auto endPiece = [&](std::size_t at) {
    if (!inPiece) return;
    if (!out.empty()) out += ' ';
    out.append(text.substr(pieceStart, at - pieceStart));
    inPiece = false;
  };
  for (int32_t i = 0; i < length;) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // Bytes that are not UTF-8 stay in the piece they are in.
    if (c >= 0 && u_isUWhiteSpace(c)) {
      endPiece(static_cast<std::size_t>(at));
    } else if (!inPiece) {
      inPiece = true;
      pieceStart = static_cast<std::size_t>(at);
    }
  }
  endPiece(text.size());
  return out;
}

bool AccountNameForm::canContinue(std::string_view givenName, std::string_view familyName) {
  for (auto name : {cleaned(givenName), cleaned(familyName)})
    if (name.empty() || corvane::jr::graphemeCount(name) > maxLength) return false;
  return true;
}

AccountOnboardingPage AccountOnboardingPages::page(AccountStep step, bool askingName) {
  if (askingName) return AccountOnboardingPage::name;
  switch (step) {
    case AccountStep::offer: return AccountOnboardingPage::offer;
    case AccountStep::signingIn: return AccountOnboardingPage::handingOver;
    case AccountStep::done: break;
  }
  return AccountOnboardingPage::welcome;
}

}  // namespace tethra
