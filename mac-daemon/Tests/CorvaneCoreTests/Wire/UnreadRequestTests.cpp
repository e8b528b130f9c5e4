// Requests that do not decode but wait for a reply: which ones are answered,
// with which id and refusal, and which stay unanswered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneCore/Wire/UnreadRequest.h"

using namespace corvane;

namespace {

TEST(UnreadRequest, AnswersWhatWaitsForAReplyAndNothingElse) {
  using K = UnreadRequest::Kind;
  const std::string hugeData(1'400'000, 'A');
  struct Case {
    std::string json;
    std::optional<UnreadRequest> want;
  };
  const std::vector<Case> cases = {
      {R"({"type":"open_item","path":"~/Documents/a.pdf","id":"o1"})",
       UnreadRequest{K::openItem, "o1", "the path must be absolute: ~/Documents/a.pdf"}},
      {R"({"type":"open_item","path":"x"})", UnreadRequest{K::openItem, "", "the path must be absolute: x"}},
      {R"({"type":"open_item","id":"o2"})", UnreadRequest{K::openItem, "o2", std::string(UnreadRequest::noPath)}},
      {R"({"type":"file_put","id":"u","folder":"/d","name":"a","size":-1,"offset":0,"data":"aGk="})",
       UnreadRequest{K::filePut, "u", "bad_part"}},
      {R"({"type":"file_put","id":"u","folder":"/d","name":"a","size":300000000,"offset":-1,"data":"aGk="})",
       UnreadRequest{K::filePut, "u", "too_big"}},
      {R"({"type":"file_put","id":"u","folder":"/d","name":"a","size":5,"offset":0,"data":")" + hugeData + R"("})",
       UnreadRequest{K::filePut, "u", "too_big"}},
      {R"({"type":"file_put","folder":"/d","name":"a","size":-1,"offset":0,"data":"aGk="})", std::nullopt},
      // Past what any part can need: not parsed, answered from the id the scan found.
      {R"({"type":"file_put","id":"big","data":")" + std::string(4'000'000, 'A') + R"("})",
       UnreadRequest{K::filePut, "big", "too_big"}},
      {R"({"data":[)" + std::string(2'000'000, ' ') + R"(],"type":"file_put"})", std::nullopt},
      {R"({"type":"terminal","action":"open","id":"t","token":"tok","cols":0,"rows":24})",
       UnreadRequest{K::terminalOpen, "t", std::string(UnreadRequest::badSize)}},
      {R"({"type":"terminal","action":"open","id":"t","token":"tok","cols":80,"rows":24,"cwd":7})",
       UnreadRequest{K::terminalOpen, "t", std::string(UnreadRequest::unreadTerminal)}},
      {R"({"type":"terminal","action":"open","token":"tok","cols":0,"rows":24})", std::nullopt},
      {R"({"type":"terminal","action":"input","session":"vorn-1"})", std::nullopt},
      {R"({"type":"folder","path":"~"})", std::nullopt},
      {R"([1,2])", std::nullopt},
      {R"(not json)", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case is one the decoder refuses: the answer stands in for silence.
    EXPECT_FALSE(ClientMessage::decode(c.json)) << c.json.substr(0, 100);
    EXPECT_EQ(UnreadRequest::of(c.json), c.want) << c.json.substr(0, 100);
  }
}

}  // namespace
