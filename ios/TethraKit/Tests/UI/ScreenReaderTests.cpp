// What a screen reader reaches of the kit's drawn views, asked through Qt's accessibility objects of the
// real widgets: views that only decorate or draw over others are not there at all, and a widget read as one
// element offers none of its children but keeps the presses of the buttons inside it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <vector>

#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKitUI/ChromaticWave.h"
#include "TethraKitUI/ResultCardViews.h"
#include "TethraKitUI/RodaziPointerView.h"
#include "TethraKitUI/ScreenReader.h"

namespace tethra::ui {
namespace {

KitImage still(int w, int h) {
  auto img = std::make_shared<DecodedImage>();
  img->width = w;
  img->height = h;
  img->rgba.assign(static_cast<size_t>(w) * h * 4, 255);
  return img;
}

// Every name a reader walking the tree down from `a` would hear.
QStringList heard(QAccessibleInterface* a) {
  QStringList out;
  for (int i = 0; i < a->childCount(); ++i) {
    QAccessibleInterface* c = a->child(i);
    if (!c) continue;
    if (!c->text(QAccessible::Name).isEmpty()) out << c->text(QAccessible::Name);
    out << heard(c);
  }
  return out;
}

TEST(ScreenReader, ViewsThatOnlyDrawOverOthersAreNotThereForAReader) {
  corvane::qttest::application();
  struct Case {
    const char* what;
    std::function<QWidget*(QWidget*)> make;
  };
  const std::vector<Case> cases{
      {"screen wave",
       [](QWidget* host) {
         return new ChromaticWave({{10, 10}, corvane::HostClock::now(), still(40, 30), 1.7}, nullptr, host);
       }},
      {"her pointer", [](QWidget* host) { return new RodaziPointerView(std::nullopt, nullptr, host); }},
      {"icon tile", [](QWidget* host) { return new ViewIconTileView({std::nullopt, ViewTone::accent, 28}, host); }},
  };
  for (const auto& c : cases) {
    QWidget host;
    host.resize(200, 120);
    auto* column = new QVBoxLayout(&host);
    auto* beside = new QLabel("Beside it", &host);
    column->addWidget(beside);
    QWidget* view = c.make(&host);
    view->setAccessibleName("Should not be read");
    view->setGeometry(0, 40, 120, 60);
    // Whatever someone puts inside it stays out of reach too.
    auto* inner = new QPushButton("Inner", view);
    inner->setGeometry(0, 0, 40, 20);
    host.show();
    corvane::qttest::settle();

    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(view);
    ASSERT_TRUE(a11y) << c.what;
    EXPECT_TRUE(a11y->state().invisible) << c.what;
    EXPECT_FALSE(a11y->state().focusable) << c.what;
    EXPECT_EQ(a11y->role(), QAccessible::NoRole) << c.what;
    EXPECT_TRUE(a11y->text(QAccessible::Name).isEmpty()) << c.what;
    EXPECT_TRUE(a11y->text(QAccessible::Description).isEmpty()) << c.what;
    EXPECT_EQ(a11y->childCount(), 0) << c.what;
    EXPECT_EQ(a11y->child(0), nullptr) << c.what;
    const QPoint onInner = inner->mapToGlobal(QPoint(5, 5));
    EXPECT_EQ(a11y->childAt(onInner.x(), onInner.y()), nullptr) << c.what;
    EXPECT_TRUE(a11y->actionInterface() == nullptr || a11y->actionInterface()->actionNames().isEmpty()) << c.what;

    // The widget holding it offers only what is beside it.
    QAccessibleInterface* parent = QAccessible::queryAccessibleInterface(&host);
    ASSERT_TRUE(parent) << c.what;
    ASSERT_EQ(parent->childCount(), 1) << c.what;
    EXPECT_EQ(parent->child(0)->object(), beside) << c.what;
    EXPECT_EQ(parent->indexOfChild(a11y), -1) << c.what;
    EXPECT_EQ(parent->indexOfChild(QAccessible::queryAccessibleInterface(beside)), 0) << c.what;
    EXPECT_EQ(heard(parent), QStringList{"Beside it"}) << c.what;
  }
}

// A row read as one element: its name stands for its texts, a press of it runs its own action, and the
// buttons inside it are its named actions.
TEST(ScreenReader, AWidgetReadAsOneKeepsThePressesInsideIt) {
  corvane::qttest::application();
  QWidget row;
  row.resize(240, 60);
  auto* column = new QVBoxLayout(&row);
  column->addWidget(new QLabel("Title", &row));
  auto* take = new QPushButton("Take", &row);
  take->setAccessibleName("Take control of this window");
  column->addWidget(take);
  auto* gone = new QPushButton("Gone", &row);
  gone->setAccessibleName("All her windows");
  gone->hide();
  int taps = 0, takes = 0;
  QObject::connect(take, &QPushButton::clicked, [&] { ++takes; });
  readAsOne(&row, [&] { ++taps; });
  row.setAccessibleName("Browser. Double tap to enlarge");
  row.show();
  corvane::qttest::settle();

  QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&row);
  ASSERT_TRUE(a11y);
  EXPECT_EQ(a11y->role(), QAccessible::Button);
  EXPECT_EQ(a11y->text(QAccessible::Name), "Browser. Double tap to enlarge");
  EXPECT_EQ(a11y->childCount(), 0);
  ASSERT_TRUE(a11y->actionInterface());
  const QStringList actions = a11y->actionInterface()->actionNames();
  EXPECT_TRUE(actions.contains(QAccessibleActionInterface::pressAction()));
  EXPECT_TRUE(actions.contains("Take control of this window"));
  EXPECT_FALSE(actions.contains("All her windows")) << "a hidden button is no action";
  a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(takes, 0);
  a11y->actionInterface()->doAction("Take control of this window");
  EXPECT_EQ(takes, 1);
  EXPECT_EQ(taps, 1);
  // The name follows the widget's.
  row.setAccessibleName("Browser. Double tap to shrink");
  EXPECT_EQ(a11y->text(QAccessible::Name), "Browser. Double tap to shrink");
}

}  // namespace
}  // namespace tethra::ui
