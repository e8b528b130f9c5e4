#pragma once
// The keeper of one Mac window that was fitted to the viewers' screens and
// must be given back later. This holds what the tab list reads of it: whether
// the window keeps its own shape, the narrowest width it accepts and whether
// its width cannot change, all under the adapter's own lock. Moving, sizing
// and restoring the window join it with the window-control work.
#include <optional>

#include "CorvaneCore/Box.h"

namespace corvane {

class WindowAdapter {
 public:
  struct Shape {
    bool ownShape = false;
    std::optional<double> minimumWidth;  // points
    bool widthFixed = false;
    bool operator==(const Shape&) const = default;
  };

  WindowAdapter() = default;
  explicit WindowAdapter(Shape shape) : shape_(shape) {}
  WindowAdapter(const WindowAdapter&) = delete;
  WindowAdapter& operator=(const WindowAdapter&) = delete;

  Shape shape() const { return shape_.get(); }
  void setShape(Shape shape) { shape_.set(shape); }

 private:
  Box<Shape> shape_;
};

}  // namespace corvane
