// Clipboard transfers in virtual time: an image pasted in parts that grow
// with the link's speed and read back by the host's own decoder, the same
// image brought back down byte for byte, the Mac's odd answers, time-outs,
// what losing the link mid-copy ends and what it leaves, file copies and their progress.
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include "ClipboardTestKit.h"
#include "CorvaneCore/Wire/ClientMessage.h"

namespace clipboardtransferstest {

using namespace clipboardtestkit;
using Phase = ClipboardTransfer::Phase;

std::vector<uint8_t> picture(std::size_t size) {
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 131 + 7) % 251);
  return bytes;
}

class ClipboardTransfers : public ConnectedClient {
 protected:
  void SetUp() override {
    ConnectedClient::SetUp();
    MirrorClientProbe::setHostVersion(*client, "2.4 (192)");
  }
  // The part the device just sent, as the host decodes it.
  corvane::client::ClipboardPut lastPart() {
    auto decoded = corvane::ClientMessage::decode(last());
    EXPECT_TRUE(decoded);
    const auto* put = decoded ? decoded->as<corvane::client::ClipboardPut>() : nullptr;
    EXPECT_TRUE(put) << json::serialize(last());
    return put ? *put : corvane::client::ClipboardPut{};
  }
  void answerPart(const std::string& id, int64_t next, std::optional<std::string> error = std::nullopt) {
    hand(sm::ClipboardPutResult{.requestId = id, .next = next, .error = std::move(error)});
  }
  const ClipboardTransfer& shown() { return *client->clipboardTransfer(); }
};

TEST_F(ClipboardTransfers, A300KBImageGoesUpInGrowingPartsAndComesBackDownByteEqual) {
  const auto image = picture(300'000);
  client->pasteImage(image, "public.png");
  driver->poll();
  const auto id = shown().id;
  EXPECT_EQ(id.rfind("put-", 0), 0u);
  EXPECT_TRUE(logged("clipboard · imagem do aparelho · 292 kB · enviando"));
  std::vector<uint8_t> held;
  std::vector<int64_t> sizes;
  // Each answer comes back 0.25 s after its part: the next part moves in 0.5 s at that speed.
  while (last().at("type") == "clipboard_put") {
    auto part = lastPart();
    EXPECT_EQ(part.id, id);
    EXPECT_EQ(part.total, 300'000);
    EXPECT_EQ(part.offset, int64_t(held.size()));
    sizes.push_back(int64_t(part.data.size()));
    held.insert(held.end(), part.data.begin(), part.data.end());
    driver->runFor(250ms);
    answerPart(id, int64_t(held.size()));
    EXPECT_EQ(shown().moved, int64_t(held.size()));
  }
  EXPECT_EQ(sizes, (std::vector<int64_t>{65'536, 131'072, 103'392}));
  EXPECT_TRUE(logged("clipboard · imagem do aparelho enviada · 292 kB"));
  EXPECT_EQ(held, image);
  EXPECT_EQ(last().at("action"), "paste");
  EXPECT_EQ(last().at("upload"), json::value(id));
  EXPECT_TRUE(shown().isMoving());
  const auto phone = board->changeCount();
  hand(sm::ClipboardResult{.requestId = lastId(), .count = 70});
  EXPECT_EQ(shown().phase, Phase::done);
  EXPECT_EQ(client->clipboardSync(), (ClipboardSync{70, phone}));

  // Copied back to the device: described by the Mac, fetched in 256 KiB parts.
  client->clipboardCopyToDevice();
  hand(sm::ClipboardResult{.requestId = lastId(), .count = 71,
                           .item = json::object{{"id", "clip-item-9"}, {"uti", "public.png"}, {"size", 300'000}}});
  EXPECT_EQ(shown().id, "clip-item-9");
  EXPECT_TRUE(logged("clipboard · imagem do Mac · 292 kB · baixando"));
  int64_t offset = 0;
  while (last().at("type") == "file_fetch") {
    EXPECT_EQ(last().at("length"), 262'144);
    EXPECT_EQ(last().at("offset"), offset);
    const auto end = std::min<int64_t>(300'000, offset + 262'144);
    hand(json::object{{"type", "file"}, {"id", "clip-item-9"}, {"ok", true}, {"name", "clip.png"}, {"offset", offset},
                      {"size", 300'000},
                      {"data", corvane::Base64::encode(std::span<const uint8_t>(image.data() + offset, std::size_t(end - offset)))}});
    offset = end;
    if (offset >= 300'000) break;
  }
  EXPECT_EQ(shown().phase, Phase::done);
  auto down = board->loadImage();
  ASSERT_TRUE(down);
  EXPECT_EQ(down->second, "public.png");
  EXPECT_EQ(down->first, image);
  EXPECT_EQ(client->clipboardSync(), (ClipboardSync{71, board->changeCount()}));
  EXPECT_TRUE(logged("clipboard · imagem do Mac no aparelho · 292 kB"));
  // Only sizes reach the log, never the picture's bytes.
  const auto encodedStart = corvane::Base64::encode(std::span<const uint8_t>(image.data(), 48));
  for (const auto& line : clientLog()) EXPECT_EQ(line.find(encodedStart), std::string::npos);
}

TEST_F(ClipboardTransfers, OutOfOrderGoesOnFromTheMacsOffsetAndOddOffsetsFailWithoutReadingOutside) {
  client->pasteImage(picture(100'000), "public.png");
  driver->poll();
  const auto id = shown().id;
  answerPart(id, 65'536);
  EXPECT_EQ(lastPart().offset, 65'536);
  answerPart(id, 0, "out_of_order");
  EXPECT_EQ(lastPart().offset, 0);
  EXPECT_TRUE(shown().isMoving());

  struct Row {
    const char* what;
    std::vector<std::pair<int64_t, std::optional<std::string>>> answers;
  };
  const std::vector<Row> rows = {
      {"a next of -1", {{-1, std::nullopt}}},
      {"three out-of-order answers in a row",
       {{0, "out_of_order"}, {0, "out_of_order"}, {0, "out_of_order"}}},
      {"the Mac refuses the size", {{0, "too_big"}}},
  };
  for (const auto& row : rows) {
    client->pasteImage(picture(100'000), "public.png");
  driver->poll();
    const auto upload = shown().id;
    for (const auto& [next, error] : row.answers) answerPart(upload, next, error);
    EXPECT_EQ(shown().phase, Phase::failed) << row.what;
    EXPECT_EQ(client->clipboardNotice()->text, "Couldn't send the image") << row.what;
  }
  EXPECT_TRUE(logged("clipboard · envio da imagem falhou · too_big"));
  EXPECT_TRUE(logged("clipboard · envio da imagem falhou · The Mac sent a file the app could not read."));
}

// The upload goes on from whatever offset the Mac names: one at or past the
// image's end ends it with the paste, and one that does not advance sends again from there.
TEST_F(ClipboardTransfers, TheUploadGoesOnFromTheMacsNextWhereverItPoints) {
  struct Row {
    const char* what;
    int64_t next;
    std::optional<std::string> error;
  };
  const Row ends[] = {
      {"a next beyond the image", 100'001, std::nullopt},
      {"an out-of-order next beyond the image", 200'000, std::string("out_of_order")},
  };
  for (const auto& row : ends) {
    client->pasteImage(picture(100'000), "public.png");
    driver->poll();
    const auto upload = shown().id;
    answerPart(upload, row.next, row.error);
    EXPECT_EQ(last().at("action"), "paste") << row.what;
    EXPECT_EQ(last().at("upload"), json::value(upload)) << row.what;
    EXPECT_TRUE(shown().isMoving()) << row.what;
  }
  client->pasteImage(picture(100'000), "public.png");
  driver->poll();
  const auto upload = shown().id;
  const auto parts = sent.size();
  answerPart(upload, 0);  // a success that does not advance
  EXPECT_EQ(sent.size(), parts + 1);
  EXPECT_EQ(lastPart().offset, 0);
  EXPECT_TRUE(shown().isMoving());
  answerPart(upload, 65'536);
  EXPECT_EQ(lastPart().offset, 65'536);
}

// A scripted Mac that answers every part without taking it: the upload sends
// the part again a bounded number of times in a row, then ends as failed
// instead of resending it for ever. An answer that takes a part starts the
// count afresh, so a Mac that restarts the upload now and then still gets it.
TEST_F(ClipboardTransfers, AMacThatNeverTakesThePartEndsTheUploadAsFailed) {
  using Answer = std::pair<int64_t, std::optional<std::string>>;
  struct Row {
    const char* what;
    // The Mac's answer to the n-th part (from 0) of the stalled stretch, sent at offset.
    std::function<Answer(int n, int64_t offset)> mac;
  };
  const std::vector<Row> rows = {
      {"a success naming the part's own offset", [](int, int64_t offset) { return Answer{offset, std::nullopt}; }},
      {"out_of_order and bare successes at the part's own offset taking turns",
       [](int n, int64_t offset) {
         return Answer{offset, n % 2 ? std::nullopt : std::optional<std::string>("out_of_order")};
       }},
      {"a success naming an earlier offset", [](int, int64_t) { return Answer{0, std::nullopt}; }},
  };
  for (const auto& row : rows) {
    client->pasteImage(picture(300'000), "public.png");
    driver->poll();
    const auto upload = shown().id;
    answerPart(upload, 65'536);  // one part taken first
    int resent = 0;
    for (int n = 0; n < 50 && last().at("type") == "clipboard_put" && shown().isMoving(); ++n) {
      const auto [next, error] = row.mac(n, lastPart().offset);
      answerPart(upload, next, error);
      ++resent;
    }
    EXPECT_EQ(resent, int(MirrorClient::outOfOrderLimit)) << row.what;
    EXPECT_EQ(shown().id, upload) << row.what;
    EXPECT_EQ(shown().phase, Phase::failed) << row.what;
    EXPECT_EQ(client->clipboardNotice()->text, "Couldn't send the image") << row.what;
    EXPECT_NE(last().at("type"), "clipboard") << row.what;
  }
  EXPECT_TRUE(logged("clipboard · envio da imagem falhou · The Mac sent a file the app could not read."));

  // Answers that do not take the part count in a row only: one that takes it starts again.
  client->pasteImage(picture(300'000), "public.png");
  driver->poll();
  const auto upload = shown().id;
  int64_t held = 0;
  while (last().at("type") == "clipboard_put") {
    const auto part = lastPart();
    for (int n = 1; n < MirrorClient::outOfOrderLimit; ++n) {
      answerPart(upload, part.offset, n % 2 ? std::optional<std::string>("out_of_order") : std::nullopt);
      ASSERT_EQ(lastPart().offset, part.offset);
    }
    held = part.offset + int64_t(part.data.size());
    answerPart(upload, held);
  }
  EXPECT_EQ(held, 300'000);
  EXPECT_EQ(last().at("action"), "paste");
  EXPECT_TRUE(shown().isMoving());
}

TEST_F(ClipboardTransfers, CancellingAnImagePasteClearsItsRecordAndItsLateAnswerChangesNothing) {
  client->pasteImage(picture(100'000), "public.png");
  driver->poll();
  const auto id = shown().id;
  ASSERT_EQ(lastPart().offset, 0);
  const auto parts = sent.size();
  client->cancelClipboardTransfer();
  driver->poll();
  EXPECT_FALSE(client->clipboardTransfer());
  EXPECT_TRUE(logged("clipboard · envio da imagem cancelado"));
  EXPECT_FALSE(client->clipboardNotice());
  // The part's answer comes after all: no next part, no paste, no record.
  answerPart(id, 65'536);
  EXPECT_EQ(sent.size(), parts);
  EXPECT_FALSE(client->clipboardTransfer());
}

TEST_F(ClipboardTransfers, APartWaitsSixtySecondsAndAnOldHostTakesNoImages) {
  client->pasteImage(picture(10), "public.png");
  driver->poll();
  EXPECT_EQ(lastPart().data.size(), 10u);
  driver->runFor(59s);
  EXPECT_TRUE(shown().isMoving());
  driver->runFor(1s);
  EXPECT_EQ(shown().phase, Phase::failed);
  EXPECT_TRUE(logged("clipboard · envio da imagem falhou · The Mac took too long to send the file."));
  // A second answer for a part nobody waits for changes nothing.
  answerPart(shown().id, 10);
  EXPECT_EQ(shown().phase, Phase::failed);

  MirrorClientProbe::setHostVersion(*client, "2.3 (191)");
  const auto count = sent.size();
  client->pasteImage(picture(10), "public.png");
  driver->poll();
  EXPECT_EQ(sent.size(), count);
  EXPECT_EQ(client->clipboardNotice()->text, "Update Wendrel Host on the Mac to paste images");
}

// Losing the link alone ends no upload part and no moving transfer: a part waits for its answer or
// its 60 s, a file copy for its work, a copy to the device for its answer; a download ends through
// its failed part fetch.
TEST_F(ClipboardTransfers, LosingTheLinkAloneEndsNoUploadPartAndNoMovingTransfer) {
  // An upload part waiting for its answer: it still waits, and its answer after the link came back
  // carries the upload on.
  client->pasteImage(picture(1000), "public.png");
  driver->poll();
  const auto upload = shown().id;
  MirrorClientProbe::linkLost(*client, "gone");
  driver->poll();
  EXPECT_TRUE(shown().isMoving());
  EXPECT_EQ(MirrorClientProbe::putReplies(*client).size(), 1u);
  EXPECT_FALSE(logged("clipboard · envio da imagem falhou · Not connected to the Mac."));
  MirrorClientProbe::setConnected(*client, true);
  answerPart(upload, 1000);
  EXPECT_EQ(last().at("action"), "paste");
  EXPECT_TRUE(logged("clipboard · imagem do aparelho enviada · 0 kB"));

  // Unanswered, the part ends by its own 60 s.
  client->pasteImage(picture(1000), "public.png");
  driver->poll();
  MirrorClientProbe::linkLost(*client, "gone");
  driver->runFor(59s);
  EXPECT_TRUE(shown().isMoving());
  driver->runFor(1s);
  EXPECT_EQ(shown().phase, Phase::failed);
  EXPECT_TRUE(logged("clipboard · envio da imagem falhou · The Mac took too long to send the file."));

  // A download in the middle of its parts: its part fetch fails with the link.
  MirrorClientProbe::setConnected(*client, true);
  client->clipboardCopyToDevice();
  hand(sm::ClipboardResult{.requestId = lastId(), .count = 3,
                           .item = json::object{{"id", "big"}, {"uti", "public.png"}, {"size", 600'000}}});
  EXPECT_EQ(last().at("type"), "file_fetch");
  MirrorClientProbe::linkLost(*client, "gone");
  driver->poll();
  EXPECT_EQ(shown().phase, Phase::failed);
  EXPECT_TRUE(logged("clipboard · imagem do Mac falhou · Not connected to the Mac."));

  // A file copy moving when the link goes ends when its work does.
  MirrorClientProbe::setConnected(*client, true);
  auto gate = std::make_shared<asio::steady_timer>(main, std::chrono::steady_clock::time_point::max());
  EXPECT_TRUE(client->runFileTransfer(false, [&](std::function<void(double)>) -> asio::awaitable<bool> {
    boost::system::error_code ec;
    co_await gate->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return true;
  }));
  driver->poll();
  MirrorClientProbe::linkLost(*client, "gone");
  driver->poll();
  EXPECT_TRUE(shown().isMoving());
  gate->cancel();
  driver->poll();
  EXPECT_EQ(shown().phase, Phase::done);

  // A copy to the device still waiting for the Mac's answer stays pending; the next copy takes its place.
  MirrorClientProbe::setConnected(*client, true);
  client->clipboardCopyToDevice();
  const auto waiting = shown().id;
  MirrorClientProbe::linkLost(*client, "gone");
  driver->poll();
  EXPECT_TRUE(shown().isMoving());
  MirrorClientProbe::setConnected(*client, true);
  client->clipboardCopyToDevice();
  EXPECT_NE(shown().id, waiting);
  hand(sm::ClipboardResult{.requestId = lastId(), .text = "x", .count = 9});
  EXPECT_EQ(shown().phase, Phase::done);
}

TEST_F(ClipboardTransfers, AFileCopyShowsPerMilleProgressAndOneMovesAtATime) {
  std::function<void(double)> report;
  auto gate = std::make_shared<asio::steady_timer>(main, std::chrono::steady_clock::time_point::max());
  auto work = [&](std::function<void(double)> progress) -> asio::awaitable<bool> {
    report = progress;
    boost::system::error_code ec;
    co_await gate->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return true;
  };
  ASSERT_TRUE(client->runFileTransfer(true, work));
  driver->poll();
  EXPECT_EQ(shown().size, 1000);
  EXPECT_TRUE(shown().upward && shown().explicitly);
  for (auto [fraction, moved] : {std::pair{0.5, 500}, {1.5, 1000}, {-0.2, 0}, {std::nan(""), 0}, {0.2509, 250}}) {
    report(fraction);
    EXPECT_EQ(shown().moved, moved) << fraction;
  }
  EXPECT_FALSE(client->runFileTransfer(false, work));
  EXPECT_EQ(client->clipboardNotice()->text, "Wait for the copy in progress to finish");
  EXPECT_TRUE(logged("clipboard · Wait for the copy in progress to finish"));
  client->cancelClipboardTransfer();
  gate->cancel();
  driver->poll();
  EXPECT_FALSE(client->clipboardTransfer());
  EXPECT_TRUE(logged("arquivos · transferência cancelada"));
}

TEST_F(ClipboardTransfers, TheIslandShowsAnEndedCopyForItsLeadFromTheClientsOwnState) {
  auto work = [](std::function<void(double)>) -> asio::awaitable<bool> { co_return true; };
  ASSERT_TRUE(client->runFileTransfer(true, work));
  driver->poll();
  ASSERT_TRUE(client->clipboardTransfer());
  EXPECT_EQ(shown().phase, Phase::done);
  const auto ended = client->clipboardTransferEndedAt();
  ASSERT_TRUE(ended);
  auto island = [&](std::chrono::milliseconds after) {
    return IslandPlan::transfer(client->clipboardTransfer(), client->isConnected(), *ended + after, ended);
  };
  EXPECT_EQ(island(1500ms), IslandPresentation::expanded);
  EXPECT_EQ(island(1600ms), IslandPresentation::hidden);
}

TEST_F(ClipboardTransfers, AnImagePasteCancelsTheDownloadItReplaces) {
  client->clipboardCopyToDevice();
  hand(sm::ClipboardResult{.requestId = lastId(), .count = 3,
                           .item = json::object{{"id", "img"}, {"uti", "public.png"}, {"size", 1000}}});
  client->pasteImage(picture(100), "public.png");
  driver->poll();
  driver->poll();
  EXPECT_TRUE(logged("clipboard · imagem do Mac cancelada"));
  EXPECT_EQ(shown().id.rfind("put-", 0), 0u);
  EXPECT_TRUE(shown().isMoving());
  // The fetch answered late finds nobody.
  hand(json::object{{"type", "file"}, {"id", "img"}, {"ok", true}, {"offset", 0}, {"size", 1000}, {"data", "AAAA"}});
  EXPECT_TRUE(shown().isMoving());
}

TEST_F(ClipboardTransfers, ADownloadPartAtTheWrongOffsetFailsTheCopyQuietly) {
  client->clipboardCopyToDevice();
  hand(sm::ClipboardResult{.requestId = lastId(), .count = 3,
                           .item = json::object{{"id", "img"}, {"uti", "public.png"}, {"size", 2}}});
  hand(json::object{{"type", "file"}, {"id", "img"}, {"ok", true}, {"offset", 0}, {"size", 2}, {"data", ""}});
  EXPECT_EQ(shown().phase, Phase::failed);
  EXPECT_FALSE(client->clipboardNotice());
  EXPECT_TRUE(logged("clipboard · imagem do Mac falhou · The Mac sent a file the app could not read."));
}

TEST_F(ClipboardTransfers, TheMacsDownloadProgressMovesACopyIntoItsCloudStage) {
  ASSERT_TRUE(client->runFileTransfer(false, [this](std::function<void(double)>) -> asio::awaitable<bool> {
    auto shelved = co_await client->shelveItem("/Users/o/cloud.pdf");
    co_return std::holds_alternative<AgentCard>(shelved);
  }));
  driver->poll();
  const auto shelveId = lastId();
  hand(json::object{{"type", "file_progress"}, {"path", "/Users/o/cloud.pdf"}, {"percent", 150}, {"id", shelveId}});
  EXPECT_EQ(client->downloads().at("/Users/o/cloud.pdf"), 100);
  EXPECT_EQ(shown().stage, ClipboardTransfer::Stage::cloud);
  EXPECT_EQ(shown().moved, 1000);
  // The shelve's time-out starts again with every report.
  driver->runFor(50s);
  hand(json::object{{"type", "file_progress"}, {"path", "/Users/o/cloud.pdf"}, {"percent", 40}, {"id", shelveId}});
  driver->runFor(50s);
  EXPECT_EQ(shown().moved, 400);
  EXPECT_TRUE(shown().isMoving());
  client->noteFileStage(ClipboardTransfer::Stage::transfer);
  EXPECT_EQ(shown().stage, ClipboardTransfer::Stage::transfer);
  EXPECT_EQ(shown().moved, 0);
  // A report for a shelve nobody waits for leaves the copy alone.
  hand(json::object{{"type", "file_progress"}, {"path", "/x"}, {"percent", 10}, {"id", "shelve-1-1"}});
  EXPECT_EQ(shown().stage, ClipboardTransfer::Stage::transfer);
}

TEST_F(ClipboardTransfers, ACopyReachesItsTransferStageWhenTheMacAnswersEvenWithACardItCannotFetch) {
  std::optional<std::variant<std::string, AgentFileError>> fetched;
  ASSERT_TRUE(client->runFileTransfer(false, [this, &fetched](std::function<void(double)> progress)
                                                 -> asio::awaitable<bool> {
    fetched = co_await client->fetchToDevice("/Users/o/cloud.pdf", ::testing::TempDir(), std::move(progress));
    co_return std::holds_alternative<std::string>(*fetched);
  }));
  driver->poll();
  const auto shelveId = lastId();
  hand(json::object{{"type", "file_progress"}, {"path", "/Users/o/cloud.pdf"}, {"percent", 30}, {"id", shelveId}});
  ASSERT_EQ(shown().stage, ClipboardTransfer::Stage::cloud);
  // Shelved, but the card names no file to fetch.
  hand(json::object{{"type", "shelved"}, {"id", shelveId}, {"ok", true}, {"card", {{"kind", "file"}}}});
  driver->poll();
  ASSERT_TRUE(fetched);
  ASSERT_TRUE(std::holds_alternative<AgentFileError>(*fetched));
  EXPECT_EQ(std::get<AgentFileError>(*fetched).kind, AgentFileError::Kind::malformed);
  EXPECT_EQ(shown().stage, ClipboardTransfer::Stage::transfer);
  EXPECT_EQ(shown().phase, Phase::failed);
}

TEST_F(ClipboardTransfers, AStageChangesOnlyForAMovingCopyTheOwnerAskedFor) {
  client->noteFileStage(ClipboardTransfer::Stage::cloud);  // nothing on show
  EXPECT_FALSE(client->clipboardTransfer());
  client->pasteImage(picture(10), "public.png");  // not explicit
  driver->poll();
  client->noteFileStage(ClipboardTransfer::Stage::cloud);
  EXPECT_EQ(shown().stage, ClipboardTransfer::Stage::transfer);
  client->clipboardCopyToDevice();
  client->noteFileStage(ClipboardTransfer::Stage::reading);
  EXPECT_EQ(shown().stage, ClipboardTransfer::Stage::reading);
  hand(sm::ClipboardResult{.requestId = lastId(), .text = "t", .count = 9});
  EXPECT_EQ(shown().phase, Phase::done);
  client->noteFileStage(ClipboardTransfer::Stage::cloud);  // finished
  EXPECT_EQ(shown().stage, ClipboardTransfer::Stage::reading);
  EXPECT_EQ(shown().moved, 1);
}

}  // namespace clipboardtransferstest
