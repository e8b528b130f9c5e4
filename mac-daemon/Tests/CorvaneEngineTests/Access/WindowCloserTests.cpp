#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "AccessScene.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Access/WindowCloser.h"

using namespace corvane;

namespace {

struct WindowCloserTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);

  void SetUp() override {
    // 20: close only; 21: an About window; 22: no title bar at all; 23: a closed-off close button.
    access_test::loadAccessScene(*mac, R"(
      {"number": 20, "title": "Tool", "bounds": [100, 700, 300, 200],
       "buttons": {"minimize": "disabled", "zoom": "disabled"}},
      {"number": 21, "title": "", "bounds": [500, 700, 300, 200], "resizable": false,
       "buttons": {"zoom": "disabled"}},
      {"number": 22, "title": "Bare", "bounds": [900, 700, 300, 200], "titleBar": false},
      {"number": 23, "title": "Locked", "bounds": [1200, 700, 300, 200], "buttons": {"close": "disabled"}})");
  }
};

TEST_F(WindowCloserTest, ButtonsAreReadWithTheirDerivedFlags) {
  auto toolButtons = WindowCloser::buttons(*mac, access_test::kEditor, 20);
  ASSERT_TRUE(toolButtons);
  EXPECT_EQ(*toolButtons, (WindowCloser::Buttons{true, false, false, std::nullopt, true, true}));
  EXPECT_TRUE(toolButtons->closesOnly());
  EXPECT_FALSE(toolButtons->isAboutPanel());
  EXPECT_TRUE(toolButtons->closesWithTab());

  // Close working, zoom off, no full screen, fixed size, no title: an About
  // window, though its minimize button works.
  auto about = WindowCloser::buttons(*mac, access_test::kEditor, 21);
  ASSERT_TRUE(about);
  EXPECT_EQ(*about, (WindowCloser::Buttons{true, true, false, std::nullopt, false, false}));
  EXPECT_FALSE(about->closesOnly());
  EXPECT_TRUE(about->isAboutPanel());
  EXPECT_TRUE(about->closesWithTab());
  EXPECT_EQ(about->text(), "fechar ativo · minimizar ativo · ampliar desligado · tela cheia ausente · tamanho fixo · "
                           "sem título");

  auto document = WindowCloser::buttons(*mac, access_test::kEditor, access_test::kDocument);
  ASSERT_TRUE(document);
  EXPECT_FALSE(document->closesWithTab());

  // Unreadable button states are absent.
  mac->inject("ax.AXEnabled", {-25204, "", -1, access_test::kEditor});
  auto unread = WindowCloser::buttons(*mac, access_test::kEditor, 20);
  ASSERT_TRUE(unread);
  EXPECT_FALSE(unread->close || unread->minimize || unread->zoom || unread->fullScreen);
  EXPECT_FALSE(unread->closesWithTab());
}

TEST_F(WindowCloserTest, TextNamesEveryState) {
  const WindowCloser::Buttons b{true, true, false, std::nullopt, true, true};
  EXPECT_EQ(b.text(),
            "fechar ativo · minimizar ativo · ampliar desligado · tela cheia ausente · redimensiona · com título");
}

TEST_F(WindowCloserTest, PressingCloseHasFourOutcomes) {
  using O = WindowCloser::Outcome;
  EXPECT_EQ(WindowCloser::pressClose(*mac, access_test::kEditor, 22), O{O::noButton});
  EXPECT_EQ(WindowCloser::pressClose(*mac, access_test::kEditor, 99), O{O::notFound});
  EXPECT_EQ(WindowCloser::pressClose(*mac, 4242, access_test::kDocument), O{O::notFound});
  // A disabled close button refuses the press.
  EXPECT_EQ(WindowCloser::pressClose(*mac, access_test::kEditor, 23), O::failedWith(-25204));
  EXPECT_NE(WindowCloser::pressClose(*mac, access_test::kEditor, 23), O::failedWith(-25200));

  EXPECT_TRUE(WindowCloser::exists(*mac, access_test::kEditor, 20));
  EXPECT_EQ(WindowCloser::pressClose(*mac, access_test::kEditor, 20), O{O::pressed});
  driver.runUntilIdle();
  EXPECT_FALSE(WindowCloser::exists(*mac, access_test::kEditor, 20));
  EXPECT_EQ(WindowCloser::pressClose(*mac, access_test::kEditor, 20), O{O::notFound});
  EXPECT_FALSE(WindowCloser::buttons(*mac, access_test::kEditor, 20));
  EXPECT_FALSE(WindowCloser::exists(*mac, access_test::kEditor, 99));
}

TEST_F(WindowCloserTest, AnAppThatCannotListItsWindowsFindsNothing) {
  mac->inject("ax.AXWindows", {-25204, "", -1, access_test::kEditor});
  EXPECT_EQ(WindowCloser::pressClose(*mac, access_test::kEditor, access_test::kDocument).kind, WindowCloser::Outcome::notFound);
  EXPECT_FALSE(WindowCloser::exists(*mac, access_test::kEditor, access_test::kDocument));
  EXPECT_FALSE(WindowCloser::buttons(*mac, access_test::kEditor, access_test::kDocument));
}

}  // namespace
