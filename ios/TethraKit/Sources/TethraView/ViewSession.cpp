#include "TethraView/ViewSession.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <iostream>

#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Connection/ReachabilityText.h"
#include "TethraKit/Video/VideoIntake.h"
#include "TethraSession.h"
#include "TethraState.h"

namespace tethra::view {

ViewSession::ViewSession(cli::TethraState& state, std::optional<int64_t> tab)
    : state_(state), tab_(tab), session_(std::make_unique<cli::Session>(state)) {}

ViewSession::~ViewSession() {
  stop();
  session_.reset();
}

boost::asio::io_context& ViewSession::context() { return session_->context(); }

bool ViewSession::prepare() {
  if (!session_->makeClient()) return false;
  if (const auto mac = state_.activeMac()) macId_ = mac->id;
  // The window shows the tab in front and plays it, as a device app does.
  session_->client->holdsAutoActivation(false);
  renderer_ = session_->client->videoIntake()->renderer();
  return true;
}

void ViewSession::start(std::function<void(ViewSnapshot)> publish) {
  publish_ = std::move(publish);
  thread_ = std::thread([this] { run(); });
}

void ViewSession::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  // A round under way ends at once: the link is closed on the kit's thread.
  post([](cli::Session& s) { s.client->disconnect(); });
  thread_.join();
  // The window is gone: a command fits the tab as a phone again.
  if (shownKept_) state_.setViewShows(macId_, std::nullopt);
}

void ViewSession::post(std::function<void(cli::Session&)> job) {
  // Jobs left when the session closes run in its last polls, while this
  // object's pointer to it is already cleared: a job reaches the session it
  // was posted to, and one left after its client is gone does nothing.
  boost::asio::post(session_->context(), [s = session_.get(), job = std::move(job)] {
    if (s->client) job(*s);
  });
}

void ViewSession::run() {
  auto& c = *session_->client;
  int failures = 0;
  auto halted = [this] { return stopping_.load(); };
  while (!halted()) {
    if (!c.isConnected()) {
      if (published_) {
        auto s = look();
        s.connecting = true;
        if (s != *published_) {
          published_ = s;
          publish_(s);
        }
      }
      if (session_->round(roundLimit)) {
        failures = 0;
        problem_.clear();
        connected();
        continue;
      }
      if (halted()) break;
      // The kit's own rounds: another after the back-off, for as long as the window is open.
      const auto failed = session_->failure();
      problem_ = c.hostRestarting() ? std::string(hostRestarting)
                                    : failed.card + (failed.card.empty() ? "" : "\n") + failed.reason;
      ++failures;
      auto s = look();
      published_ = s;
      publish_(s);
      session_->runUntil(halted, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     ReconnectBackoff(failures).delay()));
      continue;
    }
    chooseTab(c);
    keepReadable(c);
    keepShown(c);
    session_->runUntil([&] { return halted() || !c.isConnected(); }, lookEvery);
    if (!halted() && !c.isConnected()) {
      // Said at once, before the next round ends: the picture stops because the link is gone.
      problem_ = c.hostRestarting()
                     ? std::string(hostRestarting)
                     : "The link to the Mac was lost" + (c.lastError() ? " (" + *c.lastError() + ")" : std::string()) +
                           " · check that the Mac is awake and its host is running";
    }
    auto s = look();
    if (!published_ || s != *published_) {
      published_ = s;
      publish_(s);
    }
  }
}

void ViewSession::connected() {
  auto& c = *session_->client;
  // The window's picture area is this device's screen: the Mac fits its windows to it.
  if (viewport_) {
    c.visibleAreaPixels(AreaPixels{double(viewport_->first), double(viewport_->second)});
    // The scale goes first, so the Mac fits the window once to both.
    keepReadable(c);
    c.sendViewport();
  }
  chooseTab(c);
}

void ViewSession::chooseTab(MirrorClient& c) {
  if (!tab_ || tabChosen_) return;
  // The Mac's list of this device's tabs comes right after its welcome; the
  // desktop's tab (0) is every device's, and no list names it.
  const auto& tabs = c.tabs();
  const bool listed = *tab_ == MirrorTab::displayId ||
                      std::any_of(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.id == *tab_; });
  if (!listed && c.received("tabs") == 0) return;
  tabChosen_ = true;
  if (listed) {
    c.activateTab(*tab_);
    return;
  }
  note_ = "The Mac lists no tab " + std::to_string(*tab_) + " for this device · showing the tab in front";
  std::cerr << "tethra: the Mac lists no tab " << *tab_
            << " for this device · the view shows the tab in front; tethra connect lists its tabs\n";
}

void ViewSession::keepReadable(MirrorClient& c) {
  const MirrorTab* tab = c.activeTab();
  if (!tab || tab->id == MirrorTab::displayId || !viewport_ || !c.isConnected()) return;
  const auto wanted = cli::Session::readableScale(viewport_->first, c.hostScaleBase());
  if (tab->scale == wanted || scaleAsked_ == std::pair<int64_t, int64_t>{tab->id, wanted}) return;
  scaleAsked_ = {tab->id, wanted};
  c.setTabScale(tab->id, wanted);
}

void ViewSession::keepShown(MirrorClient& c) {
  const MirrorTab* tab = c.activeTab();
  if (!tab || !viewport_ || !c.isConnected()) return;
  const std::array<int64_t, 4> shown{tab->id, tab->windowId, viewport_->first, viewport_->second};
  if (shownKept_ == shown) return;
  const bool newTab = !shownKept_ || (*shownKept_)[0] != shown[0] || (*shownKept_)[1] != shown[1];
  shownKept_ = shown;
  const cli::TethraState::FrontTab front{tab->id, tab->windowId};
  // The tab the window shows is the one `connect` marks and a command without --tab acts on.
  if (newTab) state_.setFrontTab(macId_, front);
  state_.setViewShows(macId_, cli::TethraState::ViewShows{front, viewport_->first, viewport_->second});
}

ViewSnapshot ViewSession::look() const {
  const auto& c = *session_->client;
  ViewSnapshot s;
  s.connected = c.isConnected();
  s.connecting = c.isConnecting();
  if (s.connected)
    s.route = c.linkLabel().value_or("?") + " · " + std::string(MirrorPaths::title(c.path().value_or(MirrorPath::localNetwork)));
  for (const auto& t : c.tabs()) s.tabs.push_back(ViewTab{t.id, t.title, t.app});
  s.active = c.activeTabId();
  const auto& readouts = c.videoIntake()->readouts();
  s.kbps = readouts.videoKbps;
  s.fps = readouts.fps;
  s.delayMs = renderer_->playoutDelayMs();
  if (!s.connected) s.problem = problem_;
  s.note = note_;
  return s;
}

ViewActions ViewSession::actions() {
  using P = MirrorClient::ScrollPhaseValue;
  auto phase = [](Phase p) { return p == Phase::began ? P::began : p == Phase::changed ? P::changed : P::ended; };
  ViewActions a;
  a.activate = [this](int64_t id) {
    post([this, id](cli::Session& s) {
      // A tab chosen in the strip answers what the view could not bring forward.
      note_.clear();
      // The owner's own choice of the front outranks apps asked for before it.
      s.client->frontChosen();
      s.client->activateTab(id);
    });
  };
  a.close = [this](int64_t id) { post([id](cli::Session& s) { s.client->closeTab(id, true); }); };
  a.tap = [this](double x, double y, int64_t clicks) {
    post([x, y, clicks](cli::Session& s) { s.client->sendTap(x, y, clicks); });
  };
  a.drag = [this](std::string_view phaseName, double x, double y) {
    post([p = std::string(phaseName), x, y](cli::Session& s) { s.client->sendDrag(p, x, y); });
  };
  a.scroll = [this, phase](double x, double y, double dx, double dy, Phase p) {
    post([x, y, dx, dy, ph = phase(p)](cli::Session& s) { s.client->sendScroll(x, y, dx, dy, ph, P::none); });
  };
  a.zoom = [this, phase](double x, double y, double delta, Phase p) {
    post([x, y, delta, ph = phase(p)](cli::Session& s) { s.client->sendZoom(x, y, delta, ph); });
  };
  a.key = [this](const KeyAction& k) {
    post([k](cli::Session& s) {
      if (k.kind == KeyAction::Kind::text) s.client->sendText(k.text);
      else s.client->sendKey(k.key, k.modifiers);
    });
  };
  a.viewport = [this](int64_t w, int64_t h) {
    post([this, w, h](cli::Session& s) {
      if (w <= 0 || h <= 0) return;
      viewport_ = {w, h};
      auto& c = *s.client;
      c.visibleAreaPixels(AreaPixels{double(w), double(h)});
      if (!c.isConnected()) return;
      keepReadable(c);
      c.sendViewport();
    });
  };
  return a;
}

}  // namespace tethra::view
