// The desktop's paced previews in virtual time over a scripted client that
// counts its requests: batches, faces of stacks, holders, failures, the
// time-out's one log line, and the wait for a connection.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <cmath>
#include <fstream>
#include <functional>

#include "CorvaneCore/Async.h"
#include "TethraKit/Desk/DeskThumbnails.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

namespace desk_thumbnails_tests {

using namespace std::chrono_literals;
using Images = DeskThumbnailClient::Images;
using Outcome = std::variant<Images, FindError>;

KitImage square(int side) {
  auto image = std::make_shared<DecodedImage>();
  image->width = side;
  image->height = side;
  image->rgba.assign(std::size_t(side) * std::size_t(side) * 4, 0x7f);
  return image;
}

struct Asked {
  std::vector<std::string> paths;
  int64_t side = 0;
};

// Answers at once with what `respond` gives; by default a picture for every path.
class CountingDeskClient final : public DeskThumbnailClient {
 public:
  bool connected = true;
  std::vector<Asked> asks;
  std::function<Outcome(const std::vector<std::string>&)> respond = [](const std::vector<std::string>& paths) {
    Images out;
    for (const auto& p : paths) out.emplace(p, square(4));
    return Outcome(std::move(out));
  };
  // How long the Mac takes to answer, in virtual time; none answers at once.
  std::optional<corvane::HostClock::duration> answerAfter;
  const bool& isConnected() const override { return connected; }
  FindClient::Asked<Images> requestDeskThumbnails(std::vector<std::string> paths, int64_t side) override {
    asks.push_back({paths, side});
    if (answerAfter) (void)co_await corvane::after(*answerAfter);
    co_return respond(paths);
  }
};

DeskItem file(std::string path, std::optional<double> modified = std::nullopt) {
  DeskItem item;
  item.path = std::move(path);
  item.name = item.path.substr(item.path.rfind('/') + 1);
  item.kind = DeskItem::Kind::file;
  if (modified) {
    // Whole seconds apart from the fraction, so the instant is exactly the time written.
    const double whole = std::floor(*modified);
    item.modified = DeskItem::Instant(std::chrono::seconds(static_cast<int64_t>(whole))) +
                    std::chrono::duration_cast<DeskItem::Instant::duration>(
                        std::chrono::duration<double>(*modified - whole));
  }
  return item;
}

DeskItem ofKind(std::string path, DeskItem::Kind kind, std::vector<DeskItem> members = {}) {
  auto item = file(std::move(path));
  item.kind = kind;
  item.items = std::move(members);
  return item;
}

class DeskThumbnailsFixture : public ::testing::Test {
 protected:
  boost::asio::io_context main;
  corvane::VirtualTimeDriver driver{main};
  std::shared_ptr<CountingDeskClient> client = std::make_shared<CountingDeskClient>();
  std::shared_ptr<DeskThumbnails> previews = DeskThumbnails::make(main.get_executor(), client);

  void settle() { driver.runFor(DeskThumbnails::settle); }
  void showFiles(int count, std::string_view place = DeskThumbnails::deskPlace, int64_t side = 160) {
    for (int i = 0; i < count; ++i) previews->show(file("/d/f" + std::to_string(i)), side, place);
  }
  static std::size_t logSize() {
    ViewerLog::flush();
    std::ifstream in(ViewerLog::filePath(), std::ios::binary | std::ios::ate);
    return in ? std::size_t(in.tellg()) : 0;
  }
  static int linesFrom(std::size_t start, std::string_view text) {
    ViewerLog::flush();
    std::ifstream in(ViewerLog::filePath(), std::ios::binary);
    in.seekg(std::streamoff(start));
    int count = 0;
    std::string line;
    while (std::getline(in, line)) count += line.find(text) != std::string::npos;
    return count;
  }
};

}  // namespace desk_thumbnails_tests

using namespace desk_thumbnails_tests;

TEST(DeskThumbnailsValues, KeysAndFaces) {
  EXPECT_EQ(DeskThumbnails::key(file("/d/a.png")), "/d/a.png");
  EXPECT_EQ(DeskThumbnails::key(file("/d/a.png", 1700000000.0)), "/d/a.png 1700000000.0");
  EXPECT_EQ(DeskThumbnails::key(file("/d/a.png", 1700000000.25)), "/d/a.png 1700000000.25");
  EXPECT_EQ(DeskThumbnails::key(file("/d/a.png", 0.5)), "/d/a.png 0.5");

  EXPECT_TRUE(DeskThumbnails::faces(ofKind("/d/F", DeskItem::Kind::folder)).empty());
  EXPECT_TRUE(DeskThumbnails::faces(ofKind("/Volumes/V", DeskItem::Kind::volume)).empty());
  const auto stack = ofKind("stack:pdf", DeskItem::Kind::stack,
                            {ofKind("/d/F", DeskItem::Kind::folder), file("/d/1"), file("/d/2"), file("/d/3"), file("/d/4")});
  std::vector<std::string> faces;
  for (const auto* f : DeskThumbnails::faces(stack)) faces.push_back(f->path);
  EXPECT_EQ(faces, (std::vector<std::string>{"/d/1", "/d/2"}));
}

TEST_F(DeskThumbnailsFixture, ThirtyDueKeysGoAsTwentyFourThenSix) {
  showFiles(30);
  driver.poll();
  EXPECT_TRUE(client->asks.empty()) << "the pump settles first";
  EXPECT_EQ(previews->pending(), 30u);
  driver.runFor(DeskThumbnails::settle - 1ms);
  EXPECT_TRUE(client->asks.empty());
  driver.runFor(1ms);
  ASSERT_EQ(client->asks.size(), 2u);
  EXPECT_EQ(client->asks[0].paths.size(), 24u);
  EXPECT_EQ(client->asks[0].paths.front(), "/d/f0");
  EXPECT_EQ(client->asks[1].paths, (std::vector<std::string>{"/d/f24", "/d/f25", "/d/f26", "/d/f27", "/d/f28", "/d/f29"}));
  EXPECT_EQ(previews->requests(), 2);
  EXPECT_EQ(previews->asked(), 30);
  EXPECT_EQ(previews->pending(), 0u);
  EXPECT_FALSE(previews->pumping());
  EXPECT_TRUE(previews->image(file("/d/f29")));
  EXPECT_EQ(previews->cache().totalCost(), 30 * 4 * 4 * 4);

  // Shown again, a landed picture is not asked for again.
  showFiles(30);
  settle();
  EXPECT_EQ(client->asks.size(), 2u);
}

TEST_F(DeskThumbnailsFixture, AStackOfAFolderAndFourFilesHasTwoFaces) {
  previews->show(ofKind("stack:x", DeskItem::Kind::stack,
                        {ofKind("/d/F", DeskItem::Kind::folder), file("/d/1"), file("/d/2"), file("/d/3"), file("/d/4")}),
                 200, DeskThumbnails::deskPlace);
  settle();
  ASSERT_EQ(client->asks.size(), 1u);
  EXPECT_EQ(client->asks[0].paths, (std::vector<std::string>{"/d/1", "/d/2"}));
  EXPECT_EQ(client->asks[0].side, 200);
}

TEST_F(DeskThumbnailsFixture, FoldersAndHostThumbnailsAskNothing) {
  client->connected = false;
  previews->show(file("/d/a"), 160, "desk");
  EXPECT_EQ(previews->pending(), 1u);
  // The same holder now shows a folder: what it held is dropped, nothing is asked.
  previews->show(ofKind("/d/a", DeskItem::Kind::folder), 160, "desk");
  EXPECT_EQ(previews->pending(), 0u);
  auto withThumb = file("/d/b");
  withThumb.thumbnail = square(2);
  previews->show(withThumb, 160, "desk");
  EXPECT_EQ(previews->pending(), 0u);
  EXPECT_EQ(previews->image(withThumb), withThumb.thumbnail);
  client->connected = true;
  previews->resume();
  settle();
  EXPECT_TRUE(client->asks.empty());
}

TEST_F(DeskThumbnailsFixture, OneFileInTwoPlacesIsOneAskKeepingTheLargerSide) {
  client->connected = false;
  const auto a = file("/d/a");
  previews->show(a, 120, "desk");
  previews->show(a, 240, "sheet");
  ASSERT_EQ(previews->asks().size(), 1u);
  const auto& ask = previews->asks().begin()->second;
  EXPECT_EQ(ask.side, 240);
  EXPECT_EQ(ask.places.size(), 2u);
  previews->hide(a, "sheet");
  ASSERT_EQ(previews->asks().size(), 1u);
  EXPECT_EQ(previews->asks().begin()->second.side, 240) << "a departed holder's side stays";
  client->connected = true;
  previews->resume();
  settle();
  ASSERT_EQ(client->asks.size(), 1u);
  EXPECT_EQ(client->asks[0].side, 240);

  previews->hide(a, "desk");
  EXPECT_TRUE(previews->asks().empty());
  EXPECT_EQ(previews->pending(), 0u);
  EXPECT_TRUE(previews->image(a)) << "the picture stays in the cache";

  previews->show(a, 100, "desk");
  previews->show(file("/d/b"), 100, "desk");
  previews->forget("desk");
  EXPECT_TRUE(previews->asks().empty());
}

TEST_F(DeskThumbnailsFixture, AMissingPathFailsOnlyItsKey) {
  client->respond = [](const std::vector<std::string>& paths) {
    Images out;
    for (const auto& p : paths)
      if (p != "/d/f3") out.emplace(p, square(4));
    return Outcome(std::move(out));
  };
  showFiles(24);
  settle();
  ASSERT_EQ(client->asks.size(), 1u);
  EXPECT_FALSE(previews->image(file("/d/f3")));
  EXPECT_TRUE(previews->image(file("/d/f4")));
  previews->show(file("/d/f3"), 500, "other");
  settle();
  EXPECT_EQ(client->asks.size(), 1u) << "a failed key is never asked again";
  EXPECT_FALSE(previews->image(file("/d/f3")));
}

TEST_F(DeskThumbnailsFixture, ATimeOutFailsTheWholeBatchWithOneLogLine) {
  const auto start = logSize();
  int calls = 0;
  client->respond = [&calls](const std::vector<std::string>& paths) {
    if (++calls == 1) return Outcome(FindError::timedOut());
    Images out;
    for (const auto& p : paths) out.emplace(p, square(4));
    return Outcome(std::move(out));
  };
  showFiles(30);
  settle();
  ASSERT_EQ(client->asks.size(), 2u) << "the drain goes on with the next batch";
  EXPECT_EQ(previews->pending(), 0u);
  EXPECT_FALSE(previews->image(file("/d/f0")));
  EXPECT_TRUE(previews->image(file("/d/f29")));
  EXPECT_EQ(linesFrom(start, "mesa · prévias · 24 ficam com o ícone · The Mac took too long to answer."), 1);
  showFiles(24, "again");
  settle();
  EXPECT_EQ(client->asks.size(), 2u);
}

TEST_F(DeskThumbnailsFixture, WhileDisconnectedWishesWaitForResume) {
  client->connected = false;
  showFiles(3);
  settle();
  EXPECT_TRUE(client->asks.empty());
  EXPECT_EQ(previews->pending(), 3u);
  showFiles(5);
  EXPECT_EQ(previews->pending(), 5u);

  // A connection lost during a batch puts its keys back to due.
  client->connected = true;
  client->respond = [](const std::vector<std::string>&) { return Outcome(FindError::notConnected()); };
  previews->resume();
  settle();
  EXPECT_EQ(client->asks.size(), 1u);
  EXPECT_EQ(previews->pending(), 5u);
  EXPECT_FALSE(previews->pumping());

  client->respond = [](const std::vector<std::string>& paths) {
    Images out;
    for (const auto& p : paths) out.emplace(p, square(4));
    return Outcome(std::move(out));
  };
  previews->resume();
  driver.runFor(DeskThumbnails::settle - 1ms);
  EXPECT_EQ(client->asks.size(), 1u);
  driver.runFor(1ms);
  EXPECT_EQ(client->asks.size(), 2u);
  EXPECT_EQ(previews->pending(), 0u);
}

TEST_F(DeskThumbnailsFixture, OnePathWithTwoModificationTimesIsTwoKeysAndTwoPictures) {
  client->respond = [n = 0](const std::vector<std::string>& paths) mutable {
    Images out;
    for (const auto& p : paths) out.emplace(p, square(++n));
    return Outcome(std::move(out));
  };
  const auto before = file("/d/a", 1700000000.0);
  const auto after = file("/d/a", 1700000100.5);
  previews->show(before, 160, "desk");
  settle();
  previews->show(after, 160, "desk");
  settle();
  ASSERT_EQ(client->asks.size(), 2u);
  auto first = previews->image(before), second = previews->image(after);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
}

TEST_F(DeskThumbnailsFixture, ALandingPictureTellsItsReaders) {
  const auto a = file("/d/a");
  int told = 0;
  auto watch = previews->registrar()->track([&] { (void)previews->image(a); }, [&] { ++told; });
  previews->show(a, 160, "desk");
  settle();
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(previews->image(a));
}

TEST_F(DeskThumbnailsFixture, APictureTheCacheLetGoIsAskedAgainWhenShownAgain) {
  // Room for two pictures of 4 by 4.
  previews = DeskThumbnails::make(main.get_executor(), client, 2 * 4 * 4 * 4);
  showFiles(3);
  settle();
  ASSERT_EQ(client->asks.size(), 1u);
  EXPECT_EQ(previews->cache().count(), 2u);
  EXPECT_FALSE(previews->image(file("/d/f0"))) << "the first picture left the full cache";
  showFiles(1, "sheet");
  EXPECT_EQ(previews->pending(), 1u);
  settle();
  ASSERT_EQ(client->asks.size(), 2u);
  EXPECT_EQ(client->asks[1].paths, std::vector<std::string>{"/d/f0"});
  EXPECT_TRUE(previews->image(file("/d/f0")));
  showFiles(3, "again");
  settle();
  EXPECT_EQ(client->asks.size(), 3u) << "only the picture let go this time is asked for";
  EXPECT_EQ(client->asks[2].paths.size(), 1u);
}

TEST_F(DeskThumbnailsFixture, WishesDuringABatchGoInTheNextPassAndDepartedHoldersStillGetTheirPicture) {
  client->answerAfter = 1s;
  showFiles(2);
  settle();
  ASSERT_EQ(client->asks.size(), 1u);
  EXPECT_TRUE(previews->pumping());
  // While the batch is out: its holders leave, and another file is wanted.
  previews->forget(DeskThumbnails::deskPlace);
  previews->show(file("/d/late"), 300, "sheet");
  previews->show(file("/d/f0"), 300, "sheet");
  EXPECT_EQ(previews->pending(), 1u) << "a key in flight is not due twice";
  driver.runFor(1s);
  ASSERT_EQ(client->asks.size(), 2u) << "the next pass, without a second settle";
  EXPECT_EQ(client->asks[1].paths, std::vector<std::string>{"/d/late"});
  EXPECT_EQ(client->asks[1].side, 300);
  EXPECT_TRUE(previews->image(file("/d/f1"))) << "stored though no one shows it any more";
  EXPECT_TRUE(previews->image(file("/d/f0")));
  driver.runFor(1s);
  EXPECT_TRUE(previews->image(file("/d/late")));
  EXPECT_FALSE(previews->pumping());
  EXPECT_EQ(previews->requests(), 2);
}

TEST_F(DeskThumbnailsFixture, ThePumpDoesNotKeepThePreviewsAlive) {
  showFiles(3);
  std::weak_ptr<DeskThumbnails> weak = previews;
  previews.reset();
  settle();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(client->asks.empty());
}

}  // namespace tethra
