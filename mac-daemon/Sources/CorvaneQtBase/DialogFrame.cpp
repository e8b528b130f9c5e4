#include "CorvaneQtBase/DialogFrame.h"

#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>

#include <algorithm>

namespace corvane::DialogFrame {

namespace {

// A line around the dialog, over its edge, that takes no clicks: without the window manager's frame a
// light box on a light desktop would have no edge.
class Outline final : public QWidget {
 public:
  static constexpr const char* name = "dialogOutline";
  explicit Outline(QWidget* dialog) : QWidget(dialog) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(name);
    dialog->installEventFilter(this);
    setGeometry(dialog->rect());
    raise();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
      setGeometry(parentWidget()->rect());
      raise();
    }
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QColor(0, 0, 0, 110));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

}  // namespace

void dress(QWidget* dialog) {
  const Qt::WindowFlags kept = dialog->windowFlags() & ~(Qt::WindowType_Mask | Qt::WindowMinMaxButtonsHint |
                                                         Qt::WindowContextHelpButtonHint | Qt::WindowSystemMenuHint |
                                                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  dialog->setWindowFlags(kept | Qt::Dialog | Qt::FramelessWindowHint);
  // Found by its name: a class without its own meta-object is any widget to findChild.
  if (!dialog->findChild<QWidget*>(Outline::name, Qt::FindDirectChildrenOnly)) new Outline(dialog);
}

void fit(QMessageBox* box) { dress(box); }

void fit(QDialog* dialog, int width) {
  dress(dialog);
  auto* layout = dialog->layout();
  if (!layout) return;
  layout->activate();
  width = std::max(width, layout->totalMinimumSize().width());
  // A top-level window does not ask its layout for the height of wrapped texts at its width: given here.
  const int height = dialog->hasHeightForWidth() ? dialog->heightForWidth(width) : layout->totalSizeHint().height();
  dialog->setFixedSize(width, std::max(height, layout->totalMinimumSize().height()));
}

}  // namespace corvane::DialogFrame
