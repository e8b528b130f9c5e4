#include "CorvaneCore/Records/PushDevice.h"

#include <algorithm>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Records/RecordText.h"

namespace corvane {

namespace {
template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& set, std::string_view s) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

std::optional<std::string> lowerHexToken(std::string_view raw) {
  // Hexadecimal digits are one byte each, so a byte count is a character count
  // for every text that passes.
  if (raw.size() < PushDevice::shortestToken || raw.size() > PushDevice::longestToken) return std::nullopt;
  std::string out(raw);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return out;
}
}  // namespace

std::optional<PushDevice> PushDevice::decode(const boost::json::object& o) {
  auto rawToken = jr::text(o, "token");
  if (!rawToken) return std::nullopt;
  auto token = lowerHexToken(*rawToken);
  if (!token) return std::nullopt;

  auto platform = jr::text(o, "platform");
  if (!platform || !oneOf(platforms, *platform)) return std::nullopt;
  auto environment = jr::text(o, "environment");
  if (!environment || !oneOf(environments, *environment)) return std::nullopt;

  std::string_view kind = jr::text(o, "kind").value_or(alertKind);
  if (!oneOf(kinds, kind)) return std::nullopt;

  std::optional<std::string> ref;
  if (auto r = jr::text(o, "ref")) ref = std::string(records::trimmed(*r));
  if (kind == activityKind) {
    if (!ref || ref->empty()) return std::nullopt;
    if (ref->size() > longestRef && jr::graphemeCount(*ref) > longestRef) return std::nullopt;
  } else {
    ref.reset();
  }

  std::string name = jr::graphemePrefix(jr::text(o, "name").value_or(""), longestName);

  return PushDevice{std::move(*token), std::string(*platform), std::string(*environment), std::move(name),
                    std::string(kind), std::move(ref)};
}

boost::json::object PushDevice::json() const {
  boost::json::object o;
  o["token"] = token;
  o["platform"] = platform;
  o["environment"] = environment;
  o["name"] = name;
  o["kind"] = kind;
  if (ref) o["ref"] = *ref;
  return o;
}

std::optional<PushDevice> PushDevice::from(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (!o) return std::nullopt;
  auto token = records::keyedText(*o, "token");
  auto platform = records::keyedText(*o, "platform");
  auto environment = records::keyedText(*o, "environment");
  auto name = records::keyedText(*o, "name");
  auto kind = records::keyedText(*o, "kind");
  if (!token || !platform || !environment || !name || !kind) return std::nullopt;
  std::optional<std::string> ref;
  if (const auto* r = o->if_contains("ref")) {
    // Present but not text is a malformed keyed form; null counts as absent.
    if (r->is_string()) ref = std::string(r->get_string());
    else if (!r->is_null()) return std::nullopt;
  }
  return PushDevice{std::string(*token), std::string(*platform), std::string(*environment), std::string(*name),
                    std::string(*kind), std::move(ref)};
}

}  // namespace corvane
