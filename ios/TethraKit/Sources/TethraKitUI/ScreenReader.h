#pragma once

#include <functional>

class QString;
class QWidget;

// How screen readers meet the kit's drawn views. Qt gives every child widget an accessible object of its
// own and offers no plain switch to hide a view or to read a row as one item, so these mark a widget and a
// small accessibility factory answers for it. Mark a widget before anything asks for its accessible object
// (right after it is made): an object once handed out is kept for the widget's life.
namespace tethra::ui {

// A view that only decorates or draws over other content: readers neither stop on it nor reach anything
// inside it, and the widget holding it does not offer it among its children.
void hideFromScreenReaders(QWidget* widget);

// A heading: one element with the heading role, named by the widget's accessible name.
void markHeading(QWidget* widget);

// One element whose children are not offered: its name is the widget's accessible name (set it to the
// row's spoken text, and keep it up to date). A button keeps its press; `activate`, when given, is what a
// reader's press runs on another widget, which then reads as a button (while `pressableNow`, when given,
// says a press does something; as plain text otherwise). Buttons inside stay reachable as the element's
// named actions, so nothing a finger can do is lost to a reader.
void readAsOne(QWidget* widget, std::function<void()> activate = {}, std::function<bool()> pressableNow = {});

// A child of an element read as one that stays readable on its own while it is shown (selectable text
// inside a row that is otherwise one item): the element offers it as its child, and it reads as Qt has it.
void keepReadable(QWidget* child);

// The spoken value of an element read as one (an empty text: none).
void setSpokenValue(QWidget* widget, const QString& value);

}  // namespace tethra::ui
