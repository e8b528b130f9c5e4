#pragma once
// Walking the Mac's folders by path text alone: the back and forward stacks,
// and the rules that compare, expand and relate paths once the Mac's home
// folder is known. Paths compare byte for byte after expanding "~" and
// dropping one trailing "/": no case folding, no Unicode normalisation.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tethra {

struct FindHistory {
  std::vector<std::string> back;
  std::vector<std::string> forward;
  bool canGoBack() const { return !back.empty(); }
  bool canGoForward() const { return !forward.empty(); }
  FindHistory visiting(const std::string& from) const;
  std::optional<std::pair<FindHistory, std::string>> goingBack(const std::string& from) const;
  std::optional<std::pair<FindHistory, std::string>> goingForward(const std::string& from) const;
  friend bool operator==(const FindHistory&, const FindHistory&) = default;
};

struct FindPaths {
  std::optional<std::string> home;
  std::string absolute(std::string_view path) const;
  bool same(std::string_view a, std::string_view b) const;
  bool isAncestor(std::string_view ancestor, std::string_view of) const;
  std::vector<std::string> movable(const std::vector<std::string>& paths, std::string_view to) const;
  FindPaths learning(std::string_view requested, std::string_view answered) const;
  std::string volume(std::string_view path) const;
  friend bool operator==(const FindPaths&, const FindPaths&) = default;

 private:
  std::string normal(std::string_view path) const;
};

}  // namespace tethra
