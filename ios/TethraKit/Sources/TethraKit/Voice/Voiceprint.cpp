#include "TethraKit/Voice/Voiceprint.h"

#include <cmath>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/Support/OwnerVoiceprint.h"
#include "TethraKit/Voice/VoiceValues.h"

namespace tethra {

boost::json::object Voiceprint::json() const {
  corvane::OwnerVoiceprint r;
  r.id = id;
  r.anchor.assign(anchor.begin(), anchor.end());
  r.current.assign(current.begin(), current.end());
  r.learned = learnedTurns;
  r.created = corvane::IsoDate::format(created);
  r.device = device;
  r.account = account;
  return r.json();
}

std::optional<Voiceprint> Voiceprint::fromJson(const boost::json::object& record) {
  auto r = corvane::OwnerVoiceprint::decode(record);
  if (!r) return std::nullopt;
  Voiceprint p;
  p.id = std::move(r->id);
  p.anchor = VoiceVector::normalised(std::vector<float>(r->anchor.begin(), r->anchor.end()));
  p.current = VoiceVector::normalised(std::vector<float>(r->current.begin(), r->current.end()));
  // A current vector that drifted past the anchor floor rejects the whole record.
  if (VoiceVector::cosine(p.current, p.anchor) < VoiceGate::anchorFloor) return std::nullopt;
  p.learnedTurns = r->learned;
  // A date that does not read stands for the moment of reading.
  p.created = corvane::IsoDate::parse(r->created).value_or(corvane::HostClock::wallNow());
  p.device = std::move(r->device);
  p.account = std::move(r->account);
  return p;
}

std::optional<Voiceprint> Voiceprint::learning(const std::vector<float>& vector, float score, double seconds) const {
  if (!VoiceGate::mayLearn(score, seconds)) return std::nullopt;
  if (vector.size() != dimension || current.size() != dimension) return std::nullopt;
  bool anyNonZero = false;
  for (float x : vector) {
    if (!std::isfinite(x)) return std::nullopt;
    anyNonZero = anyNonZero || x != 0;
  }
  if (!anyNonZero) return std::nullopt;
  std::vector<float> blended(dimension);
  const float keep = 0.9f;
  for (std::size_t i = 0; i < dimension; ++i) blended[i] = keep * current[i] + VoiceGate::learnWeight * vector[i];
  blended = VoiceVector::normalised(std::move(blended));
  if (VoiceVector::cosine(blended, anchor) < VoiceGate::anchorFloor) return std::nullopt;
  Voiceprint next = *this;
  next.current = std::move(blended);
  next.learnedTurns += 1;
  return next;
}

}  // namespace tethra
