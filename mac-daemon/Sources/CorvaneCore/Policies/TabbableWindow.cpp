#include "CorvaneCore/Policies/TabbableWindow.h"

namespace corvane {

bool TabbableWindow::accepts(const Traits& traits, bool isFilePanel) {
  if (traits.subrole == standardSubrole) return true;
  if (traits.role != windowRole) return false;
  if (traits.subrole != dialogSubrole) return false;
  if (isFilePanel) return false;
  return traits.width >= dialogMinWidth && traits.height >= dialogMinHeight;
}

}  // namespace corvane
