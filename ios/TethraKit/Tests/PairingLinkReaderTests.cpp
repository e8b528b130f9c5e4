#include <gtest/gtest.h>

#include "CorvaneCore/Pairing/PairingLink.h"
#include "TethraKit/Pairing/PairingLinkReader.h"

using namespace tethra;

namespace pairinglinkreadertest {

const std::string tail = "&port=4821&token=t0k";

TEST(PairingLinkReader, AcceptedAndRefusedLinks) {
  struct Case {
    std::string link;
    std::optional<MirrorConfig> expected;
  };
  const std::vector<Case> cases = {
      {"tethra://pair?host=10.0.0.2" + tail, MirrorConfig("10.0.0.2", 4821, "t0k")},
      {"  TETHRA://PAIR?host=10.0.0.2" + tail + "\n", MirrorConfig("10.0.0.2", 4821, "t0k")},
      {"\u00A0tethra://pair?host=10.0.0.2" + tail + "\u2028\u0085", MirrorConfig("10.0.0.2", 4821, "t0k")},
      {"wendrel://pair?host=10.0.0.2" + tail + "#frag", MirrorConfig("10.0.0.2", 4821, "t0k")},
      {"tethra://pair/some/path?x=1&host=10.0.0.2" + tail, MirrorConfig("10.0.0.2", 4821, "t0k")},
      {"http://pair?host=10.0.0.2" + tail, std::nullopt},
      {"tethra://pairing?host=10.0.0.2" + tail, std::nullopt},
      {"tethra://pair?host=a&port=0&token=t", std::nullopt},
      {"tethra://pair?host=a&port=65536&token=t", std::nullopt},
      {"tethra://pair?host=a&port=48a&token=t", std::nullopt},
      {"tethra://pair?host=a&token=t", std::nullopt},
      {"tethra://pair?host=a&port=+4822&token=t", MirrorConfig("a", 4822, "t")},
      {"tethra://pair?host=a&port=4820&token=%20%20", std::nullopt},
      {"tethra://pair?host=&port=4820&token=t", std::nullopt},
      {"tethra://pair?host=a&port=4820&token=t&hosts=b,,c,a", MirrorConfig("a", 4820, "t", {"b", "c"})},
      {"tethra://pair?host=a&port=4820&token=t&fp=", MirrorConfig("a", 4820, "t")},
      {"tethra://pair?host=a&port=4820&token=t&fp=AB", MirrorConfig("a", 4820, "t", {}, std::string("AB"))},
      {"tethra://pair?host&host=b&port=4820&token=t", MirrorConfig("b", 4820, "t")},
      {"tethra://pair?host=b&host=c&port=4820&token=t", MirrorConfig("b", 4820, "t")},
      {"tethra://pair?host=%20a&port=4820&token=a+b%2B", MirrorConfig(" a", 4820, "a+b+", {"a"})},
  };
  for (const auto& c : cases) EXPECT_EQ(PairingLink::config(c.link), c.expected) << c.link;
  // The settings' host is kept as decoded; only the list is cleaned.
  EXPECT_EQ(PairingLink::config("tethra://pair?host=%20a&port=4820&token=t")->host, " a");
}

TEST(PairingLinkReader, ReadsWhatTheMacWrites) {
  auto link = corvane::PairingLink::url(std::vector<std::string>{"192.168.1.5", "fd7a::1"}, 4900, "corvane-abc",
                                        std::string_view("00ff"));
  ASSERT_TRUE(link);
  auto config = PairingLink::config(*link);
  ASSERT_TRUE(config) << *link;
  EXPECT_EQ(config->host, "192.168.1.5");
  EXPECT_EQ(config->port, 4900);
  EXPECT_EQ(config->token, "corvane-abc");
  EXPECT_EQ(config->hosts, (std::vector<std::string>{"192.168.1.5", "fd7a::1"}));
  EXPECT_EQ(config->fingerprint, "00ff");
}

TEST(PairingReview, DecisionsAndWording) {
  MacEntry studio("2F1C5E4A-0000-4000-8000-000000000001", "10.0.0.2", 4820, "t1", std::string("Studio"),
                  {"10.0.0.2", "10.0.0.9"}, false, StreamQuality::automatic, StreamLimits::standard,
                  std::string("AbCd"));
  MacEntry unnamed("2F1C5E4A-0000-4000-8000-000000000002", "10.0.0.7", 4821, "t7", std::string(""), {"10.0.0.7"});
  MacEntry pinnedUnnamed("2F1C5E4A-0000-4000-8000-000000000004", "10.0.0.7", 4821, "t7", std::nullopt, {"10.0.0.7"},
                         false, StreamQuality::automatic, StreamLimits::standard, std::string("ff"));
  // The same token and port as the studio: whichever comes first in the list decides.
  MacEntry twin("2F1C5E4A-0000-4000-8000-000000000003", "10.0.0.4", 4820, "t1", std::string("Twin"), {"10.0.0.4"});
  struct Case {
    MirrorConfig config;
    std::vector<MacEntry> entries;
    PairingReview expected;
  };
  using K = PairingReview::Kind;
  const std::vector<Case> cases = {
      {MirrorConfig("10.0.0.5", 4820, "t"), {}, {K::addNew, "", "10.0.0.5"}},
      {MirrorConfig("10.0.0.5", 4999, "t"), {}, {K::addNew, "", "10.0.0.5:4999"}},
      {MirrorConfig("10.0.0.2", 4821, "t1"), {studio}, {K::addNew, "", "10.0.0.2:4821"}},
      // The saved token and pin on another port: another port is another Mac, so the owner is
      // asked as for a new one.
      {MirrorConfig("10.0.0.2", 4821, "t1", {}, std::string("ABCD")), {studio}, {K::addNew, "", "10.0.0.2:4821"}},
      {MirrorConfig("10.0.0.7", 4820, "t7", {}, std::string("FF")), {pinnedUnnamed}, {K::addNew, "", "10.0.0.7"}},
      {MirrorConfig("10.0.0.2", 4821, "t1", {}, std::string("abce")), {studio}, {K::addNew, "", "10.0.0.2:4821"}},
      {MirrorConfig("10.0.0.2", 4821, "t9", {}, std::string("abcd")), {studio}, {K::addNew, "", "10.0.0.2:4821"}},
      {MirrorConfig("10.0.0.2", 4820, "t2", {}, std::string("abcd")), {studio}, {K::newToken, "Studio", ""}},
      {MirrorConfig("10.0.0.2", 4820, "t2"), {studio}, {K::addNew, "", "10.0.0.2"}},
      {MirrorConfig("10.0.0.9", 4820, "t1", {"10.0.0.2"}), {studio}, {K::alreadyKnown, "", ""}},
      {MirrorConfig("10.0.0.3", 4820, "t1"), {studio}, {K::moveExisting, "Studio", "10.0.0.3"}},
      {MirrorConfig("10.0.0.8", 4821, "t7"), {unnamed, studio}, {K::moveExisting, "10.0.0.7", "10.0.0.8:4821"}},
      {MirrorConfig("10.0.0.3", 4820, "t1"), {twin, studio}, {K::moveExisting, "Twin", "10.0.0.3"}},
      {MirrorConfig("10.0.0.4", 4820, "t1"), {studio, twin}, {K::moveExisting, "Studio", "10.0.0.4"}},
      {MirrorConfig("10.0.0.4", 4820, "t1"), {twin, studio}, {K::alreadyKnown, "", ""}},
      // The saved token and port with another pin, or a pin where none was saved: a re-keyed Mac.
      {MirrorConfig("10.0.0.2", 4820, "t1", {}, std::string("abce")), {studio}, {K::newCertificate, "Studio", "10.0.0.2"}},
      {MirrorConfig("10.0.0.3", 4820, "t1", {}, std::string("AbC")), {studio}, {K::newCertificate, "Studio", "10.0.0.3"}},
      {MirrorConfig("10.0.0.7", 4821, "t7", {}, std::string("ff")), {unnamed}, {K::newCertificate, "10.0.0.7", "10.0.0.7:4821"}},
      // The same pin in other letters, or a link without one, changes nothing.
      {MirrorConfig("10.0.0.2", 4820, "t1", {}, std::string("ABCD")), {studio}, {K::alreadyKnown, "", ""}},
      {MirrorConfig("10.0.0.2", 4820, "t1", {}, std::string("")), {studio}, {K::alreadyKnown, "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(PairingReview::review(c.config, c.entries), c.expected) << c.config.host;

  PairingReview add{K::addNew, "", "10.0.0.5:4999"};
  EXPECT_TRUE(add.needsConfirmation());
  EXPECT_EQ(add.title(), "Add this Mac?");
  EXPECT_EQ(add.message(), "This link pairs a Mac at 10.0.0.5:4999. Only add a Mac you recognise.");
  EXPECT_EQ(add.actionTitle(), "Add");
  PairingReview move{K::moveExisting, "Studio", "10.0.0.3"};
  EXPECT_EQ(move.title(), "Change where Studio is reached?");
  EXPECT_EQ(move.message(), "From now on Studio would be reached at 10.0.0.3. Only accept this if you expected the change.");
  EXPECT_EQ(move.actionTitle(), "Change");
  // Another port is worded as a new Mac.
  const auto port = PairingReview::review(MirrorConfig("10.0.0.7", 4820, "t7", {}, std::string("ff")), {pinnedUnnamed});
  EXPECT_EQ(port.title(), "Add this Mac?");
  EXPECT_EQ(port.message(), "This link pairs a Mac at 10.0.0.7. Only add a Mac you recognise.");
  PairingReview token{K::newToken, "Studio", ""};
  EXPECT_EQ(token.title(), "Update the pairing of Studio?");
  EXPECT_EQ(token.message(),
            "This pairing carries a new token for Studio. Accept only if you changed the pairing token on that Mac.");
  EXPECT_EQ(token.actionTitle(), "Update");
  PairingReview rekeyed{K::newCertificate, "Studio", "10.0.0.2"};
  EXPECT_TRUE(rekeyed.needsConfirmation());
  EXPECT_EQ(rekeyed.title(), "Update the pairing of Studio?");
  EXPECT_EQ(rekeyed.message(),
            "This link carries another certificate for Studio than the one saved here. Accept only if that Mac was set "
            "up again.");
  EXPECT_EQ(rekeyed.actionTitle(), "Update");
  PairingReview known{K::alreadyKnown, "", ""};
  EXPECT_FALSE(known.needsConfirmation());
  EXPECT_EQ(known.title() + known.message() + known.actionTitle(), "");
}

}  // namespace pairinglinkreadertest
