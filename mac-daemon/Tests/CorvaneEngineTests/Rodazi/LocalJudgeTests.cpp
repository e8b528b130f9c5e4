// The on-device judge over the stand-in Mac's scripted language model: its
// unavailability, the instructions and prompts it sends, and how it reads the
// generated content.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneEngine/Rodazi/LocalJudge.h"
#include "CorvaneEngine/Rodazi/RecipeCatalog.h"
#include "platform/sim/SimLanguageModel.h"
#include "platform/sim/SimMac.h"

namespace corvane {
namespace {

using platform::GeneratedContent;
using platform::GenerationProperty;

struct LocalRig {
  boost::asio::io_context io;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(io);
  std::shared_ptr<platform::sim::SimLanguageModel> model = mac->languageModel();
  LocalJudge judge{mac->platform().languageModel};

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    auto future = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
    io.restart();
    io.run();
    return future.get();
  }
  JudgeOutcome<JudgeVerdict> judgeWith(GeneratedContent content, std::vector<JudgeOption> options) {
    model->setAvailable();
    model->queueAnswer(std::move(content));
    return run(judge.judge("apaga a nota X", std::move(options)));
  }
};

GeneratedContent verdictContent(std::string route, int64_t difficulty, bool destructive = true) {
  return GeneratedContent{
      {{"route", std::move(route)}, {"destructive", destructive}, {"needsWindow", false}, {"difficulty", difficulty}}};
}

TEST(LocalJudge, UnavailableModelsAndTheirReasons) {
  LocalRig rig;
  EXPECT_EQ(rig.judge.unavailability(), "local model deviceNotEligible");
  EXPECT_EQ(LocalJudge::unavailabilityOf(rig.model.get()), "deviceNotEligible");
  EXPECT_FALSE(LocalJudge::ifAvailable(rig.model));
  EXPECT_EQ(std::get<JudgeError>(rig.run(rig.judge.judge("x", JudgeOptions::fixed()))),
            JudgeError::localNotReady("deviceNotEligible"));
  EXPECT_EQ(std::get<JudgeError>(rig.run(rig.judge.noul("s", "q"))), JudgeError::localNotReady("deviceNotEligible"));
  EXPECT_TRUE(rig.model->requests().empty());

  ASSERT_FALSE(rig.mac->loadScene(
      boost::json::parse(R"({"languageModel":{"available":false,"reason":"appleIntelligenceNotEnabled"}})")));
  EXPECT_EQ(rig.judge.unavailability(), "local model appleIntelligenceNotEnabled");
  EXPECT_EQ(std::get<JudgeError>(rig.run(rig.judge.judge("x", JudgeOptions::fixed()))),
            JudgeError::localNotReady("appleIntelligenceNotEnabled"));

  LocalJudge without{nullptr};
  EXPECT_EQ(without.unavailability(), "local model deviceNotEligible");
  EXPECT_EQ(without.sourceName(), "local");
}

TEST(LocalJudge, TheSceneMakesTheModelAvailable) {
  LocalRig rig;
  ASSERT_FALSE(rig.mac->loadScene(boost::json::parse(
      R"({"languageModel":{"available":true,"answers":[{"route":"menus","destructive":false,"needsWindow":true,"difficulty":4}]}})")));
  EXPECT_FALSE(rig.judge.unavailability());
  EXPECT_TRUE(LocalJudge::ifAvailable(rig.model));
  auto v = std::get<JudgeVerdict>(rig.run(rig.judge.judge("mostra o menu", JudgeOptions::fixed())));
  EXPECT_EQ(v.route, "menus");
  EXPECT_TRUE(v.needsWindow);
  EXPECT_EQ(v.difficulty, 4);
  EXPECT_TRUE(rig.mac->loadScene(boost::json::parse(R"({"languageModel":{"available":"yes"}})")).has_value());
}

TEST(LocalJudge, ReadsTheGeneratedVerdict) {
  struct Row {
    std::string route;
    int64_t difficulty;
    std::string expectedRoute;
    int64_t expectedDifficulty;
  };
  for (const Row& row : {Row{"window", 0, "window", 1}, Row{"menus", 12, "menus", 10}, Row{"Menus", 5, "window", 5},
                         Row{"mail_send", -3, "mail_send", 1}}) {
    LocalRig rig;
    auto options = JudgeOptions::all({Recipe{.name = "mail_send"}});
    auto v = std::get<JudgeVerdict>(rig.judgeWith(verdictContent(row.route, row.difficulty), options));
    EXPECT_EQ(v.route, row.expectedRoute) << row.route;
    EXPECT_EQ(v.difficulty, row.expectedDifficulty) << row.route;
    EXPECT_TRUE(v.destructive);
    EXPECT_FALSE(v.confidence);
    EXPECT_FALSE(v.destructiveProbability);
    EXPECT_FALSE(v.needsWindowProbability);
    EXPECT_EQ(v.source, "local");
  }
}

TEST(LocalJudge, WhatTheModelIsAsked) {
  LocalRig rig;
  std::vector<JudgeOption> options{{"a", "first"}, {"b", ""}, {"a", "again"}};
  rig.judgeWith(verdictContent("a", 1), options);
  auto requests = rig.model->requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.prompt, "Request: \"apaga a nota X\"\nDecide.");
  EXPECT_TRUE(r.includeSchemaInPrompt);
  EXPECT_EQ(r.options, (platform::GenerationOptions{true, std::nullopt, std::nullopt}));
  EXPECT_EQ(r.schema.name, "Verdict");
  ASSERT_EQ(r.schema.properties.size(), 4u);
  EXPECT_EQ(r.schema.properties[0].name, "route");
  EXPECT_EQ(r.schema.properties[0].kind, GenerationProperty::Kind::choice);
  EXPECT_EQ(r.schema.properties[0].choiceName, "Route");
  EXPECT_EQ(r.schema.properties[0].choices, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(r.schema.properties[1].name, "destructive");
  EXPECT_EQ(r.schema.properties[2].name, "needsWindow");
  EXPECT_EQ(r.schema.properties[3].name, "difficulty");
  EXPECT_EQ(r.schema.properties[3].kind, GenerationProperty::Kind::integer);
  EXPECT_EQ(r.schema.properties[3].range, (std::pair<int64_t, int64_t>{1, 10}));
  for (const auto& p : r.schema.properties) {
    EXPECT_FALSE(p.isOptional);
    EXPECT_FALSE(p.description);
  }
}

TEST(LocalJudge, TheInstructionsGolden) {
  const std::string golden =
      "You route requests that a user sends to Rodazi, an assistant that drives a Mac. Requests may be in Portuguese "
      "or English.\n"
      "Pick the single recipe or tool that does the whole request in one call. Use \"window\" for anything no recipe "
      "covers (clicking, deleting, replying, apps without a recipe). Use \"conversation\" when there is nothing to do "
      "on the Mac.\n"
      "\"destructive\" is true when the request deletes, sends something to someone, empties, moves or overwrites the "
      "user's data.\n"
      "\"needsWindow\" is true only when the app's window must be opened and used step by step.\n"
      "\"difficulty\" is 1 for a one-step request, 10 for a long multi-step task in a window.\n"
      "Options:\n"
      "- a: first\n"
      "- b: "
      "\n"
      "Examples of the reasoning:\n"
      "- \"delete the note X\" / \"empty the trash\": no recipe deletes, so route=window, destructive=true.\n"
      "- \"reply to Maria's email saying ok\": no recipe replies, so route=window, destructive=true (it sends).\n"
      "- \"send a message to João\": a sending recipe if there is one, destructive=true (it sends to someone).\n"
      "- \"remind me to pay the bill on Friday\": a reminder, not an event → reminders.\n"
      "- \"what time is the dentist?\": an event → calendar.\n"
      "- \"play music on Spotify\", \"click save\": no recipe → window, destructive=false.\n"
      "- \"send me a screenshot of X\": screenshot, destructive=false (it only shows).\n"
      "- \"show me the note X\" means bring it to the front; \"read me the note X\" means its text.";
  EXPECT_EQ(LocalJudge::instructions({{"a", "first"}, {"b", ""}}), golden);
}

TEST(LocalJudge, PlatformFailuresPassOn) {
  {
    LocalRig rig;
    auto outcome = rig.judgeWith(GeneratedContent{{{"route", std::string("menus")},
                                                   {"destructive", std::string("yes")},
                                                   {"needsWindow", false},
                                                   {"difficulty", int64_t{2}}}},
                                 JudgeOptions::fixed());
    auto error = std::get<JudgeError>(outcome);
    EXPECT_EQ(error.kind, JudgeError::Kind::localModel);
    EXPECT_NE(error.text.find("destructive"), std::string::npos);
  }
  {
    LocalRig rig;
    rig.model->setAvailable();
    rig.model->queueFailure(
        {"FoundationModels.LanguageModelSession.GenerationError", 4, "The context window is full."});
    EXPECT_EQ(std::get<JudgeError>(rig.run(rig.judge.judge("x", JudgeOptions::fixed()))),
              JudgeError::localModel("The context window is full."));
  }
  {
    LocalRig rig;
    auto outcome = rig.judgeWith(GeneratedContent{{{"route", std::string("menus")}}}, JudgeOptions::fixed());
    EXPECT_EQ(std::get<JudgeError>(outcome).kind, JudgeError::Kind::localModel);
  }
}

TEST(LocalJudge, YesNoQuestionsCutTheListing) {
  LocalRig rig;
  rig.model->setAvailable();
  rig.model->queueAnswer(GeneratedContent{{{"answer", true}}});
  std::string listing;
  for (int i = 0; i < 5000; ++i) listing += "a\u00e9";  // 10,000 characters, 15,000 bytes
  std::string question(300, 'q');
  EXPECT_EQ(std::get<NoulAnswer>(rig.run(rig.judge.noul(listing, question))), (NoulAnswer{true, std::nullopt}));
  auto requests = rig.model->requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.instructions, LocalJudge::noulInstructions);
  EXPECT_EQ(r.prompt, "Window listing:\n" + listing.substr(0, 9000) + "\n\nQuestion: " + question);
  EXPECT_EQ(jr::graphemeCount(r.prompt), 16 + 6000 + 2 + 10 + 300);
  EXPECT_EQ(r.schema.name, "Answer");
  ASSERT_EQ(r.schema.properties.size(), 1u);
  EXPECT_EQ(r.schema.properties[0].name, "answer");
  EXPECT_EQ(r.schema.properties[0].kind, GenerationProperty::Kind::boolean);

  rig.model->queueAnswer(GeneratedContent{{{"answer", int64_t{1}}}});
  EXPECT_EQ(std::get<JudgeError>(rig.run(rig.judge.noul("s", "q"))).kind, JudgeError::Kind::localModel);
}

}  // namespace
}  // namespace corvane
