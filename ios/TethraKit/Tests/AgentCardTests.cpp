// The device's result cards: the lenient reader, the strict stored form, and
// the words, symbols, sizes and dates they are shown with.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <memory>

#include "TethraKit/Assistant/AgentCard.h"
#include "TethraKit/ViewBlock.h"
#include "PinnedLocale.h"

namespace agent_card_tests {

using namespace tethra;
namespace json = boost::json;
using Kind = AgentCard::Kind;

namespace {

json::object obj(std::string_view text) { return json::parse(text).as_object(); }
AgentCard card(std::string_view text) { return AgentCard::fromJson(obj(text)).value(); }

// Pins en_US and UTC for the formatters, and puts the machine's back.
class PinnedLocale : public ::testing::Test {
 protected:
  kittest::PinnedLocale pinned_;
};

}  // namespace

TEST(AgentCard, WireReaderTakesWhatItCan) {
  for (const char* none : {R"({"kind":"Photo"})", R"({"kind":3})", R"({"caption":"x"})"})
    EXPECT_FALSE(AgentCard::fromJson(obj(none))) << none;
  AgentCard photo;
  photo.kind = Kind::photo;
  EXPECT_EQ(card(R"({"kind":"photo"})"), photo);
  EXPECT_EQ(card(R"({"kind":"file","size":2048})").size, 2048);
  EXPECT_FALSE(card(R"({"kind":"file","size":"2048"})").size);
  EXPECT_FALSE(card(R"({"kind":"file","size":20.5})").size);
  EXPECT_EQ(card(R"({"kind":"file","size":2048.0,"width":1e3})").size, 2048);  // a whole number, however written
  EXPECT_EQ(card(R"({"kind":"file","preview":"AAECAw=="})").preview->vector(), (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_FALSE(card(R"({"kind":"file","preview":"AAEC\nAw=="})").preview);
  EXPECT_FALSE(card(R"({"kind":"file","preview":"AAECAw"})").preview);
  EXPECT_EQ(card(R"({"kind":"mail","mail":{}})").mail, (AgentCard::Mail{}));
  EXPECT_FALSE(card(R"({"kind":"mail","mail":"text"})").mail);
  EXPECT_EQ(card(R"({"kind":"music","music":{"playing":true}})").music,
            (AgentCard::Music{std::nullopt, std::nullopt, std::nullopt, true}));
  EXPECT_EQ(card(R"({"kind":"toggles","toggles":{"wifi":true}})").toggles, (AgentCard::Toggles{true, false, false}));
  EXPECT_EQ(card(R"({"kind":"view","blocks":"[]"})").blocks, "[]");
  EXPECT_FALSE(card(R"({"kind":"text","blocks":"[]"})").blocks);
  EXPECT_EQ(card(R"({"kind":"text","caption":""})").caption, "");
}

TEST(AgentCard, FileBackingAndPreviewlessCopies) {
  struct Case {
    const char* json;
    bool backed;
  } cases[] = {{R"({"kind":"text"})", false}, {R"({"kind":"text","id":"f"})", true},
               {R"({"kind":"code","id":"f"})", true}, {R"({"kind":"media"})", true},
               {R"({"kind":"mail","id":"f"})", false}, {R"({"kind":"view","id":"f"})", false}};
  for (const auto& c : cases) EXPECT_EQ(card(c.json).isFileBacked(), c.backed) << c.json;
  auto plain = card(R"({"kind":"file","name":"a"})");
  EXPECT_EQ(plain.withoutPreview(), plain);
  EXPECT_FALSE(card(R"({"kind":"file","preview":"AAEC"})").withoutPreview().preview);
}

TEST(AgentCard, StoredFormRoundTripsAndReadsStrictly) {
  auto full = card(R"({"kind":"view","caption":"c","id":"i","name":"n","size":1,"mime":"m","ext":"e","path":"/p",
      "preview":"AAEC","width":2,"height":3,"text":"t","title":"ti","language":"swift",
      "mail":{"from":"f","subject":"s","date":"d","snippet":"sn","account":"a"},
      "music":{"app":"Music","playing":false},"toggles":{"wifi":true,"bluetooth":false,"dark":true},"blocks":"[]"})");
  EXPECT_EQ(AgentCard::fromStored(full.storedJson()), full);
  AgentCard bare;
  EXPECT_EQ(AgentCard::fromStored(bare.storedJson()), bare);
  EXPECT_EQ(bare.storedJson().size(), 1u);  // absent fields are left out
  // Stored blocks are kept for any kind.
  auto text = bare;
  text.kind = Kind::text;
  text.blocks = "[]";
  EXPECT_EQ(AgentCard::fromStored(text.storedJson()), text);
  for (const char* bad : {R"({"kind":"mail","mail":{"from":"f","subject":"s","date":"d"}})",
                          R"({"kind":"music","music":{}})", R"({"kind":"toggles","toggles":{"wifi":true}})",
                          R"({"kind":"file","size":"1"})", R"({"kind":"file","preview":"AAE"})",
                          R"({"kind":"Photo"})", R"({"name":"x"})", R"({"kind":"file","mail":[]})"})
    EXPECT_FALSE(AgentCard::fromStored(obj(bad))) << bad;
  EXPECT_TRUE(AgentCard::fromStored(obj(R"({"kind":"file","name":null})")));  // null is absent
}

TEST(AgentCard, KindWords) {
  EXPECT_EQ(AgentCard::noun(Kind::image), "picture");
  EXPECT_EQ(AgentCard::noun(Kind::media), "video");
  EXPECT_EQ(AgentCard::phrase(Kind::photo), "a photo");
  EXPECT_EQ(AgentCard::phrase(Kind::audio), "an audio clip");
  EXPECT_EQ(AgentCard::phrase(Kind::music), "what's playing");
  EXPECT_EQ(AgentCard::phrase(Kind::toggles), "the Mac's toggles");
  EXPECT_EQ(AgentCard::phrase(Kind::view), "an answer");
}

TEST(AgentCard, SymbolsFromTheTypeTable) {
  struct Case {
    const char* json;
    const char* symbol;
    std::optional<std::string> type;
  } cases[] = {
      {R"({"kind":"file","mime":"image/png"})", "photo", "public.png"},
      {R"({"kind":"file","ext":"mp3"})", "waveform", "public.mp3"},
      {R"({"kind":"file","ext":"c"})", "chevron.left.forwardslash.chevron.right", "public.c-source"},
      {R"({"kind":"file","mime":"text/plain"})", "doc.text", "public.plain-text"},
      {R"({"kind":"file"})", "doc", std::nullopt},
      {R"({"kind":"file","ext":"pdf"})", "doc", "com.adobe.pdf"},
      {R"({"kind":"file","mime":"image/png","ext":"mp3"})", "photo", "public.png"},  // a known MIME type wins
      {R"({"kind":"file","mime":"application/x-unheard-of","ext":"mov"})", "film", "com.apple.quicktime-movie"},
      {R"({"kind":"image","mime":"text/plain"})", "photo", "public.plain-text"},  // only file cards ask the type
      {R"({"kind":"toggles"})", "switch.2", std::nullopt},
  };
  for (const auto& c : cases) {
    auto k = card(c.json);
    EXPECT_EQ(k.systemImage(), c.symbol) << c.json;
    EXPECT_EQ(k.utType(), c.type) << c.json;
  }
}

TEST(AgentCard, DisplayName) {
  struct Case {
    const char* json;
    const char* name;
  } cases[] = {
      {R"({"kind":"file","name":"","title":"T"})", ""},
      {R"({"kind":"view","caption":"cap","blocks":"[{\"type\":\"note\",\"text\":\"n\"},{\"type\":\"lead\",\"text\":\"Lead\"}]"})",
       "Lead"},
      {R"({"kind":"view","caption":"cap","blocks":"[{\"type\":\"note\",\"text\":\"n\"}]"})", "cap"},
      {R"({"kind":"view","caption":"cap","blocks":"not json"})", "cap"},
      {R"({"kind":"toggles"})", "Mac's toggles"},
      {R"({"kind":"file","title":"T","caption":"c"})", "T"},
  };
  for (const auto& c : cases) EXPECT_EQ(card(c.json).displayName(), c.name) << c.json;
  EXPECT_FALSE(ViewBlocks::lead(R"({"type":"lead","text":"x"})"));
  EXPECT_FALSE(ViewBlocks::lead(R"([{"type":"lead"}])"));
  EXPECT_EQ(ViewBlocks::lead(R"([{"type":"lead","text":"a"},{"type":"lead","text":"b"}])"), "a");
  // One element that is not an object spoils the whole page.
  EXPECT_FALSE(ViewBlocks::lead(R"([1,{"type":"lead","text":"a"}])"));
}

TEST_F(PinnedLocale, SizeAndMailDateTexts) {
  EXPECT_FALSE(card(R"({"kind":"file"})").sizeText());
  struct Size {
    int64_t bytes;
    const char* text;
  } sizes[] = {{1, "1 byte"}, {999, "999 bytes"}, {2048, "2 kB"}, {1'500'000, "1.5 MB"}, {3'210'000'000, "3.21 GB"}};
  for (const auto& s : sizes) {
    AgentCard c;
    c.size = s.bytes;
    EXPECT_EQ(c.sizeText(), s.text) << s.bytes;
  }
  auto dated = [](const char* date) {
    AgentCard c;
    c.kind = Kind::mail;
    c.mail = AgentCard::Mail{"a", "b", date, "d"};
    return c.formattedMailDate();
  };
  EXPECT_EQ(dated("2026-02-27T09:05:00Z"), "Feb 27, 2026, 9:05\u202FAM");
  EXPECT_EQ(dated("2026-02-27T10:05:00.250+01:00"), "Feb 27, 2026, 9:05\u202FAM");
  EXPECT_EQ(dated("Fri, 27 Feb 2026 09:05:00 +0000"), "Fri, 27 Feb 2026 09:05:00 +0000");
  EXPECT_FALSE(dated(""));
  EXPECT_FALSE(card(R"({"kind":"mail"})").formattedMailDate());
}

}  // namespace agent_card_tests
