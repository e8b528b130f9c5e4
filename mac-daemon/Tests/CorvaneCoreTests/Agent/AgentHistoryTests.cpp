#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "CorvaneCore/Agent/AgentHistory.h"
#include "CorvaneCore/Files.h"
#include "../JsonTestObjects.h"

using namespace corvane;
using HistoryKind = AgentEventKind;

namespace {

// 2026-12-17T12:00:00Z plus `s` seconds.
HostClock::WallTime historyTime(int64_t s) {
  return HostClock::WallTime(std::chrono::seconds(1'797'508'800 + s));
}

AgentHistory replies(int n, int64_t from = 0) {
  AgentHistory h;
  for (int i = 0; i < n; ++i) h = h.recording(HistoryKind::reply, "r" + std::to_string(i), {}, {}, {}, historyTime(from + i));
  return h;
}

AgentCard pictureCard(std::string caption) {
  AgentCard c;
  c.kind = AgentCard::Kind::image;
  c.caption = std::move(caption);
  c.id = "shelf-1";
  c.preview = "cHJldmlldw==";
  c.width = 640;
  return c;
}

std::string kindsOf(const AgentHistory& h) {
  std::string out;
  for (const auto& e : h.entries) out += (out.empty() ? "" : ",") + e.kind + ":" + e.text.value_or("");
  return out;
}

struct HistoryFile : ::testing::Test {
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("agent-history-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::path file = folder / "Vorn" / "agent-history.json";
  void TearDown() override { std::filesystem::remove_all(folder); }
  void write(const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
};

}  // namespace

TEST(AgentHistory, WhatEachRecordingKeeps) {
  auto h = AgentHistory{}.recordingSay("open mail", historyTime(0));
  h = h.recording(HistoryKind::step, "opening Mail", {}, {}, {}, historyTime(1));
  h = h.recording(HistoryKind::question, "which one?", {}, "q1", {"first", "second"}, historyTime(2));
  EXPECT_EQ(kindsOf(h), "say:open mail,step:opening Mail,question:which one?");
  EXPECT_EQ(h.entries[2].id, "q1");
  EXPECT_EQ(h.entries[2].options, (std::vector<std::string>{"first", "second"}));

  // Kinds it does not keep, voice lines given to `recording` among them, leave
  // it untouched, not even pruned.
  const auto old = replies(2, -300'000);
  for (auto kind : {HistoryKind::delta, HistoryKind::busy, HistoryKind::thinking, HistoryKind::said, HistoryKind::mode, HistoryKind::accepted, HistoryKind::heard, HistoryKind::spoken})
    EXPECT_EQ(old.recording(kind, "x", {}, {}, {}, historyTime(0)), old) << AgentEventKinds::rawValue(kind);
  EXPECT_EQ(old.recordingLive(HistoryKind::reply, "x", std::nullopt, historyTime(0)), old);
  EXPECT_TRUE(h.recording(HistoryKind::reset, {}, {}, {}, {}, historyTime(3)).entries.empty());

  auto card = h.recordingCard(pictureCard("the chart"), historyTime(4));
  EXPECT_EQ(card.entries.back().kind, "card");
  EXPECT_EQ(card.entries.back().text, "the chart");
  EXPECT_EQ(card.entries.back().card, pictureCard("the chart"));
  EXPECT_EQ(card.entries.back().options, std::vector<std::string>{});
}

TEST(AgentHistory, VoiceLinesFindTheirPlace) {
  const auto h = replies(3, -900).recording(HistoryKind::reply, "late", {}, {}, {}, historyTime(-100));
  const auto now = historyTime(0);
  struct Case {
    const char* name;
    std::optional<HostClock::WallTime> at;
    HostClock::WallTime stored;
    std::size_t index;
  };
  const Case cases[] = {
      {"no time", std::nullopt, now, 4},
      {"601 s back", historyTime(-601), now, 4},
      {"ahead of now", historyTime(30), now, 4},
      {"599 s back, before the later reply", historyTime(-599), historyTime(-599), 3},
      {"exactly 600 s back", historyTime(-600), historyTime(-600), 3},
  };
  for (const auto& c : cases) {
    auto out = h.recordingLive(HistoryKind::heard, "hello", c.at, now);
    ASSERT_EQ(out.entries.size(), 5u) << c.name;
    EXPECT_EQ(out.entries[c.index].kind, "heard") << c.name;
    EXPECT_EQ(out.entries[c.index].at, c.stored) << c.name;
  }
  // Lines of the same time keep the order in which they came.
  auto twice = h.recordingLive(HistoryKind::heard, "one", historyTime(-100), now)
                   .recordingLive(HistoryKind::spoken, "two", historyTime(-100), now);
  EXPECT_EQ(kindsOf(twice), "reply:r0,reply:r1,reply:r2,reply:late,heard:one,spoken:two");
}

TEST(AgentHistory, PruningByAgeCountAndPictures) {
  // Age: an entry exactly 48 hours old stays, one a second older goes.
  AgentHistory aged;
  aged.entries = {{historyTime(-172'801), "reply", "gone", {}, {}, {}, {}},
                  {historyTime(-172'800), "reply", "kept", {}, {}, {}, {}}};
  EXPECT_EQ(kindsOf(aged.pruned(historyTime(0))), "reply:kept");

  // Count: the 401st entry pushes out the first, whatever its time.
  auto full = replies(400);
  auto more = full.recording(HistoryKind::reply, "new", {}, {}, {}, historyTime(400));
  ASSERT_EQ(more.entries.size(), 400u);
  EXPECT_EQ(more.entries.front().text, "r1");
  EXPECT_EQ(more.entries.back().text, "new");

  // Pictures: of 13, the oldest loses its picture and its card's preview but
  // keeps everything else; an entry with both counts once.
  AgentHistory pics;
  AgentHistoryEntry both{historyTime(0), "card", "both", "aW1n", "c1", {"a"}, pictureCard("both")};
  pics.entries.push_back(both);
  for (int i = 1; i <= 12; ++i)
    pics = pics.recording(HistoryKind::image, "p" + std::to_string(i), "aW1n", {}, {}, historyTime(i));
  ASSERT_EQ(pics.entries.size(), 13u);
  const auto& oldest = pics.entries.front();
  EXPECT_FALSE(oldest.image);
  ASSERT_TRUE(oldest.card);
  EXPECT_FALSE(oldest.card->preview);
  EXPECT_EQ(oldest.card->width, 640);
  EXPECT_EQ(oldest.text, "both");
  EXPECT_EQ(oldest.id, "c1");
  EXPECT_EQ(oldest.options, std::vector<std::string>{"a"});
  for (std::size_t i = 1; i < pics.entries.size(); ++i) EXPECT_TRUE(pics.entries[i].image) << i;
  // With 12 pictures nothing is stripped.
  AgentHistory twelve;
  twelve.entries.assign(pics.entries.begin() + 1, pics.entries.end());
  EXPECT_EQ(twelve.pruned(historyTime(13)), twelve);
}

TEST(AgentHistory, DeviceFormAndFileForm) {
  auto h = AgentHistory{}.recordingSay("hi", historyTime(0)).recordingCard(pictureCard("c"), historyTime(1));
  const auto device = h.json();
  EXPECT_EQ(device.at("type"), "agent_history");
  const auto& first = device.at("entries").as_array()[0].as_object();
  EXPECT_EQ(first.at("at"), "2026-12-17T12:00:00Z");
  EXPECT_FALSE(first.contains("options"));
  EXPECT_FALSE(first.contains("image"));
  EXPECT_EQ(device.at("entries").as_array()[1].as_object().at("card").as_object().at("preview"), "cHJldmlldw==");

  const auto file = h.fileJson();
  EXPECT_FALSE(file.contains("type"));
  EXPECT_EQ(file.at("entries").as_array()[0].as_object().at("options"), boost::json::array{});
  EXPECT_EQ(AgentHistory::fromFile(file), h);
}

TEST(AgentCardStored, ComesBackExactlyOrNotAtAll) {
  AgentCard c;
  c.kind = AgentCard::Kind::mail;
  c.caption = std::string(AgentCard::captionLimit + 20, 'x');  // longer than a reader would let through
  c.mail = AgentCard::Mail{"ana@example.com", "Hello", "", "", std::nullopt, "INBOX"};
  c.toggles = AgentCard::Toggles{true, false, true};
  EXPECT_EQ(AgentCard::decodeStored(c.json()), c);

  const char* refused[] = {
      R"({"caption":"no kind"})",
      R"({"kind":"poster"})",
      R"({"kind":7})",
      R"({"kind":"mail","mail":{"from":"a","subject":"b","date":""}})",
      R"({"kind":"mail","mail":{"from":"a","subject":"b","date":"","snippet":null}})",
      R"({"kind":"music","music":{"title":"t"}})",
      R"({"kind":"music","music":{"playing":"yes"}})",
      R"({"kind":"toggles","toggles":{"wifi":true,"bluetooth":false}})",
  };
  for (const char* text : refused) EXPECT_FALSE(AgentCard::decodeStored(test::obj(text))) << text;

  // Any other field of the wrong type, null included, reads as absent and keeps the card.
  auto file = AgentCard::decodeStored(test::obj(
      R"({"kind":"file","size":"12","caption":null,"name":"a.txt","width":1.5,"text":7,"mail":"x","music":[1],)"
      R"("toggles":null,"preview":false})"));
  ASSERT_TRUE(file);
  AgentCard expected;
  expected.kind = AgentCard::Kind::file;
  expected.name = "a.txt";
  EXPECT_EQ(*file, expected);
  auto mail = AgentCard::decodeStored(test::obj(
      R"({"kind":"mail","mail":{"from":"a","subject":"b","date":"","snippet":"s","account":3,"mailbox":null}})"));
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->mail, (AgentCard::Mail{"a", "b", "", "s", std::nullopt, std::nullopt}));
  auto music = AgentCard::decodeStored(test::obj(R"({"kind":"music","music":{"playing":true,"title":1}})"));
  ASSERT_TRUE(music);
  EXPECT_EQ(music->music, (AgentCard::Music{std::nullopt, std::nullopt, std::nullopt, true}));
}

TEST_F(HistoryFile, SavesWholeAndLoadsBack) {
  EXPECT_EQ(AgentHistory::load(file), AgentHistory{});  // no file yet
  auto h = replies(3).recordingCard(pictureCard("c"), historyTime(5));
  ASSERT_EQ(h.save(file), std::nullopt);
  EXPECT_EQ(AgentHistory::load(file), h);

  // A saved file of more than 400 entries loads whole; the next recording cuts it.
  AgentHistory big;
  for (int i = 0; i < 450; ++i) big.entries.push_back({historyTime(i), "reply", {}, {}, {}, {}, {}});
  ASSERT_EQ(big.save(file), std::nullopt);
  auto loaded = AgentHistory::load(file);
  EXPECT_EQ(loaded.entries.size(), 450u);
  EXPECT_EQ(loaded.recording(HistoryKind::reply, {}, {}, {}, {}, historyTime(450)).entries.size(), 400u);

  // A folder where the file should be: the save reports why.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  EXPECT_TRUE(h.save(file).has_value());
}

TEST_F(HistoryFile, AnyBadEntryLoadsAsEmpty) {
  const std::string good = R"({"at":"2026-12-17T12:00:00Z","kind":"reply","options":[]})";
  const std::string files[] = {
      "not json",
      R"({"entries":{}})",
      R"({"entries":[)" + good + R"(,{"at":"2026-12-17T12:00:01Z","kind":"reply"}]})",  // no options
      R"({"entries":[{"at":"2026-12-17T12:00:00.250Z","kind":"reply","options":[]}]})",  // fractional seconds
      R"({"entries":[{"at":"2026-12-17T12:00:00Z","kind":"card","options":[],"card":{"kind":"?"}}]})",
  };
  for (const auto& text : files) {
    write(text);
    EXPECT_EQ(AgentHistory::load(file), AgentHistory{}) << text;
  }
  write(R"({"entries":[)" + good + R"(],"unknown":1})");
  EXPECT_EQ(AgentHistory::load(file).entries.size(), 1u);

  // A file past the most the host reads of it is none it wrote: empty, as an unreadable one.
  const auto padded = [&](std::size_t size) {
    std::string text = R"({"entries":[)" + good + "]";
    text += std::string(size - text.size() - 1, ' ');
    return text + "}";
  };
  write(padded(AgentHistory::readLimit));
  EXPECT_EQ(AgentHistory::load(file).entries.size(), 1u);
  write(padded(AgentHistory::readLimit + 1));
  EXPECT_EQ(AgentHistory::load(file), AgentHistory{});
}
