#include "platform/sim/SimMac.h"

#include "platform/sim/SimAdmin.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimLanguageModel.h"
#include "platform/sim/SimSpeech.h"
#include "platform/sim/SimVolumes.h"
#include "platform/sim/SimEventStore.h"
#include "platform/sim/SimControlCenter.h"

#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>
#include <algorithm>
#include <filesystem>

#include "CorvaneCore/Crypto.h"
#include "platform/sim/SimModel.h"

namespace platform::sim {

namespace json = boost::json;

void postAll(boost::asio::io_context& ctx, std::vector<std::function<void()>> jobs) {
  for (auto& j : jobs) boost::asio::post(ctx, std::move(j));
}

std::string utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = s[i];
    uint32_t c;
    int n;
    if (b < 0x80) { c = b; n = 1; }
    else if ((b >> 5) == 6) { c = b & 0x1F; n = 2; }
    else if ((b >> 4) == 14) { c = b & 0x0F; n = 3; }
    else if ((b >> 3) == 30) { c = b & 0x07; n = 4; }
    else { ++i; out += u'\uFFFD'; continue; }
    if (i + n > s.size()) { out += u'\uFFFD'; break; }
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

// ---------------------------------------------------------------- state helpers

std::optional<Fault> SimMac::State::fault(const std::string& op, std::optional<Pid> pid) {
  auto it = faults.find(op);
  if (it == faults.end()) return std::nullopt;
  for (auto f = it->second.begin(); f != it->second.end(); ++f) {
    if (f->pid && pid && *f->pid != *pid) continue;
    if (f->pid && !pid) continue;
    Fault taken = *f;
    if (f->count > 0 && --f->count == 0) it->second.erase(f);
    note("fault", {{"operation", op}, {"code", taken.code}});
    return taken;
  }
  return std::nullopt;
}

SimWindow* SimMac::State::window(WindowNumber n) {
  for (auto& w : windows)
    if (w.number == n) return &w;
  return nullptr;
}

SimRunning* SimMac::State::runningApp(Pid pid) {
  for (auto& r : running)
    if (r.info.processIdentifier == pid && !r.info.isTerminated) return &r;
  return nullptr;
}

SimApp* SimMac::State::installedAt(const std::string& path) {
  for (auto& a : apps)
    if (a.installed.path == path) return &a;
  return nullptr;
}

SimApp& SimMac::State::installedOrAdded(const std::string& path, const std::string& name) {
  if (SimApp* app = installedAt(path)) return *app;
  SimApp added;
  added.installed.name = name;
  added.installed.path = path;
  added.installed.activationPolicy = ActivationPolicy::regular;
  added.executablePath = path;
  added.launchDelay = HostClock::duration::zero();
  added.opensWindowOnLaunch = false;
  apps.push_back(std::move(added));
  return apps.back();
}

SimApp* SimMac::State::installedWithBundle(const std::string& bundleId) {
  for (auto& a : apps)
    if (!a.installed.bundleIdentifier.empty() && a.installed.bundleIdentifier == bundleId) return &a;
  return nullptr;
}

bool SimMac::State::appHidden(Pid pid) {
  auto* r = runningApp(pid);
  return r && r->info.isHidden;
}

bool SimMac::State::onScreen(const SimWindow& w) {
  if (w.minimized || appHidden(w.pid)) return false;
  if (w.sheetOf) {
    auto* parent = window(*w.sheetOf);
    if (!parent || parent->minimized) return false;
  }
  return true;
}

std::vector<const SimWindow*> SimMac::State::ordered() {
  std::vector<const SimWindow*> out;
  for (auto& w : windows) out.push_back(&w);
  std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->layer > b->layer; });
  return out;
}

void SimMac::State::raise(WindowNumber n) {
  auto it = std::find_if(windows.begin(), windows.end(), [&](auto& w) { return w.number == n; });
  if (it == windows.end() || it == windows.begin()) return;
  SimWindow w = std::move(*it);
  windows.erase(it);
  windows.insert(windows.begin(), std::move(w));
  // A window's sheets stay in front of it.
  std::vector<SimWindow> sheets;
  for (auto s = windows.begin(); s != windows.end();) {
    if (s->sheetOf && *s->sheetOf == n) {
      sheets.push_back(std::move(*s));
      s = windows.erase(s);
    } else {
      ++s;
    }
  }
  windows.insert(windows.begin(), std::make_move_iterator(sheets.begin()), std::make_move_iterator(sheets.end()));
  changed();
}

void SimMac::State::addTitleButtons(SimWindow& w) {
  if (!w.titleBar) return;
  // Close, minimize and zoom unless the window says otherwise; full screen only when asked for.
  const char* names[] = {"close", "minimize", "zoom", "fullScreen"};
  const char* subroles[] = {"AXCloseButton", "AXMinimizeButton", "AXZoomButton", "AXFullScreenButton"};
  const char* actions[] = {"close", "minimize", "zoom", "fullScreen"};
  int at = 0;
  for (int i = 0; i < 4; ++i) {
    auto it = w.buttons.find(names[i]);
    std::string state = it != w.buttons.end() ? it->second : (i < 3 ? "enabled" : "absent");
    if (state == "absent") continue;
    SimElement b;
    b.id = nextElement++;
    b.role = "AXButton";
    b.subrole = subroles[i];
    b.action = actions[i];
    b.enabled = state == "enabled";
    b.frame = {8.0 + 20 * i, 8, 12, 12};
    w.elements.insert(w.elements.begin() + at++, b);
  }
}

void followWindowSize(SimWindow& w) {
  const double dw = w.bounds.width - w.designSize.width, dh = w.bounds.height - w.designSize.height;
  const bool narrow = w.narrowBelow > 0 && w.bounds.width < w.narrowBelow;
  walkElements(w.elements, [&](SimElement& e) {
    if (e.narrowFrame && narrow) {
      e.frame = *e.narrowFrame;
      return false;
    }
    if (!e.follows) {
      if (e.narrowFrame) e.frame = e.designFrame;
      return false;
    }
    Rect f = e.designFrame;
    if (e.follows & SimElement::followsRight) f.x += dw;
    if (e.follows & SimElement::followsBottom) f.y += dh;
    if (e.follows & SimElement::followsWidth) f.width = std::max(0.0, f.width + dw);
    if (e.follows & SimElement::followsHeight) f.height = std::max(0.0, f.height + dh);
    e.frame = f;
    return false;
  });
}

SimWindow& SimMac::State::addWindow(SimWindow w) {
  if (w.number == 0) w.number = nextWindow++;
  nextWindow = std::max<WindowNumber>(nextWindow, w.number + 1);
  numberElements(w.elements, nextElement);
  // The elements' frames are those of the size it opens at.
  w.designSize = w.bounds.size();
  // A window that opens narrower than its wide layout takes its narrow one.
  followWindowSize(w);
  if (w.color == 0) {
    uint32_t h = w.number * 2654435761u;
    w.color = 0x808080 | (h & 0x7f7f7f);
  }
  const Pid pid = w.pid;
  const bool listed = w.inAppWindows();
  windows.insert(windows.begin(), std::move(w));
  if (listed) refreshWindowMenusLocked(pid);
  changed();
  return windows.front();
}

SimElement* SimMac::State::element(SimWindow& w, uint64_t id) { return findElement(w.elements, id); }

void SimMac::State::notifyLocked(const std::string& name, std::vector<std::function<void()>>& after) {
  for (auto& fn : notificationObservers[name]) after.push_back(fn);
}

void SimMac::State::screenChangedLocked(std::vector<std::function<void()>>& after) {
  changed();
  for (auto& fn : screenObservers) after.push_back(fn);
}

// ---------------------------------------------------------------- construction

SimMac::SimMac(boost::asio::io_context& ctx)
    : s_(std::make_unique<State>(ctx)), globalDefaults_(makeMemoryDefaults()), looks_(makeLooks()),
      audio_(SimAudio::make(ctx)), admin_(SimAdmin::make(audio_)), speech_(SimSpeech::make(ctx)),
      languageModel_(SimLanguageModel::make(ctx)),
      synthesizer_(std::make_shared<SimSynthesizer>()), volumes_(SimVolumes::make(ctx)),
      privacy_(makePrivacy()) {}
SimMac::~SimMac() { releaseFinder(); }

std::shared_ptr<SimMac> SimMac::make(boost::asio::io_context& ctx) {
  auto mac = std::shared_ptr<SimMac>(new SimMac(ctx));
  mac->s_->self = mac;
  // The calendar store journals into the Mac's journal while the Mac lives.
  mac->eventStore_ = SimEventStore::make(ctx, [weak = std::weak_ptr<SimMac>(mac)](std::string kind, json::object detail) {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard l(self->s_->mutex);
    self->s_->note(std::move(kind), std::move(detail));
  });
  std::weak_ptr<SimMac> weak = mac;
  mac->controlCenter_ = SimControlCenter::make([weak](std::string kind, json::object detail) {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard l(self->s_->mutex);
    self->s_->note(std::move(kind), std::move(detail));
  });
  mac->controlCenter_->onAppearance([weak](bool dark) {
    if (auto self = weak.lock()) self->setDarkAppearance(dark);
  });
  mac->controlCenter_->displaySize([weak]() -> std::pair<int, int> {
    auto self = weak.lock();
    if (!self) return {1, 1};
    std::lock_guard l(self->s_->mutex);
    auto* d = self->s_->display(self->s_->mainDisplay);
    if (!d) return {64, 40};
    for (const auto& m : d->modes)
      if (m.modeId == d->currentMode && m.width > 0 && m.height > 0) {
        // A reduced picture keeps the stand-in's screenshots small.
        const int64_t w = std::min<int64_t>(m.width, 320);
        return {static_cast<int>(w), static_cast<int>(std::max<int64_t>(1, m.height * w / m.width))};
      }
    return {64, 40};
  });
  return mac;
}

std::shared_ptr<SimMac> SimMac::withDefaultScene(boost::asio::io_context& ctx) {
  auto mac = make(ctx);
  auto v = json::parse(defaultSceneText());
  if (auto err = mac->loadScene(v)) throw std::logic_error("default scene: " + *err);
  return mac;
}

Platform SimMac::platform() {
  auto self = shared_from_this();
  Platform p;
  p.windowServer = std::shared_ptr<WindowServer>(self, static_cast<WindowServer*>(this));
  p.displays = std::shared_ptr<Displays>(self, static_cast<Displays*>(this));
  p.workspace = std::shared_ptr<Workspace>(self, static_cast<Workspace*>(this));
  p.eventTap = std::shared_ptr<EventTap>(self, static_cast<EventTap*>(this));
  p.screenCapture = std::shared_ptr<ScreenCapture>(self, static_cast<ScreenCapture*>(this));
  p.pasteboard = std::shared_ptr<Pasteboard>(self, static_cast<Pasteboard*>(this));
  p.screenLock = std::shared_ptr<ScreenLock>(self, static_cast<ScreenLock*>(this));
  p.accessibility = std::shared_ptr<Accessibility>(self, static_cast<Accessibility*>(this));
  p.cursors = std::shared_ptr<Cursors>(self, static_cast<Cursors*>(this));
  p.accountPassword = accountPassword();
  p.processes = processes();
  p.volumes = volumes_;
  p.eventStore = eventStore_;
  p.appleEvents = std::shared_ptr<AppleEvents>(self, static_cast<AppleEvents*>(this));
  p.audioDevices = audio_;
  p.audioSystem = audio_;
  p.privacy = std::shared_ptr<PrivacyAccess>(self, static_cast<PrivacyAccess*>(this));
  p.codeSigning = admin_;
  p.systemRoot = admin_->systemRoot();
  p.notifications = std::shared_ptr<DistributedNotifications>(self, static_cast<DistributedNotifications*>(this));
  p.quickSettings = controlCenter_->quickSettings();
  p.languageModel = languageModel_;
  p.speech = speech_;
  return p;
}

// ---------------------------------------------------------------- journal, faults

std::vector<JournalEntry> SimMac::journal() const {
  std::lock_guard l(s_->mutex);
  return s_->journal;
}

std::vector<JournalEntry> SimMac::journal(const std::string& kind) const {
  std::lock_guard l(s_->mutex);
  std::vector<JournalEntry> out;
  for (auto& e : s_->journal)
    if (e.kind == kind) out.push_back(e);
  return out;
}

void SimMac::clearJournal() {
  std::lock_guard l(s_->mutex);
  s_->journal.clear();
}

void SimMac::inject(const std::string& operation, Fault fault) {
  std::lock_guard l(s_->mutex);
  s_->faults[operation].push_back(std::move(fault));
}

void SimMac::clearFaults() {
  std::lock_guard l(s_->mutex);
  s_->faults.clear();
  s_->latency.clear();
}

void SimMac::setLatency(const std::string& operation, HostClock::duration d) {
  std::lock_guard l(s_->mutex);
  s_->latency[operation] = d;
}

// ---------------------------------------------------------------- test controls

void SimMac::bump(WindowNumber n) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    auto* w = s_->window(n);
    if (!w) return;
    for (auto& e : w->elements)
      if (e.ticker) ++e.tick;
    s_->note("bump", {{"window", n}});
    s_->changed();
    s_->kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
}

void SimMac::setWindowLimits(WindowNumber n, std::optional<Size> minSize, bool resizable, bool movable) {
  std::lock_guard l(s_->mutex);
  if (auto* w = s_->window(n)) {
    w->minSize = minSize;
    w->resizable = resizable;
    w->movable = movable;
  }
}

void SimMac::setWindowShape(WindowNumber n, std::optional<Size> maxSize, std::optional<double> widthStep) {
  std::lock_guard l(s_->mutex);
  if (auto* w = s_->window(n)) {
    w->maxSize = maxSize;
    w->widthStep = widthStep;
  }
}

void SimMac::setWindowSizeDelay(WindowNumber n, corvane::HostClock::duration delay) {
  std::lock_guard l(s_->mutex);
  if (auto* w = s_->window(n)) w->sizeDelay = delay;
}

void SimMac::setWindowUnnumbered(WindowNumber n, bool unnumbered) {
  std::lock_guard l(s_->mutex);
  if (auto* w = s_->window(n)) w->unnumbered = unnumbered;
}

void SimMac::setListLag(corvane::HostClock::duration lag) {
  std::lock_guard l(s_->mutex);
  s_->listLag = lag;
}

void SimMac::setWindowBounds(WindowNumber n, Rect b) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    if (auto* w = s_->window(n)) {
      s_->frameChanging(*w);
      w->bounds = b;
      followWindowSize(*w);
      s_->changed();
      s_->kickStreamsLocked(after);
    }
  }
  postAll(s_->ctx, std::move(after));
}

bool SimMac::reshapeWindow(WindowNumber n, Rect b) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    auto* w = s_->window(n);
    if (!w) return false;
    const Rect old = w->bounds;
    if (old != b) s_->frameChanging(*w);
    w->bounds = b;
    followWindowSize(*w);
    s_->note("window.reshape", {{"window", n}, {"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}});
    if (old.origin() != b.origin()) s_->windowNoticeLocked(*w, AX::windowMovedNotification, after);
    if (old.size() != b.size()) s_->windowNoticeLocked(*w, AX::windowResizedNotification, after);
    s_->changed();
    s_->kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
  return true;
}

void SimMac::overrideWindowValue(WindowNumber n, const std::string& key, PropertyValue value) {
  std::lock_guard l(s_->mutex);
  if (auto* w = s_->window(n)) w->overrides[key] = std::move(value);
}

void SimMac::setWindowBlack(WindowNumber n, int64_t frames) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    if (auto* w = s_->window(n)) {
      w->blackFrames = std::max<int64_t>(frames, -1);
      s_->changed();
      s_->kickStreamsLocked(after);
    }
  }
  for (auto& f : after) f();
}

void SimMac::setWindowFill(WindowNumber n, double fraction) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    if (auto* w = s_->window(n)) {
      w->fill = std::clamp(fraction, 0.0, 1.0);
      s_->changed();
      s_->kickStreamsLocked(after);
    }
  }
  postAll(s_->ctx, std::move(after));
}

std::optional<WindowNumber> SimMac::windowNamed(const std::string& title) const {
  std::lock_guard l(s_->mutex);
  for (auto& w : s_->windows)
    if (w.title == title) return w.number;
  return std::nullopt;
}

std::optional<Pid> SimMac::pidOf(const std::string& bundleId) const {
  std::lock_guard l(s_->mutex);
  for (auto& r : s_->running)
    if (!r.info.isTerminated && r.info.bundleIdentifier == bundleId) return r.info.processIdentifier;
  return std::nullopt;
}

std::optional<std::string> SimMac::textOf(WindowNumber n) const {
  std::lock_guard l(s_->mutex);
  if (auto* w = s_->window(n))
    for (auto& e : w->elements)
      if (e.isText()) return e.text;
  return std::nullopt;
}

std::optional<int64_t> SimMac::zoomSteps(WindowNumber n) const {
  std::lock_guard l(s_->mutex);
  if (auto* w = s_->window(n)) return w->zoom;
  return std::nullopt;
}

std::optional<std::string> SimMac::focusedText() const {
  std::lock_guard l(s_->mutex);
  auto* r = s_->runningApp(s_->locked ? s_->loginPid : s_->frontmost);
  if (!r) return std::nullopt;
  auto* w = s_->window(s_->locked ? s_->lockWindow : r->keyWindow);
  if (!w) return std::nullopt;
  auto* e = s_->element(*w, w->focused);
  if (!e || !e->isText() || e->isSecure()) return std::nullopt;
  return e->text;
}

void SimMac::setLoginPassword(std::string password) {
  std::lock_guard l(s_->mutex);
  s_->loginPassword = std::move(password);
}

namespace {
class SimAccountPassword final : public AccountPassword {
 public:
  explicit SimAccountPassword(std::function<AccountPasswordCheck(std::string_view)> check) : check_(std::move(check)) {}
  AccountPasswordCheck check(std::string_view password) override { return check_(password); }

 private:
  std::function<AccountPasswordCheck(std::string_view)> check_;
};
}  // namespace

std::shared_ptr<AccountPassword> SimMac::accountPassword() {
  std::weak_ptr<SimMac> weak = weak_from_this();
  return std::make_shared<SimAccountPassword>([weak](std::string_view password) {
    auto mac = weak.lock();
    if (!mac) return AccountPasswordCheck::unavailable("The Mac is not running.");
    std::lock_guard l(mac->s_->mutex);
    const auto& login = mac->s_->loginPassword;
    bool ok = login && !login->empty() && corvane::Crypto::constantTimeEquals(password, *login);
    return ok ? AccountPasswordCheck::accepted() : AccountPasswordCheck::wrong();
  });
}

void SimMac::lockScreen() {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    s_->setLockedLocked(true, after);
  }
  postAll(s_->ctx, std::move(after));
}

bool SimMac::isLocked() const {
  std::lock_guard l(s_->mutex);
  return s_->locked;
}

void SimMac::setNextPid(Pid pid) {
  std::lock_guard l(s_->mutex);
  s_->nextPid = pid;
}


// ---------------------------------------------------------------- window server

std::optional<std::vector<WindowRecord>> SimMac::copyWindowInfo(uint32_t options, WindowNumber relativeTo) {
  std::lock_guard l(s_->mutex);
  if (s_->fault("windowServer.list")) return std::nullopt;
  const bool onScreenOnly = options & kCGWindowListOptionOnScreenOnly;
  const bool including = options & kCGWindowListOptionIncludingWindow;
  const bool above = options & kCGWindowListOptionOnScreenAboveWindow;
  const bool below = options & kCGWindowListOptionOnScreenBelowWindow;
  const bool noDesktop = options & kCGWindowListExcludeDesktopElements;
  std::vector<WindowRecord> out;
  auto list = s_->ordered();
  // Sharing buttons stand just in front of the window they sit on.
  auto badges = s_->badgeWindowsLocked();
  for (auto& b : badges) {
    auto at = std::find_if(list.begin(), list.end(), [&](auto* w) { return w->number == *b.sheetOf; });
    if (at != list.end()) list.insert(at, &b);
  }
  int refIndex = -1;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]->number == relativeTo) refIndex = int(i);
  for (size_t i = 0; i < list.size(); ++i) {
    const SimWindow& w = *list[i];
    bool on = s_->onScreen(w);
    bool take;
    if (including && !onScreenOnly && !above && !below) {
      take = w.number == relativeTo;
    } else if (onScreenOnly) {
      take = on;
      if (above && refIndex >= 0) take = take && (int(i) < refIndex || (including && int(i) == refIndex));
      if (below && refIndex >= 0) take = take && (int(i) > refIndex || (including && int(i) == refIndex));
    } else {
      take = true;
    }
    if (take && noDesktop && w.desktopElement) take = false;
    if (!take) continue;
    WindowRecord r;
    auto* app = s_->runningApp(w.pid);
    r.values[kCGWindowNumber] = int64_t(w.number);
    r.values[kCGWindowOwnerPID] = int64_t(w.pid);
    if (app && app->info.localizedName) r.values[kCGWindowOwnerName] = *app->info.localizedName;
    r.values[kCGWindowLayer] = w.layer;
    r.values[kCGWindowName] = w.title;
    const bool lagging = HostClock::now() < w.listedUntil;
    r.values[kCGWindowBounds] = NumberDictionary::of(lagging ? w.listedBounds : w.bounds);
    r.values[kCGWindowAlpha] = w.alpha;
    if (on) r.values[kCGWindowIsOnscreen] = true;
    r.values["kCGWindowSharingState"] = int64_t(1);
    r.values["kCGWindowStoreType"] = int64_t(1);
    r.values["kCGWindowMemoryUsage"] = int64_t(w.bounds.width * w.bounds.height * 4);
    for (auto& [k, v] : w.overrides) {
      if (std::holds_alternative<std::monostate>(v))
        r.values.erase(k);
      else
        r.values[k] = v;
    }
    out.push_back(std::move(r));
  }
  return out;
}

// ---------------------------------------------------------------- pasteboard

int64_t SimMac::changeCount() {
  std::lock_guard l(s_->mutex);
  return s_->pasteboardChange;
}

int64_t SimMac::clearContents() { return prepareForNewContents(false); }

int64_t SimMac::prepareForNewContents(bool currentHostOnly) {
  std::lock_guard l(s_->mutex);
  s_->pasteboard.clear();
  s_->pasteboardCurrentHostOnly = currentHostOnly;
  s_->note("pasteboard.clear", {{"currentHostOnly", currentHostOnly}});
  return ++s_->pasteboardChange;
}

bool SimMac::writeItems(const std::vector<PasteboardItem>& items) {
  std::lock_guard l(s_->mutex);
  for (auto& i : items) s_->pasteboard.push_back(i);
  ++s_->pasteboardChange;
  json::array types;
  for (auto& i : items)
    for (auto& [t, d] : i.data) types.push_back(json::string(t));
  // Lengths only: the journal never holds what was copied.
  s_->note("pasteboard.write", {{"types", types}, {"currentHostOnly", s_->pasteboardCurrentHostOnly}});
  return true;
}

PasteboardAccessBehavior SimMac::accessBehavior() {
  std::lock_guard l(s_->mutex);
  return s_->pasteboardAccess;
}

void SimMac::setPasteboardAccess(PasteboardAccessBehavior behavior) {
  std::lock_guard l(s_->mutex);
  s_->pasteboardAccess = behavior;
}

bool SimMac::pasteboardCurrentHostOnly() const {
  std::lock_guard l(s_->mutex);
  return s_->pasteboardCurrentHostOnly;
}

int64_t SimMac::ownerCopies(std::vector<PasteboardItem> items, bool fromAnotherDevice) {
  std::lock_guard l(s_->mutex);
  if (fromAnotherDevice) {
    if (items.empty()) items.emplace_back();
    items.front().data[std::string(kPasteboardTypeRemoteClipboard)] = "";
  }
  s_->pasteboard = std::move(items);
  s_->pasteboardCurrentHostOnly = false;
  s_->note("pasteboard.owner", {{"remote", fromAnotherDevice}});
  return ++s_->pasteboardChange;
}

int64_t SimMac::ownerCopiesText(const std::string& text) {
  return ownerCopies({PasteboardItem{{{kPasteboardTypeString, text}}}});
}

int64_t SimMac::ownerCopiesImage(const std::string& bytes, const std::string& uti) {
  return ownerCopies({PasteboardItem{{{uti, bytes}}}});
}

int64_t SimMac::ownerCopiesFiles(const std::vector<std::string>& paths) {
  std::vector<PasteboardItem> items;
  for (const auto& path : paths) items.push_back(PasteboardItem{{{kPasteboardTypeFileURL, "file://" + path}}});
  return ownerCopies(std::move(items));
}

void SimMac::setCopiedImage(Pid pid, const std::string& bytes, const std::string& uti) {
  std::lock_guard l(s_->mutex);
  s_->copiedImages[pid] = PasteboardItem{{{uti, bytes}}};
}

std::vector<PasteboardItem> SimMac::items() {
  std::lock_guard l(s_->mutex);
  return s_->pasteboard;
}

std::optional<std::string> SimMac::string(const std::string& type) {
  std::lock_guard l(s_->mutex);
  if (s_->pasteboard.empty()) return std::nullopt;
  auto it = s_->pasteboard.front().data.find(type);
  if (it == s_->pasteboard.front().data.end()) return std::nullopt;
  return it->second;
}

// ---------------------------------------------------------------- screen lock

void SimMac::State::setLockedLocked(bool value, std::vector<std::function<void()>>& after) {
  if (locked == value) return;
  locked = value;
  if (value) {
    SimWindow lw;
    lw.pid = loginPid;
    lw.title = "";
    lw.layer = WindowLayer::screenSaver;
    lw.titleBar = false;
    lw.subrole = "AXUnknown";
    lw.color = 0x223344;
    SimDisplay* main = display(mainDisplay);
    lw.bounds = main ? displayBounds(*main) : Rect{0, 0, 1440, 900};
    SimElement field;
    field.role = "AXTextField";
    field.subrole = "AXSecureTextField";
    field.description = "Password";
    field.action = "unlock";
    field.frame = {lw.bounds.width / 2 - 100, lw.bounds.height / 2, 200, 24};
    lw.elements.push_back(field);
    SimWindow& added = addWindow(std::move(lw));
    added.focused = added.elements.front().id;
    lockWindow = added.number;
    note("lock", {});
    notifyLocked(kScreenIsLockedNotification, after);
  } else {
    windows.erase(std::remove_if(windows.begin(), windows.end(), [&](auto& w) { return w.number == lockWindow; }),
                  windows.end());
    lockWindow = 0;
    changed();
    note("unlock", {});
    notifyLocked(kScreenIsUnlockedNotification, after);
  }
  kickStreamsLocked(after);
}

void SimMac::State::unlockAttemptLocked(std::vector<std::function<void()>>& after) {
  auto* w = window(lockWindow);
  if (!w || w->elements.empty()) return;
  auto& field = w->elements.front();
  bool ok = loginPassword && !loginPassword->empty() && corvane::Crypto::constantTimeEquals(field.text, *loginPassword);
  field.text.clear();
  field.selection = {};
  if (ok) {
    setLockedLocked(false, after);
  } else {
    note("unlock.refused", {});
    changed();
  }
}

std::optional<PropertyDictionary> SimMac::sessionDictionary() {
  std::lock_guard l(s_->mutex);
  if (s_->fault("lock.session")) return std::nullopt;
  PropertyDictionary d;
  d["kCGSSessionOnConsoleKey"] = true;
  d["kCGSSessionUserIDKey"] = int64_t(501);
  if (s_->sessionLockOverride) {
    if (isPresent(*s_->sessionLockOverride)) d[kSessionScreenIsLocked] = *s_->sessionLockOverride;
  } else if (s_->locked) {
    d[kSessionScreenIsLocked] = true;
  }
  return d;
}

void SimMac::overrideSessionLockValue(PropertyValue value) {
  std::lock_guard l(s_->mutex);
  s_->sessionLockOverride = std::move(value);
}

void SimMac::observe(const std::string& name, std::function<void()> fn) {
  std::lock_guard l(s_->mutex);
  s_->notificationObservers[name].push_back(std::move(fn));
}

int SimMac::lockScreenImmediate() {
  std::vector<std::function<void()>> after;
  int result = 0;
  {
    std::lock_guard l(s_->mutex);
    if (auto f = s_->fault("lock.now")) {
      result = f->code == 0 ? -1 : int(f->code);
    } else {
      s_->setLockedLocked(true, after);
    }
  }
  postAll(s_->ctx, std::move(after));
  return result;
}

bool SimMac::canLockScreen() { return true; }

// ---------------------------------------------------------------- cursors

CursorImage SimMac::iBeam() { return {{4, 9}, {9, 18}, std::string("sim-ibeam")}; }
CursorImage SimMac::iBeamForVerticalLayout() { return {{9, 4}, {18, 9}, std::string("sim-ibeam-vertical")}; }

std::optional<CursorImage> SimMac::currentSystemCursor() {
  std::lock_guard l(s_->mutex);
  for (auto* w : s_->ordered()) {
    if (!s_->onScreen(*w) || !w->bounds.contains(s_->cursor)) continue;
    Point local{s_->cursor.x - w->bounds.x, s_->cursor.y - w->bounds.y};
    for (auto it = w->elements.rbegin(); it != w->elements.rend(); ++it)
      if (it->frame.contains(local)) {
        if (it->isText()) return iBeam();
        break;
      }
    break;
  }
  return CursorImage{{1, 1}, {17, 23}, std::string("sim-arrow")};
}

}  // namespace platform::sim
