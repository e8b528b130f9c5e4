// The player section: which app's answer wins, the scripts' answers read
// line by line, and the album picture fetched once per address, only from
// web addresses.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Net/HttpsSession.h"
#include "CorvaneEngine/Clipboard/ClipboardImageCodec.h"
#include "CorvaneEngine/Desk/AppIconRenderer.h"
#include "CorvaneEngine/Desk/ControlCenterPlayer.h"
#include "CorvaneEngine/Desk/ControlCenterTools.h"
#include "platform/sim/SimControlCenter.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using platform::sim::SimControlCenter;
using PlayerInfo = ControlCenterInfo::Player;

namespace control_center_player_tests {

template <class T>
T finishOn(boost::asio::io_context& ctx, boost::asio::awaitable<T> task) {
  auto future = boost::asio::co_spawn(ctx, std::move(task), boost::asio::use_future);
  ctx.restart();
  ctx.run();
  return future.get();
}

std::string tinyPng() {
  ClipboardImageCodec::Bitmap b{2, 2, std::string(16, '\x7f')};
  return *ClipboardImageCodec::encodePng(b);
}

TEST(ControlCenterPlayer, ThePlayingAnswerWinsThenTheFirst) {
  const PlayerInfo spotifyPaused{"com.spotify.client", "A", "x", std::nullopt, false};
  const PlayerInfo musicPlaying{"com.apple.Music", "B", "y", std::nullopt, true};
  const PlayerInfo musicPaused{"com.apple.Music", "B", "y", std::nullopt, false};
  EXPECT_EQ(NowPlaying::choose({spotifyPaused, musicPlaying}), musicPlaying);
  EXPECT_EQ(NowPlaying::choose({spotifyPaused, musicPaused}), spotifyPaused);
  EXPECT_EQ(NowPlaying::choose({}), PlayerInfo{});
}

TEST(ControlCenterPlayer, ScriptAnswersAreReadLineByLine) {
  std::optional<std::string> address;
  const auto a = NowPlaying::parse("com.spotify.client", "Song\n\nhttps://i.scdn.co/a\n playing \n", &address);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->title, "Song");
  EXPECT_EQ(a->artist, "");  // empty, not absent
  EXPECT_TRUE(a->playing);
  EXPECT_EQ(address, "https://i.scdn.co/a");
  EXPECT_FALSE(NowPlaying::parse("com.apple.Music", "", &address));           // stopped
  EXPECT_FALSE(NowPlaying::parse("com.apple.Music", "\nB\n\npaused", &address));  // no title
  EXPECT_FALSE(NowPlaying::parse("com.apple.Music", "T\nB\npaused", &address));   // three lines
  // The state is trimmed of blanks and line ends of every kind.
  const auto wide = NowPlaying::parse("com.apple.Music", "T\nB\n\n\u00a0\u2003playing\u2028\u000b", &address);
  ASSERT_TRUE(wide);
  EXPECT_TRUE(wide->playing);
  const auto m = NowPlaying::parse("com.apple.Music", "T\nB\n\npaused", &address);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->playing);
  EXPECT_FALSE(address);

  EXPECT_EQ(NowPlaying::script("com.apple.Music", "Music"),
            "tell application \"Music\"\nif player state is stopped then return \"\"\n"
            "return (name of current track) & linefeed & (artist of current track) & linefeed & \"\" & linefeed & "
            "(player state as string)\nend tell");
  EXPECT_NE(NowPlaying::script("com.spotify.client", "Spotify").find("(artwork url of current track)"),
            std::string::npos);
}

TEST(ControlCenterPlayer, OnlyRunningPlayersAreAskedAndTheStandInAnswersTheirScripts) {
  boost::asio::io_context ctx;
  auto mac = platform::sim::SimMac::make(ctx);
  auto sim = mac->controlCenter();
  std::vector<std::string> running;
  std::vector<std::string> fetched;
  ArtworkCache::Fetch fetch = [&](std::string a) -> boost::asio::awaitable<std::optional<std::string>> {
    fetched.push_back(a);
    co_return tinyPng();
  };
  auto artwork = std::make_shared<ArtworkCache>(fetch);
  auto tools = std::make_shared<ToolRunner>(mac->processes(), [](std::function<void()> job) { job(); });
  NowPlaying now([&] { return running; }, tools, artwork);

  sim->setTrack("Spotify", SimControlCenter::Track{"Faixa", "Banda", "https://i.scdn.co/image/1", "paused"});
  sim->setTrack("Music", SimControlCenter::Track{"Canção", "", "", "playing"});
  EXPECT_EQ(finishOn(ctx, now.player()), PlayerInfo{});  // neither runs: no script
  EXPECT_TRUE(mac->journal("tool.fault").empty());

  running = {"com.spotify.client", "com.apple.Music"};
  auto p = finishOn(ctx, now.player());
  EXPECT_EQ(p.app, "com.apple.Music");
  EXPECT_EQ(p.artist, "");
  EXPECT_FALSE(p.artwork);

  sim->setTrack("Music", SimControlCenter::Track{"Canção", "", "", "stopped"});
  p = finishOn(ctx, now.player());
  EXPECT_EQ(p.app, "com.spotify.client");
  EXPECT_FALSE(p.playing);
  ASSERT_TRUE(p.artwork);
  finishOn(ctx, now.player());
  EXPECT_EQ(fetched, std::vector<std::string>{"https://i.scdn.co/image/1"});  // unchanged address: one download

  sim->faultTool("osascript", SimControlCenter::ToolFault{true, 0, ""});
  EXPECT_EQ(finishOn(ctx, now.player()), PlayerInfo{});
}

TEST(ControlCenterPlayer, PicturesComeOnlyFromWebAddressesAndFailuresAreRetriedOrRemembered) {
  boost::asio::io_context ctx;
  std::vector<std::string> fetched;
  std::optional<std::string> answer;
  ArtworkCache cache([&](std::string a) -> boost::asio::awaitable<std::optional<std::string>> {
    fetched.push_back(a);
    co_return answer;
  });
  for (const std::string bad : {"file:///etc/passwd", "ftp://host/a.png", "https://", "https:///x", "not a url",
                                "https://host/a b", "http://host/a.png"})
    EXPECT_FALSE(finishOn(ctx, cache.picture(bad))) << bad;
  EXPECT_TRUE(fetched.empty());

  // A failed download stores nothing: the next snapshot tries again.
  EXPECT_FALSE(finishOn(ctx, cache.picture("https://host/a.png")));
  EXPECT_FALSE(finishOn(ctx, cache.picture("HTTPS://host/a.png")));
  // Bytes that are no picture store nothing either: the address is fetched again.
  answer = "not a picture";
  EXPECT_FALSE(finishOn(ctx, cache.picture("https://host/a.png")));
  EXPECT_FALSE(finishOn(ctx, cache.picture("https://host/a.png")));
  EXPECT_EQ(fetched.size(), 4u);
  // With HEIC failing the drawing goes out as PNG.
  answer = tinyPng();
  AppIconRenderer::setHeicEncoder([](const AppIconRenderer::Bitmap&) { return std::optional<std::string>(); });
  const auto png = finishOn(ctx, cache.picture("https://host/c.png"));
  AppIconRenderer::setHeicEncoder({});
  ASSERT_TRUE(png);
  const auto bytes = Base64::decode(*png);
  ASSERT_TRUE(bytes && bytes->size() > 4);
  EXPECT_EQ(std::string(bytes->begin() + 1, bytes->begin() + 4), "PNG");
  answer = tinyPng();
  const auto made = finishOn(ctx, cache.picture("https://host/b.png"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made, ArtworkCache::made(tinyPng()));
}

// A session that keeps the requests it is handed and answers each with one picture.
class KeptRequests : public HttpsSession {
 public:
  std::vector<HttpsRequest> requests;
  std::string body;
  boost::asio::awaitable<HttpsResult> send(HttpsRequest request) override {
    requests.push_back(std::move(request));
    HttpsResponse response;
    response.status = 200;
    response.body = body;
    co_return response;
  }
};

TEST(ControlCenterPlayer, APictureDownloadKeepsTheLoadersOwnTimeOut) {
  boost::asio::io_context ctx;
  auto session = std::make_shared<KeptRequests>();
  session->body = tinyPng();
  const auto fetch = ArtworkCache::httpsFetch(session);
  const auto bytes = finishOn(ctx, fetch("https://i.scdn.co/image/1"));
  ASSERT_EQ(session->requests.size(), 1u);
  const auto& asked = session->requests.front();
  EXPECT_EQ(asked.url, "https://i.scdn.co/image/1");
  // A slow picture server is waited for as long as any download, not cut short.
  EXPECT_EQ(asked.timeout, HttpsRequest{}.timeout);
  EXPECT_EQ(asked.maxBodyBytes, ArtworkCache::maxBytes);
  EXPECT_EQ(bytes, tinyPng());
}

}  // namespace control_center_player_tests
