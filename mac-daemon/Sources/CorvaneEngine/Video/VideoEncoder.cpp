#include "CorvaneEngine/Video/VideoEncoder.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cmath>
#include <future>
#include <utility>
#include <limits>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/ContextThreads.h"
#include "CorvaneCore/Codec/AVCC.h"

namespace corvane {
namespace {

double nowMs() { return HostClock::seconds(HostClock::now().time_since_epoch()) * 1000.0; }

std::string codecName(VideoCodec c) { return std::string(VideoCodecs::rawValue(c)); }

int64_t encoderFpsClamped(int64_t fps) { return std::clamp<int64_t>(fps, 1, std::numeric_limits<int32_t>::max()); }

}  // namespace

// ---- values ----

VideoEncoder::Refresh::Refresh(int64_t maxQP_, double bitrateFactor_, int64_t ceiling_)
    : maxQP(maxQP_), bitrateFactor(bitrateFactor_), ceiling(std::min(ceiling_, refreshCeilingLimit)) {}

int64_t VideoEncoder::Refresh::bitrate(int64_t base) const {
  double v = static_cast<double>(base) * bitrateFactor;
  // Also catches NaN and values beyond the integer range.
  if (!(v < static_cast<double>(ceiling))) return ceiling;
  return static_cast<int64_t>(std::trunc(v));
}

CompressionProperties VideoEncoder::properties(const SessionSpec& spec) {
  CompressionProperties p;
  p.averageBitRate = spec.bitrate;
  auto [bytes, seconds] = dataRateLimits(spec.bitrate);
  p.dataRateLimitBytes = bytes;
  p.dataRateLimitSeconds = seconds;
  p.expectedFrameRate = spec.fps;
  bool hevc = spec.key.codec == VideoCodec::hevc;
  p.profileLevel = hevc ? ProfileLevel::hevcMainAutoLevel : ProfileLevel::h264HighAutoLevel;
  p.cabac = !hevc;
  if (spec.opening && !spec.maxQP) p.openingKeyframeQP = openingKeyframeQP;
  return p;
}

int64_t VideoEncoder::openingAllowance(int64_t bitrate, int64_t fps) {
  const auto [bytes, seconds] = dataRateLimits(bitrate);
  const double others = static_cast<double>(bitrate) / 8.0 *
                        std::max(0.0, seconds - 1.0 / static_cast<double>(encoderFpsClamped(fps)));
  return std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(bytes) - others));
}

std::pair<int64_t, double> VideoEncoder::dataRateLimits(int64_t bitrate) {
  double bytes = std::trunc(static_cast<double>(bitrate) * 1.5 * 0.125);
  int64_t b = bytes >= 9.0e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(bytes);
  return {std::max<int64_t>(1, b), 1.0};
}

std::optional<EncodedVideoFrame> VideoEncoder::frame(EncodedSample sample, VideoCodec codec) {
  if (!sample.hasFormatDescription || sample.data.empty()) return std::nullopt;
  EncodedVideoFrame f;
  f.isKeyframe = !sample.notSync.value_or(false);
  if (f.isKeyframe) {
    f.parameterSets.reserve(sample.parameterSets.size());
    for (auto& set : sample.parameterSets) {
      if (!set || set->empty()) return std::nullopt;
      f.parameterSets.push_back(std::move(*set));
    }
  }
  f.width = sample.width;
  f.height = sample.height;
  f.codec = codec;
  if (sample.nalHeaderLength != AVCC::lengthPrefix) {
    auto n = AVCC::normalized(sample.data, sample.nalHeaderLength);
    if (!n) return std::nullopt;
    f.data = std::move(*n);
  } else {
    f.data = std::move(sample.data);
  }
  return f;
}

std::string VideoEncoder::sessionLine(const SessionStart& start) {
  std::string line = "encoder " + std::string(VideoCodecs::rawValue(start.codec)) + " " + std::to_string(start.width) +
                     "x" + std::to_string(start.height) + " · " + std::to_string(start.fps) + " fps · " +
                     std::to_string(start.bitrate / 1000) + " kbps · QP ≤ " +
                     (start.maxQP ? std::to_string(*start.maxQP) : std::string("livre"));
  if (start.wasWarm) line += " · preparado antes";
  if (start.reopened) {
    line += " · reaberto com IDR para seguir o alvo (era " + std::to_string(start.previousBitrate / 1000) +
            " kbps a " + std::to_string(start.previousFps) + " fps · QP ≤ " +
            (start.previousMaxQP ? std::to_string(*start.previousMaxQP) : std::string("livre")) + ")";
  }
  return line;
}

// ---- the encoder ----

struct VideoEncoder::Session {
  std::shared_ptr<CompressionSession> handle;
  int64_t inFlight = 0;
  bool refreshInFlight = false;
  bool retired = false;
  int64_t bitrate = 0;
  std::optional<int64_t> maxQP;
  int64_t fps = 1;  // the expected frame rate last set on the handle
  bool reportedLimitError = false;
  // The handle refused a setting once: it cannot be steered live.
  bool refusesLive = false;
  // Since when the wanted settings have been far from the handle's own.
  std::optional<HostClock::time_point> behindSince;
};

struct VideoEncoder::State {
  std::shared_ptr<Session> session;
  int64_t width = 0;
  int64_t height = 0;
  bool forceKeyframe = true;
  int64_t bitrate = 0;
  std::optional<int64_t> maxQP;
  VideoCodec codec = VideoCodec::h264;
  int64_t fps = 1;
  std::optional<Refresh> openingRefresh;
};

struct VideoEncoder::Warm {
  std::shared_ptr<Session> session;
  Key key;
  double readyAtMs = 0;
};

struct VideoEncoder::Queues {
  boost::asio::io_context& ctx;
  SerialQueue queue;
  SerialQueue warmQueue;
  Queues(boost::asio::io_context& c)
      : ctx(c), queue(c, queueName, queuePriority), warmQueue(c, warmQueueName, warmQueuePriority) {}
};

std::shared_ptr<VideoEncoder> VideoEncoder::create(boost::asio::io_context& ctx,
                                                   std::shared_ptr<CompressionBackend> backend, int64_t bitrate,
                                                   int64_t fps, double warmLifetime) {
  return std::shared_ptr<VideoEncoder>(new VideoEncoder(ctx, std::move(backend), bitrate, fps, warmLifetime));
}

VideoEncoder::VideoEncoder(boost::asio::io_context& ctx, std::shared_ptr<CompressionBackend> backend, int64_t bitrate,
                           int64_t fps, double warmLifetime)
    : backend_(std::move(backend)),
      queues_(std::make_unique<Queues>(ctx)),
      fps_(encoderFpsClamped(fps)),
      warmLifetime_(warmLifetime),
      state_(std::make_unique<State>()),
      warm_(std::make_unique<std::optional<Warm>>()) {
  state_->bitrate = bitrate;
  state_->fps = fps_.load();
}

VideoEncoder::~VideoEncoder() {
  if (state_ && state_->session) state_->session->handle->invalidate();
  if (warm_ && *warm_) (*warm_)->session->handle->invalidate();
}

void VideoEncoder::report(const std::string& text) {
  if (onError) onError(text);
}

VideoEncoder::Built VideoEncoder::build(CompressionBackend& backend, const SessionSpec& spec) {
  Built out;
  const auto& k = spec.key;
  auto createError = [&](int32_t status) {
    return "não consegui criar o encoder " + codecName(k.codec) + " " + std::to_string(k.width) + "x" +
           std::to_string(k.height) + ": " + std::to_string(status);
  };
  constexpr int64_t i32max = std::numeric_limits<int32_t>::max();
  if (k.width < 0 || k.height < 0 || k.width > i32max || k.height > i32max) {
    out.errors.push_back(createError(CompressionStatus::parameterError));
    return out;
  }
  auto created = backend.create(k.width, k.height, k.codec);
  if (created.status != CompressionStatus::ok || !created.session) {
    int32_t status = created.status != CompressionStatus::ok ? created.status : CompressionStatus::allocationFailed;
    out.errors.push_back(createError(status));
    return out;
  }
  auto& h = *created.session;
  if (int32_t st = h.setProperties(properties(spec)); st != CompressionStatus::ok) {
    out.errors.push_back("encoder " + codecName(k.codec) + " recusou propriedades: " + std::to_string(st));
  }
  if (spec.maxQP) h.setMaxAllowedFrameQP(*spec.maxQP);
  h.prepareToEncodeFrames();
  auto s = std::make_shared<Session>();
  s->handle = std::move(created.session);
  s->bitrate = spec.bitrate;
  s->maxQP = spec.maxQP;
  s->fps = spec.fps;
  out.session = std::move(s);
  return out;
}

void VideoEncoder::invalidate(std::shared_ptr<CompressionSession> handle) {
  if (!handle) return;
  // Off the encoder's queue, like any slow teardown, at utility priority: nobody waits on it. Under
  // virtual time it runs on the driver's context.
  auto job = [h = std::move(handle)] { h->invalidate(); };
  if (HostClock::isVirtual())
    boost::asio::post(queues_->ctx, std::move(job));
  else
    ContextThreads::run(queues_->ctx, ContextThreads::atPriority(QueuePriority::utility, "vorn.encoder-end", job));
}

std::pair<std::optional<int64_t>, bool> VideoEncoder::swapReservation(std::optional<int64_t> releasing,
                                                                      std::optional<int64_t> reserving) {
  if (!releasing && !reserving) return {std::nullopt, false};
  return reservations_.with([&](ReservationBook& r) -> std::pair<std::optional<int64_t>, bool> {
    if (reserving) {
      int64_t token = r.nextToken;
      auto [book, gone] = r.book.replacing(releasing, token, std::max<int64_t>(*reserving, 1));
      r.book = std::move(book);
      r.nextToken += 1;
      return {token, !gone.empty()};
    }
    auto [book, gone] = r.book.replacing(releasing, std::nullopt, 1);
    r.book = std::move(book);
    return {std::nullopt, !gone.empty()};
  });
}

bool VideoEncoder::releaseToken(std::optional<int64_t> token) {
  if (!token) return false;
  return reservations_.with([&](ReservationBook& r) {
    auto [book, ticket] = r.book.releasing(*token);
    r.book = std::move(book);
    return ticket.has_value();
  });
}

void VideoEncoder::releaseAndReport(std::optional<int64_t> token) {
  if (releaseToken(token) && onReservationReleased) onReservationReleased();
}

void VideoEncoder::encode(PixelBuffer picture, std::optional<Refresh> refresh, std::optional<int64_t> reservation) {
  bool hadPicture = false;
  bool ticketLeft = false;
  pending_.with([&](std::optional<Request>& slot) {
    std::optional<int64_t> oldToken;
    if (slot) {
      hadPicture = true;
      oldToken = slot->token;
    }
    auto [token, left] = swapReservation(oldToken, reservation);
    ticketLeft = left;
    slot = Request{std::move(picture), refresh, token};
  });
  if (hadPicture) {
    stats_.with([](EncodeStats& s) { s.replaced += 1; });
  } else {
    queues_->queue.post([self = shared_from_this()] { self->drain(); });
  }
  if (ticketLeft && onReservationReleased) onReservationReleased();
}

void VideoEncoder::requestKeyframe() {
  queues_->queue.post([self = shared_from_this()] { self->state_->forceKeyframe = true; });
}

void VideoEncoder::openWithRefresh(std::optional<Refresh> refresh) {
  queues_->queue.post([self = shared_from_this(), refresh] { self->state_->openingRefresh = refresh; });
}

void VideoEncoder::setMaxQP(std::optional<int64_t> maxQP) {
  queues_->queue.post([self = shared_from_this(), maxQP] { self->state_->maxQP = maxQP; });
}

void VideoEncoder::setBitrate(int64_t bitsPerSecond) {
  queues_->queue.post([self = shared_from_this(), bitsPerSecond] { self->state_->bitrate = bitsPerSecond; });
}

void VideoEncoder::setFps(int64_t fps) {
  const int64_t v = encoderFpsClamped(fps);
  if (fps_.exchange(v) == v) return;
  queues_->queue.post([self = shared_from_this(), v] { self->state_->fps = v; });
}

void VideoEncoder::setCodec(VideoCodec codec) {
  queues_->queue.post([self = shared_from_this(), codec] {
    if (self->state_->codec == codec) return;
    self->state_->codec = codec;
    self->dropSession();
    self->discardWarm();
  });
}

void VideoEncoder::prepare(int64_t width, int64_t height) {
  queues_->queue.post([self = shared_from_this(), width, height] {
    auto& st = *self->state_;
    if (st.session && width == st.width && height == st.height) return;
    self->discardWarm();
    int64_t generation = self->warmGeneration_;
    SessionSpec spec{Key{width, height, st.codec}, st.bitrate, st.maxQP, st.fps, true};
    self->queues_->warmQueue.post([self, spec, generation] {
      auto built = build(*self->backend_, spec);
      double readyAtMs = nowMs();
      self->queues_->queue.post([self, built = std::move(built), key = spec.key, readyAtMs, generation]() mutable {
        self->deliver(std::move(built), key, readyAtMs, generation);
      });
    });
  });
}

void VideoEncoder::reset() {
  bool ticketLeft = false;
  pending_.with([&](std::optional<Request>& slot) {
    if (slot && slot->token) ticketLeft = releaseToken(slot->token);
    slot.reset();
  });
  if (ticketLeft && onReservationReleased) onReservationReleased();
  queues_->queue.post([self = shared_from_this()] {
    self->dropSession();
    self->discardWarm();
    auto& st = *self->state_;
    const int64_t bitrate = st.bitrate;
    const int64_t fps = st.fps;
    st = State{};
    st.bitrate = bitrate;
    st.fps = fps;
  });
}

EncodeStats VideoEncoder::takeStats() { return stats_.exchange(EncodeStats{}); }

int64_t VideoEncoder::reservedBytes() const {
  return reservations_.read([](const ReservationBook& r) { return r.book.reservedBytes(); });
}

template <class T>
T VideoEncoder::readOnQueue(std::function<T()> fn) {
  // Waiting for the queue from the queue itself would never end.
  if (queues_->queue.executor().running_in_this_thread()) return fn();
  std::promise<T> p;
  auto f = p.get_future();
  queues_->queue.post([&] { p.set_value(fn()); });
  return f.get();
}

int64_t VideoEncoder::bitrate() {
  return readOnQueue<int64_t>([this] { return state_->bitrate; });
}
std::optional<int64_t> VideoEncoder::maxQP() {
  return readOnQueue<std::optional<int64_t>>([this] { return state_->maxQP; });
}
VideoCodec VideoEncoder::codec() {
  return readOnQueue<VideoCodec>([this] { return state_->codec; });
}

// ---- on the queue ----

void VideoEncoder::drain() {
  bool waitingIsRefresh =
      pending_.with([](std::optional<Request>& slot) { return slot && slot->refresh.has_value(); });
  const auto& session = state_->session;
  if (session && session->inFlight >= 1) {
    // A second ordinary picture may join one ordinary picture; a refresh waits
    // for an idle session, and nothing joins a refresh.
    if (!(session->inFlight == 1 && !waitingIsRefresh && !session->refreshInFlight)) return;
  }
  auto request = pending_.with([](std::optional<Request>& slot) {
    auto r = std::move(slot);
    slot.reset();
    return r;
  });
  if (!request) return;
  encodeNow(std::move(*request));
}

void VideoEncoder::encodeNow(Request request) {
  auto& st = *state_;
  const int64_t width = request.buffer.width;
  const int64_t height = request.buffer.height;
  const auto openingRefresh = std::exchange(st.openingRefresh, std::nullopt);
  std::optional<OpeningCheck> opening;
  if (!st.session || width != st.width || height != st.height) {
    dropSession();
    Key key{width, height, st.codec};
    std::shared_ptr<Session> session;
    bool wasWarm = false;
    double readyAtMs = 0;
    if (openingRefresh && !request.refresh) {
      // Opened straight at the refresh's own settings: a session at the stream's
      // would be replaced for this very picture.
      request.refresh = openingRefresh;
      opening = OpeningCheck{request.buffer, openingAllowance(st.bitrate, st.fps)};
      discardWarm();
      auto built = build(*backend_, SessionSpec{key, openingRefresh->bitrate(st.bitrate), openingRefresh->maxQP,
                                                st.fps, true});
      for (const auto& e : built.errors) report(e);
      session = std::move(built.session);
      readyAtMs = nowMs();
    } else if (auto warm = takeWarm(key)) {
      session = std::move(warm->session);
      wasWarm = true;
      readyAtMs = warm->readyAtMs;
    } else {
      auto built = build(*backend_, SessionSpec{key, st.bitrate, st.maxQP, st.fps, true});
      for (const auto& e : built.errors) report(e);
      session = std::move(built.session);
      readyAtMs = nowMs();
    }
    if (session && onSessionStart) {
      SessionStart start;
      start.width = width;
      start.height = height;
      start.readyAtMs = readyAtMs;
      start.wasWarm = wasWarm;
      start.codec = st.codec;
      start.bitrate = session->bitrate;
      start.fps = session->fps;
      start.maxQP = session->maxQP;
      start.atRefresh = opening.has_value();
      onSessionStart(start);
    }
    st.session = session;
    st.width = width;
    st.height = height;
    st.forceKeyframe = true;
    if (!session) {
      releaseAndReport(request.token);
      return;
    }
  }
  // Every keyframe asked for is made, even one asked while another was being encoded.
  bool forceKey = st.forceKeyframe;
  st.forceKeyframe = false;
  const bool isRefresh = request.refresh.has_value();
  int64_t bitrate = isRefresh ? request.refresh->bitrate(st.bitrate) : st.bitrate;
  std::optional<int64_t> maxQP = isRefresh ? std::optional<int64_t>(request.refresh->maxQP) : st.maxQP;
  // A refresh picture on a session whose new settings reach only later
  // pictures is encoded in a session opened at the refresh's own settings: it
  // is a keyframe either way.
  if (isRefresh && !st.session->handle->ratesReachNextPicture() &&
      (st.session->bitrate != bitrate || st.session->maxQP != maxQP || st.session->fps != st.fps) &&
      reopen(width, height, bitrate, maxQP))
    forceKey = true;
  tune(*st.session, bitrate, maxQP, st.fps);
  // A session that refused what it was just told is replaced when that is due;
  // the new one opens with this picture's own settings (a refresh's cap
  // included: a session opened without a quantiser cap may refuse one live).
  if (fallsBehind(*st.session, bitrate, maxQP, forceKey || isRefresh, HostClock::now()) &&
      reopen(width, height, bitrate, maxQP)) {
    forceKey = true;
    tune(*st.session, bitrate, maxQP, st.fps);
  }
  auto session = st.session;
  session->inFlight += 1;
  if (isRefresh) session->refreshInFlight = true;

  const auto submittedAt = HostClock::now();
  const auto codec = st.codec;
  const auto token = request.token;
  std::weak_ptr<VideoEncoder> weak = weak_from_this();
  int32_t status = session->handle->encodeFrame(
      request.buffer, submittedAt, st.fps, forceKey || isRefresh,
      [weak, session, isRefresh, token, submittedAt, codec, opening](int32_t status,
                                                                     std::optional<EncodedSample> sample) {
        if (auto self = weak.lock()) {
          self->completed(session, isRefresh, token, submittedAt, codec, status, std::move(sample), opening);
        }
      });
  if (status != CompressionStatus::ok) {
    session->inFlight -= 1;
    if (isRefresh) session->refreshInFlight = false;
    releaseAndReport(token);
    report("não consegui enfileirar o quadro no encoder: " + std::to_string(status));
  }
}

bool VideoEncoder::fallsBehind(Session& session, int64_t bitrate, std::optional<int64_t> maxQP, bool keyframe,
                               HostClock::time_point now) {
  const auto& st = *state_;
  const bool behind =
      session.refusesLive && (session.bitrate != bitrate || session.fps != st.fps || session.maxQP != maxQP);
  if (!behind) {
    session.behindSince.reset();
    return false;
  }
  // A keyframe costs the same in a new session as in the old one.
  if (keyframe) return true;
  const double moved = std::abs(static_cast<double>(bitrate) - static_cast<double>(session.bitrate));
  const bool far = moved > static_cast<double>(session.bitrate) * followShare || session.fps != st.fps ||
                   session.maxQP != maxQP;
  if (!far) {
    session.behindSince.reset();
    return false;
  }
  if (!session.behindSince || now < *session.behindSince) session.behindSince = now;
  return now - *session.behindSince >= followAfter;
}

bool VideoEncoder::reopen(int64_t width, int64_t height, int64_t bitrate, std::optional<int64_t> maxQP) {
  auto& st = *state_;
  const auto old = st.session;
  auto built = build(*backend_, SessionSpec{Key{width, height, st.codec}, bitrate, maxQP, st.fps});
  for (const auto& e : built.errors) report(e);
  if (!built.session) {
    // The old session goes on; the next try waits as long again.
    old->behindSince = HostClock::now();
    return false;
  }
  dropSession();
  st.session = built.session;
  if (onSessionStart) {
    SessionStart start;
    start.width = width;
    start.height = height;
    start.readyAtMs = nowMs();
    start.codec = st.codec;
    start.bitrate = built.session->bitrate;
    start.fps = built.session->fps;
    start.maxQP = built.session->maxQP;
    start.reopened = true;
    start.previousBitrate = old->bitrate;
    start.previousFps = old->fps;
    start.previousMaxQP = old->maxQP;
    onSessionStart(start);
  }
  return true;
}

void VideoEncoder::tune(Session& session, int64_t bitrate, std::optional<int64_t> maxQP, int64_t fps) {
  if (fps != session.fps) {
    if (session.handle->setExpectedFrameRate(fps) == CompressionStatus::propertyNotSupported) {
      session.refusesLive = true;
    } else {
      session.fps = fps;
    }
  }
  if (bitrate != session.bitrate) {
    if (session.handle->setAverageBitRate(bitrate) == CompressionStatus::propertyNotSupported) {
      // The handle keeps its own rate, and its own limit with it.
      session.refusesLive = true;
      bitrate = session.bitrate;
    }
  }
  if (bitrate != session.bitrate) {
    auto [bytes, seconds] = dataRateLimits(bitrate);
    int32_t st = session.handle->setDataRateLimits(bytes, seconds);
    if (st != CompressionStatus::ok && !session.reportedLimitError) {
      session.reportedLimitError = true;
      report("encoder " + codecName(state_->codec) + " recusou o teto de bytes por segundo: " + std::to_string(st));
    }
    session.bitrate = bitrate;
  }
  if (maxQP != session.maxQP) {
    if (session.handle->setMaxAllowedFrameQP(maxQP.value_or(unlimitedQP)) == CompressionStatus::propertyNotSupported) {
      session.refusesLive = true;
    } else {
      session.maxQP = maxQP;
    }
  }
}

void VideoEncoder::dropSession() {
  auto& st = *state_;
  if (!st.session) return;
  auto s = std::move(st.session);
  st.session.reset();
  s->retired = true;
  if (s->inFlight == 0) invalidate(s->handle);
}

void VideoEncoder::discardWarm() {
  warmGeneration_ += 1;
  if (*warm_) {
    invalidate((*warm_)->session->handle);
    warm_->reset();
  }
}

std::optional<VideoEncoder::Warm> VideoEncoder::takeWarm(const Key& key) {
  auto& w = *warm_;
  // Milliseconds of the media clock, whole, as the usability rule counts them.
  if (w && WarmSession::isUsable(w->key, static_cast<int64_t>(std::floor(w->readyAtMs)), key,
                                 static_cast<int64_t>(std::floor(nowMs())))) {
    Warm taken = std::move(*w);
    w.reset();
    warmGeneration_ += 1;
    return taken;
  }
  discardWarm();
  return std::nullopt;
}

void VideoEncoder::deliver(Built built, Key key, double readyAtMs, int64_t generation) {
  for (const auto& e : built.errors) report(e);
  if (!built.session) return;
  if (warmGeneration_ != generation) {
    invalidate(built.session->handle);
    return;
  }
  *warm_ = Warm{std::move(built.session), key, readyAtMs};
  std::weak_ptr<VideoEncoder> weak = weak_from_this();
  schedule(boost::asio::any_io_executor(queues_->queue.executor()), HostClock::fromSeconds(warmLifetime_),
           [weak, generation] {
             auto self = weak.lock();
             if (!self || self->warmGeneration_ != generation) return;
             self->discardWarm();
           });
}

void VideoEncoder::completed(const std::shared_ptr<Session>& session, bool refresh, std::optional<int64_t> token,
                             HostClock::time_point submittedAt, VideoCodec codec, int32_t status,
                             std::optional<EncodedSample> sample, std::optional<OpeningCheck> opening) {
  double ms = HostClock::seconds(HostClock::now() - submittedAt) * 1000.0;
  stats_.with([&](EncodeStats& s) { s.encoding = s.encoding.noting(ms); });
  // Too large for the stream's limit, the opening refresh is not sent; nothing
  // else was encoded on its session, which nothing joins.
  std::optional<PixelBuffer> again;
  if (opening && status == CompressionStatus::ok && sample &&
      static_cast<int64_t>(sample->data.size()) > opening->allowanceBytes)
    again = std::move(opening->picture);
  queues_->queue.post([self = shared_from_this(), session, refresh, again] {
    session->inFlight -= 1;
    if (refresh) session->refreshInFlight = false;
    if (session->retired && session->inFlight == 0) self->invalidate(session->handle);
    if (again) {
      self->encodeAtStream(session, *again);
      return;
    }
    self->drain();
  });
  if (again) {
    releaseAndReport(token);
    return;
  }
  const auto outcome = EncoderOutcome::of(status, sample.has_value(), CompressionStatus::invalidSession);
  switch (outcome.kind) {
    case EncoderOutcome::retired:
      // The session was ended under the picture; nothing to tell.
      break;
    case EncoderOutcome::dropped:
      if (onDropped) onDropped();
      break;
    case EncoderOutcome::frame:
      if (auto f = frame(std::move(*sample), codec); f && onFrame) onFrame(*f);
      break;
    case EncoderOutcome::failed:
      report("encoder " + codecName(codec) + " devolveu erro " + std::to_string(outcome.status));
      break;
  }
  releaseAndReport(token);
}

void VideoEncoder::encodeAtStream(const std::shared_ptr<Session>& session, PixelBuffer picture) {
  // A newer session or a newer picture has taken over: that one is the opening.
  const bool newer = pending_.with([](std::optional<Request>& slot) { return slot.has_value(); });
  if (state_->session != session || newer) {
    if (state_->session == session) dropSession();
    drain();
    return;
  }
  dropSession();
  encodeNow(Request{std::move(picture), std::nullopt, std::nullopt});
}

}  // namespace corvane
