// The replies' inline markdown (what is read, what stays as typed, which
// links may be followed), the rendered-text cache and its warm-up, and the
// picture cache with its warm-up of the latest lines and its decoding caps.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <thread>

#include "ConversationTestKit.h"
#include "TethraKit/Conversation/AgentImageDecoder.h"
#include "TethraKit/Conversation/ChatWarmup.h"
#include "TethraKit/Conversation/MarkdownCache.h"

namespace tethra {
namespace markdown_cache_tests {

using namespace conversation_tests;
using Role = AgentLine::Role;

// Runs the main strand until the warm-ups have stored what the worker handed back.
template <class Pending>
void drain(boost::asio::io_context& main, Pending pending) {
  const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pending() && std::chrono::steady_clock::now() < give) {
    main.restart();
    if (main.poll() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(pending());
}

TEST(InlineMarkdown, ReadsInlineSyntaxAndKeepsTheRestAsTyped) {
  struct Case {
    std::string text;
    std::string marked;  // MarkdownText::plainText of the reading
  };
  const std::vector<Case> cases = {
      {"plain words", "plain words"},
      {"an *emphasised* word", "an *emphasised* word"},
      {"an _emphasised_ word", "an *emphasised* word"},
      {"a **strong** word", "a **strong** word"},
      {"***both***", "***both***"},
      {"`code *not emphasis*`", "`code *not emphasis*`"},
      {"`` a ` b ``", "`a ` b`"},
      {"\\*not emphasis\\*", "*not emphasis*"},
      {"snake_case_name stays", "snake_case_name stays"},
      {"2 * 3 * 4", "2 * 3 * 4"},
      {"**unclosed", "**unclosed"},
      {"- item one\n- *item* two", "- item one\n- *item* two"},
      {"# Heading\n\nbody", "# Heading\n\nbody"},
      {"1. first\n2. second", "1. first\n2. second"},
      {"> quoted", "> quoted"},
      {"two  spaces\nand a break", "two  spaces\nand a break"},
      {"see [the page](https://example.com/a_b) now", "see [the page](https://example.com/a_b) now"},
      {"[**bold link**](http://x.org)", "[**bold link**](http://x.org)"},
      {"[mail](mailto:me@example.com)", "[mail](mailto:me@example.com)"},
      {"<https://example.com>", "[https://example.com](https://example.com)"},
      {"[no address]", "[no address]"},
      {"![a picture](https://x.org/p.png)", "a picture"},
      {"unmatched ] and [", "unmatched ] and ["},
      {"*a **b** c*", "*a ****b**** c*"},
  };
  for (const auto& c : cases) EXPECT_EQ(Markdown::parseInline(c.text).plainText(), c.marked) << c.text;
}

TEST(InlineMarkdown, FollowsOnlyWebAndMailLinks) {
  struct Case {
    std::string text;
    std::string link;  // of the run that shows the link text; empty: plain text
  };
  const std::vector<Case> cases = {
      {"[x](https://a.org)", "https://a.org"},
      {"[x](HTTP://a.org)", "HTTP://a.org"},
      {"[x](mailto:a@b.c)", "mailto:a@b.c"},
      {"[x](javascript:alert(1))", ""},
      {"[x](file:///etc/passwd)", ""},
      {"[x](wendrel://pair?code=1)", ""},
      {"[x](tethra:open)", ""},
      {"[x](relative/page.html)", ""},
      {"<javascript:alert(1)>", ""},
  };
  for (const auto& c : cases) {
    auto read = Markdown::parseInline(c.text);
    ASSERT_FALSE(read.runs.empty()) << c.text;
    EXPECT_EQ(read.runs.front().link, c.link) << c.text;
    EXPECT_TRUE(read.runs.front().text == "x" || c.text.starts_with("<")) << c.text;
  }
  // The dangerous link reads as its words alone.
  EXPECT_EQ(Markdown::parseInline("click [here](javascript:steal()) now").plain(), "click here now");
}

TEST(InlineMarkdown, RunsCarryTheirStyles) {
  auto read = Markdown::parseInline("a *b* `c` **d**");
  ASSERT_EQ(read.runs.size(), 6u);
  EXPECT_EQ(read.runs[1], (MarkdownRun{"b", true, false, false, ""}));
  EXPECT_EQ(read.runs[3], (MarkdownRun{"c", false, false, true, ""}));
  EXPECT_EQ(read.runs[5], (MarkdownRun{"d", false, true, false, ""}));
  EXPECT_EQ(read.plain(), "a b c d");
  EXPECT_TRUE(Markdown::parseInline("").runs.empty());
}

TEST(MarkdownCacheTest, SharesOneEntryPerTextAndParsesRepeatsOnce) {
  boost::asio::io_context main;
  auto cache = MarkdownCache::make();
  auto a = cache->rendered("same *text*");
  auto b = cache->rendered("same *text*");
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(cache->parses(), 1);

  // A warm-up parses each missing text once, off the main strand, and stores on it.
  cache->prepare({"one", "two", "one", "same *text*", "two"}, main.get_executor());
  EXPECT_FALSE(cache->contains("one"));
  EXPECT_EQ(cache->warming(), 2u);
  // Asking again while the warm-up runs starts nothing new.
  cache->prepare({"one", "two"}, main.get_executor());
  drain(main, [&] { return cache->warming() > 0; });
  EXPECT_TRUE(cache->contains("one"));
  EXPECT_TRUE(cache->contains("two"));
  EXPECT_EQ(cache->parses(), 3);
  EXPECT_EQ(cache->rendered("two")->plain(), "two");
  EXPECT_EQ(cache->parses(), 3);
}

TEST(MarkdownCacheTest, StaysWithinItsCost) {
  auto cache = MarkdownCache::make(4096);
  for (int i = 0; i < 200; ++i) cache->rendered("reply number " + std::to_string(i) + " with *some* words");
  EXPECT_LE(cache->totalCost(), 4096);
  EXPECT_LT(cache->count(), 200u);
  EXPECT_TRUE(cache->contains("reply number 199 with *some* words"));
  EXPECT_FALSE(cache->contains("reply number 0 with *some* words"));
}

class PictureCache : public ::testing::Test {
 protected:
  boost::asio::io_context main;
  std::shared_ptr<AgentImageDecoder> decoder = AgentImageDecoder::make();

  void settle() {
    drain(main, [&] { return decoder->warming() > 0; });
  }
  static AgentLine pictureLine(int64_t id, int shade) {
    auto l = line(id, Role::image, "shot " + std::to_string(id));
    l.image = SharedBytes(png(8, 6, uint8_t(shade)));
    return l;
  }
};

TEST_F(PictureCache, WarmsOnlyTheLatestTwentyFourLines) {
  std::vector<AgentLine> lines;
  for (int i = 0; i < 30; ++i) lines.push_back(pictureLine(i, i));
  decoder->prepare(lines, main.get_executor());
  settle();
  EXPECT_EQ(decoder->count(), 24u);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(decoder->contains(*lines[i].image)) << i;
  for (int i = 6; i < 30; ++i) EXPECT_TRUE(decoder->contains(*lines[i].image)) << i;
  // The older ones decode when drawn.
  auto first = decoder->image(*lines[0].image);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 8);
  EXPECT_EQ(first->height, 6);
  EXPECT_EQ(decoder->count(), 25u);
  // An equal picture made apart finds the same entry by content.
  EXPECT_EQ(decoder->image(SharedBytes(png(8, 6, 0))).get(), first.get());
}

TEST_F(PictureCache, WarmsTheCardPreviewWhenTheLineHasNoPicture) {
  auto card = line(1, Role::card, "");
  card.card = AgentCard{};
  card.card->preview = SharedBytes(png(4, 4, 1));
  auto both = pictureLine(2, 2);
  both.card = AgentCard{};
  both.card->preview = SharedBytes(png(4, 4, 3));
  auto none = line(3, Role::rodazi, "words");
  decoder->prepare({card, both, none}, main.get_executor());
  settle();
  EXPECT_TRUE(decoder->contains(*card.card->preview));
  EXPECT_TRUE(decoder->contains(*both.image));
  EXPECT_FALSE(decoder->contains(*both.card->preview));
  EXPECT_EQ(decoder->count(), 2u);
}

TEST_F(PictureCache, BytesThatDoNotDecodeAreNotKept) {
  SharedBytes junk(std::vector<uint8_t>{1, 2, 3, 4});
  EXPECT_FALSE(decoder->image(junk));
  EXPECT_FALSE(decoder->image(junk));
  EXPECT_EQ(decoder->decodes(), 2);
  EXPECT_EQ(decoder->count(), 0u);
}

TEST_F(PictureCache, RefusesAPictureBeyondTheCapsWithoutAllocatingIt) {
  // 40,000 × 40,000 RGBA would be 6.4 GB.
  SharedBytes huge(lyingPng(40'000, 40'000));
  const long before = peakKilobytes();
  EXPECT_FALSE(decoder->decoded(huge.span()));
  auto l = line(1, Role::image, "");
  l.image = huge;
  decoder->prepare({l}, main.get_executor());
  settle();
  EXPECT_FALSE(decoder->image(huge));
  EXPECT_EQ(decoder->count(), 0u);
  EXPECT_LT(peakKilobytes() - before, 64 * 1024);
  // A picture within the caps decodes.
  EXPECT_TRUE(decoder->decoded(SharedBytes(png(3, 3)).span()));
}

TEST_F(PictureCache, StaysWithinItsCost) {
  auto small = AgentImageDecoder::make(ImageCodec::standard(), 8 * 6 * 4 * 3);
  std::vector<SharedBytes> pictures;
  for (int i = 0; i < 5; ++i) {
    pictures.emplace_back(png(8, 6, uint8_t(i)));
    small->image(pictures.back());
  }
  EXPECT_EQ(small->count(), 3u);
  EXPECT_FALSE(small->contains(pictures[0]));
  EXPECT_TRUE(small->contains(pictures[4]));
}

TEST_F(PictureCache, ChatWarmupFillsBothCaches) {
  auto markdown = MarkdownCache::make();
  auto reply = line(1, Role::rodazi, "a *reply*");
  auto thinking = thought(2, "a thought", 1);
  auto user = line(3, Role::user, "owner words");
  auto shot = pictureLine(4, 9);
  ChatWarmup::prepare({reply, thinking, user, shot}, main.get_executor(), *decoder, *markdown);
  drain(main, [&] { return markdown->warming() > 0 || decoder->warming() > 0; });
  EXPECT_TRUE(markdown->contains("a *reply*"));
  EXPECT_TRUE(markdown->contains("a thought"));
  EXPECT_FALSE(markdown->contains("owner words"));
  EXPECT_TRUE(decoder->contains(*shot.image));
}

}  // namespace markdown_cache_tests
}  // namespace tethra
