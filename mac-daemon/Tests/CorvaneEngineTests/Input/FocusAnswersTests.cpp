// The assistant's focus answers, their log line and the front-app rule.
#include "CorvaneEngine/Input/FocusAnswers.h"

#include <gtest/gtest.h>

#include "CorvaneCore/Async.h"
#include "InputRecorder.h"

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

TEST(FocusLineTest, NamesRolesSizeAndEditing) {
  struct Case {
    FocusProbe::Reading reading;
    bool editing;
    std::string line;
  };
  const std::vector<Case> cases{
      {{true, "AXTextField", std::nullopt, platform::Rect{0, 0, 300.5, 20.4}}, true,
       "foco · aba 3 · AXTextField · 301×20 · editável · em edição"},
      {{false, "AXTextField", "AXSecureTextField", platform::Rect{0, 0, 10.49, 2.5}}, false,
       "foco · aba 3 · AXTextField/AXSecureTextField · 10×3 · não editável · fora de texto"},
      {{false, "", "AXSearchField", std::nullopt}, false, "foco · aba 3 · AXSearchField · sem tamanho · não editável · fora de texto"},
      {{false, "", std::string(), std::nullopt}, false, "foco · aba 3 · sem papel · sem tamanho · não editável · fora de texto"},
  };
  for (const auto& c : cases) EXPECT_EQ(FocusAnswers::focusLine(3, c.reading, c.editing), c.line);
}

TEST(ReadsTheFrontAppTest, MenuRequestsForTheDesktopFollowTheAppInFront) {
  const FrontmostApp front{200, "com.example.textpad"};
  const FrontmostApp anonymous{201, std::nullopt};
  struct Case {
    AXRequest request;
    const FrontmostApp* app;
    bool reads;
  };
  const std::vector<Case> cases{
      {{AXRequest::Snapshot{0}}, &front, true},
      {{AXRequest::Menus{0, std::nullopt}}, &front, true},
      {{AXRequest::Menus{0, "com.example.textpad"}}, &front, true},
      {{AXRequest::Menus{0, "com.example.browser"}}, &front, false},
      {{AXRequest::Menus{0, "com.example.textpad"}}, &anonymous, false},
      {{AXRequest::Menu{0, std::nullopt, {"File", "Close"}}}, &front, false},
      {{AXRequest::Menu{0, "com.example.textpad", {"File", "Close"}}}, &front, true},
      {{AXRequest::Menu{0, "com.example.browser", {"File", "Close"}}}, &front, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(FocusAnswers::readsTheFrontApp(cases[i].request, *cases[i].app), cases[i].reads) << "case " << i;
}

class FocusAnswersTest : public ::testing::Test {
 protected:
  static constexpr ViewerId agent = 9;
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  SerialQueue focusQueue{ctx, "vorn.agent-focus"};
  InputRecorder record;
  bool clickLands = true;
  std::optional<FocusAnswers::KeyboardTab> keyboardTab = FocusAnswers::KeyboardTab{3, 300, "TextPad", {0, 0, 800, 600}};
  std::optional<FocusProbe::Reading> reading;
  std::shared_ptr<FocusAnswers> answers;

  void SetUp() override {
    FocusAnswers::Services s;
    s.log = record.logger();
    s.send = record.sender();
    s.waitForAgentClicks = [this](ViewerId) -> boost::asio::awaitable<bool> {
      if (clickLands) co_return true;
      co_await after(milliseconds(1500));
      co_return false;
    };
    s.keyboardTab = [this](ViewerId) { return keyboardTab; };
    s.focusReader = [this](std::optional<int64_t> pid) {
      EXPECT_EQ(pid, std::optional<int64_t>(300));
      return reading;
    };
    answers = FocusAnswers::make(ctx, focusQueue, std::move(s));
  }

  boost::json::object answer() {
    driver->runUntilIdle();
    auto got = record.of(agent, "ax");
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? boost::json::object{} : got.back();
  }
};

TEST_F(FocusAnswersTest, AFocusedFieldIsAnsweredAndLogged) {
  reading = FocusProbe::Reading{true, "AXTextField", std::nullopt, platform::Rect{10, 10, 300.5, 20.4}};
  answers->answerFocus("f1", agent);
  const auto a = answer();
  EXPECT_EQ(a.at("id").as_string(), "f1");
  EXPECT_TRUE(a.at("ok").as_bool());
  EXPECT_EQ(a.at("tab").as_int64(), 3);
  EXPECT_EQ(a.at("role").as_string(), "AXTextField");
  EXPECT_TRUE(a.at("editable").as_bool());
  EXPECT_TRUE(a.at("editingText").as_bool());
  EXPECT_TRUE(record.logged("foco · aba 3 · AXTextField · 301×20 · editável · em edição"));
}

TEST_F(FocusAnswersTest, AClickStillPendingAfterOneAndAHalfSecondsFails) {
  clickLands = false;
  const auto start = HostClock::now();
  answers->answerFocus("f2", agent);
  const auto a = answer();
  EXPECT_EQ(a.at("error").as_string(), "her click has not landed yet");
  EXPECT_EQ(HostClock::now() - start, milliseconds(1500));
  EXPECT_TRUE(record.logged("foco · sem leitura · o clique dela ainda não pousou"));
}

TEST_F(FocusAnswersTest, NoWindowAndNoFocusedElementFailInWords) {
  keyboardTab->pid.reset();
  answers->answerFocus("f3", agent);
  EXPECT_EQ(answer().at("error").as_string(), "her keys have no window of hers to go to");
  EXPECT_TRUE(record.logged("foco · sem leitura · as teclas dela não têm janela"));

  keyboardTab = FocusAnswers::KeyboardTab{3, 300, std::nullopt, {0, 0, 800, 600}};
  answers->answerFocus("f4", agent);
  driver->runUntilIdle();
  EXPECT_EQ(record.of(agent, "ax").back().at("error").as_string(), "no focused element in 'Zuro'");
  EXPECT_TRUE(record.logged("foco · aba 3 · sem leitura · nenhum elemento em foco"));
}

}  // namespace
}  // namespace corvane::test
