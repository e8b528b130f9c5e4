#pragma once
// How a dialog of the host or of the assistant sits on a desktop with a
// window manager: as an alert, without the manager's title bar (whose
// minimise and maximise a dialog has no use for, and which cuts a long title
// short), its title the heading inside, a thin outline around it, and its
// wrapped texts laid out at the width they are given, its buttons below them.
class QDialog;
class QMessageBox;
class QWidget;

namespace corvane::DialogFrame {

// An alert's window: no title bar of the window manager's, an outline of its own. Call before it shows.
void dress(QWidget* dialog);
// Dresses a message box; call once its texts and buttons are set.
void fit(QMessageBox* box);
// Dresses a dialog whose layout holds wrapped texts and sizes it to `width` (or wider, where its row
// of buttons needs more), as tall as its texts need at that width.
void fit(QDialog* dialog, int width);

}  // namespace corvane::DialogFrame
