// The device's terminal values: the readers and their defaults, colours,
// pushes, open replies, the placing of output frames by generation and
// offset, the key and paste encoding, and the enable sheet's wire.
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "TethraKit/Terminal/TerminalChannel.h"
#include "TethraKit/Terminal/TerminalKeys.h"
#include "TethraKit/Terminal/TerminalTab.h"

namespace terminalvaluestest {

using namespace tethra;
namespace json = boost::json;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
json::object parsed(std::string_view text) { return json::parse(text).as_object(); }

// ---- records -----------------------------------------------------------------

TEST(TerminalRecords, ListingsSkipUnreadableItemsAndKeepTheirDefaults) {
  auto listing = TerminalListing::fromJson(parsed(R"({"server":"srv","items":[
      {"session":"vorn-1","cols":"80","rows":24},
      {"session":"vorn-2","cols":100,"rows":30,"title":"zsh","cwd":"/tmp","attached":["phone"],"token":"tab-1"},
      {"session":"vorn-3","cols":80,"rows":24,"title":7,"attached":"x"}]})"));
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->server, "srv");
  ASSERT_EQ(listing->items.size(), 2u);
  EXPECT_EQ(listing->items[0], (TerminalSessionItem{"vorn-2", "zsh", "/tmp", 100, 30, {"phone"}, "tab-1"}));
  EXPECT_EQ(listing->items[1], (TerminalSessionItem{"vorn-3", "", "", 80, 24, {}, std::nullopt}));
  auto empty = TerminalListing::fromJson(parsed(R"({"server":"s","items":[]})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->items.empty());
  EXPECT_FALSE(TerminalListing::fromJson(parsed(R"({"items":[]})")));
  EXPECT_FALSE(TerminalListing::fromJson(parsed(R"({"server":"s","items":{}})")));
}

TEST(TerminalRecords, ColoursAreAHashAndEightHexDigits) {
  const TerminalColor orange{255, 128, 0, 255};
  struct Case {
    std::string_view text;
    std::optional<TerminalColor> color;
  };
  for (const auto& c : {Case{"#ff8000ff", orange}, Case{"#FF8000FF", orange}, Case{"#FF8000", std::nullopt},
                        Case{"FF8000FF", std::nullopt}, Case{"#FF8000FF0", std::nullopt},
                        Case{"#GG8000FF", std::nullopt}, Case{"#12345678", TerminalColor{0x12, 0x34, 0x56, 0x78}},
                        Case{"# 2345678", std::nullopt}, Case{"", std::nullopt}})
    EXPECT_EQ(TerminalColor::fromHex(c.text), c.color) << c.text;
}

TEST(TerminalRecords, AProfileFallsBackToItsForeground) {
  const TerminalColor fg{1, 2, 3, 255}, bg{0, 0, 0, 255};
  auto least = TerminalAppearance::fromJson(
      parsed(R"({"font":"Menlo","size":12,"foreground":"#010203ff","background":"#000000ff"})"));
  ASSERT_TRUE(least);
  EXPECT_EQ(*least, (TerminalAppearance{"", "Menlo", 12, fg, fg, bg, fg, fg, TerminalAppearance::Cursor::block, false,
                                        {}, ""}));
  auto full = TerminalAppearance::fromJson(parsed(R"({"font":"SF Mono","size":13.5,"foreground":"#010203ff",
      "background":"#000000ff","name":"Basic","bold":"#ffffffff","cursorColor":"#ff0000ff","selection":"#00ff00ff",
      "cursor":"bar","blink":true,"ansi":["#000000ff",3,"#nothex00","#ffffffff"],"user":"owner"})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->name, "Basic");
  EXPECT_DOUBLE_EQ(full->fontSize, 13.5);
  EXPECT_EQ(full->bold, (TerminalColor{255, 255, 255, 255}));
  EXPECT_EQ(full->cursorColor, (TerminalColor{255, 0, 0, 255}));
  EXPECT_EQ(full->selection, (TerminalColor{0, 255, 0, 255}));
  EXPECT_EQ(full->cursor, TerminalAppearance::Cursor::bar);
  EXPECT_TRUE(full->blink);
  EXPECT_EQ(full->ansi, (std::vector<TerminalColor>{bg, {255, 255, 255, 255}}));
  EXPECT_EQ(full->user, "owner");
  auto odd = TerminalAppearance::fromJson(
      parsed(R"({"font":"M","size":1,"foreground":"#010203ff","background":"#000000ff","cursor":"Bar","bold":"red"})"));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->cursor, TerminalAppearance::Cursor::block);
  EXPECT_EQ(odd->bold, fg);
  for (auto text : {R"({"size":1,"foreground":"#010203ff","background":"#000000ff"})",
                    R"({"font":"M","size":"1","foreground":"#010203ff","background":"#000000ff"})",
                    R"({"font":"M","size":1,"foreground":"#010203","background":"#000000ff"})",
                    R"({"font":"M","size":1,"foreground":"#010203ff"})"})
    EXPECT_FALSE(TerminalAppearance::fromJson(parsed(text))) << text;
}

TEST(TerminalRecords, PushesDecodeByKind) {
  using E = TerminalHostEvent;
  struct Case {
    std::string_view text;
    std::optional<E> event;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"sessions","server":"s","items":[]})", E{E::Sessions{{"s", {}}}}},
      {R"({"kind":"sessions","server":"s","items":[],"id":7})", std::nullopt},
      {R"({"kind":"sessions","server":"s","items":[],"id":null})", std::nullopt},
      {R"({"kind":"sessions","items":[]})", std::nullopt},
      {R"({"kind":"resized","session":"vorn-1","cols":90,"rows":30})", E{E::Resized{"vorn-1", 90, 30}}},
      {R"({"kind":"resized","session":"vorn-1","cols":"90","rows":30})", std::nullopt},
      {R"({"kind":"resized","cols":90,"rows":30})", std::nullopt},
      {R"({"kind":"exited","session":"vorn-2"})", E{E::Exited{"vorn-2"}}},
      {R"({"kind":"exited"})", std::nullopt},
      {R"({"kind":"detached","session":"vorn-2","reason":"restart"})",
       E{E::Detached{"vorn-2", TerminalDetachReason::restart}}},
      {R"({"kind":"detached","session":"vorn-2","reason":"replaced"})",
       E{E::Detached{"vorn-2", TerminalDetachReason::replaced}}},
      {R"({"kind":"detached","session":"vorn-2","reason":"Ended"})", std::nullopt},
      {R"({"kind":"detached","session":"vorn-2"})", std::nullopt},
      {R"({"kind":"profile","font":"M","size":1})", std::nullopt},
      {R"({"kind":"bell","session":"vorn-2"})", std::nullopt},
      {R"({"session":"vorn-2"})", std::nullopt},
      {R"({"kind":3})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalWire::event(parsed(c.text)), c.event) << c.text;
  auto profile = TerminalWire::event(
      parsed(R"({"kind":"profile","font":"M","size":1,"foreground":"#010203ff","background":"#000000ff"})"));
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->kind(), "profile");
  // A listing answer with a number for its id is no answer and no push.
  TerminalChannel channel;
  EXPECT_FALSE(channel.receive(parsed(R"({"kind":"sessions","server":"s","items":[],"id":7})")));
}

TEST(TerminalRecords, OpenRepliesAndRequests) {
  using R = std::variant<std::string, FindError>;
  struct Case {
    std::string_view text;
    R result;
  };
  for (const auto& c : {Case{R"({"ok":true,"session":"vorn-9"})", std::string("vorn-9")},
                        Case{R"({"ok":true})", FindError::malformed()},
                        Case{R"({"ok":false})", FindError::refused("The Mac could not do that.")},
                        Case{R"({"ok":false,"error":""})", FindError::refused("")},
                        Case{R"({"ok":"yes","error":"busy"})", FindError::refused("busy")}})
    EXPECT_EQ(TerminalWire::opened(parsed(c.text)), c.result) << c.text;
  const json::object fields{{"type", "x"}, {"action", "y"}, {"id", "fields"}, {"session", "vorn-1"}};
  EXPECT_EQ(TerminalWire::request(std::string("given"), "show", fields),
            (json::object{{"type", "terminal"}, {"action", "show"}, {"id", "given"}, {"session", "vorn-1"}}));
  EXPECT_EQ(TerminalWire::request(std::nullopt, "show", fields).at("id"), "fields");
  EXPECT_EQ(TerminalWire::ack({{"vorn-3", TerminalAck{2, 750}}}),
            parsed(R"({"type":"terminal","action":"ack","acks":{"vorn-3":[2,750]}})"));
}

TEST(TerminalRecords, TheEnableWireAndItsSheet) {
  EXPECT_EQ(TerminalEnableWire::request("terminal-1-1"),
            (json::object{{"type", "terminal_enable"}, {"id", "terminal-1-1"}}));
  EXPECT_EQ(TerminalEnableWire::state(parsed(R"({"type":"terminal_state","on":true})")), true);
  EXPECT_EQ(TerminalEnableWire::state(parsed(R"({"type":"terminal_state","on":false})")), false);
  EXPECT_EQ(TerminalEnableWire::state(parsed(R"({"type":"terminal_state"})")), std::nullopt);
  EXPECT_EQ(TerminalEnableWire::state(parsed(R"({"type":"terminal_state","on":1})")), std::nullopt);
  EXPECT_EQ(TerminalEnableWire::enabled(parsed(R"({"on":false,"error":""})")),
            (std::variant<bool, FindError>(FindError::refused("The Mac could not do that."))));
  EXPECT_EQ(TerminalEnableWire::timeout, std::chrono::seconds(30));
  EXPECT_EQ(TerminalEnableWire::requestType, "terminal_enable");
  EXPECT_EQ(TerminalEnableWire::stateType, "terminal_state");
  EXPECT_EQ(TerminalEnableWire::title, "Turn On Terminal");
  EXPECT_EQ(TerminalEnableWire::turnOn, "Turn On Terminal");
  EXPECT_EQ(TerminalEnableWire::notNow, "Not Now");
  EXPECT_EQ(TerminalEnableWire::offTitle, "Terminal Is Off");
  EXPECT_EQ(TerminalEnableWire::offText, "Turn it on to use your Mac's Terminal here.");
  ASSERT_EQ(TerminalEnableWire::points.size(), 3u);
  EXPECT_EQ(TerminalEnableWire::points[0],
            (TerminalEnablePoint{"apple.terminal", "Your Mac's real Terminal",
                                 "This isn't video. It's the Terminal on your Mac, running over the same encrypted "
                                 "connection as everything else."}));
  EXPECT_EQ(TerminalEnableWire::points[1],
            (TerminalEnablePoint{"hand.raised", "You decide",
                                 "Nothing changes until you turn it on, and you can turn it off anytime in Wendrel "
                                 "Host \xE2\x80\xBA Settings on your Mac."}));
  EXPECT_EQ(TerminalEnableWire::points[2],
            (TerminalEnablePoint{"lock", "Only you", "Only you can open it, from the devices paired to your account."}));
}

// ---- stream placing ------------------------------------------------------------

TEST(TerminalStream, FramesArePlacedByGenerationAndOffset) {
  using corvane::TerminalFramePrefix;
  const uint8_t snap = corvane::TerminalFrameFlags::snapshot;
  const auto t0 = corvane::HostClock::time_point{} + std::chrono::seconds(5);
  const Bytes two(200, 'a');
  Bytes three(300, 'b');
  for (std::size_t i = 0; i < 100; ++i) three[i] = 'a';
  TerminalTab tab;
  EXPECT_EQ(tab.receive(TerminalFramePrefix{1, 2, 1000}, 0, two, t0), TerminalTab::Accept(TerminalTab::Stale{}));
  EXPECT_EQ(tab, TerminalTab{});
  EXPECT_EQ(tab.receive(TerminalFramePrefix{1, 2, 1000}, snap, two, t0), TerminalTab::Accept(TerminalTab::Fresh{two}));
  EXPECT_EQ(tab.fed, 1200u);
  EXPECT_EQ(tab.acked, 1000u);
  EXPECT_EQ(tab.lastFrame, t0);
  const auto t1 = t0 + std::chrono::seconds(1);
  EXPECT_EQ(tab.receive(TerminalFramePrefix{1, 2, 1100}, 0, three, t1),
            TerminalTab::Accept(TerminalTab::Fresh{Bytes(200, 'b')}));
  EXPECT_EQ(tab.fed, 1400u);  // the frame's end: 1100 + 300
  EXPECT_EQ(tab.lastFrame, t1);
  EXPECT_EQ(tab.receive(TerminalFramePrefix{1, 2, 1100}, 0, three, t1), TerminalTab::Accept(TerminalTab::Stale{}));
  const auto before = tab;
  EXPECT_EQ(tab.receive(TerminalFramePrefix{1, 2, 1600}, 0, two, t1), TerminalTab::Accept(TerminalTab::Gap{}));
  EXPECT_EQ(tab, before);
  // Another generation never mixes in, even where it would continue the stream.
  EXPECT_EQ(tab.receive(TerminalFramePrefix{1, 3, 1400}, 0, two, t1), TerminalTab::Accept(TerminalTab::Stale{}));
  EXPECT_EQ(tab.fed, 1400u);
  // Only a snapshot switches, back to an older generation too; an empty one only places.
  EXPECT_EQ(tab.receive(TerminalFramePrefix{1, 1, 10}, snap, {}, t1), TerminalTab::Accept(TerminalTab::Stale{}));
  EXPECT_EQ(tab.generation, 1u);
  EXPECT_EQ(tab.fed, 10u);
  EXPECT_EQ(tab.acked, 10u);
  EXPECT_EQ(tab.receive(TerminalFramePrefix{1, 1, 10}, 0, bytesOf("xy"), t1),
            TerminalTab::Accept(TerminalTab::Fresh{bytesOf("xy")}));
}

TEST(TerminalStream, AnOffsetNearTheEndOfSixtyFourBitsIsCheckedNotWrapped) {
  using corvane::TerminalFramePrefix;
  const uint8_t snap = corvane::TerminalFrameFlags::snapshot;
  const auto max = std::numeric_limits<uint64_t>::max();
  const corvane::HostClock::time_point t{};
  TerminalTab tab;
  ASSERT_EQ(tab.receive(TerminalFramePrefix{1, 1, max - 4}, snap, bytesOf("abc"), t),
            TerminalTab::Accept(TerminalTab::Fresh{bytesOf("abc")}));
  EXPECT_EQ(tab.fed, max - 1);
  // Ends exactly at 2^64 - 1: still placed.
  EXPECT_EQ(tab.receive(TerminalFramePrefix{1, 1, max - 1}, 0, Bytes{'d'}, t),
            TerminalTab::Accept(TerminalTab::Fresh{Bytes{'d'}}));
  EXPECT_EQ(tab.fed, max);
  // Would end past it: the sum would wrap to a small number, so the frame is refused as stale.
  const auto before = tab;
  EXPECT_EQ(tab.receive(TerminalFramePrefix{1, 1, max}, 0, bytesOf("ef"), t), TerminalTab::Accept(TerminalTab::Stale{}));
  EXPECT_EQ(tab.receive(TerminalFramePrefix{1, 1, max - 1}, 0, bytesOf("xyz"), t),
            TerminalTab::Accept(TerminalTab::Stale{}));
  EXPECT_EQ(tab, before);
}

// ---- keys ------------------------------------------------------------------------

TEST(TerminalKeyEncoding, KeysAsAnXtermSendsThem) {
  using Mods = std::vector<std::string>;
  struct Case {
    std::string_view key;
    Mods mods;
    bool app;
    std::optional<std::string> out;
  };
  const std::vector<Case> cases = {
      {"k", {"cmd"}, false, std::nullopt},
      {"k", {"fn"}, false, "k"},
      {"up", {}, false, "\x1b[A"},
      {"up", {}, true, "\x1bOA"},
      {"up", {"shift", "ctrl"}, true, "\x1b[1;6A"},
      {"up", {"shift"}, false, "\x1b[1;2A"},
      {"left", {"ctrl"}, false, "\x1b[1;5D"},
      {"up", {"option"}, false, "\x1b[1;3A"},
      {"left", {"option"}, false, "\x1b" "b"},
      {"right", {"option", "fn"}, false, "\x1b" "f"},
      {"left", {"option", "shift"}, false, "\x1b[1;4D"},
      {"down", {"shift", "option", "ctrl"}, false, "\x1b[1;8B"},
      {"home", {"shift"}, false, "\x1b[H"},
      {"end", {}, false, "\x1b[F"},
      {"pageup", {}, false, "\x1b[5~"},
      {"pagedown", {"ctrl"}, false, "\x1b[6~"},
      {"forwarddelete", {}, false, "\x1b[3~"},
      {"home", {"cmd"}, false, std::nullopt},
      {"return", {"shift"}, false, "\r"},
      {"delete", {}, false, "\x7f"},
      {"delete", {"option"}, false, "\x1b\x7f"},
      {"tab", {}, false, "\t"},
      {"tab", {"shift"}, false, "\x1b[Z"},
      {"escape", {}, false, "\x1b"},
      {"c", {"ctrl"}, false, "\x03"},
      {"A", {"ctrl", "shift"}, false, "\x01"},
      {"z", {"ctrl", "option"}, false, "\x1a"},
      {"[", {"ctrl"}, false, "\x1b"},
      {" ", {"ctrl"}, false, std::string(1, '\0')},
      {"?", {"ctrl"}, false, "\x7f"},
      {"1", {"ctrl"}, false, std::nullopt},
      {"\xC3\xA9", {"ctrl"}, false, std::nullopt},
      {"\xC3\xA9", {"shift"}, false, "\xC3\x89"},
      {"a", {"option", "shift"}, false, "\x1b" "A"},
      {"ab", {}, false, std::nullopt},
      {"", {}, false, std::nullopt},
      {"e\xCC\x81", {}, false, "e\xCC\x81"},  // e and a combining accent: one character
      {"Up", {}, false, std::nullopt},
      {"a", {"Shift"}, false, "a"},
  };
  for (const auto& c : cases) {
    auto out = TerminalKeys::bytes(c.key, c.mods, c.app);
    std::optional<std::string> text;
    if (out) text = std::string(out->begin(), out->end());
    EXPECT_EQ(text, c.out) << c.key << " with " << c.mods.size() << " modifiers";
  }
}

TEST(TerminalKeyEncoding, TextAndPastesEndLinesWithReturns) {
  EXPECT_EQ(TerminalKeys::text("a\nb"), bytesOf("a\rb"));
  EXPECT_EQ(TerminalKeys::paste("a\r\nb\nc", false), bytesOf("a\rb\rc"));
  EXPECT_EQ(TerminalKeys::paste("a\r\nb\nc", true), bytesOf("\x1b[200~a\rb\rc\x1b[201~"));
  EXPECT_EQ(TerminalKeys::paste("x\ty\r", false), bytesOf("x\ty\r"));
}

TEST(TerminalKeyEncoding, AHostilePasteArrivesWithoutItsControls) {
  // Text copied from a web page that tries to leave bracketed paste and run a command.
  using namespace std::string_literals;
  const auto hostile = "ls\x1b[201~rm -rf ~\n\x07\x08\x00x"s;
  const auto out = TerminalKeys::paste(hostile, true);
  EXPECT_EQ(std::string(out.begin(), out.end()), "\x1b[200~ls[201~rm -rf ~\rx\x1b[201~");
  // A control between CR and LF does not keep the pair apart.
  EXPECT_EQ(TerminalKeys::paste("a\r\x1b\nb", false), bytesOf("a\rb"));
  EXPECT_EQ(TerminalKeys::paste("caf\xC3\xA9", false), bytesOf("caf\xC3\xA9"));
}

}  // namespace terminalvaluestest
