// The window walker, the texts it reads and the menu key equivalents.
#include "CorvaneEngine/Rodazi/AXWalker.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "CorvaneCore/Policies/PasswordField.h"

namespace corvane {

namespace {

template <std::size_t N>
bool among(const std::array<std::string_view, N>& set, std::string_view name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

bool isLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool isBlank(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

std::string upper(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// The one Unicode scalar of a text; none when it holds more or less.
std::optional<char32_t> onlyScalar(std::string_view text) {
  int32_t at = 0;
  const int32_t n = int32_t(text.size());
  if (n == 0) return std::nullopt;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, n, c);
  if (c < 0 || at != n) return std::nullopt;
  return char32_t(c);
}

}  // namespace

// ---- texts ------------------------------------------------------------------------------------

std::string AXText::trimmed(std::string_view text, bool keepLineBreaks) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = int32_t(text.size());
  const auto strip = [&](UChar32 c) { return c >= 0 && (isBlank(c) || (!keepLineBreaks && isLineBreak(c))); };
  int32_t start = 0;
  while (start < n) {
    int32_t next = start;
    UChar32 c = 0;
    U8_NEXT(s, next, n, c);
    if (!strip(c)) break;
    start = next;
  }
  int32_t end = n;
  while (end > start) {
    int32_t prev = end;
    UChar32 c = 0;
    U8_PREV(s, start, prev, c);
    if (!strip(c)) break;
    end = prev;
  }
  return std::string(text.substr(std::size_t(start), std::size_t(end - start)));
}

std::optional<std::string> AXText::present(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = trimmed(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

std::string AXText::cut(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;  // never more characters than bytes
  const auto u = icu::UnicodeString::fromUTF8(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) return text;
  it->setText(u);
  std::size_t count = 0;
  int32_t end = it->first();
  for (int32_t next = it->next(); next != icu::BreakIterator::DONE; next = it->next()) {
    if (count == limit) {
      std::string out;
      u.tempSubString(0, end).toUTF8String(out);
      return out + "\u2026";
    }
    ++count;
    end = next;
  }
  return text;
}

// ---- key equivalents --------------------------------------------------------------------------

const std::map<char32_t, std::string_view>& AXMenuShortcut::specialCharacters() {
  static const std::map<char32_t, std::string_view> table{
      {0x0003, "\u2324"}, {0x0008, "\u232B"}, {0x0009, "\u21E5"}, {0x000D, "\u21A9"}, {0x0019, "\u21E4"},
      {0x001B, "esc"},    {0x0020, "space"},  {0x007F, "\u232B"}, {0xF700, "\u2191"}, {0xF701, "\u2193"},
      {0xF702, "\u2190"}, {0xF703, "\u2192"}, {0xF728, "\u2326"}, {0xF729, "home"},   {0xF72B, "end"},
      {0xF72C, "pageup"}, {0xF72D, "pagedown"}};
  return table;
}

const std::map<int64_t, std::string_view>& AXMenuShortcut::virtualKeyNames() {
  static const std::map<int64_t, std::string_view> table{
      {36, "\u21A9"},  {48, "\u21E5"},  {49, "space"}, {51, "\u232B"},   {53, "esc"},   {117, "\u2326"},
      {123, "\u2190"}, {124, "\u2192"}, {125, "\u2193"}, {126, "\u2191"}, {115, "home"}, {119, "end"},
      {116, "pageup"}, {121, "pagedown"}, {122, "F1"},  {120, "F2"},     {99, "F3"},    {118, "F4"},
      {96, "F5"},      {97, "F6"},      {98, "F7"},    {100, "F8"},      {101, "F9"},   {109, "F10"},
      {103, "F11"},    {111, "F12"}};
  return table;
}

std::string AXMenuShortcut::readable(std::string_view character) {
  if (const auto scalar = onlyScalar(character)) {
    const auto& special = specialCharacters();
    if (auto it = special.find(*scalar); it != special.end()) return std::string(it->second);
    if (*scalar >= 0xF704 && *scalar <= 0xF71B) return "F" + std::to_string(int64_t(*scalar) - 0xF703);
  }
  return upper(character);
}

std::optional<std::string> AXMenuShortcut::text() const {
  std::string key;
  if (character && !character->empty()) {
    key = readable(*character);
  } else if (virtualKey) {
    const auto& names = virtualKeyNames();
    auto it = names.find(*virtualKey);
    if (it == names.end()) return std::nullopt;
    key = it->second;
  } else {
    return std::nullopt;
  }
  std::string out;
  if (modifiers & functionBit) out += "\U0001F310";
  if (modifiers & controlBit) out += "\u2303";
  if (modifiers & optionBit) out += "\u2325";
  if (modifiers & shiftBit) out += "\u21E7";
  if (!(modifiers & noCommandBit)) out += "\u2318";
  return out + key;
}

// ---- the window walk --------------------------------------------------------------------------

bool AXWalker::hasMarkableAction(const std::vector<std::string>& actions) {
  return std::any_of(actions.begin(), actions.end(), [](const std::string& a) { return among(markableActions, a); });
}

std::optional<std::string> AXWalker::gatheredText(const AXNode& node, int64_t depth) {
  if (depth > 3) return std::nullopt;
  std::string out;
  const auto kids = node.children();
  for (std::size_t i = 0; i < kids.size() && i < 12; ++i) {
    // A password field inside a row or cell lends the row none of its text.
    const auto role = kids[i]->role();
    const auto subrole = kids[i]->subrole();
    if (PasswordField::matches(role ? std::optional<std::string_view>(*role) : std::nullopt,
                               subrole ? std::optional<std::string_view>(*subrole) : std::nullopt))
      continue;
    auto text = AXText::present(kids[i]->value());
    if (!text) text = AXText::present(kids[i]->title());
    if (!text) text = gatheredText(*kids[i], depth + 1);
    if (!text) continue;
    if (!out.empty()) out += " \u00B7 ";
    out += *text;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

namespace {

// One walk's state: what it collected, whether a cap cut it, its counters.
class Walk {
 public:
  Walk(const platform::Rect& bounds, int64_t maxItems) : bounds_(bounds), maxItems_(maxItems) {}

  void visit(const AXNodePtr& node, int64_t depth, const platform::Rect& clip, bool inWeb) {
    using namespace AXWalker;
    if (int64_t(collected.size()) >= maxItems_) {
      truncated = true;
      return;
    }
    if (visited_ >= maxVisited || depth > (inWeb ? maxWebDepth : maxDepth)) {
      truncated = true;
      return;
    }
    ++visited_;
    const std::string role = node->role().value_or("");
    const bool childrenInWeb = inWeb || role == "AXWebArea";
    const platform::Rect frame = node->frame().value_or(platform::Rect{});
    const bool positive = frame.width > 0 && frame.height > 0;
    const bool overlaps = frame.intersects(clip);
    const bool shown = frame.width >= minimumSide && frame.height >= minimumSide && overlaps;
    if (positive && !overlaps && role != "AXGroup") return;
    const platform::Rect childClip = among(clippingRoles, role) && positive ? clip.intersection(frame) : clip;

    if (shown) {
      Reads reads(*node);
      if (listed(role, reads)) {
        list(node, role, frame, clip, reads);
        if (among(leafContainers, role)) return;
      }
    }
    const auto kids = node->children();
    if (int64_t(kids.size()) > maxChildrenPerContainer) truncated = true;
    for (std::size_t i = 0; i < kids.size() && int64_t(i) < maxChildrenPerContainer; ++i)
      visit(kids[i], depth + 1, childClip, childrenInWeb);
  }

  std::vector<std::pair<AXNodePtr, AXElementInfo>> collected;
  bool truncated = false;

 private:
  // The attributes of one shown node, each read once and only when needed.
  struct Reads {
    explicit Reads(const AXNode& n) : node(n) {}
    const AXNode& node;
    std::optional<std::optional<std::string>> title_, value_, help_;
    std::optional<std::vector<std::string>> actions_;
    const std::optional<std::string>& title() { return title_ ? *title_ : *(title_ = node.title()); }
    const std::optional<std::string>& value() { return value_ ? *value_ : *(value_ = node.value()); }
    const std::optional<std::string>& help() { return help_ ? *help_ : *(help_ = node.help()); }
    const std::vector<std::string>& actions() { return actions_ ? *actions_ : *(actions_ = node.actions()); }
  };

  static bool ofInterest(const std::string& role, Reads& reads) {
    using namespace AXWalker;
    if (among(interactiveRoles, role)) return true;
    if (hasMarkableAction(reads.actions())) return true;
    return role != "AXWindow" && reads.node.isValueSettable();
  }

  static bool listed(const std::string& role, Reads& reads) {
    if (among(AXWalker::textRoles, role) &&
        (AXText::present(reads.value()) || AXText::present(reads.title()) || AXText::present(reads.help())))
      return true;
    return ofInterest(role, reads);
  }

  void list(const AXNodePtr& node, const std::string& role, const platform::Rect& frame, const platform::Rect& clip,
            Reads& reads) {
    using namespace AXWalker;
    const auto cut = [](const std::optional<std::string>& t) -> std::optional<std::string> {
      if (!t) return std::nullopt;
      return AXText::cut(*t, std::size_t(maxTextLength));
    };
    const std::string id = "e" + std::to_string(++counter_);
    const platform::Rect part = frame.intersection(clip);
    const AXFrame relative{(part.x - bounds_.x) / bounds_.width, (part.y - bounds_.y) / bounds_.height,
                           part.width / bounds_.width, part.height / bounds_.height};
    auto title = AXText::present(reads.title());
    if (!title && among(leafContainers, role)) title = gatheredText(*node, 0);
    const auto subrole = AXText::present(node->subrole());
    // A password field's text is never read, so it can never reach a look.
    const bool secret = PasswordField::matches(role, subrole ? std::optional<std::string_view>(*subrole) : std::nullopt);
    const auto value = secret ? std::nullopt : AXText::present(reads.value());
    const auto description = AXText::present(reads.help());
    const bool enabled = node->enabled();
    const bool focused = node->focused();
    const auto selected = node->selected();
    std::vector<std::string> actions;
    for (const auto& a : reads.actions())
      if (a != "AXScrollToVisible" && a != "AXShowMenu") actions.push_back(a);
    collected.emplace_back(node, AXElementInfo(id, std::nullopt, role, subrole, cut(title), cut(value),
                                               cut(description), enabled, focused, selected, relative,
                                               std::move(actions), false));
  }

  platform::Rect bounds_;
  int64_t maxItems_;
  int64_t visited_ = 0;
  int64_t counter_ = 0;
};

}  // namespace

AXWalker::Output AXWalker::walk(const AXNodePtr& root, const std::vector<AXNodePtr>& extras,
                                const platform::Rect& bounds, int64_t maxItems) {
  Output out;
  if (!(bounds.width > 0) || !(bounds.height > 0)) return out;
  Walk walk(bounds, maxItems);
  if (root) walk.visit(root, 0, bounds, false);
  for (const auto& extra : extras)
    if (extra) walk.visit(extra, 0, bounds, false);

  // Reading order: bands of 2% of the window's height, top to bottom, then left to right.
  auto& pairs = walk.collected;
  const auto band = [](const AXElementInfo& e) { return std::floor(e.frame.y / 0.02); };
  std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
    const double ba = band(a.second), bb = band(b.second);
    if (ba != bb) return ba < bb;
    return a.second.frame.x < b.second.frame.x;
  });

  int64_t mark = 0;
  for (auto& [node, info] : pairs) {
    if (!among(interactiveRoles, info.role) && !hasMarkableAction(info.actions)) continue;
    info.mark = ++mark;
    if (PasswordField::matches(info.role, info.subrole ? std::optional<std::string_view>(*info.subrole)
                                                       : std::nullopt))
      continue;
    if ((among(valueRoles, info.role) || info.value) && node->isValueSettable()) info = info.withSettable(true);
  }

  out.truncated = walk.truncated;
  out.items.reserve(pairs.size());
  for (auto& [node, info] : pairs) {
    out.nodes.emplace(info.id, node);
    out.items.push_back(std::move(info));
  }
  return out;
}

}  // namespace corvane
