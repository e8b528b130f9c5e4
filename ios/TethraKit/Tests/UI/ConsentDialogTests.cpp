#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKitUI/ConsentDialog.h"

namespace tethra::ui {
namespace {

namespace Consent = ThirdPartyAIConsent;

struct ConsentDialogFixture : ::testing::Test {
  void SetUp() override { corvane::qttest::application(); }
  std::optional<Consent::Request> pending =
      Consent::Request::make(Consent::Kind::voice, std::string("openai"), std::nullopt, std::nullopt);
  int accepted = 0;
  std::vector<std::string> opened;
  ConsentPrompt prompt{[this]() -> std::optional<Consent::Request>& { return pending; }, [this] { ++accepted; },
                       [this](std::string_view url) { opened.emplace_back(url); }, "https://example.org/privacy"};
};

TEST_F(ConsentDialogFixture, ShowsThePromptsTextsAndButtonsInOrder) {
  ConsentDialog dialog(prompt);
  EXPECT_EQ(dialog.windowTitle().toStdString(), prompt.title());
  const auto labels = prompt.buttons();
  EXPECT_EQ(dialog.button(ConsentPrompt::Button::cancel)->text().toStdString(), labels[0]);
  EXPECT_EQ(dialog.button(ConsentPrompt::Button::privacyPolicy)->text().toStdString(), labels[1]);
  EXPECT_EQ(dialog.button(ConsentPrompt::Button::accept)->text().toStdString(), "Allow Audio Sharing");
  // The default button is the one that grants nothing.
  EXPECT_TRUE(dialog.button(ConsentPrompt::Button::cancel)->isDefault());
  EXPECT_FALSE(dialog.button(ConsentPrompt::Button::accept)->isDefault());
  // Every label is plain text: a provider's name cannot become markup.
  for (QLabel* l : dialog.findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
}

TEST_F(ConsentDialogFixture, EachWayOutClearsTheRequestAndOnlyTheAgreementAccepts) {
  const struct {
    std::optional<ConsentPrompt::Button> button;  // none: Escape
    int accepted;
    size_t opened;
  } cases[] = {{ConsentPrompt::Button::accept, 1, 0},
               {ConsentPrompt::Button::cancel, 0, 0},
               {ConsentPrompt::Button::privacyPolicy, 0, 1},
               {std::nullopt, 0, 0}};
  for (const auto& c : cases) {
    pending = Consent::Request::make(Consent::Kind::messages, std::nullopt, std::string("hi"), std::nullopt);
    accepted = 0;
    opened.clear();
    ConsentDialog dialog(prompt);
    dialog.show();
    if (c.button) dialog.button(*c.button)->click();
    else dialog.reject();
    EXPECT_FALSE(pending.has_value());
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(opened.size(), c.opened);
    EXPECT_FALSE(dialog.isVisible());
  }
}

// A key pressed without looking (Return, Enter, a space) as the prompt opens never agrees: it
// answers Cancel, the focused default button.
TEST_F(ConsentDialogFixture, AStrayKeyOnTheOpenPromptGrantsNothing) {
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    pending = Consent::Request::make(Consent::Kind::messages, std::nullopt, std::string("hi"), std::nullopt);
    accepted = 0;
    ConsentDialog dialog(prompt);
    std::optional<ConsentPrompt::Button> answer;
    dialog.onAnswer = [&](std::optional<ConsentPrompt::Button> b) { answer = b; };
    dialog.show();
    dialog.activateWindow();
    QApplication::processEvents();
    QWidget* focused = dialog.focusWidget();
    ASSERT_EQ(focused, dialog.button(ConsentPrompt::Button::cancel)) << key;
    QTest::keyClick(focused, key);
    QApplication::processEvents();
    EXPECT_EQ(accepted, 0) << key;
    EXPECT_EQ(answer, std::optional(ConsentPrompt::Button::cancel)) << key;
    EXPECT_FALSE(pending.has_value()) << key;
    EXPECT_FALSE(dialog.isVisible()) << key;
  }
}

}  // namespace
}  // namespace tethra::ui
