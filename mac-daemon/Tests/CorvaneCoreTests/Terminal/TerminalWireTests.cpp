#include <gtest/gtest.h>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Terminal/TerminalWire.h"

using namespace corvane;

namespace {
std::optional<TerminalRequest> req(const std::string& s) {
  auto o = jr::parseObject(s);
  if (!o) ADD_FAILURE() << "test input is not a JSON object: " << s.substr(0, 200);
  return o ? TerminalRequest::decode(*o) : std::nullopt;
}
}  // namespace

TEST(TerminalSessionName, Parse) {
  EXPECT_EQ(TerminalSessionName::parse("vorn-1")->number, 1u);
  EXPECT_EQ(TerminalSessionName::parse("vorn-4294967295")->number, 4294967295u);
  for (const char* bad : {"vorn-0", "vorn-", "vorn-007", "vorn-4294967296", "vorn-+5", "vorn-5 ", "vorn-\xD9\xA3",
                          "tmux-5", "Vorn-5", "vorn--5", "vorn-99999999999999999999"})
    EXPECT_FALSE(TerminalSessionName::parse(bad)) << bad;
  EXPECT_EQ(TerminalSessionName::parse("vorn-7")->text(), "vorn-7");
  EXPECT_FALSE(TerminalSessionName::make(0));
}

TEST(TerminalWire, TokensFoldersAndSizes) {
  EXPECT_TRUE(TerminalWire::isToken(std::string(64, 'a')));
  EXPECT_FALSE(TerminalWire::isToken(std::string(65, 'a')));
  EXPECT_FALSE(TerminalWire::isToken(""));
  EXPECT_FALSE(TerminalWire::isToken("a.b"));
  EXPECT_FALSE(TerminalWire::isToken("a b"));
  EXPECT_TRUE(TerminalWire::isFolder("/"));
  EXPECT_TRUE(TerminalWire::isFolder("/" + std::string(1023, 'x')));
  EXPECT_FALSE(TerminalWire::isFolder("/" + std::string(1024, 'x')));
  EXPECT_FALSE(TerminalWire::isFolder("/a\nb"));
  EXPECT_TRUE(TerminalWire::isFolder("/a\xC2\x85"));  // U+0085 is above 0x7F and passes
  EXPECT_TRUE(TerminalSize::make(2, 2));
  EXPECT_TRUE(TerminalSize::make(500, 300));
  EXPECT_FALSE(TerminalSize::make(1, 24));
  EXPECT_FALSE(TerminalSize::make(80, 301));
}

TEST(TerminalRequest, InputAndAcks) {
  std::string exact = Base64::encode(std::string(65'536, 'k'));
  std::string over = Base64::encode(std::string(65'537, 'k'));
  EXPECT_TRUE(req(R"({"action":"input","session":"vorn-1","data":")" + exact + "\"}"));
  EXPECT_FALSE(req(R"({"action":"input","session":"vorn-1","data":")" + over + "\"}"));
  EXPECT_FALSE(req(R"({"action":"input","session":"vorn-1","data":"bHM=\n"})"));
  auto acks = req(R"({"action":"ack","acks":{"vorn-1":[3,9],"vorn-2":[4294967295,0],"x":[1,1],"vorn-3":[1,2,3]}})");
  ASSERT_TRUE(acks);
  const auto& map = std::get<TerminalRequest::Ack>(acks->value).acks;
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(*TerminalSessionName::make(2)).generation, 4294967295u);
  EXPECT_TRUE(req(R"({"action":"open","token":"t","cols":80,"rows":24})")->needsId());
  EXPECT_TRUE(req(R"({"action":"list"})")->needsId());
  EXPECT_FALSE(req(R"({"action":"detach","session":"vorn-1"})")->needsId());
  EXPECT_FALSE(std::get<TerminalRequest::Attach>(req(R"({"action":"attach","session":"vorn-1","cols":80,"rows":24,"have":"true"})")->value).have);
}

TEST(ViewerFeature, Decode) {
  auto f = ViewerFeature::decode(std::vector<std::string>{"terminal", "file_panel", "terminal", "x"});
  EXPECT_EQ(f.size(), 2u);
  EXPECT_TRUE(ViewerFeature::decode(std::nullopt).empty());
  EXPECT_FALSE(ViewerFeature::fromRaw("Terminal"));
}
