#pragma once
// The assistant's replies as inline markdown: emphasis, strong emphasis, code
// spans, links and backslash escapes are read; everything else (list and
// heading markers, quotes, line breaks, runs of spaces) stays exactly as
// typed. A reply becomes a list of runs that the drawing layer styles.
//
// Only http, https and mailto links can be followed. Replies quote pages the
// assistant read, so a link of any other scheme (file:, javascript:, the
// apps' own schemes) shows as its plain text and opens nothing.
//
// `MarkdownCache` keeps rendered replies by their whole text for the whole
// process, bounded by cost (see CostCache.h), and warms itself for a
// transcript on a worker, storing the results on the main strand. Lookups and
// stores run on the main strand only.
#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Files/CostCache.h"

namespace tethra {

struct MarkdownRun {
  std::string text;
  bool emphasis = false;
  bool strong = false;
  bool code = false;
  std::string link;  // the address to open; empty when the run is no followable link

  bool sameStyle(const MarkdownRun& o) const {
    return emphasis == o.emphasis && strong == o.strong && code == o.code && link == o.link;
  }
  friend bool operator==(const MarkdownRun&, const MarkdownRun&) = default;
};

struct MarkdownText {
  std::vector<MarkdownRun> runs;  // never two neighbours of one style, never an empty run

  // A text without any styling.
  static MarkdownText verbatim(std::string text);
  // What a reader sees, without the markup.
  std::string plain() const;
  // Marked plainly: *emphasis*, **strong**, `code`, [text](address).
  std::string plainText() const;
  // Bytes the value holds, for the cache's bound.
  int64_t cost() const;
  friend bool operator==(const MarkdownText&, const MarkdownText&) = default;
};

namespace Markdown {
// The inline reading of `text`; it never fails (what is not markup is text).
MarkdownText parseInline(std::string_view text);
// Whether a link to `address` may be followed: http, https and mailto only.
bool followable(std::string_view address);
}  // namespace Markdown

class MarkdownCache : public std::enable_shared_from_this<MarkdownCache> {
  struct Private {};

 public:
  using Parsed = std::shared_ptr<const MarkdownText>;
  static constexpr int64_t costLimit = 8 * 1048576;

  static std::shared_ptr<MarkdownCache> make(int64_t costLimit = MarkdownCache::costLimit);
  MarkdownCache(Private, int64_t costLimit) : cache_(costLimit) {}
  // The process's one cache.
  static MarkdownCache& shared();

  static MarkdownText parse(std::string_view text) { return Markdown::parseInline(text); }
  // The cached rendering of `text`; on a miss it is parsed here and kept.
  Parsed rendered(const std::string& text);
  // Parses, on a worker, each text the cache lacks (each text once), and
  // stores the results on `main`, replacing what was stored meanwhile.
  // Returns at once.
  void prepare(const std::vector<std::string>& texts, const boost::asio::any_io_executor& main);

  bool contains(const std::string& text) const { return cache_.contains(text); }
  std::size_t count() const { return cache_.count(); }
  int64_t totalCost() const { return cache_.totalCost(); }
  // Texts parsed for this cache so far, by lookups and warm-ups.
  int64_t parses() const { return parses_; }
  // Warm-ups started and not yet stored.
  std::size_t warming() const { return warming_.size(); }

 private:
  void store(std::string text, MarkdownText parsed);
  BasicCostCache<Parsed> cache_;
  std::set<std::string> warming_;
  int64_t parses_ = 0;
};

}  // namespace tethra
