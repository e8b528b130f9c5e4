#include "TethraKit/Voice/Voiceprint.h"

#include <boost/json/parse.hpp>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/Support/OwnerVoiceprint.h"
#include "TethraKit/Voice/VoiceValues.h"

namespace tethra {

namespace {

corvane::OwnerVoiceprint sharedRecord(const Voiceprint& p) {
  corvane::OwnerVoiceprint r;
  r.id = p.id;
  r.anchor.assign(p.anchor.begin(), p.anchor.end());
  r.current.assign(p.current.begin(), p.current.end());
  r.learned = p.learnedTurns;
  r.created = corvane::IsoDate::format(p.created);
  r.device = p.device;
  r.account = p.account;
  return r;
}

}  // namespace

boost::json::object Voiceprint::json() const { return sharedRecord(*this).json(); }

std::optional<Voiceprint> Voiceprint::fromJson(const boost::json::object& record) {
  auto r = corvane::OwnerVoiceprint::decode(record);
  if (!r) return std::nullopt;
  // Each number is read as a 32-bit float: one beyond its range reads as infinite
  // and one too small for it as zero, and such a vector is no print.
  std::vector<float> anchor(r->anchor.begin(), r->anchor.end());
  std::vector<float> current(r->current.begin(), r->current.end());
  if (!VoiceVector::isUsable(anchor) || !VoiceVector::isUsable(current)) return std::nullopt;
  Voiceprint p;
  p.id = std::move(r->id);
  p.anchor = VoiceVector::normalised(std::move(anchor));
  p.current = VoiceVector::normalised(std::move(current));
  // A current vector that drifted past the anchor floor rejects the whole record.
  if (VoiceVector::cosine(p.current, p.anchor) < VoiceGate::anchorFloor) return std::nullopt;
  p.learnedTurns = r->learned;
  // Dates are whole-second internet times; one that does not read so (a fraction of a
  // second included) stands for the moment of reading.
  p.created = corvane::IsoDate::parseInternet(r->created).value_or(corvane::HostClock::wallNow());
  p.device = std::move(r->device);
  p.account = std::move(r->account);
  return p;
}

std::optional<std::string> Voiceprint::data() const { return sharedRecord(*this).data(); }

std::optional<Voiceprint> Voiceprint::fromData(std::string_view bytes) {
  boost::system::error_code ec;
  auto v = boost::json::parse(bytes, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return fromJson(v.get_object());
}

std::optional<Voiceprint> Voiceprint::enrolling(const std::vector<std::vector<float>>& vectors, std::string id,
                                                corvane::HostClock::WallTime at) {
  if (vectors.size() != phraseCount) return std::nullopt;
  for (const auto& v : vectors)
    if (!VoiceVector::isUsable(v)) return std::nullopt;
  auto mean = VoiceVector::mean(vectors);
  if (!VoiceVector::isUsable(mean)) return std::nullopt;
  Voiceprint p;
  p.id = std::move(id);
  p.anchor = mean;
  p.current = std::move(mean);
  p.created = at;
  return p;
}

float Voiceprint::score(std::span<const float> vector) const { return VoiceVector::cosine(vector, current); }

bool Voiceprint::matches(const Voiceprint& other) const {
  return VoiceVector::cosine(anchor, other.anchor) >= VoiceGate::threshold;
}

Voiceprint Voiceprint::owned(std::string owner) const {
  Voiceprint p = *this;
  p.account = std::move(owner);
  return p;
}

std::string Voiceprint::macLine(const std::optional<Voiceprint>& print, std::string_view locale) {
  if (!print) return "Voice not recorded \u00b7 record it in the Rodazi app on your iPhone";
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString zoneId;
  zone->getID(zoneId);
  std::string zoneText;
  zoneId.toUTF8String(zoneText);
  auto day = corvane::OwnerVoiceprint::recordedDay(corvane::IsoDate::format(print->created), locale, zoneText);
  return "Voice recorded on " + print->device.value_or("your iPhone") + " \u00b7 " + day.value_or("") +
         " \u00b7 works on this Mac";
}

std::optional<Voiceprint> Voiceprint::learning(const std::vector<float>& vector, float score, double seconds) const {
  if (!VoiceGate::mayLearn(score, seconds)) return std::nullopt;
  if (!VoiceVector::isUsable(vector) || current.size() != dimension) return std::nullopt;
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
