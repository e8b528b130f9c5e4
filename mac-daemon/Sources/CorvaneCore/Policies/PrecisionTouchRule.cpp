#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>

#include "CorvaneCore/Policies/PrecisionTouch.h"

namespace corvane::PrecisionTouchRule {

namespace {

using platform::Point;
using platform::Rect;

double touchArea(const Rect& r) { return std::max(0.0, r.width) * std::max(0.0, r.height); }

// Distance from the point to the rectangle (0 inside it).
double touchDistance(Point p, const Rect& r) {
  const double dx = std::max({0.0, r.minX() - p.x, p.x - r.maxX()});
  const double dy = std::max({0.0, r.minY() - p.y, p.y - r.maxY()});
  return std::sqrt(dx * dx + dy * dy);
}

bool sameTouchElement(const PrecisionTouchReading& a, const PrecisionTouchReading& b) {
  if (a.identity && b.identity) return *a.identity == *b.identity;
  return a.frame == b.frame && a.role == b.role;
}

Decision touchVerdict(std::string reason, double confidence) {
  Decision d;
  d.confidence = confidence;
  d.reason = std::move(reason);
  return d;
}

// The aim grid of one call: the sample offsets (in standard deviations) of the 81 cells of one
// axis and their weights under the standard normal distribution.
struct AimGrid {
  std::array<double, gridCells> centre{};
  std::array<double, gridCells> weight{};

  AimGrid() {
    std::array<double, gridCells + 1> edge{};
    std::array<double, gridCells + 1> cdf{};
    for (int k = 0; k <= gridCells; ++k) {
      edge[k] = -spread + 2 * spread * k / gridCells;
      cdf[k] = (1 + std::erf(edge[k] / std::sqrt(2.0))) / 2;
    }
    for (int k = 0; k < gridCells; ++k) {
      centre[k] = (edge[k] + edge[k + 1]) / 2;
      weight[k] = cdf[k + 1] - cdf[k];
    }
  }
};

// Cells [first, last) of one axis whose sample positions lie in [lo, hi). The positions grow with
// the index, so the cells a rectangle covers on one axis are one run.
struct CellRun {
  int first = 0;
  int last = 0;
};

CellRun cellsWithin(const std::array<double, gridCells>& positions, double lo, double hi) {
  // Written as the containment test itself (lo <= p, p < hi), so a NaN edge matches no cell; the
  // positions never decrease, so each test splits them in two.
  const double* b = positions.data();
  const double* e = b + positions.size();
  const double* from = std::partition_point(b, e, [lo](double p) { return !(lo <= p); });
  const double* to = std::partition_point(from, e, [hi](double p) { return p < hi; });
  return {int(from - b), int(to - b)};
}

// The cells of one row not yet given to a target, as 81 bits in two words.
struct FreeRow {
  std::array<uint64_t, 2> bits{~uint64_t(0), (uint64_t(1) << (gridCells - 64)) - 1};
};

uint64_t runMask(int word, int first, int last) {
  const int lo = std::clamp(first - word * 64, 0, 64);
  const int hi = std::clamp(last - word * 64, 0, 64);
  if (hi <= lo) return 0;
  const uint64_t upTo = hi == 64 ? ~uint64_t(0) : (uint64_t(1) << hi) - 1;
  return upTo & ~((uint64_t(1) << lo) - 1);
}

}  // namespace

bool usable(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
         r.width > 0 && r.height > 0;
}

PrecisionTouchReading merging(const PrecisionTouchReading& a, const PrecisionTouchReading& b) {
  PrecisionTouchReading m;
  m.frame = a.frame;
  m.title = a.title ? a.title : b.title;
  m.role = a.role ? a.role : b.role;
  m.direct = a.direct || b.direct;
  m.hits = std::max<int64_t>(a.hits + b.hits, m.direct ? 1 : 0);
  m.treeOnly = a.treeOnly && b.treeOnly;
  m.identity = a.identity ? a.identity : b.identity;
  return m;
}

std::vector<PrecisionTouchReading> targets(Point point, double radius,
                                           const std::vector<PrecisionTouchReading>& readings, const Rect& bounds) {
  std::vector<PrecisionTouchReading> kept;
  if (!std::isfinite(radius) || radius < 0) return kept;
  for (const auto& r : readings) {
    if (!usable(r.frame) || !r.frame.intersects(bounds)) continue;
    // A NaN distance is not within the radius either.
    if (!(touchDistance(point, r.frame) <= radius)) continue;
    auto same = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return sameTouchElement(k, r); });
    if (same != kept.end()) {
      *same = merging(*same, r);
    } else {
      kept.push_back(r);
    }
  }
  return kept;
}

std::optional<std::size_t> receiver(Point point, const std::vector<PrecisionTouchReading>& targets) {
  std::optional<std::size_t> best;
  double bestArea = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!targets[i].frame.contains(point)) continue;
    const double a = touchArea(targets[i].frame);
    if (!best || a < bestArea) {
      best = i;
      bestArea = a;
    }
  }
  return best;
}

std::vector<double> aimMasses(Point point, double sigma, const std::vector<PrecisionTouchReading>& targets,
                              const Rect& bounds) {
  std::vector<double> masses(targets.size(), 0.0);
  if (!std::isfinite(sigma) || !(sigma > 0)) return masses;
  const AimGrid grid;
  std::array<double, gridCells> xs{}, ys{};
  for (int k = 0; k < gridCells; ++k) {
    xs[k] = point.x + sigma * grid.centre[k];
    ys[k] = point.y + sigma * grid.centre[k];
  }
  // Samples outside the tab do not count: the tab's cells are one run on each axis.
  const CellRun tabCols = cellsWithin(xs, bounds.minX(), bounds.maxX());
  const CellRun tabRows = cellsWithin(ys, bounds.minY(), bounds.maxY());
  // The weights are a product of the two axes' weights, so the tab's share is one too.
  auto axisShare = [&](CellRun run) {
    return std::accumulate(grid.weight.begin() + run.first, grid.weight.begin() + run.last, 0.0);
  };
  const double total = axisShare(tabCols) * axisShare(tabRows);
  if (!(total > 0)) return masses;

  // Each sample goes to its receiver: the smallest target containing it, the earliest on equal
  // areas. Giving the cells out in that order, each cell to the first target that covers it, gives
  // every cell its receiver while visiting each cell once, however many targets overlap.
  std::vector<std::size_t> order(targets.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return touchArea(targets[a].frame) < touchArea(targets[b].frame);
  });
  std::array<FreeRow, gridCells> free{};
  for (std::size_t t : order) {
    const Rect& f = targets[t].frame;
    CellRun cols = cellsWithin(xs, f.minX(), f.maxX());
    CellRun rows = cellsWithin(ys, f.minY(), f.maxY());
    cols = {std::max(cols.first, tabCols.first), std::min(cols.last, tabCols.last)};
    rows = {std::max(rows.first, tabRows.first), std::min(rows.last, tabRows.last)};
    if (cols.last <= cols.first || rows.last <= rows.first) continue;
    const std::array<uint64_t, 2> mask{runMask(0, cols.first, cols.last), runMask(1, cols.first, cols.last)};
    double mass = 0;
    for (int j = rows.first; j < rows.last; ++j) {
      double row = 0;
      for (int w = 0; w < 2; ++w) {
        uint64_t taken = free[j].bits[w] & mask[w];
        free[j].bits[w] &= ~taken;
        while (taken != 0) {
          row += grid.weight[w * 64 + std::countr_zero(taken)];
          taken &= taken - 1;
        }
      }
      mass += row * grid.weight[j];
    }
    masses[t] = mass / total;
  }
  return masses;
}

std::optional<PrecisionTouchKind> skippedKind(std::optional<std::size_t> receiver,
                                              const std::vector<Candidate>& candidates,
                                              const std::set<PrecisionTouchKind::Value>& skipped) {
  if (skipped.empty()) return std::nullopt;
  auto kindOf = [&](std::size_t i) { return PrecisionTouchKind::fromRole(candidates[i].reading.role); };
  if (receiver && *receiver < candidates.size() && skipped.contains(kindOf(*receiver))) return kindOf(*receiver);

  std::vector<std::size_t> relevant;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].probability >= relevantShare || (receiver && *receiver == i)) relevant.push_back(i);
  }
  std::stable_sort(relevant.begin(), relevant.end(),
                   [&](std::size_t a, std::size_t b) { return candidates[a].probability > candidates[b].probability; });
  std::vector<std::size_t> texts;
  if (skipped.contains(PrecisionTouchKind::text)) {
    for (std::size_t i : relevant) {
      if (kindOf(i) == PrecisionTouchKind::text) texts.push_back(i);
    }
  }
  std::optional<PrecisionTouchKind> first;
  for (std::size_t i : relevant) {
    const PrecisionTouchKind k = kindOf(i);
    std::optional<PrecisionTouchKind> noted;
    if (skipped.contains(k)) {
      noted = k;
    } else {
      const Rect& own = candidates[i].reading.frame;
      const bool holdsText = std::any_of(texts.begin(), texts.end(),
                                         [&](std::size_t t) { return own.contains(candidates[t].reading.frame); });
      if (!holdsText) return std::nullopt;
      noted = PrecisionTouchKind::text;
    }
    if (!first) first = noted;
  }
  return first;
}

double displayedSide(const Rect& rect, double displayScale) {
  return displayScale * std::min(rect.width, rect.height);
}

double magnification(const PrecisionTouchFinger& finger, const std::vector<Candidate>& candidates) {
  const double fingerNeed = std::max(regionSize.height / (2 * coverage * finger.sigma), minimumMagnification);
  std::optional<double> smallest;
  for (const auto& c : candidates) {
    if (!(c.probability >= relevantShare)) continue;
    const double side = displayedSide(c.reading.frame, finger.displayScale);
    if (!smallest || side < *smallest) smallest = side;
  }
  if (!smallest) return fingerNeed;
  const double s = *smallest < 1 ? 1 : *smallest;
  const double targetNeed = std::max(comfortableSize / s, minimumMagnification);
  return std::min(fingerNeed, targetNeed);
}

Rect region(Point point, const PrecisionTouchFinger& finger, const std::vector<Candidate>& candidates,
            const Rect& bounds) {
  const double m = magnification(finger, candidates);
  double h = regionSize.height / m / finger.displayScale;
  double w = h * regionSize.width / regionSize.height;
  const double f = std::min({1.0, bounds.width / w, bounds.height / h});
  w *= f;
  h *= f;
  const double x0 = std::min(bounds.maxX() - w, std::max(bounds.minX(), point.x - w / 2));
  const double y0 = std::min(bounds.maxY() - h, std::max(bounds.minY(), point.y - h / 2));
  return {x0, y0, w, h};
}

AXFrame normalized(const Rect& rect, const Rect& bounds) {
  auto share = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
  AXFrame a;
  a.width = share(rect.width / bounds.width);
  a.height = share(rect.height / bounds.height);
  // A position that is not a number would make the record unreadable; it counts as 0.
  auto place = [](double v, double room) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, room); };
  a.x = place((rect.minX() - bounds.minX()) / bounds.width, 1 - a.width);
  a.y = place((rect.minY() - bounds.minY()) / bounds.height, 1 - a.height);
  return a;
}

Decision decide(int64_t id, int64_t tab, double x, double y, Point point, const PrecisionTouchFinger& finger,
                const std::vector<PrecisionTouchReading>& readings, const Rect& bounds, int64_t streamWidth,
                int64_t streamHeight) {
  if (!finger.isValid() || !usable(bounds) || !std::isfinite(point.x) || !std::isfinite(point.y)) {
    return touchVerdict("invalid-geometry", 1);
  }
  const auto found = targets(point, finger.searchRadius(), readings, bounds);
  if (found.empty()) return touchVerdict("no-targets", 1);

  const auto masses = aimMasses(point, finger.macSigma(), found, bounds);
  const auto hit = receiver(point, found);
  double confidence = 0;
  if (hit) {
    confidence = masses[*hit];
  } else {
    confidence = 1 - std::accumulate(masses.begin(), masses.end(), 0.0);
  }
  confidence = std::isnan(confidence) ? 0 : std::clamp(confidence, 0.0, 1.0);

  Decision d;
  d.confidence = confidence;
  d.candidates.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) d.candidates.push_back({found[i], masses[i], hit && *hit == i});

  if (confidence >= finger.required) {
    d.reason = "confident";
    return d;
  }
  if (auto kind = skippedKind(hit, d.candidates, finger.skipped)) {
    d.reason = "skipped-" + std::string(kind->raw());
    return d;
  }
  const Rect r = region(point, finger, d.candidates, bounds);
  if (!usable(r)) {
    d.reason = "invalid-region";
    return d;
  }
  d.offer = PrecisionTouchOffer{id, tab, x, y, normalized(r, bounds), streamWidth, streamHeight};
  d.reason = "uncertain";
  return d;
}

}  // namespace corvane::PrecisionTouchRule
