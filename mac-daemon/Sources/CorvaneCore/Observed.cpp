#include "CorvaneCore/Observed.h"

namespace corvane {

ObservationRegistrar::Observation& ObservationRegistrar::Observation::operator=(Observation&& o) noexcept {
  if (this != &o) {
    reset();
    registrar_ = std::move(o.registrar_);
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

void ObservationRegistrar::Observation::reset() {
  if (!id_) return;
  if (auto r = registrar_.lock()) r->forget(id_);
  id_ = 0;
}

std::shared_ptr<ObservationRegistrar> ObservationRegistrar::make() {
  std::shared_ptr<ObservationRegistrar> r(new ObservationRegistrar());
  r->self_ = r;
  return r;
}

void ObservationRegistrar::forget(uint64_t id) { entries_.erase(id); }

ObservationRegistrar::Observation ObservationRegistrar::observe(std::string property, Handler handler) {
  uint64_t id = nextId_++;
  Entry e;
  e.properties.insert(std::move(property));
  e.handler = std::move(handler);
  entries_.emplace(id, std::move(e));
  return Observation(weakSelf(), id);
}

ObservationRegistrar::Observation ObservationRegistrar::track(const std::function<void()>& read,
                                                             std::function<void()> onChange) {
  std::set<std::string, std::less<>> seen;
  tracking_.push_back(&seen);
  read();
  tracking_.pop_back();
  uint64_t id = nextId_++;
  Entry e;
  e.properties = std::move(seen);
  e.once = true;
  e.handler = [onChange = std::move(onChange)](std::string_view, Phase phase) {
    if (phase == Phase::didSet) onChange();
  };
  entries_.emplace(id, std::move(e));
  return Observation(weakSelf(), id);
}

void ObservationRegistrar::access(std::string_view property) {
  for (auto* set : tracking_) set->emplace(property);
}

void ObservationRegistrar::announce(std::string_view property, Phase phase) {
  std::vector<std::pair<uint64_t, Handler>> due;
  for (auto& [id, entry] : entries_)
    if (entry.properties.count(property)) due.emplace_back(id, entry.handler);
  for (auto& [id, handler] : due) {
    auto it = entries_.find(id);
    if (it == entries_.end()) continue;  // an earlier handler stopped this observation
    if (it->second.once && phase == Phase::didSet) entries_.erase(it);
    handler(property, phase);
  }
}

}  // namespace corvane
