// docs/wire.md lists every message a device may send and every message the host sends, by its
// wire type: its two tables are held against the decoder's closed set and the host's.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Wire/ClientKind.h"
#include "CorvaneCore/Wire/ClientMessage.h"

namespace corvane {
namespace {

std::string wireDoc() {
  std::ifstream in(std::string(VORN_SOURCE_DIR) + "/docs/wire.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names in backticks in the first cell of each table row under the heading, up to the next heading.
std::set<std::string> listedUnder(const std::string& doc, const std::string& heading) {
  std::set<std::string> names;
  const auto at = doc.find("\n## " + heading + "\n");
  if (at == std::string::npos) return names;
  const auto end = doc.find("\n## ", at + 1);
  std::istringstream section(doc.substr(at, end == std::string::npos ? std::string::npos : end - at));
  const std::regex name("`([a-z_]+)`");
  for (std::string line; std::getline(section, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::string cell = line.substr(1, line.find('|', 1) - 1);
    for (std::sregex_iterator it(cell.begin(), cell.end(), name), stop; it != stop; ++it) names.insert((*it)[1]);
  }
  return names;
}

std::set<std::string> clientTypes() {
  std::set<std::string> types;
  for (auto kind : ClientKinds::allCases) types.emplace(ClientKinds::wireType(kind));
  return types;
}

std::set<std::string> serverTypes() {
  return {
#define CORVANE_SERVER_TYPE(Struct) std::string(sm::Struct::type),
      CORVANE_SERVER_KINDS(CORVANE_SERVER_TYPE)
#undef CORVANE_SERVER_TYPE
  };
}

std::string missing(const std::set<std::string>& from, const std::set<std::string>& in) {
  std::string out;
  for (const auto& n : from)
    if (!in.count(n)) out += " " + n;
  return out;
}

// Each side's table names every message that side's code knows, and no other.
TEST(WireDoc, ListsEveryMessageEachSideSendsAndNoOther) {
  const struct {
    std::string heading;
    std::set<std::string> known;
    std::string knownNotListed, listedNotKnown;
  } sides[] = {
      {"Messages a device sends", clientTypes(), "decoded but not in docs/wire.md", "in docs/wire.md but not decoded"},
      {"Messages the host sends", serverTypes(), "sent but not in docs/wire.md", "in docs/wire.md but never sent"},
  };
  for (const auto& side : sides) {
    SCOPED_TRACE(side.heading);
    const auto listed = listedUnder(wireDoc(), side.heading);
    // The search itself works: the code's set is large, and the table names most of it.
    ASSERT_GT(side.known.size(), 50u);
    ASSERT_GT(listed.size(), 50u) << "docs/wire.md has no table under \"" << side.heading << "\"";
    EXPECT_EQ(missing(side.known, listed), "") << side.knownNotListed;
    EXPECT_EQ(missing(listed, side.known), "") << side.listedNotKnown;
  }
}

TEST(WireDoc, TheHelloItShowsIsOneTheHostReads) {
  const auto doc = wireDoc();
  const auto at = doc.find("{\"type\":\"hello\"");
  ASSERT_NE(at, std::string::npos);
  // The example spans two indented lines.
  std::string example;
  std::istringstream lines(doc.substr(at));
  for (std::string line; std::getline(lines, line) && example.find('}') == std::string::npos;)
    example += line.substr(line.find_first_not_of(' '));
  const auto message = ClientMessage::decode(example);
  ASSERT_TRUE(message) << example;
  const auto* hello = message->as<client::Hello>();
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->protocolVersion, 3);
}

}  // namespace
}  // namespace corvane
