// The stand-in Mac's system version and language model from its scene: 15.5
// and unavailable by default, scripted answers and failures in order, then the
// schema's plain defaults.
#include "SimFixture.h"
#include "platform/sim/SimLanguageModel.h"

namespace platform::sim::testing {
namespace sim_language_model_test {

std::optional<Result<GeneratedContent>> askModel(const std::shared_ptr<SimLanguageModel>& model,
                                                 corvane::VirtualTimeDriver& driver, GenerationSchema schema) {
  std::optional<Result<GeneratedContent>> out;
  model->makeSession("be brief")->respond("p", std::move(schema), true, {}, [&](Result<GeneratedContent> r) {
    out.emplace(std::move(r));
  });
  driver.runUntilIdle();
  return out;
}

TEST_F(SimFixture, TheSystemVersionIs15Point5UnlessTheSceneNamesAnother) {
  EXPECT_EQ(mac->systemVersion(), (SystemVersion{15, 5, 0}));
  load(R"({"systemVersion": "26.1"})");
  EXPECT_EQ(mac->systemVersion(), (SystemVersion{26, 1, 0}));
  load(R"({})");
  EXPECT_EQ(mac->systemVersion(), SimMac::defaultSystemVersion);
  for (const char* bad : {R"({"systemVersion": 26})", R"({"systemVersion": "twenty-six"})"})
    EXPECT_TRUE(mac->loadScene(boost::json::parse(bad))) << bad;
}

TEST_F(SimFixture, LanguageModelIsUnavailableUnlessTheSceneSaysSo) {
  auto model = mac->languageModel();
  EXPECT_EQ(model->unavailableReason(), "deviceNotEligible");
  EXPECT_EQ(mac->platform().languageModel, model);
  auto refused = askModel(model, driver, {"Answer", {{"answer", GenerationProperty::Kind::boolean}}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok());

  load(R"({"languageModel": {"available": false, "reason": "modelNotReady"}})");
  EXPECT_EQ(model->unavailableReason(), "modelNotReady");

  load(R"({"languageModel": {"available": true, "answers": [{"answer": true, "n": 3}]}})");
  EXPECT_FALSE(model->unavailableReason());
  GenerationSchema schema{"S",
                          {{"answer", GenerationProperty::Kind::boolean},
                           {"route", GenerationProperty::Kind::choice, "Route", {"b", "a"}},
                           {"n", GenerationProperty::Kind::integer, {}, {}, std::pair<int64_t, int64_t>{1, 10}}}};
  auto scripted = askModel(model, driver, schema);
  ASSERT_TRUE(scripted && scripted->ok());
  EXPECT_EQ(scripted->value().flag("answer").value(), true);
  EXPECT_EQ(scripted->value().integer("n").value(), 3);
  EXPECT_FALSE(scripted->value().text("route").ok()) << "missing from the scripted answer";
  EXPECT_FALSE(scripted->value().text("answer").ok()) << "a Boolean, not text";

  auto plain = askModel(model, driver, schema);
  ASSERT_TRUE(plain && plain->ok());
  EXPECT_EQ(plain->value().text("route").value(), "b");
  EXPECT_EQ(plain->value().flag("answer").value(), false);
  EXPECT_EQ(plain->value().integer("n").value(), 1);
  ASSERT_EQ(model->requests().size(), 2u);
  EXPECT_EQ(model->requests()[0].instructions, "be brief");
  EXPECT_TRUE(model->requests()[0].includeSchemaInPrompt);

  model->queueFailure({"FoundationModels", 9, "guardrail"});
  auto failed = askModel(model, driver, schema);
  ASSERT_TRUE(failed && !failed->ok());
  EXPECT_EQ(failed->error().description, "guardrail");

  load(R"({})");
  EXPECT_EQ(model->unavailableReason(), "deviceNotEligible");
  EXPECT_TRUE(model->requests().empty());
  for (const char* bad : {R"({"languageModel": {"available": "yes"}})", R"({"languageModel": {"answers": {}}})",
                          R"({"languageModel": {"answers": [{"x": 1.5}]}})"})
    EXPECT_TRUE(mac->loadScene(boost::json::parse(bad))) << bad;
}

}  // namespace sim_language_model_test
}  // namespace platform::sim::testing
