#include "CorvaneEngine/Rodazi/SimpleYAML.h"

#include <boost/json/array.hpp>
#include <boost/json/string.hpp>

#include <charconv>
#include <cstdint>
#include <system_error>

namespace corvane {

namespace {

namespace bj = boost::json;

// The byte length of the white space character (space, tab or another Unicode
// space separator) that starts `text`, 0 when it starts with none.
std::size_t yamlWhiteAt(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 == ' ' || b0 == '\t') return 1;
  if (text.size() >= 2 && b0 == 0xC2 && static_cast<unsigned char>(text[1]) == 0xA0) return 2;  // U+00A0
  if (text.size() < 3) return 0;
  const auto b1 = static_cast<unsigned char>(text[1]), b2 = static_cast<unsigned char>(text[2]);
  if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;                             // U+1680
  if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xAF)) return 3;  // U+2000-200A, U+202F
  if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;                             // U+205F
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;                             // U+3000
  return 0;
}

// The byte length of the white space character that ends `text`, 0 when none.
std::size_t yamlWhiteBefore(std::string_view text) {
  for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len)
    if (yamlWhiteAt(text.substr(text.size() - len)) == len) return len;
  return 0;
}

std::string_view yamlTrimmed(std::string_view text) {
  while (auto n = yamlWhiteAt(text)) text.remove_prefix(n);
  while (auto n = yamlWhiteBefore(text)) text.remove_suffix(n);
  return text;
}

// The byte length of the line end (a line feed, carriage return, vertical tab,
// form feed, U+0085, U+2028 or U+2029) that starts `text`, 0 when none.
std::size_t yamlLineEndAt(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 >= 0x0A && b0 <= 0x0D) return 1;
  if (text.size() >= 2 && b0 == 0xC2 && static_cast<unsigned char>(text[1]) == 0x85) return 2;
  if (text.size() >= 3 && b0 == 0xE2 && static_cast<unsigned char>(text[1]) == 0x80 &&
      (static_cast<unsigned char>(text[2]) == 0xA8 || static_cast<unsigned char>(text[2]) == 0xA9))
    return 3;
  return 0;
}

bool yamlStartsItem(std::string_view content) { return content.starts_with("- ") || content == "-"; }

char yamlLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool yamlWordIs(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (yamlLower(text[i]) != word[i]) return false;
  return true;
}

std::optional<int64_t> yamlInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars takes a minus but not a plus.
  std::string_view parsed = text[0] == '+' ? digits : text;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
  if (ec != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
  return value;
}

std::optional<double> yamlFraction(std::string_view text) {
  if (text.find('.') == std::string_view::npos) return std::nullopt;
  std::string_view parsed = text;
  if (!parsed.empty() && parsed[0] == '+') parsed.remove_prefix(1);
  if (parsed.empty() || parsed[0] == '+') return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
  if (ec != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
  return value;
}

}  // namespace

// Walks the prepared lines with one shared index: each reader advances it past
// the lines it consumes and leaves the line that ends it to its caller.
struct SimpleYAML::Reader {
  const std::vector<Line>& lines;
  std::size_t at = 0;

  bool more() const { return at < lines.size(); }
  const Line& next() const { return lines[at]; }

  // A value opened under an empty key or item, by the indentation `m` of the deeper next line.
  bj::value nested(int m, int depth) {
    if (depth >= maxDepth) return nullptr;
    if (yamlStartsItem(next().content)) return parseList(m, depth + 1);
    return parseMap(m, depth + 1);
  }

  // Key and rest of a content whose key colon is at `colon`.
  static std::pair<std::string, std::string_view> keyAndRest(std::string_view content, std::size_t colon) {
    return {unquote(yamlTrimmed(content.substr(0, colon))), yamlTrimmed(content.substr(colon + 1))};
  }

  bj::object parseMap(int n, int depth) {
    bj::object map;
    while (more()) {
      const Line& line = next();
      if (line.indent < n) break;
      std::optional<std::size_t> colon;
      if (line.indent == n && !line.content.starts_with("- ")) colon = keyColon(line.content);
      ++at;
      if (!colon) continue;
      auto [key, rest] = keyAndRest(line.content, *colon);
      bj::value value;
      if (!rest.empty()) value = scalarAt(rest, depth);
      else if (more() && next().indent > n) value = nested(next().indent, depth);
      map[key] = std::move(value);
    }
    return map;
  }

  bj::array parseList(int n, int depth) {
    bj::array list;
    while (more()) {
      const Line& line = next();
      if (line.indent < n) break;
      if (line.indent > n) {
        ++at;
        continue;
      }
      if (!line.content.starts_with("-")) break;
      ++at;
      const std::string_view item = yamlTrimmed(std::string_view(line.content).substr(1));
      if (item.empty()) {
        list.push_back(more() && next().indent > n ? nested(next().indent, depth) : bj::value());
        continue;
      }
      auto colon = keyColon(item);
      if (!colon) {
        list.push_back(scalarAt(item, depth));
        continue;
      }
      auto [key, rest] = keyAndRest(item, *colon);
      bj::object map;
      bj::value value;
      if (!rest.empty()) value = scalarAt(rest, depth);
      else if (more() && next().indent > n + 2) value = nested(next().indent, depth);
      map[key] = std::move(value);
      if (more() && next().indent > n && !next().content.starts_with("- ") && depth < maxDepth) {
        for (auto& [k, v] : parseMap(next().indent, depth + 1)) map[k] = std::move(v);
      }
      list.push_back(std::move(map));
    }
    return list;
  }
};

std::string SimpleYAML::Line::withoutComment(std::string_view trimmed) {
  if (trimmed.starts_with("#")) return {};
  char open = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (open) {
      if (c == open) open = 0;
    } else if (c == '"' || c == '\'') {
      open = c;
    } else if (c == '#' && i > 0 && trimmed[i - 1] == ' ') {
      return std::string(yamlTrimmed(trimmed.substr(0, i)));
    }
  }
  return std::string(trimmed);
}

std::optional<SimpleYAML::Line> SimpleYAML::Line::make(std::string_view raw) {
  std::string widened;
  widened.reserve(raw.size());
  for (char c : raw) {
    if (c == '\t') widened += "  ";
    else widened += c;
  }
  Line line;
  line.content = withoutComment(yamlTrimmed(widened));
  if (line.content.empty()) return std::nullopt;
  line.indent = static_cast<int>(widened.find_first_not_of(' '));
  return line;
}

std::vector<SimpleYAML::Line> SimpleYAML::lines(std::string_view text) {
  std::vector<Line> out;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    if (auto end = yamlLineEndAt(text.substr(i))) {
      if (auto line = Line::make(text.substr(start, i - start))) out.push_back(std::move(*line));
      i += end;
      start = i;
    } else {
      ++i;
    }
  }
  if (auto line = Line::make(text.substr(start))) out.push_back(std::move(*line));
  return out;
}

std::optional<std::size_t> SimpleYAML::keyColon(std::string_view content) {
  char open = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (open) {
      if (c == open) open = 0;
    } else if (c == '"' || c == '\'') {
      open = c;
    } else if (c == ':' && (i + 1 == content.size() || content[i + 1] == ' ')) {
      return i;
    }
  }
  return std::nullopt;
}

boost::json::object SimpleYAML::parse(std::string_view text) {
  const auto all = lines(text);
  Reader reader{all};
  return reader.parseMap(all.empty() ? 0 : all.front().indent, 1);
}

boost::json::value SimpleYAML::scalar(std::string_view text) { return scalarAt(text, 0); }

boost::json::value SimpleYAML::scalarAt(std::string_view raw, int depth) {
  const std::string_view text = yamlTrimmed(raw);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']' && depth < maxDepth) {
    bj::array list;
    const std::string_view inside = text.substr(1, text.size() - 2);
    if (yamlTrimmed(inside).empty()) return list;
    std::size_t from = 0;
    while (from <= inside.size()) {
      auto comma = inside.find(',', from);
      if (comma == std::string_view::npos) comma = inside.size();
      if (comma > from) list.push_back(scalarAt(inside.substr(from, comma - from), depth + 1));
      from = comma + 1;
    }
    return list;
  }
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') return bj::string(text);
  if (text.starts_with("\"") || text.starts_with("'")) return bj::string(unquote(text));
  if (yamlWordIs(text, "true") || yamlWordIs(text, "yes") || yamlWordIs(text, "on")) return true;
  if (yamlWordIs(text, "false") || yamlWordIs(text, "no") || yamlWordIs(text, "off")) return false;
  if (yamlWordIs(text, "null") || text == "~") return nullptr;
  if (auto n = yamlInteger(text)) return *n;
  if (auto d = yamlFraction(text)) return *d;
  return bj::string(text);
}

std::string SimpleYAML::unquote(std::string_view text) {
  if (text.size() < 2) return std::string(text);
  const char mark = text.front();
  if ((mark != '"' && mark != '\'') || text.back() != mark) return std::string(text);
  auto inner = text.substr(1, text.size() - 2);
  if (mark == '\'') return std::string(inner);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    out += inner[i];
  }
  return out;
}

}  // namespace corvane
