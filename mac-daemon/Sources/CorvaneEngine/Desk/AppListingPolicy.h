#pragma once
// The app list's rule, asked about a running app of the workspace.
#include "CorvaneCore/Policies/AppListing.h"
#include "platform/Workspace.h"

namespace corvane {

inline AppListing::Policy listingPolicy(platform::ActivationPolicy policy) {
  switch (policy) {
    case platform::ActivationPolicy::regular: return AppListing::Policy::regular;
    case platform::ActivationPolicy::accessory: return AppListing::Policy::accessory;
    case platform::ActivationPolicy::prohibited: break;
  }
  return AppListing::Policy::prohibited;
}

// Whether devices see the app in their app list.
inline bool listsApp(const platform::RunningApplication& app, bool hasWindows) {
  return AppListing::lists(listingPolicy(app.activationPolicy), hasWindows);
}

// Whether a device may quit the app.
inline bool quitsApp(const platform::RunningApplication& app, bool hasWindows) {
  return AppListing::quits(listingPolicy(app.activationPolicy), hasWindows);
}

}  // namespace corvane
