#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Records/HeavyId.h"
#include "CorvaneCore/Records/WireJson.h"
#include "../JsonTestObjects.h"

using namespace corvane;
using boost::json::object;

namespace {
using test::obj;

// Encoded bytes parsed back strictly (valid UTF-8, one object, no trailing bytes).
object sent(const ServerMessage& m) {
  auto bytes = m.encode();
  EXPECT_TRUE(bytes) << m.type();
  if (!bytes) return {};
  boost::json::error_code ec;
  auto v = boost::json::parse(*bytes, ec);
  EXPECT_FALSE(ec) << *bytes;
  EXPECT_EQ(bytes->find(": "), std::string::npos) << "not compact: " << *bytes;
  return v.is_object() ? v.as_object() : object{};
}

bool hasNull(const boost::json::value& v) {
  if (v.is_null()) return true;
  if (v.is_array())
    for (const auto& e : v.as_array())
      if (hasNull(e)) return true;
  if (v.is_object())
    for (const auto& kv : v.as_object())
      if (hasNull(kv.value())) return true;
  return false;
}

template <std::size_t... I>
void forEveryKind(std::index_sequence<I...>, auto&& fn) {
  (fn(ServerMessage(ServerMessageKind::Alternative<I>{}), I), ...);
}
}  // namespace

TEST(ServerMessage, EveryKindWritesItsTypeAndNoNull) {
  ASSERT_EQ(ServerMessage::kindCount, 105u);
  std::set<std::string_view> types, names;
  forEveryKind(std::make_index_sequence<ServerMessage::kindCount>{}, [&](const ServerMessage& m, std::size_t i) {
    types.insert(m.type());
    names.insert(m.kindName());
    auto o = sent(m);
    EXPECT_FALSE(hasNull(o)) << m.type();
    // Kinds whose whole object comes from another record writer are written
    // unchanged; an empty record gives an empty object.
    if (!o.empty()) {
      EXPECT_EQ(o.at("type").as_string(), m.type()) << "kind #" << i;
    }
  });
  EXPECT_EQ(types.size(), 95u);  // several kinds share a "type"
  EXPECT_EQ(names.size(), 105u);
  EXPECT_EQ(ServerMessage(sm::AuthOk{}).kindName(), "authOk");
  EXPECT_EQ(ServerMessage(sm::DeskSame{}).kindName(), "deskSame");
  EXPECT_EQ(ServerMessage(sm::ContextMenuInVideo{}).kindName(), "contextMenuInVideo");
  EXPECT_EQ(ServerMessage(sm::PairOk{}).kindName(), "pairOk");
}

TEST(ServerMessage, SessionAndPairingFamily) {
  EXPECT_EQ(sent(sm::AuthOk{.hostName = "Ana's Mac", .agent = false}),
            obj(R"({"type":"auth_ok","name":"Ana's Mac","agent":false})"));
  EXPECT_EQ(sent(sm::AuthOk{.hostName = "M", .agent = true, .family = "MacBook Pro", .version = "1.4.2",
                            .terminal = false, .iroh = obj(R"({"node":"n1"})"), .scaleBase = 1512,
                            .macProof = "cHJvb2Y=", .challenge = "Y2g=", .capabilities = {"mic_input", "terminal"}}),
            obj(R"({"type":"auth_ok","name":"M","agent":true,"family":"MacBook Pro","version":"1.4.2","terminal":false,
                    "iroh":{"node":"n1"},"scaleBase":1512,"macProof":"cHJvb2Y=","challenge":"Y2g=",
                    "capabilities":["mic_input","terminal"]})"));

  EXPECT_EQ(sent(sm::Error{std::string(sm::Error::badToken)}), obj(R"({"type":"error","message":"token inválido"})"));
  EXPECT_EQ(sent(sm::Error{std::string(sm::Error::accountRequired)}).at("message"), "account_required");

  auto challenge = sent(sm::PairChallenge{sm::Bytes(16, 0xAB), sm::Bytes(32, 0x01)});
  auto nonce = std::string(challenge.at("nonce").as_string());
  auto proof = std::string(challenge.at("proof").as_string());
  EXPECT_EQ(nonce.size(), 24u);
  EXPECT_EQ(nonce.substr(22), "==");
  EXPECT_EQ(proof.size(), 44u);
  EXPECT_EQ(proof.back(), '=');
  EXPECT_EQ(proof[42] == '=', false);

  EXPECT_EQ(sent(sm::PairRefused{"expired"}), obj(R"({"type":"pair_refused","reason":"expired"})"));
  EXPECT_EQ(sent(sm::PairOk{"tok", {}, 7420, "AB:CD", "Mac"}),
            obj(R"({"type":"pair_ok","token":"tok","host":"","hosts":[],"port":7420,"fp":"AB:CD","name":"Mac"})"));
  EXPECT_EQ(sent(sm::PairOk{"tok", {"10.0.0.2", "mac.local"}, 1, "f", "n"}).at("host"), "10.0.0.2");

  EXPECT_EQ(sent(sm::MacTaken{std::string(sm::MacTaken::unnamedDevice)}),
            obj(R"({"type":"mac_taken","device":"dispositivo"})"));
  EXPECT_EQ(sent(sm::OwnerPresence{true}), obj(R"({"type":"owner_presence","away":true})"));
  EXPECT_EQ(sent(sm::LocalYield{3}), obj(R"({"type":"local_yield","seconds":3})"));
  EXPECT_EQ(sent(sm::LocalMirroring{false}), obj(R"({"type":"local_mirroring","active":false})"));
}

TEST(ServerMessage, TabWindowAndStreamFamily) {
  EXPECT_EQ(sent(sm::Meta{.tab = 1, .width = 1280, .height = 800}),
            obj(R"({"type":"meta","tab":1,"width":1280,"height":800})"));
  for (int64_t w : {0, -5}) EXPECT_FALSE(sent(sm::Meta{.tab = 1, .macWidth = w}).contains("macWidth")) << w;
  EXPECT_EQ(sent(sm::Meta{.tab = 1, .width = 2, .height = 3, .viewport = 17, .macWidth = 1440}),
            obj(R"({"type":"meta","tab":1,"width":2,"height":3,"viewport":17,"macWidth":1440})"));

  EXPECT_EQ(sent(sm::Tabs{}), obj(R"({"type":"tabs","active":-1,"items":[],"mirrored":[],"rodazi":[]})"));
  TabInfo tab{.id = 3, .app = "Notes", .title = "T", .width = 10, .height = 20, .windowId = 55, .pid = 0};
  auto tabs = sent(sm::Tabs{3, {tab}, {55}, {55}});
  EXPECT_EQ(tabs.at("items").as_array()[0].as_object(), tab.json());
  EXPECT_FALSE(tabs.at("items").as_array()[0].as_object().contains("pid"));

  WindowInfo win{9, "Finder", "Docs", 100, 200, 33, 0, 0, "com.example.finder"};
  EXPECT_EQ(sent(sm::Windows{{win}}).at("items").as_array()[0].as_object().size(), 8u);
  AppInfo app{"com.a", "A", 1, {{1, "w", true}}, std::nullopt};
  EXPECT_FALSE(sent(sm::Apps{{app}, ""}).contains("appearance"));
  auto apps = sent(sm::Apps{{app}, "dark"});
  EXPECT_EQ(apps.at("appearance"), "dark");
  EXPECT_TRUE(apps.at("items").as_array()[0].as_object().at("windows").as_array()[0].as_object().contains("minimized"));
  auto installed = sent(sm::Installed{{app}, "light"});
  EXPECT_FALSE(installed.at("items").as_array()[0].as_object().at("windows").as_array()[0].as_object().contains("minimized"));

  EXPECT_EQ(sent(sm::Focus{2, true, "AXTextField", std::nullopt}),
            obj(R"({"type":"focus","tab":2,"editable":true,"role":"AXTextField"})"));
  EXPECT_EQ(sent(sm::Focus{2, false, "AXButton", true}).at("touched"), true);
  EXPECT_EQ(sent(sm::SelectionTap{2, 8, 10.5, 20.25}),
            obj(R"({"type":"selection_tap","tab":2,"seq":8,"x":10.5,"y":20.25})"));
  EXPECT_EQ(sent(sm::TabBusy{55, "iPad"}), obj(R"({"type":"tab_busy","windowId":55,"device":"iPad"})"));
  EXPECT_EQ(sent(sm::WindowShotFailed{55, 4, "gone"}),
            obj(R"({"type":"window_shot_failed","windowId":55,"seq":4,"reason":"gone"})"));
  EXPECT_EQ(sent(sm::OpenFailed{"r1", "no window", std::nullopt, 55}),
            obj(R"({"type":"open_failed","id":"r1","reason":"no window","windowId":55})"));
  EXPECT_EQ(sent(sm::SystemPromptGone{12}), obj(R"({"type":"system_prompt_gone","id":12})"));
  EXPECT_EQ(sent(sm::AppOpening{"Mail", "com.mail", false, 900}),
            obj(R"({"type":"app_opening","name":"Mail","bundleId":"com.mail"})"));
  EXPECT_EQ(sent(sm::AppOpening{"Mail", std::nullopt, true, 900}), obj(R"({"type":"app_opening","name":"Mail","done":true})"));
  EXPECT_EQ(sent(sm::DesktopShape{true}), obj(R"({"type":"desktop_shape","on":true})"));

  // A record writer's whole object goes out unchanged.
  auto offer = obj(R"({"type":"precision_offer","id":4,"tab":1,"x":1.5})");
  EXPECT_EQ(sent(sm::PrecisionOffer{offer}), offer);
  auto prompt = obj(R"({"type":"system_prompt","id":2,"title":"Allow?"})");
  EXPECT_EQ(sent(sm::SystemPrompt{prompt}), prompt);
}

TEST(ServerMessage, FileDeskAndClipboardFamily) {
  DeskInfo desk{true, {DeskItemInfo{"a", "/a", DeskItemInfo::Kind::file}}, {}};
  auto d1 = sent(sm::Desk{desk});
  EXPECT_EQ(d1.at("id").as_string(), *HeavyId::desk(desk));
  EXPECT_EQ(d1.at("id").as_string().size(), 16u);
  EXPECT_EQ(d1.at("stacks"), true);
  EXPECT_EQ(d1.at("apps"), boost::json::array{});
  EXPECT_EQ(sent(sm::Desk{desk}).at("id"), d1.at("id"));
  desk.items[0].cloud = true;
  EXPECT_NE(sent(sm::Desk{desk}).at("id"), d1.at("id"));
  EXPECT_EQ(sent(sm::DeskSame{"0123456789abcdef"}), obj(R"({"type":"desk","same":true,"id":"0123456789abcdef"})"));
  EXPECT_EQ(sent(sm::Wallpaper{"jpegtext"}).at("id").as_string(), HeavyId::ofText("jpegtext"));
  EXPECT_EQ(sent(sm::DockOrder{{"com.a", "com.b"}}), obj(R"({"type":"dock_order","order":["com.a","com.b"]})"));

  EXPECT_EQ(sent(sm::File{"f1", "empty.txt", "text/plain", {}}),
            obj(R"({"type":"file","id":"f1","ok":true,"name":"empty.txt","mime":"text/plain","size":0,"data":""})"));
  EXPECT_EQ(sent(sm::File{"f1", "a", "b", {'h', 'i'}}).at("data"), "aGk=");
  EXPECT_EQ(sent(sm::FilePart{"f2", "big.mov", "video/quicktime", 10'000'000, 65536, {1, 2, 3}}),
            obj(R"({"type":"file","id":"f2","ok":true,"name":"big.mov","mime":"video/quicktime","size":10000000,
                    "offset":65536,"data":"AQID"})"));
  EXPECT_EQ(sent(sm::FileError{"f1", "The file is too large."}),
            obj(R"({"type":"file","id":"f1","ok":false,"error":"The file is too large."})"));
  EXPECT_EQ(sent(sm::FilePartError{"f2", 65536, "Read failed."}),
            obj(R"({"type":"file","id":"f2","ok":false,"offset":65536,"error":"Read failed."})"));

  auto page = obj(R"({"type":"folder","id":"r","ok":true,"path":"/","items":[]})");
  EXPECT_EQ(sent(sm::Folder{page}), page);
  EXPECT_EQ(sent(sm::FolderError{"r", "No access."}), obj(R"({"type":"folder","id":"r","ok":false,"error":"No access."})"));
  EXPECT_EQ(sent(sm::Thumbnails{"t", {{"/a.png", "AAA="}}}),
            obj(R"({"type":"thumbnails","id":"t","items":{"/a.png":"AAA="}})"));
  EXPECT_EQ(sent(sm::ItemInfo{"i", obj(R"({"name":"a"})")}),
            obj(R"({"type":"item_info","id":"i","ok":true,"item":{"name":"a"}})"));

  EXPECT_EQ(sent(sm::FileResult{"o", "/b", std::nullopt}), obj(R"({"type":"file_result","id":"o","ok":true,"path":"/b"})"));
  EXPECT_EQ(sent(sm::FileResult{"o", std::nullopt, "Exists."}),
            obj(R"({"type":"file_result","id":"o","ok":false,"error":"Exists."})"));
  EXPECT_EQ(sent(sm::FileProgress{"o", "/b", 42.5}), obj(R"({"type":"file_progress","id":"o","path":"/b","percent":42.5})"));
  EXPECT_EQ(sent(sm::EjectResult{"e", std::nullopt}), obj(R"({"type":"eject_result","id":"e","ok":true})"));
  EXPECT_EQ(sent(sm::FilePutResult{"u", 4096, std::nullopt, std::nullopt}),
            obj(R"({"type":"file_put_result","id":"u","ok":true,"next":4096})"));
  EXPECT_EQ(sent(sm::Shelved{"s", obj(R"({"kind":"file"})"), std::nullopt}),
            obj(R"({"type":"shelved","id":"s","ok":true,"card":{"kind":"file"}})"));

  EXPECT_EQ(sent(sm::Trash{TrashInfo{2, "Trash"}}), (TrashInfo{2, "Trash"}.json()));
  EXPECT_EQ(sent(sm::TrashResult{"x", "Could not empty."}),
            obj(R"({"type":"trash_result","id":"x","ok":false,"error":"Could not empty."})"));
  EXPECT_EQ(sent(sm::ItemsTrashed{"y", {}}), obj(R"({"type":"items_trashed","id":"y","ok":true,"failed":[]})"));
  EXPECT_EQ(sent(sm::ItemsTrashed{"y", {"/p"}}), obj(R"({"type":"items_trashed","id":"y","ok":false,"failed":["/p"]})"));

  EXPECT_EQ(sent(sm::Clipboard{.count = 9, .text = "hi"}), obj(R"({"type":"clipboard","count":9,"text":"hi"})"));
  EXPECT_EQ(sent(sm::Clipboard{.count = 9, .initial = true, .item = obj(R"({"name":"a.png"})"), .remote = true}),
            obj(R"({"type":"clipboard","count":9,"initial":true,"item":{"name":"a.png"},"remote":true})"));
  EXPECT_EQ(sent(sm::ClipboardResult{"c", "t", std::nullopt, 4, std::nullopt}),
            obj(R"({"type":"clipboard_result","id":"c","ok":true,"text":"t","count":4})"));
  EXPECT_EQ(sent(sm::ClipboardPutResult{"p", 0, "text_too_long"}),
            obj(R"({"type":"clipboard_put_result","id":"p","next":0,"error":"text_too_long"})"));
  EXPECT_EQ(sent(sm::FilePanelClosed{3}), obj(R"({"type":"file_panel_closed","panel":3})"));
  EXPECT_EQ(sent(sm::FilePanelResult{"q", 3, std::nullopt, "Replace it?"}),
            obj(R"({"type":"file_panel_result","id":"q","ok":true,"panel":3,"question":"Replace it?"})"));
  EXPECT_EQ(sent(sm::FolderChanged{"/Users/o"}), obj(R"({"type":"folder_changed","path":"/Users/o"})"));
}

TEST(ServerMessage, MacStateFamily) {
  EXPECT_EQ(sent(sm::LockState{true, false}), obj(R"({"type":"lock_state","locked":true,"unlock":false})"));
  EXPECT_EQ(sent(sm::NativeApps{}), obj(R"({"type":"native_apps","off":[]})"));
  EXPECT_EQ(sent(sm::NativeApps{{"terminal", "files", "clipboard"}}),
            obj(R"({"type":"native_apps","off":["clipboard","files","terminal"]})"));
  EXPECT_EQ(sent(sm::Mic{true}), obj(R"({"type":"mic","live":true})"));
  EXPECT_EQ(sent(sm::StayAwake{false}), obj(R"({"type":"stay_awake_state","on":false})"));
  EXPECT_EQ(sent(sm::ControlResult{"k", std::nullopt}), obj(R"({"type":"control_result","id":"k","ok":true})"));
  EXPECT_EQ(sent(sm::ControlResult{"k", "Wi-Fi is off."}),
            obj(R"({"type":"control_result","id":"k","ok":false,"error":"Wi-Fi is off."})"));
  EXPECT_EQ(sent(sm::Permission{"screen", "opened"}), obj(R"({"type":"permission","kind":"screen","state":"opened"})"));
  EXPECT_EQ(sent(sm::Terminal{obj(R"({"type":"output","session":4,"kind":"exit"})")}),
            obj(R"({"type":"terminal","session":4,"kind":"exit"})"));
  auto update = obj(R"({"type":"host_update_state","phase":"idle"})");
  EXPECT_EQ(sent(sm::HostUpdate{update}), update);
  ControlCenterInfo cc;
  cc.dark = true;
  cc.sound = {true, 0.5, false, "Speakers"};
  EXPECT_EQ(sent(sm::ControlCenter{cc}), cc.json());
}

TEST(ServerMessage, AssistantFamily) {
  EXPECT_EQ(sent(sm::AgentHolding{{3, 4}}), obj(R"({"type":"agent_holding","windows":[3,4]})"));
  EXPECT_EQ(sent(sm::AgentWindows{{AgentWindowInfo{1, 2, "Zuro", "", 3, 4}}}),
            obj(R"({"type":"agent_windows","items":[{"tab":1,"windowId":2,"app":"Zuro","title":"","width":3,"height":4}]})"));
  EXPECT_EQ(sent(sm::AgentPointer{1, 2.5, 3, AgentPointerAction::drag, PointerFacingSide::left, 0}),
            obj(R"({"type":"agent_pointer","tab":1,"x":2.5,"y":3,"action":"drag","facing":"left"})"));
  EXPECT_EQ(sent(sm::AgentPointer{1, 2, 3, AgentPointerAction::click, PointerFacingSide::right, 250}).at("glide"), 250);

  EXPECT_EQ(sent(sm::AgentEvent{AgentEventKind::takenOver}), obj(R"({"type":"agent_event","kind":"taken_over"})"));
  EXPECT_EQ(sent(sm::AgentEvent{AgentEventKind::question, "Which?", std::nullopt, "q1", {"A", "B"}}),
            obj(R"({"type":"agent_event","kind":"question","text":"Which?","id":"q1","options":["A","B"]})"));
  EXPECT_EQ(sent(sm::AgentCard{obj(R"({"kind":"file","kind2":1})")}),
            obj(R"({"type":"agent_event","kind":"card","card":{"kind":"file","kind2":1}})"));
  EXPECT_EQ(sent(sm::AgentShareResult{"s", std::nullopt, "Nothing to share."}),
            obj(R"({"type":"agent_share","id":"s","ok":false,"error":"Nothing to share."})"));
  EXPECT_EQ(sent(sm::AgentOpenFileResult{"o", std::nullopt}), obj(R"({"type":"agent_open_file","id":"o","ok":true})"));
  EXPECT_EQ(sent(sm::AgentAnswer{"q1", "B"}), obj(R"({"type":"agent_answer","id":"q1","text":"B"})"));

  // Record bodies under the envelope's type and id, which win over the body's own.
  EXPECT_EQ(sent(sm::Personal{"p", obj(R"({"type":"x","id":"y","ok":true,"items":[]})")}),
            obj(R"({"type":"personal","id":"p","ok":true,"items":[]})"));
  EXPECT_EQ(sent(sm::Judge{"j", JudgeResult{JudgeResult::Failure{"no judge on this Mac"}}}),
            obj(R"({"type":"judge","id":"j","ok":false,"error":"no judge on this Mac"})"));
  auto granted = sent(sm::VoiceSession{"v", VoiceSessionResult{corvane::VoiceSession{"sec", 5, "m", "u", "alloy"}}});
  EXPECT_EQ(granted.size(), 7u);
  EXPECT_EQ(granted.at("clientSecret"), "sec");
  EXPECT_EQ(sent(sm::VoiceSession{"v", VoiceSessionResult{VoiceSessionResult::Failure{"Voice is not enabled on Wendrel"}}}),
            obj(R"({"type":"voice_session","id":"v","error":"Voice is not enabled on Wendrel"})"));
  EXPECT_EQ(sent(sm::WidgetCredential{"w", WidgetCredentialResult{WidgetCredentialResult::Failure{"Wendrel is out of reach"}}}),
            obj(R"({"type":"widget_credential","id":"w","error":"Wendrel is out of reach"})"));

  // History with its content id, equal to the one the sender compares held ids with.
  auto history = obj(R"({"type":"agent_history","entries":[{"text":"hi"}]})");
  auto h = sent(sm::AgentHistory{history, "ask", std::nullopt});
  EXPECT_EQ(h.at("id").as_string(), *HeavyId::history(history, "ask", std::nullopt));
  EXPECT_EQ(h.at("mode"), "ask");
  EXPECT_NE(sent(sm::AgentHistory{history, std::nullopt, std::nullopt}).at("id"), h.at("id"));
  EXPECT_EQ(sent(sm::AgentHistorySame{"abc", "free", "2026-12-15T23:57:54Z"}),
            obj(R"({"type":"agent_history","same":true,"id":"abc","mode":"free","freeUntil":"2026-12-15T23:57:54Z"})"));

  using namespace std::chrono;
  const auto t0 = system_clock::time_point(seconds(1'800'000'000));
  AgentConversationSummary summary{"c1", "Mail", t0, std::nullopt, 2, "…a mail…"};
  EXPECT_EQ(sent(sm::AgentConversations{{summary}, "mail", std::nullopt}),
            obj(R"({"type":"agent_conversations","conversations":[{"id":"c1","title":"Mail",)"
                R"("startedAt":"2027-01-15T08:00:00Z","messages":2,"active":true,"match":"…a mail…"}],"query":"mail"})"));
  std::vector<AgentConversationLine> lines{{"user", "hi", t0, false}, {"assistant", "hello", t0 + seconds(10), true}};
  EXPECT_EQ(sent(sm::AgentConversation{"c1", lines, {}}),
            obj(R"({"type":"agent_conversation","id":"c1","lines":[{"role":"user","text":"hi","at":"2027-01-15T08:00:00Z"},)"
                R"({"role":"assistant","text":"hello","at":"2027-01-15T08:00:10Z","thought":true}]})"));
  auto step = [](system_clock::time_point at) {
    return *AgentTurnItem::event(AgentEventKind::step, "s", std::nullopt, {}, at);
  };
  auto conv = sent(sm::AgentConversation{
      "c1", lines, {step(t0 - seconds(1)), step(t0 + seconds(5)), step(t0 + seconds(10)), step(t0 + seconds(99))}});
  const auto& items = conv.at("items").as_array();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], obj(R"({"kind":"step","at":"2027-01-15T07:59:59Z","after":0,"text":"s"})"));
  EXPECT_EQ(items[1].at("after"), 1);
  EXPECT_EQ(items[2].at("after"), 2);  // a line dated at the same moment is not later
  EXPECT_EQ(items[3].at("after"), 2);
  EXPECT_EQ(sent(sm::AgentConversationsChanged{{"c1"}, "Archive unreadable."}),
            obj(R"({"type":"agent_conversations_changed","ids":["c1"],"error":"Archive unreadable."})"));

  EXPECT_EQ(sent(sm::Voiceprint{}), obj(R"({"type":"voiceprint"})"));
  EXPECT_EQ(sent(sm::Voiceprint{obj(R"({"id":"vp"})")}), obj(R"({"type":"voiceprint","print":{"id":"vp"}})"));
  EXPECT_EQ(sent(sm::VoiceMoved{std::string(sm::VoiceMoved::unnamedDevice)}),
            obj(R"({"type":"voice_moved","device":"another device"})"));
}

TEST(ServerMessage, CodingSessionMerges) {
  EXPECT_EQ(sent(sm::Ridirir{"r", "list", R"({"type":"x","id":"y","ok":false,"sessions":[1]})"}),
            obj(R"({"type":"ridirir","id":"r","ok":true,"kind":"list","sessions":[1]})"));
  for (const char* bad : {"[1,2]", "not json", "", "\"text\"", "{\"a\":\"\xff\"}"}) {
    EXPECT_EQ(sent(sm::Ridirir{"r", "list", bad}), obj(R"({"type":"ridirir","id":"r","ok":true,"kind":"list"})")) << bad;
    EXPECT_EQ(sent(sm::RidirirEvent{"output", bad}), obj(R"({"type":"ridirir_event","kind":"output"})")) << bad;
  }
  EXPECT_EQ(sent(sm::RidirirEvent{"output", R"({"kind":"mine","text":"ok"})"}),
            obj(R"({"type":"ridirir_event","kind":"output","text":"ok"})"));
  EXPECT_EQ(sent(sm::RidirirError{"r", "Session ended."}),
            obj(R"({"type":"ridirir","id":"r","ok":false,"error":"Session ended."})"));
  EXPECT_EQ(sent(sm::RidirirSetup{obj(R"({"ok":false,"kind":"x","installed":true})"), std::nullopt}),
            obj(R"({"type":"ridirir","ok":true,"kind":"setup","installed":true})"));
  EXPECT_EQ(sent(sm::RidirirSetup{obj(R"({"id":"old"})"), "r9"}).at("id"), "r9");
  EXPECT_EQ(sent(sm::RidirirChanged{"s1"}), obj(R"({"type":"ridirir_changed","session":"s1"})"));
}

TEST(ServerMessage, UnwritableMessagesAreNotSent) {
  const double inf = std::numeric_limits<double>::infinity();
  const ServerMessage bad[] = {
      sm::SelectionTap{1, 1, std::nan(""), 0},
      sm::AgentPointer{1, inf, 0},
      sm::FileProgress{"p", "/a", -inf},
      sm::ControlCenter{ControlCenterInfo{.sound = {true, std::nan(""), false, std::nullopt}}},
      sm::Tabs{1, {TabInfo{.prompt = true, .closeAt = TabInfo::Point{inf, 0}}}, {}, {}},
      sm::Personal{"p", object{{"score", inf}}},
  };
  for (const auto& m : bad) {
    EXPECT_FALSE(m.encode()) << m.type();
    std::vector<std::string> lines;
    EXPECT_FALSE(encodeOrLog(m, [&](std::string_view l) { lines.emplace_back(l); }));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(m.type()), std::string::npos) << lines[0];
  }
  // The content-addressed desk has no id when its canonical form fails, and is not sent either.
  std::vector<std::string> lines;
  EXPECT_TRUE(encodeOrLog(sm::Meta{.tab = 1}, [&](std::string_view l) { lines.emplace_back(l); }));
  EXPECT_TRUE(lines.empty());
}

TEST(ServerMessage, RawBytesInTitlesAndNamesStayValidJson) {
  const std::string title = "Relat\xF3rio \xE2\x80\x94 final\xC3";
  auto windows = sent(sm::Windows{{WindowInfo{1, "App\xFF", title, 1, 1, 1, 0, 0, std::nullopt}}});
  const auto& item = windows.at("items").as_array()[0].as_object();
  EXPECT_EQ(item.at("title"), "Relat\xEF\xBF\xBDrio \xE2\x80\x94 final\xEF\xBF\xBD");
  EXPECT_EQ(item.at("app"), "App\xEF\xBF\xBD");
  auto trashed = sent(sm::ItemsTrashed{"t", {"/Users/o/caf\xE9.txt"}});
  EXPECT_EQ(trashed.at("failed").as_array()[0], "/Users/o/caf\xEF\xBF\xBD.txt");
}

// The hot kinds are written straight to bytes; they must say exactly what the
// object form says.
TEST(ServerMessage, DirectWritingMatchesTheObjectForm) {
  TabInfo full;
  full.id = 7;
  full.app = "Pr\xC3\xA9via \"quoted\"\n";
  full.title = "caf\xE9";  // raw Latin-1 byte
  full.width = 10;
  full.windowId = 3;
  full.adapted = true;
  full.scale = 4;
  full.zoom = -2;
  full.controller = "rodazi";
  full.fixed = true;
  full.minWidth = 300;
  full.fixedWidth = true;
  full.bundleId = "com.x";
  full.prompt = true;
  full.promptKind = TabInfo::PromptKind::tool;
  full.basePid = 5;
  full.isAbout = true;
  full.closeAt = TabInfo::Point{1.25, -3};
  full.pid = 9;
  full.scaleWidths = std::vector<int64_t>{};
  TabInfo plain;
  plain.pid = -1;
  const ServerMessage cases[] = {
      sm::Meta{.tab = 0},
      sm::Meta{.tab = 1, .width = 2, .height = 3, .viewport = 0, .macWidth = 9},
      sm::Tabs{},
      sm::Tabs{7, {full, plain, full.controlledBy(std::nullopt)}, {3, 4}, {3}},
      sm::ControlResult{"a", std::nullopt},
      sm::ControlResult{"a", "Could not \xFF do it."},
      sm::TrashResult{"t", "x"},
      sm::EjectResult{"e", std::nullopt},
      sm::AgentOpenFileResult{"o", "gone"},
      sm::AgentShowFolderResult{"f", std::nullopt},
      sm::FilePutResult{"u", 10, "/p", std::nullopt},
      sm::FilePutResult{"u", 0, std::nullopt, "Disk full."},
      sm::ClipboardPutResult{"c", 5, std::nullopt},
      sm::ClipboardPutResult{"c", 0, "text_too_long"},
  };
  for (const auto& m : cases) {
    auto direct = m.encode();
    auto viaObject = WireJson::write(m.json());
    ASSERT_TRUE(direct && viaObject) << m.type();
    EXPECT_EQ(boost::json::parse(*direct), boost::json::parse(*viaObject)) << *direct;
  }
}

TEST(ServerMessage, AccessibilityAnswersAndMenuItems) {
  struct Case {
    const char* name;
    ServerMessage message;
    const char* golden;
  } cases[] = {
      {"done", sm::Ax{"q1", AXResult::done("press")}, R"({"type":"ax","id":"q1","ok":true,"action":"press"})"},
      {"failure", sm::Ax{"q2", AXResult::failure("No element e4 in the latest snapshot.")},
       R"({"type":"ax","id":"q2","ok":false,"error":"No element e4 in the latest snapshot."})"},
      {"menus", sm::Ax{"q3", AXResult{AXResult::Menus{{AXMenuItemInfo{.title = "File", .hasSubmenu = true}}, "Notes"}}},
       R"({"type":"ax","id":"q3","ok":true,"action":"menus","app":"Notes",
           "items":[{"title":"File","enabled":true,"submenu":true}]})"},
      {"snapshot", sm::Ax{"q4", AXResult{AXSnapshotInfo{2, {}, true, 31}}},
       R"({"type":"ax","id":"q4","ok":true,"action":"snapshot","tab":2,"items":[],"truncated":true,"seq":31})"},
      {"context menu items",
       sm::ContextMenuItems{7,
                            {"Share"},
                            {AXMenuItemInfo{.title = "Mail"},
                             AXMenuItemInfo{.title = "More", .enabled = false, .separatorBefore = true,
                                            .hasSubmenu = true, .lazy = true}}},
       R"({"type":"context_menu_items","id":7,"path":["Share"],"items":[{"title":"Mail","enabled":true},
           {"title":"More","enabled":false,"separatorBefore":true,"submenu":true,"lazy":true}]})"},
      {"context menu without items", sm::ContextMenuItems{8, {}, {}},
       R"({"type":"context_menu_items","id":8,"path":[],"items":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(sent(c.message), obj(c.golden)) << c.name;

  // A changes answer with its picture goes out whole, the picture in Base64.
  AXChangesInfo changes;
  changes.tab = 1;
  changes.seq = 5;
  changes.coverage = 0.5;
  auto plan = EffectImage::plan({AXFrame{0.5, 0.5, 0.01, 0.01}}, 1000, 800, std::nullopt);
  ASSERT_TRUE(plan);
  changes.effect = AXEffect(*plan, 1000, 800, 3, {0xFF, 0xD8});
  EXPECT_EQ(sent(sm::Ax{"q5", AXResult{changes}}),
            obj(R"({"type":"ax","id":"q5","ok":true,"action":"changes","tab":1,"seq":5,"quietMs":0,"coverage":0.5,
                    "changedRects":[],"tree":false,
                    "effect":{"kind":"after","reason":"no_before","region":{"x":0.441,"y":0.425,"w":0.128,"h":0.16},
                              "width":128,"height":128,"image":"/9g=","base":3}})"));
}
