#pragma once
// The client's observable properties are the shared ones; what the client
// adds is its own change test for links: a link object, and a list of them,
// has no meaningful equality, so every assignment of one is announced.
#include <concepts>
#include <memory>
#include <vector>

#include "CorvaneCore/Observed.h"
#include "TethraKit/Links/MirrorLink.h"

namespace corvane {

template <class L>
  requires std::derived_from<L, tethra::MirrorLink>
struct ChangeTest<std::shared_ptr<L>> {
  static bool equal(const std::shared_ptr<L>&, const std::shared_ptr<L>&) { return false; }
};
template <class L>
  requires std::derived_from<L, tethra::MirrorLink>
struct ChangeTest<std::vector<std::shared_ptr<L>>> {
  static bool equal(const std::vector<std::shared_ptr<L>>&, const std::vector<std::shared_ptr<L>>&) { return false; }
};

}  // namespace corvane

namespace tethra {
using corvane::ChangeTest;
using corvane::ObservationRegistrar;
using corvane::Observed;
}  // namespace tethra
