// The result cards drawn offscreen, in virtual time: the chrome, the card
// view's stand-ins, the file card's open and save, the picture card and its
// full sheet, the audio card's button, and the clip player on a clip made
// here with libav's encoders. The file, picture and audio cards are written
// as PNGs (to $VORN_CARD_PNGS, else the test's temporary folder) to look at.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <boost/asio/io_context.hpp>

#include <QDialog>
#include <QLabel>
#include <turbojpeg.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Support/CornerCheck.h"
#include "../TestJpeg.h"
#include "CorvaneCore/Async.h"
#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Cards/AgentLiveCards.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKitUI/AgentArchivedCard.h"
#include "TethraKitUI/AgentCardView.h"
#include "TethraKitUI/ResultCardViews.h"
#include "TethraKitUI/AgentFileCards.h"
#include "TethraKitUI/AgentMediaCards.h"
#include "TethraKitUI/ClipPlayer.h"
#include "platform/DevicePasteboards.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimAudio.h"

namespace agent_cards_view_tests {

using namespace tethra;
using namespace tethra::ui;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> jpeg(int w, int h, std::array<uint8_t, 3> color) {
  return tethra::test::jpeg(w, h, [color](int, int) { return color; });
}

fs::path pngFolder() {
  const char* wanted = std::getenv("VORN_CARD_PNGS");
  fs::path dir = wanted && *wanted ? fs::path(wanted) : fs::path(::testing::TempDir()) / "card-pngs";
  fs::create_directories(dir);
  return dir;
}

// A card drawn as the transcript shows it: on the panel's dark glass, 380 points wide.
QImage drawn(QWidget& card, const std::string& name) {
  QWidget frame;
  frame.setAutoFillBackground(true);
  QPalette pal = frame.palette();
  pal.setColor(QPalette::Window, QColor(18, 20, 26));
  frame.setPalette(pal);
  card.setParent(&frame);
  card.move(16, 16);
  card.setFixedWidth(380);
  card.adjustSize();
  frame.resize(412, card.height() + 32);
  frame.show();
  auto image = corvane::qttest::grab(frame);
  image.save(QString::fromStdString((pngFolder() / (name + ".png")).string()));
  card.setParent(nullptr);
  return image;
}

// The card widgets carry no meta-object of their own, so they are found by their C++ type.
template <class T>
std::vector<T*> kids(QWidget& w) {
  std::vector<T*> out;
  for (auto* child : w.findChildren<QWidget*>())
    if (auto* t = dynamic_cast<T*>(child)) out.push_back(t);
  return out;
}

struct RecordingShare : ShareSink {
  std::optional<std::string> to;
  std::vector<std::string> suggested;
  std::optional<std::string> chooseDestination(const std::string& name) override {
    suggested.push_back(name);
    return to;
  }
};

class CardsView : public ::testing::Test {
 protected:
  void SetUp() override {
    corvane::qttest::application();
    home = fs::path(::testing::TempDir()) / ("cards-view-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const char* before = std::getenv("HOME");
    if (before) oldHome = before;
    ::setenv("HOME", home.c_str(), 1);
    client = MirrorClient::make(main, ConnectionRole::main);
    context.client = client;
    context.main = main.get_executor();
    context.link = corvane::QtDisplayLink::make(main.get_executor());
    context.pasteboard = platform::makeMemoryPasteboard();
    context.opener = std::make_shared<FileOpener>([this](const std::string& p) {
      opened.push_back(p);
      return true;
    });
    context.share = share;
    context.defaults = platform::makeMemoryDefaults();
    context.present = [this](QDialog* d) {
      sheets.push_back(d);
      d->show();
    };
  }
  void TearDown() override {
    client.reset();
    driver.reset();
    corvane::HostClock::useRealTime();
    if (oldHome) ::setenv("HOME", oldHome->c_str(), 1);
    fs::remove_all(home);
  }
  // A file the Mac sent before, already whole in the shelf: no Mac is needed to open it.
  std::string shelve(const std::string& id, const std::string& name, const std::string& bytes) {
    auto dir = home / "Library/Caches/shelf" / id;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
  void run(std::chrono::milliseconds d = 100ms) {
    driver->runFor(d);
    corvane::qttest::settle();
  }
  static AgentLine cardLine(AgentCard card, int64_t id = 7) {
    AgentLine l{id, AgentLine::Role::card, ""};
    l.card = std::move(card);
    return l;
  }

  boost::asio::io_context main;
  std::unique_ptr<corvane::VirtualTimeDriver> driver = std::make_unique<corvane::VirtualTimeDriver>(main);
  fs::path home;
  std::optional<std::string> oldHome;
  std::shared_ptr<MirrorClient> client;
  std::shared_ptr<RecordingShare> share = std::make_shared<RecordingShare>();
  CardContext context;
  std::vector<std::string> opened;
  std::vector<QPointer<QDialog>> sheets;
};

AgentCard card(AgentCard::Kind kind, std::string id, std::string name) {
  AgentCard c;
  c.kind = kind;
  c.id = std::move(id);
  c.name = std::move(name);
  return c;
}

}  // namespace

TEST(CardChrome, HeaderSubtitleIsTheGivenOneEvenEmptyElseTheSize) {
  corvane::qttest::application();
  AgentCard c;
  c.kind = AgentCard::Kind::file;
  c.name = "a.txt";
  EXPECT_EQ(AgentCardHeader::subtitleFor(c, std::nullopt), std::nullopt);
  c.size = 2048;
  EXPECT_EQ(AgentCardHeader::subtitleFor(c, std::nullopt), c.sizeText());
  EXPECT_EQ(AgentCardHeader::subtitleFor(c, std::string()), "");
  EXPECT_EQ(AgentCardHeader::subtitleFor(c, std::string("0:12")), "0:12");
  c.name = std::string(400, 'w') + " " + std::string(400, 'x') + " " + std::string(400, 'y');
  AgentCardHeader long_(c);
  EXPECT_EQ(long_.nameLines(380).size(), 2);
  AgentCardError none;
  EXPECT_TRUE(none.isHidden());
  AgentCardError some(std::string("Not connected to the Mac."));
  EXPECT_EQ(some.message(), "Not connected to the Mac.");
}

TEST_F(CardsView, ALineWithoutACardShowsItsStandInAndACaptionOfOneSpaceShows) {
  AgentCardView gone(AgentLine{3, AgentLine::Role::card, ""}, context, {});
  EXPECT_FALSE(gone.view());
  auto labels = gone.findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text(), "Card no longer available");
  auto c = card(AgentCard::Kind::file, "f", "a.pdf");
  c.caption = "";
  AgentCardView empty(cardLine(c), context, {});
  EXPECT_EQ(empty.findChild<QLabel*>("caption"), nullptr);
  c.caption = " ";
  AgentCardView space(cardLine(c), context, {});
  EXPECT_NE(space.findChild<QLabel*>("caption"), nullptr);
  EXPECT_EQ(space.view(), AgentCardRules::View::file);
  EXPECT_NE(dynamic_cast<AgentFileCard*>(space.content()), nullptr);
}

TEST_F(CardsView, TheFileCardOpensItsSheetAndSaveTurnsIntoTheShareControl) {
  const auto local = shelve("f1", "Quarterly report.pdf", "%PDF-1.7\n");
  auto c = card(AgentCard::Kind::file, "f1", "Quarterly report.pdf");
  c.size = 48'213;
  AgentFileCard fileCard(c, context.completed());
  const auto before = drawn(fileCard, "file-card");
  EXPECT_FALSE(fileCard.spinner()->isVisible());
  EXPECT_FALSE(fileCard.saveButton()->isShareControl());
  fileCard.saveButton()->click();
  run();
  EXPECT_TRUE(fileCard.saveButton()->isShareControl());
  EXPECT_TRUE(sheets.empty()) << "Save opens no preview";
  share->to = (home / "copy.pdf").string();
  fileCard.saveButton()->click();
  EXPECT_EQ(share->suggested, (std::vector<std::string>{"Quarterly report.pdf"}));
  EXPECT_TRUE(fs::exists(home / "copy.pdf"));
  fileCard.openButton()->click();
  run();
  ASSERT_EQ(sheets.size(), 1u);
  auto* sheet = dynamic_cast<ui::AgentQuickLookSheet*>(sheets[0].data());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->windowTitle(), "Quarterly report.pdf");
  EXPECT_EQ(sheet->link()->text(), "Quarterly report.pdf");
  sheet->link()->click();
  EXPECT_EQ(opened, (std::vector<std::string>{local}));
  sheet->doneButton()->click();
  corvane::qttest::settle();
  // Done closes the sheet, which deletes itself on close: ask the guard, not the
  // freed widget.
  EXPECT_TRUE(sheets[0].isNull()) << "Done leaves the sheet open";
  (void)before;
}

TEST_F(CardsView, AFailedFetchShowsItsTextUnderTheButtons) {
  AgentFileCard fileCard(card(AgentCard::Kind::file, "not-here", "x.bin"), context.completed());
  fileCard.openButton()->click();
  run();
  EXPECT_EQ(fileCard.errorLine()->message(), "Not connected to the Mac.");
  EXPECT_TRUE(sheets.empty());
}

TEST_F(CardsView, ThePictureCardFramesItsPreviewAndTheSheetShowsTheFullPicture) {
  const auto full = jpeg(1200, 800, {40, 160, 90});
  shelve("p1", "garden.jpg", std::string(full.begin(), full.end()));
  auto c = card(AgentCard::Kind::photo, "p1", "garden.jpg");
  auto small = jpeg(640, 1280, {200, 120, 40});
  c.preview = SharedBytes(std::vector<uint8_t>(small.begin(), small.end()));
  AgentImageCard picture(c, context.completed());
  EXPECT_TRUE(picture.showsPreview());
  EXPECT_EQ(picture.pictureButton()->width(), 320);
  EXPECT_EQ(picture.pictureButton()->height(), 640) << "a tall preview is not cut";
  EXPECT_EQ(picture.pictureButton()->accessibleName(), "garden.jpg");
  EXPECT_NE(picture.findChild<QWidget*>("photoLabel"), nullptr);
  const auto image = drawn(picture, "picture-card");
  EXPECT_TRUE(corvane::cornercheck::continuousTopLeft(*picture.pictureButton(), 14)) << "the preview's clip and rim";
  const QColor middle = image.pixelColor(16 + 160, 16 + 320);
  EXPECT_GT(middle.red(), 170);
  EXPECT_LT(middle.blue(), 80);
  picture.pictureButton()->click();
  ASSERT_EQ(sheets.size(), 1u);
  auto* sheet = dynamic_cast<AgentFullImageSheet*>(sheets[0].data());
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->showsFull());
  EXPECT_EQ(sheet->shown()->width, 640);  // the preview stands in
  for (int i = 0; i < 200 && !sheet->showsFull(); ++i) {
    run(10ms);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(sheet->showsFull());
  EXPECT_EQ(sheet->shown()->width, 1200);
  EXPECT_TRUE(sheet->shareButton()->isVisibleTo(sheet));

  AgentCard broken = card(AgentCard::Kind::image, "p2", "");
  broken.name.reset();
  broken.preview = SharedBytes(std::vector<uint8_t>{1, 2, 3});
  AgentImageCard fallback(broken, context.completed());
  EXPECT_FALSE(fallback.showsPreview());
  EXPECT_EQ(fallback.pictureButton()->accessibleName(), "picture");
  EXPECT_EQ(fallback.findChild<QWidget*>("photoLabel"), nullptr);
}

namespace {
class StillPlayer : public AudioPlayer {
 public:
  double duration() const override { return 12; }
  double currentTime() const override { return playing_ ? 3 : 0; }
  bool isPlaying() const override { return playing_; }
  void play() override { playing_ = true; }
  void pause() override { playing_ = false; }
  void stop() override { playing_ = false; }

 private:
  bool playing_ = false;
};
}  // namespace

TEST_F(CardsView, TheAudioCardsRoundButtonPlaysInPlace) {
  shelve("a1", "memo.m4a", "not really sound");
  auto c = card(AgentCard::Kind::audio, "a1", "Voice memo");
  c.size = 81'920;
  auto player = std::make_shared<StillPlayer>();
  context.audio = [player](const std::string&) -> std::variant<std::shared_ptr<AudioPlayer>, std::string> {
    return std::static_pointer_cast<AudioPlayer>(player);
  };
  AgentAudioCard audio(c, context.completed());
  EXPECT_EQ(audio.header()->shownSubtitle(), c.sizeText());
  const auto image = drawn(audio, "audio-card");
  // The play button: a white triangle in the middle of a 44-point glass circle.
  const QPoint button = audio.playButton()->geometry().center() + QPoint(16, 16);
  const QColor glyph = image.pixelColor(button);
  EXPECT_GT(glyph.red(), 230);
  EXPECT_GT(glyph.green(), 230);
  const QColor glass = image.pixelColor(button + QPoint(0, 17));
  EXPECT_LT(glass.red(), 150);
  EXPECT_GT(glass.red(), image.pixelColor(6, 6).red()) << "the glass is lighter than the panel under it";
  audio.toggle();
  run();
  EXPECT_TRUE(audio.playback()->isPlaying());
  EXPECT_EQ(audio.playButton()->accessibleName(), "Pause");
  EXPECT_EQ(audio.header()->shownSubtitle(), "0:12");
  audio.toggle();
  run();
  EXPECT_EQ(audio.playButton()->accessibleName(), "Play");
}

// On screen the bar runs linearly over 0.2 s to each progress the player reports.
TEST_F(CardsView, TheAudioCardsProgressBarRunsLinearlyToEachReport) {
  shelve("a2", "memo.m4a", "not really sound");
  auto c = card(AgentCard::Kind::audio, "a2", "Voice memo");
  auto player = std::make_shared<StillPlayer>();
  context.audio = [player](const std::string&) -> std::variant<std::shared_ptr<AudioPlayer>, std::string> {
    return std::static_pointer_cast<AudioPlayer>(player);
  };
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* audio = new AgentAudioCard(c, context.completed(), &window);
  column->addWidget(audio);
  window.resize(360, 160);
  window.show();
  run(20ms);
  EXPECT_EQ(audio->progressShown(), 0);
  audio->toggle();
  for (int i = 0; i < 100 && audio->playback()->progress() == 0; ++i) run(5ms);
  ASSERT_NEAR(audio->playback()->progress(), 0.25, 1e-9) << "3 of 12 seconds";
  EXPECT_LT(audio->progressShown(), 0.25) << "the bar follows, it does not jump";
  const double start = audio->progressShown();
  run(100ms);
  EXPECT_NEAR(audio->progressShown(), start + (0.25 - start) * 0.5, 0.04) << "halfway at half the time";
  run(150ms);
  EXPECT_DOUBLE_EQ(audio->progressShown(), 0.25);
  // The track and the played part over it are capsules with continuous corners (their leading ends
  // lie on one another), drawn large enough for the 1.5-point ends to show their easing.
  auto* bar = audio->findChild<QWidget*>("progressBar");
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->height(), 3);
  EXPECT_TRUE(corvane::cornercheck::continuousTopLeft(*bar, 1.5, {}, 0, 400));
  audio->toggle();
  run(50ms);
}

TEST_F(CardsView, TheCopyButtonSaysCopiedAndTheTextIsOnThePasteboard) {
  auto c = card(AgentCard::Kind::code, "", "");
  c.id.reset();
  c.text = "print('hi')";
  AgentCardView view(cardLine(c), context, {});
  auto buttons = kids<AgentCopyButton>(view);
  ASSERT_EQ(buttons.size(), 1u);
  buttons[0]->click();
  EXPECT_EQ(buttons[0]->text(), "Copied");
  EXPECT_EQ(context.pasteboard->string(platform::kPasteboardTypeString), "print('hi')");
  run(1600ms);
  EXPECT_EQ(buttons[0]->text(), "Copy");
}

TEST_F(CardsView, SuggestionsAreLiveOnlyOnTheNewestAnswer) {
  AgentCard view;
  view.kind = AgentCard::Kind::view;
  view.blocks = R"([{"type":"lead","text":"Two picks."},{"type":"suggestions","items":[{"text":"Cheaper"}]}])";
  AgentTranscript t;
  t.lines = {AgentLine{1, AgentLine::Role::user, "pick"}, cardLine(view, 2)};
  t.nextId = 3;
  client->adoptTranscript(t, false);
  // Whether they are live is read on the client's strand, as the conversation's rows do.
  auto liveness = [&] { return AgentCardView::Liveness{false, AgentCardRules::suggestionsLive(client->agentTranscript(), 2)}; };
  AgentCardView live(cardLine(view, 2), context, liveness());
  auto* page = dynamic_cast<AgentViewCardView*>(live.content());
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->chips().size(), 1u);
  EXPECT_TRUE(page->chips()[0]->isEnabled());
  // No consent yet for the (unnamed) provider: the tap raises the prompt and sends nothing.
  page->chips()[0]->click();
  run();
  EXPECT_TRUE(live.suggestions().aiConsent());
  ASSERT_NE(live.consentDialog(), nullptr);
  t.lines.push_back(AgentLine{3, AgentLine::Role::user, "more"});
  client->adoptTranscript(t, false);
  AgentCardView settled(cardLine(view, 2), context, liveness());
  auto* old = dynamic_cast<AgentViewCardView*>(settled.content());
  ASSERT_NE(old, nullptr);
  EXPECT_FALSE(old->chips()[0]->isEnabled());
  EXPECT_EQ(old->chips()[0]->accessibleDescription(), "Available after she finishes");
}

// ---- the clip player ----

namespace {
// A 2 s clip: 64 × 48 MPEG-4 pictures at 25 a second, each a shade lighter,
// and (unless `sound` is off) a 440 Hz tone, in Matroska. Written with libav's own encoders.
void makeClip(const std::string& path, bool sound = true) {
  AVFormatContext* out = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str()), 0);
  const AVCodec* vcodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  ASSERT_TRUE(vcodec && acodec);
  AVStream* vs = avformat_new_stream(out, nullptr);
  AVStream* as = sound ? avformat_new_stream(out, nullptr) : nullptr;
  AVCodecContext* v = avcodec_alloc_context3(vcodec);
  v->width = 64, v->height = 48, v->pix_fmt = AV_PIX_FMT_YUV420P, v->time_base = {1, 25}, v->framerate = {25, 1};
  v->gop_size = 10;
  if (out->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  ASSERT_GE(avcodec_open2(v, vcodec, nullptr), 0);
  avcodec_parameters_from_context(vs->codecpar, v);
  vs->time_base = v->time_base;
  AVCodecContext* a = avcodec_alloc_context3(acodec);
  a->sample_rate = 48000, a->sample_fmt = AV_SAMPLE_FMT_S16, a->time_base = {1, 48000};
  av_channel_layout_default(&a->ch_layout, 1);
  ASSERT_GE(avcodec_open2(a, acodec, nullptr), 0);
  if (as) {
    avcodec_parameters_from_context(as->codecpar, a);
    as->time_base = a->time_base;
  }
  ASSERT_GE(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(out, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  auto drain = [&](AVCodecContext* c, AVStream* s) {
    while (avcodec_receive_packet(c, pkt) == 0) {
      av_packet_rescale_ts(pkt, c->time_base, s->time_base);
      pkt->stream_index = s->index;
      av_interleaved_write_frame(out, pkt);
    }
  };
  AVFrame* f = av_frame_alloc();
  f->format = v->pix_fmt, f->width = 64, f->height = 48;
  av_frame_get_buffer(f, 0);
  for (int i = 0; i < 50; ++i) {
    av_frame_make_writable(f);
    for (int y = 0; y < 48; ++y) std::memset(f->data[0] + y * f->linesize[0], 30 + i * 4, 64);
    for (int y = 0; y < 24; ++y) {
      std::memset(f->data[1] + y * f->linesize[1], 128, 32);
      std::memset(f->data[2] + y * f->linesize[2], 128, 32);
    }
    f->pts = i;
    avcodec_send_frame(v, f);
    drain(v, vs);
  }
  avcodec_send_frame(v, nullptr);
  drain(v, vs);
  AVFrame* s = av_frame_alloc();
  s->format = AV_SAMPLE_FMT_S16, s->sample_rate = 48000, s->nb_samples = 960;
  av_channel_layout_default(&s->ch_layout, 1);
  av_frame_get_buffer(s, 0);
  for (int chunk = 0; as && chunk < 100; ++chunk) {
    av_frame_make_writable(s);
    auto* samples = reinterpret_cast<int16_t*>(s->data[0]);
    for (int i = 0; i < 960; ++i) samples[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * (chunk * 960 + i) / 48000.0));
    s->pts = chunk * 960;
    avcodec_send_frame(a, s);
    drain(a, as);
  }
  av_write_trailer(out);
  av_frame_free(&f);
  av_frame_free(&s);
  av_packet_free(&pkt);
  avcodec_free_context(&v);
  avcodec_free_context(&a);
  avio_closep(&out->pb);
  avformat_free_context(out);
}
}  // namespace

TEST(ClipPlayerTest, PlaysATwoSecondClipIntoTheStandInPlayer) {
  boost::asio::io_context main;
  corvane::VirtualTimeDriver driver(main);
  const auto path = (fs::path(::testing::TempDir()) / ("clip-" + std::to_string(::getpid()) + ".mkv")).string();
  makeClip(path);
  auto audio = platform::sim::SimAudio::make(main);
  auto engine = audio->makeEngine();
  auto opened = ClipPlayer::open(path, engine, main.get_executor());
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<ClipPlayer>>(opened)) << std::get<std::string>(opened);
  auto player = std::get<std::shared_ptr<ClipPlayer>>(opened);
  EXPECT_EQ(AgentAudioPlayback::timeText(player->duration()), "0:02");
  EXPECT_TRUE(player->hasVideo());
  EXPECT_TRUE(player->hasSound());
  EXPECT_EQ(player->videoWidth(), 64);
  player->play();
  auto first = player->frame();
  ASSERT_TRUE(first);
  EXPECT_LT(first->rgba[0], 60);
  driver.runFor(1s);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_NEAR(player->currentTime(), 1.0, 0.01);
  auto middle = player->frame();
  // Picture i has luma 30 + 4i, which limited-range video expands to (y - 16) × 255 / 219.
  auto shade = [](int i) { return (30 + 4 * i - 16) * 255.0 / 219; };
  EXPECT_NEAR(middle->rgba[0], shade(25), 6);
  driver.runFor(1s);
  // At 2 s: the last picture shows, and the clip reads as finished.
  auto last = player->frame();
  ASSERT_TRUE(last);
  EXPECT_NEAR(last->rgba[0], shade(49), 6);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(player->currentTime(), 0);
  // Played again, it starts from the beginning.
  player->play();
  EXPECT_LT(player->frame()->rgba[0], 60);
  player->pause();

  // A clip cut short cannot be opened, and says why.
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  const auto cut = path + ".cut.mkv";
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, 40);
  auto failed = ClipPlayer::open(cut, engine, main.get_executor());
  ASSERT_TRUE(std::holds_alternative<std::string>(failed));
  EXPECT_TRUE(std::get<std::string>(failed).starts_with("The clip could not be opened")) << std::get<std::string>(failed);
  fs::remove(path);
  fs::remove(cut);
}

TEST_F(CardsView, TheVideoCardPlaysItsClipInASheetThatPausesWhenItGoes) {
  const auto clip = home / "made.mkv";
  makeClip(clip.string());
  std::ifstream in(clip, std::ios::binary);
  shelve("v1", "Walkthrough.mkv", std::string(std::istreambuf_iterator<char>(in), {}));
  auto c = card(AgentCard::Kind::media, "v1", "Walkthrough.mkv");
  c.size = 120'000;
  AgentMediaCard media(c, context.completed());
  const auto image = drawn(media, "video-card");
  // The poster's play symbol: white at 85 % over the dark placeholder.
  const QPoint centre = media.poster()->geometry().center() + QPoint(16, 16);
  EXPECT_GT(image.pixelColor(centre + QPoint(-14, 0)).red(), 180);
  // A reader meets the Play button, not the poster: the poster is neither an unnamed button nor a child.
  QAccessibleInterface* poster = QAccessible::queryAccessibleInterface(media.poster());
  ASSERT_TRUE(poster);
  EXPECT_TRUE(poster->state().invisible);
  EXPECT_EQ(poster->role(), QAccessible::NoRole);
  EXPECT_TRUE(poster->actionInterface() == nullptr || poster->actionInterface()->actionNames().isEmpty());
  QAccessibleInterface* holder = QAccessible::queryAccessibleInterface(media.poster()->parentWidget());
  ASSERT_TRUE(holder);
  for (int i = 0; i < holder->childCount(); ++i) EXPECT_NE(holder->child(i), poster);
  EXPECT_GE(holder->indexOfChild(QAccessible::queryAccessibleInterface(media.playButton())), 0);
  media.poster()->click();
  media.playButton()->click();  // a second Play while the fetch runs presents nothing more
  run();
  ASSERT_EQ(sheets.size(), 1u);
  auto* sheet = dynamic_cast<AgentVideoSheet*>(sheets[0].data());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->windowTitle(), "Walkthrough.mkv");
  ASSERT_TRUE(sheet->player()) << sheet->problem().value_or("");
  EXPECT_TRUE(sheet->player()->isPlaying());
  run(500ms);
  EXPECT_NEAR(sheet->player()->currentTime(), 0.6, 0.05);
  auto player = sheet->player();
  sheet->doneButton()->click();
  corvane::qttest::settle();
  EXPECT_FALSE(player->isPlaying()) << "the sound stops with the sheet";
}

}  // namespace agent_cards_view_tests

namespace agent_cards_view_tests {

TEST_F(CardsView, AnArchivedCardShowsWhatItsRecordSaysAndReachesNothing) {
  auto photo = card(AgentCard::Kind::photo, "p9", "IMG_0042.HEIC");
  photo.size = 2'400'000;
  photo.caption = "At the lake";
  auto small = jpeg(64, 64, {10, 200, 10});
  photo.preview = SharedBytes(std::vector<uint8_t>(small.begin(), small.end()));
  AgentArchivedCardView archived(cardLine(photo), context);
  auto* surface = dynamic_cast<AgentCardSurface*>(archived.content());
  ASSERT_NE(surface, nullptr);
  EXPECT_TRUE(kids<AgentImageCard>(archived).empty()) << "no picture is drawn from the record";
  EXPECT_EQ(archived.findChildren<QAbstractButton*>().size(), 0) << "no Open, Save or Play";
  QStringList texts;
  for (auto* l : archived.findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("Shared in this conversation. The file itself is not kept in the history."));
  EXPECT_TRUE(texts.contains("At the lake"));
  auto headers = kids<AgentCardHeader>(archived);
  ASSERT_EQ(headers.size(), 1u);
  auto* header = headers[0];
  EXPECT_EQ(header->shownSubtitle(), photo.sizeText());

  AgentCard view;
  view.kind = AgentCard::Kind::view;
  view.blocks = R"([{"type":"section","title":"Plans"},{"type":"stats","items":[{"value":"5"},{"value":"9"}]},
                     {"type":"suggestions","items":[{"text":"Again"}]}])";
  AgentArchivedCardView answer(cardLine(view), context);
  // The same blocks as the live card, not their text under a header.
  auto* blocks = dynamic_cast<AgentViewCardView*>(answer.content());
  ASSERT_NE(blocks, nullptr);
  EXPECT_TRUE(kids<AgentCardHeader>(answer).empty());
  EXPECT_EQ(answer.findChildren<QWidget*>("viewSection").size(), 1u);
  EXPECT_EQ(answer.findChildren<QWidget*>("viewStat").size(), 2u);
  ASSERT_EQ(blocks->chips().size(), 1u);
  EXPECT_FALSE(blocks->chips()[0]->isEnabled());
  EXPECT_EQ(blocks->chips()[0]->accessibleDescription(), "Available after she finishes");
  AgentArchivedCardView gone(AgentLine{4, AgentLine::Role::card, ""});
  auto* missing = dynamic_cast<AgentMissingCard*>(gone.content());
  ASSERT_NE(missing, nullptr) << "the same stand-in as the live card view, symbol included";
  EXPECT_EQ(missing->text(), "Card no longer available");
  EXPECT_EQ(missing->symbol(), "rectangle.on.rectangle");
}

// Every other kind is drawn by its own card view, as in the live transcript, without anything that reaches
// the Mac: text and code fold and copy, the mail shows its fields, music and toggles as they were at the line's time.
TEST_F(CardsView, AnArchivedRecordCardIsItsOwnCardViewFrozenAtItsLine) {
  AgentCard text;
  text.kind = AgentCard::Kind::text;
  text.text = "Notes for Monday";
  AgentCard code = text;
  code.kind = AgentCard::Kind::code;
  code.text = "print('hi')";
  AgentCard mail;
  mail.kind = AgentCard::Kind::mail;
  mail.mail = AgentCard::Mail{"Ana", "Lunch", "", "Tomorrow at noon?"};
  AgentCard music;
  music.kind = AgentCard::Kind::music;
  music.music = AgentCard::Music{};
  music.music->title = "Blue in Green";
  music.music->playing = true;
  AgentCard toggles;
  toggles.kind = AgentCard::Kind::toggles;
  toggles.toggles = AgentCard::Toggles{};
  toggles.toggles->wifi = true;
  const auto at = corvane::HostClock::wallNow() - std::chrono::hours(30);
  for (const AgentCard& c : {text, code, mail, music, toggles}) {
    SCOPED_TRACE(std::string(AgentCard::noun(c.kind)));
    AgentLine line = cardLine(c);
    line.at = at;
    AgentArchivedCardView archived(line, context);
    QWidget* content = archived.content();
    switch (c.kind) {
      case AgentCard::Kind::text: {
        auto* v = dynamic_cast<AgentTextCardView*>(content);
        ASSERT_NE(v, nullptr);
        EXPECT_FALSE(v->expanded());
        ASSERT_NE(v->copy(), nullptr);
        break;
      }
      case AgentCard::Kind::code: {
        auto* v = dynamic_cast<AgentCodeCardView*>(content);
        ASSERT_NE(v, nullptr);
        EXPECT_FALSE(v->expanded());
        ASSERT_NE(v->copy(), nullptr);
        v->copy()->click();
        EXPECT_EQ(context.pasteboard->string(platform::kPasteboardTypeString), "print('hi')");
        break;
      }
      case AgentCard::Kind::mail: ASSERT_NE(dynamic_cast<AgentMailCardView*>(content), nullptr); break;
      case AgentCard::Kind::music: {
        auto* v = dynamic_cast<AgentMusicCardView*>(content);
        ASSERT_NE(v, nullptr);
        EXPECT_FALSE(v->isLive());
        break;
      }
      default: {
        auto* v = dynamic_cast<AgentTogglesCardView*>(content);
        ASSERT_NE(v, nullptr);
        EXPECT_FALSE(v->isLive());
        QStringList texts;
        for (auto* l : v->findChildren<QLabel*>()) texts << l->text();
        EXPECT_TRUE(texts.contains(QString::fromStdString(agentAsOf(at)))) << texts.join(" | ").toStdString();
      }
    }
  }
  run();
}

}  // namespace agent_cards_view_tests

namespace agent_cards_view_tests {

// A failed transfer is not sticky: the next "Open" clears the text, shows the spinner and tries again; two
// quick presses of "Open" start one transfer and raise one sheet.
TEST_F(CardsView, AFailedOpenClearsItsTextOnTheNextTryAndTwoQuickOpensRaiseOneSheet) {
  AgentFileCard fileCard(card(AgentCard::Kind::file, "later", "notes.txt"), context.completed());
  fileCard.openButton()->click();
  run();
  ASSERT_EQ(fileCard.errorLine()->message(), "Not connected to the Mac.");
  EXPECT_FALSE(fileCard.spinner()->isVisibleTo(&fileCard));
  EXPECT_TRUE(sheets.empty());
  shelve("later", "notes.txt", "hello");
  std::vector<bool> spinnerWhileLoading;
  auto watch = watchPhase(fileCard.fetch(), [&] {
    if (fileCard.fetch()->isLoading()) {
      corvane::qttest::settle();
      spinnerWhileLoading.push_back(fileCard.spinner()->isVisibleTo(&fileCard));
      spinnerWhileLoading.push_back(!fileCard.errorLine()->message().has_value());
    }
  });
  fileCard.openButton()->click();
  fileCard.openButton()->click();
  run();
  EXPECT_EQ(spinnerWhileLoading, (std::vector<bool>{true, true})) << "one transfer, spinner up, text gone";
  EXPECT_FALSE(fileCard.errorLine()->message());
  EXPECT_FALSE(fileCard.spinner()->isVisibleTo(&fileCard));
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_TRUE(fileCard.saveButton()->isShareControl());
}

}  // namespace agent_cards_view_tests

namespace agent_cards_view_tests {

// A playing clip stops when its card is scrolled out of the transcript, and the button shows play when
// the card comes back; a card still partly in view plays on.
TEST_F(CardsView, AnAudioCardScrolledOutOfViewStopsItsClip) {
  shelve("a3", "memo.m4a", "not really sound");
  auto player = std::make_shared<StillPlayer>();
  context.audio = [player](const std::string&) -> std::variant<std::shared_ptr<AudioPlayer>, std::string> {
    return std::static_pointer_cast<AudioPlayer>(player);
  };
  QScrollArea list;
  list.setWidgetResizable(true);
  auto* rows = new QWidget;
  auto* column = new QVBoxLayout(rows);
  auto* audio = new AgentAudioCard(card(AgentCard::Kind::audio, "a3", "Voice memo"), context.completed(), rows);
  column->addWidget(audio);
  auto* below = new QWidget(rows);
  below->setFixedHeight(2000);
  column->addWidget(below);
  list.setWidget(rows);
  list.resize(360, 300);
  list.show();
  run(20ms);
  audio->toggle();
  run();
  ASSERT_TRUE(player->isPlaying());
  list.verticalScrollBar()->setValue(audio->height() / 2);
  run(20ms);
  EXPECT_TRUE(player->isPlaying()) << "half of it is still in view";
  list.verticalScrollBar()->setValue(1000);
  run(20ms);
  EXPECT_FALSE(player->isPlaying()) << "out of view, the sound stops";
  EXPECT_FALSE(audio->playback()->isPlaying());
  list.verticalScrollBar()->setValue(0);
  run(20ms);
  EXPECT_EQ(audio->playButton()->accessibleName(), "Play");
}

}  // namespace agent_cards_view_tests

namespace agent_cards_view_tests {

// While the full picture is being fetched, the spinner sits in the middle of the picture, over it.
TEST_F(CardsView, TheFullPictureSheetsSpinnerIsCentredOverThePicture) {
  const auto full = jpeg(900, 600, {40, 160, 90});
  shelve("p3", "pond.jpg", std::string(full.begin(), full.end()));
  auto c = card(AgentCard::Kind::image, "p3", "pond.jpg");
  AgentImageCard picture(c, context.completed());
  picture.pictureButton()->click();
  ASSERT_EQ(sheets.size(), 1u);
  auto* sheet = dynamic_cast<AgentFullImageSheet*>(sheets[0].data());
  ASSERT_NE(sheet, nullptr);
  auto spinners = kids<CardSpinner>(*sheet);
  ASSERT_EQ(spinners.size(), 1u);
  auto* scroller = sheet->findChild<QScrollArea*>();
  ASSERT_NE(scroller, nullptr);
  std::optional<QPoint> offCentre;
  auto watch = watchPhase(sheet->fetch(), [&] {
    if (!sheet->fetch()->isLoading()) return;
    corvane::qttest::settle();
    EXPECT_TRUE(spinners[0]->isVisibleTo(sheet));
    offCentre = spinners[0]->geometry().center() - scroller->geometry().center();
  });
  run();
  ASSERT_TRUE(offCentre);
  EXPECT_LE(offCentre->manhattanLength(), 2) << offCentre->x() << "," << offCentre->y();
  for (int i = 0; i < 200 && !sheet->showsFull(); ++i) {
    run(10ms);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(spinners[0]->isVisibleTo(sheet));
}

}  // namespace agent_cards_view_tests

namespace agent_cards_view_tests {

// The video card's placeholder is 16:9 fitted to the room it has, at most 320 points wide, whatever
// the card says of the clip's picture.
TEST_F(CardsView, TheVideoPlaceholderFitsItsRoomAtSixteenByNine) {
  auto c = card(AgentCard::Kind::media, "v2", "Walkthrough.mkv");
  auto small = jpeg(64, 64, {10, 200, 10});
  c.preview = SharedBytes(std::vector<uint8_t>(small.begin(), small.end()));
  c.width = 1000;
  c.height = 1000;
  for (int width : {240, 380, 600}) {
    SCOPED_TRACE(width);
    QWidget frame;
    auto* column = new QVBoxLayout(&frame);
    column->setContentsMargins(0, 0, 0, 0);
    auto* media = new AgentMediaCard(c, context.completed(), &frame);
    column->addWidget(media);
    frame.resize(width, 600);
    frame.show();
    corvane::qttest::settle();
    const int room = width - 2 * AgentCardSurface::padding;
    EXPECT_EQ(media->poster()->width(), std::min(room, 320));
    EXPECT_NEAR(media->poster()->height(), media->poster()->width() * 9.0 / 16, 1);
    EXPECT_TRUE(corvane::cornercheck::continuousTopLeft(*media->poster(), 12));
  }
}

}  // namespace agent_cards_view_tests

namespace agent_cards_view_tests {

// The preview stretches to the room it has, at most 320 points wide, whatever its own pixel size, and
// its height follows from its shape; the picture fills that frame.
TEST_F(CardsView, ThePicturePreviewFillsItsRoomUpTo320PointsAtItsOwnShape) {
  struct Case {
    int width, height, room, shownWidth, shownHeight;
  } cases[] = {{640, 1280, 380, 320, 640}, {100, 50, 380, 320, 160}, {640, 480, 240, 240, 180}, {90, 120, 200, 200, 267}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height) + " in " + std::to_string(k.room));
    auto c = card(AgentCard::Kind::image, "shape", "shape.jpg");
    auto small = jpeg(k.width, k.height, {220, 120, 30});
    c.preview = SharedBytes(std::vector<uint8_t>(small.begin(), small.end()));
    QWidget frame;
    frame.setAutoFillBackground(true);
    QPalette pal = frame.palette();
    pal.setColor(QPalette::Window, QColor(18, 20, 26));
    frame.setPalette(pal);
    auto* column = new QVBoxLayout(&frame);
    column->setContentsMargins(0, 0, 0, 0);
    auto* picture = new AgentImageCard(c, context.completed(), &frame);
    column->addWidget(picture);
    column->addStretch(1);
    frame.resize(k.room, 900);
    frame.show();
    const auto image = corvane::qttest::grab(frame);
    const QRect shown = picture->pictureButton()->geometry().translated(picture->pos());
    EXPECT_EQ(shown.width(), k.shownWidth);
    EXPECT_EQ(shown.height(), k.shownHeight);
    EXPECT_EQ(shown.left(), 0) << "leading-aligned";
    const QColor inside = image.pixelColor(shown.right() - 4, shown.center().y());
    EXPECT_GT(inside.red(), 180);
    EXPECT_LT(inside.blue(), 90);
    const QColor under = image.pixelColor(shown.center().x(), shown.bottom() - 4);
    EXPECT_GT(under.red(), 180) << "the picture is not cut in height";
  }
}

// A failed fetch's text lies over the bottom of the picture, 16 points in from its edges, on the
// sheet's black; the preview stays and no share control is offered.
TEST_F(CardsView, TheFullPictureSheetsFailureLiesOverThePicturesBottomEdge) {
  auto c = card(AgentCard::Kind::image, "not-here", "lake.jpg");
  auto small = jpeg(300, 200, {220, 120, 30});
  c.preview = SharedBytes(std::vector<uint8_t>(small.begin(), small.end()));
  AgentImageCard picture(c, context.completed());
  picture.pictureButton()->click();
  ASSERT_EQ(sheets.size(), 1u);
  auto* sheet = dynamic_cast<AgentFullImageSheet*>(sheets[0].data());
  ASSERT_NE(sheet, nullptr);
  run();
  sheet->resize(720, 540);
  corvane::qttest::settle();
  ASSERT_EQ(sheet->errorLine()->message(), "Not connected to the Mac.");
  EXPECT_FALSE(sheet->shareButton()->isVisibleTo(sheet));
  EXPECT_EQ(sheet->shown()->width, 300) << "the preview stays";
  auto* scroller = sheet->findChild<QScrollArea*>();
  ASSERT_NE(scroller, nullptr);
  const QRect area = scroller->geometry();
  const QRect line = sheet->errorLine()->geometry();
  EXPECT_TRUE(sheet->errorLine()->isVisibleTo(sheet));
  EXPECT_GT(line.height(), 0);
  EXPECT_EQ(line.left() - area.left(), 16);
  EXPECT_EQ(area.right() - line.right(), 16);
  EXPECT_EQ(area.bottom() - line.bottom(), 16);
  const auto image = corvane::qttest::grab(*sheet);
  image.save(QString::fromStdString((pngFolder() / "picture-sheet-failed.png").string()));
  const QColor backdrop = image.pixelColor(area.left() + 4, area.top() + 4);
  EXPECT_LT(backdrop.red() + backdrop.green() + backdrop.blue(), 30) << "black behind the picture";
  int red = 0;
  for (int y = line.top(); y <= line.bottom(); ++y)
    for (int x = line.left(); x <= line.right(); ++x) {
      const QColor px = image.pixelColor(x, y);
      if (px.red() > 200 && px.green() < 120 && px.blue() < 120) ++red;
    }
  EXPECT_GT(red, 20) << "the warning is drawn there";
}

// An audio card's file must hold sound: pictures alone are refused with a reason under the bar and
// no player is kept, so a later tap tries again; the clip with its tone plays.
TEST_F(CardsView, AnAudioCardPlaysOnlyAFileThatHoldsSound) {
  struct Case {
    const char* id;
    bool sound;
  } cases[] = {{"silent", false}, {"tone", true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.id);
    const auto clip = home / (std::string(k.id) + ".mkv");
    makeClip(clip.string(), k.sound);
    std::ifstream in(clip, std::ios::binary);
    shelve(k.id, "clip.mkv", std::string(std::istreambuf_iterator<char>(in), {}));
    AgentAudioCard audio(card(AgentCard::Kind::audio, k.id, "Clip"), context.completed());
    audio.toggle();
    run();
    EXPECT_EQ(audio.playback()->isPlaying(), k.sound);
    EXPECT_EQ(audio.playback()->hasPlayer(), k.sound);
    EXPECT_EQ(audio.playButton()->accessibleName(), k.sound ? "Pause" : "Play");
    EXPECT_EQ(audio.errorLine()->message(), k.sound ? std::nullopt : std::optional<std::string>(noSound));
    if (k.sound) EXPECT_EQ(audio.header()->shownSubtitle(), "0:02");
    audio.playback()->stop();
  }
}

}  // namespace agent_cards_view_tests
