#pragma once
// The screen wave on Qt: stills of a screen through QScreen, and the overlay
// window that shows the wave over one. Both are driven from the kit's thread
// and do their work on Qt's. On X11 a still of the root window cannot leave
// this app's own windows out, so the orb shows in its own still there.
#include <QPointer>
#include <memory>

#include "RodaziMac/WaveController.h"

namespace corvane {
class QtDisplayLink;
}

class QObject;
class QWidget;

namespace rodazi {

// Made on Qt's thread; `anchor` lives there for as long as the app runs.
std::shared_ptr<platform::ScreenCapture> makeQtScreenCapture(QObject* anchor);
// The overlay, kept just below `panel`, showing the kit's wave view redrawn from `link`.
std::shared_ptr<WaveOverlay> makeQtWaveOverlay(QWidget* panel, std::shared_ptr<corvane::QtDisplayLink> link);

}  // namespace rodazi
