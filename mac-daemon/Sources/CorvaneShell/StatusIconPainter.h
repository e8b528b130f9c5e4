#pragma once
// Paints the menu-bar icon: the logo of a state with its erased corner and,
// since a tray takes no view over its icon, the coloured dot painted into the
// same image at its hole. The one routine serves the tray and the tests.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSize>

#include "CorvaneApp/Shell/StatusDot.h"
#include "CorvaneApp/Shell/StatusSymbol.h"

namespace corvane::StatusIconPainter {

// The image of `logo` in `ink`, with `dot` over its hole when the dot shows,
// fitted into `pixels` (kept in proportion, centred) on a transparent ground.
QImage render(const StatusSymbol::Logo& logo, const StatusDot& dot, const QColor& ink, QSize pixels);
// The logo alone at `scale` pixels a point (30 × 16 points).
QImage logo(const StatusSymbol::Logo& logo, const QColor& ink, double scale);
// The tray's icon: square renderings at the usual tray sizes.
QIcon trayIcon(const StatusSymbol::Logo& logo, const StatusDot& dot, const QColor& ink);

}  // namespace corvane::StatusIconPainter
