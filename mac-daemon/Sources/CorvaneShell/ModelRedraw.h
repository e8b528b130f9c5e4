#pragma once
// Draws part of a view again whenever a model value it read changes: the
// drawing runs tracked, and the first change of what it read asks for one
// more drawing on the next turn of the event loop, so a burst of changes (a
// whole refresh of the model) draws once, and a button that changed the model
// is never deleted inside its own click.
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "CorvaneCore/Observed.h"

namespace corvane {

class ModelRedraw {
 public:
  // `owner` bounds the life of the pending drawing; `registrars` are the models read.
  ModelRedraw(QObject* owner, std::vector<std::shared_ptr<ObservationRegistrar>> registrars,
              std::function<void()> draw);
  // Draws now and tracks what the drawing read.
  void drawNow();
  bool pending() const { return pending_; }

 private:
  void changed();

  QObject* owner_;
  std::vector<std::shared_ptr<ObservationRegistrar>> registrars_;
  std::function<void()> draw_;
  std::vector<ObservationRegistrar::Observation> watches_;
  bool pending_ = false;
};

}  // namespace corvane
