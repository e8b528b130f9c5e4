#include <gtest/gtest.h>

#include <limits>

#include "CorvaneCore/Transfers/ClipboardBook.h"
#include "CorvaneCore/Transfers/ClipboardItem.h"
#include "CorvaneCore/Transfers/ClipboardUpload.h"
#include "../JsonTestObjects.h"
#include "../TestInstants.h"

using namespace corvane;
using test::at;

namespace {

std::vector<uint8_t> clipboardBytes(std::size_t n, uint8_t first = 0) {
  std::vector<uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

}  // namespace

TEST(ClipboardBook, EachChangeReachesEachDeviceOnce) {
  const std::vector<std::string> devices = {"ipad", "phone"};
  ClipboardBook book;
  EXPECT_EQ(book.observed, -1);
  EXPECT_TRUE(book.changed(0));
  EXPECT_FALSE(book.observing(5).changed(5));

  // The host's own write for one device is announced to nobody, not even the others.
  auto written = book.writing(10, "phone");
  EXPECT_EQ(written.seen.at("phone"), 10);
  EXPECT_EQ(written.written, 10);
  auto own = written.announcing(10, devices);
  EXPECT_TRUE(own.recipients.empty());
  EXPECT_EQ(own.book.observed, 10);
  EXPECT_EQ(own.book.seen, written.seen);

  // A change is announced once.
  auto first = own.book.announcing(11, devices);
  EXPECT_EQ(first.recipients, devices);
  EXPECT_EQ(first.book.written, 10);
  EXPECT_TRUE(first.book.announcing(11, devices).recipients.empty());

  // A greeted device already holds the change.
  auto greeted = first.book.greeting("ipad", 12);
  EXPECT_EQ(greeted.announcing(12, devices).recipients, std::vector<std::string>{"phone"});
  EXPECT_EQ(greeted.announcing(13, devices).recipients, devices);
  // A repeated key is told once.
  EXPECT_EQ(ClipboardBook{}.announcing(1, {"a", "a"}).recipients, std::vector<std::string>{"a"});
}

TEST(ClipboardItemInfo, RecordAndTypes) {
  EXPECT_EQ(ClipboardItemInfo::idFor(57), "clipboard-57");
  const std::pair<const char*, bool> ids[] = {
      {"clipboard-", true}, {"clipboard-57", true}, {"Clipboard-57", false}, {"clip", false}, {"", false}};
  for (auto [id, is] : ids) EXPECT_EQ(ClipboardItemInfo::isClipboard(id), is) << id;
  ClipboardItemInfo item{"clipboard-57", "public.png", 1234, 640, 480};
  EXPECT_EQ(item.json(), test::obj(R"({"id":"clipboard-57","uti":"public.png","size":1234,"width":640,"height":480})"));

  EXPECT_EQ(ClipboardImageType::pick({"public.tiff", "public.png"}), "public.png");
  EXPECT_EQ(ClipboardImageType::pick({"public.utf8-plain-text", "public.heic", "public.jpeg"}), "public.jpeg");
  EXPECT_EQ(ClipboardImageType::pick({"public.utf8-plain-text", "PUBLIC.PNG"}), std::nullopt);
  EXPECT_TRUE(ClipboardImageType::needsConversion("public.tiff"));
  EXPECT_FALSE(ClipboardImageType::needsConversion("public.png"));
  EXPECT_TRUE(ClipboardOriginType::isRemote({"public.png", "com.apple.is-remote-clipboard"}));
  EXPECT_FALSE(ClipboardOriginType::isRemote({"public.png"}));
}

TEST(ClipboardUploads, LimitsOfOnePart) {
  struct Case {
    const char* what;
    int64_t total;
    int64_t offset;
    std::size_t length;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"40 MiB", 41'943'040, 0, 262'144, true},
      {"one byte over 40 MiB", 41'943'041, 0, 1, false},
      {"total 0", 0, 0, 0, false},
      {"negative total", -1, 0, 1, false},
      {"part of 256 KiB", 300'000, 0, 262'144, true},
      {"part over 256 KiB", 300'000, 0, 262'145, false},
      {"part beyond total", 10, 0, 11, false},
      {"offset that overflows", 10, std::numeric_limits<int64_t>::max(), 1, false},
  };
  for (const auto& c : cases) {
    auto data = clipboardBytes(c.length);
    auto turn = ClipboardUploads{}.receiving("c", 1, c.offset, c.total, "public.png", data, at(0));
    EXPECT_EQ(turn.error.has_value(), !c.accepted) << c.what;
    if (!c.accepted) {
      EXPECT_EQ(turn.error, std::string(ClipboardUploads::tooBig)) << c.what;
    }
    EXPECT_EQ(turn.next, c.accepted ? static_cast<int64_t>(c.length) : 0) << c.what;
    EXPECT_EQ(turn.uploads.entries.size(), c.accepted ? 1u : 0u) << c.what;
  }
}

TEST(ClipboardUploads, PartsGrowOneUploadUntilTaken) {
  ClipboardUploads u;
  auto a = clipboardBytes(4, 0), b = clipboardBytes(4, 4), c = clipboardBytes(2, 8);
  auto t1 = std::move(u).receiving("c", 1, 0, 10, "public.png", a, at(0));
  ASSERT_FALSE(t1.error);
  // Not complete yet: nothing to take.
  auto early = t1.uploads.taking("c", 1);
  EXPECT_FALSE(early.upload);
  EXPECT_EQ(early.uploads, t1.uploads);
  // The kept value is untouched when a copy receives.
  auto t2 = t1.uploads.receiving("c", 1, 4, 10, "public.jpeg", b, at(1));
  EXPECT_EQ(t1.uploads.entries.at("c").data.size(), 4u);
  EXPECT_EQ(t2.next, 8);
  // A resent part is refused with the held length; the upload survives.
  auto resent = t2.uploads.receiving("c", 1, 4, 10, "public.jpeg", b, at(2));
  EXPECT_EQ(resent.error, std::string(ClipboardUploads::outOfOrder));
  EXPECT_EQ(resent.next, 8);
  EXPECT_EQ(resent.uploads, t2.uploads);
  // Another total, or another connection, does not continue it.
  EXPECT_EQ(t2.uploads.receiving("c", 1, 8, 11, "public.png", c, at(2)).error, std::string(ClipboardUploads::outOfOrder));
  EXPECT_EQ(t2.uploads.receiving("c", 2, 8, 10, "public.png", c, at(2)).error, std::string(ClipboardUploads::outOfOrder));
  // Too big changes nothing, reports what the id holds.
  auto big = t2.uploads.receiving("c", 1, 8, 10, "public.png", clipboardBytes(3), at(2));
  EXPECT_EQ(big.error, std::string(ClipboardUploads::tooBig));
  EXPECT_EQ(big.next, 8);
  EXPECT_EQ(big.uploads, t2.uploads);

  auto t3 = std::move(t2.uploads).receiving("c", 1, 8, 10, "public.png", c, at(3));
  EXPECT_EQ(t3.next, 10);
  const auto& done = t3.uploads.entries.at("c");
  EXPECT_TRUE(done.isComplete());
  EXPECT_EQ(done.data, clipboardBytes(10));
  EXPECT_EQ(done.uti, "public.png");  // the latest part's type
  EXPECT_EQ(done.touchedAt, at(3));
  // Only its own connection takes it.
  EXPECT_FALSE(t3.uploads.taking("c", 2).upload);
  auto taken = std::move(t3.uploads).taking("c", 1);
  ASSERT_TRUE(taken.upload);
  EXPECT_EQ(taken.upload->data, clipboardBytes(10));
  EXPECT_TRUE(taken.uploads.entries.empty());
}

TEST(ClipboardUploads, StartsStaleEntriesAndConnections) {
  auto part = clipboardBytes(2);
  auto held = ClipboardUploads{}.receiving("x", 1, 0, 10, "public.png", part, at(0)).uploads;
  held = std::move(held).receiving("y", 2, 0, 10, "public.png", part, at(100)).uploads;
  // A new start from a connection ends its earlier upload under another id.
  auto next = held.receiving("z", 1, 0, 10, "public.png", part, at(1));
  EXPECT_EQ(next.uploads.entries.count("x"), 0u);
  EXPECT_EQ(next.uploads.entries.count("z"), 1u);
  EXPECT_EQ(next.uploads.entries.count("y"), 1u);
  // A start under another connection's id is refused; that upload goes on.
  auto clash = held.receiving("y", 1, 0, 10, "public.png", part, at(1));
  EXPECT_EQ(clash.error, std::string(ClipboardUploads::outOfOrder));
  EXPECT_EQ(clash.next, 2);
  EXPECT_EQ(clash.uploads.entries.at("y").owner, 2u);
  EXPECT_EQ(clash.uploads.entries.count("x"), 1u);  // the refused start did not end its own upload
  // Stale after 300 s, swept by any part that passes the limits, of any connection.
  auto late = held.receiving("x", 1, 2, 10, "public.png", part, at(300));
  EXPECT_EQ(late.error, std::string(ClipboardUploads::outOfOrder));
  EXPECT_EQ(late.next, 0);
  EXPECT_EQ(late.uploads.entries.count("x"), 0u);
  EXPECT_EQ(late.uploads.entries.count("y"), 1u);
  EXPECT_EQ(held.receiving("x", 1, 2, 10, "public.png", part, at(299.9)).next, 4);
  // A part refused as too big sweeps nothing.
  EXPECT_EQ(held.receiving("q", 3, 0, 0, "public.png", part, at(1000)).uploads, held);
  // A connection that goes takes its uploads with it.
  auto gone = held.droppingOwner(1);
  EXPECT_EQ(gone.entries.size(), 1u);
  EXPECT_EQ(gone.entries.count("y"), 1u);
}
