#include "CorvaneCore/Auto/AutoModeEdges.h"

namespace corvane {

AutoModeEdges::Noted AutoModeEdges::noting(int64_t tab, bool acts) const {
  Noted out{*this, std::nullopt};
  if (acts == isAuto(tab)) return out;
  if (acts) {
    out.book.autoTabs.insert(tab);
    out.edge = AutoModeEdge::entered;
  } else {
    out.book.autoTabs.erase(tab);
    out.edge = AutoModeEdge::left;
  }
  return out;
}

AutoModeEdges AutoModeEdges::forget(int64_t tab) const {
  AutoModeEdges out = *this;
  out.autoTabs.erase(tab);
  return out;
}

}  // namespace corvane
