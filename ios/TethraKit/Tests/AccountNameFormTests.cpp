// The account screens' name form and onboarding page.
#include <gtest/gtest.h>

#include "TethraKit/Cloud/AccountNameForm.h"

using namespace tethra;

TEST(AccountNameForm, CleaningFoldsEveryRunOfUnicodeWhiteSpace) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"  Ana  ", "Ana"},
      {"Ana\t Maria", "Ana Maria"},
      {"Ana\u00a0Maria", "Ana Maria"},         // the no-break space
      {"Ana\nMaria\r\n", "Ana Maria"},
      {"Ana\u2003\u3000Maria", "Ana Maria"},   // em and ideographic spaces
      {"Jos\u00e9", "Jos\u00e9"},
      {" \t\n\u00a0", ""},
      {"", ""},
  };
  for (const auto& [text, cleaned] : rows) EXPECT_EQ(AccountNameForm::cleaned(text), cleaned) << text;
}

TEST(AccountNameForm, BothNamesAreNeededWithinEightyCharacters) {
  const std::string eighty(80, 'a');
  std::string eightyAccented;
  for (int i = 0; i < 80; ++i) eightyAccented += "e\u0301";  // 80 characters of two code points each
  struct Row {
    std::string given, family;
    bool ok;
  };
  const std::vector<Row> rows = {
      {"Ana", "Silva", true},   {"Ana", "  ", false},           {"", "Silva", false},
      {eighty, "Silva", true},  {eighty + "a", "Silva", false}, {"   " + eighty + "  ", "Silva", true},
      {"Ana", eightyAccented, true}, {"Ana", eightyAccented + "e", false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(AccountNameForm::canContinue(row.given, row.family), row.ok) << row.given.size() << " " << row.family.size();
}

TEST(AccountOnboardingPage, TheNamePageWinsElseTheStepDecides) {
  using P = AccountOnboardingPage;
  for (auto step : {AccountStep::offer, AccountStep::signingIn, AccountStep::done})
    EXPECT_EQ(AccountOnboardingPages::page(step, true), P::name);
  EXPECT_EQ(AccountOnboardingPages::page(AccountStep::offer, false), P::offer);
  EXPECT_EQ(AccountOnboardingPages::page(AccountStep::signingIn, false), P::handingOver);
  EXPECT_EQ(AccountOnboardingPages::page(AccountStep::done, false), P::welcome);
}
