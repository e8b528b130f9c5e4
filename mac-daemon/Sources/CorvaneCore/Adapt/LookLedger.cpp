#include "CorvaneCore/Adapt/LookLedger.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

UnitRect UnitRect::intersection(const UnitRect& o) const {
  double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
  double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
  if (!(x1 > x0) || !(y1 > y0)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

UnitRect UnitRect::united(const UnitRect& o) const {
  double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
  double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

double coverageOf(std::span<const UnitRect> rects) {
  double sum = 0;
  for (const UnitRect& r : rects) sum += r.area();
  return std::min(sum, 1.0);
}

double gap(double aMin, double aMax, double bMin, double bMax) {
  if (aMax < bMin) return bMin - aMax;
  if (bMax < aMin) return aMin - bMax;
  return 0;
}

}  // namespace

std::vector<UnitRect> LookLedger::merged(std::vector<UnitRect> rects) {
  merge(rects);
  return rects;
}

void LookLedger::merge(std::vector<UnitRect>& rects) {
  bool again = true;
  while (again) {
    again = false;
    for (std::size_t i = 0; i < rects.size() && !again; ++i) {
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        if (rects[i].overlaps(rects[j]) || rects[i].grown(mergeSlack).overlaps(rects[j])) {
          rects[i] = rects[i].united(rects[j]);
          rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
          again = true;
          break;
        }
      }
    }
  }
  while (rects.size() > maxRects) {
    std::stable_sort(rects.begin(), rects.end(), [](const UnitRect& a, const UnitRect& b) { return a.area() > b.area(); });
    UnitRect smallest = rects.back();
    rects.pop_back();
    std::size_t nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < rects.size(); ++k) {
      double dx = gap(smallest.x, smallest.maxX(), rects[k].x, rects[k].maxX());
      double dy = gap(smallest.y, smallest.maxY(), rects[k].y, rects[k].maxY());
      double d = dx * dx + dy * dy;
      if (d < best) {
        best = d;
        nearest = k;
      }
    }
    rects[nearest] = rects[nearest].united(smallest);
  }
}

void LookLedger::note(std::span<const UnitRect> report, time_point at) {
  std::erase_if(recentTiny, [&](const TinyMark& m) { return !(HostClock::seconds(at - m.at) < tinyMemory); });
  // The changes are gathered at the end of the merged list, then copied into the new entry.
  const std::size_t first = rects.size();
  if (report.empty()) {
    rects.push_back(whole);
  } else {
    for (const UnitRect& raw : report) {
      UnitRect r = raw.intersection(whole);
      if (r.isEmpty()) continue;
      bool repeats = false;
      if (r.area() < tinyArea) {
        double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
        for (const TinyMark& m : recentTiny) {
          double mx = m.rect.x + m.rect.width / 2, my = m.rect.y + m.rect.height / 2;
          if (std::abs(mx - cx) < repeatDistance && std::abs(my - cy) < repeatDistance) {
            repeats = true;
            break;
          }
        }
        recentTiny.push_back({r, at});
      }
      if (!repeats) rects.push_back(r);
    }
  }
  if (rects.size() == first) return;
  seq += 1;
  lastChangeAt = at;
  if (entries.size() >= maxEntries) {
    // The oldest entry leaves; its storage holds the new one.
    std::rotate(entries.begin(), entries.begin() + 1, entries.end());
    Entry& reused = entries.back();
    reused.seq = seq;
    reused.rects.assign(rects.begin() + static_cast<std::ptrdiff_t>(first), rects.end());
    oldestKept = entries.front().seq;
  } else {
    entries.push_back({seq, std::vector<UnitRect>(rects.begin() + static_cast<std::ptrdiff_t>(first), rects.end())});
  }
  merge(rects);
}

LookLedger LookLedger::consumed() const {
  LookLedger l = *this;
  l.rects.clear();
  l.entries.clear();
  l.oldestKept = seq + 1;
  return l;
}

std::vector<UnitRect> LookLedger::rectsSince(int64_t since) const {
  if (since > 0 && since >= oldestKept - 1) {
    std::vector<UnitRect> out;
    for (const Entry& e : entries) {
      if (e.seq > since) out.insert(out.end(), e.rects.begin(), e.rects.end());
    }
    return merged(std::move(out));
  }
  return rects;
}

double LookLedger::coverageSince(int64_t since) const { return coverageOf(rectsSince(since)); }
double LookLedger::coverage() const { return coverageOf(rects); }

int64_t LookLedger::quietMs(time_point at) const {
  if (!lastChangeAt) return std::numeric_limits<int64_t>::max();
  double ms = std::trunc(HostClock::seconds(at - *lastChangeAt) * 1000.0);
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

std::vector<UnitRect> LookLedger::fractions(std::span<const UnitRect> pixelRects, double frameWidth, double frameHeight) {
  std::vector<UnitRect> out;
  if (!(frameWidth > 0) || !(frameHeight > 0)) return out;
  for (const UnitRect& r : pixelRects) {
    double minX = std::min(r.x, r.maxX()), minY = std::min(r.y, r.maxY());
    out.push_back({minX / frameWidth, minY / frameHeight, std::abs(r.width) / frameWidth, std::abs(r.height) / frameHeight});
  }
  return out;
}

}  // namespace corvane
