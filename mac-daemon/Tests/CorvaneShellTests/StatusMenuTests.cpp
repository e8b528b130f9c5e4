#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "CorvaneApp/Shell/StatusMenu.h"
#include "CorvaneApp/Shell/TerminalMenuModel.h"
#include "CorvaneShell/MenuBarHint.h"
#include "CorvaneShell/TrayShell.h"
#include "ShellFixture.h"

namespace corvane::statusmenutest {

std::vector<std::string> titles(QMenu& menu, bool visibleOnly = true) {
  std::vector<std::string> out;
  for (QAction* a : menu.actions())
    if (!visibleOnly || a->isVisible()) out.push_back(a->isSeparator() ? "—" : a->text().toStdString());
  return out;
}

QAction* find(QMenu& menu, const std::string& title) {
  for (QAction* a : menu.actions())
    if (a->text().toStdString() == title) return a;
  return nullptr;
}

void open(QMenu& menu) { emit menu.aboutToShow(); }

struct Counts {
  int open = 0, copy = 0, quit = 0, checks = 0;
  std::vector<TerminalMenuEntry> terminal;
};

StatusMenuActions actionsFor(Counts& counts, std::vector<std::string>& devices,
                             std::vector<TerminalMenuEntry>& terminal) {
  StatusMenuActions a;
  a.openDashboard = [&] { ++counts.open; };
  a.copyLink = [&] { ++counts.copy; };
  a.checkForUpdates = [&] { ++counts.checks; };
  a.quit = [&] { ++counts.quit; };
  a.deviceLines = [&] { return devices; };
  a.terminalEntries = [&] { return terminal; };
  a.terminalAction = [&](const TerminalMenuEntry& e) { counts.terminal.push_back(e); };
  return a;
}

TEST(StatusMenu, EntriesTextsKeysAndStatesInTheirOrder) {
  shelltest::application();
  StatusMenu model;
  model.version = StatusMenu::versionLabel("0.1", "1");
  Counts counts;
  std::vector<std::string> devices;
  std::vector<TerminalMenuEntry> terminal;
  TrayShell shell(nullptr);
  shell.installStatusItem(model, actionsFor(counts, devices, terminal));
  QMenu& menu = *shell.menu();
  const std::vector<std::string> expected{
      "Starting…", "No devices connected", "Wendrel Host 0.1 (1)", "—", "Open Vorn Host", "Copy pairing link", "—",
      "Check for updates…", "Install updates automatically", "—", "Open at login", "—", "Terminal", "—",
      "Quit Vorn Host"};
  EXPECT_EQ(titles(menu), expected);
  // Hidden until there is something to say: the setup line, its separator and the pending update.
  EXPECT_EQ(titles(menu, false).size(), expected.size() + 3);
  for (const char* disabled : {"Starting…", "No devices connected", "Wendrel Host 0.1 (1)"})
    EXPECT_FALSE(find(menu, disabled)->isEnabled()) << disabled;
  EXPECT_TRUE(find(menu, "Open Vorn Host")->isEnabled());
  EXPECT_EQ(find(menu, "Open Vorn Host")->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(find(menu, "Quit Vorn Host")->shortcut(), QKeySequence("Ctrl+Q"));
  EXPECT_TRUE(find(menu, "Open at login")->isCheckable());
  EXPECT_FALSE(find(menu, "Open at login")->isChecked());
  EXPECT_TRUE(find(menu, "Install updates automatically")->isCheckable());
  ASSERT_TRUE(find(menu, "Terminal")->menu());

  // The state changes: the setup line shows on top, the update line under the version, the check marks follow.
  model.setupSignal = "Setup needed: Accessibility";
  model.updatePending = true;
  model.autoUpdates = true;
  model.statusTitle = StatusMenu::summary(EngineStatus(1, "Screen", 1512, 982));
  shell.refresh(model);
  const auto now = titles(menu);
  ASSERT_GE(now.size(), 8u);
  EXPECT_EQ(now[0], "Setup needed: Accessibility");
  EXPECT_EQ(now[1], "—");
  EXPECT_EQ(now[2], "1 device · Screen · 1512×982");
  EXPECT_EQ(now[5], std::string(StatusMenu::updateReady));
  EXPECT_FALSE(find(menu, std::string(StatusMenu::updateReady))->isEnabled());
  EXPECT_TRUE(find(menu, "Install updates automatically")->isChecked());

  // Entries reach their actions; the setup line opens the host window like "Open Vorn Host".
  find(menu, "Open Vorn Host")->trigger();
  find(menu, "Setup needed: Accessibility")->trigger();
  find(menu, "Copy pairing link")->trigger();
  find(menu, "Check for updates…")->trigger();
  find(menu, "Quit Vorn Host")->trigger();
  // No automatic updates or login item here: those entries do nothing.
  find(menu, "Open at login")->trigger();
  EXPECT_EQ(counts.open, 2);
  EXPECT_EQ(counts.copy, 1);
  EXPECT_EQ(counts.checks, 1);
  EXPECT_EQ(counts.quit, 1);
}

TEST(StatusMenu, SummaryOfTheEnginesStatus) {
  struct Case {
    EngineStatus status;
    std::string line;
  } cases[] = {
      {EngineStatus(0, "Screen", 1512, 982), "Waiting for a device"},
      {EngineStatus(1, "Screen", 1512, 982), "1 device · Screen · 1512×982"},
      {EngineStatus(2, "Safari", 1000, 640), "2 devices · Safari · 1000×640"},
      // Connected with nothing streamed (after a restart, or once the front tab closed): no 0 × 0 screen.
      {EngineStatus(1, "Screen", 0, 0), "1 device"},
      {EngineStatus(3, "Browser · aba 3/3", 0, 0), "3 devices"},
      {EngineStatus(1, "Screen", 1512, 0), "1 device"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusMenu::summary(c.status), c.line);
  EXPECT_EQ(StatusMenu::versionLabel("", "7"), "Wendrel Host ? (7)");
}

TEST(StatusMenu, DeviceLinesAreRebuiltAtEveryOpeningUnderTheHeader) {
  shelltest::application();
  StatusMenu model;
  Counts counts;
  std::vector<std::string> devices{"iPad · streaming · Wi‑Fi", "iPhone · app open · Tailscale"};
  std::vector<TerminalMenuEntry> terminal;
  TrayShell shell(nullptr);
  shell.installStatusItem(model, actionsFor(counts, devices, terminal));
  QMenu& menu = *shell.menu();
  for (int opening = 0; opening < 2; ++opening) {
    open(menu);
    const auto now = titles(menu);
    ASSERT_GE(now.size(), 4u);
    EXPECT_EQ(now[1], "Connected devices");
    // One level in under the header.
    EXPECT_EQ(now[2], TrayShell::deviceIndent + devices[0]);
    EXPECT_EQ(now[3], TrayShell::deviceIndent + devices[1]);
    EXPECT_EQ(now[4], "Wendrel Host ? (?)");
    int tagged = 0;
    for (QAction* a : menu.actions()) tagged += a->data().toInt() == StatusMenu::deviceTag;
    EXPECT_EQ(tagged, 2);
  }
  devices.clear();
  open(menu);
  EXPECT_EQ(titles(menu)[1], "No devices connected");
  EXPECT_EQ(titles(menu)[2], "Wendrel Host ? (?)");

  // The lines come from the roster in the engine's order with each one's state and route.
  ConnectedDevice driving{"a", "iPad", ConnectedDevice::Route::network, true};
  ConnectedDevice watching{"b", "iPhone", ConnectedDevice::Route::network, false};
  const auto lines = StatusMenu::deviceLines({driving, watching}, true);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], driving.menuTitle(true));
  EXPECT_NE(lines[0].find("streaming"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("app open"), std::string::npos) << lines[1];
}

TEST(StatusMenu, TerminalSubmenuInItsFourStates) {
  shelltest::application();
  using Session = TerminalMenuEngine::Session;
  TerminalMenuEngine none{true, {}};
  TerminalMenuEngine some{true, {Session{"vorn-1", "zsh", {"iPad", "iPhone"}}, Session{"vorn-2", "top", {}}}};
  TerminalMenuEngine unavailable{false, {}};
  struct Case {
    const char* name;
    std::optional<TerminalMenuEngine> engine;
    bool enabled;
    std::vector<std::string> titles;
    bool firstEnabled;
  } cases[] = {
      {"no engine", std::nullopt, true, {"Terminal is not available in this build"}, false},
      {"not in this build", unavailable, true, {"Terminal is not available in this build"}, false},
      {"switched off", some, false, {"Turn on Terminal in Wendrel Host › Settings"}, false},
      {"no sessions", none, true, {"New terminal session"}, true},
      {"two sessions",
       some,
       true,
       {"New terminal session", "—", "vorn-1 · zsh · iPad, iPhone", "vorn-2 · top · no one", "—", "Close all sessions"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatusMenu model;
    Counts counts;
    std::vector<std::string> devices;
    std::vector<TerminalMenuEntry> terminal = TerminalMenuModel::entries(c.engine, c.enabled);
    TrayShell shell(nullptr);
    shell.installStatusItem(model, actionsFor(counts, devices, terminal));
    QMenu& sub = *shell.terminalMenu();
    EXPECT_EQ(sub.title().toStdString(), "Terminal");
    // Rebuilt at each opening: twice leaves the same entries once.
    open(sub);
    open(sub);
    EXPECT_EQ(titles(sub), c.titles);
    EXPECT_EQ(sub.actions().front()->isEnabled(), c.firstEnabled);
    if (c.titles.size() > 1) {
      find(sub, "vorn-2 · top · no one")->trigger();
      find(sub, "Close all sessions")->trigger();
      find(sub, "New terminal session")->trigger();
      ASSERT_EQ(counts.terminal.size(), 3u);
      EXPECT_EQ(counts.terminal[0].action, TerminalMenuEntry::Action::show);
      EXPECT_EQ(counts.terminal[0].session, "vorn-2");
      EXPECT_EQ(counts.terminal[1].action, TerminalMenuEntry::Action::closeAll);
      EXPECT_EQ(counts.terminal[2].action, TerminalMenuEntry::Action::newSession);
    } else if (c.firstEnabled) {
      find(sub, "New terminal session")->trigger();
      ASSERT_EQ(counts.terminal.size(), 1u);
      EXPECT_EQ(counts.terminal[0].action, TerminalMenuEntry::Action::newSession);
    } else {
      // A disabled line does nothing.
      sub.actions().front()->trigger();
      EXPECT_TRUE(counts.terminal.empty());
    }
  }
}

TEST(StatusMenu, FirstRunHintClosesWithOkOrReturnAndSaysSoOnce) {
  shelltest::application();
  for (bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Return" : "OK");
    StatusMenu model;
    TrayShell shell(nullptr);
    int dismissed = 0;
    shell.showMenuBarHint([&] { ++dismissed; });
    shelltest::settle();
    ASSERT_TRUE(shell.hint());
    EXPECT_TRUE(shell.hintShown());
    MenuBarHint& hint = *shell.hint();
    EXPECT_EQ(hint.width(), MenuBarHint::hintWidth);
    EXPECT_EQ(hint.findChild<QLabel*>("title")->text().toStdString(), "Wendrel Host is up here");
    EXPECT_EQ(hint.findChild<QLabel*>("text")->text().toStdString(),
              "Click this icon any time to open Wendrel Host, copy the pairing link, or quit.");
    // Without a tray icon to hang under, it sits at the screen's top-right corner.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_GT(hint.x(), screen.center().x());
    EXPECT_LT(hint.y(), screen.center().y());
    if (byKey) {
      QTest::keyClick(&hint, Qt::Key_Return);
    } else {
      auto* ok = hint.findChild<QPushButton*>();
      ASSERT_TRUE(ok);
      EXPECT_EQ(ok->text().toStdString(), "OK");
      EXPECT_TRUE(ok->isDefault());
      ok->click();
    }
    shelltest::settle();
    EXPECT_FALSE(shell.hintShown());
    EXPECT_EQ(dismissed, 1);
  }
}

TEST(StatusMenu, TheHintSpeaksInTheSystemsTextStylesHangsByTheIconAndClosesWhenAnotherWindowIsTaken) {
  shelltest::application();
  int dismissed = 0;
  MenuBarHint hint([&] { ++dismissed; });
  // The title in the body style, semibold; the explanation in the callout style.
  const QFont title = hint.findChild<QLabel*>("title")->font(), text = hint.findChild<QLabel*>("text")->font();
  EXPECT_EQ(title.pixelSize(), 13);
  EXPECT_EQ(title.weight(), QFont::DemiBold);
  EXPECT_EQ(text.pixelSize(), 12);
  EXPECT_EQ(text.weight(), QFont::Normal);

  // Under an icon at the top of the screen; over one in a panel at its bottom, whole on the screen.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect top(screen.center().x(), screen.top(), 24, 24), bottom(screen.center().x(), screen.bottom() - 23, 24, 24);
  hint.placeAt(top);
  EXPECT_GE(hint.y(), top.bottom());
  hint.placeAt(bottom);
  EXPECT_LE(hint.y() + hint.frameGeometry().height(), bottom.top());
  EXPECT_GE(hint.y(), screen.top());

  // Transient: turning to another window closes it, and says so once.
  hint.show();
  hint.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&hint));
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  shelltest::settle();
  EXPECT_FALSE(hint.isVisible());
  EXPECT_EQ(dismissed, 1);
}

TEST(StatusMenu, UpdaterQuestionsAreWindowsWhoseButtonsAnswerOnce) {
  shelltest::application();
  TrayShell shell(nullptr);
  std::vector<std::size_t> answers;
  const UpdateQuestion question{"A new version is available", "Version 0.2 (7).",
                                {"Install Update", "Skip This Version", "Remind Me Later"}};
  auto buttonNamed = [&](const std::string& text) -> QPushButton* {
    for (auto* b : shell.updateQuestion()->findChildren<QPushButton*>())
      if (b->text().toStdString() == text) return b;
    return nullptr;
  };

  // Each button gives its index; the window goes once answered.
  for (std::size_t pick : {1u, 0u}) {
    shell.askUpdate(question, [&](std::size_t b) { answers.push_back(b); });
    shelltest::settle();
    ASSERT_TRUE(shell.updateQuestion());
    QMessageBox& box = *shell.updateQuestion();
    EXPECT_TRUE(box.isVisible());
    EXPECT_FALSE(box.isModal());
    EXPECT_EQ(box.text().toStdString(), "A new version is available");
    EXPECT_EQ(box.informativeText().toStdString(), "Version 0.2 (7).");
    ASSERT_TRUE(buttonNamed("Install Update"));
    EXPECT_TRUE(buttonNamed("Install Update")->isDefault());
    buttonNamed(question.buttons[pick])->click();
    shelltest::settle();
    EXPECT_FALSE(shell.updateQuestion());
  }
  EXPECT_EQ(answers, (std::vector<std::size_t>{1, 0}));

  // Closing the window answers as the last button.
  shell.askUpdate(question, [&](std::size_t b) { answers.push_back(b); });
  shelltest::settle();
  ASSERT_TRUE(shell.updateQuestion());
  shell.updateQuestion()->close();
  shelltest::settle();
  EXPECT_EQ(answers.back(), 2u);
  EXPECT_EQ(answers.size(), 3u);

  // Withdrawn, or replaced by a newer question: no answer from the old window.
  shell.askUpdate(question, [&](std::size_t b) { answers.push_back(100 + b); });
  shell.askUpdate(question, [&](std::size_t b) { answers.push_back(200 + b); });
  shelltest::settle();
  shell.withdrawUpdateQuestion();
  shelltest::settle();
  EXPECT_FALSE(shell.updateQuestion());
  EXPECT_EQ(answers.size(), 3u);
}

}  // namespace corvane::statusmenutest
