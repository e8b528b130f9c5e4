#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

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
  EXPECT_TRUE(dialog.button(ConsentPrompt::Button::accept)->isDefault());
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

}  // namespace
}  // namespace tethra::ui
