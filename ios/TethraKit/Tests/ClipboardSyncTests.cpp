// The two-way clipboard: which side a paste uses, the agreement kept per Mac,
// the Mac's announcements, copy, cut and paste, copies to the device, notices
// and request ids; in virtual time against the host's own message encoders
// and decoder.
#include "ClipboardTestKit.h"
#include "CorvaneCore/Wire/ClientMessage.h"

namespace clipboardsynctest {

using namespace clipboardtestkit;
using HC = corvane::HostClock;
using W = ClipboardWinner;

// ---- the winner rule and the part plan ------------------------------------------

TEST(ClipboardOriginRule, TheWinnerFollowsCountsAndInstants) {
  const HC::WallTime noon{std::chrono::seconds(1'700'000'000)};
  const auto later = noon + 1ms;
  struct Row {
    const char* what;
    std::optional<ClipboardSync> sync;
    std::optional<int64_t> mac;
    std::optional<HC::WallTime> macAt;
    int64_t phone;
    std::optional<HC::WallTime> phoneAt;
    W winner;
  };
  const ClipboardSync agreed{10, 20};
  const std::vector<Row> rows = {
      {"no agreement", std::nullopt, 11, noon, 21, later, W::phone},
      {"only the Mac changed", agreed, 11, noon, 20, std::nullopt, W::mac},
      {"only the device changed", agreed, 10, std::nullopt, 21, noon, W::phone},
      {"neither changed", agreed, 10, std::nullopt, 20, std::nullopt, W::mac},
      {"Mac count unknown, device unchanged", agreed, std::nullopt, std::nullopt, 20, std::nullopt, W::mac},
      {"Mac count unknown, device changed", agreed, std::nullopt, std::nullopt, 21, std::nullopt, W::phone},
      {"both changed at one instant", agreed, 11, noon, 21, noon, W::phone},
      {"both changed, the Mac a millisecond later", agreed, 11, later, 21, noon, W::mac},
      {"both changed, the device later", agreed, 11, noon, 21, later, W::phone},
      {"both changed, the Mac's instant unknown", agreed, 11, std::nullopt, 21, noon, W::phone},
      {"both changed, the device's instant unknown", agreed, 11, noon, 21, std::nullopt, W::phone},
  };
  for (const auto& r : rows)
    EXPECT_EQ(ClipboardOrigin::winner(r.sync, r.mac, r.macAt, r.phone, r.phoneAt), r.winner) << r.what;
}

TEST(ClipboardOriginRule, PartsFollowTheMeasuredSpeedAndBuildsComeFromTheVersion) {
  struct Part {
    int64_t bytes;
    double seconds;
    int64_t next;
  };
  for (auto [bytes, seconds, next] : {Part{65'536, 0.25, 131'072}, Part{65'536, 10, 16'384}, Part{65'536, 0, 262'144},
                                      Part{65'536, -1, 262'144}, Part{262'144, 0.01, 262'144}, Part{100'000, 1, 50'000}})
    EXPECT_EQ(ClipboardOrigin::partBytes(bytes, seconds), next) << bytes << " in " << seconds << " s";
  struct Version {
    std::optional<std::string> text;
    std::optional<int64_t> build;
    bool images;
  };
  for (const auto& v : {Version{"2.4 (191)", 191, false}, Version{"2.4 (192)", 192, true}, Version{"2.4", {}, false},
                        Version{"2.4 )192(", {}, false}, Version{"(1) (x)", {}, false}, Version{"2 ()", {}, false},
                        Version{std::nullopt, {}, false}, Version{"a (99999999999999999999)", {}, false}}) {
    EXPECT_EQ(ClipboardOrigin::hostBuild(v.text), v.build) << v.text.value_or("none");
    EXPECT_EQ(ClipboardOrigin::hostTakesImages(v.text), v.images) << v.text.value_or("none");
  }
}

TEST(ClipboardOriginRule, TransferRecordsChangeOneThingAtATime) {
  const ClipboardTransfer t{"put-1", true, 100, 40, {}, ClipboardTransfer::Phase::moving, false,
                            ClipboardTransfer::Stage::transfer};
  EXPECT_EQ(t.moving(60).moved, 60);
  EXPECT_EQ(t.sized(7).size, 7);
  const auto cloud = t.staged(ClipboardTransfer::Stage::cloud);
  EXPECT_EQ(cloud.stage, ClipboardTransfer::Stage::cloud);
  EXPECT_EQ(cloud.moved, 0);
  EXPECT_EQ(t.ending(ClipboardTransfer::Phase::done).moved, 100);
  EXPECT_EQ(t.ending(ClipboardTransfer::Phase::failed).moved, 40);
  EXPECT_NE(ClipboardNotice::fresh("x"), ClipboardNotice::fresh("x"));
}

TEST(ClipboardSyncStoreKeeping, TheAgreementIsKeptUnderItsMacsKey) {
  auto defaults = platform::makeMemoryDefaults();
  ClipboardSyncStore store("mac-7", defaults);
  EXPECT_EQ(store.key, "clipboardSync.mac-7");
  EXPECT_FALSE(store.load());
  store.save(ClipboardSync{12, 34});
  EXPECT_EQ(store.load(), (ClipboardSync{12, 34}));
  auto raw = defaults->data("clipboardSync.mac-7");
  ASSERT_TRUE(raw);
  EXPECT_EQ(json::parse(std::string(raw->begin(), raw->end())), json::parse(R"({"mac":12,"phone":34})"));
  for (std::string bad : {"{\"mac\":1}", "not json", "{\"mac\":\"1\",\"phone\":2}"}) {
    defaults->set("clipboardSync.mac-7", platform::StoredValue(platform::StoredValue::Bytes(bad.begin(), bad.end())));
    EXPECT_FALSE(store.load()) << bad;
  }
  // A client built with the key starts from what is kept; one without a key keeps nothing.
  store.save(ClipboardSync{5, 6});
  KitDefaults::install(defaults);
  boost::asio::io_context ctx;
  auto keyed = MirrorClient::make(ctx, ConnectionRole::main, MirrorClient::Setup{.clipboardKey = "mac-7"});
  EXPECT_EQ(keyed->clipboardSync(), (ClipboardSync{5, 6}));
  auto plain = MirrorClient::make(ctx, ConnectionRole::main, MirrorClient::Setup{});
  EXPECT_FALSE(plain->clipboardSync());
}

// ---- a connected client -----------------------------------------------------------

class ClipboardSync_ : public ConnectedClient {};

TEST_F(ClipboardSync_, ADeviceChangeSeenDuringAnAnnouncementIsTheOlderOne) {
  MirrorClientProbe::setClipboardSync(*client, ClipboardSync{10, board->changeCount()});
  MirrorClientProbe::setMacClipboardCount(*client, 10);
  MirrorClientProbe::setClipboardPrimed(*client, true);
  otherAppCopies("mine");
  // Characters are counted whole: "e" with its combining accent is one, as is a flag.
  hand(sm::Clipboard{.count = 11, .text = "the\u0301irs\U0001F1F5\U0001F1F9"});
  ASSERT_TRUE(client->phoneChangedAt() && client->macChangedAt());
  EXPECT_EQ(*client->macChangedAt() - *client->phoneChangedAt(), 1ms);
  EXPECT_EQ(client->clipboardWinner(), W::mac);
  EXPECT_EQ(client->macClipboard(), std::optional<std::string>("the\u0301irs\U0001F1F5\U0001F1F9"));
  EXPECT_TRUE(logged("clipboard · Mac mudou · count 11 · 7 caracteres · fica no Mac"));
  EXPECT_TRUE(logged("clipboard · decidir colar · vence Mac · acordo mac 10 aparelho"));
}

TEST_F(ClipboardSync_, OnTheFirstAnnouncementAfterConnectingADeviceChangeWins) {
  MirrorClientProbe::setClipboardSync(*client, ClipboardSync{10, board->changeCount()});
  otherAppCopies("mine");
  hand(sm::Clipboard{.count = 11});
  EXPECT_TRUE(client->phoneChangedAt());
  EXPECT_FALSE(client->macChangedAt());
  EXPECT_FALSE(client->macClipboard());  // no text: none, and an empty text reads the same
  EXPECT_EQ(client->clipboardWinner(), W::phone);
  EXPECT_TRUE(logged("clipboard · Mac ao conectar · count 11 · sem texto · fica no Mac"));
  // After "auth_ok" the next announcement counts as the first one again.
  hand(json::object{{"type", "clipboard"}, {"count", 12}, {"text", ""}});
  EXPECT_TRUE(logged("clipboard · Mac mudou · count 12"));
  hand(json::object{{"type", "auth_ok"}});
  hand(json::object{{"type", "clipboard"}, {"count", 13}});
  EXPECT_TRUE(logged("clipboard · Mac ao conectar · count 13"));
}

TEST_F(ClipboardSync_, AUniversalClipboardCopyIsAlreadyOnTheDevice) {
  MirrorClientProbe::setClipboardSync(*client, ClipboardSync{10, board->changeCount()});
  hand(sm::Clipboard{.count = 14, .text = "same", .remote = true});
  EXPECT_TRUE(client->macHasPhoneCopy());
  EXPECT_EQ(client->clipboardSync()->mac, 14);
  EXPECT_FALSE(client->macChangedAt());
  EXPECT_TRUE(logged("clipboard · Mac ao conectar · count 14 · veio da área de transferência universal · o aparelho já tem"));
  otherAppCopies("new");
  EXPECT_FALSE(client->macHasPhoneCopy());
}

TEST_F(ClipboardSync_, OnlyTheMainRoleListensAndNothingWithoutACount) {
  auto pane = MirrorClient::make(main, ConnectionRole::pane);
  pane->handleControl(R"({"type":"clipboard","count":3,"text":"x"})");
  driver->poll();
  EXPECT_FALSE(pane->macClipboardKnown());
  hand(json::object{{"type", "clipboard"}, {"count", "3"}});
  EXPECT_FALSE(client->macClipboardKnown());
  hand(sm::Clipboard{.count = 3, .text = "hunter2-secret"});
  EXPECT_TRUE(client->macClipboardKnown());
  for (const auto& line : clientLog()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST_F(ClipboardSync_, APasteOfTheDevicesTextReachesTheHostsDecoderAndAgrees) {
  client->clipboardPaste("hi");
  ASSERT_EQ(sent.size(), 1u);
  auto decoded = corvane::ClientMessage::decode(last());
  ASSERT_TRUE(decoded);
  const auto* clip = decoded->as<corvane::client::Clipboard>();
  ASSERT_TRUE(clip);
  const auto* paste = std::get_if<corvane::ClipboardAction::Paste>(&clip->action.value);
  ASSERT_TRUE(paste);
  EXPECT_EQ(paste->text, std::optional<std::string>("hi"));
  const auto phone = board->changeCount();
  hand(sm::ClipboardResult{.requestId = lastId(), .count = 40});
  EXPECT_EQ(client->clipboardSync(), (ClipboardSync{40, phone}));
  EXPECT_EQ(client->macClipboardFiles(), std::optional<bool>(false));
  // The Mac pasting its own clipboard agrees on nothing.
  client->clipboardPaste(std::nullopt);
  EXPECT_FALSE(last().contains("text"));
  hand(sm::ClipboardResult{.requestId = lastId(), .count = 41});
  EXPECT_EQ(client->clipboardSync(), (ClipboardSync{40, phone}));
  for (const auto& line : clientLog()) EXPECT_EQ(line.find("hi\""), std::string::npos) << line;
}

TEST_F(ClipboardSync_, APasteOfMoreThan65536BytesIsRefusedHere) {
  client->clipboardPaste(std::string(65'536, 'a'));
  EXPECT_EQ(sent.size(), 1u);
  client->clipboardPaste(std::string(65'535, 'a') + "\xC3\xA9");  // 65,537 bytes in UTF-8
  EXPECT_EQ(sent.size(), 1u);
  ASSERT_TRUE(client->clipboardNotice());
  EXPECT_EQ(client->clipboardNotice()->text, "Text too long");
  EXPECT_TRUE(logged("clipboard · Text too long"));
}

TEST_F(ClipboardSync_, TwoRequestsInOneMillisecondHaveTheirOwnIds) {
  client->clipboardPaste("one");
  const auto pasteId = lastId();
  client->clipboardCopy();
  const auto copyId = lastId();
  // The paste's answer shrinks the pending requests; the next id must still be new.
  hand(sm::ClipboardResult{.requestId = pasteId, .count = 5});
  client->clipboardCopyToDevice();
  const auto deviceId = lastId();
  EXPECT_EQ(pasteId, "clip-" + std::to_string(nowMs) + "-1");
  EXPECT_NE(deviceId, pasteId);
  EXPECT_NE(deviceId, copyId);
  // A second answer under the paste's id finds no request and is not taken for the copy to the device.
  hand(sm::ClipboardResult{.requestId = pasteId, .text = "late", .count = 6});
  EXPECT_TRUE(client->clipboardTransfer()->isMoving());
  EXPECT_EQ(MirrorClientProbe::clipboardRequests(*client).count(deviceId), 1u);
}

TEST_F(ClipboardSync_, ACopyToTheDeviceBringsTheTextOrSaysNothingWasCopied) {
  MirrorClientProbe::setMacClipboardCount(*client, 7);
  client->clipboardCopyToDevice();
  EXPECT_EQ(last().at("action"), "copy");
  ASSERT_TRUE(client->clipboardTransfer());
  EXPECT_EQ(client->clipboardTransfer()->id, lastId());
  hand(sm::ClipboardResult{.requestId = lastId(), .text = "he\u0301llo", .count = 8});
  EXPECT_EQ(board->load(), std::optional<std::string>("he\u0301llo"));
  EXPECT_EQ(client->clipboardSync(), (ClipboardSync{8, board->changeCount()}));
  const auto& done = *client->clipboardTransfer();
  EXPECT_EQ(done.phase, ClipboardTransfer::Phase::done);
  EXPECT_EQ(done.moved, 7);  // UTF-8 bytes
  EXPECT_TRUE(client->clipboardTransferEndedAt());
  EXPECT_TRUE(logged("clipboard · 5 caracteres do Mac no aparelho"));

  struct Row {
    const char* what;
    json::object answer;
  };
  for (const auto& [what, answer] : std::vector<Row>{
           {"the count did not change", {{"count", 8}, {"text", "x"}}},
           {"no text and no item", {{"count", 9}}},
       }) {
    client->clipboardCopyToDevice();
    auto a = answer;
    a["type"] = "clipboard_result";
    a["id"] = lastId();
    hand(a);
    EXPECT_EQ(client->clipboardTransfer()->phase, ClipboardTransfer::Phase::failed) << what;
    EXPECT_EQ(client->clipboardNotice()->text, "Nothing copied") << what;
  }
}

TEST_F(ClipboardSync_, ACopyToTheDeviceThatCannotBeAnsweredEndsAtOnce) {
  // Never sent: not connected.
  MirrorClientProbe::setConnected(*client, false);
  client->clipboardCopyToDevice();
  EXPECT_EQ(client->clipboardTransfer()->phase, ClipboardTransfer::Phase::failed);
  MirrorClientProbe::setConnected(*client, true);
  // An answer without a count.
  client->clipboardCopyToDevice();
  hand(json::object{{"type", "clipboard_result"}, {"id", lastId()}, {"ok", true}, {"text", "x"}});
  EXPECT_EQ(client->clipboardTransfer()->phase, ClipboardTransfer::Phase::failed);
  // An item the device cannot fetch.
  for (auto item : {json::object{{"uti", "public.png"}, {"size", 10}}, json::object{{"id", "i"}, {"size", 10}},
                    json::object{{"id", "i"}, {"uti", "public.png"}, {"size", 0}}}) {
    client->clipboardCopyToDevice();
    hand(sm::ClipboardResult{.requestId = lastId(), .count = 50 + int64_t(sent.size()), .item = item});
    EXPECT_EQ(client->clipboardTransfer()->phase, ClipboardTransfer::Phase::failed) << json::serialize(item);
  }
  // None of these leaves a copy in progress: a file copy starts.
  EXPECT_TRUE(client->runFileTransfer(false, nullptr));
}

TEST_F(ClipboardSync_, RefusalsShowTheirNoticeOrALogLine) {
  client->clipboardCopy();
  hand(sm::ClipboardResult{.requestId = lastId(), .error = std::string(MirrorClient::notDriverError)});
  EXPECT_EQ(client->clipboardNotice()->text, "Another device is using this Mac");
  const auto notice = *client->clipboardNotice();
  hand(json::object{{"type", "clipboard_result"}, {"id", "clip-none"}, {"ok", false}, {"error", "text_too_long"}});
  EXPECT_EQ(client->clipboardNotice()->text, "Text too long");
  hand(json::object{{"type", "clipboard_result"}, {"id", "clip-none"}, {"ok", false}});
  EXPECT_TRUE(logged("clipboard · recusado"));
  hand(json::object{{"type", "clipboard_result"}, {"ok", false}, {"error", "no pasteboard"}});
  EXPECT_TRUE(logged("clipboard · no pasteboard"));
  EXPECT_NE(notice.id, client->clipboardNotice()->id);
  EXPECT_FALSE(client->clipboardSync());
}

TEST_F(ClipboardSync_, ACopyOnTheMacIsNotedAndFilesMakeTheMacWin) {
  client->clipboardCut();
  EXPECT_EQ(last().at("action"), "cut");
  hand(sm::ClipboardResult{.requestId = lastId(), .text = "cut text", .count = 21});
  EXPECT_EQ(client->macClipboardCount(), std::optional<int64_t>(21));
  EXPECT_EQ(client->macClipboard(), std::optional<std::string>("cut text"));
  EXPECT_TRUE(client->macChangedAt());
  client->noteMacFileCopy(22, 3);
  EXPECT_EQ(client->macClipboardFiles(), std::optional<bool>(true));
  EXPECT_FALSE(client->macClipboard());
  EXPECT_EQ(client->clipboardSync(), (ClipboardSync{22, board->changeCount()}));
  EXPECT_EQ(client->clipboardWinner(), W::mac);
  EXPECT_TRUE(logged("clipboard · 3 arquivos no clipboard do Mac · count 22 · o Mac vence o próximo colar"));
  client->notePhoneFileCopy(9, 2);
  EXPECT_TRUE(client->phoneChangedAt());
  EXPECT_TRUE(logged("clipboard · 2 arquivos do Mac no aparelho · contador 9"));
}

// ---- the device pasteboard ---------------------------------------------------------

TEST(DevicePasteboardUse, WritesOnceAndOffersItsTextOnlyWhileUnchanged) {
  auto raw = platform::makeMemoryPasteboard();
  DevicePasteboard board(raw);
  const auto first = board.put("a");
  EXPECT_EQ(board.put("a"), first);
  EXPECT_EQ(raw->changeCount(), first);
  EXPECT_EQ(board.cachedText(), std::optional<std::string>("a"));
  raw->clearContents();
  EXPECT_FALSE(board.cachedText());
  EXPECT_GT(board.put("a"), first);
  const auto c = board.putImage({1, 2, 3}, "public.png", std::nullopt);
  EXPECT_EQ(c, raw->changeCount());
  EXPECT_FALSE(board.cachedText());
  EXPECT_EQ(board.readForPaste().kind, DevicePasteboard::Reading::Kind::image);
  EXPECT_EQ(board.readForPaste().bytes, (std::vector<uint8_t>{1, 2, 3}));
  board.putImage({1}, "public.png", std::string("caption"));
  EXPECT_EQ(board.readForPaste().kind, DevicePasteboard::Reading::Kind::text);
  raw->clearContents();
  EXPECT_EQ(board.readForPaste().kind, DevicePasteboard::Reading::Kind::nothing);
}

TEST(DevicePasteboardUse, TheFileBoardKeepsItsContentAndCountFromRunToRunOwnerOnly) {
  const auto file = std::filesystem::path(::testing::TempDir()) / ("pasteboard-" + std::to_string(::getpid())) / "board.json";
  std::filesystem::remove_all(file.parent_path());
  int64_t count = 0;
  {
    DevicePasteboard board(platform::makeFilePasteboard(file));
    EXPECT_EQ(board.changeCount(), 0);
    count = board.putImage({0, 255, 7}, "public.png", std::string("t"));
  }
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  DevicePasteboard again(platform::makeFilePasteboard(file));
  EXPECT_EQ(again.changeCount(), count);
  EXPECT_EQ(again.loadImage()->first, (std::vector<uint8_t>{0, 255, 7}));
  EXPECT_GT(again.put("next"), count);
  // A file that does not read is an empty pasteboard.
  std::ofstream(file) << "{broken";
  EXPECT_EQ(again.changeCount(), 0);
  EXPECT_FALSE(again.hasText());
  std::filesystem::remove_all(file.parent_path());
}

}  // namespace clipboardsynctest
