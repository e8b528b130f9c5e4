#include "platform/PropertyList.h"

#include "CorvaneCore/Files.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::PropertyList {

namespace {

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// ---- XML

// XML's five named entities and numeric character references.
std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const auto end = text.find(';', i);
    if (end == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    const auto name = text.substr(i + 1, end - i - 1);
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.size() > 1 && name[0] == '#' && name.size() < 10) {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string digits(name.substr(hex ? 2 : 1));
      char* rest = nullptr;
      const long code = std::strtol(digits.c_str(), &rest, hex ? 16 : 10);
      const bool valid = !digits.empty() && rest && *rest == '\0' && code > 0 && code <= 0x10FFFF &&
                         !(code >= 0xD800 && code <= 0xDFFF);
      if (valid) appendUtf8(out, static_cast<uint32_t>(code));
      else out += text.substr(i, end - i + 1);
    } else {
      out += text.substr(i, end - i + 1);
    }
    i = end;
  }
  return out;
}

std::optional<PropertyDictionary> xmlTop(std::string_view plist) {
  const auto root = plist.find("<plist");
  if (root == std::string_view::npos) return std::nullopt;
  PropertyDictionary out;
  int depth = 0;  // <dict> and <array> nesting
  bool opened = false;
  std::optional<std::string> key;
  std::size_t at = root;
  while ((at = plist.find('<', at)) != std::string_view::npos) {
    const auto close = plist.find('>', at);
    if (close == std::string_view::npos) break;
    std::string_view tag = plist.substr(at + 1, close - at - 1);
    const std::size_t after = close + 1;
    at = after;
    if (tag.empty() || tag[0] == '?' || tag[0] == '!' || tag.starts_with("plist") || tag == "/plist") continue;
    const bool selfClosing = tag.back() == '/';
    if (selfClosing) tag.remove_suffix(1);
    if (!opened) {
      // The first element inside <plist> is the top object: it must be a dictionary.
      if (tag != "dict") return std::nullopt;
      opened = true;
      if (selfClosing) return out;
      depth = 1;
      continue;
    }
    if (tag == "dict" || tag == "array") {
      if (!selfClosing) ++depth;
      if (depth > 1 || selfClosing) key.reset();
      continue;
    }
    if (tag == "/dict" || tag == "/array") {
      if (--depth == 0) return out;
      continue;
    }
    if (depth != 1) continue;
    if (tag == "true" || tag == "false") {
      if (key) out.emplace(*key, tag == "true");
      key.reset();
      continue;
    }
    if (selfClosing) {  // an empty <string/> or <key/>
      if (tag == "key") key = std::string();
      else if (key && tag == "string") out.emplace(*key, std::string());
      if (tag != "key") key.reset();
      continue;
    }
    const std::string end = "</" + std::string(tag) + ">";
    const auto stop = plist.find(end, after);
    if (stop == std::string_view::npos) return std::nullopt;
    std::string value = unescaped(plist.substr(after, stop - after));
    at = stop + end.size();
    if (tag == "key") {
      key = std::move(value);
      continue;
    }
    if (key && tag == "string") out.emplace(*key, std::move(value));
    if (key && (tag == "integer" || tag == "real") && !value.empty()) {
      char* rest = nullptr;
      if (tag == "integer") {
        const long long n = std::strtoll(value.c_str(), &rest, 10);
        if (rest && *rest == '\0') out.emplace(*key, static_cast<int64_t>(n));
      } else {
        const double r = std::strtod(value.c_str(), &rest);
        if (rest && *rest == '\0') out.emplace(*key, r);
      }
    }
    key.reset();
  }
  return opened && depth == 0 ? std::optional(out) : std::nullopt;
}

// ---- binary ("bplist00": a header, the objects, a table of their offsets,
// then a 32-byte trailer giving the sizes, the count and the top object)

class Binary {
 public:
  explicit Binary(std::string_view data) : d_(data) {}

  std::optional<PropertyDictionary> top() {
    constexpr std::size_t trailer = 32;
    if (d_.size() < 8 + trailer || !d_.starts_with("bplist0")) return std::nullopt;
    const auto t = d_.size() - trailer;
    offsetSize_ = byte(t + 6);
    refSize_ = byte(t + 7);
    const auto count = be(t + 8, 8), topRef = be(t + 16, 8), table = be(t + 24, 8);
    if (!count || !topRef || !table || offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
      return std::nullopt;
    if (*table < 8 || *table > t || *count > (t - *table) / offsetSize_) return std::nullopt;
    count_ = *count;
    table_ = *table;
    uint8_t marker = 0;
    const auto dict = body(*topRef, marker);
    if (!dict || (marker >> 4) != 0xD) return std::nullopt;
    const auto [at, n] = *dict;
    if (n > (table_ - at) / (2 * refSize_)) return std::nullopt;
    PropertyDictionary out;
    for (uint64_t i = 0; i < n; ++i) {
      // Every key must be text: a dictionary with other keys is no bundle's or defaults'.
      const auto key = value(be(at + i * refSize_, refSize_));
      const auto* text = std::get_if<std::string>(&key);
      if (!text) return std::nullopt;
      auto v = value(be(at + (n + i) * refSize_, refSize_));
      if (isPresent(v)) out.emplace(*text, std::move(v));
    }
    return out;
  }

 private:
  std::string_view d_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  uint64_t count_ = 0, table_ = 0;

  unsigned byte(uint64_t at) const { return static_cast<unsigned char>(d_[at]); }
  std::optional<uint64_t> be(uint64_t at, unsigned n) const {
    if (n < 1 || n > 8 || at > d_.size() || d_.size() - at < n) return std::nullopt;
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | byte(at + i);
    return v;
  }
  // Where an object's contents start and its length (count of bytes, characters or entries).
  std::optional<std::pair<uint64_t, uint64_t>> body(uint64_t ref, uint8_t& marker) const {
    if (ref >= count_) return std::nullopt;
    const auto offset = be(table_ + ref * offsetSize_, offsetSize_);
    if (!offset || *offset < 8 || *offset >= table_) return std::nullopt;
    uint64_t at = *offset;
    marker = static_cast<uint8_t>(byte(at++));
    uint64_t n = marker & 0xF;
    const unsigned kind = marker >> 4;
    if (n == 0xF && kind != 0x0 && kind != 0x1 && kind != 0x2 && kind != 0x3) {
      if (at >= table_ || (byte(at) >> 4) != 0x1) return std::nullopt;
      const unsigned size = 1u << (byte(at) & 0xF);
      const auto extended = be(at + 1, size);
      if (!extended) return std::nullopt;
      n = *extended;
      at += 1 + size;
    }
    if (at > table_) return std::nullopt;
    return std::pair{at, n};
  }
  // A plain value (text, flag, integer, real); absent for every other object or one that cannot be read.
  PropertyValue value(std::optional<uint64_t> ref) const {
    uint8_t marker = 0;
    const auto found = ref ? body(*ref, marker) : std::nullopt;
    if (!found) return {};
    const auto [at, n] = *found;
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08) return false;
        if (marker == 0x09) return true;
        return {};
      case 0x1: {  // 2^n bytes, big-endian; eight bytes are signed
        if (n > 3) return {};
        const unsigned size = 1u << n;
        const auto v = at + size <= table_ ? be(at, size) : std::nullopt;
        if (!v) return {};
        return static_cast<int64_t>(*v);
      }
      case 0x2: {  // a 4- or 8-byte IEEE real
        if (n != 2 && n != 3) return {};
        const unsigned size = 1u << n;
        const auto v = at + size <= table_ ? be(at, size) : std::nullopt;
        if (!v) return {};
        if (size == 4) {
          const auto bits = static_cast<uint32_t>(*v);
          float f = 0;
          static_assert(sizeof f == 4);
          std::memcpy(&f, &bits, 4);
          return static_cast<double>(f);
        }
        double r = 0;
        std::memcpy(&r, &*v, 8);
        return r;
      }
      case 0x5:  // ASCII
        if (n > table_ - at) return {};
        return std::string(d_.substr(at, n));
      case 0x6: {  // UTF-16, big-endian
        if (n > (table_ - at) / 2) return {};
        std::string out;
        for (uint64_t i = 0; i < n; ++i) {
          uint32_t cp = static_cast<uint32_t>(*be(at + 2 * i, 2));
          if (cp >= 0xDC00 && cp <= 0xDFFF) return {};
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            const uint32_t low = ++i < n ? static_cast<uint32_t>(*be(at + 2 * i, 2)) : 0;
            if (low < 0xDC00 || low > 0xDFFF) return {};
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(out, cp);
        }
        return out;
      }
      default:
        return {};
    }
  }
};


// ---- OpenStep text ("{ key = value; ... }"): the old form the system still
// reads. It has only texts, dictionaries, arrays and data; every plain value is
// a text.

class OpenStep {
 public:
  explicit OpenStep(std::string_view data) : d_(data) {}

  std::optional<PropertyDictionary> top() {
    skip();
    if (!eat('{')) return std::nullopt;
    PropertyDictionary out;
    while (true) {
      skip();
      if (eat('}')) break;
      auto key = text();
      if (!key) return std::nullopt;
      skip();
      if (!eat('=')) return std::nullopt;
      skip();
      if (at_ < d_.size() && (d_[at_] == '{' || d_[at_] == '(' || d_[at_] == '<')) {
        if (!skipNested()) return std::nullopt;
      } else {
        auto value = text();
        if (!value) return std::nullopt;
        out.emplace(std::move(*key), std::move(*value));
      }
      skip();
      if (!eat(';')) return std::nullopt;
    }
    skip();
    if (at_ != d_.size()) return std::nullopt;
    return out;
  }

 private:
  std::string_view d_;
  std::size_t at_ = 0;

  bool eat(char c) {
    if (at_ >= d_.size() || d_[at_] != c) return false;
    ++at_;
    return true;
  }
  // White space and both kinds of comment.
  void skip() {
    while (at_ < d_.size()) {
      const char c = d_[at_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++at_;
      } else if (d_.substr(at_).starts_with("//")) {
        const auto end = d_.find('\n', at_);
        at_ = end == std::string_view::npos ? d_.size() : end + 1;
      } else if (d_.substr(at_).starts_with("/*")) {
        const auto end = d_.find("*/", at_ + 2);
        at_ = end == std::string_view::npos ? d_.size() : end + 2;
      } else {
        return;
      }
    }
  }
  static bool unquoted(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_$+/:.-").find(c) != std::string_view::npos;
  }
  std::optional<std::string> text() {
    if (at_ >= d_.size()) return std::nullopt;
    if (d_[at_] != '"') {
      const std::size_t from = at_;
      while (at_ < d_.size() && unquoted(d_[at_])) ++at_;
      if (at_ == from) return std::nullopt;
      return std::string(d_.substr(from, at_ - from));
    }
    ++at_;
    std::string out;
    while (at_ < d_.size() && d_[at_] != '"') {
      if (d_[at_] != '\\') {
        out += d_[at_++];
        continue;
      }
      if (++at_ >= d_.size()) return std::nullopt;
      const char e = d_[at_++];
      if (e == 'n') out += '\n';
      else if (e == 't') out += '\t';
      else if (e == 'r') out += '\r';
      else if (e == 'U' || e == 'u') {  // four hexadecimal digits of one UTF-16 unit
        if (d_.size() - at_ < 4) return std::nullopt;
        const std::string digits(d_.substr(at_, 4));
        char* rest = nullptr;
        const long unit = std::strtol(digits.c_str(), &rest, 16);
        if (!rest || *rest != '\0') return std::nullopt;
        at_ += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF && d_.substr(at_).starts_with("\\U") && d_.size() - at_ >= 6) {
          const std::string low(d_.substr(at_ + 2, 4));
          const long second = std::strtol(low.c_str(), &rest, 16);
          if (rest && *rest == '\0' && second >= 0xDC00 && second <= 0xDFFF) {
            at_ += 6;
            appendUtf8(out, 0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (uint32_t(second) - 0xDC00));
            continue;
          }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) return std::nullopt;
        appendUtf8(out, uint32_t(unit));
      } else if (e >= '0' && e <= '7') {  // up to three octal digits of one byte
        unsigned v = unsigned(e - '0');
        for (int k = 0; k < 2 && at_ < d_.size() && d_[at_] >= '0' && d_[at_] <= '7'; ++k) v = v * 8 + unsigned(d_[at_++] - '0');
        out += char(v & 0xFF);
      } else {
        out += e;  // \" \\ and any other character as itself
      }
    }
    if (!eat('"')) return std::nullopt;
    return out;
  }
  // Past one nested dictionary, array or data value, with the quoted texts inside it.
  bool skipNested() {
    std::string open;
    while (at_ < d_.size()) {
      const char c = d_[at_];
      if (c == '"') {
        if (!text()) return false;
        continue;
      }
      ++at_;
      if (c == '{' || c == '(' || c == '<') {
        if (open.size() >= 256) return false;
        open += c == '{' ? '}' : c == '(' ? ')' : '>';
      } else if (c == '}' || c == ')' || c == '>') {
        if (open.empty() || open.back() != c) return false;
        open.pop_back();
        if (open.empty()) return true;
      }
    }
    return false;
  }
};

}  // namespace

std::optional<PropertyDictionary> topDictionary(std::string_view data) {
  if (data.starts_with("bplist")) return Binary(data).top();
  // The text forms: XML begins with "<" (after a byte order mark, perhaps), OpenStep with "{".
  std::size_t at = data.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < data.size() && std::string_view(" \t\r\n").find(data[at]) != std::string_view::npos) ++at;
  if (at < data.size() && (data[at] == '{' || data.substr(at).starts_with("//") || data.substr(at).starts_with("/*")))
    return OpenStep(data.substr(at)).top();
  return xmlTop(data);
}

std::optional<PropertyDictionary> bundleInfo(const std::filesystem::path& bundle) {
  const auto text = corvane::Files::read(bundle / "Contents" / "Info.plist", largestInfoList);
  if (!text) return std::nullopt;
  return topDictionary(*text);
}

}  // namespace platform::PropertyList
