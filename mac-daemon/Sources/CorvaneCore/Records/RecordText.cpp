#include "CorvaneCore/Records/RecordText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "CorvaneCore/JsonRead.h"

namespace corvane::records {

std::string_view trimmed(std::string_view utf8) {
  return jr::trimmed(utf8);
}

std::optional<std::string_view> keyedText(const boost::json::object& o, std::string_view key) {
  return jr::text(o, key);
}

std::optional<int64_t> keyedInteger(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || v->is_bool()) return std::nullopt;
  return jr::integer(*v);
}

}  // namespace corvane::records

namespace corvane::records {
std::optional<bool> keyedFlag(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_bool()) return std::nullopt;
  return v->get_bool();
}

std::optional<std::optional<std::string>> keyedOptionalText(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::nullopt;
  return std::optional<std::string>{std::string(v->get_string())};
}
}  // namespace corvane::records
