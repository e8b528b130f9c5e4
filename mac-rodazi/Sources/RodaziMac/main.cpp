// RodaziMac: the assistant's own app beside the host. The host starts it,
// writes the host link to its standard input and closes that pipe; the app
// connects back as the local viewer and ends when the host is gone.
//
// Two threads: Qt's event loop on the main thread (the windows), and the
// kit's main strand on a thread of its own, as in tethra, where the client,
// the voice and the controller's rules live. Qt hears of the kit's decisions
// through queued calls; the kit hears of Qt's events through posts.
#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <unistd.h>

#include "RodaziMac/HostLink.h"
#include "RodaziMac/LocalViewer.h"
#include "CorvaneQtBase/QtDisplayLink.h"
#include "CorvaneQtBase/QtMainExecutor.h"
#include "RodaziMac/OrbPanelController.h"
#include "RodaziMac/OrbPanelView.h"
#include "RodaziMac/QtOrbPanel.h"
#include "RodaziMac/QtWave.h"
#include "RodaziMac/WaveController.h"
#include "RodaziMac/RodaziMacController.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Connection/AccountValues.h"
#include "TethraKit/Conversation/RodaziViewModel.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Panel/PanelPorts.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Voice/KitPlatform.h"
#include "TethraKit/Voice/LiveAudio.h"
#include "TethraKit/Voice/RodaziLive.h"
#include "TethraKitUI/AgentCardView.h"
#include "TethraKitUI/PasscodePrompt.h"
#include "TethraKitUI/RodaziViewWidget.h"
#include "platform/linux/ProcessRunner.h"

namespace fs = std::filesystem;

namespace {

// The "Rodazi.app" folder around Contents/MacOS/RodaziMac.
fs::path appPackage() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().parent_path().parent_path();
}

// Without a display of its own (the stand-in Mac on a bare machine) the app
// still connects and reports its panel, drawn offscreen.
void chooseDisplay() {
  if (std::getenv("QT_QPA_PLATFORM")) return;
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace

int main(int argc, char** argv) {
  auto link = rodazi::HostLink::read(STDIN_FILENO);
  if (!link) {
    std::fwrite(rodazi::HostLink::unusableLine.data(), 1, rodazi::HostLink::unusableLine.size(), stderr);
    return rodazi::HostLink::unusableStatus;
  }
  std::signal(SIGPIPE, SIG_IGN);
  chooseDisplay();
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  // The Mac's owner confirms free mode with this account's passcode, asked in a window of her own.
  tethra::OwnerAuth::install(tethra::ui::makePasscodeOwnerAuth(platform::systemAccountPassword(), &app));

  boost::asio::io_context kit;
  auto guard = boost::asio::make_work_guard(kit);
  std::shared_ptr<rodazi::RodaziMacController> controller;
  std::shared_ptr<rodazi::OrbPanelController> orb;
  std::shared_ptr<tethra::PanelModel> panelModel;
  // The views' thread: its queue, and the one display link every animated view redraws from.
  auto guiQueue = corvane::QtMainQueue::make();
  corvane::QtMainExecutor gui(guiQueue, kit);
  auto displayLink = corvane::QtDisplayLink::make(gui);
  rodazi::QtOrbPanel orbWindow([&kit](std::function<void()> job) { boost::asio::post(kit, std::move(job)); });
  auto orbFace = orbWindow.window();
  auto log = [](std::string_view line) { tethra::ViewerLog::log(line); };
  auto orbSurroundings = orbWindow.surroundings(log);
  std::shared_ptr<rodazi::WaveController> wave;
  auto stills = rodazi::makeQtScreenCapture(orbWindow.widget());
  auto waveOverlay = rodazi::makeQtWaveOverlay(orbWindow.widget(), displayLink);
  std::shared_ptr<tethra::MirrorClient> client;
  std::shared_ptr<tethra::RodaziVoice> voice;

  // Ends the Qt loop with the status; the kit's thread stops after it.
  auto exitWith = [&app](int status) {
    QMetaObject::invokeMethod(&app, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
  };

  boost::asio::post(kit, [&] {
    tethra::MirrorClient::Setup setup;
    setup.transcriptStore = tethra::AgentTranscriptStore{
        (fs::path(tethra::AgentTranscriptStore::supportDirectory()) / "transcript.json").string(), std::nullopt};
    client = tethra::MirrorClient::make(kit, tethra::ConnectionRole::local, std::move(setup));
    // Whether this Mac is online at all feeds the verdict of a failed round,
    // as on a device; the watch runs on its own thread until the process ends.
    tethra::InternetPath::shared().watch();
    tethra::RodaziLive::Services services;
    services.audio = tethra::KitPlatform::installRealVoice();
    // The Mac's own microphone permission: the client's stands for a device's microphone, which
    // this app never records.
    services.permission = tethra::MacAudioInput::recordingPermission(services.audio);
    // The owner's microphone is chosen in the host's assistant settings, which write this app's domain.
    services.defaults = tethra::MacAudioInput::choiceDefaults();
    voice = std::make_shared<tethra::RodaziVoice>(kit, std::move(services));

    rodazi::RodaziMacController::Process process;
    process.exists = [](int32_t pid) { return ::kill(pid, 0) == 0; };
    process.parentPid = [] { return static_cast<int32_t>(::getppid()); };
    process.exit = exitWith;
    process.log = log;
    process.appPackage = appPackage();
    process.voiceMoved = [weak = std::weak_ptr(voice)](const std::string& device) {
      if (auto v = weak.lock()) v->moved(device);
    };
    auto viewer = rodazi::makeMirrorLocalViewer(client);
    wave = rodazi::WaveController::make(kit, stills, ::getpid(), waveOverlay, log);
    process.showPanel = [&, viewer] {
      orb = rodazi::OrbPanelController::make(kit, viewer, orbFace, orbSurroundings);
      orbWindow.follow(orb);
      std::weak_ptr<rodazi::OrbPanelController> weakOrb = orb;
      std::weak_ptr<rodazi::WaveController> weakWave = wave;
      // A press or the pointer coming over the orb readies a still; a hold plays the wave from the orb's centre.
      auto ready = [weakOrb, weakWave] {
        auto o = weakOrb.lock();
        auto w = weakWave.lock();
        if (o && w) w->prepare(o->mainScreen());
      };
      orb->onPressBegan = ready;
      orb->onHover = ready;
      orb->onHoldBegan = [weakOrb, weakWave] {
        auto o = weakOrb.lock();
        auto w = weakWave.lock();
        if (!o || !w) return;
        auto screen = o->mainScreen();
        if (!screen) return;
        auto c = o->corner();
        w->play(*screen, {c.x - 48, c.y + 48}, 0);
      };
      // The panel's view: its model here on the kit's strand, its drawing on Qt's thread.
      auto panelVoice = tethra::panelVoice(voice->sharedSpeaker(), voice->sharedLive(), client);
      panelModel = rodazi::makePanelView(kit, orb, tethra::panelClient(client), panelVoice,
                                         rodazi::desktopPanelSetup(std::make_shared<platform::ProcessRunner>()));
      // The conversation its card shows: 80 points kept for the input bar, no live card of her window
      // here. Its result cards are drawn here and reach the client on this strand.
      tethra::RodaziViewModel::Setup conversation;
      conversation.client = client;
      conversation.live = panelVoice.live;
      conversation.bottomPadding = 80;
      conversation.leadingInset = 0;
      std::weak_ptr<tethra::PanelModel> weakPanel = panelModel;
      conversation.dismiss = [weakPanel] {
        if (auto p = weakPanel.lock()) p->collapse();
      };
      conversation.minimize = [weakPanel] {
        if (auto p = weakPanel.lock()) p->minimize();
      };
      auto conversationModel = tethra::RodaziViewModel::make(std::move(conversation));
      QMetaObject::invokeMethod(
          &app,
          [&, model = panelModel, conversationModel] {
            tethra::ui::RodaziViewWidget::Setup view;
            view.model = conversationModel;
            view.main = kit.get_executor();
            view.gui = gui;
            view.link = displayLink;
            // Her Mac app draws with the link but measures no hitches of it.
            view.measuresHitches = false;
            tethra::ui::CardContext cards;
            cards.client = client;
            cards.main = kit.get_executor();
            cards.gui = gui;
            cards.link = displayLink;
            view.cards = std::make_shared<tethra::ui::CardContext>(cards.completed());
            orbWindow.host(kit, model, displayLink, gui, new tethra::ui::RodaziViewWidget(std::move(view)));
          },
          Qt::QueuedConnection);
      orb->show();
      wave->prepare(orb->mainScreen());
    };
    controller = rodazi::RodaziMacController::make(kit, *link, viewer, std::move(process));
    controller->start();
  });

  std::thread kitThread([&kit] { kit.run(); });
  int status = app.exec();
  guiQueue->close();
  // The process ends here: the kit's objects are left to it, not torn down
  // under their own running tasks.
  boost::asio::post(kit, [&] {
    guard.reset();
    kit.stop();
  });
  kitThread.join();
  tethra::ViewerLog::flush();
  std::fflush(stderr);
  std::_Exit(status);
}
