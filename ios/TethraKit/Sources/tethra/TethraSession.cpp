#include "TethraSession.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <sstream>

#include "CorvaneCore/HostClock.h"
#include "DriveCommands.h"
#include "MacCommands.h"
#include "TethraKit/Connection/NetworkWatch.h"
#include "TethraKit/Connection/ReachabilityText.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Settings/AppViewSettings.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Video/VideoIntake.h"
#include "TethraState.h"
#include "TunnelDialer.h"

namespace tethra::cli {

using namespace std::chrono_literals;

namespace {

// What to do after a failed connection, as the end of its one error line.
std::string_view failedConnectionAdvice(MacReachability verdict, bool namesNotFound) {
  if (namesNotFound) return "pair again with a link that names the Mac's address (tethra pair <link> --yes)";
  switch (verdict) {
    case MacReachability::pairingProblem:
    case MacReachability::macSetUpAgain: return "pair again with a new link from the Mac (tethra pair <link> --yes)";
    case MacReachability::phoneOffline: return "connect this device to a network, then try again";
    case MacReachability::unreachable:
    case MacReachability::macOffline:
    case MacReachability::connecting:
    case MacReachability::connected: break;
  }
  return "check that the Mac is awake and its host is running, then try again";
}

// Whether one of `hosts` is this machine: a loopback address, "localhost" or
// an address of one of its network interfaces.
bool namesThisMachine(const std::vector<std::string>& hosts) {
  const auto own = TailscaleTunnel::interfaceAddresses();
  for (const auto& host : hosts) {
    if (host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1") return true;
    for (const auto& [name, address] : own)
      if (!address.empty() && address == host) return true;
  }
  return false;
}

// How the host is started, as the README says it: the project's own script,
// named from the project's folder wherever the clone lies.
constexpr std::string_view hostScript = "scripts/run-host.sh";

}  // namespace

Session::Session(TethraState& state) : state_(state), guard_(boost::asio::make_work_guard(ctx_)) {
  // Whether this device is online at all feeds the verdict of a failed round.
  InternetPath::shared().watch();
}

Session::~Session() {
  if (client) {
    flush();
    client->disconnect();
  }
  // The network watch tells the client of changes: it goes first.
  networkWatch_.reset();
  // A link's delivery thread may hold the client for a moment yet; its end
  // then comes here, before the context goes.
  MirrorClient::letGo(client);
  // The dialer's endpoint runs on this session's context: it closes with it.
  IrohDialer::setCurrent(nullptr);
  InternetPath::shared().stop();
  ctx_.restart();
  ctx_.poll();
  ViewerLog::flush();
}

bool Session::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto giveUp = corvane::HostClock::now() + limit;
  while (!done() && corvane::HostClock::now() < giveUp) {
    ctx_.restart();
    ctx_.run_for(20ms);
    if (client)
      if (auto notice = takenNotice(*client, takenShown_)) std::cerr << "tethra: " << *notice << "\n";
  }
  return done();
}

std::optional<std::string> Session::takenNotice(const MirrorClient& client, std::optional<MacTaken>& shown) {
  const auto& taken = client.macTaken();
  if (!taken || taken == shown) return std::nullopt;
  shown = taken;
  return taken->message();
}

std::chrono::milliseconds timeLeft(corvane::HostClock::time_point giveUp) {
  return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - corvane::HostClock::now()));
}

void Session::runFor(std::chrono::milliseconds d) { runUntil([] { return false; }, d); }

bool Session::flush(std::chrono::milliseconds limit) {
  if (!client) return true;
  auto& c = *client;
  // Work already posted may still hand the link a message: it runs before the count is read.
  auto left = [&] {
    ctx_.restart();
    ctx_.poll();
    return c.unsentMessages() == 0 || !c.isConnected();
  };
  const auto giveUp = corvane::HostClock::now() + limit;
  if (!left()) runUntil(left, limit);
  if (c.unsentMessages() != 0 || !c.isConnected()) return c.unsentMessages() == 0;
  // Written is not yet read: a ping behind them comes back once the Mac has
  // read all that came before it, so a close right after loses none of it.
  auto answered = std::make_shared<bool>(false);
  c.verifyAlive([answered](bool) { *answered = true; });
  runUntil([&] { return *answered; }, timeLeft(giveUp));
  return true;
}

void Session::readKeptConversation(std::chrono::milliseconds limit) {
  if (client) runUntil([&] { return client->transcriptLoaded(); }, limit);
}

std::chrono::milliseconds Session::answerLimit() const {
  return 3000ms + 2 * std::chrono::ceil<std::chrono::milliseconds>(linkTime_);
}

std::string Session::unansweredLine(std::string_view what, std::chrono::milliseconds limit) {
  const auto seconds = std::max<int64_t>(1, (limit.count() + 500) / 1000);
  return "the Mac did not answer in " + std::to_string(seconds) + " s (" + std::string(what) +
         ") · check that the Mac is awake and its host is running, then try again";
}

Session::Outcome Session::awaitReply(const std::function<bool()>& answered,
                                     std::optional<std::chrono::milliseconds> limit) {
  const auto bound = limit.value_or(answerLimit());
  if (!client) return {Reply::linkLost, 0ms};
  auto& c = *client;
  const auto began = corvane::HostClock::now();
  const auto waited = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(corvane::HostClock::now() - began);
  };
  const auto settled = [&] { return answered() || !c.isConnected(); };
  if (runUntil(settled, bound) && answered()) return {Reply::answered, waited()};
  // No answer yet. A Mac that is only slow still answers a ping, which comes
  // back once it has read all that came before it, the request among them:
  // the wait goes on while it does.
  const auto giveUp = began + bound + busyMacLimit;
  const auto left = [&] { return timeLeft(giveUp); };
  bool alive = true;
  while (!settled() && left() > 0ms) {
    auto pong = std::make_shared<std::optional<bool>>();
    c.verifyAlive([pong](bool answers) { *pong = answers; });
    runUntil([&] { return settled() || pong->has_value(); }, left());
    if (settled()) break;
    if (!pong->value_or(false)) {
      alive = false;
      break;
    }
    runUntil(settled, std::min(bound, left()));
  }
  if (answered()) return {Reply::answered, waited()};
  if (!c.isConnected()) return {Reply::linkLost, waited()};
  return {alive ? Reply::macAlive : Reply::macSilent, waited()};
}

void Session::printUnanswered(const Outcome& outcome, std::string_view what) {
  if (outcome.reply == Reply::answered) return;
  if (outcome.reply == Reply::linkLost)
    std::cerr << "tethra: the link to the Mac was lost before it answered (" << what << ")\n";
  else
    std::cerr << "tethra: " << unansweredLine(what, outcome.waited) << "\n";
}

bool Session::awaitAnswer(const std::function<bool()>& answered, std::string_view what,
                          std::optional<std::chrono::milliseconds> limit) {
  if (!client) return false;
  const auto outcome = awaitReply(answered, limit);
  printUnanswered(outcome, what);
  return outcome.reply == Reply::answered;
}

bool Session::makeClient() {
  auto active = state_.activeMac();
  if (!active) {
    std::cerr << "tethra: no Mac is paired; run tethra pair <link> first\n";
    return false;
  }
  const auto& mac = *active;
  if (auto key = state_.deviceKey()) IrohDialer::setCurrent(std::make_shared<DeviceKeyDialer>(ctx_, *key));
  // The Mac's wallpaper and desk are kept between runs, so an unchanged one is not sent again.
  MirrorClient::Setup setup;
  setup.heavyCache = HeavyCache::forMac(mac.id, HeavyCache::standardBase());
  // The assistant's conversation with this Mac is kept between runs too.
  setup.transcriptStore = AgentTranscriptStore::forMac(mac.id, AgentTranscriptStore::supportDirectory(), false);
  // And the clipboard agreement with it, so the next run knows which side changed since.
  setup.clipboardKey = mac.id;
  // Whether this build asked the Mac to update its host yet, for `update`.
  setup.hostUpdateStore = hostUpdateStore;
  client = MirrorClient::make(ctx_, ConnectionRole::main, std::move(setup));
  // A caller that follows the client's state watches it from before the first round.
  if (onClient) onClient(*client);
  // Each command names the tab it acts on and brings it forward itself; a new
  // link raises nothing of its own accord (the Mac's front for this device
  // could be another app's window, where the command's input would land).
  client->holdsAutoActivation(true);
  // A certificate other than the paired one is no Mac that sleeps: the rounds stop and say so.
  client->stopsOnNewCertificate(true);
  client->addedByLink(mac.addedByLink);
  client->savedName(mac.name);
  // Where this Mac puts the windows this device opens, as saved; the host hears it on "auth_ok".
  client->setWindowPlacement(mac.windowPlacement);
  client->deviceId(state_.deviceId());
  // The area a window it opens is fitted to, whatever shape another device left the tab in.
  client->visibleAreaPixels(AreaPixels{phoneAreaWidth, phoneAreaHeight});
  // The tunnel route the Mac announces over a trusted link is kept for the
  // next runs, whose rounds then also try the tunnel.
  client->onIrohRoute([this, id = mac.id, known = mac.iroh](const IrohRoute& route) {
    if (route == known) return;
    if (auto error = state_.saveRoute(id, route)) std::cerr << "tethra: " << *error << "\n";
  });
  // The Mac keeps the path each device is on; it hears this one's when the client adopts the link.
  networkWatch_ = NetworkWatch::make(ctx_, [this](DeviceNetwork network) { client->network(network); });
  // Every later change of this machine's network reaches the client (and through it the Mac) as it happens.
  if (!networkWatch_->startMonitor()) networkWatch_->readNow();
  runUntil([&] { return networkWatch_->current().has_value(); }, 1s);
  return true;
}

bool Session::round(std::chrono::milliseconds limit) {
  auto active = state_.activeMac();
  if (!active || !client) return false;
  if (!started_) started_ = corvane::HostClock::now();
  if (!runRound(*active, limit)) return false;
  started_.reset();
  noteConnected(state_, active->id);
  return true;
}

Session::Failure Session::failure() const {
  Failure out;
  auto active = state_.activeMac();
  if (!active || !client) return out;
  const auto& mac = *active;
  const double waited = started_ ? corvane::HostClock::seconds(corvane::HostClock::now() - *started_) : 0;
  const auto tailscale =
      TailscaleAdvice::advice(mac.hosts, TailscaleTunnel::isUp(), InternetPath::shared().online(), waited);
  const auto verdict = client->reachability();
  const bool unfound = client->lastRoundOnlyNamesNotFound();
  // The restart is offered only where the Mac announced its rescue agent and this device has a key to dial it.
  const auto route = mac.dialRoute();
  const bool canRestart = route && route->rescue && state_.deviceKey();
  std::ostringstream card;
  printProblemCard(card, verdict, tailscale, mac.name, unfound ? &mac.hosts : nullptr, canRestart);
  out.card = card.str();
  const auto reason = client->lastError().value_or("the connection round failed");
  if (client->lastRoundMetOtherCertificate()) {
    std::string at;
    for (const auto& host : mac.hosts) at += (at.empty() ? "" : ", ") + host;
    out.reason = "what answers at " + at + " port " + std::to_string(mac.port) +
                 " shows another certificate than the Mac paired here (another host holds that port, or the Mac "
                 "was set up again) · " + std::string(failedConnectionAdvice(MacReachability::macSetUpAgain, false));
    return out;
  }
  out.reason = (unfound ? "the Mac's name was not found (" + reason + ")" : reason) + " · " +
               std::string(failedConnectionAdvice(verdict, unfound));
  // A host of this machine that does not answer is most likely not started.
  const bool silent = verdict == MacReachability::unreachable || verdict == MacReachability::macOffline;
  if (silent && !unfound && namesThisMachine(mac.hosts))
    out.reason += " · the Mac is this machine: start its host with " + std::string(hostScript);
  return out;
}

bool Session::connect() {
  if (!makeClient()) return false;
  for (int attempt = 0;; ++attempt) {
    if (round(12s)) return true;
    // A link that was adopted and already dropped, as a host restarting to update does.
    if (followsLostLink && followsLostLink()) return true;
    const auto verdict = client->reachability();
    // A refusal, another certificate or no network: another round now would
    // meet the same; otherwise rounds go on until the Mac may be judged offline.
    if (verdict != MacReachability::unreachable || attempt + 1 >= MacReachabilities::roundsBeforeOffline) break;
    runFor(std::chrono::duration_cast<std::chrono::milliseconds>(ReconnectBackoff(attempt + 1).delay()));
  }
  // The card is the command's output; standard error keeps one line: why, and what to do.
  const auto failed = failure();
  std::cout << failed.card;
  std::cout.flush();
  std::cerr << "tethra: " << failed.reason << "\n";
  return false;
}

bool Session::reconnect(std::chrono::milliseconds limit) {
  auto active = state_.activeMac();
  if (!active || !client) return false;
  return runRound(*active, limit);
}

bool Session::runRound(const MacEntry& mac, std::chrono::milliseconds limit) {
  // A command names the tab it acts on and fits it when it opens or brings it
  // forward; a new link re-fits none of the Mac's windows of its own accord.
  // So the area is held back while the link is made, and the client primes no
  // viewport when it adopts the link.
  client->visibleAreaPixels(AreaPixels{});
  client->connect(mac.hosts, mac.port, mac.token, mac.fingerprint, std::nullopt, std::nullopt, mac.dialRoute());
  const auto began = corvane::HostClock::now();
  runUntil([&] { return client->isConnected() || !client->isConnecting(); }, limit);
  client->visibleAreaPixels(AreaPixels{phoneAreaWidth, phoneAreaHeight});
  if (!client->isConnected()) return false;
  linkTime_ = corvane::HostClock::now() - began;
  return true;
}

std::string appKeyMoving(AppViewSettings& settings, const MirrorTab& tab, const std::vector<AppSummary>& apps,
                         const std::vector<AppSummary>& installed) {
  auto key = AppViewSettings::appKey(tab, apps, installed);
  if (tab.id != MirrorTab::displayId) settings.migrateNameKey(tab.app, key);
  return key;
}

int64_t Session::scaleFor(const MirrorTab& tab) {
  auto mac = state_.activeMac();
  if (!mac || !client) return AppViewSetting::standard.scale;
  AppViewSettings settings(mac->id, *KitDefaults::standard());
  return settings.setting(appKeyMoving(settings, tab, client->apps(), client->installedApps())).scale;
}

int64_t Session::openingScale(int64_t windowId) {
  if (!client) return AppViewSetting::standard.scale;
  const auto& tabs = client->tabs();
  const auto had = std::find_if(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.windowId == windowId; });
  if (had != tabs.end()) return scaleFor(*had);
  // A window without a tab yet is known by its app's name (and by the running
  // apps that list it, when the Mac has sent them).
  MirrorTab opening;
  opening.id = MirrorTab::newTabId;
  opening.windowId = windowId;
  const auto& windows = client->windows();
  const auto window =
      std::find_if(windows.begin(), windows.end(), [&](const MirrorWindow& w) { return w.id == windowId; });
  if (window == windows.end()) return AppViewSetting::standard.scale;
  opening.app = window->app;
  return scaleFor(opening);
}

bool Session::fitFrontTab(int64_t scale, std::chrono::milliseconds limit) {
  if (!client) return false;
  auto& c = *client;
  const MirrorTab* tab = c.activeTab();
  if (!tab || tab->id == MirrorTab::displayId || !tab->adapted) return true;
  // While a view of this device shows the tab, the view's picture area is
  // this device's screen for it: the tab keeps the view's shape and scale, and
  // what a command sends is laid out for that area.
  if (const auto mac = state_.activeMac())
    if (const auto view = state_.viewShowing(mac->id, TethraState::FrontTab{tab->id, tab->windowId})) {
      c.visibleAreaPixels(AreaPixels{double(view->width), double(view->height)});
      ViewerLog::log("tethra · aba " + std::to_string(tab->id) + " na view deste aparelho · fica " +
                     std::to_string(view->width) + "x" + std::to_string(view->height));
      return true;
    }
  const auto viewport = c.sendViewport();
  if (!viewport) return false;
  // A tab that leaves this device meanwhile (another device took its window) settles no more.
  const int64_t fitted = tab->id;
  const bool rescale = tab->scale != scale;
  auto listed = [&] {
    return std::any_of(c.tabs().begin(), c.tabs().end(), [&](const MirrorTab& t) { return t.id == fitted; });
  };
  const auto giveUp = corvane::HostClock::now() + limit;
  auto settles = [&](int64_t awaited) {
    const auto left = timeLeft(giveUp);
    return runUntil(
               [&] {
                 const auto settled = c.videoIntake()->readouts().settledViewport;
                 return (settled && *settled >= awaited) || !c.isConnected() || !listed();
               },
               left) &&
           c.isConnected() && listed();
  };
  if (!rescale) return settles(*viewport);
  // A new scale is asked only once the viewport has settled: the Mac takes a scale only from the
  // device that drives it, and a device becomes the driver when the Mac has handled the request that
  // opened or brought forward its tab, which it does before the viewport sent after it.
  if (!settles(*viewport)) return false;
  return settles(c.setTabScale(fitted, scale));
}

bool Session::fitFrontTab(std::chrono::milliseconds limit) {
  const MirrorTab* tab = client ? client->activeTab() : nullptr;
  return !tab || fitFrontTab(scaleFor(*tab), limit);
}

int64_t Session::readableScale(int64_t width, std::optional<int64_t> base) {
  if (width <= 0) return phoneScale;
  if (base && *base > 0) {
    int64_t best = MirrorTab::scales.front();
    for (const auto step : MirrorTab::scales)
      if (macPixelsPerPoint * MirrorTab::windowWidth(*base, step) >= width) best = step;
    return best;
  }
  const auto wanted = static_cast<int64_t>(std::ceil(double(phoneScale) * phoneAreaWidth / double(width) - 1e-9));
  return std::clamp<int64_t>(wanted, MirrorTab::scales.front(), MirrorTab::scales.back());
}

// Kept with the session: the terminal command, which the kit's tests link, asks too.
bool confirmedOnTerminal(const std::string& question) {
  if (::isatty(STDIN_FILENO) != 1) return false;
  std::cerr << question << " [y/N] " << std::flush;
  std::string answer;
  std::getline(std::cin, answer);
  return answer == "y" || answer == "Y" || answer == "yes";
}

std::optional<int64_t> wholeSeconds(const std::string& text) {
  int64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto read = std::from_chars(text.data(), end, value);
  if (read.ec == std::errc() && read.ptr == end && value >= 1 && value <= 3600) return value;
  std::cerr << "tethra: --seconds takes a whole number of seconds from 1 to 3600, not \"" << text << "\"\n";
  return std::nullopt;
}

}  // namespace tethra::cli
