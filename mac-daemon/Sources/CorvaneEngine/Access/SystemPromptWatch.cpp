#include "CorvaneEngine/Access/SystemPromptWatch.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "CorvaneEngine/Capture/PlatformAnswer.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/PatrolWait.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Access/WindowVerdicts.h"
#include "CorvaneEngine/Capture/JpegEncoder.h"

namespace corvane {

namespace asio = boost::asio;

namespace {

std::string promptWatchSize(const platform::Rect& frame) {
  return std::to_string(int64_t(frame.width)) + "×" + std::to_string(int64_t(frame.height));
}

}  // namespace

std::shared_ptr<SystemPromptWatch> SystemPromptWatch::make(asio::io_context& ctx, platform::Platform mac,
                                                           std::shared_ptr<WindowVerdicts> verdicts,
                                                           Operations operations) {
  return std::shared_ptr<SystemPromptWatch>(
      new SystemPromptWatch(ctx, std::move(mac), std::move(verdicts), std::move(operations)));
}

SystemPromptWatch::SystemPromptWatch(asio::io_context& ctx, platform::Platform mac,
                                     std::shared_ptr<WindowVerdicts> verdicts, Operations operations)
    : ctx_(ctx),
      mac_(std::move(mac)),
      ops_(std::move(operations)),
      verdicts_(std::move(verdicts)),
      dialogReader_(std::make_unique<SystemDialogReader>(ctx, mac_.accessibility)) {}

SystemPromptWatch::~SystemPromptWatch() = default;

// ---------------------------------------------------------------- operations

std::vector<SystemPromptWatch::Person> SystemPromptWatch::people() const {
  return ops_.people ? ops_.people() : std::vector<Person>{};
}
std::vector<SystemPromptWatch::TabWindow> SystemPromptWatch::tabs() const {
  return ops_.tabs ? ops_.tabs() : std::vector<TabWindow>{};
}
void SystemPromptWatch::send(ViewerKey viewer, const ServerMessage& message) const {
  if (ops_.send) ops_.send(viewer, message);
}
void SystemPromptWatch::ended(int64_t windowId) const {
  if (ops_.ended) ops_.ended(windowId);
}
void SystemPromptWatch::moved(int64_t windowId, platform::Rect frame) const {
  if (ops_.moved) ops_.moved(windowId, frame);
}
void SystemPromptWatch::floatingChanged(int64_t pid) const {
  if (ops_.floatingChanged) ops_.floatingChanged(pid);
}
std::set<int64_t> SystemPromptWatch::nativeMenuPids() const {
  return ops_.nativeMenuPids ? ops_.nativeMenuPids() : std::set<int64_t>{};
}
std::set<int64_t> SystemPromptWatch::filePanelIds() const {
  return ops_.filePanelIds ? ops_.filePanelIds() : std::set<int64_t>{};
}
void SystemPromptWatch::log(const std::string& line) const {
  if (ops_.log) ops_.log(line);
}

void SystemPromptWatch::noteFinderAsk(FinderAsk ask) { finderAsk_.set(std::move(ask)); }

// ---------------------------------------------------------------- the loop

void SystemPromptWatch::start() {
  if (loop_.with([](Loop& l) { return std::exchange(l.running, true); })) return;
  std::weak_ptr<SystemPromptWatch> weak = weak_from_this();
  // Started once, it runs for as long as the watch lives: nothing stops it, and
  // a scan without people connected reads nothing. Its wait is a patrol's, which
  // a test's run to idle does not jump to, and counts the machine's sleep: the
  // first scan after a wake comes a second after the last one, not later.
  asio::co_spawn(
      ctx_,
      [weak]() -> asio::awaitable<void> {
        for (;;) {
          // A wait that ends early still goes on to the pass.
          co_await afterCountingSleepOnPatrol(pause);
          auto self = weak.lock();
          if (!self) co_return;
          co_await self->scan();
        }
      },
      asio::detached);
}

bool SystemPromptWatch::running() const {
  return loop_.read([](const Loop& l) { return l.running; });
}

// ---------------------------------------------------------------- one scan

asio::awaitable<void> SystemPromptWatch::scan() {
  const auto viewers = people();
  if (viewers.empty()) co_return;
  const auto found = promptWindows(viewers);

  std::set<int64_t> foundIds;
  for (const auto& f : found) foundIds.insert(f.id);
  std::vector<int64_t> gone;
  std::set<int64_t> goneFloatingPids;
  std::set<int64_t> goneDialogs;
  book_.with([&](Book& b) {
    for (const auto& [id, record] : b.shown) {
      if (foundIds.contains(id)) continue;
      gone.push_back(id);
      if (b.floating.contains(id)) goneFloatingPids.insert(record.pid);
      if (b.dialogs.contains(id)) goneDialogs.insert(id);
    }
    for (int64_t id : gone) {
      b.shown.erase(id);
      b.sentTo.erase(id);
      b.panels.erase(id);
      b.floating.erase(id);
      b.dialogs.erase(id);
      b.pressed.erase(id);
    }
  });

  stuckDialogs();
  for (int64_t pid : goneFloatingPids) floatingChanged(pid);
  for (int64_t id : gone) {
    log("aviso do sistema " + std::to_string(id) + " fechou no Mac");
    if (goneDialogs.contains(id))
      for (const auto& v : viewers) send(v.id, sm::SystemDialogGone{.id = id});
    for (const auto& v : viewers) send(v.id, sm::SystemPromptGone{.id = id});
    ended(id);
  }

  for (const auto& f : found) co_await handle(f, viewers);
}

asio::awaitable<void> SystemPromptWatch::handle(const Found& found, const std::vector<Person>& viewers) {
  std::vector<ViewerKey> audience;
  if (found.viewers) {
    audience = PromptAudience::forPanel(*found.viewers, viewers);
  } else {
    audience = PromptAudience::forPrompt(found.owner, found.pid, isSystemProcess(found.pid), viewers,
                                         finderAsk_.get(), HostClock::now());
  }

  const auto earlier = book_.read([&](const Book& b) -> std::optional<SystemPrompt> {
    auto it = b.shown.find(found.id);
    if (it == b.shown.end()) return std::nullopt;
    return it->second;
  });
  if (earlier && earlier->frame != found.frame) moved(found.id, found.frame);

  std::optional<std::vector<uint8_t>> picture;
  const bool wantsPicture = !found.isProtected && !audience.empty() &&
                            (!earlier || earlier->frame != found.frame || earlier->title != found.title ||
                             !earlier->image);
  if (wantsPicture && mac_.screenCapture)
    picture = co_await capture(*mac_.screenCapture, found.id, found.frame.size());
  if (found.isProtected) {
    picture.reset();
  } else if (!picture && earlier) {
    picture = earlier->image;
  }

  SystemPrompt record;
  record.id = found.id;
  record.owner = found.owner;
  record.title = found.title;
  record.frame = found.frame;
  record.isProtected = found.isProtected;
  record.image = std::move(picture);
  record.pid = found.pid;
  record.kind = found.kind;
  record.basePid = found.basePid;
  record.isAbout = found.isAbout;
  record.lights = found.lights;

  std::vector<ViewerKey> receivers;
  std::vector<ViewerKey> revoked;
  bool newFloating = false;
  book_.with([&](Book& b) {
    auto stored = b.shown.find(found.id);
    const bool unchanged = stored != b.shown.end() && stored->second == record;
    if (stored == b.shown.end()) log(arrival(found, !audience.empty()));
    if (found.viewers) {
      b.panels.insert(found.id);
    } else {
      b.panels.erase(found.id);
    }
    if (found.floating) newFloating = b.floating.insert(found.id).second;
    b.shown[found.id] = record;
    auto& sent = b.sentTo[found.id];
    const std::set<ViewerKey> before = std::move(sent);
    sent = std::set<ViewerKey>(audience.begin(), audience.end());
    for (auto v : audience)
      if (!unchanged || !before.contains(v)) receivers.push_back(v);
    for (auto v : before)
      if (!sent.contains(v)) revoked.push_back(v);
  });

  if (newFloating) floatingChanged(found.pid);

  std::optional<SystemDialog> alert;
  bool known = false;
  if (!receivers.empty()) {
    std::tie(alert, known) = co_await nativeDialog(found);
  } else {
    known = book_.read([&](const Book& b) { return b.dialogs.contains(found.id); });
  }

  if (known)
    for (auto v : revoked) send(v, sm::SystemDialogGone{.id = found.id});
  for (auto v : revoked) send(v, sm::SystemPromptGone{.id = found.id});

  for (auto v : receivers) {
    if (alert) send(v, sm::SystemDialog{.fields = alert->fields()});
    send(v, sm::SystemPrompt{.fields = record.fields()});
  }
}

asio::awaitable<std::pair<std::optional<SystemDialog>, bool>> SystemPromptWatch::nativeDialog(const Found& found) {
  std::optional<SystemDialog> alert;
  if (found.kind == PromptKind::system && !found.isProtected && !found.viewers)
    alert = co_await dialogReader_->read(found.pid, found.frame, found.id);

  std::optional<SystemDialog> old;
  std::set<ViewerKey> audience;
  book_.with([&](Book& b) {
    auto it = b.dialogs.find(found.id);
    if (it != b.dialogs.end()) old = it->second;
    if (alert) {
      b.dialogs[found.id] = *alert;
    } else {
      b.dialogs.erase(found.id);
    }
    auto sent = b.sentTo.find(found.id);
    if (sent != b.sentTo.end()) audience = sent->second;
  });

  if (alert && !old)
    log("alerta nativo · '" + found.owner + "' · " + std::to_string(alert->buttons.size()) + " botões");
  if (!alert && old)
    for (auto v : audience) send(v, sm::SystemDialogGone{.id = found.id});
  co_return std::pair{std::move(alert), old.has_value()};
}

void SystemPromptWatch::stuckDialogs() {
  const auto now = HostClock::now();
  std::vector<std::pair<int64_t, Pressed>> stuck;
  book_.with([&](Book& b) {
    for (auto it = b.pressed.begin(); it != b.pressed.end();) {
      if (SystemDialog::isStuck(it->second.at, now)) {
        stuck.emplace_back(it->first, it->second);
        it = b.pressed.erase(it);
      } else {
        ++it;
      }
    }
  });
  for (const auto& [id, press] : stuck) {
    log("alerta nativo " + std::to_string(id) + " · botão apertado e a janela continua · volta ao cartão");
    send(press.viewer, sm::SystemDialogGone{.id = id});
  }
}

asio::awaitable<std::optional<std::vector<uint8_t>>> SystemPromptWatch::capture(platform::ScreenCapture& screen,
                                                                                int64_t windowId,
                                                                                platform::Size size) {
  PlatformStart<platform::ShareableContent> ask = [&screen](platform::Completion<platform::ShareableContent> done) {
    screen.shareableContent(false, true, std::move(done));
  };
  auto content = co_await platformAnswer<platform::ShareableContent>(std::move(ask));
  if (!*content) co_return std::nullopt;
  bool present = false;
  for (const auto& w : content->value().windows)
    if (int64_t(w.windowID) == windowId) present = true;
  if (!present) co_return std::nullopt;

  platform::ContentFilter filter;
  filter.kind = platform::ContentFilter::Kind::desktopIndependentWindow;
  filter.window = platform::WindowNumber(windowId);
  platform::StreamConfiguration config;
  config.width = int(size.width * pictureScale);
  config.height = int(size.height * pictureScale);
  config.showsCursor = false;
  config.capturesAudio = false;
  PlatformStart<platform::FrameSample> take = [&screen, filter, config](
                                                     platform::Completion<platform::FrameSample> done) {
    screen.captureSample(filter, config, std::move(done));
  };
  auto sample = co_await platformAnswer<platform::FrameSample>(std::move(take));
  if (!*sample || !sample->value().image) co_return std::nullopt;
  co_return JpegEncoding::data(CaptureBuffer(sample->value().image), pictureQuality);
}

std::string SystemPromptWatch::arrival(const Found& found, bool reaches) {
  if (!reaches)
    return "aviso de '" + found.owner + "' (camada " + std::to_string(found.layer) +
           ") · app sem aba no aparelho · não vai";
  if (found.viewers) {
    std::string line = "janela de '" + found.owner + "' fora da aba (" + promptWatchSize(found.frame) +
                       ") · vai como flutuante (" + std::string(found.kind.logText()) + ")";
    if (found.isAbout) line += " · About";
    return line;
  }
  std::string line = "aviso do sistema de '" + found.owner + "' na tela do Mac (" + promptWatchSize(found.frame) + ")";
  if (found.isProtected) line += " · protegido";
  return line;
}

// ---------------------------------------------------------------- taps, presses, queries

bool SystemPromptWatch::receives(platform::WindowServer& windows, platform::Accessibility& ax,
                                 const SystemPrompt& prompt, platform::Point point) {
  auto list = windows.copyWindowInfo(
      platform::kCGWindowListOptionOnScreenOnly | platform::kCGWindowListExcludeDesktopElements,
      platform::kCGNullWindowID);
  if (!list) return false;
  const platform::WindowRecord* entry = nullptr;
  for (const auto& r : *list) {
    if (r.number() == prompt.id) {
      entry = &r;
      break;
    }
  }
  if (!entry) return false;
  auto owner = entry->ownerPid();
  auto bounds = entry->bounds();
  if (!owner || !bounds || *bounds != prompt.frame) return false;

  // Only the topmost element under the finger counts.
  auto system = ax.systemWideElement();
  ax.setMessagingTimeout(system, receiverTimeout);
  auto hit = ax.copyElementAtPosition(system, platform::Point{double(float(point.x)), double(float(point.y))});
  if (!hit.ok()) return false;
  auto pid = ax.pid(hit.value);
  return pid.ok() && int64_t(pid.value) == *owner;
}

bool SystemPromptWatch::receives(const SystemPrompt& prompt, platform::Point point) const {
  if (!mac_.windowServer || !mac_.accessibility) return false;
  return receives(*mac_.windowServer, *mac_.accessibility, prompt, point);
}

void SystemPromptWatch::touched(int64_t windowId) {
  book_.with([&](Book& b) {
    auto it = b.shown.find(windowId);
    if (it != b.shown.end()) it->second = it->second.withoutImage();
  });
}

std::optional<SystemDialog> SystemPromptWatch::dialog(int64_t windowId, ViewerKey viewer) const {
  return book_.read([&](const Book& b) -> std::optional<SystemDialog> {
    auto sent = b.sentTo.find(windowId);
    if (sent == b.sentTo.end() || !sent->second.contains(viewer)) return std::nullopt;
    auto it = b.dialogs.find(windowId);
    if (it == b.dialogs.end()) return std::nullopt;
    return it->second;
  });
}

asio::awaitable<SystemDialogPress> SystemPromptWatch::press(int64_t windowId, int64_t index, std::string title,
                                                            ViewerKey by) {
  auto held = book_.read([&](const Book& b) -> std::optional<std::pair<SystemPrompt, SystemDialog>> {
    auto shown = b.shown.find(windowId);
    auto sent = b.dialogs.find(windowId);
    if (shown == b.shown.end() || sent == b.dialogs.end()) return std::nullopt;
    return std::pair{shown->second, sent->second};
  });
  if (!held) co_return SystemDialogPress::refusedWith(std::nullopt);
  auto outcome = co_await dialogReader_->press(held->first.pid, held->first.frame, held->second, index, std::move(title));
  if (outcome.kind == SystemDialogPress::pressed) {
    const auto now = HostClock::now();
    book_.with([&](Book& b) {
      if (b.shown.contains(windowId)) b.pressed[windowId] = Pressed{by, now};
    });
    co_return outcome;
  }
  SystemDialog fresh = outcome.current ? *outcome.current : held->second;
  book_.with([&](Book& b) {
    auto it = b.dialogs.find(windowId);
    if (it != b.dialogs.end()) it->second = fresh;
  });
  co_return SystemDialogPress::refusedWith(std::move(fresh));
}

std::vector<int64_t> SystemPromptWatch::floatingPanelIds(int64_t pid) const {
  return book_.read([&](const Book& b) {
    std::vector<int64_t> out;
    for (int64_t id : b.floating) {
      auto it = b.shown.find(id);
      if (it != b.shown.end() && it->second.pid == pid) out.push_back(id);
    }
    return out;
  });
}

// ---------------------------------------------------------------- test views

std::optional<SystemPrompt> SystemPromptWatch::shown(int64_t windowId) const {
  return book_.read([&](const Book& b) -> std::optional<SystemPrompt> {
    auto it = b.shown.find(windowId);
    if (it == b.shown.end()) return std::nullopt;
    return it->second;
  });
}

bool SystemPromptWatch::isPanel(int64_t windowId) const {
  return book_.read([&](const Book& b) { return b.panels.contains(windowId); });
}

std::set<SystemPromptWatch::ViewerKey> SystemPromptWatch::sentTo(int64_t windowId) const {
  return book_.read([&](const Book& b) {
    auto it = b.sentTo.find(windowId);
    return it == b.sentTo.end() ? std::set<ViewerKey>{} : it->second;
  });
}

std::size_t SystemPromptWatch::cachedSubroles() const {
  return subroles_.read([](const auto& m) { return m.size(); });
}
std::size_t SystemPromptWatch::cachedSystemPids() const {
  return systemPids_.read([](const auto& m) { return m.size(); });
}
std::size_t SystemPromptWatch::lastPanelCount() const {
  return lastPanels_.read([](const auto& m) { return m.size(); });
}

}  // namespace corvane
