#include "CorvaneCore/Records/WireJson.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace corvane::WireJson {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at s[i] (lead byte >= 0x80), or 0.
std::size_t validSequence(const unsigned char* s, std::size_t i, std::size_t n) {
  const unsigned char c = s[i];
  auto cont = [&](std::size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const unsigned char c1 = s[i + 1];
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogate halves
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const unsigned char c1 = s[i + 1];
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// True when none of the eight bytes needs attention: no escape, no quote or
// backslash, nothing outside ASCII.
inline bool plainWord(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  auto hasZero = [&](uint64_t v) { return (v - ones) & ~v & highs; };
  const uint64_t control = (w - ones * 0x20) & ~w & highs;  // a byte below 0x20
  return ((w & highs) | control | hasZero(w ^ (ones * '"')) | hasZero(w ^ (ones * '\\'))) == 0;
}

bool appendNumber(std::string& out, double d) {
  if (!std::isfinite(d)) return false;
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
  return true;
}

template <class I>
void appendInteger(std::string& out, I i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

bool appendObject(std::string& out, const boost::json::object& o, bool sorted);

bool appendValue(std::string& out, const boost::json::value& v, bool sorted) {
  switch (v.kind()) {
    case boost::json::kind::null:
      out += "null";
      return true;
    case boost::json::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      return true;
    case boost::json::kind::int64:
      appendInteger(out, v.get_int64());
      return true;
    case boost::json::kind::uint64:
      appendInteger(out, v.get_uint64());
      return true;
    case boost::json::kind::double_:
      return appendNumber(out, v.get_double());
    case boost::json::kind::string:
      appendString(out, v.get_string());
      return true;
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.get_array()) {
        if (!first) out += ',';
        first = false;
        if (!appendValue(out, e, sorted)) return false;
      }
      out += ']';
      return true;
    }
    case boost::json::kind::object:
      return appendObject(out, v.get_object(), sorted);
  }
  return false;
}

bool appendObject(std::string& out, const boost::json::object& o, bool sorted) {
  out += '{';
  bool first = true;
  auto member = [&](const boost::json::key_value_pair& kv) {
    // An absent value is an absent key: a null member is never written.
    if (kv.value().is_null()) return true;
    if (!first) out += ',';
    first = false;
    appendString(out, kv.key());
    out += ':';
    return appendValue(out, kv.value(), sorted);
  };
  if (sorted && o.size() > 1) {
    std::vector<const boost::json::key_value_pair*> order;
    order.reserve(o.size());
    for (const auto& kv : o) order.push_back(&kv);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
    for (auto* kv : order)
      if (!member(*kv)) return false;
  } else {
    for (const auto& kv : o)
      if (!member(kv)) return false;
  }
  out += '}';
  return true;
}

// The pretty form: two spaces per level, one member or element per line,
// keys sorted by their bytes, "key" : value as a file reader expects.
bool appendPretty(std::string& out, const boost::json::value& v, std::size_t depth, bool keepNulls) {
  auto newline = [&](std::size_t level) {
    out += '\n';
    out.append(level * 2, ' ');
  };
  if (v.is_array()) {
    const auto& a = v.get_array();
    if (a.empty()) {
      out += "[]";
      return true;
    }
    out += '[';
    bool first = true;
    for (const auto& e : a) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      if (!appendPretty(out, e, depth + 1, keepNulls)) return false;
    }
    newline(depth);
    out += ']';
    return true;
  }
  if (!v.is_object()) return appendValue(out, v, true);
  std::vector<const boost::json::key_value_pair*> order;
  for (const auto& kv : v.get_object())
    if (keepNulls || !kv.value().is_null()) order.push_back(&kv);
  if (order.empty()) {
    out += "{}";
    return true;
  }
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
  out += '{';
  bool first = true;
  for (auto* kv : order) {
    if (!first) out += ',';
    first = false;
    newline(depth + 1);
    appendString(out, kv->key());
    out += " : ";
    if (!appendPretty(out, kv->value(), depth + 1, keepNulls)) return false;
  }
  newline(depth);
  out += '}';
  return true;
}

}  // namespace

void appendString(std::string& out, std::string_view s) {
  // Bytes that need a look: escapes, quote, backslash, and anything outside ASCII.
  static constexpr auto kNeedsLook = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return t;
  }();
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  std::size_t i = 0;
  auto flush = [&](std::size_t end) { out.append(s.data() + run, end - run); };
  while (i < n) {
    while (i + 8 <= n && plainWord(p + i)) i += 8;
    while (i < n && !kNeedsLook[p[i]]) ++i;
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c >= 0x80) {
      if (std::size_t len = validSequence(p, i, n)) {
        i += len;
        continue;
      }
      flush(i);
      out += kReplacement;
      run = ++i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    run = ++i;
  }
  flush(n);
  out += '"';
}

bool append(std::string& out, const boost::json::value& v, bool sorted) { return appendValue(out, v, sorted); }
bool append(std::string& out, const boost::json::object& o, bool sorted) { return appendObject(out, o, sorted); }

void ObjectWriter::integer(std::string_view key, int64_t v) {
  key_(key);
  appendInteger(out_, v);
}

void ObjectWriter::number(std::string_view key, double v) {
  key_(key);
  if (!appendNumber(out_, v)) ok_ = false;
}

void ObjectWriter::integers(std::string_view key, std::span<const int64_t> list) {
  key_(key);
  out_ += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out_ += ',';
    appendInteger(out_, list[i]);
  }
  out_ += ']';
}

std::optional<std::string> write(const boost::json::object& o) {
  std::string out;
  out.reserve(256);
  if (!appendObject(out, o, false)) return std::nullopt;
  return out;
}

std::optional<std::string> writeSorted(const boost::json::object& o) {
  std::string out;
  out.reserve(256);
  if (!appendObject(out, o, true)) return std::nullopt;
  return out;
}

std::optional<std::string> writePretty(const boost::json::object& o) { return writePretty(boost::json::value(o)); }

std::optional<std::string> writePretty(const boost::json::value& v) {
  std::string out;
  if (!appendPretty(out, v, 0, false)) return std::nullopt;
  return out;
}

std::optional<std::string> writePrettyKeepingNulls(const boost::json::value& v) {
  std::string out;
  if (!appendPretty(out, v, 0, true)) return std::nullopt;
  return out;
}

}  // namespace corvane::WireJson
