// A small Qt application for the desktop tests: one window with a text
// field, a password field, a button, a label that counts the presses, a menu
// bar (File with a submenu and Quit, Edit) and a context menu on the window.
// It exposes its tree over AT-SPI (run it with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
// or on a desktop whose accessibility is on).
//
//   ax-test-app [--caption T] [--deep N] [--many N] [--x X --y Y]
//
// --deep N nests N groups below the controls (a deep tree); --many N adds N
// labels in a grid (a wide tree, for the walk benchmark).
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QGridLayout>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

class Window : public QMainWindow {
 public:
  Window() {
    context_ = new QMenu(this);
    context_->addAction("Copy");
    context_->addAction("Paste");
  }

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override { context_->popup(e->globalPos()); }

 private:
  QMenu* context_ = nullptr;
};

int intArg(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  return fallback;
}
QString textArg(int argc, char** argv, const char* name, const char* fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return QString::fromUtf8(argv[i + 1]);
  return QString::fromUtf8(fallback);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("ax-test-app");
  const int deep = intArg(argc, argv, "--deep", 0);
  const int many = intArg(argc, argv, "--many", 0);

  Window window;
  window.setWindowTitle(textArg(argc, argv, "--caption", "AX Test App"));
  auto* central = new QWidget(&window);
  auto* layout = new QVBoxLayout(central);

  auto* field = new QLineEdit(central);
  field->setAccessibleName("Name");
  field->setPlaceholderText("Type here");
  layout->addWidget(field);

  auto* secret = new QLineEdit(central);
  secret->setAccessibleName("Password");
  secret->setEchoMode(QLineEdit::Password);
  secret->setText("hunter2");
  layout->addWidget(secret);

  auto* button = new QPushButton("Press Me", central);
  layout->addWidget(button);
  auto* count = new QLabel("Pressed 0", central);
  layout->addWidget(count);
  int presses = 0;
  QObject::connect(button, &QPushButton::clicked, [&] {
    ++presses;
    count->setText(QString("Pressed %1").arg(presses));
  });

  QWidget* parent = central;
  QVBoxLayout* into = layout;
  for (int i = 0; i < deep; ++i) {
    auto* group = new QGroupBox(QString("Level %1").arg(i + 1), parent);
    auto* inner = new QVBoxLayout(group);
    inner->setContentsMargins(1, 1, 1, 1);
    into->addWidget(group);
    parent = group;
    into = inner;
  }
  if (deep > 0) into->addWidget(new QLabel("Bottom", parent));

  if (many > 0) {
    auto* grid = new QWidget(central);
    auto* cells = new QGridLayout(grid);
    cells->setSpacing(0);
    const int columns = 25;
    for (int i = 0; i < many; ++i) cells->addWidget(new QLabel(QString("C%1").arg(i), grid), i / columns, i % columns);
    layout->addWidget(grid);
  }
  window.setCentralWidget(central);

  auto* file = window.menuBar()->addMenu("File");
  file->addAction("Open…");
  auto* recent = file->addMenu("Recent");
  recent->addAction("First");
  recent->addAction("Second");
  file->addSeparator();
  auto* quit = file->addAction("Quit");
  quit->setShortcut(QKeySequence("Ctrl+Q"));
  QObject::connect(quit, &QAction::triggered, &app, &QApplication::quit);
  auto* edit = window.menuBar()->addMenu("Edit");
  edit->addAction("Undo");
  edit->addAction("Redo");

  window.resize(480, many > 0 ? 720 : 360);
  if (intArg(argc, argv, "--x", -1) >= 0) window.move(intArg(argc, argv, "--x", 0), intArg(argc, argv, "--y", 0));
  window.show();
  std::fprintf(stdout, "ready\n");
  std::fflush(stdout);
  return app.exec();
}
