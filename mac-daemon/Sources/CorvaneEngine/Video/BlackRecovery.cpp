// Fresh pictures on request, and what happens when a window's pictures come
// back black: the last good picture stands in, black pictures are held back
// and one-off captures are retried until the window shows again. Also the
// running black-picture watch, which moves a window back into its capture area
// when it slid off the virtual display.
//
// Every task holds the component and the tab weakly; the recovery's verdicts
// are tied to its episode, so a newer return or an abandoned episode makes an
// older task's results count for nothing.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <variant>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Link/Frames.h"
#include "CorvaneCore/Policies/VirtualLayout.h"
#include "CorvaneEngine/Capture/FrameShade.h"
#include "CorvaneEngine/Capture/JpegEncoder.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Video/VideoDelivery.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"

namespace corvane {

namespace {

std::string blackRecoveryPrefix(int64_t id) { return "aba " + std::to_string(id) + ": "; }

std::string blackRecoveryApp(const Tab& tab) { return tab.info ? tab.info->app : std::string(Tab::noWindowApp); }

std::string blackRecoverySize(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Undecided (a picture that cannot be read) counts as not black.
bool blackRecoveryIsBlack(const CaptureBuffer& picture) { return FrameShade::isBlack(picture).value_or(false); }

bool blackRecoveryFrozen(const Tab& tab) {
  return tab.state.read([](const Tab::State& s) { return s.frozen; });
}

}  // namespace

// ---- Fresh pictures ------------------------------------------------------------------------

void VideoDelivery::deliverFresh(const CaptureBuffer& picture, Tab& tab) {
  tab.keepFrame(picture);
  if (tab.video) tab.video->encode(picture.picture(), std::nullopt, std::nullopt);
}

boost::asio::awaitable<VideoDelivery::FreshFrame> VideoDelivery::takeFreshShot(std::shared_ptr<Tab> tab,
                                                                               CaptureBuffer& picture) {
  if (!tab || !tab->capturer) co_return FreshFrame::noShot;
  // A shot taken while the capture was resized shows the window as it was,
  // even at the same size in pixels (a new scale whose picture is as wide):
  // another is taken of the window as it is now.
  auto captures = [&] { return tab->state.read([](const Tab::State& s) { return s.captures; }); };
  CaptureBuffer shot;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int64_t before = captures();
    shot = co_await tab->capturer->snapshot();
    if (!shot || captures() == before) break;
  }
  if (!shot) co_return FreshFrame::noShot;
  const bool usable = tab->state.read([&](const Tab::State& s) {
    return s.isActive && !s.frozen && shot.width() == s.fullWidth && shot.height() == s.fullHeight;
  });
  if (!usable) co_return FreshFrame::skipped;
  auto judged = pictureOnReturn(tab, shot);
  if (!judged) co_return FreshFrame::skipped;
  picture = std::move(*judged);
  co_return picture.id() == shot.id() ? FreshFrame::sent : FreshFrame::substituted;
}

boost::asio::awaitable<VideoDelivery::FreshFrame> VideoDelivery::sendFreshFrame(std::shared_ptr<Tab> tab) {
  CaptureBuffer picture;
  const auto outcome = co_await takeFreshShot(tab, picture);
  if (picture) deliverFresh(picture, *tab);
  co_return outcome;
}

boost::asio::awaitable<void> VideoDelivery::freshenKeptFrame(std::shared_ptr<Tab> tab) {
  if (!tab) co_return;
  CaptureBuffer picture;
  co_await takeFreshShot(tab, picture);
  if (picture) tab->keepFrame(picture);
  else tab->state.with([](Tab::State& s) { s.keptFrameStale = false; });
}

void VideoDelivery::captureFreshFrame(const std::shared_ptr<Tab>& tab, std::string reason) {
  if (!tab) return;
  std::weak_ptr<VideoDelivery> weakSelf = weak_from_this();
  std::weak_ptr<Tab> weakTab = tab;
  auto task = [weakSelf, weakTab, reason = std::move(reason)]() -> boost::asio::awaitable<void> {
    auto self = weakSelf.lock();
    auto t = weakTab.lock();
    if (!self || !t || blackRecoveryFrozen(*t)) co_return;
    const auto outcome = co_await self->sendFreshFrame(t);
    switch (outcome) {
      case FreshFrame::sent:
        self->core_.log(blackRecoveryPrefix(t->id) + "quadro guardado de outro tamanho · capturado um novo (" + reason +
                        ")");
        break;
      case FreshFrame::noShot:
        self->core_.log(blackRecoveryPrefix(t->id) + "sem quadro do tamanho atual e a captura avulsa não veio (" +
                        reason + ")");
        break;
      case FreshFrame::skipped:
      case FreshFrame::substituted:
        break;
    }
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

void VideoDelivery::refreshFromCapture(const std::shared_ptr<Tab>& tab, std::string reason) {
  if (!tab) return;
  tab->keyframeCauses.with([&](KeyframeCauses& c) { c = c.requesting(reason); });
  if (tab->video) tab->video->requestKeyframe();
  // A one-off capture answers the request: whether it did.
  auto answerWithStill = [](std::shared_ptr<VideoDelivery> self, std::shared_ptr<Tab> t,
                            std::string reason) -> boost::asio::awaitable<bool> {
    const bool keptOne = t->hasCurrentFrame();
    auto outcome = co_await self->sendFreshFrame(t);
    // A still that came at a moment it could not be used (the tab between
    // two states while it is brought forward) is taken once more: falling
    // back at once would send the kept picture, which can predate what the
    // window shows now (keys typed since), as the requested keyframe.
    if (outcome == FreshFrame::skipped && !blackRecoveryFrozen(*t)) outcome = co_await self->sendFreshFrame(t);
    if (outcome == FreshFrame::sent && !keptOne)
      self->core_.log(blackRecoveryPrefix(t->id) + "quadro guardado de outro tamanho · capturado um novo (" + reason +
                      ")");
    if (outcome != FreshFrame::sent && outcome != FreshFrame::substituted) co_return false;
    self->noteHeldFrame(*t, HeldFrameStep::admitting);
    co_return true;
  };
  // No fresh picture came: the kept one is the best there is, and no longer waits for another.
  auto answerWithKept = [](VideoDelivery& self, Tab& t, const std::string& reason) {
    t.state.with([](Tab::State& s) { s.keptFrameStale = false; });
    if (t.refreshVideo(std::nullopt, reason)) {
      self.noteHeldFrame(t, HeldFrameStep::admitting);
      return;
    }
    self.core_.log(blackRecoveryPrefix(t.id) + "sem quadro do tamanho atual e a captura avulsa não veio (" + reason +
                   ")");
  };
  std::weak_ptr<VideoDelivery> weakSelf = weak_from_this();
  std::weak_ptr<Tab> weakTab = tab;
  auto task = [weakSelf, weakTab, reason = std::move(reason), answerWithStill,
               answerWithKept]() -> boost::asio::awaitable<void> {
    auto self = weakSelf.lock();
    auto t = weakTab.lock();
    if (!self || !t) co_return;
    if (!blackRecoveryFrozen(*t)) {
      if (co_await answerWithStill(self, t, reason)) co_return;
      // The stills came while the window was being changed (the capture shut for a resize or a
      // fit, or still at its resting size while the tab is brought forward), and the kept
      // picture is older than the window (laid out again at a new scale, as many pixels wide,
      // say): sent now it would show the window as it was. Each such change runs on the
      // engine's chain, so the request waits behind the one under way and then takes the
      // window as it is; only when that still does not come either does the kept one stand in.
      if (t->keptFrameMayBeStale()) {
        self->core_.serial.enqueue([weakSelf, weakTab, reason, answerWithStill,
                                    answerWithKept]() -> boost::asio::awaitable<void> {
          auto self = weakSelf.lock();
          auto t = weakTab.lock();
          if (!self || !t) co_return;
          if (!blackRecoveryFrozen(*t) && co_await answerWithStill(self, t, reason)) co_return;
          answerWithKept(*self, *t, reason);
        });
        co_return;
      }
    }
    answerWithKept(*self, *t, reason);
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

void VideoDelivery::sendFreshJpeg(const std::shared_ptr<Tab>& tab, std::string reason) {
  if (!tab || !core_.channel->viewerCodecs().wantsJpeg) return;
  std::weak_ptr<VideoDelivery> weakSelf = weak_from_this();
  std::weak_ptr<Tab> weakTab = tab;
  const double jpegQuality = core_.config.jpegQuality;
  auto task = [weakSelf, weakTab, reason = std::move(reason), jpegQuality]() -> boost::asio::awaitable<void> {
    auto self = weakSelf.lock();
    auto t = weakTab.lock();
    if (!self || !t) co_return;
    co_await self->sendFreshJpegBody(std::move(t), reason, jpegQuality);
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

boost::asio::awaitable<void> VideoDelivery::sendFreshJpegBody(std::shared_ptr<Tab> tab, std::string reason,
                                                               double jpegQuality) {
  std::optional<CaptureBuffer> picture;
  if (!blackRecoveryFrozen(*tab) && tab->capturer) {
    CaptureBuffer shot = co_await tab->capturer->snapshot();
    if (shot) picture = std::move(shot);
  }
  if (!picture) picture = tab->latestFrame();

  std::vector<ViewerId> among = viewersFocused(tab->id);
  if (services_.holders)
    for (ViewerId h : services_.holders(tab->id))
      if (std::find(among.begin(), among.end(), h) == among.end()) among.push_back(h);
  const auto receivers = core_.channel->jpegViewers(among);
  if (receivers.empty()) co_return;

  if (picture && *picture && tab->encoder) {
    if (auto jpeg = tab->encoder->encode(*picture, jpegQuality)) {
      core_.channel->sendFrame(*jpeg, tab->id, FrameKind::full, receivers);
      co_return;
    }
  }
  core_.log(blackRecoveryPrefix(tab->id) + "sem quadro para reenviar em JPEG (" + reason + ")");
}

boost::asio::awaitable<void> VideoDelivery::sendPictureAfterPageMenu(int64_t pid) {
  if (!services_.tabs) co_return;
  for (const auto& t : services_.tabs()) {
    if (!t || !t->info || t->info->pid != pid) continue;
    const bool live = t->state.read([](const Tab::State& s) { return s.isActive && !s.frozen; });
    if (!live) continue;
    const auto outcome = co_await sendFreshFrame(t);
    core_.log("menu de contexto · aba " + std::to_string(t->id) + ": quadro novo depois do menu de página · " +
              (outcome == FreshFrame::sent ? "enviado" : "não enviado"));
  }
}

boost::asio::awaitable<void> VideoDelivery::refreshSiblingComposites(int64_t pid) {
  if (!services_.tabs) co_return;
  for (const auto& t : services_.tabs()) {
    if (!t || !t->info || t->info->pid != pid || !t->capturer) continue;
    const auto excluded = services_.excludedSiblings ? services_.excludedSiblings(*t) : std::vector<int64_t>{};
    std::string failure;
    try {
      if (auto done = co_await t->capturer->refreshComposite(excluded)) failure = done->description();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty()) core_.log("erro ao atualizar a captura de '" + blackRecoveryApp(*t) + "': " + failure);
  }
}

// ---- Black on return -----------------------------------------------------------------------

void VideoDelivery::armBlackReturn(Tab& tab, const std::optional<CaptureBuffer>& picture,
                                   std::set<int64_t> ignoringWidths) {
  // The desktop is never armed: its pictures always pass.
  if (tab.id == EngineCore::displayTabId) return;
  std::optional<CaptureBuffer> good;
  if (picture && *picture && !blackRecoveryIsBlack(*picture)) good = picture;
  const auto now = HostClock::now();
  const auto armed = tab.blackReturn.with([&](BlackOnReturn& watch) -> std::optional<bool> {
    if (watch.isRecovering()) return std::nullopt;
    watch = watch.arming(now, good.has_value(), std::move(ignoringWidths));
    return !std::holds_alternative<BlackOnReturn::Idle>(watch.phase);
  });
  if (!armed) return;
  tab.fallbackPicture.set(*armed && good ? good : std::nullopt);
}

std::optional<CaptureBuffer> VideoDelivery::pictureOnReturn(const std::shared_ptr<Tab>& tab,
                                                            const CaptureBuffer& picture) {
  // The common case: nothing armed, no pixel work.
  const bool idle =
      tab->blackReturn.read([](const BlackOnReturn& w) { return std::holds_alternative<BlackOnReturn::Idle>(w.phase); });
  if (idle) return picture;

  std::optional<CaptureBuffer> fallback = tab->fallbackPicture.get();
  if (fallback && !(*fallback && BlackOnReturn::fits(fallback->width(), fallback->height(), picture.width(),
                                                     picture.height())))
    fallback.reset();
  const bool black = blackRecoveryIsBlack(picture);
  const auto now = HostClock::now();

  struct Outcome {
    BlackOnReturn::FrameVerdict verdict;
    bool started = false;
    bool stillArmed = false;
    int64_t episode = 0;
  };
  const auto outcome = tab->blackReturn.with([&](BlackOnReturn& watch) {
    auto judged = watch.judging(picture.width(), black, fallback.has_value(), now);
    watch = judged.next;
    return Outcome{judged.verdict, judged.startsRecovery, std::holds_alternative<BlackOnReturn::Armed>(watch.phase),
                   watch.episode};
  });
  if (!outcome.stillArmed) tab->fallbackPicture.set(std::nullopt);

  if (outcome.started) {
    const std::string app = blackRecoveryApp(*tab);
    core_.log(blackRecoveryPrefix(tab->id) + "o primeiro quadro de '" + app + "' na volta veio preto (" +
              blackRecoverySize(picture.width(), picture.height()) + ") · " +
              (fallback ? "mando o último quadro bom (" + blackRecoverySize(fallback->width(), fallback->height()) + ")"
                        : std::string("sem quadro bom do mesmo formato para mandar")) +
              " · capturo de novo");
    recoverFromBlack(tab, outcome.episode);
  }

  switch (outcome.verdict) {
    case BlackOnReturn::FrameVerdict::pass:
      return picture;
    case BlackOnReturn::FrameVerdict::substitute:
      return fallback;
    case BlackOnReturn::FrameVerdict::drop:
      return std::nullopt;
    case BlackOnReturn::FrameVerdict::cameBack:
      core_.log(blackRecoveryPrefix(tab->id) + "a captura de '" + blackRecoveryApp(*tab) +
                "' trouxe a imagem de volta sozinha · recuperação do preto encerrada");
      return picture;
  }
  return picture;
}

void VideoDelivery::recoverFromBlack(const std::shared_ptr<Tab>& tab, int64_t episode) {
  std::weak_ptr<VideoDelivery> weakSelf = weak_from_this();
  std::weak_ptr<Tab> weakTab = tab;
  auto task = [weakSelf, weakTab, episode]() -> boost::asio::awaitable<void> {
    const auto interval = std::chrono::duration_cast<HostClock::duration>(BlackOnReturn::retryInterval);
    co_await after(interval);  // a cancelled wait counts as done
    for (;;) {
      auto self = weakSelf.lock();
      auto t = weakTab.lock();
      if (!self || !t || !self->stillWantsPicture(*t, episode)) co_return;
      std::optional<HostClock::duration> delay = interval;
      if (!blackRecoveryFrozen(*t)) delay = co_await self->tryFreshPicture(t, episode);
      if (!delay) co_return;
      // Nothing is held across the wait.
      self.reset();
      t.reset();
      co_await after(*delay);
    }
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

bool VideoDelivery::stillWantsPicture(Tab& tab, int64_t episode) {
  if (tab.isActive()) return true;
  const bool changed = tab.blackReturn.with([&](BlackOnReturn& watch) {
    auto next = watch.abandoning(episode);
    const bool differs = !(next == watch);
    watch = std::move(next);
    return differs;
  });
  if (changed)
    core_.log(blackRecoveryPrefix(tab.id) + "saiu de cena antes de a imagem voltar · recuperação do preto encerrada");
  return false;
}

boost::asio::awaitable<std::optional<HostClock::duration>> VideoDelivery::tryFreshPicture(std::shared_ptr<Tab> tab,
                                                                                          int64_t episode) {
  const auto retryInterval = std::chrono::duration_cast<HostClock::duration>(BlackOnReturn::retryInterval);
  CaptureBuffer shot;
  if (tab->capturer) shot = co_await tab->capturer->snapshot();
  if (!stillWantsPicture(*tab, episode)) co_return std::nullopt;
  if (blackRecoveryFrozen(*tab)) co_return retryInterval;

  bool black = true;
  bool usable = false;
  std::string description;
  if (!shot) {
    description = "não veio";
  } else if (const bool sized = tab->state.read([&](const Tab::State& s) {
               return shot.width() == s.fullWidth && shot.height() == s.fullHeight;
             });
             !sized) {
    description = "veio de outro tamanho";
  } else {
    black = blackRecoveryIsBlack(shot);
    description = "veio preta";
    usable = true;
  }

  const auto verdict = tab->blackReturn.with([&](BlackOnReturn& watch) {
    auto noted = watch.noting(black, episode);
    watch = noted.next;
    return noted.verdict;
  });

  const std::string prefix = blackRecoveryPrefix(tab->id);
  const std::string app = blackRecoveryApp(*tab);
  if (const auto* retry = std::get_if<BlackOnReturn::Retry>(&verdict)) {
    core_.log(prefix + "captura avulsa de '" + app + "' " + description + " · tento de novo em " +
              std::to_string(retry->after.count()) + " ms");
    co_return std::chrono::duration_cast<HostClock::duration>(retry->after);
  }
  if (const auto* recovered = std::get_if<BlackOnReturn::Recovered>(&verdict)) {
    if (usable) {
      deliverFresh(shot, *tab);
      noteShade(tab, shot);
    }
    core_.log(prefix + "a captura avulsa trouxe a imagem de '" + app + "' de volta na tentativa " +
              std::to_string(recovered->tries));
    co_return std::nullopt;
  }
  if (const auto* gaveUp = std::get_if<BlackOnReturn::GaveUp>(&verdict)) {
    const auto last = tab->latestFrame();
    const bool goodLeft = last && *last && !blackRecoveryIsBlack(*last);
    core_.log(prefix + "'" + app + "' continuou preta depois de " + std::to_string(gaveUp->tries) +
              " capturas avulsas (a última " + description + ") · " +
              (goodLeft ? "fica na tela o último quadro bom" : "o aparelho segue com o quadro preto"));
  }
  co_return std::nullopt;
}

// ---- The black-picture watch ---------------------------------------------------------------

void VideoDelivery::noteShade(const std::shared_ptr<Tab>& tab, const CaptureBuffer& picture) {
  const auto now = HostClock::wallNow();
  if (!tab->shade.read([&](const FrameShade::Watch& w) { return w.isDue(now); })) return;
  const auto black = FrameShade::isBlack(picture);
  // Undecided: nothing recorded, so the next picture is tested again.
  if (!black) return;
  const auto change = tab->shade.with([&](FrameShade::Watch& w) { return w.noting(*black, now); });
  if (!change) return;
  const std::string prefix = blackRecoveryPrefix(tab->id);
  const std::string app = blackRecoveryApp(*tab);
  if (std::holds_alternative<FrameShade::WentBlack>(*change)) {
    core_.log(prefix + "a imagem capturada de '" + app + "' ficou preta (" +
              blackRecoverySize(picture.width(), picture.height()) + ")");
    if (!tab->adapter) return;
    std::weak_ptr<VideoDelivery> weakSelf = weak_from_this();
    std::weak_ptr<Tab> weakTab = tab;
    core_.serial.enqueue([weakSelf, weakTab]() -> boost::asio::awaitable<void> {
      auto self = weakSelf.lock();
      auto t = weakTab.lock();
      if (self && t) self->returnToSlot(*t);
      co_return;
    });
    return;
  }
  const double seconds = std::get<FrameShade::CameBack>(*change).seconds;
  core_.log(prefix + "a imagem capturada de '" + app + "' voltou depois de " +
            std::to_string(std::llround(seconds)) + " s preta");
}

void VideoDelivery::returnToSlot(const Tab& tab) {
  if (!tab.adapter || !tab.capturer) return;
  const auto frame = tab.adapter->currentFrame();
  if (!frame) return;
  platform::Rect display{};
  if (services_.virtualBounds)
    if (auto bounds = services_.virtualBounds()) display = *bounds;
  if (tab.parking && !tab.parking->isVirtual()) display = tab.parking->bounds;
  const auto target = SlotReturn::target(frame, tab.capturer->displayBounds(), display);
  if (!target) return;
  const bool moved = tab.adapter->place(*target);
  auto whole = [](double v) { return std::to_string(static_cast<int64_t>(v)); };
  core_.log(blackRecoveryPrefix(tab.id) + "a janela de '" + blackRecoveryApp(tab) + "' saiu do display virtual (estava em " +
            whole(frame->x) + "," + whole(frame->y) + " " + whole(frame->width) + "x" + whole(frame->height) + ") · " +
            (moved ? "de volta ao quadro da captura" : "não aceitou voltar"));
}

}  // namespace corvane
