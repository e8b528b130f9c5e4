#pragma once
// The blocks of a structured answer card: a small page the assistant writes
// as a JSON array of block objects (a lead sentence, sections, figures, lists,
// a comparison table, steps, tiles, a note and follow-up suggestions). The
// reader is lenient: it never fails, keeps what it can use in the order given
// and silently drops what it cannot, so a half-right page still shows its
// good parts. Pure values and functions; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tethra {

enum class ViewTone { positive, caution, neutral, accent };

namespace ViewTones {
std::string_view rawValue(ViewTone t);
// The tone whose wire text is exactly `raw` (case-sensitive, not trimmed).
std::optional<ViewTone> fromRawValue(std::string_view raw);
}  // namespace ViewTones

// Every text field below is trimmed and never empty; optional ones may be absent.
struct ViewStat {
  std::string value;
  std::optional<std::string> unit;
  std::optional<std::string> label;
  ViewTone tone = ViewTone::neutral;
  friend bool operator==(const ViewStat&, const ViewStat&) = default;
};

struct ViewRow {
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> value;
  std::optional<std::string> icon;  // a system symbol's name
  ViewTone tone = ViewTone::neutral;
  std::optional<std::string> badge;
  friend bool operator==(const ViewRow&, const ViewRow&) = default;
};

struct ViewColumn {
  std::string title;
  std::optional<std::string> subtitle;
  friend bool operator==(const ViewColumn&, const ViewColumn&) = default;
};

struct ViewCell {
  std::string text;
  ViewTone tone = ViewTone::neutral;
  std::optional<int64_t> score;  // 0...5
  friend bool operator==(const ViewCell&, const ViewCell&) = default;
};

struct ViewCompareRow {
  std::string label;
  std::vector<ViewCell> cells;  // one per column, in column order
  friend bool operator==(const ViewCompareRow&, const ViewCompareRow&) = default;
};

struct ViewStep {
  std::string title;
  std::optional<std::string> detail;
  bool done = false;
  friend bool operator==(const ViewStep&, const ViewStep&) = default;
};

struct ViewTile {
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> icon;
  friend bool operator==(const ViewTile&, const ViewTile&) = default;
};

// One block of the page. The payload types carry the case's name, in the
// order of the wire's nine "type" names.
struct ViewBlock {
  struct Lead {
    std::string text;
    friend bool operator==(const Lead&, const Lead&) = default;
  };
  struct Section {
    std::string title;
    std::optional<std::string> icon;
    friend bool operator==(const Section&, const Section&) = default;
  };
  struct Stats {
    std::vector<ViewStat> items;  // never empty
    friend bool operator==(const Stats&, const Stats&) = default;
  };
  struct List {
    std::vector<ViewRow> items;  // never empty
    friend bool operator==(const List&, const List&) = default;
  };
  struct Compare {
    std::vector<ViewColumn> columns;  // at least 2
    std::vector<ViewCompareRow> rows;  // never empty
    friend bool operator==(const Compare&, const Compare&) = default;
  };
  struct Steps {
    std::vector<ViewStep> items;  // never empty
    friend bool operator==(const Steps&, const Steps&) = default;
  };
  struct Tiles {
    std::vector<ViewTile> items;  // never empty
    friend bool operator==(const Tiles&, const Tiles&) = default;
  };
  struct Note {
    std::optional<std::string> title;
    std::string text;
    ViewTone tone = ViewTone::neutral;
    friend bool operator==(const Note&, const Note&) = default;
  };
  struct Suggestions {
    std::vector<std::string> items;  // never empty
    friend bool operator==(const Suggestions&, const Suggestions&) = default;
  };
  using Value = std::variant<Lead, Section, Stats, List, Compare, Steps, Tiles, Note, Suggestions>;
  Value value;

  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
  // The wire "type" of the block's case.
  std::string_view type() const;
  friend bool operator==(const ViewBlock&, const ViewBlock&) = default;
};

namespace ViewBlocks {

// The page's blocks in the array's order, without those that break the
// reading rules. Unreadable JSON, a top level that is not an array, or an
// array holding anything but objects gives an empty page.
std::vector<ViewBlock> decode(std::string_view blocks);
// The text of the page's first lead block; nothing when it has none.
std::optional<std::string> lead(std::string_view blocks);
// The page as plain lines, one or more per block, for a text-only device.
std::string plainText(const std::vector<ViewBlock>& blocks);

}  // namespace ViewBlocks

}  // namespace tethra
