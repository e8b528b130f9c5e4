#include "TethraKit/Conversation/MarkdownCache.h"

#include <boost/asio/post.hpp>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Client/KitBackground.h"

namespace tethra {

MarkdownText MarkdownText::verbatim(std::string text) {
  MarkdownText out;
  if (!text.empty()) {
    MarkdownRun r;
    r.text = std::move(text);
    out.runs.push_back(std::move(r));
  }
  return out;
}

std::string MarkdownText::plain() const {
  std::string out;
  for (const auto& r : runs) out += r.text;
  return out;
}

std::string MarkdownText::plainText() const {
  std::string out;
  for (const auto& r : runs) {
    std::string t = r.text;
    if (r.code) t = "`" + t + "`";
    if (r.emphasis) t = "*" + t + "*";
    if (r.strong) t = "**" + t + "**";
    if (!r.link.empty()) t = "[" + t + "](" + r.link + ")";
    out += t;
  }
  return out;
}

int64_t MarkdownText::cost() const {
  int64_t c = int64_t(sizeof(MarkdownText));
  for (const auto& r : runs) c += int64_t(sizeof(MarkdownRun) + r.text.size() + r.link.size());
  return c;
}

namespace markdown_detail {

bool asciiPunctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// The code point before or after a byte offset; a line's ends read as white space.
UChar32 before(std::string_view s, std::size_t at) {
  if (at == 0) return U'\n';
  int32_t i = int32_t(at);
  UChar32 c = 0;
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, i, c);
  return c < 0 ? U'\uFFFD' : c;
}
UChar32 after(std::string_view s, std::size_t at) {
  if (at >= s.size()) return U'\n';
  int32_t i = int32_t(at);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, int32_t(s.size()), c);
  return c < 0 ? U'\uFFFD' : c;
}
bool whiteSpace(UChar32 c) { return c == '\n' || c == '\r' || c == '\t' || c == ' ' || u_isUWhiteSpace(c); }
bool punctuation(UChar32 c) {
  if (c < 0x80) return asciiPunctuation(char(c));
  const auto mask = U_GET_GC_MASK(c);
  return (mask & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

struct Node {
  Node() = default;
  explicit Node(std::string t, char d = 0, int n = 0) : text(std::move(t)), delim(d), count(n), original(n) {}
  std::string text;
  char delim = 0;  // '*' or '_' for a run of emphasis markers; '[' for a link opener
  int count = 0;   // markers left in the run
  int original = 0;
  bool canOpen = false, canClose = false;
  int em = 0, strong = 0;
  bool code = false;
  bool inLink = false;
  std::string link;
};

struct Bracket {
  std::size_t node;
  bool image;
  bool active;
  std::size_t delimBottom;  // the emphasis runs below it on their stack
};

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  MarkdownText run() {
    std::size_t i = 0;
    while (i < s_.size()) {
      const char c = s_[i];
      if (c == '\\' && i + 1 < s_.size() && asciiPunctuation(s_[i + 1])) {
        text(std::string(1, s_[i + 1]));
        i += 2;
      } else if (c == '`') {
        i = codeSpan(i);
      } else if (c == '*' || c == '_') {
        i = delimiterRun(i);
      } else if (c == '[') {
        pushBracket(false);
        i += 1;
      } else if (c == '!' && i + 1 < s_.size() && s_[i + 1] == '[') {
        pushBracket(true);
        i += 2;
      } else if (c == ']') {
        i = closeBracket(i);
      } else if (c == '<') {
        i = autolink(i);
      } else {
        std::size_t j = i + 1;
        while (j < s_.size() && !special(s_[j])) ++j;
        text(std::string(s_.substr(i, j - i)));
        i = j;
      }
    }
    emphasis(0);
    return runs();
  }

 private:
  static bool special(char c) { return c == '\\' || c == '`' || c == '*' || c == '_' || c == '[' || c == '!' || c == ']' || c == '<'; }

  void text(std::string t) {
    if (!nodes_.empty() && nodes_.back().delim == 0 && !nodes_.back().code && !nodes_.back().inLink) {
      nodes_.back().text += t;
      return;
    }
    nodes_.emplace_back(std::move(t));
  }

  std::size_t codeSpan(std::size_t i) {
    std::size_t n = 0;
    while (i + n < s_.size() && s_[i + n] == '`') ++n;
    std::size_t j = i + n;
    while (j < s_.size()) {
      if (s_[j] != '`') {
        ++j;
        continue;
      }
      std::size_t m = 0;
      while (j + m < s_.size() && s_[j + m] == '`') ++m;
      if (m == n) {
        std::string inner(s_.substr(i + n, j - i - n));
        if (inner.size() >= 2 && inner.front() == ' ' && inner.back() == ' ' &&
            inner.find_first_not_of(' ') != std::string::npos)
          inner = inner.substr(1, inner.size() - 2);
        Node node(std::move(inner));
        node.code = true;
        nodes_.push_back(std::move(node));
        return j + m;
      }
      j += m;
    }
    // No closing run of the same length: the backticks are text.
    text(std::string(n, '`'));
    return i + n;
  }

  std::size_t delimiterRun(std::size_t i) {
    const char c = s_[i];
    std::size_t n = 0;
    while (i + n < s_.size() && s_[i + n] == c) ++n;
    const UChar32 prev = before(s_, i), next = after(s_, i + n);
    const bool left = !whiteSpace(next) && (!punctuation(next) || whiteSpace(prev) || punctuation(prev));
    const bool right = !whiteSpace(prev) && (!punctuation(prev) || whiteSpace(next) || punctuation(next));
    Node node(std::string(n, c), c, int(n));
    if (c == '*') {
      node.canOpen = left;
      node.canClose = right;
    } else {
      node.canOpen = left && (!right || punctuation(prev));
      node.canClose = right && (!left || punctuation(next));
    }
    nodes_.push_back(std::move(node));
    if (nodes_.back().canOpen || nodes_.back().canClose) delims_.push_back(nodes_.size() - 1);
    return i + n;
  }

  void pushBracket(bool image) {
    Node node(image ? "![" : "[");
    node.delim = '[';
    nodes_.push_back(std::move(node));
    brackets_.push_back({nodes_.size() - 1, image, true, delims_.size()});
  }

  std::size_t closeBracket(std::size_t i) {
    if (brackets_.empty()) {
      text("]");
      return i + 1;
    }
    const Bracket opener = brackets_.back();
    brackets_.pop_back();
    if (!opener.active) {
      text("]");
      return i + 1;
    }
    std::string destination;
    const auto end = inlineLink(i + 1, destination);
    if (!end) {
      text("]");
      return i + 1;
    }
    emphasis(opener.delimBottom);
    nodes_[opener.node].text.clear();
    nodes_[opener.node].delim = 0;
    const bool follow = !opener.image && Markdown::followable(destination);
    for (std::size_t k = opener.node + 1; k < nodes_.size(); ++k) {
      nodes_[k].inLink = true;
      if (follow && nodes_[k].link.empty()) nodes_[k].link = destination;
    }
    // No link inside a link.
    if (!opener.image)
      for (auto& b : brackets_)
        if (!b.image) b.active = false;
    return *end;
  }

  // The "(destination "title")" after a link's text; its end, or nothing.
  std::optional<std::size_t> inlineLink(std::size_t i, std::string& destination) {
    if (i >= s_.size() || s_[i] != '(') return std::nullopt;
    i = spaces(i + 1);
    if (i < s_.size() && s_[i] == '<') {
      std::size_t j = i + 1;
      while (j < s_.size() && s_[j] != '>' && s_[j] != '<' && s_[j] != '\n') {
        if (s_[j] == '\\' && j + 1 < s_.size() && asciiPunctuation(s_[j + 1])) ++j;
        ++j;
      }
      if (j >= s_.size() || s_[j] != '>') return std::nullopt;
      destination = unescape(s_.substr(i + 1, j - i - 1));
      i = j + 1;
    } else {
      std::size_t j = i;
      int depth = 0;
      while (j < s_.size()) {
        const unsigned char c = static_cast<unsigned char>(s_[j]);
        if (c <= ' ') break;
        if (c == '\\' && j + 1 < s_.size() && asciiPunctuation(s_[j + 1])) {
          j += 2;
          continue;
        }
        if (c == '(') ++depth;
        if (c == ')') {
          if (depth == 0) break;
          --depth;
        }
        ++j;
      }
      if (depth != 0) return std::nullopt;
      destination = unescape(s_.substr(i, j - i));
      i = j;
    }
    const std::size_t afterDestination = i;
    i = spaces(i);
    if (i < s_.size() && i > afterDestination && (s_[i] == '"' || s_[i] == '\'' || s_[i] == '(')) {
      const char close = s_[i] == '(' ? ')' : s_[i];
      std::size_t j = i + 1;
      while (j < s_.size() && s_[j] != close) {
        if (s_[j] == '\\' && j + 1 < s_.size()) ++j;
        ++j;
      }
      if (j >= s_.size()) return std::nullopt;
      i = spaces(j + 1);
    }
    if (i >= s_.size() || s_[i] != ')') return std::nullopt;
    return i + 1;
  }

  // Spaces and tabs, and at most one line break.
  std::size_t spaces(std::size_t i) const {
    bool broke = false;
    while (i < s_.size()) {
      if (s_[i] == ' ' || s_[i] == '\t') ++i;
      else if (s_[i] == '\n' && !broke) {
        broke = true;
        ++i;
      } else break;
    }
    return i;
  }

  static std::string unescape(std::string_view v) {
    std::string out;
    for (std::size_t k = 0; k < v.size(); ++k) {
      if (v[k] == '\\' && k + 1 < v.size() && asciiPunctuation(v[k + 1])) ++k;
      out += v[k];
    }
    return out;
  }

  // "<scheme:...>" and "<name@host>".
  std::size_t autolink(std::size_t i) {
    const auto close = s_.find('>', i + 1);
    if (close != std::string_view::npos) {
      const auto inner = s_.substr(i + 1, close - i - 1);
      const bool clean = !inner.empty() && std::none_of(inner.begin(), inner.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '<';
      });
      std::optional<std::string> address;
      if (clean) {
        const auto colon = inner.find(':');
        if (colon != std::string_view::npos && colon >= 2 && colon <= 32 && std::isalpha(static_cast<unsigned char>(inner[0])) &&
            std::all_of(inner.begin(), inner.begin() + std::ptrdiff_t(colon), [](char c) {
              return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-';
            }))
          address = std::string(inner);
        else if (inner.find('@') != std::string_view::npos && inner.find('@') > 0 && inner.find('@') + 1 < inner.size() &&
                 inner.find('\\') == std::string_view::npos)
          address = "mailto:" + std::string(inner);
      }
      if (address) {
        Node node{std::string(inner)};
        node.code = false;
        if (Markdown::followable(*address)) node.link = *address;
        // A node of its own, so that following text does not join the link.
        node.inLink = true;
        nodes_.push_back(std::move(node));
        return close + 1;
      }
    }
    text("<");
    return i + 1;
  }

  bool rejectedByRuleOfThree(const Node& opener, const Node& closer) const {
    if (!(opener.canClose || closer.canOpen)) return false;
    return (opener.original + closer.original) % 3 == 0 && !(opener.original % 3 == 0 && closer.original % 3 == 0);
  }

  // Matches the emphasis runs above `bottom` on their stack, innermost first.
  void emphasis(std::size_t bottom) {
    std::size_t ci = bottom;
    while (ci < delims_.size()) {
      Node& closer = nodes_[delims_[ci]];
      if (!closer.canClose || closer.count == 0) {
        ++ci;
        continue;
      }
      std::optional<std::size_t> oi;
      for (std::size_t k = ci; k-- > bottom;) {
        const Node& o = nodes_[delims_[k]];
        if (o.delim == closer.delim && o.canOpen && o.count > 0 && !rejectedByRuleOfThree(o, closer)) {
          oi = k;
          break;
        }
      }
      if (!oi) {
        if (!closer.canOpen) {
          delims_.erase(delims_.begin() + std::ptrdiff_t(ci));
        } else {
          ++ci;
        }
        continue;
      }
      Node& opener = nodes_[delims_[*oi]];
      const int use = (closer.count >= 2 && opener.count >= 2) ? 2 : 1;
      for (std::size_t k = delims_[*oi] + 1; k < delims_[ci]; ++k) (use == 2 ? nodes_[k].strong : nodes_[k].em) += 1;
      opener.count -= use;
      closer.count -= use;
      opener.text.resize(std::size_t(opener.count));
      closer.text.resize(std::size_t(closer.count));
      // Runs between the two are plain text now.
      delims_.erase(delims_.begin() + std::ptrdiff_t(*oi) + 1, delims_.begin() + std::ptrdiff_t(ci));
      ci = *oi + 1;
      if (opener.count == 0) {
        delims_.erase(delims_.begin() + std::ptrdiff_t(*oi));
        --ci;
      }
      if (nodes_[delims_[ci]].count == 0) delims_.erase(delims_.begin() + std::ptrdiff_t(ci));
    }
    delims_.resize(std::min(delims_.size(), bottom));
  }

  MarkdownText runs() const {
    MarkdownText out;
    for (const auto& n : nodes_) {
      if (n.text.empty()) continue;
      MarkdownRun r{n.text, n.em > 0, n.strong > 0, n.code, n.link};
      if (!out.runs.empty() && out.runs.back().sameStyle(r)) out.runs.back().text += r.text;
      else out.runs.push_back(std::move(r));
    }
    return out;
  }

  std::string_view s_;
  std::vector<Node> nodes_;
  std::vector<std::size_t> delims_;
  std::vector<Bracket> brackets_;
};

}  // namespace markdown_detail

namespace Markdown {

MarkdownText parseInline(std::string_view text) { return markdown_detail::Parser(text).run(); }

bool followable(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(address.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (scheme == "mailto") return colon + 1 < address.size();
  return (scheme == "http" || scheme == "https") && address.substr(colon + 1).starts_with("//") && address.size() > colon + 3;
}

}  // namespace Markdown

std::shared_ptr<MarkdownCache> MarkdownCache::make(int64_t costLimit) {
  return std::make_shared<MarkdownCache>(Private{}, costLimit);
}

MarkdownCache& MarkdownCache::shared() {
  // Never destroyed: warm-ups may land after static destruction began.
  static auto* cache = new std::shared_ptr<MarkdownCache>(make());
  return **cache;
}

MarkdownCache::Parsed MarkdownCache::rendered(const std::string& text) {
  if (const Parsed* found = cache_.find(text)) return *found;
  auto parsed = std::make_shared<const MarkdownText>(parse(text));
  ++parses_;
  cache_.insert(text, parsed, parsed->cost() + int64_t(text.size()));
  return parsed;
}

void MarkdownCache::store(std::string text, MarkdownText parsed) {
  const int64_t cost = parsed.cost() + int64_t(text.size());
  cache_.insert(std::move(text), std::make_shared<const MarkdownText>(std::move(parsed)), cost);
}

void MarkdownCache::prepare(const std::vector<std::string>& texts, const boost::asio::any_io_executor& main) {
  std::set<std::string> missing;
  for (const auto& t : texts)
    if (!cache_.contains(t) && !warming_.count(t)) missing.insert(t);
  if (missing.empty()) return;
  warming_.insert(missing.begin(), missing.end());
  std::vector<std::string> batch(missing.begin(), missing.end());
  auto job = [weak = weak_from_this(), batch = std::move(batch), main]() mutable {
    std::vector<std::pair<std::string, MarkdownText>> done;
    done.reserve(batch.size());
    for (auto& t : batch) {
      auto parsed = parse(t);
      done.emplace_back(std::move(t), std::move(parsed));
    }
    boost::asio::post(main, [weak, done = std::move(done)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      for (auto& [t, parsed] : done) {
        self->warming_.erase(t);
        ++self->parses_;
        self->store(std::move(t), std::move(parsed));
      }
    });
  };
  // Under the virtual clock the parse is a later task of the main context, which the test's driver runs.
  if (corvane::HostClock::isVirtual()) boost::asio::post(main, std::move(job));
  else KitBackground::post(std::move(job));
}

}  // namespace tethra
