#include "CorvaneApp/Widget/WidgetLook.h"

#include <algorithm>

#include "CorvaneApp/Widget/FloatingWidgetModel.h"
#include "CorvaneApp/Widget/FrameSpring.h"

namespace corvane {

std::string WidgetLook::Tile::label() const { return app ? *app : "+" + std::to_string(overflow); }

std::string WidgetLook::appCount(std::size_t apps) {
  return std::to_string(apps) + " app" + (apps == 1 ? "" : "s");
}

WidgetLook WidgetLook::of(const FloatingWidgetModel& model) {
  WidgetLook look;
  const bool inControl = model.agentInControl.get();
  const bool waiting = inControl && model.agentWaiting.get();
  const bool holding = !model.agentHeldApps.get().empty();
  const bool open = model.isOpen.get();
  const bool expanded = model.isExpanded();
  const double notchWidth = model.notchWidth.get(), inset = model.topInset.get();
  const auto& summary = model.summary.get();

  look.rodaziOnTop = inControl || holding;
  look.compactWord = waiting     ? "Paused"
                     : inControl ? "Rodazi"
                     : holding   ? "Held"
                                 : appCount(summary.apps.size());
  look.title = model.title();
  look.tiles = summary.tiles(FloatingWidgetModel::tileLimit);
  const std::size_t stripCount = look.rodaziOnTop ? 2 : 3;
  look.stripApps.assign(look.tiles.shown.begin(),
                        look.tiles.shown.begin() + std::min(stripCount, look.tiles.shown.size()));

  look.foldedWidth = notchWidth > 0 ? notchWidth + foldedExtra : foldedWidthNoNotch;
  look.foldedHeight = inset > 0 ? inset : foldedHeightNoNotch;
  look.cardWidth = notchWidth > 0 ? std::max(notchWidth + cardExtra, cardLeast) : cardWidthNoNotch;
  look.expandedHeight = FloatingWidgetModel::height(model.layoutTiles()) + inset;
  look.stripGap = notchWidth > 0 ? notchWidth : noNotchGap;
  look.gradientHeight = expanded ? look.expandedHeight : inset > 0 ? inset * 3 : foldedGradientNoNotch;

  if (waiting) {
    look.block = Block::waiting;
    look.buttons = {{"Continue now", Action::continueNow, true, true, "Rodazi goes on at once, without waiting"},
                    {"Dismiss Rodazi", Action::takeOver, false, true, "Stops Rodazi and gives the Mac back to you"}};
  } else if (look.rodaziOnTop) {
    // The earlier systems' look, which this host draws, gives this button no hint.
    look.buttons = {{"Take over", Action::takeOver, true, true, std::nullopt}};
  } else {
    look.buttons = {{"Bring back", Action::bringBack, false, false, std::nullopt}};
  }

  // The grid is sized by the summary's tiles whether or not they are drawn yet.
  const int64_t rows = (look.tiles.count() + 1) / 2;
  look.gridHeight = double(std::max<int64_t>(rows, 1)) * tileSide + double(std::max<int64_t>(rows - 1, 0)) * tileGap;
  if (open && look.block == Block::grid) {
    auto slot = [](int64_t i) { return std::pair{double(i % 2) * tileStep, double(i / 2) * tileStep}; };
    int64_t i = 0;
    for (const auto& app : look.tiles.shown) {
      auto [x, y] = slot(i);
      look.gridTiles.push_back({app, 0, x, y, i});
      ++i;
    }
    if (look.tiles.overflow > 0) {
      auto [x, y] = slot(i);
      look.gridTiles.push_back({std::nullopt, look.tiles.overflow, x, y, i});
    }
  }
  look.stripOpacity = open && !expanded ? 1 : 0;
  look.cardOpacity = open && expanded ? 1 : 0;
  return look;
}

namespace {

// The share of a spring's motion done at `t` seconds (it may pass 1 while it overshoots), and
// whether it has come to rest.
std::pair<double, bool> tileProgress(const Spring& spring, double t) {
  const auto oscillator = spring.oscillator();
  if (!(t > 0)) return {0, false};
  const bool rest = oscillator.envelope(1, 0, t) < 0.001;
  return {rest ? 1 : oscillator.value(1, 0, t), rest};
}

}  // namespace

TileMotion::Frame TileMotion::entering(double since, double delay) {
  const auto [done, rest] = tileProgress(WidgetMotion::pop, since - delay);
  return {grownFrom + (1 - grownFrom) * done, std::clamp(done, 0.0, 1.0), rest};
}

TileMotion::Frame TileMotion::leaving(double since) {
  const auto [done, rest] = tileProgress(WidgetMotion::vanish, since);
  return {1 - (1 - shrunkTo) * done, 1 - std::clamp(done, 0.0, 1.0), rest};
}

}  // namespace corvane

namespace corvane {

std::string WidgetLook::Tile::identity() const { return app ? "app:" + *app : std::string("overflow"); }

// ---- Fades

void OpacityFade::follow(double target, const std::optional<WidgetAnimation>& animation, double now) {
  if (target == to_) return;
  if (!animation) {
    from_ = to_ = target;
    velocity_ = 0;
    running_ = false;
    return;
  }
  // Timed from when the change was made, however late it is seen: from where the running motion
  // was then, at its speed; a motion still waiting out its delay had not moved yet.
  const double start = std::min(now, animation->at);
  double from = value(start), velocity = 0;
  if (running_ && start - startedAt_ > delay_ && start - startedAt_ - delay_ < settling_)
    velocity = spring_.oscillator().velocity(to_ - from_, velocity_, start - startedAt_ - delay_);
  from_ = from;
  velocity_ = velocity;
  to_ = target;
  spring_ = animation->spring;
  startedAt_ = start;
  delay_ = animation->delay;
  const auto oscillator = spring_.oscillator();
  const double distance = to_ - from_, speed = velocity_;
  settling_ = settlingTime([&](double t) { return oscillator.envelope(distance, speed, t); }, oscillator.decayRate(),
                           restEpsilon);
  running_ = true;
}

double OpacityFade::position(double t) const {
  if (t <= 0) return from_;
  return from_ + spring_.oscillator().value(to_ - from_, velocity_, t);
}

double OpacityFade::value(double now) const {
  if (!running_) return to_;
  const double t = now - startedAt_ - delay_;
  if (t >= settling_) return to_;
  return std::clamp(position(t), 0.0, 1.0);
}

bool OpacityFade::moving(double now) const { return running_ && now - startedAt_ - delay_ < settling_; }

// ---- Numeric text

namespace {

bool rollIsDigit(char c) { return c >= '0' && c <= '9'; }

// The text cut where digits meet other characters.
std::vector<std::string> rollDigitRuns(std::string_view text) {
  std::vector<std::string> runs;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t j = i;
    while (j < text.size() && rollIsDigit(text[j]) == rollIsDigit(text[i])) ++j;
    runs.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return runs;
}

std::optional<long long> rollFirstNumber(std::string_view text) {
  for (const auto& run : rollDigitRuns(text))
    if (rollIsDigit(run.front())) return run.size() > 18 ? std::nullopt : std::optional<long long>(std::stoll(run));
  return std::nullopt;
}

}  // namespace

std::vector<NumericRoll::Run> NumericRoll::runs(std::string_view from, std::string_view to) {
  const auto a = rollDigitRuns(from), b = rollDigitRuns(to);
  std::vector<Run> out;
  bool sameShape = a.size() == b.size();
  for (std::size_t i = 0; sameShape && i < a.size(); ++i)
    sameShape = rollIsDigit(a[i].front()) == rollIsDigit(b[i].front());
  if (!sameShape) return {Run{std::string(from), std::string(to), false}};
  for (std::size_t i = 0; i < a.size(); ++i) {
    const bool digits = rollIsDigit(a[i].front());
    if (digits && a[i].size() == b[i].size()) {
      for (std::size_t k = 0; k < a[i].size(); ++k)
        out.push_back({a[i].substr(k, 1), b[i].substr(k, 1), a[i][k] != b[i][k]});
    } else {
      out.push_back({a[i], b[i], digits && a[i] != b[i]});
    }
  }
  // Neighbouring steady runs read as one.
  std::vector<Run> merged;
  for (auto& run : out) {
    if (!merged.empty() && merged.back().steady() && run.steady()) {
      merged.back().before += run.before;
      merged.back().after += run.after;
      merged.back().digits = false;
    } else {
      merged.push_back(std::move(run));
    }
  }
  return merged;
}

bool NumericRoll::countsUp(std::string_view from, std::string_view to) {
  const auto a = rollFirstNumber(from), b = rollFirstNumber(to);
  return !a || !b || *b >= *a;
}

double NumericRoll::progress(double now) const {
  const double t = now - startedAt - delay;
  if (!(t > 0)) return 0;
  if (done(now)) return 1;
  return spring.oscillator().value(1, 0, t);
}

bool NumericRoll::done(double now) const {
  const double t = now - startedAt - delay;
  const auto oscillator = spring.oscillator();
  return t > 0 && oscillator.envelope(1, 0, t) < OpacityFade::restEpsilon;
}

}  // namespace corvane
