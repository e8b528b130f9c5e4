#include "CorvaneCore/Support/OwnerVoiceprint.h"

#include <algorithm>
#include <cmath>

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
