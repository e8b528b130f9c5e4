#include "TethraKitUI/ScreenReader.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QWidget>

#include <mutex>
#include <utility>
#include <vector>

namespace tethra::ui {

namespace {

constexpr const char* formProperty = "vornReaderForm";
constexpr const char* valueProperty = "vornSpokenValue";
constexpr const char* activateName = "vornReaderActivate";
constexpr const char* keptProperty = "vornReaderKept";

enum class Form { none, hidden, heading, one };

Form formOf(const QObject* object) {
  const QVariant v = object ? object->property(formProperty) : QVariant();
  return v.isValid() ? static_cast<Form>(v.toInt()) : Form::none;
}

// What a reader's press runs on a widget that is not a button itself (a card tapped anywhere).
class Activate : public QObject {
 public:
  Activate(std::function<void()> run, std::function<bool()> now, QObject* parent)
      : QObject(parent), run(std::move(run)), now(std::move(now)) {
    setObjectName(activateName);
  }
  bool pressable() const { return run && (!now || now()); }
  std::function<void()> run;
  std::function<bool()> now;  // whether a press does anything at present (absent: always)
};

Activate* activateOf(const QWidget* widget) {
  for (QObject* child : widget->children())
    if (child->objectName() == activateName)
      if (auto* a = dynamic_cast<Activate*>(child)) return a;
  return nullptr;
}

// Nothing for a reader: invisible, no role, no name, and nothing inside it reachable through it (an empty
// name alone would still leave an unnamed object to stop on, and its children would still be read).
class HiddenInterface : public QAccessibleWidget {
 public:
  explicit HiddenInterface(QWidget* w) : QAccessibleWidget(w, QAccessible::NoRole) {}
  QAccessible::State state() const override {
    auto s = QAccessibleWidget::state();
    s.invisible = true;
    s.focusable = false;
    s.focused = false;
    return s;
  }
  QString text(QAccessible::Text) const override { return {}; }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QStringList actionNames() const override { return {}; }
  void doAction(const QString&) override {}
};

// One element: the widget's accessible name and value, no children; its own press and the presses of the
// buttons inside it are its actions.
class OneElementInterface : public QAccessibleWidget {
 public:
  // A heading keeps its role; any other element is a button while a press does something, else text.
  OneElementInterface(QWidget* w, bool heading) : QAccessibleWidget(w), heading_(heading) {}
  QAccessible::Role role() const override {
    if (heading_) return QAccessible::Heading;
    return button() ? QAccessible::Button : QAccessible::StaticText;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return widget()->property(valueProperty).toString();
    return QAccessibleWidget::text(t);
  }
  // Only the parts kept readable, while shown.
  int childCount() const override { return static_cast<int>(kept().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto parts = kept();
    return index >= 0 && index < static_cast<int>(parts.size()) ? QAccessible::queryAccessibleInterface(parts[index])
                                                                 : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto parts = kept();
    for (size_t i = 0; i < parts.size(); ++i)
      if (child && child->object() == parts[i]) return static_cast<int>(i);
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (QWidget* part : kept())
      if (QRect(part->mapToGlobal(QPoint(0, 0)), part->size()).contains(x, y))
        return QAccessible::queryAccessibleInterface(part);
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }

  QStringList actionNames() const override {
    QStringList names;
    if (pressable()) names << pressAction();
    for (const QString& name : QAccessibleWidget::actionNames())
      if (!names.contains(name)) names << name;
    for (auto* b : innerButtons())
      if (!names.contains(b->accessibleName())) names << b->accessibleName();
    return names;
  }
  void doAction(const QString& name) override {
    if (name == pressAction() && pressable()) {
      if (auto* b = qobject_cast<QAbstractButton*>(widget())) b->click();
      else if (auto* a = activateOf(widget()); a && a->pressable()) a->run();
      return;
    }
    for (auto* b : innerButtons())
      if (b->accessibleName() == name) return b->click();
    QAccessibleWidget::doAction(name);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  bool button() const {
    if (qobject_cast<QAbstractButton*>(widget())) return true;
    const Activate* a = activateOf(widget());
    return a && a->pressable();
  }
  bool pressable() const { return widget()->isEnabled() && button(); }
  // The buttons a finger could press inside the element: shown, enabled and named.
  std::vector<QAbstractButton*> innerButtons() const {
    std::vector<QAbstractButton*> out;
    for (auto* b : widget()->findChildren<QAbstractButton*>())
      if (b->isVisibleTo(widget()) && b->isEnabled() && !b->accessibleName().isEmpty() && formOf(b) != Form::hidden)
        out.push_back(b);
    return out;
  }

  std::vector<QWidget*> kept() const {
    std::vector<QWidget*> out;
    for (QObject* o : widget()->children())
      if (auto* w = qobject_cast<QWidget*>(o); w && w->property(keptProperty).toBool() && w->isVisibleTo(widget()))
        out.push_back(w);
    return out;
  }

  bool heading_;
};

// Every other plain widget: Qt's own, except that a hidden child is not among its children.
class SkipsHiddenInterface : public QAccessibleWidget {
 public:
  explicit SkipsHiddenInterface(QWidget* w) : QAccessibleWidget(w) {}
  int childCount() const override { return static_cast<int>(offered().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto list = offered();
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(index)] : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto list = offered();
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == child) return static_cast<int>(i);
    return -1;
  }

 private:
  std::vector<QAccessibleInterface*> offered() const {
    std::vector<QAccessibleInterface*> out;
    const int n = QAccessibleWidget::childCount();
    for (int i = 0; i < n; ++i)
      if (QAccessibleInterface* c = QAccessibleWidget::child(i); c && formOf(c->object()) != Form::hidden)
        out.push_back(c);
    return out;
  }
};

QAccessibleInterface* readerInterface(const QString& className, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  switch (formOf(widget)) {
    case Form::hidden:
      return new HiddenInterface(widget);
    case Form::heading:
      return new OneElementInterface(widget, true);
    case Form::one:
      return new OneElementInterface(widget, false);
    case Form::none:
      break;
  }
  // Asked for a plain widget only once no class of its own had an answer: the same object Qt makes.
  if (className == QLatin1String("QWidget")) return new SkipsHiddenInterface(widget);
  return nullptr;
}

void mark(QWidget* widget, Form form) {
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(readerInterface); });
  widget->setProperty(formProperty, static_cast<int>(form));
}

}  // namespace

void hideFromScreenReaders(QWidget* widget) { mark(widget, Form::hidden); }

void markHeading(QWidget* widget) { mark(widget, Form::heading); }

void readAsOne(QWidget* widget, std::function<void()> activate, std::function<bool()> pressableNow) {
  if (activate) {
    if (Activate* a = activateOf(widget)) {
      a->run = std::move(activate);
      a->now = std::move(pressableNow);
    } else {
      new Activate(std::move(activate), std::move(pressableNow), widget);
    }
  }
  mark(widget, Form::one);
}

void keepReadable(QWidget* child) { child->setProperty(keptProperty, true); }

void setSpokenValue(QWidget* widget, const QString& value) { widget->setProperty(valueProperty, value); }

}  // namespace tethra::ui
