// The host's text reader reads what the stand-in Mac draws: text typed into
// TextPad through the injector comes back from a capture of its window.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Windows/TextReader.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

struct StandInTextReading : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<InputInjector> injector = InputInjector::make(ctx, mac);

  std::optional<platform::PixelBuffer> still(platform::WindowNumber n, int width, int height) {
    platform::ContentFilter f;
    f.kind = platform::ContentFilter::Kind::desktopIndependentWindow;
    f.window = n;
    platform::StreamConfiguration c;
    c.width = width;
    c.height = height;
    std::optional<platform::PixelBuffer> got;
    mac->platform().screenCapture->captureSample(f, c, [&](platform::Result<platform::FrameSample> r) {
      if (r.ok()) got = *r.value().image;
    });
    driver.runUntilIdle();
    return got;
  }
};

TEST_F(StandInTextReading, TextTypedIntoTextPadReadsBackFromItsPicture) {
  driver.runFor(1s);
  // Select the note and type over it, as a device would.
  ASSERT_TRUE(injector->key("a", {KeyModifier::command}));
  injector->typeText("The quick brown fox 42");
  driver.runFor(2s);
  ASSERT_EQ(mac->textOf(101), "The quick brown fox 42");
  // TextPad's window (800 by 600 points) at the Retina display's two pixels a point.
  const auto picture = still(101, 1600, 1200);
  ASSERT_TRUE(picture);
  // Inside the text area's border, its first lines; then the middle of the title bar (fractions of the picture).
  auto textIn = [&](AXFrame region) {
    const auto lines = TextReader::read(*picture, region);
    EXPECT_TRUE(lines) << "recognition failed";
    std::string all;
    for (const auto& line : lines.value_or(std::vector<AXTextItem>{})) all += (all.empty() ? "" : "\n") + line.text;
    return all;
  };
  // The caret stands right after the text, and may read as a bar.
  const auto typed = textIn(AXFrame{14.0 / 800, 42.0 / 600, 600.0 / 800, 40.0 / 600});
  EXPECT_EQ(typed.rfind("The quick brown fox 42", 0), 0u) << typed;
  EXPECT_LE(typed.size(), std::string("The quick brown fox 42").size() + 2) << typed;
  EXPECT_EQ(textIn(AXFrame{250.0 / 800, 0, 300.0 / 800, 28.0 / 600}), "Notes.txt");
}

}  // namespace
