#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "CorvaneCore/Wire/ClientMessage.h"
#include "TethraKit/Stream/StreamSettings.h"
#include "TethraKit/Tabs/MirrorTab.h"

using namespace tethra;

TEST(StreamLimits, MessagesOfTheFixedValues) {
  EXPECT_EQ(boost::json::serialize(StreamLimits::standard.message()),
            R"({"type":"limits","kbps":0,"fps":0,"scale":1E0,"priority":"smooth","auto":true})");
  EXPECT_EQ(boost::json::serialize(StreamLimits::none.message()),
            R"({"type":"limits","kbps":0,"fps":0,"scale":1E0,"priority":"smooth"})");
  EXPECT_EQ(boost::json::serialize(qualityMessage(StreamQuality::automatic)), R"({"type":"quality","mode":"auto"})");
}

TEST(StreamLimits, AutomaticOnlyWithSmooth) {
  StreamLimits sharp(std::nullopt, 30, 1.0, StreamPriority::sharp, true);
  EXPECT_FALSE(sharp.wantsAuto);
  EXPECT_FALSE(sharp.message().contains("auto"));
  EXPECT_FALSE(sharp.stored().contains("auto"));
  EXPECT_EQ(StreamLimits::standard.stored().at("auto"), true);
  EXPECT_EQ(StreamLimits::none.stored().at("auto"), false);
  // Every operation keeps the invariant.
  StreamLimits wanting = StreamLimits::standard;
  EXPECT_FALSE(wanting.prioritizing(StreamPriority::smooth).wantsAuto);
  EXPECT_FALSE(wanting.choosing(StreamPriorityChoice::balanced).wantsAuto);
  EXPECT_TRUE(wanting.withoutCeilings().wantsAuto);
  EXPECT_FALSE(sharp.withoutCeilings().wantsAuto);
  EXPECT_EQ(sharp.withoutCeilings().priority, StreamPriority::sharp);
  EXPECT_FALSE(sharp.withoutCeilings().maxFps);
}

TEST(StreamLimits, StoredFormReadsWithDefaultsAndRefusesBadValues) {
  struct Case {
    const char* json;
    std::optional<StreamLimits> read;
  } cases[] = {
      {R"({"priority":"smooth"})", StreamLimits::standard},
      {R"({})", StreamLimits::standard},
      {R"({"priority":"sharp","auto":true})", StreamLimits(std::nullopt, std::nullopt, 1.0, StreamPriority::sharp, false)},
      {R"({"priority":"smooth","auto":false,"maxKbps":2000,"maxFps":30,"resolution":0.5})",
       StreamLimits(2000, 30, 0.5, StreamPriority::smooth, false)},
      {R"({"priority":"fastest"})", std::nullopt},
      {R"({"priority":3})", std::nullopt},
      {R"({"maxKbps":"2000"})", std::nullopt},
      {R"({"maxFps":29.5})", std::nullopt},
      {R"({"resolution":"half"})", std::nullopt},
      {R"({"auto":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StreamLimits::fromStored(boost::json::parse(c.json).as_object()), c.read) << c.json;
  }
  for (const auto& limits : {StreamLimits::standard, StreamLimits::none, StreamLimits(500, 10, 0.35, StreamPriority::balanced, false)}) {
    EXPECT_EQ(StreamLimits::fromStored(limits.stored()), limits);
  }
}

TEST(StreamLimits, Titles) {
  EXPECT_EQ(StreamLimits::bandwidthTitle(std::nullopt), "Auto");
  EXPECT_EQ(StreamLimits::bandwidthTitle(1500), "1500 kbps");
  EXPECT_EQ(StreamLimits::bandwidthTitle(3000), "3 Mbps");
  EXPECT_EQ(StreamLimits::bandwidthTitle(500), "500 kbps");
  EXPECT_EQ(StreamLimits::frameRateTitle(std::nullopt), "Full");
  EXPECT_EQ(StreamLimits::frameRateTitle(30), "30");
  EXPECT_EQ(StreamLimits::resolutionTitle(0.35), "35%");
  EXPECT_EQ(StreamLimits::resolutionTitle(0.755), "76%");
  std::vector<std::string> titles;
  for (auto b : StreamLimits::bandwidthOptions) titles.push_back(StreamLimits::bandwidthTitle(b));
  EXPECT_EQ(titles, (std::vector<std::string>{"Auto", "4 Mbps", "2 Mbps", "1 Mbps", "500 kbps"}));
}

TEST(StreamLimits, Summaries) {
  struct Case {
    StreamLimits limits;
    const char* shortText;
    const char* text;
  } cases[] = {
      {StreamLimits::standard, "None",
       "No ceilings: the Mac sizes the stream for the window and adapts to the network by itself."},
      {StreamLimits(std::nullopt, std::nullopt, 0.75, StreamPriority::smooth, false), "≤ 75%",
       "The Mac never sends more than 75% of the resolution. Hard ceilings for a link you know is slow."},
      {StreamLimits(std::nullopt, 20, 1.0, StreamPriority::sharp, false), "≤ 20 fps",
       "The Mac never sends more than 20 fps. Hard ceilings for a link you know is slow."},
      {StreamLimits(2000, 30, 0.5, StreamPriority::balanced, false), "≤ 2 Mbps · ≤ 30 fps · ≤ 50%",
       "The Mac never sends more than at most 2 Mbps, 30 fps, 50% of the resolution. Hard ceilings for a link you "
       "know is slow."},
      // A stored resolution above full is no ceiling, never a sentence with nothing in it.
      {StreamLimits(std::nullopt, std::nullopt, 1.5, StreamPriority::smooth, false), "None",
       "No ceilings: the Mac sizes the stream for the window and adapts to the network by itself."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.limits.shortSummary(), c.shortText);
    EXPECT_EQ(c.limits.summary(), c.text);
  }
}

TEST(StreamLimits, ReconcilingAndChoosing) {
  struct Case {
    StreamLimits from;
    StreamQuality quality;
    StreamPriority priority;
    bool wantsAuto;
  } cases[] = {
      {StreamLimits::standard, StreamQuality::fast, StreamPriority::balanced, false},
      {StreamLimits::standard, StreamQuality::balanced, StreamPriority::balanced, false},
      {StreamLimits::standard, StreamQuality::sharp, StreamPriority::sharp, false},
      {StreamLimits::standard, StreamQuality::automatic, StreamPriority::smooth, true},
      {StreamLimits(1000, 20, 0.5, StreamPriority::sharp, false), StreamQuality::fast, StreamPriority::sharp, false},
      {StreamLimits(1000, 20, 0.5, StreamPriority::balanced, false), StreamQuality::sharp, StreamPriority::balanced,
       false},
  };
  for (const auto& c : cases) {
    auto r = c.from.reconciled(c.quality);
    EXPECT_EQ(r.priority, c.priority) << rawValue(c.quality);
    EXPECT_EQ(r.wantsAuto, c.wantsAuto) << rawValue(c.quality);
    EXPECT_EQ(r.maxKbps, c.from.maxKbps);
    EXPECT_EQ(r.resolution, c.from.resolution);
  }
  auto chosen = StreamLimits(1000, 20, 0.5, StreamPriority::balanced, false).choosing(StreamPriorityChoice::automatic);
  EXPECT_EQ(chosen, StreamLimits(1000, 20, 0.5, StreamPriority::smooth, true));
  EXPECT_EQ(chosen.choice(), StreamPriorityChoice::automatic);
  EXPECT_EQ(StreamLimits::none.choice(), StreamPriorityChoice::smooth);
}

TEST(StreamPriorityChoice, PickerHelpersAndTexts) {
  using C = StreamPriorityChoice;
  EXPECT_EQ(StreamPriorityChoices::offered(true), (std::vector<C>{C::automatic, C::smooth, C::balanced, C::sharp}));
  EXPECT_EQ(StreamPriorityChoices::offered(false), (std::vector<C>{C::smooth, C::balanced, C::sharp}));
  EXPECT_EQ(StreamPriorityChoices::byDefault(true), C::automatic);
  EXPECT_EQ(StreamPriorityChoices::byDefault(false), C::smooth);
  EXPECT_EQ(StreamPriorityChoices::shown(StreamLimits::standard, true), C::automatic);
  EXPECT_EQ(StreamPriorityChoices::shown(StreamLimits::standard, false), C::smooth);
  EXPECT_EQ(StreamPriorityChoices::shown(StreamLimits::none.prioritizing(StreamPriority::sharp), true), C::sharp);
  EXPECT_EQ(priority(C::automatic), StreamPriority::smooth);
  EXPECT_EQ(quality(C::sharp), StreamQuality::sharp);
  EXPECT_EQ(quality(StreamPriority::balanced), StreamQuality::automatic);
  EXPECT_EQ(title(StreamPriority::balanced), "Balanced");
  EXPECT_EQ(detail(C::automatic), "Full frame rate, tuned to your network as it changes.");
  EXPECT_EQ(symbol(C::balanced), "scale.3d");
  for (auto c : allStreamPriorityChoices) EXPECT_EQ(streamPriorityChoiceFromRaw(rawValue(c)), c);
  for (auto q : allStreamQualities) EXPECT_EQ(streamQualityFromRaw(rawValue(q)), q);
  EXPECT_FALSE(streamQualityFromRaw("Auto"));
}

TEST(StreamLimits, EveryPickableValueDecodesThroughTheHostToWhatWasSent) {
  for (auto kbps : StreamLimits::bandwidthOptions)
    for (auto fps : StreamLimits::frameRateOptions)
      for (double scale : StreamLimits::resolutionOptions)
        for (auto choice : allStreamPriorityChoices) {
          StreamLimits sent = StreamLimits(kbps, fps, scale, StreamPriority::balanced, false).choosing(choice);
          auto decoded = corvane::ClientMessage::decode(boost::json::serialize(sent.message()));
          ASSERT_TRUE(decoded);
          const auto* m = decoded->as<corvane::client::Limits>();
          ASSERT_TRUE(m);
          EXPECT_EQ(m->limits.maxKbps, sent.maxKbps);
          EXPECT_EQ(m->limits.maxFps, sent.maxFps);
          EXPECT_EQ(m->limits.resolution, sent.resolution);
          EXPECT_EQ(m->limits.priority.raw(), rawValue(sent.priority));
          EXPECT_EQ(m->limits.wantsAuto, sent.wantsAuto);
        }
  for (auto q : allStreamQualities) {
    auto decoded = corvane::ClientMessage::decode(boost::json::serialize(qualityMessage(q)));
    ASSERT_TRUE(decoded);
    const auto* m = decoded->as<corvane::client::Quality>();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->mode.raw(), rawValue(q));
  }
}

TEST(MirrorTab, SentScalesDecodeThroughTheHostAsTabScale) {
  for (bool nativeBase : {false, true})
    for (int64_t step : MirrorTab::scales) {
      int64_t sent = MirrorTab::sentScale(step, nativeBase);
      boost::json::object message{{"type", "tab"}, {"action", "scale"}, {"tabId", 12}, {"scale", sent}, {"seq", 3}};
      auto decoded = corvane::ClientMessage::decode(boost::json::serialize(message));
      ASSERT_TRUE(decoded) << step;
      const auto* m = decoded->as<corvane::client::TabScale>();
      ASSERT_TRUE(m);
      EXPECT_EQ(m->scale, nativeBase ? step : std::min<int64_t>(step, 4));
      EXPECT_EQ(m->id, 12);
    }
}
