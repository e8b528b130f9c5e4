#pragma once
// The switch-style toggle of the host window's rows: a capsule with a knob,
// green while on, its label hidden. A click flips it and reports the new
// value; what it shows afterwards is whatever the page sets from its model.
#include <QAbstractButton>

#include <functional>
#include <string>

namespace corvane {

class KitSwitch : public QAbstractButton {
 public:
  enum class Size { regular, small };
  KitSwitch(bool on, std::function<void(bool)> onFlip, Size size = Size::regular, QWidget* parent = nullptr);
  // The text that names this switch's state in its model; the page builds a
  // new switch whenever it changes.
  void setIdentity(std::string identity) { identity_ = std::move(identity); }
  const std::string& identity() const { return identity_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Size size_;
  std::string identity_;
};

}  // namespace corvane
