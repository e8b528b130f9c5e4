#pragma once
// The small YAML reader of the assistant runtime's files: the block-indented
// subset the runtime writes (nested maps, block lists, inline lists of
// scalars, quoted and plain scalars, comments). It never fails: what it does
// not understand is skipped or kept as text.
//
// A parsed value is a boost::json::value: an object is a map (callers sort
// its keys where order matters), an array a list in document order, then
// text, Boolean, 64-bit integer, double and null.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class SimpleYAML {
 public:
  // Maps and lists nested deeper than this are skipped like any line the
  // reader cannot place, so no document can exhaust the stack.
  static constexpr int maxDepth = 256;

  // The whole document read as a map.
  static boost::json::object parse(std::string_view text);
  // One scalar read from text.
  static boost::json::value scalar(std::string_view text);
  // Removes one pair of matching outer quotes. Inside double quotes an escaped
  // double quote becomes a plain one; single-quoted text is taken literally.
  static std::string unquote(std::string_view text);

  // One line that carries something: its indentation (tabs widened to two
  // spaces) and its content without the indentation, trailing white space or
  // comment; never empty.
  struct Line {
    int indent = 0;
    std::string content;
    // Nothing for a blank line or a whole-line comment.
    static std::optional<Line> make(std::string_view raw);
    // A trimmed line without its comment.
    static std::string withoutComment(std::string_view trimmed);
  };
  // The lines of a document that carry something, in order.
  static std::vector<Line> lines(std::string_view text);
  // The position of the colon that ends a key, if any.
  static std::optional<std::size_t> keyColon(std::string_view content);

 private:
  struct Reader;
  static boost::json::value scalarAt(std::string_view text, int depth);
};

}  // namespace corvane
