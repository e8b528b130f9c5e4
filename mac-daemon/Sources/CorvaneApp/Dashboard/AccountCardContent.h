#pragma once
// The Home page's account card as values: the row it shows for each of the
// six account states, and what its button does, chosen by the state at the
// moment of the click.
#include <functional>
#include <string_view>

#include "CorvaneApp/Dashboard/KitColor.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneCore/Link/HostAccountPresentation.h"

namespace corvane {

struct AccountCardContent {
  static constexpr std::string_view cardTitle = "Wendrel";

  enum class Trailing { nothing, button, spinner };
  // What a click on the button does.
  enum class Click { nothing, pair, forgetThenPair, recheck };

  std::string_view symbol;
  KitColor color = KitColor::azure;
  std::string_view title, detail;
  Trailing trailing = Trailing::nothing;
  std::string_view button;  // the button's label, empty without one
  Click click = Click::nothing;

  // A present account wins over a running check, a running check over an issue.
  static HostAccountState state(const RodaziModel::CloudStatus& cloud);
  static AccountCardContent row(HostAccountState state);

  struct Actions {
    std::function<void()> forgetToken;  // the model forgets the stored token
    std::function<void()> recheck;      // the model checks the account again
    std::function<void()> pair;         // the page's pairing
  };
  // A click on the button as the status stands now: nothing in a state without a button.
  static void perform(const RodaziModel::CloudStatus& now, const Actions& actions);
};

}  // namespace corvane
