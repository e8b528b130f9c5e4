#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Terminal/TerminalEnable.h"

using namespace corvane;
namespace te = corvane::TerminalEnable;

TEST(TerminalEnable, DecidesInItsFixedOrder) {
  struct Case {
    bool owner, available, allowed, enabled;
    te::Decision expected;
  };
  const Case cases[] = {
      {false, false, false, false, te::Decision::refuse("Only your iPhone or iPad can turn on Terminal")},
      {false, true, true, true, te::Decision::refuse(te::notThisDevice)},
      {true, false, false, false,
       te::Decision::refuse("Terminal isn't available in this version of Wendrel Host")},
      // Off for this Mac wins over already on.
      {true, true, false, true, te::Decision::refuse("Terminal is turned off for this Mac")},
      {true, true, true, true, te::Decision::alreadyOn()},
      {true, true, true, false, te::Decision::prepare()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(te::decide(c.owner, c.available, c.allowed, c.enabled), c.expected)
        << c.owner << c.available << c.allowed << c.enabled;
  EXPECT_NE(te::Decision::refuse("a"), te::Decision::refuse("b"));
}

TEST(TerminalEnable, StateCarriesIdAndErrorOnlyWhenGiven) {
  EXPECT_EQ(te::state(std::nullopt, true, std::nullopt), (boost::json::object{{"type", "terminal_state"}, {"on", true}}));
  EXPECT_EQ(te::state("7", false, std::string(te::didNotStart)),
            (boost::json::object{
                {"type", "terminal_state"}, {"on", false}, {"id", "7"}, {"error", "Terminal couldn't start on your Mac"}}));
  // Written unchanged as the server message.
  ServerMessage m = sm::TerminalState{te::state("x", true, std::nullopt)};
  EXPECT_EQ(boost::json::parse(*m.encode()), boost::json::parse(R"({"type":"terminal_state","on":true,"id":"x"})"));
}
