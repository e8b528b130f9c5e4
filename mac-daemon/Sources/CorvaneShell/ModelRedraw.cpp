#include "CorvaneShell/ModelRedraw.h"

#include <QTimer>

namespace corvane {

ModelRedraw::ModelRedraw(QObject* owner, std::vector<std::shared_ptr<ObservationRegistrar>> registrars,
                         std::function<void()> draw)
    : owner_(owner), registrars_(std::move(registrars)), draw_(std::move(draw)) {}

void ModelRedraw::drawNow() {
  pending_ = false;
  watches_.clear();
  // Every model's registrar notes what the drawing read of it; the drawing runs once, inside all of them.
  std::function<void()> run = [this] { draw_(); };
  for (auto it = registrars_.rbegin(); it != registrars_.rend(); ++it) {
    auto registrar = *it;
    std::function<void()> inner = run;
    run = [this, registrar, inner] { watches_.push_back(registrar->track(inner, [this] { changed(); })); };
  }
  run();
}

void ModelRedraw::changed() {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, owner_, [this] {
    if (pending_) drawNow();
  });
}

}  // namespace corvane
