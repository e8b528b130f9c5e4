#include "CorvaneCore/Support/OwnerVoiceprint.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {

namespace {

std::optional<std::vector<double>> vector(const boost::json::object& o, std::string_view key) {
  const auto* a = jr::arrayAt(o, key);
  if (a == nullptr || a->size() != OwnerVoiceprint::dimension) return std::nullopt;
  std::vector<double> out;
  out.reserve(a->size());
  bool anyNonZero = false;
  for (const auto& e : *a) {
    if (!e.is_number()) return std::nullopt;
    auto d = jr::real(e);
    if (!d || !std::isfinite(*d)) return std::nullopt;
    anyNonZero = anyNonZero || *d != 0;
    out.push_back(*d);
  }
  if (!anyNonZero) return std::nullopt;
  return out;
}

std::optional<std::string> cutOptional(const boost::json::object& o, std::string_view key, std::size_t limit) {
  auto t = jr::text(o, key);
  if (!t) return std::nullopt;
  auto cut = t->size() > limit ? jr::graphemePrefix(*t, limit) : std::string(*t);
  if (cut.empty()) return std::nullopt;
  return cut;
}

}  // namespace

std::optional<OwnerVoiceprint> OwnerVoiceprint::decode(const boost::json::object& o) {
  auto id = jr::textUpTo(o, "id", longestId);
  if (!id) return std::nullopt;
  auto tag = jr::text(o, "model");
  if (!tag || *tag != model) return std::nullopt;
  auto anchor = vector(o, "anchor");
  auto current = anchor ? vector(o, "current") : std::nullopt;
  if (!current) return std::nullopt;
  OwnerVoiceprint p;
  p.id = std::string(*id);
  p.anchor = std::move(*anchor);
  p.current = std::move(*current);
  if (const auto* l = o.if_contains("learned"); l && l->is_number()) p.learned = std::max<int64_t>(jr::integer(*l).value_or(0), 0);
  if (auto created = jr::text(o, "created")) p.created = created->size() > 40 ? jr::graphemePrefix(*created, 40) : std::string(*created);
  p.device = cutOptional(o, "device", 64);
  p.account = cutOptional(o, "account", 64);
  return p;
}

boost::json::object OwnerVoiceprint::json() const {
  boost::json::object o{{"id", id}, {"model", model}, {"learned", learned}, {"created", created}};
  o["anchor"] = boost::json::array(anchor.begin(), anchor.end());
  o["current"] = boost::json::array(current.begin(), current.end());
  if (device) o["device"] = *device;
  if (account) o["account"] = *account;
  return o;
}

std::optional<std::string> OwnerVoiceprint::data() const {
  auto finite = [](const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
  };
  if (!finite(anchor) || !finite(current)) return std::nullopt;
  return boost::json::serialize(json());
}

std::optional<OwnerVoiceprint> OwnerVoiceprint::fromData(std::string_view bytes) {
  auto o = jr::parseObject(bytes);
  if (!o) return std::nullopt;
  return decode(*o);
}

OwnerVoiceprint OwnerVoiceprint::with(const std::optional<std::string>& name) const {
  OwnerVoiceprint copy = *this;
  copy.device.reset();
  if (name && !name->empty()) copy.device = name->size() > 64 ? jr::graphemePrefix(*name, 64) : *name;
  return copy;
}

OwnerVoiceprint OwnerVoiceprint::recorded(const std::optional<std::string>& name) const {
  return device ? *this : with(name);
}

std::optional<HostClock::WallTime> OwnerVoiceprint::date(std::string_view text) { return IsoDate::parse(text); }

bool OwnerVoiceprint::isOlder(const OwnerVoiceprint& other) const {
  auto mine = date(created);
  auto theirs = date(other.created);
  return mine && theirs && *mine < *theirs;
}

std::optional<std::string> OwnerVoiceprint::recordedDay(std::string_view created, std::string_view locale,
                                                        std::string_view timeZone) {
  auto when = date(created);
  if (!when) return std::nullopt;
  // An empty locale or zone means the Mac's own: ICU would read an empty name as its root locale
  // and an unknown zone (GMT).
  const icu::Locale where =
      locale.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(std::string(locale).c_str());
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, where));
  if (!format) return std::nullopt;
  if (!timeZone.empty())
    format->adoptTimeZone(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size())))));
  icu::UnicodeString out;
  format->format(std::chrono::duration<double, std::milli>(when->time_since_epoch()).count(), out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

std::string OwnerVoiceprint::overviewLine(const std::optional<OwnerVoiceprint>& print, std::string_view locale,
                                          std::string_view timeZone) {
  if (!print) return "Not recorded \u00b7 record it in the Rodazi app on your iPhone";
  std::string line = "Recorded on " + print->device.value_or("your iPhone");
  if (auto day = recordedDay(print->created, locale, timeZone)) line += " \u00b7 " + *day;
  return line + " \u00b7 works on this Mac";
}

std::optional<VoiceprintChange> VoiceprintCommand::change(const std::optional<OwnerVoiceprint>& current,
                                                          const std::optional<std::string>& erased) const {
  if (const auto* clear = std::get_if<Clear>(&value)) {
    if (current && current->id == clear->id) return VoiceprintChange{VoiceprintChange::Erase{}};
    return std::nullopt;
  }
  const auto& print = std::get<Set>(value).print;
  if (erased && *erased == print.id) return VoiceprintChange{VoiceprintChange::Refuse{}};
  if (current && *current == print) return std::nullopt;
  if (current && current->id != print.id && print.isOlder(*current)) return VoiceprintChange{VoiceprintChange::Refuse{}};
  return VoiceprintChange{VoiceprintChange::Store{print}};
}

std::optional<VoiceprintCommand> VoiceprintCommand::decode(const boost::json::object& message) {
  auto action = jr::text(message, "action");
  if (!action) return std::nullopt;
  if (*action == "set") {
    const auto* print = jr::objectAt(message, "print");
    if (print == nullptr) return std::nullopt;
    auto p = OwnerVoiceprint::decode(*print);
    if (!p) return std::nullopt;
    return VoiceprintCommand{Set{std::move(*p)}};
  }
  if (*action == "clear") {
    auto id = jr::textUpTo(message, "id", 64);
    if (!id) return std::nullopt;
    return VoiceprintCommand{Clear{std::string(*id)}};
  }
  return std::nullopt;
}

}  // namespace corvane
