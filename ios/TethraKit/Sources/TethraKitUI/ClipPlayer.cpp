#include "TethraKitUI/ClipPlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cmath>

#include "platform/AudioEngine.h"

namespace tethra {

namespace {

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// One stream of the file, read through a demuxer of its own so that sound
// and pictures are each read at their own pace.
struct Track {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int stream = -1;
  AVRational timeBase{1, 1};
  bool drained = false;
  bool flushing = false;

  ~Track() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
  // The failure's text, or nothing; a file without such a stream leaves `stream` at -1.
  std::optional<std::string> open(const std::string& path, AVMediaType type) {
    if (int e = avformat_open_input(&format, path.c_str(), nullptr, nullptr); e < 0) return avError(e);
    if (int e = avformat_find_stream_info(format, nullptr); e < 0) return avError(e);
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, type, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) {
      stream = -1;
      return std::nullopt;
    }
    codec = avcodec_alloc_context3(decoder);
    if (!codec) return std::string("out of memory");
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    if (int e = avcodec_open2(codec, decoder, nullptr); e < 0) return avError(e);
    timeBase = format->streams[stream]->time_base;
    return std::nullopt;
  }
  // The next decoded frame of the stream, or none at its end.
  AVFrame* next() {
    while (!drained) {
      const int got = avcodec_receive_frame(codec, frame);
      if (got == 0) return frame;
      if (got == AVERROR_EOF) {
        drained = true;
        break;
      }
      if (got != AVERROR(EAGAIN)) {
        drained = true;
        break;
      }
      if (flushing) {
        drained = true;
        break;
      }
      const int read = av_read_frame(format, packet);
      if (read < 0) {
        flushing = true;
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
    }
    return nullptr;
  }
  double seconds(int64_t pts) const { return pts == AV_NOPTS_VALUE ? 0 : pts * av_q2d(timeBase); }
  double frameTime(const AVFrame* f) const {
    return seconds(f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts);
  }
  void rewind(double to) {
    const auto ts = static_cast<int64_t>(to / av_q2d(timeBase));
    av_seek_frame(format, stream, ts, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec);
    drained = false;
    flushing = false;
  }
};

}  // namespace

struct ClipPlayer::Media {
  double duration = 0;
  std::unique_ptr<Track> sound;
  std::unique_ptr<Track> picture;
  SwrContext* resampler = nullptr;
  platform::AudioStreamFormat soundFormat;
  double soundAt = 0;  // the clip time of the next sample to schedule
  SwsContext* scaler = nullptr;
  KitImage current;
  double currentAt = -1;
  KitImage pending;
  double pendingAt = 0;
  ~Media() {
    swr_free(&resampler);
    sws_freeContext(scaler);
  }
  KitImage rgba(const AVFrame* f) {
    scaler = sws_getCachedContext(scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                  f->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) return nullptr;
    auto out = std::make_shared<DecodedImage>();
    out->width = f->width;
    out->height = f->height;
    out->rgba.resize(std::size_t(f->width) * f->height * 4 + std::size_t(f->width) * 4 + 256);
    uint8_t* dst[4] = {out->rgba.data(), nullptr, nullptr, nullptr};
    int stride[4] = {f->width * 4, 0, 0, 0};
    if (sws_scale(scaler, f->data, f->linesize, 0, f->height, dst, stride) <= 0) return nullptr;
    out->rgba.resize(std::size_t(f->width) * f->height * 4);
    return out;
  }
};

std::variant<std::shared_ptr<ClipPlayer>, std::string> ClipPlayer::open(const std::string& path,
                                                                        std::shared_ptr<platform::AudioEngine> engine,
                                                                        boost::asio::any_io_executor main) {
  auto media = std::make_unique<Media>();
  auto sound = std::make_unique<Track>();
  if (auto failed = sound->open(path, AVMEDIA_TYPE_AUDIO)) return "The clip could not be opened: " + *failed + ".";
  auto picture = std::make_unique<Track>();
  if (auto failed = picture->open(path, AVMEDIA_TYPE_VIDEO)) return "The clip could not be opened: " + *failed + ".";
  if (sound->stream < 0 && picture->stream < 0) return std::string("The file holds no sound and no picture.");
  const auto* format = sound->format;
  media->duration = format->duration > 0 ? double(format->duration) / AV_TIME_BASE : 0;
  if (sound->stream >= 0) {
    auto* c = sound->codec;
    const int channels = std::clamp(c->ch_layout.nb_channels, 1, 2);
    AVChannelLayout out{};
    av_channel_layout_default(&out, channels);
    if (swr_alloc_set_opts2(&media->resampler, &out, AV_SAMPLE_FMT_FLTP, c->sample_rate, &c->ch_layout, c->sample_fmt,
                            c->sample_rate, 0, nullptr) < 0 ||
        swr_init(media->resampler) < 0)
      return std::string("The clip's sound could not be read.");
    media->soundFormat = {double(c->sample_rate), uint32_t(channels)};
    media->sound = std::move(sound);
  }
  if (picture->stream >= 0) media->picture = std::move(picture);
  if (!(media->duration > 0)) return std::string("The clip could not be opened: it has no length.");
  return std::make_shared<ClipPlayer>(std::move(media), std::move(engine), std::move(main));
}

ClipPlayer::ClipPlayer(std::unique_ptr<Media> media, std::shared_ptr<platform::AudioEngine> engine,
                       boost::asio::any_io_executor main)
    : media_(std::move(media)), engine_(std::move(engine)), main_(std::move(main)) {
  if (!media_->sound) engine_.reset();
}

ClipPlayer::~ClipPlayer() {
  if (engine_ && engineStarted_) {
    engine_->stopPlayer();
    engine_->stop();
  }
}

double ClipPlayer::duration() const { return media_->duration; }
bool ClipPlayer::hasVideo() const { return media_->picture != nullptr; }
bool ClipPlayer::hasSound() const { return media_->sound != nullptr; }
int ClipPlayer::videoWidth() const { return media_->picture ? media_->picture->codec->width : 0; }
int ClipPlayer::videoHeight() const { return media_->picture ? media_->picture->codec->height : 0; }

double ClipPlayer::elapsed() const {
  if (!playing_) return offset_;
  return offset_ + std::chrono::duration<double>(corvane::HostClock::now() - startedAt_).count();
}

void ClipPlayer::finishIfEnded() const {
  if (!playing_ || elapsed() < media_->duration) return;
  // Played to its end: back at the start, and still.
  playing_ = false;
  offset_ = media_->duration;
}

double ClipPlayer::currentTime() const {
  finishIfEnded();
  const double t = elapsed();
  return t >= media_->duration ? 0 : t;
}

bool ClipPlayer::isPlaying() const {
  finishIfEnded();
  return playing_;
}

void ClipPlayer::play() {
  finishIfEnded();
  if (playing_) return;
  if (offset_ >= media_->duration) offset_ = 0;
  startedAt_ = corvane::HostClock::now();
  playing_ = true;
  if (engine_) {
    if (!engineStarted_) {
      engine_->connectPlayer(media_->soundFormat);
      engineStarted_ = !engine_->start().has_value();
    }
    if (engineStarted_) {
      ++epoch_;
      media_->sound->rewind(offset_);
      media_->soundAt = offset_;
      engine_->play();
      scheduleSound();
    }
  }
}

void ClipPlayer::pause() {
  finishIfEnded();
  offset_ = elapsed();
  playing_ = false;
  ++epoch_;
  if (engine_ && engineStarted_) engine_->stopPlayer();
}

void ClipPlayer::stop() { pause(); }

void ClipPlayer::scheduleSound() {
  if (!engine_ || !engineStarted_ || !playing_) return;
  auto& m = *media_;
  const double until = std::min(m.duration, elapsed() + soundAhead);
  while (m.soundAt < until) {
    AVFrame* f = m.sound->next();
    if (!f) {
      m.soundAt = m.duration;
      return;
    }
    const double at = m.sound->frameTime(f);
    const double length = double(f->nb_samples) / std::max(1, f->sample_rate);
    // Sound from before the starting point (after a resume) is skipped.
    if (at + length <= offset_ && f->nb_samples > 0) continue;
    platform::AudioBuffer buffer;
    buffer.format = m.soundFormat;
    const int room = swr_get_out_samples(m.resampler, f->nb_samples);
    buffer.channels.assign(m.soundFormat.channels, std::vector<float>(std::size_t(std::max(room, 0))));
    uint8_t* out[2] = {reinterpret_cast<uint8_t*>(buffer.channels[0].data()),
                       m.soundFormat.channels > 1 ? reinterpret_cast<uint8_t*>(buffer.channels[1].data()) : nullptr};
    const int made = swr_convert(m.resampler, out, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (made <= 0) continue;
    for (auto& c : buffer.channels) c.resize(std::size_t(made));
    m.soundAt = std::max(m.soundAt, at + double(made) / m.soundFormat.sampleRate);
    std::weak_ptr<ClipPlayer> weak = weak_from_this();
    const auto epoch = epoch_;
    auto main = main_;
    engine_->schedule(std::move(buffer), [weak, epoch, main] {
      // The engine calls back on its own thread: the refill runs on the main strand.
      boost::asio::post(main, [weak, epoch] {
        auto self = weak.lock();
        if (self && self->epoch_ == epoch) self->scheduleSound();
      });
    });
  }
}

KitImage ClipPlayer::frame() {
  auto& m = *media_;
  if (!m.picture) return nullptr;
  finishIfEnded();
  const double t = std::min(elapsed(), m.duration);
  if (t < m.currentAt) {
    // Played again from the start: read the pictures again.
    m.picture->rewind(0);
    m.current.reset();
    m.pending.reset();
    m.currentAt = -1;
  }
  while (true) {
    if (!m.pending) {
      AVFrame* f = m.picture->next();
      if (!f) break;
      m.pendingAt = m.picture->frameTime(f);
      m.pending = m.rgba(f);
      if (!m.pending) break;
    }
    if (m.pendingAt > t + 1e-6 && m.current) break;
    m.current = std::move(m.pending);
    m.currentAt = m.pendingAt;
  }
  return m.current;
}

AudioPlayerOpener clipPlayerOpener(std::shared_ptr<platform::AudioEngine> engine, boost::asio::any_io_executor main) {
  return [engine, main](const std::string& path) -> std::variant<std::shared_ptr<AudioPlayer>, std::string> {
    auto opened = ClipPlayer::open(path, engine, main);
    if (auto* why = std::get_if<std::string>(&opened)) return *why;
    auto player = std::get<std::shared_ptr<ClipPlayer>>(std::move(opened));
    // A file with pictures and no sound is no audio clip: it would run silently on the clock.
    if (!player->hasSound()) return std::string(noSound);
    return std::static_pointer_cast<AudioPlayer>(std::move(player));
  };
}

}  // namespace tethra
