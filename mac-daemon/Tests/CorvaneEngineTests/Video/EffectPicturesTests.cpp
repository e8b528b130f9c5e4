// Effect pictures through the look-change answer on the stand-in Mac: the
// before picture kept by one request, the pair or after picture of the next,
// consuming requests dropping the base, tabs whose pictures cannot be kept,
// and the reader of the assistant worker's brain marker.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CorvaneEngine/Geometry/LookChanges.h"
#include "PictureRoadFixture.h"

using namespace corvane;
using corvane::test::PictureRoadTest;
using corvane::test::pictureRoadPicture;

namespace effect_pictures_test {

AXEffectAsk effectAsk(int raw) { return AXEffectAsk{raw}; }

class EffectPicturesTest : public PictureRoadTest {
 public:
  // A 1000 × 800 tab with a picture; `change` notes one changed spot in its ledger.
  Made addPictured(int64_t id) {
    auto made = addTab(id);
    made.tab->lastFrame.set(pictureRoadPicture(1000, 800, 0x20));
    return made;
  }
  void change(const Made& made, uint8_t level) {
    made.tab->lastFrame.set(pictureRoadPicture(1000, 800, level));
    made.capturer->dirty({UnitRect{0.4, 0.4, 0.1, 0.1}});
  }
  AXChangesInfo ask(const Made& made, int64_t since, bool consume, int effect) {
    return LookChanges::fromLedger(*made.tab, since, consume, effectAsk(effect), video->effectPictures());
  }
};

}  // namespace effect_pictures_test

using namespace effect_pictures_test;

TEST_F(EffectPicturesTest, ABaseOnlyRequestKeepsABaseAndTheNextImageRequestGetsAPair) {
  auto made = addPictured(1);
  change(made, 0x28);
  change(made, 0x30);
  const auto first = ask(made, 0, false, AXEffectAsk::base);
  EXPECT_FALSE(first.effect) << "a base-only request makes no picture";
  const auto base = made.tab->effectBase.get();
  ASSERT_TRUE(base);
  EXPECT_EQ(base->seq, first.seq);
  EXPECT_EQ(base->image.width, 1000);

  change(made, 0x60);
  for (int64_t since : {int64_t{0}, first.seq}) {
    const auto info = ask(made, since, false, AXEffectAsk::image);
    ASSERT_TRUE(info.effect) << since;
    EXPECT_EQ(info.effect->kind, EffectImage::Kind::pair) << since;
    EXPECT_EQ(info.effect->base, first.seq) << since;
  }
  const auto lines = linesWith("efeito · aba 1: pair ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("×"), std::string::npos);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 3), " kB");

  // A look other than the kept one: after only, without the base.
  const auto other = ask(made, first.seq - 1, false, AXEffectAsk::image);
  ASSERT_TRUE(other.effect);
  EXPECT_EQ(other.effect->kind, EffectImage::Kind::after);
  EXPECT_EQ(other.effect->reason, EffectImage::Reason::noBefore);
  EXPECT_FALSE(other.effect->base);
  EXPECT_EQ(linesWith("efeito · aba 1: after (no_before) ").size(), 1u);
}

TEST_F(EffectPicturesTest, ConsumingRequestsDropTheBaseBeforeKeepingANewOne) {
  auto made = addPictured(1);
  change(made, 0x30);
  ask(made, 0, false, AXEffectAsk::base);
  const auto kept = made.tab->effectBase.get();
  ASSERT_TRUE(kept);

  // Consuming with image and base: the picture uses the old base, a new one is kept.
  change(made, 0x60);
  const auto both = ask(made, 0, true, AXEffectAsk::base | AXEffectAsk::image);
  ASSERT_TRUE(both.effect);
  EXPECT_EQ(both.effect->base, kept->seq);
  const auto renewed = made.tab->effectBase.get();
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed, kept);
  EXPECT_EQ(renewed->seq, both.seq);

  // Consuming without base leaves the tab with none.
  ask(made, 0, true, 0);
  EXPECT_FALSE(made.tab->effectBase.get());
  change(made, 0x90);
  const auto after = ask(made, 0, false, AXEffectAsk::image);
  ASSERT_TRUE(after.effect);
  EXPECT_EQ(after.effect->kind, EffectImage::Kind::after);
}

TEST_F(EffectPicturesTest, PicturesThatAreNotBgraNeverKeepABase) {
  auto made = addTab(1);
  auto pixels = std::make_shared<platform::PixelBuffer>();
  pixels->width = 1000;
  pixels->height = 800;
  pixels->bytesPerRow = 1000;
  pixels->pixelFormat = 0x34323076;  // a two-plane YUV format
  pixels->planar = true;
  pixels->bytes.assign(1000 * 800 * 2, 0x10);
  made.tab->lastFrame.set(CaptureBuffer(pixels));
  made.capturer->dirty({UnitRect{0.4, 0.4, 0.1, 0.1}});
  for (int i = 0; i < 2; ++i) {
    const auto info = ask(made, 0, false, AXEffectAsk::base | AXEffectAsk::image);
    EXPECT_FALSE(info.effect);
    EXPECT_FALSE(made.tab->effectBase.get());
  }
  EXPECT_EQ(linesWith("efeito · aba 1: sem quadro para guardar o antes").size(), 2u);

  // A tab without any picture drops an old base the same way.
  auto bare = addTab(2);
  bare.tab->effectBase.set(std::make_shared<const EffectBase>(EffectBase{3, PixelBuffer::make(4, 4)}));
  ask(bare, 0, false, AXEffectAsk::base);
  EXPECT_FALSE(bare.tab->effectBase.get());
  EXPECT_EQ(linesWith("efeito · aba 2: sem quadro para guardar o antes").size(), 1u);
}

TEST(BrainReader, ReadsTheWorkersBrainMarker) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("brain-reader-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto read = VideoDelivery::brainReader(folder);
  EXPECT_EQ(read(), std::nullopt) << "no file";
  struct Case {
    const char* text;
    std::optional<std::string> brain;
  };
  for (const auto& c : std::vector<Case>{{"ts-missing\n", "ts-missing"},
                                         {"  ts \r\n", "ts"},
                                         {"py", std::nullopt},
                                         {"\n\n", std::nullopt},
                                         {"ts ts", std::nullopt}}) {
    std::ofstream(folder / "brain-running", std::ios::trunc) << c.text;
    EXPECT_EQ(read(), c.brain) << c.text;
  }
  std::filesystem::remove_all(folder);
}
