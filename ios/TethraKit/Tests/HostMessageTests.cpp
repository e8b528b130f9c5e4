// A host message's values in a lent arena: what a handler copies out of a
// message stays whole however many messages are read after it, on any thread.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TethraKit/Client/HostMessage.h"

using tethra::HostMessage;

namespace hostmessagetest {

HostMessage parsed(const std::string& text) {
  boost::system::error_code ec;
  auto message = HostMessage::parse(text, ec);
  EXPECT_FALSE(ec) << text.substr(0, 80);
  return message;
}

// A message of about `bytes` characters whose content depends on `seed`.
std::string messageOf(std::size_t bytes, int seed) {
  boost::json::object o{{"type", "probe"}, {"seed", seed}};
  boost::json::array items;
  std::size_t size = 40;
  for (int i = 0; size < bytes; ++i) {
    std::string text(24 + (seed + i) % 40, char('a' + (seed + i) % 26));
    size += text.size() + 40;
    items.push_back(boost::json::object{{"id", seed * 1000 + i}, {"title", text}, {"x", 0.25 * i}});
  }
  o["items"] = std::move(items);
  return boost::json::serialize(o);
}

TEST(HostMessage, ReadsLikeAPlainParseAtEverySize) {
  // Sizes around what one arena holds, beyond it, and past the size read on its own.
  for (std::size_t bytes : {std::size_t(16), std::size_t(2000), std::size_t(4000), std::size_t(8200),
                            std::size_t(30'000), std::size_t(70'000)}) {
    SCOPED_TRACE(bytes);
    const auto text = messageOf(bytes, int(bytes % 97));
    auto message = parsed(text);
    EXPECT_EQ(message.value(), boost::json::parse(text));
  }
  struct Broken {
    const char* name;
    std::string text;
  };
  for (const auto& b : std::vector<Broken>{{"cut off", R"({"type":"a","list":[1,2)"},
                                            {"trailing junk", R"({"type":"a"} x)"},
                                            {"two at once", R"({"type":"a"}{"type":"b"})"},
                                            {"empty", ""}}) {
    SCOPED_TRACE(b.name);
    boost::system::error_code ec;
    auto message = HostMessage::parse(b.text, ec);
    EXPECT_TRUE(ec);
    EXPECT_TRUE(message.value().is_null());
    const auto next = messageOf(300, 5);
    EXPECT_EQ(parsed(next).value(), boost::json::parse(next));
  }
}

TEST(HostMessage, CopiesOutlastTheirMessageAndTheMessagesAfterIt) {
  const auto text = messageOf(3000, 1);
  boost::json::object kept;
  boost::json::value keptItem;
  {
    auto message = parsed(text);
    kept = message.value().as_object();  // a handler keeping a message
    boost::json::value item(message.value().at("items").at(2));  // and a piece, sharing its storage
    keptItem = std::move(item);
  }
  // Many messages after it, more of them held at once than there are arenas.
  std::vector<HostMessage> held;
  for (int i = 0; i < 80; ++i) held.push_back(parsed(messageOf(1000 + 90 * i, i + 2)));
  for (int i = 0; i < 80; ++i) EXPECT_EQ(held[i].value(), boost::json::parse(messageOf(1000 + 90 * i, i + 2)));
  held.clear();
  for (int i = 0; i < 200; ++i) (void)parsed(messageOf(3000, i + 100));
  EXPECT_EQ(kept, boost::json::parse(text).as_object());
  EXPECT_EQ(keptItem, boost::json::parse(text).at("items").at(2));

  // A kept copy goes on growing while other messages are read, on this thread and another.
  std::atomic<bool> done = false;
  std::thread reader([&] {
    for (int i = 0; i < 2000; ++i) (void)parsed(messageOf(2500, i));
    done = true;
  });
  int grown = 0;
  while (!done || grown < 50) {
    kept["note" + std::to_string(grown)] = std::string(100, char('A' + grown % 26));
    ++grown;
  }
  reader.join();
  for (int i = 0; i < 100; ++i) (void)parsed(messageOf(4000, i));
  EXPECT_EQ(kept.at("items"), boost::json::parse(text).at("items"));
  EXPECT_EQ(kept.at("note0").as_string(), std::string(100, 'A'));
  EXPECT_EQ(kept.at("note" + std::to_string(grown - 1)).as_string(), std::string(100, char('A' + (grown - 1) % 26)));
}

}  // namespace hostmessagetest
