#include "CorvaneApp/Dashboard/AccountCardContent.h"

namespace corvane {

HostAccountState AccountCardContent::state(const RodaziModel::CloudStatus& cloud) {
  return HostAccountPresentation::state(cloud.tokenStored, cloud.account.has_value(), cloud.isChecking, cloud.issue);
}

AccountCardContent AccountCardContent::row(HostAccountState state) {
  using T = Trailing;
  using C = Click;
  switch (state) {
    case HostAccountState::connected:
      return {"checkmark.icloud.fill", KitColor::green, "Wendrel connected", "This Mac and your devices are linked.",
              T::nothing, "", C::nothing};
    case HostAccountState::disconnected:
      return {"icloud", KitColor::azure, "Connect Wendrel",
              "Open Wendrel on your iPhone or iPad and choose this Mac.", T::button, "Connect this Mac", C::pair};
    case HostAccountState::checking:
      return {"icloud", KitColor::azure, "Connecting to Wendrel\u2026", "Confirming this Mac's connection.",
              T::spinner, "", C::nothing};
    case HostAccountState::signedOut:
      return {"person.crop.circle.badge.exclamationmark", KitColor::orange, "You're signed out",
              "The previous sign-in is no longer valid. Connect this Mac again from the app.", T::button,
              "Connect again", C::forgetThenPair};
    case HostAccountState::unreachable:
      return {"wifi.exclamationmark", KitColor::orange, "Wendrel can't be reached",
              "Check your internet connection and try again.", T::button, "Try again", C::recheck};
    case HostAccountState::attention:
      break;
  }
  return {"exclamationmark.icloud.fill", KitColor::orange, "We couldn't confirm this connection",
          "Check your connection and try again.", T::button, "Try again", C::recheck};
}

void AccountCardContent::perform(const RodaziModel::CloudStatus& now, const Actions& actions) {
  auto call = [](const std::function<void()>& fn) {
    if (fn) fn();
  };
  switch (row(state(now)).click) {
    case Click::pair:
      call(actions.pair);
      break;
    case Click::forgetThenPair:
      // Pairing starts even when forgetting failed: the card then shows "attention".
      call(actions.forgetToken);
      call(actions.pair);
      break;
    case Click::recheck:
      call(actions.recheck);
      break;
    case Click::nothing:
      break;
  }
}

}  // namespace corvane
