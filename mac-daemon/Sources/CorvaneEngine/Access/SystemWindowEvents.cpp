#include "CorvaneEngine/Access/SystemWindowEvents.h"

#include <boost/asio/post.hpp>
#include <limits>
#include <map>
#include <utility>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Access/AXRead.h"
#include "CorvaneEngine/Bridge/FocusProbe.h"
#include "CorvanePrivate/CorvaneWindows.h"

namespace corvane {

namespace {

namespace AX = platform::AX;

// Values the platform handed out fit these ranges; anything else finds nothing.
bool swePidFits(int64_t pid) { return pid > 0 && pid <= std::numeric_limits<int32_t>::max(); }

std::string sweCode(platform::AXError e) { return std::to_string(static_cast<int32_t>(e)); }

template <class F, class... A>
void sweFire(const F& callback, A&&... args) {
  if (!callback) return;
  auto copy = callback;
  copy(std::forward<A>(args)...);
}

}  // namespace

struct SystemWindowEvents::Impl {
  struct Reshape {
    platform::AXElement element;
    std::function<void(bool)> onChange;
  };
  // One app's observer and what is watched through it.
  struct Observed {
    std::shared_ptr<platform::AXObserver> observer;
    platform::AXElement app;
    std::map<int64_t, platform::AXElement> windows;
    std::map<int64_t, platform::AXElement> sheets;
    std::map<int64_t, Reshape> reshapes;
    bool watchingCreation = false;
    bool wantsCreation = false;
    std::optional<platform::RunningApplication> launching;
    // The wait for the app's finished-launching notice, with the first caller's completion.
    bool launchObservation = false;
    std::function<void()> launchReady;
  };

  Impl(SystemWindowEvents& owner, SerialQueue& main, std::shared_ptr<platform::Accessibility> ax,
       std::shared_ptr<platform::Workspace> workspace, std::shared_ptr<FocusProbe> focus)
      : owner(owner), strand(main.executor()), ax(std::move(ax)), workspace(std::move(workspace)),
        focus(std::move(focus)) {}

  SystemWindowEvents& owner;
  boost::asio::strand<boost::asio::io_context::executor_type> strand;
  std::shared_ptr<platform::Accessibility> ax;
  std::shared_ptr<platform::Workspace> workspace;
  std::shared_ptr<FocusProbe> focus;
  std::weak_ptr<SystemWindowEvents> weak;
  // Read and changed on the main queue only.
  std::map<int64_t, std::shared_ptr<Observed>> observed;
  bool started = false;

  void log(const std::string& line) { sweFire(owner.onLog, line); }

  // Runs `job` on the main queue: at once when already on it.
  void onMain(std::function<void(Impl&)> job) {
    if (strand.running_in_this_thread()) {
      job(*this);
      return;
    }
    boost::asio::post(strand, [weak = weak, job = std::move(job)] {
      if (auto self = weak.lock()) job(*self->impl_);
    });
  }

  std::optional<platform::RunningApplication> running(int64_t pid) {
    if (!workspace || !swePidFits(pid)) return std::nullopt;
    auto app = workspace->runningApplication(platform::Pid(pid));
    if (app && app->isTerminated) return std::nullopt;
    return app;
  }

  std::shared_ptr<Observed> record(int64_t pid) {
    auto it = observed.find(pid);
    return it == observed.end() ? nullptr : it->second;
  }

  // Gets or creates the app's record; none when no observer can be made.
  std::shared_ptr<Observed> observedFor(int64_t pid) {
    if (auto existing = record(pid)) return existing;
    if (!ax || !swePidFits(pid)) return nullptr;
    std::weak_ptr<SystemWindowEvents> w = weak;
    auto made = ax->createObserver(platform::Pid(pid), [w](const platform::AXElement& element,
                                                           const std::string& notification) {
      // The observer holds this object weakly: a notice for a gone object is dropped.
      auto self = w.lock();
      if (!self) return;
      boost::asio::post(self->impl_->strand, [w, element, notification] {
        if (auto s = w.lock()) s->impl_->handle(notification, element);
      });
    });
    if (!made.ok() || !made.value) return nullptr;
    if (focus) focus->prepare(pid);
    auto rec = std::make_shared<Observed>();
    rec->observer = std::move(made.value);
    rec->app = ax->applicationElement(platform::Pid(pid));
    observed[pid] = rec;
    return rec;
  }

  void dropIfIdle(int64_t pid) {
    auto rec = record(pid);
    if (!rec) return;
    if (rec->wantsCreation || !rec->windows.empty() || !rec->sheets.empty() || !rec->reshapes.empty()) return;
    rec->observer->release();
    observed.erase(pid);
  }

  void forgetElements(int64_t pid) {
    auto rec = record(pid);
    if (!rec) return;
    rec->sheets.clear();
    rec->windows.clear();
    owner.reshapeIds_.with([&](std::set<int64_t>& ids) {
      for (const auto& [id, _] : rec->reshapes) ids.erase(id);
    });
    rec->reshapes.clear();
    dropIfIdle(pid);
  }

  void watchWindows(int64_t pid, std::function<void()> onReady) {
    auto rec = observedFor(pid);
    if (!rec) return;
    if (rec->watchingCreation) {
      if (onReady) onReady();
      return;
    }
    rec->wantsCreation = true;
    auto app = running(pid);
    if (app && !app->isFinishedLaunching) {
      // The first caller's completion runs when the launch ends; later ones are dropped.
      if (rec->launchObservation) return;
      log("app " + std::to_string(pid) + ": ainda lançando · esperando terminar para observar as janelas");
      rec->launching = app;
      rec->launchObservation = true;
      rec->launchReady = std::move(onReady);
      return;
    }
    registerCreation(pid, 1, std::move(onReady));
  }

  void finishedLaunching(const platform::RunningApplication& app) {
    if (!app.isFinishedLaunching) return;
    auto rec = record(app.processIdentifier);
    if (!rec || !rec->launchObservation) return;
    auto ready = std::move(rec->launchReady);
    registerCreation(app.processIdentifier, 1, std::move(ready));
  }

  void registerCreation(int64_t pid, int attempt, std::function<void()> onReady) {
    auto rec = record(pid);
    if (!rec || !rec->wantsCreation) return;
    rec->launchObservation = false;
    rec->launchReady = nullptr;
    rec->launching.reset();
    if (rec->watchingCreation) {
      if (onReady) onReady();
      return;
    }
    const auto first = rec->observer->addNotification(rec->app, AX::windowCreatedNotification);
    if (first != platform::AXError::success) {
      if (first == platform::AXError::cannotComplete && attempt < creationAttempts) {
        std::weak_ptr<SystemWindowEvents> w = weak;
        schedule(strand, retryPause, [w, pid, attempt, onReady = std::move(onReady)]() mutable {
          if (auto self = w.lock()) self->impl_->registerCreation(pid, attempt + 1, std::move(onReady));
        });
        return;
      }
      log("app " + std::to_string(pid) + ": sem aviso de janelas novas pelo Accessibility (erro " + sweCode(first) +
          ", " + std::to_string(attempt) + " tentativa(s))");
      return;
    }
    rec->watchingCreation = true;
    if (auto e = rec->observer->addNotification(rec->app, AX::sheetCreatedNotification);
        e != platform::AXError::success)
      log("app " + std::to_string(pid) + ": sem aviso de folhas novas pelo Accessibility (erro " + sweCode(e) + ")");
    for (const char* menu : {AX::menuOpenedNotification, AX::menuClosedNotification})
      if (auto e = rec->observer->addNotification(rec->app, menu); e != platform::AXError::success)
        log("app " + std::to_string(pid) + ": sem aviso de menu (" + menu + ") pelo Accessibility (erro " +
            sweCode(e) + ")");
    if (onReady) onReady();
  }

  void unwatchWindows(int64_t pid) {
    auto rec = record(pid);
    if (!rec || !rec->wantsCreation) return;
    rec->wantsCreation = false;
    rec->launchObservation = false;
    rec->launchReady = nullptr;
    rec->launching.reset();
    if (rec->watchingCreation) {
      for (const char* n : {AX::windowCreatedNotification, AX::sheetCreatedNotification, AX::menuOpenedNotification,
                            AX::menuClosedNotification})
        (void)rec->observer->removeNotification(rec->app, n);
      rec->watchingCreation = false;
    }
    dropIfIdle(pid);
  }

  void watchDestruction(int64_t windowId, int64_t pid) {
    auto rec = observedFor(pid);
    if (!rec || rec->windows.contains(windowId)) return;
    auto element = CorvaneCopyWindowElement(*ax, pid, windowId);
    if (!element) {
      // The record stays: the idle check runs only when a watch ends.
      log("janela " + std::to_string(windowId) + ": não achei o elemento no Accessibility · a aba só fecha com o app");
      return;
    }
    if (auto e = rec->observer->addNotification(*element, AX::elementDestroyedNotification);
        e != platform::AXError::success) {
      log("janela " + std::to_string(windowId) + ": sem aviso de fechamento pelo Accessibility (erro " + sweCode(e) +
          ") · a aba só fecha com o app");
      return;
    }
    rec->windows[windowId] = *element;
  }

  void unwatchDestruction(int64_t id) {
    for (auto& [pid, rec] : observed) {
      std::optional<platform::AXElement> element;
      if (auto it = rec->windows.find(id); it != rec->windows.end()) {
        element = it->second;
        rec->windows.erase(it);
      } else if (auto s = rec->sheets.find(id); s != rec->sheets.end()) {
        element = s->second;
        rec->sheets.erase(s);
      }
      if (!element) continue;
      (void)rec->observer->removeNotification(*element, AX::elementDestroyedNotification);
      dropIfIdle(pid);
      return;
    }
  }

  void watchReshape(int64_t windowId, int64_t pid, std::function<void(bool)> onChange) {
    auto rec = observedFor(pid);
    if (!rec || rec->reshapes.contains(windowId)) return;
    std::optional<platform::AXElement> element;
    if (auto it = rec->windows.find(windowId); it != rec->windows.end())
      element = it->second;
    else
      element = CorvaneCopyWindowElement(*ax, pid, windowId);
    if (!element) {
      log("janela " + std::to_string(windowId) +
          ": não achei o elemento no Accessibility · tamanho novo só pela varredura");
      dropIfIdle(pid);
      return;
    }
    const auto resized = rec->observer->addNotification(*element, AX::windowResizedNotification);
    const auto moved = rec->observer->addNotification(*element, AX::windowMovedNotification);
    if (resized != platform::AXError::success && moved != platform::AXError::success) {
      log("janela " + std::to_string(windowId) + ": sem aviso de tamanho pelo Accessibility (erro " +
          sweCode(resized) + ") · tamanho novo só pela varredura");
      dropIfIdle(pid);
      return;
    }
    rec->reshapes[windowId] = Reshape{*element, std::move(onChange)};
    owner.reshapeIds_.with([&](std::set<int64_t>& ids) { ids.insert(windowId); });
  }

  void unwatchReshape(int64_t windowId) {
    for (auto& [pid, rec] : observed) {
      auto it = rec->reshapes.find(windowId);
      if (it == rec->reshapes.end()) continue;
      const auto element = it->second.element;
      rec->reshapes.erase(it);
      owner.reshapeIds_.with([&](std::set<int64_t>& ids) { ids.erase(windowId); });
      (void)rec->observer->removeNotification(element, AX::windowResizedNotification);
      (void)rec->observer->removeNotification(element, AX::windowMovedNotification);
      const int64_t owning = pid;
      dropIfIdle(owning);
      return;
    }
  }

  AXWindowTraits traits(const platform::AXElement& element) {
    AXWindowTraits t;
    const auto size = axread::value<platform::Size>(*ax, element, AX::size).value_or(platform::Size{0, 0});
    t.role = axread::text(*ax, element, AX::role);
    t.subrole = axread::text(*ax, element, AX::subrole);
    t.identifier = axread::text(*ax, element, AX::identifier);
    t.label = axread::text(*ax, element, AX::description);
    t.width = static_cast<int64_t>(size.width);
    t.height = static_cast<int64_t>(size.height);
    return t;
  }

  std::optional<AppWindow> describe(const platform::AXElement& element, int64_t pid) {
    const auto number = CorvaneWindowIdentifier(*ax, element);
    if (number == 0) return std::nullopt;
    AppWindow window;
    window.id = number;
    window.pid = pid;
    window.traits = traits(element);
    if (auto app = running(pid)) {
      window.app = app->localizedName.value_or(std::string(unnamedApp));
      window.bundleId = app->bundleIdentifier;
    }
    window.isStandard = window.traits->subrole == AX::standardWindowSubrole;
    return window;
  }

  bool sheetCreated(const platform::AXElement& element, int64_t pid) {
    const int64_t number = CorvaneWindowIdentifier(*ax, element);
    if (number == 0) return false;
    auto rec = record(pid);
    if (!rec || rec->sheets.contains(number)) return false;
    const auto sheetTraits = traits(element);
    if (!FilePanel::classify(sheetTraits)) return false;
    int64_t parent = 0;
    if (auto p = axread::element(*ax, element, AX::parent)) parent = CorvaneWindowIdentifier(*ax, *p);
    if (auto e = rec->observer->addNotification(element, AX::elementDestroyedNotification);
        e != platform::AXError::success)
      log("folha " + std::to_string(number) + ": sem aviso de fechamento pelo Accessibility (erro " + sweCode(e) + ")");
    else
      rec->sheets[number] = element;
    AppSheet sheet;
    sheet.id = number;
    sheet.pid = pid;
    if (auto app = running(pid)) sheet.app = app->localizedName.value_or(std::string(unnamedApp));
    sheet.parentWindowId = parent;
    sheet.traits = sheetTraits;
    sweFire(owner.onSheetCreated, sheet);
    return true;
  }

  void handle(const std::string& notification, const platform::AXElement& element) {
    auto pidOf = [&]() -> std::optional<int64_t> {
      auto r = ax->pid(element);
      if (!r.ok()) return std::nullopt;
      return int64_t(r.value);
    };
    if (notification == AX::windowCreatedNotification) {
      auto pid = pidOf();
      if (!pid) return;
      sweFire(owner.onWindowStarting, *pid);
      if (auto window = describe(element, *pid))
        sweFire(owner.onWindowCreated, *window);
      else
        sweFire(owner.onWindowPassed, *pid);
    } else if (notification == AX::sheetCreatedNotification) {
      auto pid = pidOf();
      if (!pid) return;
      sweFire(owner.onSheetStarting, *pid);
      if (!sheetCreated(element, *pid)) sweFire(owner.onSheetPassed, *pid);
    } else if (notification == AX::menuOpenedNotification || notification == AX::menuClosedNotification) {
      auto pid = pidOf();
      if (!pid) return;
      const OpenedMenu menu{*pid, element};
      sweFire(notification == AX::menuOpenedNotification ? owner.onMenuOpened : owner.onMenuClosed, menu);
    } else if (notification == AX::windowResizedNotification || notification == AX::windowMovedNotification) {
      const int64_t number = CorvaneWindowIdentifier(*ax, element);
      for (auto& [pid, rec] : observed) {
        auto it = rec->reshapes.find(number);
        if (it == rec->reshapes.end()) continue;
        auto onChange = it->second.onChange;
        if (onChange) onChange(notification == AX::windowResizedNotification);
        return;
      }
    } else if (notification == AX::elementDestroyedNotification) {
      for (auto& [pid, rec] : observed) {
        for (auto* book : {&rec->windows, &rec->sheets}) {
          for (auto it = book->begin(); it != book->end(); ++it) {
            if (!(it->second == element)) continue;
            const int64_t id = it->first;
            const bool window = book == &rec->windows;
            const int64_t owning = pid;
            book->erase(it);
            dropIfIdle(owning);
            sweFire(window ? owner.onWindowDestroyed : owner.onSheetDestroyed, id);
            return;
          }
        }
      }
    }
  }
};

SystemWindowEvents::SystemWindowEvents(SerialQueue& main, std::shared_ptr<platform::Accessibility> ax,
                                       std::shared_ptr<platform::Workspace> workspace,
                                       std::shared_ptr<FocusProbe> focus)
    : impl_(std::make_unique<Impl>(*this, main, std::move(ax), std::move(workspace), std::move(focus))) {}

SystemWindowEvents::~SystemWindowEvents() {
  for (auto& [pid, rec] : impl_->observed) rec->observer->release();
}

std::shared_ptr<SystemWindowEvents> SystemWindowEvents::make(SerialQueue& main,
                                                             std::shared_ptr<platform::Accessibility> ax,
                                                             std::shared_ptr<platform::Workspace> workspace,
                                                             std::shared_ptr<FocusProbe> focus) {
  if (!focus && ax) focus = FocusProbe::make(ax, workspace);
  std::shared_ptr<SystemWindowEvents> events(
      new SystemWindowEvents(main, std::move(ax), std::move(workspace), std::move(focus)));
  events->impl_->weak = events;
  // A launching app is awaited through the workspace's finished-launching
  // notice, subscribed before any app is looked at, so no finish is missed.
  if (auto& ws = events->impl_->workspace) {
    std::weak_ptr<SystemWindowEvents> weak = events;
    ws->observeFinishedLaunching([weak](const platform::RunningApplication& app) {
      if (auto self = weak.lock())
        self->impl_->onMain([app](Impl& impl) { impl.finishedLaunching(app); });
    });
  }
  return events;
}

void SystemWindowEvents::start() {
  auto& impl = *impl_;
  if (impl.started || !impl.workspace) return;
  impl.started = true;
  std::weak_ptr<SystemWindowEvents> weak = impl.weak;
  impl.workspace->observeActivate([weak](const platform::RunningApplication& app) {
    if (auto self = weak.lock())
      self->impl_->onMain([app](Impl& i) { sweFire(i.owner.onAppActivated, ActivatedApp::of(app)); });
  });
  impl.workspace->observeTerminate([weak](const platform::RunningApplication& app) {
    if (auto self = weak.lock())
      self->impl_->onMain([pid = int64_t(app.processIdentifier)](Impl& i) {
        i.forgetElements(pid);
        sweFire(i.owner.onAppTerminated, pid);
      });
  });
}

void SystemWindowEvents::watchWindows(int64_t pid, std::function<void()> onReady) {
  impl_->onMain([pid, onReady = std::move(onReady)](Impl& i) mutable { i.watchWindows(pid, std::move(onReady)); });
}

void SystemWindowEvents::unwatchWindows(int64_t pid) {
  impl_->onMain([pid](Impl& i) { i.unwatchWindows(pid); });
}

void SystemWindowEvents::watchDestruction(int64_t windowId, int64_t pid) {
  impl_->onMain([windowId, pid](Impl& i) { i.watchDestruction(windowId, pid); });
}

void SystemWindowEvents::unwatchDestruction(int64_t id) {
  impl_->onMain([id](Impl& i) { i.unwatchDestruction(id); });
}

void SystemWindowEvents::watchReshape(int64_t windowId, int64_t pid, std::function<void(bool)> onChange) {
  impl_->onMain([windowId, pid, onChange = std::move(onChange)](Impl& i) mutable {
    i.watchReshape(windowId, pid, std::move(onChange));
  });
}

void SystemWindowEvents::unwatchReshape(int64_t windowId) {
  impl_->onMain([windowId](Impl& i) { i.unwatchReshape(windowId); });
}

bool SystemWindowEvents::watchesReshape(int64_t windowId) const {
  return reshapeIds_.read([&](const std::set<int64_t>& ids) { return ids.contains(windowId); });
}

std::optional<AppWindow> SystemWindowEvents::focusedWindow(int64_t pid) {
  auto& impl = *impl_;
  if (!impl.ax || !swePidFits(pid)) return std::nullopt;
  if (impl.focus) impl.focus->prepare(pid);
  const auto app = impl.ax->applicationElement(platform::Pid(pid));
  auto window = axread::element(*impl.ax, app, platform::AX::focusedWindow);
  if (!window) return std::nullopt;
  return impl.describe(*window, pid);
}

bool SystemWindowEvents::observes(int64_t pid) const { return impl_->observed.contains(pid); }

}  // namespace corvane
