// The host-message families reaching the client: each case in a table of
// messages written by the host's own encoder (or raw JSON where a case needs
// a malformed or odd message), handed over as the receive loop does.
#include "MirrorClientTestKit.h"
#include "TethraKit/Client/KitBackground.h"

#include "CorvaneCore/Records/AgentWire.h"
#include "CorvaneCore/Records/DeskInfo.h"


using namespace mirrorclienttest;

namespace mirrorclientmessagestest {

using Texts = std::vector<std::string>;

// Messages in order, then the expectation on the client and its log lines.
struct Sequence {
  const char* name;
  std::vector<std::string> messages;
  std::function<void(MirrorClient&, const Texts& log)> expect;
};

std::string raw(const char* text) { return text; }

class MirrorClientFamilies : public MirrorClientTest {
 protected:
  void run(const std::vector<Sequence>& table, const std::function<void(MirrorClient&)>& prepare = {}) {
    for (const auto& row : table) {
      SCOPED_TRACE(row.name);
      client = MirrorClient::make(main, ConnectionRole::main);
      logStart = logSize();
      if (prepare) prepare(*client);
      for (const auto& m : row.messages) deliver(m);
      row.expect(*client, allLog());
    }
  }
  // Every line written since the row started, with or without the client's tag.
  Texts allLog() {
    ViewerLog::flush();
    std::ifstream in(ViewerLog::filePath(), std::ios::binary);
    in.seekg(std::streamoff(logStart));
    Texts lines;
    std::string line;
    while (std::getline(in, line)) {
      auto at = line.find(' ', line.find(' ') + 1);  // after the time stamp
      lines.push_back(at == std::string::npos ? line : line.substr(at + 1));
    }
    return lines;
  }
};

bool has(const Texts& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace mirrorclientmessagestest

using namespace mirrorclientmessagestest;

TEST_F(MirrorClientFamilies, TabWindowAndDeskMessages) {
  corvane::TrashInfo full{.count = 3, .name = "Trash", .icon = "aWNvbg==", .fullIcon = std::nullopt};
  std::string tag;
  std::vector<Sequence> table = {
      {"meta for another tab changes nothing, not even the generation",
       {encoded(sm::Meta{.tab = 9, .width = 100, .height = 80})},
       [](MirrorClient& c, const Texts&) {
         EXPECT_EQ(c.metaGeneration(), 0);
         EXPECT_EQ(c.streamWidth(), 0);
       }},
      {"meta without sizes clears an offer that no longer fits and keeps the viewport",
       {encoded(sm::Meta{.tab = -1, .width = 640, .height = 400, .viewport = 4}),
        raw(R"({"type":"precision_offer","id":7,"tab":-1,"x":0.5,"y":0.5,"region":{"x":0.4,"y":0.4,"w":0.2,"h":0.2},"streamWidth":640,"streamHeight":400})"),
        raw(R"({"type":"meta"})")},
       [](MirrorClient& c, const Texts&) {
         EXPECT_EQ(c.streamWidth(), 0);
         EXPECT_EQ(c.streamHeight(), 0);
         EXPECT_FALSE(c.precisionOffer());
         EXPECT_EQ(MirrorClientProbe::pendingMetaViewport(c), std::optional<int64_t>(4));
         EXPECT_EQ(c.metaGeneration(), 2);
       }},
      {"meta keeps an offer that still fits",
       {encoded(sm::Meta{.tab = -1, .width = 640, .height = 400}),
        raw(R"({"type":"precision_offer","id":7,"tab":-1,"x":0.5,"y":0.5,"region":{"x":0.4,"y":0.4,"w":0.2,"h":0.2},"streamWidth":640,"streamHeight":400})"),
        encoded(sm::Meta{.tab = -1, .width = 640, .height = 400})},
       [](MirrorClient& c, const Texts&) { EXPECT_EQ(c.precisionOffer()->id, 7); }},
      {"an item without app is left out, one without title gets the empty title",
       {raw(R"({"type":"windows","items":[{"id":1,"title":"x"},{"id":2,"app":"Mail"},{"id":"3","app":"A"}]})")},
       [](MirrorClient& c, const Texts&) { EXPECT_EQ(c.windows(), (MirrorClient::Windows{{2, "Mail", ""}})); }},
      {"a readable trash is kept, an unreadable one keeps it",
       {encoded(sm::Trash{full}), raw(R"({"type":"trash","count":"x"})")},
       [](MirrorClient& c, const Texts&) {
         ASSERT_TRUE(c.trash());
         EXPECT_EQ(c.trash()->count, 3);
         EXPECT_EQ(c.trash()->name, "Trash");
         EXPECT_FALSE(c.trash()->icon);  // Base64 of no picture leaves the picture out
       }},
      {"two mac_taken in a row give serials n and n+1 and the Mac is no longer driven",
       {encoded(sm::MacTaken{"iPad"}), encoded(sm::MacTaken{"iPad"})},
       [](MirrorClient& c, const Texts&) {
         EXPECT_EQ(c.macTaken(), (MacTaken{"iPad", 2}));
         EXPECT_FALSE(c.drivesMac());
       }},
      {"mac_taken without a device names another device",
       {encoded(sm::MacTaken{"iPad"}), raw(R"({"type":"mac_taken","device":" \n "})")},
       [](MirrorClient& c, const Texts&) { EXPECT_EQ(c.macTaken(), (MacTaken{"another device", 2})); }},
      {"tab_busy with nothing coming back offers the takeover",
       {encoded(sm::TabBusy{.windowId = 44, .device = "iPhone"})},
       [](MirrorClient& c, const Texts&) { EXPECT_EQ(c.pendingTakeover(), (TakeoverPrompt{44, "iPhone"})); }},
      {"open_failed for Rodazi moves the window to the held prompts",
       {encoded(sm::OpenFailed{.requestId = "r", .reason = "Rodazi is using the Mac", .windowId = 31})},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_TRUE(c.promptsAsWindows().empty());
         EXPECT_EQ(c.promptsHeldByRodazi(), (MirrorClient::IdSet{31}));
         EXPECT_EQ(c.openFailure()->serial, 1);
         EXPECT_TRUE(has(log, "[" + c.tag() + "] o Mac não abriu · Rodazi is using the Mac"));
       }},
      {"open_failed for another reason only leaves the windows' prompts",
       {encoded(sm::OpenFailed{.requestId = "r", .reason = "gone", .windowId = 31}),
        encoded(sm::OpenFailed{.requestId = "r", .reason = "gone"})},
       [](MirrorClient& c, const Texts&) {
         EXPECT_TRUE(c.promptsAsWindows().empty());
         EXPECT_TRUE(c.promptsHeldByRodazi().empty());
         EXPECT_EQ(c.openFailure()->serial, 2);
       }},
      {"tab_reshaping numbers each notice",
       {encoded(sm::TabReshaping{.tab = 5}), encoded(sm::TabReshaping{.tab = 5})},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_EQ(c.tabReshaping(), (TabReshaping{5, 2}));
         EXPECT_TRUE(has(log, "[" + c.tag() + "] aba 5 mudando de tamanho no Mac · capa"));
       }},
      {"apps and installed fill their lists and log how many",
       {raw(R"({"type":"apps","items":[{"bundleId":"com.a","name":"A","pid":4,"windows":[{"id":9,"title":"w","minimized":true}]},{"name":"no id"}],"appearance":"dark"})"),
        raw(R"({"type":"installed","items":[]})")},
       [](MirrorClient& c, const Texts& log) {
         ASSERT_EQ(c.apps().size(), 1u);
         EXPECT_EQ(c.apps()[0].windows, (std::vector<AppWindow>{{9, "w", true}}));
         EXPECT_TRUE(c.installedApps().empty());
         EXPECT_EQ(c.macIsDark(), true);  // from the apps' appearance
         EXPECT_TRUE(has(log, "mesa · apps chegaram · 1 · aplicados em 0 ms") ||
                     std::any_of(log.begin(), log.end(), [](auto& l) { return l.starts_with("mesa · apps chegaram · 1 · aplicados em "); }));
         EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                 [](auto& l) { return l.starts_with("mesa · instalados chegaram · 0 · aplicados em "); }));
       }},
      {"a control centre in the dark appearance makes the Mac dark until the apps say otherwise",
       {raw(R"({"type":"control_center","wifi":{},"bluetooth":{},"sound":{},"appearance":{"dark":true}})")},
       [](MirrorClient& c, const Texts&) {
         ASSERT_TRUE(c.controlCenter());
         EXPECT_TRUE(c.controlCenter()->dark);
         EXPECT_EQ(c.macIsDark(), true);
       }},
      {"app_opening shows and stops a launch bounce",
       {encoded(sm::AppOpening{.name = "Notes", .bundleId = "com.notes"}),
        encoded(sm::AppOpening{.name = "Mail", .bundleId = "com.mail"}),
        encoded(sm::AppOpening{.name = "Notes", .bundleId = "com.notes", .done = true})},
       [](MirrorClient& c, const Texts&) {
         ASSERT_EQ(c.bouncingApps().apps.size(), 1u);
         EXPECT_EQ(c.bouncingApps().apps[0].key, "com.mail");
         EXPECT_TRUE(c.bouncingApps().apps[0].fromMac);
       }},
  };
  run(table);
}

TEST_F(MirrorClientFamilies, BringingATabBackYieldsToBusyAndGoneTabs) {
  std::vector<Sequence> table = {
      {"tab_busy while a tab comes back gives up and applies the held list",
       {raw(R"({"type":"tabs","active":4,"items":[{"id":4,"app":"Notes","windowId":40}]})"),
        encoded(sm::TabBusy{.windowId = 44, .device = "iPhone"})},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_EQ(MirrorClientProbe::reactivating(c), -1);
         EXPECT_EQ(c.activeTabId(), 4);
         EXPECT_FALSE(c.pendingTakeover());
         EXPECT_TRUE(has(log, "[" + c.tag() + "] aba 8 está com outro aparelho · reativação cancelada"));
         EXPECT_TRUE(has(log, "[" + c.tag() + "] aba 8 não voltou · lista do Mac vale"));
       }},
      {"tab_gone for the returning tab gives up and cancels its time-out",
       {encoded(sm::TabGone{.tab = 8})},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_EQ(MirrorClientProbe::reactivating(c), -1);
         EXPECT_FALSE(MirrorClientProbe::hasReactivationTimeout(c));
         EXPECT_TRUE(has(log, "[" + c.tag() + "] aba 8 não existe mais no Mac · lista do Mac vale já"));
       }},
      {"tab_gone for another tab does nothing",
       {encoded(sm::TabGone{.tab = 2})},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_EQ(MirrorClientProbe::reactivating(c), 8);
         EXPECT_TRUE(MirrorClientProbe::hasReactivationTimeout(c));
         EXPECT_TRUE(log.empty());
       }},
  };
  run(table, [](MirrorClient& c) {
    MirrorClientProbe::setReactivating(c, 8);
    MirrorClientProbe::setReactivationTimeout(c, corvane::HostClock::now());
  });
  // With nothing coming back, tab_gone does nothing either.
  client = MirrorClient::make(main, ConnectionRole::main);
  deliver(encoded(sm::TabGone{.tab = 8}));
  EXPECT_EQ(MirrorClientProbe::reactivating(*client), -1);
}

TEST_F(MirrorClientFamilies, FileClipboardAndAnswerMessages) {
  std::vector<Sequence> table = {
      {"two folder_changed for one path give consecutive serials",
       {encoded(sm::FolderChanged{"/Users/o/Docs"}), encoded(sm::FolderChanged{"/Users/o/Docs"})},
       [](MirrorClient& c, const Texts&) { EXPECT_EQ(c.folderChanged(), (FindChange{"/Users/o/Docs", 2})); }},
      {"trash_result false without error uses the fixed text",
       {raw(R"({"type":"trash_result","id":"t","ok":false})")},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_EQ(c.trashError(), std::optional<std::string>("The Mac could not empty the Trash."));
         EXPECT_TRUE(has(log, "[" + c.tag() + "] esvaziar o Lixo · The Mac could not empty the Trash."));
       }},
      {"trash_result true clears the error and logs feito",
       {raw(R"({"type":"trash_result","id":"t","ok":false,"error":"busy"})"), encoded(sm::TrashResult{.requestId = "t"})},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_FALSE(c.trashError());
         EXPECT_TRUE(has(log, "[" + c.tag() + "] esvaziar o Lixo · busy"));
         EXPECT_TRUE(has(log, "[" + c.tag() + "] esvaziar o Lixo · feito"));
       }},
      {"items_trashed with one item",
       {encoded(sm::ItemsTrashed{.requestId = "x", .failed = {"a.txt"}})},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_EQ(c.trashError(), std::optional<std::string>("a.txt did not move to the Trash."));
         EXPECT_TRUE(has(log, "[" + c.tag() + "] para o Lixo · falhou: a.txt"));
       }},
      {"items_trashed with two items, then none",
       {encoded(sm::ItemsTrashed{.requestId = "x", .failed = {"a", "b"}})},
       [](MirrorClient& c, const Texts&) {
         EXPECT_EQ(c.trashError(), std::optional<std::string>("2 items did not move to the Trash: a, b."));
       }},
      {"items_trashed with none clears",
       {encoded(sm::ItemsTrashed{.requestId = "x", .failed = {"a"}}), encoded(sm::ItemsTrashed{.requestId = "x"})},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_FALSE(c.trashError());
         EXPECT_TRUE(has(log, "[" + c.tag() + "] para o Lixo · feito"));
       }},
      {"file_panel_closed for another panel keeps the prompt; for its own clears it",
       {raw(R"({"type":"file_panel","panel":3,"kind":"open","verb":"Open"})"), encoded(sm::FilePanelClosed{.panel = 4})},
       [](MirrorClient& c, const Texts&) { EXPECT_EQ(c.filePanel()->panel, 3); }},
      {"a malformed file_panel keeps the held prompt",
       {raw(R"({"type":"file_panel","panel":3})"), raw(R"({"type":"file_panel","panel":"x"})"),
        encoded(sm::FilePanelClosed{.panel = 3})},
       [](MirrorClient& c, const Texts&) { EXPECT_FALSE(c.filePanel()); }},
      {"file_progress notes the percent by path",
       {encoded(sm::FileProgress{.requestId = "p", .path = "/a", .percent = 42.5})},
       [](MirrorClient& c, const Texts&) { EXPECT_EQ(c.downloads().at("/a"), 42.5); }},
      {"clipboard takes the Mac's count and never logs the text",
       {encoded(sm::Clipboard{.count = 7, .text = "hunter2-secret"})},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_TRUE(c.macClipboard());
         for (const auto& l : log) EXPECT_EQ(l.find("hunter2"), std::string::npos) << l;
       }},
  };
  run(table);
}

TEST_F(MirrorClientFamilies, AnswersReachTheTableWaitingForThem) {
  std::vector<std::string> seen;
  auto& find = MirrorClientProbe::findChannel(*client);
  find.folders.wait("f1", [&](auto r) { seen.push_back(std::holds_alternative<FindPage>(r) ? "folder" : "folder-err"); });
  find.thumbnails.wait("t1", [&](auto r) {
    seen.push_back(std::holds_alternative<std::map<std::string, std::string>>(r) ? "thumbs" : "thumbs-err");
  });
  find.operations.wait("o1", [&](auto r) { seen.push_back(std::get<0>(r).value_or("none")); });
  find.fileCopies.wait("copy-files-1", [&](auto r) { seen.push_back("copies " + std::to_string(std::get<0>(r))); });
  find.filePuts.wait("u1", [&](auto r) { seen.push_back("put " + std::to_string(std::get<0>(r).next)); });
  find.ejects.wait("e1", [&](auto r) {
    seen.push_back(std::holds_alternative<FindError>(r) ? "eject refused: " + std::get<1>(r).reason : "ejected");
  });
  find.itemInfos.wait("i1", [&](auto r) { seen.push_back("item " + std::get<0>(r).name); });
  MirrorClientProbe::shelfReplies(*client).wait("s1", [&](auto r) {
    seen.push_back(std::holds_alternative<AgentFileError>(r) ? "shelf: " + std::get<1>(r).reason : "card");
  });
  MirrorClientProbe::filePanelReplies(*client).wait("p1", [&](auto r) {
    seen.push_back(std::get<0>(r).kind == FilePanelOutcome::Kind::done ? "panel done" : "panel " + std::get<0>(r).text);
  });

  deliver(json::serialize(json::object{{"type", "folder"}, {"id", "nobody"}, {"ok", true}, {"path", "/"},
                                       {"icons", {{"com.a", mirrorclienttest::jpegText(9)}, {"bad", "QQ=="}}}}));
  deliver(raw(R"({"type":"folder","id":"f1","ok":true,"path":"/f","items":[]})"));
  deliver(encoded(sm::Thumbnails{.requestId = "t1", .items = {{"/a", "QQ=="}}}));
  deliver(encoded(sm::FileResult{.requestId = "o1", .path = "/new"}));
  deliver(encoded(sm::ClipboardResult{.requestId = "copy-files-1", .count = 3}));
  deliver(encoded(sm::ClipboardResult{.requestId = "c9", .text = "x"}));
  deliver(encoded(sm::FilePutResult{.requestId = "u1", .next = 4096}));
  deliver(encoded(sm::EjectResult{.requestId = "e1", .error = "in use"}));
  deliver(raw(R"({"type":"item_info","id":"i1","ok":true,"item":{"name":"a.txt","path":"/a.txt","kind":"file"}})"));
  deliver(raw(R"({"type":"shelved","id":"s1","ok":true})"));
  deliver(encoded(sm::FilePanelResult{.requestId = "p1", .panel = 6}));
  EXPECT_EQ(seen, (std::vector<std::string>{"folder", "thumbs", "/new", "copies 3", "put 4096", "eject refused: in use",
                                            "item a.txt", "shelf: The Mac could not send the file.", "panel done"}));
  // The icons of a listing nobody waits for are still kept; the copy answer
  // went only to the browser.
  EXPECT_TRUE(find.icon("com.a"));
  EXPECT_FALSE(find.icon("bad"));
}

TEST_F(MirrorClientFamilies, PromptMenuInputAndControlMessages) {
  auto dialog = [](int64_t id, const char* title) {
    return json::serialize(json::object{{"type", "system_dialog"}, {"id", id}, {"title", title}, {"message", "m"},
                                        {"buttons", json::array{json::object{{"index", 0}, {"title", "OK"}, {"default", true}}}}});
  };
  std::vector<Sequence> table = {
      {"system_prompt_gone for an id held only as a dialog removes the dialog and forgets its answer",
       {dialog(5, "Save?"), raw(R"({"type":"system_prompt_gone","id":5})")},
       [](MirrorClient& c, const Texts&) {
         EXPECT_TRUE(c.systemDialogs().empty());
         EXPECT_FALSE(MirrorClientProbe::dialogAnswered(c, 5));
         EXPECT_FALSE(c.promptsAsWindows().count(5));
       }},
      {"a dialog sent again replaces the card and forgets its answer",
       {dialog(5, "Save?"), dialog(5, "Save now?"), dialog(6, "Other")},
       [](MirrorClient& c, const Texts&) {
         ASSERT_EQ(c.systemDialogs().size(), 2u);
         EXPECT_EQ(c.systemDialogs()[0].title, "Save now?");
         EXPECT_EQ(c.systemDialogs()[0].choices, (std::vector<SystemDialogChoice>{{0, "OK", true}}));
       }},
      {"context_menu_gone for another id keeps the menu; for its id closes it",
       {raw(R"({"type":"context_menu","id":3,"tab":1,"x":0.4,"y":0.5,"items":[{"title":"Copy"}]})"),
        encoded(sm::ContextMenuGone{.id = 9})},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_EQ(c.contextMenu()->id, 3);
         EXPECT_FALSE(has(log, "menu de contexto · fechou no Mac"));
       }},
      {"context_menu_gone for the shown menu",
       {raw(R"({"type":"context_menu","id":3,"tab":1,"x":0,"y":1,"items":[{"title":"Copy"}]})"),
        encoded(sm::ContextMenuGone{.id = 3})},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_FALSE(c.contextMenu());
         EXPECT_TRUE(has(log, "menu de contexto · fechou no Mac"));
       }},
      {"precision_analysis for another tab is dropped",
       {raw(R"({"type":"precision_analysis","id":1,"tab":8,"outcome":"tap","reason":"sure","ms":3,"confidence":1,"required":0.9,"displayScale":2,"items":[]})")},
       [](MirrorClient& c, const Texts&) { EXPECT_FALSE(c.precisionAnalysis()); }},
      {"precision_analysis for the shown tab is kept; precision_gone for another offer keeps the offer",
       {raw(R"({"type":"precision_analysis","id":1,"tab":-1,"outcome":"tap","reason":"sure","ms":3,"confidence":1,"required":0.9,"displayScale":2,"items":[]})"),
        encoded(sm::Meta{.tab = -1, .width = 6, .height = 4}),
        raw(R"({"type":"precision_offer","id":7,"tab":-1,"x":0.5,"y":0.5,"region":{"x":0.4,"y":0.4,"w":0.2,"h":0.2},"streamWidth":6,"streamHeight":4})"),
        encoded(sm::PrecisionGone{.id = 6})},
       [](MirrorClient& c, const Texts&) {
         EXPECT_TRUE(c.precisionAnalysis());
         EXPECT_EQ(c.precisionOffer()->id, 7);
       }},
      {"precision_gone for the held offer clears it",
       {encoded(sm::Meta{.tab = -1, .width = 6, .height = 4}),
        raw(R"({"type":"precision_offer","id":7,"tab":-1,"x":0.5,"y":0.5,"region":{"x":0.4,"y":0.4,"w":0.2,"h":0.2},"streamWidth":6,"streamHeight":4})"),
        encoded(sm::PrecisionGone{.id = 7})},
       [](MirrorClient& c, const Texts&) { EXPECT_FALSE(c.precisionOffer()); }},
      {"lock_state without keys is all false",
       {encoded(sm::LockState{.locked = true, .canUnlock = true}), raw(R"({"type":"lock_state"})")},
       [](MirrorClient& c, const Texts&) {
         EXPECT_FALSE(c.locked());
         EXPECT_FALSE(c.canUnlock());
       }},
      {"stay_awake_state without a boolean keeps the value",
       {encoded(sm::StayAwake{.on = true}), raw(R"({"type":"stay_awake_state","on":1})")},
       [](MirrorClient& c, const Texts&) { EXPECT_EQ(c.macStaysAwake(), std::optional<bool>(true)); }},
      {"control_result false with an error",
       {raw(R"({"type":"control_result","id":"c","ok":false,"error":"Wi-Fi is off"})")},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_EQ(c.controlError(), std::optional<std::string>("Wi-Fi is off"));
         EXPECT_TRUE(has(log, "[" + c.tag() + "] controle · Wi-Fi is off"));
       }},
      {"control_result true clears the error",
       {raw(R"({"type":"control_result","id":"c","ok":false})"), encoded(sm::ControlResult{.requestId = "c"})},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_FALSE(c.controlError());
         EXPECT_TRUE(has(log, "[" + c.tag() + "] controle · The Mac did not take the control."));
         EXPECT_TRUE(has(log, "[" + c.tag() + "] controle · feito"));
       }},
      {"focus without a followed caret clears a caret without selection",
       {raw(R"({"type":"text_caret","tab":1,"seq":3,"location":4,"length":0})"),
        encoded(sm::Focus{.tab = 1, .editable = true, .role = "AXTextField"})},
       [](MirrorClient& c, const Texts&) {
         EXPECT_FALSE(c.textCaret());
         EXPECT_EQ(c.focusEvent(), (FocusEvent{1, true, "AXTextField", 1, std::nullopt}));
       }},
      {"focus keeps a caret with a selection; unreadable focus clears the event",
       {raw(R"({"type":"text_caret","tab":-1,"seq":3,"location":4,"length":2,"start":{"x":0.1,"y":0.2,"h":0.05},)"
            R"("end":{"x":0.3,"y":0.2,"h":0.05}})"),
        encoded(sm::Focus{.tab = 1, .editable = true, .role = "AXTextField"}), raw(R"({"type":"focus","tab":1})")},
       [](MirrorClient& c, const Texts&) {
         EXPECT_TRUE(c.textCaret());
         EXPECT_FALSE(c.focusEvent());
       }},
      {"an older caret answer does not replace a newer one",
       {raw(R"({"type":"text_caret","tab":-1,"seq":5,"length":1,"start":{"x":0,"y":0,"h":1},"end":{"x":0,"y":0,"h":1}})"),
        raw(R"({"type":"text_caret","tab":-1,"seq":4,"length":1,"start":{"x":0,"y":0,"h":1},"end":{"x":0,"y":0,"h":1}})")},
       [](MirrorClient& c, const Texts&) { EXPECT_EQ(c.textCaret()->seq, 5); }},
      {"native_apps logs the switched-off apps sorted (the withdrawn ones always among them); the same set again logs nothing",
       {encoded(sm::NativeApps{{"terminal", "find"}}), encoded(sm::NativeApps{{"find", "terminal"}})},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_FALSE(c.nativeApps().allows(GatedNative::find));
         EXPECT_EQ(std::count(log.begin(), log.end(), "apps nativos · desligados: find, ridirir, rodazi, terminal"), 1);
       }},
      {"host services: lid awake, microphone install and the host's update",
       {raw(R"({"type":"lid_awake_state","on":true,"helper":"ready","active":false})"),
        raw(R"({"type":"mic_install_state","state":"installing"})"),
        raw(R"({"type":"host_update_state","state":"downloading","to":"2.1","progress":0.5})")},
       [](MirrorClient& c, const Texts&) {
         EXPECT_EQ(c.macLidAwake(), (LidAwakeInfo{true, "ready", false, std::nullopt}));
         EXPECT_TRUE(c.micInstall()->isRunning());
         EXPECT_TRUE(c.hostUpdate()->isUnderway());
       }},
      {"selection_tap that cannot be read clears it",
       {encoded(sm::SelectionTap{.tab = 1, .seq = 2, .x = 3, .y = 4}), raw(R"({"type":"selection_tap"})")},
       [](MirrorClient& c, const Texts&) { EXPECT_FALSE(c.selectionTap()); }},
  };
  run(table);
}

TEST_F(MirrorClientFamilies, APromptEqualToTheHeldOneAnnouncesNothing) {
  deliver(R"({"type":"system_prompt","id":1,"title":"Allow?","width":300,"height":200})");
  deliver(R"({"type":"system_prompt","id":2,"width":300,"height":200})");
  ASSERT_EQ(client->systemPrompts().size(), 2u);
  AnnouncementCounter counter(*client);
  deliver(R"({"type":"system_prompt","id":2,"width":300,"height":200})");
  EXPECT_TRUE(counter.changed.empty());
  // A prompt that changes keeps its place.
  deliver(R"({"type":"system_prompt","id":1,"title":"Allow now?","width":300,"height":200})");
  EXPECT_EQ(counter.changed, (std::vector<std::string>{"systemPrompts"}));
  EXPECT_EQ(client->systemPrompts()[0].title, "Allow now?");
  EXPECT_EQ(client->systemPrompts()[1].id, 2);
}

TEST_F(MirrorClientFamilies, CursorShapeIsTextOnlyForTheTextWord) {
  for (const char* m : {R"({"type":"cursor_shape","shape":"arrow"})", R"({"type":"cursor_shape","shape":"ibeam"})",
                        R"({"type":"cursor_shape","shape":1})", R"({"type":"cursor_shape"})"}) {
    deliver(R"({"type":"cursor_shape","shape":"text"})");
    ASSERT_EQ(client->cursorShape(), MacCursorShape::text);
    deliver(m);
    EXPECT_EQ(client->cursorShape(), MacCursorShape::arrow) << m;
  }
}

TEST_F(MirrorClientFamilies, TheLongPressMenuWaitEndsOnlyForItsTabWhileWaiting) {
  using P = HoldMenuWait::Phase;
  struct Row {
    P phase;
    int64_t messageTab;
    bool cleared;
  };
  for (auto [phase, tab, cleared] : {Row{P::waiting, 2, true}, Row{P::mac, 2, false}, Row{P::fallback, 2, false},
                                     Row{P::waiting, 3, false}}) {
    client->holdMenuWait(HoldMenuWait{2, corvane::HostClock::wallNow(), phase, 0});
    deliver(encoded(sm::ContextMenuInVideo{.tab = tab}));
    EXPECT_EQ(!client->holdMenuWait().has_value(), cleared) << int(phase) << " tab " << tab;
  }
}

TEST_F(MirrorClientFamilies, MenuAndPasswordAnswersCompleteTheirWaiters) {
  std::optional<MacMenuReply> menu;
  MirrorClientProbe::menuReplies(*client).wait("m1", std::chrono::seconds(6), {}, {}, [&](MacMenuReply r) { menu = r; });
  std::optional<UnlockSecretOutcome> unlock;
  MirrorClientProbe::waitUnlock(*client, "u1", [&](UnlockSecretOutcome o) { unlock = o; });
  deliver(R"({"type":"ax","id":"m1","ok":true,"action":"pressed","app":"Notes"})");
  deliver(R"({"type":"unlock_secret_result","id":"u1","ok":false,"error":"too_many_tries","retryIn":30})");
  ASSERT_TRUE(menu);
  EXPECT_EQ(*menu, MacMenuReply::done());
  ASSERT_TRUE(unlock);
  EXPECT_EQ(*unlock, (UnlockSecretOutcome{UnlockSecretOutcome::Kind::tooManyTries, 30}));
  auto lines = clientLog();
  EXPECT_TRUE(has(lines, "[" + client->tag() + "] senha do desbloqueio · resposta do Mac · tooManyTries · 30 s"));
  // An answer without a text id does nothing, not even a log line.
  auto before = clientLog().size();
  deliver(R"({"type":"unlock_secret_result","id":2,"ok":true})");
  EXPECT_EQ(clientLog().size(), before);
}

TEST_F(MirrorClientFamilies, AssistantVoiceCodingAndTerminalMessages) {
  corvane::AgentWindowInfo w{.tab = 4, .windowId = 40, .app = "Notes", .title = "n", .width = 10, .height = 20};
  std::vector<Sequence> table = {
      {"ridirir with an id only completes a request; with kind setup updates the progress",
       {raw(R"({"type":"ridirir","id":"r1","ok":true,"kind":"setup","state":"ready"})"),
        raw(R"({"type":"ridirir","kind":"setup","state":"installing","stage":"npm"})")},
       [](MirrorClient& c, const Texts&) {
         EXPECT_EQ(c.ridirirProgress(), (RidirirSetup{RidirirSetup::Kind::installing, "npm"}));
       }},
      {"ridirir_changed without a session does nothing; two give consecutive serials",
       {raw(R"({"type":"ridirir_changed"})"), encoded(sm::RidirirChanged{"s"}), encoded(sm::RidirirChanged{"s"})},
       [](MirrorClient& c, const Texts&) { EXPECT_EQ(c.ridirirChange(), (RidirirChange{"s", 2})); }},
      {"agent_holding without windows empties the set",
       {encoded(sm::AgentHolding{{5}}), raw(R"({"type":"agent_holding"})")},
       [](MirrorClient& c, const Texts&) { EXPECT_TRUE(c.rodaziHoldingWindowIds().empty()); }},
      {"voice_moved without device names another device",
       {raw(R"({"type":"voice_moved"})")},
       [](MirrorClient& c, const Texts&) { EXPECT_EQ(c.voiceMove(), (VoiceMove{"another device", 1})); }},
      {"local_yield without an integer changes nothing",
       {encoded(sm::LocalYield{.seconds = 5}), raw(R"({"type":"local_yield","seconds":"5"})")},
       [](MirrorClient& c, const Texts&) { EXPECT_EQ(c.localYield(), (LocalYield{5, 1})); }},
      {"three agent_pointer, the second unreadable, raise the serial by three",
       {encoded(sm::AgentPointer{.tab = 1, .x = 1, .y = 2}), raw(R"({"type":"agent_pointer","tab":1})"),
        encoded(sm::AgentPointer{.tab = 2, .x = 3, .y = 4, .glideMs = 120})},
       [](MirrorClient& c, const Texts&) {
         EXPECT_EQ(MirrorClientProbe::agentPointerSerial(c), 3);
         EXPECT_EQ(c.agentPointers().at(1).serial, 1);
         EXPECT_EQ(c.agentPointers().at(2).serial, 3);
         EXPECT_EQ(c.agentPointers().at(2).glideMs, 120);
       }},
      {"conversation lists land in the history",
       {raw(R"({"type":"agent_conversations","conversations":[{"id":"a","startedAt":"2025-03-01T09:30:00Z"}]})"),
        raw(R"({"type":"agent_conversation","id":"a","lines":[{"text":"hi","at":"2025-03-01T09:30:00Z"}]})")},
       [](MirrorClient& c, const Texts&) {
         EXPECT_TRUE(c.conversationHistory().isLoaded);
         EXPECT_EQ(c.conversationHistory().list.size(), 1u);
         EXPECT_EQ(c.conversationHistory().opened.at("a").size(), 1u);
       }},
      {"a widget credential's token never reaches the log",
       {raw(R"({"type":"widget_credential","id":"w","token":"wtok-SECRET-123","cloud":"https://c"})"),
        raw(R"({"type":"widget_credential","id":"w","error":"no account"})")},
       [](MirrorClient& c, const Texts& log) {
         EXPECT_TRUE(has(log, "[" + c.tag() + "] widget · o Mac não deu a credencial · resposta sem token"));
         EXPECT_TRUE(has(log, "[" + c.tag() + "] widget · o Mac não deu a credencial · no account"));
         for (const auto& l : log) EXPECT_EQ(l.find("SECRET"), std::string::npos) << l;
       }},
      {"rodazi_setup stores the state and logs the account, the install word and the stage when there is one",
       {raw(R"({"type":"rodazi_setup","account":false,"rodazi":"installing","stage":"npm","cloud":"","mac":"M"})"),
        raw(R"({"type":"rodazi_setup","account":true,"rodazi":"ready","cloud":"","mac":"M"})")},
       [](MirrorClient& c, const Texts& log) {
         ASSERT_TRUE(c.rodaziSetup());
         EXPECT_TRUE(c.rodaziSetup()->account);
         EXPECT_TRUE(has(log, "rodazi · setup · conta false · installing · npm"));
         EXPECT_TRUE(has(log, "rodazi · setup · conta true · ready"));
       }},
      {"an invalid voiceprint from the Mac is ignored with its line once the Mac's account is known",
       {raw(R"({"type":"voiceprint","print":"bad"})"),
        raw(R"({"type":"rodazi_setup","account":true,"rodazi":"ready","cloud":"https://c.example","mac":"M","accountId":"acct"})")},
       [](MirrorClient&, const Texts& log) { EXPECT_TRUE(has(log, "voz · o Mac mandou uma impressão inválida · ignorada")); }},
  };
  run(table);

  // agent_windows: an equal list keeps thumbnails and pointers; a new one drops tabs neither open nor listed.
  client = MirrorClient::make(main, ConnectionRole::main);
  deliver(encoded(sm::AgentWindows{{w}}));
  auto image = std::make_shared<const DecodedImage>();
  MirrorClientProbe::setThumbnails(*client, {{4, image}, {7, image}, {9, image}});
  MirrorTab open;
  open.id = 7;
  MirrorClientProbe::setTabs(*client, {open});
  deliver(encoded(sm::AgentPointer{.tab = 9, .x = 1, .y = 1}));
  deliver(encoded(sm::AgentWindows{{w}}));
  EXPECT_EQ(client->thumbnails().size(), 3u);
  EXPECT_EQ(client->agentPointers().size(), 1u);
  w.windowId = 41;
  deliver(encoded(sm::AgentWindows{{w}}));
  EXPECT_EQ(client->thumbnails().size(), 2u);
  EXPECT_FALSE(client->thumbnails().count(9));
  EXPECT_TRUE(client->agentPointers().empty());
}

TEST_F(MirrorClientFamilies, TerminalAndCodingEventsReachTheirCallbacks) {
  // Without a callback the event is read and dropped.
  deliver(R"({"type":"terminal","kind":"exited","session":"s"})");
  std::vector<std::string> events;
  client->terminalEvents([&](const TerminalHostEvent& e) { events.push_back("terminal " + std::string(e.kind())); });
  client->ridirirEvents([&](const RidirirEvent& e) {
    const auto* delta = e.as<RidirirEvent::Delta>();
    events.push_back(delta ? "ridirir delta " + delta->text : std::string("ridirir other"));
  });
  deliver(R"({"type":"terminal","kind":"exited","session":"s"})");
  deliver(R"({"type":"terminal","kind":"nonsense"})");
  deliver(R"({"type":"ridirir_event","kind":"delta","session":"s","text":"x"})");
  deliver(R"({"type":"ridirir_event","kind":"unknown"})");
  EXPECT_EQ(events, (std::vector<std::string>{"terminal exited", "ridirir delta x"}));
  deliver(R"({"type":"terminal_state","on":true})");
  EXPECT_EQ(client->terminalState(), TerminalHostState::on);
}

