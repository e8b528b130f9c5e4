#pragma once
// The stand-in Mac's System Settings window for one privacy list (Full Disk
// Access): the list's name, the host's row with the owner's switch, and while the
// switch says other than what the running host has, that the change comes when
// the host quits and reopens, as on a Mac.
#include <QWidget>

#include "CorvaneApp/Shell/ShellView.h"

class QLabel;

namespace corvane {

class KitSwitch;

class PrivacySettingsWindow : public QWidget {
 public:
  static constexpr int width = 460, height = 210;
  static constexpr const char* settingsTitle = "System Settings";
  static constexpr const char* explanation = "These apps may read every file on this Mac.";
  // Shown while the switch differs from what the running app has: a Mac changes it at the app's next start.
  static constexpr const char* takesEffect = "The change takes effect when the app quits and reopens.";

  explicit PrivacySettingsWindow(PrivacySettingsPage page, QWidget* parent = nullptr);

  // For tests: the switch and the line under the list.
  KitSwitch* appSwitch() const { return switch_; }
  QLabel* note() const { return note_; }
  bool isOn() const { return page_.on; }

 private:
  void flip(bool on);
  void placeSwitch();

  PrivacySettingsPage page_;
  QWidget* row_ = nullptr;
  KitSwitch* switch_ = nullptr;
  QLabel* note_ = nullptr;
};

}  // namespace corvane
