// What the Mac shows beside its windows, read and answered as plain values:
// the host's capabilities, prompt kinds, alert and prompt cards, open and save
// panels, and the notices that another device holds a window or the Mac.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "CorvaneCore/Base64.h"
#include "TestJpeg.h"
#include "TethraKit/Client/MacControlRecords.h"
#include "TethraKit/Client/MacDesktopRecords.h"
#include "TethraKit/Files/FindChannel.h"
#include "TethraKit/Input/TextGrabWire.h"

using namespace tethra;
namespace json = boost::json;

namespace mac_desktop_values_tests {

json::object body(std::string_view text) { return json::parse(text).as_object(); }

std::vector<std::string_view> truePredicates(const HostCapabilities& caps) {
  std::vector<std::string_view> out;
  for (const auto& [name, on] : caps.predicates())
    if (on) out.push_back(name);
  return out;
}

TEST(HostCapabilities, OnlyAListOfTextsNamesFeatures) {
  struct Case {
    const char* authOk;
    std::set<std::string, std::less<>> names;
  };
  const Case cases[] = {
      {R"({"capabilities":["stay.awake","stay.awake"]})", {"stay.awake"}},
      {R"({"capabilities":"stay.awake"})", {}},
      {R"({"capabilities":["stay.awake",5]})", {}},
      {R"({"capabilities":["stay.awake",true]})", {}},
      {R"({"type":"auth_ok"})", {}},
      {R"({})", {}},
      {R"({"capabilities":["Stay.Awake","beam.me"]})", {"Stay.Awake", "beam.me"}},
  };
  for (const auto& c : cases) EXPECT_EQ(HostCapabilities::fromAuthOk(body(c.authOk)).names, c.names) << c.authOk;

  const auto one = HostCapabilities::fromAuthOk(body(R"({"capabilities":["stay.awake","stay.awake"]})"));
  EXPECT_EQ(truePredicates(one), (std::vector<std::string_view>{"switchesStayAwake"}));
  // Letter case matters, and unknown names answer no predicate but still tell two hosts apart.
  const auto odd = HostCapabilities::fromAuthOk(body(R"({"capabilities":["Stay.Awake","beam.me"]})"));
  EXPECT_TRUE(truePredicates(odd).empty());
  EXPECT_NE(odd, HostCapabilities::fromAuthOk(body(R"({"capabilities":["Stay.Awake"]})")));
  EXPECT_TRUE(truePredicates(HostCapabilities::none()).empty());
  // Order does not matter.
  EXPECT_EQ(HostCapabilities::fromAuthOk(body(R"({"capabilities":["a","b"]})")),
            HostCapabilities::fromAuthOk(body(R"({"capabilities":["b","a"]})")));
}

TEST(HostCapabilities, EachPredicateAnswersToItsOneName) {
  const std::pair<std::string_view, std::string_view> table[] = {
      {"auto", "runsAuto"},
      {"windows.realScreen", "adaptsOnRealScreen"},
      {"touch.disambiguation", "supportsPrecisionTouch"},
      {"text.caret", "supportsTextCaret"},
      {"video.smoothResize", "smoothsResize"},
      {"mic.input", "takesMicInput"},
      {"mic.install", "installsMic"},
      {"folder.stack", "stacksFolders"},
      {"host.update", "updatesOnRequest"},
      {"item.info", "answersItemInfo"},
      {"stay.awake", "switchesStayAwake"},
      {"lid.awake", "keepsAwakeClosed"},
      {"terminal.enable", "enablesTerminal"},
      {"unlock.secret", "takesUnlockSecret"},
  };
  EXPECT_EQ(HostCapabilities::none().predicates().size(), std::size(table));
  for (const auto& [name, predicate] : table) {
    HostCapabilities caps{{std::string(name)}};
    EXPECT_EQ(truePredicates(caps), (std::vector<std::string_view>{predicate})) << name;
  }
}

TEST(MacCursorShape, WireTextsReadBackAsTheShapeTheyName) {
  for (auto shape : {MacCursorShape::arrow, MacCursorShape::text}) {
    const boost::json::value text(MacCursorShapes::wire(shape));
    EXPECT_EQ(MacCursorShapes::fromWire(&text), shape) << text;
  }
  EXPECT_EQ(MacCursorShapes::wire(MacCursorShape::arrow), "arrow");
  EXPECT_EQ(MacCursorShapes::wire(MacCursorShape::text), "text");
}

TEST(PromptKind, ExactRawValuesAndWhichFloat) {
  EXPECT_EQ(promptKindFromRaw("tool"), PromptKind::tool);
  EXPECT_EQ(promptKindFromRaw("dialog"), PromptKind::dialog);
  EXPECT_EQ(promptKindFromRaw("system"), PromptKind::system);
  for (const char* other : {"Tool", "window", "", "system "}) EXPECT_FALSE(promptKindFromRaw(other)) << other;
  EXPECT_TRUE(isFloating(PromptKind::tool));
  EXPECT_TRUE(isFloating(PromptKind::dialog));
  EXPECT_FALSE(isFloating(PromptKind::system));
  for (auto k : {PromptKind::system, PromptKind::dialog, PromptKind::tool}) EXPECT_EQ(promptKindFromRaw(rawValue(k)), k);
}

TEST(SystemDialogCard, ButtonsThatDoNotReadAreSkipped) {
  const auto card = SystemDialogCard::fromJson(body(R"({"type":"system_dialog","id":4,"title":"Save?",
      "buttons":[{"index":0},{"index":1,"title":""},{"index":2,"title":"Save","default":true},
                 {"index":"3","title":"Later"},{"index":4,"title":"Cancel","default":1}]})"));
  ASSERT_TRUE(card);
  EXPECT_EQ(*card, (SystemDialogCard{4, "Save?", "", {{2, "Save", true}, {4, "Cancel", false}}}));

  struct Case {
    const char* body;
    bool reads;
  };
  const Case cases[] = {
      {R"({"id":4,"buttons":[{"index":0,"title":"OK"}]})", true},
      {R"({"id":4,"buttons":[{"index":0}]})", false},
      {R"({"id":4})", false},
      {R"({"id":4,"buttons":{"index":0,"title":"OK"}})", false},
      {R"({"id":4,"buttons":[{"index":0,"title":"OK"},"Cancel"]})", false},  // one foreign entry: no buttons
      {R"({"id":"4","buttons":[{"index":0,"title":"OK"}]})", false},
      {R"({"id":4.5,"buttons":[{"index":0,"title":"OK"}]})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemDialogCard::fromJson(body(c.body)).has_value(), c.reads) << c.body;
  const auto bare = SystemDialogCard::fromJson(body(R"({"id":4,"title":7,"buttons":[{"index":0,"title":"OK"}]})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->title, "");
  EXPECT_EQ(bare->message, "");
}

TEST(SystemPromptCard, ReadsItsSizeAsWholeNumbersAndTheRestByDefault) {
  const auto full = SystemPromptCard::fromJson(body(R"({"type":"system_prompt","id":9,"owner":"SecurityAgent",
      "title":"Allow?","width":300,"height":200,"protected":true,"image":"aGk=","kind":"tool","basePid":77,
      "about":true,"closeAt":{"x":0,"y":1},"live":true,"radius":26})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size, (SystemPromptCard::Size{300, 200}));
  EXPECT_EQ(full->owner, "SecurityAgent");
  EXPECT_TRUE(full->isProtected && full->isAbout && full->opensLive);
  EXPECT_EQ(full->image, (std::vector<uint8_t>{'h', 'i'}));
  EXPECT_EQ(full->kind, PromptKind::tool);
  EXPECT_TRUE(full->floats());
  EXPECT_FALSE(full->showsAsCard());
  EXPECT_EQ(full->basePid, 77);
  EXPECT_EQ(full->closeAt, (FloatingLayout::Point{0, 1}));
  EXPECT_EQ(full->cornerRadius, 26.0);

  const auto bare = SystemPromptCard::fromJson(body(R"({"id":9,"width":1,"height":1,"kind":"window",
      "image":"not base64!","closeAt":{"x":1.2,"y":0.5},"radius":"26","protected":1,"basePid":7.5})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (SystemPromptCard{.id = 9, .size = {1, 1}}));
  EXPECT_TRUE(bare->showsAsCard());
  EXPECT_FALSE(bare->floats());
  EXPECT_EQ(SystemPromptCard::fromJson(body(R"({"id":9,"width":1,"height":1,"radius":12.5})"))->cornerRadius, 12.5);

  for (const char* refused : {R"({"id":9,"width":0,"height":200})", R"({"id":9,"width":300.5,"height":200})",
                              R"({"id":9,"width":300,"height":-1})", R"({"id":9,"width":300})",
                              R"({"width":300,"height":200})", R"({"id":9,"width":"300","height":200})"})
    EXPECT_FALSE(SystemPromptCard::fromJson(body(refused))) << refused;
}

TEST(SystemCards, AChangedDialogOrPromptKeepsItsPlace) {
  const std::vector<SystemDialogCard> dialogs{{1, "a", "", {{0, "OK", false}}},
                                              {2, "b", "", {{0, "OK", false}}},
                                              {3, "c", "", {{0, "OK", false}}}};
  const SystemDialogCard changed{2, "b2", "", {{0, "OK", false}}};
  auto taken = changed.upserting(dialogs);
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[1], changed);
  EXPECT_EQ(taken[0].id, 1);
  EXPECT_EQ(taken[2].id, 3);
  EXPECT_EQ(SystemDialogCard({4, "d", "", {{0, "OK", false}}}).upserting(dialogs).back().id, 4);

  std::vector<SystemPromptCard> prompts;
  for (int64_t id : {1, 2, 3}) prompts.push_back(SystemPromptCard{.id = id, .size = {10, 10}});
  const SystemPromptCard moved{.id = 1, .title = "new", .size = {10, 10}};
  auto after = moved.upserting(prompts);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], moved);
  EXPECT_EQ(after[1].id, 2);
  EXPECT_EQ(after[2].id, 3);
  const SystemPromptCard added{.id = 4, .size = {10, 10}};
  ASSERT_EQ(added.upserting(prompts).size(), 4u);
  EXPECT_EQ(added.upserting(prompts).back(), added);
}

TEST(FilePanelPrompt, ReadsTheOfferAndDerivesItsLabels) {
  auto save = FilePanelPrompt::fromJson(body(R"({"type":"file_panel","shape":"sheet","panel":7,"kind":"save",
      "verb":"","prompt":"","name":"","question":5,"pending":1})"));
  ASSERT_TRUE(save);
  EXPECT_EQ(*save, (FilePanelPrompt{7, std::nullopt, FilePanelPrompt::Kind::save, ""}));
  EXPECT_EQ(save->confirmTitle(), "Save");
  EXPECT_EQ(save->startPath(), "~/Documents");
  EXPECT_FALSE(save->asksToKeep());

  auto open = FilePanelPrompt::fromJson(body(R"({"panel":8,"tab":3,"kind":"open","verb":"open with",
      "discard":"Delete","pending":true})"));
  ASSERT_TRUE(open);
  EXPECT_EQ(open->tab, 3);
  EXPECT_TRUE(open->isPending);
  EXPECT_EQ(open->confirmTitle(), "Open With");
  EXPECT_EQ(open->startPath(), "recents:");
  EXPECT_TRUE(open->asksToKeep());
  open->verb = "";
  EXPECT_EQ(open->confirmTitle(), "Open");
  open->prompt = "iMPORT nOW";
  EXPECT_EQ(open->confirmTitle(), "iMPORT nOW");  // the Mac's own label, unchanged

  // A verb is capitalised word by word in any script, the words parted by any white space or line break.
  struct Verb {
    const char* verb;
    const char* title;
  };
  const Verb verbs[] = {
      {"save as", "Save As"},
      {"SAVE  AS", "Save  As"},
      {"\u00E9diter", "\u00C9diter"},                          // éditer
      {"\u00D6FFNEN", "\u00D6ffnen"},                          // ÖFFNEN
      {"\u043E\u0442\u043A\u0440\u044B\u0442\u044C", "\u041E\u0442\u043A\u0440\u044B\u0442\u044C"},  // открыть
      {"open\u00A0\u00E0\rtout", "Open\u00A0\u00C0\rTout"},
  };
  open->prompt.reset();
  for (const auto& v : verbs) {
    open->verb = v.verb;
    EXPECT_EQ(open->confirmTitle(), v.title) << v.verb;
  }

  for (const char* refused : {R"({"panel":7,"kind":"Open","verb":""})", R"({"panel":7,"kind":"save"})",
                              R"({"panel":"7","kind":"save","verb":""})", R"({"kind":"save","verb":""})"})
    EXPECT_FALSE(FilePanelPrompt::fromJson(body(refused))) << refused;
}

TEST(FilePanelChoice, FieldsAndStatusLines) {
  using C = FilePanelChoice;
  struct Case {
    C choice;
    const char* fields;
    const char* status;
  };
  const Case cases[] = {
      {C::choose({"/Users/o/Notes/a.txt"}), R"({"action":"choose","paths":["/Users/o/Notes/a.txt"]})",
       "Choosing \u201Ca.txt\u201D on the Mac\u2026"},
      {C::choose({}), R"({"action":"choose","paths":[]})", "Choosing 0 items on the Mac\u2026"},
      {C::choose({"/a", "/b"}), R"({"action":"choose","paths":["/a","/b"]})", "Choosing 2 items on the Mac\u2026"},
      {C::save("/Users/o", "a.txt", false), R"({"action":"save","directory":"/Users/o","name":"a.txt"})",
       "Saving \u201Ca.txt\u201D on the Mac\u2026"},
      {C::save("/Users/o", "a.txt", true), R"({"action":"save","directory":"/Users/o","name":"a.txt","replace":true})",
       "Saving \u201Ca.txt\u201D on the Mac\u2026"},
      {C::of(C::Kind::discard), R"({"action":"discard"})", "Deleting the document on the Mac\u2026"},
      {C::of(C::Kind::cancel), R"({"action":"cancel"})", "Canceling on the Mac\u2026"},
      {C::of(C::Kind::video), R"({"action":"video"})", "Opening the Mac panel\u2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.choice.fields(), body(c.fields)) << c.fields;
    EXPECT_EQ(c.choice.statusLine(), c.status) << c.fields;
  }
}

TEST(FilePanelOutcome, EveryResultReadsAndLeadsToAStep) {
  using O = FilePanelOutcome;
  using S = FilePanelStep;
  using C = FilePanelChoice;
  EXPECT_EQ(O::fromJson(body(R"({"ok":true,"error":"busy"})")), O::done());
  EXPECT_EQ(O::fromJson(body(R"({"ok":false})")), O::failed("The Mac couldn\u2019t complete the panel."));
  EXPECT_EQ(O::fromJson(body(R"({"ok":1,"error":"not_driver"})")), O::failed("Another device is using this Mac."));
  EXPECT_EQ(O::fromJson(body(R"({"error":"expired"})")), O::failed("The Mac couldn\u2019t complete the panel."));
  EXPECT_EQ(O::fromJson(body(R"({"error":"exists","question":""})")),
            (O{O::Kind::exists, "A file with that name already exists. Do you want to replace it?"}));
  const O exists{O::Kind::exists, "Replace \u201Ca.txt\u201D?"};
  EXPECT_EQ(O::fromJson(body(R"({"error":"exists","question":"Replace “a.txt”?"})")), exists);

  const auto failed = O::failed("The panel closed on the Mac.");
  struct Case {
    O outcome;
    C choice;
    S want;
  };
  const Case cases[] = {
      {exists, C::save("/a", "b", false), {S::Kind::askReplace, exists.text, false}},
      {failed, C::of(C::Kind::discard), {S::Kind::explain, failed.text, false}},
      {failed, C::choose({"/a"}), {S::Kind::explain, failed.text, false}},
      {failed, C::save("/a", "b", true), {S::Kind::explain, failed.text, false}},
      {failed, C::of(C::Kind::cancel), {S::Kind::explain, failed.text, true}},
      {failed, C::of(C::Kind::video), {S::Kind::explain, failed.text, true}},
      {O::done(), C::of(C::Kind::cancel), {S::Kind::close, "", false}},
  };
  for (const auto& c : cases) EXPECT_EQ(S::after(c.outcome, c.choice), c.want) << c.choice.statusLine();
}

FindItem entry(std::string path, std::string kind = "file", bool cloud = false) {
  FindItem item;
  item.path = std::move(path);
  item.kind = FindItem::kindFromWire(kind).value_or(FindItem::Kind::file);
  item.cloud = cloud;
  return item;
}

TEST(FilePanelPick, OpensItemsOfOneFolderAndSavesNamesThePanelCanType) {
  EXPECT_TRUE(FilePanelPick::canOpen({entry("/Users/o/a.txt"), entry("/Users/o/b.txt")}));
  EXPECT_TRUE(FilePanelPick::canOpen({entry("/Users/o/a.txt"), entry("/Users/o/Folder", "folder")}));
  EXPECT_FALSE(FilePanelPick::canOpen({entry("/Users/o/a.txt"), entry("/Users/p/Folder", "folder")}));
  EXPECT_FALSE(FilePanelPick::canOpen({entry("/Volumes/Disk", "volume")}));
  EXPECT_FALSE(FilePanelPick::canOpen({entry("/Users/o/a.txt", "file", true)}));
  EXPECT_FALSE(FilePanelPick::canOpen({}));

  struct Case {
    std::string name;
    const char* folder;
    bool writable;
    bool saves;
  };
  const Case cases[] = {
      {"Report.txt", "/Users/o", true, true},
      {"Report.txt", "/Users/o", false, false},
      {"Report.txt", "~/Documents", true, false},
      {"Report.txt", "", true, false},
      {" . ", "/Users/o", true, false},
      {"\u00A0.\u00A0", "/Users/o", true, false},
      {"..", "/Users/o", true, false},
      {" \n", "/Users/o", true, false},
      {"a/b", "/Users/o", true, false},
      {std::string(255, 'a'), "/Users/o", true, true},
      {std::string(256, 'a'), "/Users/o", true, false},
      // The host types the name into the Mac's panel: a line feed there is Return.
      {"Report\n.txt", "/Users/o", true, false},
      {"Report.txt\n", "/Users/o", true, false},
      {"Tab\there", "/Users/o", true, false},
      {"Bell\x07", "/Users/o", true, false},
      {"Next\xC2\x85line", "/Users/o", true, false},
      {"Caf\xC3\xA9 \xE2\x80\x94 notes", "/Users/o", true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FilePanelPick::canSave(c.name, c.folder, c.writable), c.saves) << c.name << " in " << c.folder;
}

TEST(TakeoverNotices, TypeCheckedWithTheDeviceTrimmed) {
  auto busy = TakeoverPrompt::fromJson(body(R"({"type":"tab_busy","windowId":44,"device":"  Ana’s iPad\n"})"));
  ASSERT_TRUE(busy);
  EXPECT_EQ(*busy, (TakeoverPrompt{44, "Ana’s iPad"}));
  EXPECT_EQ(busy->title(), "This Mac is on your Ana’s iPad");
  EXPECT_EQ(TakeoverPrompt::fromJson(body(R"({"type":"tab_busy","windowId":44,"device":"\u00A0iPad\u3000"})"))->device, "iPad");
  for (const char* anonymous : {R"({"type":"tab_busy","windowId":44})", R"({"type":"tab_busy","windowId":44,"device":"   "})",
                                R"({"type":"tab_busy","windowId":44,"device":3})"}) {
    auto prompt = TakeoverPrompt::fromJson(body(anonymous));
    ASSERT_TRUE(prompt) << anonymous;
    EXPECT_EQ(prompt->title(), "This Mac is on another device") << anonymous;
  }
  for (const char* refused : {R"({"type":"tab_busy","windowId":"44","device":"iPad"})",
                              R"({"windowId":44,"device":"iPad"})", R"({"type":"mac_taken","windowId":44})"})
    EXPECT_FALSE(TakeoverPrompt::fromJson(body(refused))) << refused;

  EXPECT_FALSE(MacTaken::fromJson(body(R"({"type":"tab_busy","windowId":44,"device":"iPad"})"), 1));
  EXPECT_FALSE(MacTaken::fromJson(body(R"({"device":"iPad"})"), 1));
  const auto first = MacTaken::fromJson(body(R"({"type":"mac_taken","device":"iPad "})"), 1);
  const auto second = MacTaken::fromJson(body(R"({"type":"mac_taken","device":"iPad"})"), 2);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->message(), "This Mac moved to your iPad. Your tabs here were closed.");
  const auto anyone = MacTaken::fromJson(body(R"({"type":"mac_taken","device":""})"), 3);
  ASSERT_TRUE(anyone);
  EXPECT_EQ(anyone->device, "another device");
  EXPECT_EQ(anyone->message(), "This Mac moved to another device. Your tabs here were closed.");
}

TEST(TextCaretAnswer, EachPartReadsByItsOwnTypeRule) {
  const TextCaretBar bar{0.31, 0.22, 0.02};
  struct Case {
    const char* text;
    std::optional<TextCaret> caret;
  };
  const Case cases[] = {
      {R"({"type":"text_caret","tab":3,"seq":40,"location":12,"length":0,"start":{"x":0.31,"y":0.22,"h":0.02},)"
       R"("end":{"x":0.31,"y":0.22,"h":0.02},"field":{"x":0.1,"y":0.2,"w":0.6,"h":0.05}})",
       TextCaret{3, 40, 12, 0, bar, bar, TextCaretFrame{0.1, 0.2, 0.6, 0.05}}},
      // Whole numbers place a bar too; a bar's extra members are ignored.
      {R"({"type":"text_caret","tab":-1,"seq":2,"start":{"x":1,"y":2,"h":3,"w":9},"end":{"h":3,"y":2,"x":1}})",
       TextCaret{-1, 2, std::nullopt, std::nullopt, TextCaretBar{1, 2, 3}, TextCaretBar{1, 2, 3}, std::nullopt}},
      // A part that does not read is absent; the rest still reads.
      {R"({"type":"text_caret","tab":3,"seq":5,"location":"12","length":1.5,"start":{"x":0.3,"y":0.2},"end":[0.3,0.2,0.1],)"
       R"("field":{"x":0.1,"y":"0.2","w":0.6,"h":0.05}})",
       TextCaret{3, 5, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {R"({"type":"text_caret","tab":3,"seq":5,"field":{"x":0.1,"y":0.2,"h":0.05}})", TextCaret{3, 5, {}, {}, {}, {}, std::nullopt}},
      // A bar needs a height above zero, a field a width and a height above zero.
      {R"({"type":"text_caret","tab":3,"seq":6,"start":{"x":0.3,"y":0.2,"h":0},"end":{"x":0.3,"y":0.2,"h":-0.02},)"
       R"("field":{"x":0.1,"y":0.2,"w":0,"h":0.05}})",
       TextCaret{3, 6, {}, {}, std::nullopt, std::nullopt, std::nullopt}},
      {R"({"type":"text_caret","tab":3,"seq":7,"field":{"x":0.1,"y":0.2,"w":0.6,"h":-1}})", TextCaret{3, 7, {}, {}, {}, {}, std::nullopt}},
      {R"({"type":"text_caret","tab":3,"seq":18446744073709551615})", std::nullopt},
      {R"({"type":"text_caret","tab":3,"seq":4.0})", std::nullopt},
      {R"({"type":"text_caret","tab":"3","seq":4})", std::nullopt},
      {R"({"type":"text_caret","seq":4,"location":1})", std::nullopt},
      {R"({"type":"text_caret","Tab":3,"seq":4})", std::nullopt},
      // Only a caret answer is a caret: another type, a type that is no text, or none.
      {R"({"type":"text_selection","tab":3,"seq":4})", std::nullopt},
      {R"({"type":["text_caret"],"tab":3,"seq":4})", std::nullopt},
      {R"({"tab":3,"seq":4})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TextCaret::fromJson(body(c.text)), c.caret) << c.text;
}

TEST(TrashState, ACountOfAtLeastZeroReadsAndThePicturesFollowIt) {
  const auto jpegOf = [](uint8_t shade) {
    return corvane::Base64::encode(tethra::test::jpeg(8, 8, [shade](int, int) { return std::array<uint8_t, 3>{shade, 40, 90}; }));
  };
  const auto empty = jpegOf(20), full = jpegOf(220);
  const std::string noPicture = corvane::Base64::encode(std::string_view("not a picture"));
  struct Case {
    std::string text;
    bool reads;
    int64_t count;
    std::string name;
    bool hasIcon, hasFullIcon, isFull;
    const char* shows;  // "icon", "fullIcon" or "none"
  };
  const Case cases[] = {
      {R"({"count":0})", true, 0, "Trash", false, false, false, "none"},
      {R"({"count":3,"icon":")" + empty + R"("})", true, 3, "Trash", true, false, true, "icon"},
      {R"({"count":3,"name":"Lixo","icon":")" + empty + R"(","fullIcon":")" + full + R"("})", true, 3, "Lixo", true,
       true, true, "fullIcon"},
      {R"({"count":0,"icon":")" + empty + R"(","fullIcon":")" + full + R"("})", true, 0, "Trash", true, true, false,
       "icon"},
      // The Mac's own flag is not read: the count decides.
      {R"({"count":1,"full":false})", true, 1, "Trash", false, false, true, "none"},
      {R"({"count":2,"name":7,"icon":")" + noPicture + R"(","fullIcon":"%%%"})", true, 2, "Trash", false, false, true,
       "none"},
      {R"({"count":-1})", false, 0, "", false, false, false, "none"},
      {R"({"count":"3"})", false, 0, "", false, false, false, "none"},
      {R"({"count":2.5})", false, 0, "", false, false, false, "none"},
      {R"({"name":"Trash"})", false, 0, "", false, false, false, "none"},
  };
  for (const auto& c : cases) {
    const auto state = TrashState::fromJson(body(c.text));
    ASSERT_EQ(state.has_value(), c.reads) << c.text;
    if (!state) continue;
    EXPECT_EQ(state->count, c.count) << c.text;
    EXPECT_EQ(state->name, c.name) << c.text;
    EXPECT_EQ(static_cast<bool>(state->icon), c.hasIcon) << c.text;
    EXPECT_EQ(static_cast<bool>(state->fullIcon), c.hasFullIcon) << c.text;
    EXPECT_EQ(state->isFull(), c.isFull) << c.text;
    const std::string shows = c.shows;
    EXPECT_EQ(state->picture(), shows == "icon" ? state->icon : shows == "fullIcon" ? state->fullIcon : nullptr)
        << c.text;
  }
}

TEST(TextCaretAnswer, AnEmptyRangeIsTheCaretAndARangeWithBothEndsASelection) {
  const TextCaretBar s{0.3, 0.2, 0.02}, e{0.5, 0.2, 0.02};
  struct Case {
    const char* what;
    std::optional<int64_t> length;
    std::optional<TextCaretBar> start, end;
    std::optional<TextCaretBar> caret;
    bool selection;
  };
  const Case cases[] = {
      {"an empty range", 0, s, std::nullopt, s, false},
      {"an empty range with both bars", 0, s, s, s, false},
      {"an empty range without its bar", 0, std::nullopt, s, std::nullopt, false},
      {"three characters with both ends", 3, s, e, std::nullopt, true},
      {"three characters without an end", 3, s, std::nullopt, std::nullopt, false},
      {"no length", std::nullopt, s, e, std::nullopt, false},
      {"a negative length", -1, s, e, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const TextCaret caret{1, 1, 4, c.length, c.start, c.end, std::nullopt};
    EXPECT_EQ(caret.caret(), c.caret) << c.what;
    EXPECT_EQ(caret.hasSelection(), c.selection) << c.what;
  }
}

TEST(TextCaretTrack, KeepsOnlyTheNewestAnswerForTheActiveTabWhileInputIsActive) {
  auto answer = [](int64_t tab, int64_t seq) { return TextCaret{tab, seq, 0, 0, std::nullopt, std::nullopt, std::nullopt}; };
  struct Case {
    const char* what;
    int64_t floor;
    std::optional<int64_t> currentSeq;
    TextCaret answer;
    bool inputActive;
    bool taken;
    std::optional<int64_t> currentAfter;
  };
  const Case cases[] = {
      {"at the floor", 5, std::nullopt, answer(1, 5), true, false, std::nullopt},
      {"above the floor", 5, std::nullopt, answer(1, 6), true, true, 6},
      {"older than the held one", 0, 8, answer(1, 7), true, false, 8},
      {"as new as the held one", 0, 8, answer(1, 8), true, true, 8},
      {"newer than the held one", 0, 8, answer(1, 9), true, true, 9},
      {"the newest, for another tab", 0, 8, answer(2, 20), true, false, 8},
      {"a fresh track refuses number 0", 0, std::nullopt, answer(1, 0), true, false, std::nullopt},
      {"a negative number", 0, std::nullopt, answer(1, -3), true, false, std::nullopt},
      {"input no longer active", 0, 8, answer(1, 9), false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    TextCaretTrack track;
    track.seq = 30;
    track.floor = c.floor;
    if (c.currentSeq) track.current = answer(1, *c.currentSeq);
    EXPECT_EQ(track.accept(c.answer, 1, c.inputActive), c.taken) << c.what;
    EXPECT_EQ(track.current ? std::optional<int64_t>(track.current->seq) : std::nullopt, c.currentAfter) << c.what;
    EXPECT_EQ(track.seq, 30) << c.what;
  }
  // Forgetting makes every answer asked so far stale.
  TextCaretTrack track;
  track.seq = 4;
  ASSERT_TRUE(track.accept(answer(1, 4), 1, true));
  track.invalidate();
  EXPECT_FALSE(track.current);
  EXPECT_FALSE(track.accept(answer(1, 4), 1, true));
  EXPECT_TRUE(track.accept(answer(1, 5), 1, true));
}

TEST(TextEdge, TheThreeHandlesInOrderWithTheirWords) {
  std::vector<std::string_view> words;
  for (auto edge : tethra::allTextEdges) words.push_back(tethra::rawValue(edge));
  EXPECT_EQ(words, (std::vector<std::string_view>{"caret", "start", "end"}));
}

TEST(TextGrabWire, OnlyASelectionEndWithItsAnchorDragsAndReads) {
  using K = TextGrabWire::Send::Kind;
  using Steps = std::vector<TextGrabWire::Send>;
  const TabPoint anchor{0.2, 0.3}, a{0.4, 0.3}, b{0.45, 0.3}, c{0.5, 0.3}, lift{0.55, 0.3};
  const auto t0 = TextGrabWire::Time{} + std::chrono::seconds(100);
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    TextEdge edge;
    std::optional<TabPoint> anchor;
    std::vector<Steps> moves;  // at t0, t0 + 50 ms and t0 + 100 ms
    std::optional<TabPoint> liftAt;
    Steps onLift;
  };
  const Case cases[] = {
      {"a start handle with its anchor", TextEdge::start, anchor,
       {{{K::press, anchor, 0}, {K::dragBegan, anchor, 0}, {K::dragMoved, a, 0}, {K::read, {}, 0}},
        {{K::dragMoved, b, 0}},
        {{K::dragMoved, c, 0}, {K::read, {}, 0}}},
       lift, {{K::dragEnded, lift, 0}, {K::read, {}, 150}}},
      {"an end handle lifted without a point ends at the last one", TextEdge::end, anchor,
       {{{K::press, anchor, 0}, {K::dragBegan, anchor, 0}, {K::dragMoved, a, 0}, {K::read, {}, 0}},
        {{K::dragMoved, b, 0}},
        {{K::dragMoved, c, 0}, {K::read, {}, 0}}},
       std::nullopt, {{K::dragEnded, c, 0}, {K::read, {}, 150}}},
      {"a start handle without its anchor", TextEdge::start, std::nullopt, {{}, {}, {}}, lift, {}},
      {"an end handle without its anchor", TextEdge::end, std::nullopt, {{}, {}, {}}, lift, {}},
      {"the caret handle, even with a point beside it", TextEdge::caret, anchor, {{}, {}, {}}, lift,
       {{K::click, lift, 0}}},
      {"the caret handle lifted without a point", TextEdge::caret, std::nullopt, {{}, {}, {}}, std::nullopt,
       {{K::click, c, 0}}},
  };
  const TabPoint points[] = {a, b, c};
  const TextGrabWire::Time times[] = {t0, t0 + milliseconds(50), t0 + milliseconds(100)};
  for (const auto& k : cases) {
    TextGrabWire grab;
    grab.edge = k.edge;
    grab.anchor = k.anchor;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(grab.move(points[i], times[i]), k.moves[i]) << k.what << ", move " << i;
    EXPECT_EQ(grab.end(k.liftAt), k.onLift) << k.what;
  }
  // A drag taken at the clock's very start still reads at its first move.
  TextGrabWire early;
  early.edge = TextEdge::end;
  early.anchor = anchor;
  EXPECT_EQ(early.move(a, TextGrabWire::Time{}).back(), (TextGrabWire::Send{K::read, {}, 0}));
  // The caret handle let go where it was taken, without a move, changes nothing.
  TextGrabWire still;
  EXPECT_EQ(still.end(lift), Steps{});
}

}  // namespace mac_desktop_values_tests
