#include <gtest/gtest.h>

#include <limits>

#include "CorvaneCore/Transfers/FileUploads.h"
#include "../TestInstants.h"

using namespace corvane;
using test::wallAt;

namespace {

constexpr int64_t fileUploadsMiB = 1'048'576;

FilePutPart fileUploadsPart(std::string id, int64_t size, int64_t offset, int64_t length, std::string name = "a.bin") {
  return FilePutPart{std::move(id), "/Users/owner/Desktop", std::move(name), size, offset,
                     std::vector<uint8_t>(static_cast<std::size_t>(length), 7)};
}

// An upload already in progress, without pushing its bytes through.
FileUploads fileUploadsWith(std::vector<std::pair<std::string, FileUpload>> entries) {
  FileUploads u;
  for (auto& [id, upload] : entries) u.entries.emplace(id, upload);
  return u;
}

FileUpload fileUploadsEntry(UploadOwner owner, int64_t size, int64_t received, HostClock::WallTime touched) {
  return FileUpload{owner, "/Users/owner/Desktop", "a.bin", size, received, touched};
}

}  // namespace

TEST(FileTransfer, WholeMessageLimitAndRefusal) {
  EXPECT_EQ(FileTransfer::largestFile, 12'579'840);
  EXPECT_TRUE(FileTransfer::fitsInOneMessage(12'579'840));
  EXPECT_FALSE(FileTransfer::fitsInOneMessage(12'579'841));
  const std::pair<int64_t, const char*> cases[] = {
      {20'000'000, "19"},            // 19.07
      {fileUploadsMiB / 2, "1"},     // a half goes away from zero
      {fileUploadsMiB / 2 - 1, "0"},
      {25 * fileUploadsMiB + fileUploadsMiB / 2, "26"},
      {std::numeric_limits<int64_t>::max(), "8796093022208"},
  };
  for (auto [bytes, mb] : cases) {
    EXPECT_EQ(FileTransfer::tooLarge(bytes),
              std::string("this file is ") + mb + " MB; the phone takes up to 12 MB at a time")
        << bytes;
  }
}

TEST(FileUploads, LimitsOfOnePart) {
  struct Case {
    const char* what;
    FilePutPart part;
    std::optional<std::string_view> error;
    int64_t next;
  };
  const std::vector<Case> cases = {
      {"200 MiB file", fileUploadsPart("u", 209'715'200, 0, fileUploadsMiB), std::nullopt, fileUploadsMiB},
      {"one byte over 200 MiB", fileUploadsPart("u", 209'715'201, 0, fileUploadsMiB), FileUploads::tooBig, 0},
      {"part of 1 MiB", fileUploadsPart("u", 2 * fileUploadsMiB, 0, fileUploadsMiB), std::nullopt, fileUploadsMiB},
      {"part over 1 MiB", fileUploadsPart("u", 4 * fileUploadsMiB, 0, fileUploadsMiB + 1), FileUploads::tooBig, 0},
      {"part ends at size", fileUploadsPart("u", 10, 0, 10), std::nullopt, 10},
      {"part one byte past size", fileUploadsPart("u", 10, 0, 11), FileUploads::tooBig, 0},
      {"zero-byte file", fileUploadsPart("u", 0, 0, 0), std::nullopt, 0},
      {"offset that overflows", fileUploadsPart("u", 100, std::numeric_limits<int64_t>::max(), 10), FileUploads::tooBig,
       0},
  };
  for (const auto& c : cases) {
    auto turn = FileUploads{}.receiving(c.part, 1, wallAt(0));
    EXPECT_EQ(turn.error, c.error ? std::optional<std::string>(std::string(*c.error)) : std::nullopt) << c.what;
    EXPECT_EQ(turn.next, c.next) << c.what;
    EXPECT_EQ(turn.write, c.error ? std::nullopt : std::optional(FileUploadWrite::create)) << c.what;
    EXPECT_EQ(turn.uploads.entries.size(), c.error ? 0u : 1u) << c.what;
  }
  // A zero-byte file is complete with its first part.
  auto empty = FileUploads{}.receiving(fileUploadsPart("z", 0, 0, 0), 1, wallAt(0));
  EXPECT_TRUE(empty.uploads.entries.at("z").isComplete());
}

TEST(FileUploads, AnUploadFromStartToFinish) {
  FileUploads u;
  auto t1 = u.receiving(fileUploadsPart("u", 25, 0, 10), 1, wallAt(0));
  EXPECT_EQ(t1.write, FileUploadWrite::create);
  EXPECT_EQ(t1.next, 10);
  auto t2 = t1.uploads.receiving(fileUploadsPart("u", 25, 10, 10), 1, wallAt(5));
  EXPECT_EQ(t2.write, FileUploadWrite::append);
  EXPECT_EQ(t2.next, 20);
  EXPECT_EQ(t2.uploads.entries.at("u"), (FileUpload{1, "/Users/owner/Desktop", "a.bin", 25, 20, wallAt(5)}));
  auto t3 = t2.uploads.receiving(fileUploadsPart("u", 25, 20, 5), 1, wallAt(6));
  EXPECT_EQ(t3.next, 25);
  EXPECT_TRUE(t3.uploads.entries.at("u").isComplete());
  EXPECT_TRUE(t3.uploads.finishing("u").entries.empty());
}

TEST(FileUploads, ContinuationsThatDoNotFit) {
  // Each refusal ends the own upload and reports it dropped; the device starts again.
  const auto held = fileUploadsWith({{"u", fileUploadsEntry(1, 30, 10, wallAt(0))}});
  struct Case {
    const char* what;
    FilePutPart part;
  };
  FilePutPart otherFolder = fileUploadsPart("u", 30, 10, 5);
  otherFolder.folder = "/Users/owner/Documents";
  const std::vector<Case> cases = {
      {"resent part below received", fileUploadsPart("u", 30, 5, 5)},
      {"part past received", fileUploadsPart("u", 30, 15, 5)},
      {"another size", fileUploadsPart("u", 31, 10, 5)},
      {"another name", fileUploadsPart("u", 30, 10, 5, "b.bin")},
      {"another folder", otherFolder},
      {"no such upload", fileUploadsPart("v", 30, 10, 5)},
  };
  for (const auto& c : cases) {
    auto turn = held.receiving(c.part, 1, wallAt(1));
    EXPECT_EQ(turn.error, std::string(FileUploads::outOfOrder)) << c.what;
    EXPECT_EQ(turn.next, 0) << c.what;
    EXPECT_FALSE(turn.write) << c.what;
    const bool own = c.part.id == "u";
    EXPECT_EQ(turn.uploads.entries.count("u"), own ? 0u : 1u) << c.what;
    EXPECT_EQ(turn.dropped, own ? std::vector<std::string>{"u"} : std::vector<std::string>{}) << c.what;
  }
  // Too big also ends an own upload.
  auto big = held.receiving(fileUploadsPart("u", 30, 10, 21), 1, wallAt(1));
  EXPECT_EQ(big.error, std::string(FileUploads::tooBig));
  EXPECT_EQ(big.dropped, std::vector<std::string>{"u"});
  EXPECT_TRUE(big.uploads.entries.empty());
  // A restart at offset 0 replaces the upload and reports the old one in the same turn.
  auto restart = held.receiving(fileUploadsPart("u", 40, 0, 4), 1, wallAt(1));
  EXPECT_EQ(restart.write, FileUploadWrite::create);
  EXPECT_EQ(restart.dropped, std::vector<std::string>{"u"});
  EXPECT_EQ(restart.uploads.entries.at("u").size, 40);
}

TEST(FileUploads, AnotherConnectionsIdIsLeftAlone) {
  const auto held = fileUploadsWith({{"u", fileUploadsEntry(1, 30, 10, wallAt(0))}});
  for (int64_t offset : {0, 10}) {
    auto turn = held.receiving(fileUploadsPart("u", 30, offset, 5), 2, wallAt(1));
    EXPECT_EQ(turn.error, std::string(FileUploads::outOfOrder));
    EXPECT_EQ(turn.uploads, held);
    EXPECT_TRUE(turn.dropped.empty());
  }
  // The first connection goes on.
  EXPECT_EQ(held.receiving(fileUploadsPart("u", 30, 10, 5), 1, wallAt(2)).next, 15);
}

TEST(FileUploads, BusyRefusals) {
  auto two = fileUploadsWith({{"a", fileUploadsEntry(1, 10, 1, wallAt(0))}, {"b", fileUploadsEntry(1, 10, 1, wallAt(0))}});
  auto third = two.receiving(fileUploadsPart("c", 10, 0, 1), 1, wallAt(1));
  EXPECT_EQ(third.error, std::string(FileUploads::deviceBusy));
  EXPECT_EQ(third.uploads, two);
  // Another connection may still start one.
  EXPECT_FALSE(two.receiving(fileUploadsPart("c", 10, 0, 1), 2, wallAt(1)).error);
  // A restart of one of the two is no third upload.
  auto again = two.receiving(fileUploadsPart("b", 10, 0, 1), 1, wallAt(1));
  EXPECT_FALSE(again.error);
  EXPECT_EQ(again.dropped, std::vector<std::string>{"b"});

  // Announced sizes count, not received bytes: 300 MiB of others that have barely started.
  auto busy = fileUploadsWith({{"x", fileUploadsEntry(7, 200 * fileUploadsMiB, 1, wallAt(0))},
                               {"y", fileUploadsEntry(8, 100 * fileUploadsMiB, 1, wallAt(0))}});
  EXPECT_FALSE(busy.receiving(fileUploadsPart("n", 100 * fileUploadsMiB, 0, 1), 1, wallAt(1)).error);
  auto over = busy.receiving(fileUploadsPart("n", 101 * fileUploadsMiB, 0, 1), 1, wallAt(1));
  EXPECT_EQ(over.error, std::string(FileUploads::macBusy));
  EXPECT_EQ(over.uploads, busy);
  EXPECT_EQ(FileUploads::busy(busy.entries, 1, 100 * fileUploadsMiB + 1, wallAt(1)), FileUploads::macBusy);

  // Two stalled uploads of another device hold the budget for 30 s, then no more;
  // they may still go on, and a device's own stalled uploads still count for itself.
  auto stalled = fileUploadsWith({{"x", fileUploadsEntry(7, 200 * fileUploadsMiB, 1, wallAt(0))},
                                  {"y", fileUploadsEntry(7, 200 * fileUploadsMiB, 1, wallAt(0))}});
  EXPECT_EQ(stalled.receiving(fileUploadsPart("n", 13, 0, 13), 1, wallAt(29.9)).error, std::string(FileUploads::macBusy));
  const auto lands = stalled.receiving(fileUploadsPart("n", 13, 0, 13), 1, wallAt(30));
  EXPECT_FALSE(lands.error);
  EXPECT_EQ(lands.uploads.entries.size(), 3u);
  EXPECT_EQ(lands.uploads.receiving(fileUploadsPart("x", 200 * fileUploadsMiB, 1, 1), 7, wallAt(31)).next, 2);
  auto own = fileUploadsWith({{"x", fileUploadsEntry(1, 200 * fileUploadsMiB, 1, wallAt(0))},
                              {"y", fileUploadsEntry(7, 200 * fileUploadsMiB, 1, wallAt(0))}});
  EXPECT_EQ(FileUploads::busy(own.entries, 1, 13, wallAt(60)), std::nullopt);
  EXPECT_EQ(FileUploads::busy(own.entries, 1, 200 * fileUploadsMiB + 1, wallAt(60)), FileUploads::macBusy);

  // A busy refusal of a restart keeps the own upload as it was.
  auto full = fileUploadsWith({{"x", fileUploadsEntry(7, 200 * fileUploadsMiB, 1, wallAt(0))},
                               {"y", fileUploadsEntry(8, 200 * fileUploadsMiB, 1, wallAt(0))},
                               {"u", fileUploadsEntry(1, 10, 5, wallAt(0))}});
  auto restart = full.receiving(fileUploadsPart("u", 20 * fileUploadsMiB, 0, 1), 1, wallAt(1));
  EXPECT_EQ(restart.error, std::string(FileUploads::macBusy));
  EXPECT_EQ(restart.uploads, full);
  EXPECT_TRUE(restart.dropped.empty());
}

TEST(FileUploads, StaleUploadsAndDrops) {
  auto held = fileUploadsWith({{"old", fileUploadsEntry(2, 10, 1, wallAt(0))},
                               {"a-older", fileUploadsEntry(3, 10, 1, wallAt(0))},
                               {"fresh", fileUploadsEntry(1, 10, 1, wallAt(0.1))}});
  // Exactly 300 s is stale, 299.9 s is not.
  auto swept = held.sweeping(wallAt(300));
  EXPECT_EQ(swept.dropped, (std::vector<std::string>{"a-older", "old"}));
  EXPECT_EQ(swept.uploads.entries.size(), 1u);
  EXPECT_TRUE(held.sweeping(wallAt(299.9)).dropped.empty());
  // Any part sweeps first, of every owner; refused parts too.
  auto turn = held.receiving(fileUploadsPart("zzz", 10, 5, 1), 9, wallAt(300));
  EXPECT_EQ(turn.error, std::string(FileUploads::outOfOrder));
  EXPECT_EQ(turn.dropped, (std::vector<std::string>{"a-older", "old"}));
  // Swept and replaced ids come out sorted together.
  auto replace = fileUploadsWith({{"m", fileUploadsEntry(1, 10, 1, wallAt(100))}, {"z", fileUploadsEntry(2, 10, 1, wallAt(0))},
                                  {"a", fileUploadsEntry(2, 10, 1, wallAt(0))}})
                     .receiving(fileUploadsPart("m", 10, 0, 1), 1, wallAt(300));
  EXPECT_EQ(replace.dropped, (std::vector<std::string>{"a", "m", "z"}));

  auto byOwner = held.droppingOwner(2);
  EXPECT_EQ(byOwner.dropped, std::vector<std::string>{"old"});
  EXPECT_EQ(byOwner.uploads.entries.size(), 2u);
  EXPECT_EQ(held.dropping("fresh").entries.count("fresh"), 0u);
  EXPECT_EQ(held.dropping("none"), held);
}
