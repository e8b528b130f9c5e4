#pragma once
// The platform's general pasteboard over the toolkit's clipboard: plain text
// only, which is what the cards copy. On the GUI thread.
#include <memory>

#include "platform/Pasteboard.h"

namespace tethra::ui {

std::shared_ptr<platform::Pasteboard> makeQtPasteboard();

}  // namespace tethra::ui
