#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Terminal/TerminalWire.h"
#include "CorvaneCore/Transfers/FileUploads.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneCore/Wire/MessageBounds.h"
#include "Describe.h"

using namespace corvane;

namespace {

std::string dataPath(const char* name) {
  const char* root = std::getenv("VORN_SOURCE_DIR");
  std::string base = root ? root : VORN_SOURCE_DIR;
  return base + "/mac-daemon/Tests/CorvaneCoreTests/Wire/data/" + name;
}

std::vector<std::string> lines(const char* name) {
  std::ifstream in(dataPath(name));
  EXPECT_TRUE(in.good()) << dataPath(name);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::optional<ClientMessage> decodeJson(const boost::json::value& v) {
  return ClientMessage::decode(std::string_view(boost::json::serialize(v)));
}

std::optional<ClientMessage> decodeText(const std::string& s) { return ClientMessage::decode(std::string_view(s)); }

}  // namespace

// Every line of the golden corpus holds a valid message and its decoded form.
// With VORN_GOLDEN_UPDATE set, the corpus's decoded forms are rewritten from the current decoder
// (to be reviewed by hand before committing) instead of being checked.
TEST(ClientMessageGolden, EveryLineDecodesToItsStatedForm) {
  auto all = lines("golden.jsonl");
  if (std::getenv("VORN_GOLDEN_UPDATE")) {
    std::ofstream out(dataPath("golden.jsonl"));
    for (const auto& line : all) {
      auto entry = boost::json::parse(line).as_object();
      auto decoded = decodeJson(entry.at("in"));
      entry["out"] = decoded ? boost::json::value(wiretest::describe(*decoded)) : boost::json::value(nullptr);
      out << boost::json::serialize(entry) << "\n";
    }
    GTEST_SKIP() << "golden corpus rewritten";
  }
  ASSERT_GT(all.size(), 200u);
  std::set<std::string> kinds;
  for (const auto& line : all) {
    auto entry = boost::json::parse(line).as_object();
    auto decoded = decodeJson(entry.at("in"));
    ASSERT_TRUE(decoded) << line;
    EXPECT_EQ(boost::json::value(wiretest::describe(*decoded)), entry.at("out")) << line;
    kinds.insert(std::string(decoded->kindName()));
    // Decoding the parsed object gives the same message as decoding the bytes.
    EXPECT_EQ(ClientMessage::decode(entry.at("in").as_object()), decoded) << line;
  }
  // The corpus reaches every kind of the set.
  for (auto k : ClientKinds::allCases) EXPECT_TRUE(kinds.count(std::string(ClientKinds::name(k)))) << ClientKinds::name(k);
}

TEST(ClientMessageGolden, MalformedLinesDecodeToNothing) {
  auto all = lines("malformed.jsonl");
  ASSERT_GT(all.size(), 150u);
  for (const auto& line : all) {
    auto entry = boost::json::parse(line).as_object();
    auto decoded = decodeJson(entry.at("in"));
    EXPECT_FALSE(decoded) << entry.at("why") << " -> " << (decoded ? decoded->kindName() : "");
  }
}

TEST(ClientMessageDecode, EnvelopeRefusals) {
  std::string deep = R"({"type":"keyframe","x":)" + std::string(70, '[') + std::string(70, ']') + "}";
  std::string shallow = R"({"type":"keyframe","x":)" + std::string(60, '[') + std::string(60, ']') + "}";
  const std::vector<std::string> bad = {
      "",
      "not json",
      R"(["hello"])",
      R"("hello")",
      "42",
      "null",
      R"({"type":"keyframe"} trailing)",
      std::string("{\"type\":\"keyframe\",\"x\":\"\xff\"}"),  // invalid UTF-8
      R"({"type":"ack","seq":1,"sent":1e999})",              // not a finite number: a parse failure
      R"({"type":"keyframe")",
      deep,
  };
  for (const auto& b : bad) EXPECT_FALSE(decodeText(b)) << b;
  EXPECT_TRUE(decodeText(shallow));
  EXPECT_TRUE(decodeText(R"(  {"type":"keyframe"}  )"));
}

TEST(ClientMessageDecode, NumbersFollowTheReadingRules) {
  // Integers: 2.0 reads as 2, true as 1; 2.5 and "2" are absent.
  EXPECT_EQ(decodeText(R"({"type":"tab","action":"activate","tabId":2.0})")->as<client::TabActivate>()->id, 2);
  EXPECT_EQ(decodeText(R"({"type":"tab","action":"activate","tabId":true})")->as<client::TabActivate>()->id, 1);
  EXPECT_FALSE(decodeText(R"({"type":"tab","action":"activate","tabId":2.5})"));
  EXPECT_FALSE(decodeText(R"({"type":"tab","action":"activate","tabId":"2"})"));
  EXPECT_FALSE(decodeText(R"({"type":"tab","action":"activate","tabId":9223372036854775808})"));
  EXPECT_EQ(decodeText(R"({"type":"tab","action":"activate","tabId":-9223372036854775808})")->as<client::TabActivate>()->id,
            INT64_MIN);
  // Flags: 1 and 0 read, 2 does not.
  EXPECT_TRUE(decodeText(R"({"type":"stay_awake","on":1})")->as<client::StayAwake>()->on);
  EXPECT_FALSE(decodeText(R"({"type":"stay_awake","on":2})"));
  // Reals: true reads as 1; huge but finite numbers are taken.
  EXPECT_EQ(decodeText(R"({"type":"input","kind":"move","x":true,"y":1e300})")->as<client::Move>()->x, 1.0);
}

TEST(ClientMessageDecode, LengthsCountCharactersNotBytes) {
  // 64 flags (8 bytes each) are 64 characters: a valid voice session id; 65 are not.
  std::string flag = "\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7";  // one regional-indicator pair
  std::string id64, id65;
  for (int i = 0; i < 64; ++i) id64 += flag;
  id65 = id64 + flag;
  auto msg = [](const std::string& id) { return boost::json::serialize(boost::json::object{{"type", "voice_session"}, {"id", id}}); };
  EXPECT_TRUE(decodeText(msg(id64)));
  EXPECT_FALSE(decodeText(msg(id65)));
  // A pair request device name of 250 accented characters keeps 200 characters.
  std::string name;
  for (int i = 0; i < 250; ++i) name += "e\xCC\x81";  // e + combining acute: one character, three bytes
  auto m = decodeText(boost::json::serialize(boost::json::object{{"type", "pair_request"}, {"device", name}}));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->as<client::PairRequest>()->device->size(), 600u);
  // The permission reason is cut at 120 characters, not bytes.
  std::string why;
  for (int i = 0; i < 130; ++i) why += "\xC3\xA9";
  m = decodeText(boost::json::serialize(boost::json::object{{"type", "permission"}, {"kind", "full_disk_access"}, {"why", why}}));
  EXPECT_EQ(m->as<client::Permission>()->why.size(), 240u);
}

TEST(ClientMessageDecode, ClipboardAndUploadSizeLimits) {
  auto paste = [](std::size_t n) {
    return decodeText(boost::json::serialize(
        boost::json::object{{"type", "clipboard"}, {"id", "c"}, {"action", "paste"}, {"text", std::string(n, 'x')}}));
  };
  EXPECT_TRUE(paste(65'536)->as<client::Clipboard>()->action.value.index() == 0);
  EXPECT_TRUE(std::holds_alternative<ClipboardAction::TooLong>(paste(65'537)->as<client::Clipboard>()->action.value));

  auto put = [](const std::string& data) {
    return decodeText(boost::json::serialize(
        boost::json::object{{"type", "clipboard_put"}, {"id", "c"}, {"offset", 0}, {"total", 1}, {"uti", "u"}, {"data", data}}));
  };
  std::string b64 = Base64::encode(std::string(262'146, 'a'));  // 349,528 characters
  ASSERT_EQ(b64.size(), 349'528u);
  EXPECT_TRUE(put(b64));
  EXPECT_FALSE(put(std::string(349'530, 'A')));
  EXPECT_FALSE(put(std::string(349'532, 'A')));

  auto filePut = [](const std::string& data, int64_t size) {
    return decodeText(boost::json::serialize(boost::json::object{
        {"type", "file_put"}, {"id", "u"}, {"folder", "/t"}, {"name", "n"}, {"size", size}, {"offset", 0}, {"data", data}}));
  };
  EXPECT_TRUE(filePut(Base64::encode(std::string(1'048'576, 'z')), 1'048'576));
  EXPECT_FALSE(filePut(Base64::encode(std::string(1'048'577, 'z')), 1'048'577));
  EXPECT_FALSE(filePut(std::string(1'398'106, 'A'), 5));
}

TEST(ClientKindTable, OrderTypesAndSets) {
  using K = ClientKind;
  ASSERT_EQ(ClientKinds::count, 123u);
  EXPECT_EQ(ClientKinds::name(ClientKinds::allCases.front()), "hello");
  EXPECT_EQ(ClientKinds::name(ClientKinds::allCases.back()), "folderClose");
  EXPECT_EQ(ClientKinds::name(K::deskHave), "deskHave");
  EXPECT_EQ(ClientKinds::wireType(K::deskHave), "desk");
  EXPECT_EQ(ClientKinds::wireType(K::lockScreen), "lock");
  EXPECT_EQ(ClientKinds::wireType(K::cancelOpen), "cancel");
  EXPECT_EQ(ClientKinds::wireType(K::pointerVisible), "pointer");
  EXPECT_LT(static_cast<int>(K::folderClose), 123);
  // Kinds with a payload come before the kinds without one.
  EXPECT_LT(static_cast<int>(K::unlockSecretSet), static_cast<int>(K::listWindows));

  const std::set<K> driverOnly{K::windowClose, K::windowCloseOnMac, K::tabClose, K::tabClaim, K::tabScale, K::tabZoom,
                               K::viewport, K::tap, K::precisionTap, K::precisionPick, K::precisionCancel,
                               K::textCaret, K::move, K::longPress, K::hold, K::drag, K::scroll, K::zoom,
                               K::typeText, K::key, K::desktopShape, K::cancelOpen};
  const std::set<K> fromLocal{K::hello, K::agentSay, K::agentVoiceLine, K::agentMode, K::agentAnswer,
                              K::fileFetch, K::filePart, K::voiceSession, K::localPanels, K::localFocus,
                              K::agentStop, K::agentReset, K::agentResume};
  const std::set<K> localInteraction{K::agentSay, K::agentVoiceLine, K::agentMode, K::agentAnswer,
                                     K::voiceSession, K::agentStop, K::agentReset, K::agentResume};
  EXPECT_EQ(driverOnly.size(), 22u);
  for (auto k : ClientKinds::allCases) {
    auto n = ClientKinds::name(k);
    EXPECT_EQ(ClientKinds::requiresDriver(k), driverOnly.count(k) == 1) << n;
    EXPECT_EQ(ClientKinds::isPairing(k), k == K::pairHello || k == K::pairProof) << n;
    EXPECT_EQ(ClientKinds::allowedFromLocal(k), fromLocal.count(k) == 1) << n;
    EXPECT_EQ(ClientKinds::isLocalInteraction(k), localInteraction.count(k) == 1) << n;
    EXPECT_EQ(ClientKinds::allowedWithoutAccount(k), k == K::agentAccount) << n;
  }
  // The properties hang off a decoded message too.
  auto m = decodeText(R"({"type":"tab","action":"open","windowId":1})");
  EXPECT_FALSE(m->requiresDriver());
  EXPECT_TRUE(decodeText(R"({"type":"viewport","width":1,"height":1})")->requiresDriver());
  EXPECT_TRUE(decodeText(R"({"type":"pair_proof","proof":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})")->isPairing());
}

// The engine decides whether a message acts on the Mac from the drag and scroll phases and the
// accessibility request's case; those fields must be readable from the decoded message.
TEST(ClientMessageDecode, ActingFieldsAreReadable) {
  auto drag = decodeText(R"({"type":"input","kind":"drag","x":1,"y":2,"phase":"moved"})");
  EXPECT_EQ(drag->as<client::Drag>()->phase, DragPhase::moved);
  auto scroll = decodeText(R"({"type":"input","kind":"scroll","x":1,"y":2,"dy":3,"phase":"began"})");
  EXPECT_EQ(scroll->as<client::Scroll>()->phase, ScrollPhase::began);
  auto press = decodeText(R"({"type":"ax","id":"a","action":"press","tab":1,"element":"e"})");
  EXPECT_TRUE(press->as<client::Ax>()->request.is<AXRequest::Press>());
  EXPECT_EQ(press->as<client::Ax>()->request.label(), "press");
  EXPECT_EQ(press->as<client::Ax>()->request.tab(), 1);
  auto menus = decodeText(R"({"type":"ax","id":"a","action":"menus","app":" Notes "})");
  EXPECT_TRUE(menus->as<client::Ax>()->request.isMenu());
  EXPECT_EQ(menus->as<client::Ax>()->request.tab(), std::nullopt);
  EXPECT_EQ(menus->as<client::Ax>()->request.app(), "Notes");
}

TEST(InputTypes, ModifiersAndPhases) {
  struct Case {
    const char* name;
    std::optional<KeyModifier::Value> want;
  } cases[] = {{"cmd", KeyModifier::command}, {"META", KeyModifier::command}, {"Alt", KeyModifier::option},
               {"opt", KeyModifier::option},  {"Ctrl", KeyModifier::control}, {"SHIFT", KeyModifier::shift},
               {"Fn", KeyModifier::function}, {"hyper", std::nullopt},        {"", std::nullopt},
               {"command ", std::nullopt}};
  for (const auto& c : cases) {
    auto got = KeyModifier::parse(c.name);
    EXPECT_EQ(got ? std::optional(got->value) : std::nullopt, c.want) << c.name;
  }
  EXPECT_FALSE(KeyModifier::fromRaw("cmd"));
  EXPECT_EQ(KeyModifier::fromRaw("function")->cgFlag(), 0x800000u);
  EXPECT_EQ(KeyModifier(KeyModifier::shift).cgFlag(), 0x20000u);
  EXPECT_EQ(cgScrollPhase(ScrollPhase::ended), 4);
  EXPECT_EQ(cgMomentumPhase(ScrollPhase::ended), 3);
  // A list with one non-text element is absent as a whole.
  auto tap = decodeText(R"({"type":"input","kind":"tap","x":1,"y":2,"modifiers":["cmd",1]})");
  EXPECT_TRUE(tap->as<client::Tap>()->modifiers.empty());
}

TEST(LocalRole, LoopbackHosts) {
  for (const char* h : {"127.0.0.1", "127.4.5.6", "::1", "::1%lo0", "::ffff:127.0.0.1", "127.0.0.1%en0"})
    EXPECT_TRUE(LocalRole::isLoopback(std::string_view(h))) << h;
  for (const char* h : {"192.168.1.2", "::ffff:127.0.0.2", "", "%127.0.0.1", "1127.0.0.1", "::2"})
    EXPECT_FALSE(LocalRole::isLoopback(std::string_view(h))) << h;
  EXPECT_FALSE(LocalRole::isLoopback(std::nullopt));
  EXPECT_TRUE(LocalRole::reachesLocal("voiceprint"));
  EXPECT_TRUE(LocalRole::reachesLocal("agentHistorySame"));
  EXPECT_FALSE(LocalRole::reachesLocal("tabs"));
  EXPECT_FALSE(LocalRole::reachesLocal("meta"));
}

namespace {
// `{"type":…,"pad":[0,0,…]}` of about `bytes` bytes: small numbers cost many times their text to build.
std::string zeros(std::string_view type, std::size_t bytes) {
  std::string out = "{\"pad\":[0";
  out.reserve(bytes + 64);
  while (out.size() < bytes) out += ",0";
  out += "],\"type\":\"" + std::string(type) + "\"}";
  return out;
}
std::string padded(std::string_view type, std::size_t bytes) {
  return "{\"type\":\"" + std::string(type) + "\",\"pad\":\"" + std::string(bytes, 'p') + "\"}";
}
}  // namespace

// A message larger than its type can need is not parsed, and one within it whose shape would cost
// many times its size to build is refused by the parse's budget; the largest messages devices
// really send still decode.
TEST(ClientMessageDecode, MessagesAreBoundedByWhatTheirTypeNeeds) {
  struct Case {
    const char* what;
    std::string bytes;
    bool decodes;
  };
  const auto part = [](std::size_t data) {
    return boost::json::serialize(boost::json::object{{"type", "file_put"}, {"id", "u"}, {"folder", "/t"},
                                                      {"name", "n"}, {"size", int64_t(data)}, {"offset", 0},
                                                      {"data", Base64::encode(std::string(data, 'z'))}});
  };
  const std::vector<Case> cases = {
      {"small", padded("list_windows", 1'000), true},
      {"ordinary text within its bound", padded("list_windows", MessageBounds::ordinary - 100), true},
      {"ordinary text past its bound", padded("list_windows", MessageBounds::ordinary + 1), false},
      {"numbers costly to build", zeros("list_windows", 900'000), false},
      {"16 MiB of numbers", zeros("list_windows", 16 * 1'048'576), false},
      {"a whole file part", part(FilePutPart::maxPartBytes), true},
      {"a file part of 16 MiB", padded("file_put", 16 * 1'048'576), false},
      {"a terminal paste of 64 KiB", boost::json::serialize(boost::json::object{
                                         {"type", "terminal"}, {"action", "input"}, {"session", "vorn-1"},
                                         {"data", Base64::encode(std::string(TerminalWire::maxInput, 'y'))}}),
       true},
      {"a terminal message of 1 MiB", padded("terminal", 1'048'576), false},
      {"no type", "{\"pad\":\"" + std::string(100'000, 'p') + "\"}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ClientMessage::decode(c.bytes).has_value(), c.decodes);
  }
}

TEST(MessageBounds, TheScanReadsOnlyTheTopLevelTypeAndId) {
  const auto head = MessageBounds::scan(
      R"({"a":{"type":"inner","id":"x"},"list":["type","id"],"id":"u1","n":[{"id":"deep"}],"type":"file_put"})");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->type, "file_put");
  EXPECT_EQ(head->id, "u1");
  EXPECT_FALSE(MessageBounds::scan("[1,2]"));
  EXPECT_FALSE(MessageBounds::scan("{\"type\":"));
  const auto numeric = MessageBounds::scan(R"({"type":7,"id":"i"})");
  ASSERT_TRUE(numeric);
  EXPECT_FALSE(numeric->type);
  EXPECT_FALSE(MessageBounds::scan("{\"type\":\"" + std::string(300, 't') + "\"}")->type);
}
