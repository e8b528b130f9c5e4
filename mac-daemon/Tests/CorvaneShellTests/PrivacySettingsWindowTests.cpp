// The stand-in Mac's privacy settings window on the offscreen platform: the host's row with
// the owner's switch, whose flips reach the stand-in, and the line that says a change comes with
// the host's next start, shown exactly while the switch differs from what the host has now.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "CorvaneShell/KitSwitch.h"
#include "CorvaneShell/PrivacySettingsWindow.h"
#include "CorvaneShell/TrayShell.h"
#include "ShellFixture.h"

namespace corvane::privacysettingstest {

using namespace shelltest;

TEST(PrivacySettingsWindow, TheSwitchReachesTheStandInAndTheNoteSaysWhenItTakesEffect) {
  struct Case {
    const char* name;
    bool on, inEffect;
  };
  const Case cases[] = {{"off, not granted", false, false}, {"on, granted", true, true}, {"on, from the next start", true, false}};
  application();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrayShell shell([](const std::string&) {});
    std::vector<bool> flips;
    shell.showPrivacySettings({.title = "Full Disk Access",
                               .appName = "Wendrel Host",
                               .on = c.on,
                               .inEffect = c.inEffect,
                               .setOn = [&](bool on) { flips.push_back(on); }});
    settle();
    auto* window = shell.privacySettings();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), PrivacySettingsWindow::settingsTitle);
    std::vector<std::string> texts;
    for (auto* label : window->findChildren<QLabel*>()) texts.push_back(label->text().toStdString());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Full Disk Access"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Wendrel Host"), texts.end());
    EXPECT_EQ(window->appSwitch()->isChecked(), c.on);
    EXPECT_EQ(window->note()->isVisible(), c.on != c.inEffect);

    // Each flip reaches the stand-in, and the window shows the switch as flipped.
    QTest::mouseClick(window->appSwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(flips, std::vector<bool>{!c.on});
    EXPECT_EQ(window->appSwitch()->isChecked(), !c.on);
    EXPECT_EQ(window->note()->isVisible(), !c.on != c.inEffect);
    QTest::mouseClick(window->appSwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(flips, (std::vector<bool>{!c.on, c.on}));
    EXPECT_EQ(window->note()->isVisible(), c.on != c.inEffect);
  }
}

}  // namespace corvane::privacysettingstest
