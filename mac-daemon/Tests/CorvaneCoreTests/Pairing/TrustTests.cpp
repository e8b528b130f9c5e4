#include <gtest/gtest.h>

#include <algorithm>

#include "CorvaneCore/JsonRead.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "CorvaneCore/Pairing/PairedDevice.h"
#include "CorvaneCore/Pairing/Rescue.h"
#include "CorvaneCore/Pairing/TrustedDevices.h"
#include "CorvaneCore/Pairing/TunnelProof.h"

using namespace corvane;

namespace {
HostClock::WallTime at(double referenceSecs) { return fromReferenceSeconds(referenceSecs); }
}  // namespace

// ------------------------------------------------------------ trusted devices

TEST(TrustedDevices, RecordingRules) {
  TrustedDevices empty;
  EXPECT_EQ(empty.recording("", "D", "n", at(1)), empty);
  EXPECT_EQ(empty.recording("A", "", "n", at(1)), empty);

  auto one = empty.recording("A", "D", std::string("Phone"), at(10));
  EXPECT_EQ(one.byClient.at("A"), (TrustedDevices::Entry{"D", "Phone", at(10)}));
  EXPECT_EQ(one.recording("A", "D", std::string("Phone"), at(20)), one);  // unchanged: nothing to write

  auto unnamed = one.recording("A", "D", std::nullopt, at(20));
  EXPECT_FALSE(unnamed.byClient.at("A").name);
  auto moved = one.recording("A", "E", std::string("Phone"), at(30));
  EXPECT_EQ(moved.byClient.at("A").deviceId, "E");
  EXPECT_EQ(moved.byClient.at("A").since, at(10));  // keeps the first time

  // Device D moves from client A to client B: A's entry and tunnel mark go, A stays unblocked.
  auto entered = one.enteringTunnel("A").first;
  auto b = entered.recording("B", "D", std::nullopt, at(40));
  EXPECT_FALSE(b.knows("A"));
  EXPECT_TRUE(b.knows("B"));
  EXPECT_FALSE(b.tunnelClients.count("A"));
  EXPECT_FALSE(b.blocks(std::string_view("A"), std::nullopt));
  EXPECT_EQ(b.byClient.at("B").since, at(40));
}

TEST(TrustedDevices, RecordingKeepsTheDeviceListsBounds) {
  // A device id is kept whole or not at all, with the same bound as the Mac's
  // list of devices; characters are counted as a person sees them.
  std::string flags;
  for (int i = 0; i < 70; ++i) flags += "\U0001F1F5\U0001F1F9";
  struct IdCase {
    std::string id;
    bool kept;
  } ids[] = {
      {std::string(PairedDeviceList::maxIdCharacters, 'i'), true},
      {flags.substr(0, 64 * 8), true},  // 64 flags of 8 bytes each
      {std::string(PairedDeviceList::maxIdCharacters + 1, 'i'), false},
      {flags.substr(0, 65 * 8), false},
      {std::string(30'000, 'i'), false},
  };
  auto book = TrustedDevices{}.recording("A", "D", std::nullopt, at(1));
  for (const auto& c : ids) {
    auto got = book.recording("B", c.id, std::string("Phone"), at(2));
    EXPECT_EQ(got.knows("B"), c.kept) << c.id.size();
    if (c.kept) EXPECT_EQ(got.byClient.at("B").deviceId, c.id);
    else EXPECT_EQ(got, book) << c.id.size();
  }
  // The client id is held to the same bound: a tunnel key is 64 hex digits.
  for (const auto& c : ids) {
    auto got = book.recording(c.id, "E", std::string("Phone"), at(2));
    EXPECT_EQ(got.knows(c.id), c.kept) << c.id.size();
    if (!c.kept) EXPECT_EQ(got, book) << c.id.size();
  }
  // A too long id unblocks nothing either.
  auto blocked = book;
  blocked.blockedClients.insert("B");
  EXPECT_EQ(blocked.recording("B", std::string(65, 'i'), std::nullopt, at(3)), blocked);
  blocked.blockedDevices.insert("D2");
  EXPECT_EQ(blocked.recording(std::string(65, 'c'), "D2", std::nullopt, at(3)), blocked);

  // A long name keeps its first characters; the same long name again changes nothing.
  auto named = book.recording("A", "D", std::string(100'000, 'x'), at(4));
  EXPECT_EQ(named.byClient.at("A").name, std::string(PairedDeviceList::maxNameCharacters, 'x'));
  EXPECT_EQ(named.recording("A", "D", std::string(100'000, 'x'), at(5)), named);
  auto flagged = book.recording("A", "D", flags, at(6));
  EXPECT_EQ(*flagged.byClient.at("A").name, jr::graphemePrefix(flags, 64));
  EXPECT_LT(flagged.serialized().size(), 1024u);
}

// A name of one user-perceived character may hold any number of combining
// marks: names are bounded in bytes too, cut at a character or, for one
// character alone past the bound, at a code point; ids past the byte bound
// are not recorded.
TEST(TrustedDevices, NamesAndIdsAreBoundedInBytes) {
  std::string marks = "a";
  for (int i = 0; i < 30'000; ++i) marks += "\xcc\x81";  // U+0301
  std::string families;
  for (int i = 0; i < 64; ++i) families += "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // 25 bytes each
  struct Case {
    std::string name, kept;
  } cases[] = {
      {marks, marks.substr(0, 1023)},  // "a" and 511 whole marks
      {families, families.substr(0, 40 * 25)},
      {std::string(64, 'x'), std::string(64, 'x')},
      {"\u00e9t\u00e9", "\u00e9t\u00e9"},
      // Characters that would make the name show as something else are left out.
      {"iPad\nda Ana\t\x7f\u0085", "iPadda Ana"},
      {"iPad\U000E0041\U000E007F", "iPad"},
      {"\U0001F3F4\U000E0067\U000E0062\U000E0077\U000E006C\U000E0073\U000E007F iPad",
       "\U0001F3F4\U000E0067\U000E0062\U000E0077\U000E006C\U000E0073\U000E007F iPad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PairedDeviceList::keptName(c.name), c.kept) << c.name.size();
    auto book = TrustedDevices{}.recording("A", "D", c.name, at(1));
    EXPECT_EQ(book.byClient.at("A").name, c.kept);
    auto list = PairedDeviceList::upserting({}, "D", std::string_view(c.name), at(1), true);
    EXPECT_EQ(list.at(0).name, c.kept);
  }
  const std::string longId = "i" + marks.substr(1, 2000);  // one character, 2,001 bytes
  EXPECT_FALSE(PairedDeviceList::idFits(longId));
  EXPECT_TRUE(PairedDeviceList::upserting({}, longId, std::nullopt, at(1), true).empty());
  EXPECT_FALSE(TrustedDevices{}.recording("A", longId, std::nullopt, at(1)).knows("A"));
  EXPECT_FALSE(TrustedDevices{}.recording(longId, "D", std::nullopt, at(1)).knows(longId));
}

// A device whose place went to a new one leaves the book unblocked.
TEST(TrustedDevices, DroppingRemovesWithoutBlocking) {
  auto book = TrustedDevices{}.recording("A", "D", std::nullopt, at(1)).recording("B", "E", std::nullopt, at(2));
  book = book.enteringTunnel("A").first;
  const auto dropped = book.dropping("D");
  EXPECT_FALSE(dropped.knows("A"));
  EXPECT_TRUE(dropped.knows("B"));
  EXPECT_FALSE(dropped.tunnelClients.count("A"));
  EXPECT_FALSE(dropped.blocks(std::string_view("A"), std::string_view("D")));
  EXPECT_EQ(dropped.dropping("D"), dropped);
  EXPECT_EQ(book.dropping("nobody"), book);
}

TEST(TrustedDevices, ForgettingBlocksAndRecordingUnblocks) {
  auto book = TrustedDevices{}.recording("A", "D", std::nullopt, at(1)).recording("C", "X", std::nullopt, at(2));
  book = book.enteringTunnel("A").first;
  auto forgot = book.forgetting("D");
  EXPECT_FALSE(forgot.knows("A"));
  EXPECT_TRUE(forgot.knows("C"));
  EXPECT_TRUE(forgot.blockedClients.count("A"));
  EXPECT_TRUE(forgot.blockedDevices.count("D"));
  EXPECT_FALSE(forgot.tunnelClients.count("A"));

  auto nobody = TrustedDevices{}.forgetting("Z");
  EXPECT_TRUE(nobody.blockedDevices.count("Z"));
  EXPECT_TRUE(nobody.byClient.empty() && nobody.blockedClients.empty());

  // Tunnel hello from the former client is refused; a home hello is accepted with trust and restores it.
  EXPECT_EQ(IrohHello::verdict(true, std::nullopt, std::string_view("A"), std::string_view("A"), std::string_view("D"), forgot),
            IrohHello::refuse(IrohHello::notTrusted));
  EXPECT_EQ(IrohHello::verdict(false, std::nullopt, std::nullopt, std::string_view("A"), std::string_view("D"), forgot),
            IrohHello::accept(true));
  auto back = forgot.recording("A", "D", std::nullopt, at(5));
  EXPECT_TRUE(back.allows("A", std::string_view("A"), std::string_view("D")));
  EXPECT_FALSE(back.blocks(std::string_view("A"), std::string_view("D")));

  // Recording an identical entry whose ids are blocked still lifts the blocks.
  auto blockedSame = book;
  blockedSame.blockedClients.insert("C");
  blockedSame.blockedDevices.insert("X");
  auto lifted = blockedSame.recording("C", "X", std::nullopt, at(9));
  EXPECT_FALSE(lifted.blockedClients.count("C"));
  EXPECT_FALSE(lifted.blockedDevices.count("X"));
}

TEST(TrustedDevices, EnteringTunnel) {
  TrustedDevices book;
  auto [first, isFirst] = book.enteringTunnel("A");
  EXPECT_TRUE(isFirst);
  auto [second, again] = first.enteringTunnel("A");
  EXPECT_FALSE(again);
  EXPECT_EQ(second, first);
}

TEST(TrustedDevices, HelloVerdicts) {
  auto book = TrustedDevices{}.recording("P", "D", std::nullopt, at(1)).recording("Q", "E", std::nullopt, at(1));
  using SV = std::optional<std::string_view>;
  struct Case {
    const char* name;
    bool overIroh;
    SV role, peer, client, device;
    IrohHello want;
  };
  const Case cases[] = {
      {"home, local role", false, "local", {}, "P", "D", IrohHello::accept(false)},
      {"home, no client", false, {}, {}, {}, "D", IrohHello::accept(false)},
      {"home, empty client", false, {}, {}, "", "D", IrohHello::accept(false)},
      {"home, no device", false, {}, {}, "P", {}, IrohHello::accept(false)},
      {"home, empty device", false, {}, {}, "P", "", IrohHello::accept(false)},
      {"home, full", false, {}, {}, "P", "D", IrohHello::accept(true)},
      {"tunnel, local role", true, "local", "P", "P", "D", IrohHello::refuse(IrohHello::roleNotAllowed)},
      {"tunnel, agent role", true, "agent", "P", "P", "D", IrohHello::refuse(IrohHello::roleNotAllowed)},
      {"tunnel, pane role", true, "pane", "P", "P", "D", IrohHello::accept(false)},
      {"tunnel, client is not the peer", true, {}, "P", "Q", "E", IrohHello::refuse(IrohHello::notTrusted)},
      {"tunnel, no peer", true, {}, {}, "P", "D", IrohHello::refuse(IrohHello::notTrusted)},
      {"tunnel, empty device", true, {}, "P", "P", "", IrohHello::refuse(IrohHello::notTrusted)},
      {"tunnel, known", true, {}, "P", "P", "D", IrohHello::accept(false)},
      {"tunnel, known peer other device", true, {}, "P", "P", "E", IrohHello::welcome()},
      {"tunnel, new peer", true, {}, "N", "N", "Z", IrohHello::welcome()},
      {"tunnel, case differs", true, {}, "p", "p", "D", IrohHello::welcome()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IrohHello::verdict(c.overIroh, c.role, c.peer, c.client, c.device, book), c.want) << c.name;
}

TEST(TrustedDevices, FileForm) {
  auto book = TrustedDevices{}.recording("A", "D", std::string("Ana"), at(12.5)).recording("B", "E", std::nullopt, at(3));
  book = book.enteringTunnel("A").first.forgetting("Z");
  auto back = TrustedDevices::fromBytes(book.serialized());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, book);
  auto written = boost::json::parse(book.serialized()).as_object();
  EXPECT_FALSE(written.at("byClient").as_object().at("B").as_object().contains("name"));
  EXPECT_DOUBLE_EQ(written.at("byClient").as_object().at("A").as_object().at("since").as_double(), 12.5);

  auto old = TrustedDevices::fromBytes(R"({"byClient":{"A":{"deviceId":"D","since":1},"B":{"deviceId":"E","since":2,"name":null}}})");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->tunnelClients, (std::set<std::string>{"A", "B"}));
  EXPECT_TRUE(old->blockedClients.empty() && old->blockedDevices.empty());
  auto nulls = TrustedDevices::fromBytes(R"({"byClient":null,"tunnelClients":null})");
  ASSERT_TRUE(nulls);
  EXPECT_TRUE(nulls->isEmpty());

  for (const char* bad : {R"({"byClient":{"A":{"deviceId":"D"}}})", R"({"byClient":{"A":{"since":1}}})",
                          R"({"byClient":{"A":{"deviceId":"D","since":"1"}}})", R"({"byClient":{"A":{"deviceId":"D","since":1,"name":3}}})",
                          R"({"byClient":[]})", R"({"blockedClients":"A"})", R"({"tunnelClients":[1]})", "[]", "{"})
    EXPECT_FALSE(TrustedDevices::fromBytes(bad)) << bad;
}

// ------------------------------------------------------------ paired devices

TEST(PairedDevices, Upserting) {
  PairedDeviceList::List unsorted{PairedDevice("a", "A", at(1), std::nullopt), PairedDevice("b", "B", at(5), std::nullopt)};
  EXPECT_EQ(PairedDeviceList::upserting(unsorted, "", std::string_view("x"), at(9)), unsorted);

  auto seen = PairedDeviceList::upserting(unsorted, "a", std::string_view(""), at(9));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].id, "a");
  EXPECT_EQ(seen[0].name, "A");
  EXPECT_EQ(PairedDeviceList::upserting(seen, "a", std::nullopt, at(10))[0].name, "A");

  auto added = PairedDeviceList::upserting(unsorted, "c", std::string_view(""), at(3));
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[0].id, "b");
  EXPECT_EQ(added[1].id, "c");
  EXPECT_FALSE(added[1].name);
  EXPECT_EQ(added[1].displayName(), "Device");

  // Equal instants keep their relative order.
  PairedDeviceList::List tied{PairedDevice("x", {}, at(5), {}), PairedDevice("y", {}, at(5), {})};
  auto t = PairedDeviceList::upserting(tied, "z", std::nullopt, at(5));
  EXPECT_EQ(t[0].id, "x");
  EXPECT_EQ(t[1].id, "y");
  EXPECT_EQ(t[2].id, "z");
}

TEST(PairedDevices, TheListIsBounded) {
  // A long name keeps its first 64 user-perceived characters (a flag is one).
  std::string flags;
  for (int i = 0; i < 70; ++i) flags += "\U0001F1F5\U0001F1F9";
  auto one = PairedDeviceList::upserting({}, "a", std::string_view(flags), at(1));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(jr::graphemeCount(*one[0].name), PairedDeviceList::maxNameCharacters);
  EXPECT_EQ(*one[0].name, jr::graphemePrefix(flags, 64));
  auto renamed = PairedDeviceList::upserting(one, "a", std::string_view(std::string(100'000, 'x')), at(2));
  EXPECT_EQ(renamed[0].name, std::string(64, 'x'));

  // Ids are kept whole or not at all: up to 64 characters they are recorded,
  // a longer one (cut, it could name another device) leaves the list alone.
  struct IdCase {
    std::string id;
    bool kept;
  } ids[] = {
      {std::string(64, 'i'), true},
      {flags.substr(0, 64 * 8), true},  // 64 flags of 8 bytes each
      {std::string(65, 'i'), false},
      {flags.substr(0, 65 * 8), false},
      {std::string(30'000, 'i'), false},
  };
  for (const auto& c : ids) {
    auto got = PairedDeviceList::upserting(one, c.id, std::string_view("N"), at(3));
    EXPECT_EQ(got.size(), c.kept ? 2u : 1u) << c.id.size();
    EXPECT_EQ(got[0].id, c.kept ? c.id : std::string("a")) << c.id.size();
  }

  PairedDeviceList::List full;
  for (std::size_t i = 0; i < PairedDeviceList::maxDevices; ++i) {
    full.push_back(PairedDevice("d" + std::to_string(i), std::nullopt, at(static_cast<double>(1000 - i)), std::nullopt));
    full.back().proven = true;
  }
  EXPECT_TRUE(PairedDeviceList::hasRoom(full, "d7"));
  EXPECT_FALSE(PairedDeviceList::hasRoom(full, "new"));
  // A new proven device finds no room and nobody is dropped for it.
  EXPECT_EQ(PairedDeviceList::upserting(full, "new", std::string_view("New"), at(1100), true), full);
  // Unproven, it is only passing through: kept beside the full list, never made proven.
  auto passing = PairedDeviceList::upserting(full, "new", std::string_view("New"), at(1100));
  ASSERT_EQ(passing.size(), PairedDeviceList::maxDevices + 1);
  EXPECT_FALSE(passing[0].proven);
  EXPECT_FALSE(PairedDeviceList::upserting(passing, "new", std::nullopt, at(1101), true)[0].proven);
  // A known one is still seen, even the oldest.
  auto seen = PairedDeviceList::upserting(full, "d255", std::string_view("Back"), at(1100));
  ASSERT_EQ(seen.size(), PairedDeviceList::maxDevices);
  EXPECT_EQ(seen[0].id, "d255");
  EXPECT_EQ(seen[0].name, "Back");
  full.pop_back();
  EXPECT_TRUE(PairedDeviceList::hasRoom(full, "new"));
  auto added = PairedDeviceList::upserting(full, "new", std::nullopt, at(1100), true);
  EXPECT_EQ(added.size(), PairedDeviceList::maxDevices);
  EXPECT_TRUE(added[0].proven);
}

// Made-up ids that never prove a key cannot fill the list: they take no room
// from proven devices, at most 16 are kept, none past ten minutes, and a new
// token keeps only the proven devices.
TEST(PairedDevices, DevicesThatNeverProvedAKeyAreOnlyPassing) {
  PairedDeviceList::List list;
  list = PairedDeviceList::upserting(list, "owner", std::string_view("iPhone"), at(0), true);
  for (int i = 0; i < 300; ++i)
    list = PairedDeviceList::upserting(list, "made-up-" + std::to_string(i), std::nullopt, at(1 + i * 0.01));
  ASSERT_EQ(list.size(), 1 + PairedDeviceList::maxUnproven);
  EXPECT_EQ(PairedDeviceList::provenCount(list), 1u);
  EXPECT_EQ(list[0].id, "made-up-299") << "the newest passing ones are kept";
  EXPECT_TRUE(PairedDeviceList::hasRoom(list, "the-owners-new-ipad"));

  // Ten minutes after they were last seen they are gone; the proven owner stays.
  const auto later = at(4 + 600);
  auto aged = PairedDeviceList::pruned(list, later);
  ASSERT_EQ(aged.size(), 1u);
  EXPECT_EQ(aged[0].id, "owner");
  EXPECT_EQ(PairedDeviceList::pruned(list, at(3.5 + 600)).size(), list.size());
  // A granted unlock key counts as proven, in the stored form too.
  PairedDeviceList::List granted{PairedDevice("old-grant", {}, at(0), std::string("key")), PairedDevice("seen", {}, at(0), {})};
  EXPECT_EQ(PairedDeviceList::pruned(granted, later).size(), 1u);
  EXPECT_EQ(PairedDeviceList::keepingProven(list).size(), 1u);
  EXPECT_EQ(PairedDeviceList::keepingProven(granted)[0].id, "old-grant");

  auto back = PairedDeviceList::fromBytes(PairedDeviceList::serialized(list));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, list);
  EXPECT_FALSE(PairedDeviceList::fromBytes(R"([{"id":"a","lastSeen":1,"proven":"yes"}])"));

  // Forgetting takes a proven device's place back.
  auto forgotten = PairedDeviceList::forgetting(list, "owner");
  EXPECT_EQ(forgotten.size(), list.size() - 1);
  EXPECT_EQ(PairedDeviceList::provenCount(forgotten), 0u);
}

// A full list still takes the owner's new device: the place of a device not
// connected since the token changed goes first, then that of a device that
// never came back, oldest first; a device that came back, or that the owner
// let unlock the Mac, keeps its place.
TEST(PairedDevices, FullPlacesGiveWayToANewDevice) {
  using namespace PairedDeviceList;
  List list;
  const auto proof = [&](const std::string& id, double when) { list = upserting(list, id, std::nullopt, at(when), true); };
  proof("phone", 0);
  EXPECT_TRUE(list[0].fresh);
  proof("phone", 1);  // on a later link: it came back
  EXPECT_FALSE(list[0].fresh);
  proof("mac", 1);
  list = allowingUnlock(list, "mac", std::string("key"));
  for (int i = 0; i < 254; ++i) proof("made-up-" + std::to_string(i), 2 + i);
  ASSERT_EQ(provenCount(list), maxDevices);
  EXPECT_EQ(placesFor(list), maxDevices + 254);
  EXPECT_TRUE(hasRoom(list, "ipad"));

  auto next = upserting(list, "ipad", std::string_view("iPad"), at(1000), true);
  const auto holds = [](const List& l, const std::string& id) {
    return std::any_of(l.begin(), l.end(), [&](const PairedDevice& d) { return d.id == id && d.keepsItsPlace(); });
  };
  EXPECT_EQ(provenCount(next), maxDevices);
  EXPECT_TRUE(holds(next, "ipad") && holds(next, "phone") && holds(next, "mac"));
  EXPECT_FALSE(holds(next, "made-up-0")) << "the oldest that never came back gave way";
  EXPECT_TRUE(holds(next, "made-up-1"));

  // Only devices that came back or may unlock: a new one finds no room.
  List settled;
  for (std::size_t i = 0; i < maxDevices; ++i) {
    settled = upserting(settled, "d" + std::to_string(i), std::nullopt, at(double(i)), true);
    settled = upserting(settled, "d" + std::to_string(i), std::nullopt, at(double(i) + 0.5), true);
  }
  EXPECT_FALSE(hasRoom(settled, "new"));
  EXPECT_EQ(upserting(settled, "new", std::nullopt, at(999), true), settled);

  // After the token changes every place gives way until its device connects again.
  auto rotated = afterTokenChange(settled);
  EXPECT_EQ(placesFor(rotated), 2 * maxDevices);
  rotated = upserting(rotated, "d0", std::nullopt, at(2000));  // the oldest, back with the new token
  EXPECT_FALSE(rotated.front().beforeToken);
  auto taken = upserting(rotated, "mini", std::nullopt, at(2001), true);
  EXPECT_TRUE(holds(taken, "mini") && holds(taken, "d0"));
  EXPECT_FALSE(holds(taken, "d1")) << "the oldest not connected since the token changed gave way";
  // An old-token place goes before a fresh one.
  auto mixed = upserting(taken, "d2", std::nullopt, at(2002));
  mixed = upserting(mixed, "mini2", std::nullopt, at(2003), true);
  EXPECT_TRUE(holds(mixed, "mini")) << "fresh, but newer token places went first";
  EXPECT_FALSE(holds(mixed, "d3"));

  // The stored form keeps both marks.
  auto back = fromBytes(serialized(mixed));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, mixed);
  EXPECT_FALSE(fromBytes(R"([{"id":"a","lastSeen":1,"proven":true,"fresh":1}])"));
  EXPECT_FALSE(fromBytes(R"([{"id":"a","lastSeen":1,"proven":true,"oldToken":"x"}])"));
}

TEST(PairedDevices, UnlockGrants) {
  PairedDeviceList::List list{PairedDevice("a", {}, at(2), std::nullopt), PairedDevice("b", {}, at(1), std::string("kb"))};
  auto granted = PairedDeviceList::allowingUnlock(list, "a", std::string_view("ka"));
  EXPECT_EQ(PairedDeviceList::unlockers(granted), (std::map<std::string, std::string>{{"a", "ka"}, {"b", "kb"}}));
  auto withdrawn = PairedDeviceList::allowingUnlock(granted, "b", std::string_view(""));
  EXPECT_FALSE(withdrawn[1].canUnlock());
  EXPECT_EQ(PairedDeviceList::unlockers(withdrawn).count("b"), 0u);
  EXPECT_EQ(PairedDeviceList::allowingUnlock(list, "zz", std::string_view("k")), list);
  EXPECT_FALSE(PairedDevice("a", {}, at(0), std::string("")).canUnlock());
}

TEST(PairedDevices, StoredForm) {
  PairedDeviceList::List list{PairedDevice("a", std::string("Ana"), at(100.25), std::string("key")),
                              PairedDevice("b", std::nullopt, at(50), std::nullopt)};
  auto back = PairedDeviceList::fromBytes(PairedDeviceList::serialized(list));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, list);
  EXPECT_EQ(PairedDeviceList::serialized(list).find("\"name\":null"), std::string::npos);
  auto read = PairedDeviceList::fromBytes(R"([{"id":"a","lastSeen":1,"unlockKey":""},{"id":"b","lastSeen":2,"name":null,"unlockKey":null}])");
  ASSERT_TRUE(read);
  EXPECT_FALSE((*read)[0].canUnlock());
  EXPECT_FALSE((*read)[1].name);
  for (const char* bad : {R"([{"id":"a"}])", R"([{"lastSeen":1}])", R"([{"id":1,"lastSeen":1}])", R"([{"id":"a","lastSeen":1,"name":2}])", "{}"})
    EXPECT_FALSE(PairedDeviceList::fromBytes(bad)) << bad;
}

// -------------------------------------------------------------- rescue route

namespace {
struct RescueWorld {
  std::string token = "host-token";
  std::string rescueNode = std::string(64, 'r');
  std::string peer = "peer-1";
  RescueContext context() const {
    RescueContext c{token, TrustedDevices{}.recording(peer, "dev-1", std::nullopt, at(1)), {"dev-1"}};
    return c;
  }
  RescueHello hello() const { return {peer, "dev-1", TunnelProof::hello(token, rescueNode, peer)}; }
};
}  // namespace

TEST(Rescue, HelloChecksInOrder) {
  RescueWorld w;
  auto ctx = w.context();
  auto check = [&](const RescueHello& h, const RescueContext& c) {
    return Rescue::refusal(h, w.peer, w.rescueNode, c.token, c.trusted, c.unlockable);
  };
  EXPECT_EQ(check(w.hello(), ctx), std::nullopt);

  auto otherClient = w.hello();
  otherClient.clientId = "peer-2";
  otherClient.proof = TunnelProof::hello(w.token, w.rescueNode, "peer-2");
  EXPECT_EQ(check(otherClient, ctx), RescueRefusal::notTrusted);

  auto noProof = w.hello();
  noProof.proof = "";
  EXPECT_EQ(check(noProof, ctx), RescueRefusal::badProof);
  auto noToken = ctx;
  noToken.token = "";
  EXPECT_EQ(check(w.hello(), noToken), RescueRefusal::badProof);
  auto hostNodeProof = w.hello();
  hostNodeProof.proof = TunnelProof::hello(w.token, std::string(64, 'h'), w.peer);  // made for the host's own endpoint
  EXPECT_EQ(check(hostNodeProof, ctx), RescueRefusal::badProof);

  auto blocked = ctx;
  blocked.trusted.blockedDevices.insert("dev-1");
  EXPECT_EQ(check(w.hello(), blocked), RescueRefusal::notTrusted);
  auto blockedClient = ctx;
  blockedClient.trusted.blockedClients.insert(w.peer);
  EXPECT_EQ(check(w.hello(), blockedClient), RescueRefusal::notTrusted);
  auto otherDevice = w.hello();
  otherDevice.deviceId = "dev-2";
  auto ctx2 = ctx;
  ctx2.unlockable.insert("dev-2");
  EXPECT_EQ(check(otherDevice, ctx2), RescueRefusal::notTrusted);

  auto locked = ctx;
  locked.unlockable.clear();
  EXPECT_EQ(check(w.hello(), locked), RescueRefusal::cannotUnlock);
}

TEST(Rescue, SessionAdmitsOnceAndRechecksRestarts) {
  RescueWorld w;
  RescueSession session(w.peer, w.rescueNode);
  EXPECT_EQ(session.mayRestart(w.context()), RescueRefusal::notTrusted);
  auto locked = w.context();
  locked.unlockable.clear();
  EXPECT_EQ(session.admit(w.hello(), locked), RescueRefusal::cannotUnlock);
  EXPECT_FALSE(session.hello);
  EXPECT_EQ(session.admit(w.hello(), w.context()), std::nullopt);
  EXPECT_EQ(session.deviceId(), "dev-1");
  EXPECT_EQ(session.mayRestart(w.context()), std::nullopt);
  auto blockedLater = w.context();
  blockedLater.trusted = blockedLater.trusted.forgetting("dev-1");
  EXPECT_EQ(session.mayRestart(blockedLater), RescueRefusal::notTrusted);
}

TEST(Rescue, Messages) {
  RescueWorld w;
  auto h = w.hello();
  EXPECT_EQ(RescueHello::fromJson(boost::json::serialize(h.json())), h);
  EXPECT_TRUE(RescueHello::fromJson(R"({"type":"rescue_hello","clientId":"","deviceId":"","proof":"","x":1})"));
  for (const char* bad : {R"({"type":"rescue_status"})", R"({"type":"rescue_hello","clientId":"a","deviceId":"b"})",
                          R"({"type":"rescue_hello","clientId":1,"deviceId":"b","proof":"c"})", "[]", "not json"})
    EXPECT_FALSE(RescueHello::fromJson(bad)) << bad;
  EXPECT_EQ(rescueRequestFromJson(R"({"type":"rescue_status"})"), RescueRequest::status);
  EXPECT_EQ(rescueRequestFromJson(R"({"type":"restart_host","extra":true})"), RescueRequest::restart);
  EXPECT_FALSE(rescueRequestFromJson(R"({"type":"rescue_hello"})"));
  EXPECT_FALSE(rescueRequestFromJson(R"({"type":3})"));
  EXPECT_EQ(rescueRefusal("cannot_unlock"), RescueRefusal::cannotUnlock);

  EXPECT_EQ(RescueReply::state(HostState{}).encoded(), R"({"host":{"running":false},"type":"rescue_state"})");
  HostState running{true, 501, fromReferenceSeconds(762514200)};  // 2025-03-01T09:30:00Z
  EXPECT_EQ(RescueReply::state(running).encoded(),
            R"({"host":{"pid":501,"running":true,"since":"2025-03-01T09:30:00Z"},"type":"rescue_state"})");
  EXPECT_EQ(RescueReply::restarting(RescueStart::open).encoded(), R"({"how":"open","type":"restart_started"})");
  EXPECT_EQ(RescueReply::refused(RescueRefusal::badProof).encoded(), R"({"message":"bad_proof","type":"error"})");
  EXPECT_EQ(RescueReply::tooSoon(12).encoded(), R"({"message":"too_soon","retryIn":12,"type":"error"})");
  EXPECT_EQ(RescueReply::failed().encoded(), R"({"message":"restart_failed","type":"error"})");
  EXPECT_EQ(Rescue::reply(std::nullopt), RescueReply::failed());
  EXPECT_EQ(Rescue::reply(RescueStart::kickstart), RescueReply::restarting(RescueStart::kickstart));

  EXPECT_EQ(boost::json::serialize(RescueRoute{std::string(64, 'a'), 7844}.json()),
            R"({"node":")" + std::string(64, 'a') + R"(","port":7844})");
  EXPECT_TRUE(RescueRoute::from(boost::json::parse(R"({"node":")" + std::string(64, 'F') + R"(","port":7844})")));
  EXPECT_FALSE(RescueRoute::from(boost::json::parse(R"({"node":")" + std::string(63, 'a') + R"(","port":7844})")));
  EXPECT_FALSE(RescueRoute::from(boost::json::parse(R"({"node":")" + std::string(64, 'g') + R"(","port":7844})")));
  EXPECT_FALSE(RescueRoute::from(boost::json::parse(R"({"node":")" + std::string(64, 'a') + R"(","port":"7844"})")));
}

TEST(Rescue, SetupFile) {
  RescueSetup s{std::string(64, 'A'), {"https://r1", "https://r2"}, std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(s.keyBytes());
  EXPECT_EQ(*s.keyBytes(), std::vector<uint8_t>(32, 0xAA));
  EXPECT_FALSE((RescueSetup{std::string(62, 'a'), {}, {}, {}, {}}.keyBytes()));
  EXPECT_FALSE((RescueSetup{std::string(64, 'z'), {}, {}, {}, {}}.keyBytes()));
  auto written = s.serialized();
  for (const char* absent : {"\"token\"", "\"tokenRelay\"", "\"tokens\""}) EXPECT_EQ(written.find(absent), std::string::npos);
  EXPECT_EQ(RescueSetup::fromBytes(written), s);
  EXPECT_FALSE(RescueSetup::fromBytes(R"({"key":"00"})"));
  EXPECT_FALSE(RescueSetup::fromBytes(R"({"key":"00","relays":["a"],"tokens":{"u":1}})"));

  RescueSetup full{"00", {}, std::string("t1"), std::string("https://a"), std::map<std::string, std::string>{{"https://a", "t2"}, {"https://b", "t3"}}};
  EXPECT_EQ(full.relayTokens(), (std::map<std::string, std::string>{{"https://a", "t2"}, {"https://b", "t3"}}));
  EXPECT_EQ(RescueSetup::fromBytes(full.serialized()), full);
  RescueSetup relayOnly{"00", {}, std::nullopt, std::string("https://a"), std::map<std::string, std::string>{{"https://b", "t3"}}};
  EXPECT_EQ(relayOnly.relayTokens(), (std::map<std::string, std::string>{{"https://b", "t3"}}));
  RescueSetup single{"00", {}, std::string("t1"), std::string("https://a"), std::nullopt};
  EXPECT_EQ(single.relayTokens(), (std::map<std::string, std::string>{{"https://a", "t1"}}));
}

TEST(Rescue, RestartGateAndPlan) {
  HostClock::WallTime t0{std::chrono::hours(5)};
  auto s = [](double secs) {
    return std::chrono::duration_cast<HostClock::WallTime::duration>(HostClock::fromSeconds(secs));
  };
  RescueRestartGate never;
  EXPECT_EQ(never.waitBeforeRestart(t0), 0);
  auto gate = never.restarting(t0);
  EXPECT_EQ(gate.waitBeforeRestart(t0 + s(0.5)), 60);
  EXPECT_EQ(gate.waitBeforeRestart(t0 + s(59.2)), 1);
  EXPECT_EQ(gate.waitBeforeRestart(t0 + s(60)), 0);
  EXPECT_EQ(gate.waitBeforeRestart(t0 + s(600)), 0);
  EXPECT_EQ(gate.waitBeforeRestart(t0 - s(10)), 70);
  // A failed restart leaves the gate as it was before.
  EXPECT_EQ(gate.settled(std::nullopt, never), never);
  EXPECT_EQ(gate.settled(RescueStart::open, never), gate);

  std::string report = "gui/501/com.qorm.vorn.host.agent = {\n\tstate = running\n\n\tpid = 501\n}";
  EXPECT_EQ(Rescue::restartPlan(report, {501, 777}), (RescueRestartPlan{{777}, RescueStart::kickstart}));
  EXPECT_EQ(Rescue::restartPlan(std::string_view("state = waiting\n"), {501, 777}),
            (RescueRestartPlan{{501, 777}, RescueStart::kickstart}));
  EXPECT_EQ(Rescue::restartPlan(std::nullopt, {501, 777}), (RescueRestartPlan{{501, 777}, RescueStart::open}));
  EXPECT_EQ(Rescue::restartPlan(std::string_view("pid = abc\npid = 501"), {501}), (RescueRestartPlan{{501}, RescueStart::kickstart}));
  EXPECT_EQ(Rescue::agentTarget(501), "gui/501/com.qorm.vorn.host.agent");
  EXPECT_EQ(Rescue::kickstartArguments(501), (std::vector<std::string>{"kickstart", "-k", "gui/501/com.qorm.vorn.host.agent"}));
}

TEST(Rescue, Unlockable) {
  EXPECT_TRUE(Rescue::unlockable(std::nullopt).empty());
  EXPECT_TRUE(Rescue::unlockable(std::string_view("garbage")).empty());
  auto ids = Rescue::unlockable(std::string_view(
      R"([{"id":"a","lastSeen":1,"unlockKey":"k"},{"id":"b","lastSeen":1,"unlockKey":""},{"id":"c","lastSeen":1}])"));
  EXPECT_EQ(ids, (std::set<std::string>{"a"}));
}
