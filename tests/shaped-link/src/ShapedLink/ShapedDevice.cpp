#include "ShapedLink/ShapedDevice.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "CorvaneCore/Adapt/VideoFramePrefix.h"
#include "CorvaneCore/Codec/H264ParameterSets.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/Frames.h"
#include "CorvaneEngine/Identity/TLSIdentity.h"
#include "TethraKit/Video/AckPacer.h"
#include "TethraKit/Video/VideoFrameDecoder.h"

namespace shaped {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace json = boost::json;
using corvane::HostClock;

// Handlers hold the plain pointer: `stop` joins the threads before the
// object goes, and a shared one would keep it alive from its own queue.
struct ShapedDevice::Impl {
  using Stream = beast::websocket::stream<beast::ssl_stream<asio::ip::tcp::socket>>;

  Impl(int fd, DeviceSettings s) : settings(std::move(s)), tls(asio::ssl::context::tls_client), flushTimer(io) {
    tls.set_verify_mode(asio::ssl::verify_none);  // self-signed: pinned by fingerprint below
    ws = std::make_unique<Stream>(io, tls);
    beast::get_lowest_layer(*ws).assign(asio::ip::tcp::v4(), fd);
  }

  DeviceSettings settings;
  asio::io_context io;
  asio::ssl::context tls;
  std::unique_ptr<Stream> ws;
  asio::steady_timer flushTimer;
  beast::flat_buffer readBuffer;
  std::deque<std::string> writes;  // the io thread's own
  tethra::AckPacer pacer;           // the io thread's own
  bool flushArmed = false;
  std::thread ioThread, decodeThread;

  mutable std::mutex mutex;  // guards everything below
  std::condition_variable changed;
  std::vector<FrameArrival> arrivals;
  std::map<std::string, std::vector<std::string>> texts;
  DecodeCounts counts;
  int64_t acks = 0;
  bool isClosed = false;
  bool stopping = false;
  std::optional<HostClock::time_point> pingSentAt;
  std::optional<HostClock::duration> lastPong;
  struct Work {
    bool config = false;
    bool hevc = false;
    std::vector<std::vector<uint8_t>> sets;
    std::vector<uint8_t> accessUnit;
  };
  std::deque<Work> decodeQueue;

  void writeNow(const std::string& text) { ws->write(asio::buffer(text)); }

  void queueWrite(std::string text) {
    writes.push_back(std::move(text));
    if (writes.size() == 1) writeNext();
  }
  void writeNext() {
    if (writes.empty()) return;
    ws->async_write(asio::buffer(writes.front()), [self = this](beast::error_code ec, std::size_t) {
      if (ec) return self->markClosed();
      self->writes.pop_front();
      self->writeNext();
    });
  }

  void markClosed() {
    std::lock_guard l(mutex);
    isClosed = true;
    changed.notify_all();
  }

  void readNext() {
    ws->async_read(readBuffer, [self = this](beast::error_code ec, std::size_t) {
      if (ec) return self->markClosed();
      self->took();
      self->readBuffer.consume(self->readBuffer.size());
      self->readNext();
    });
  }

  void took() {
    const auto arrivedAt = std::chrono::steady_clock::now();
    const auto data = readBuffer.data();
    std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data.data()), data.size());
    if (!ws->got_binary()) {
      beast::error_code ec;
      auto v = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ec);
      if (ec || !v.is_object()) return;
      const auto* type = v.as_object().if_contains("type");
      if (!type || !type->is_string()) return;
      std::lock_guard l(mutex);
      texts[std::string(type->as_string())].push_back(json::serialize(v));
      changed.notify_all();
      return;
    }
    auto frame = corvane::FrameHeader::parse(bytes);
    if (!frame) return;
    if (frame->kind == corvane::FrameKind::videoConfig) {
      Work w;
      w.config = true;
      w.hevc = (frame->flags & corvane::VideoFrameFlags::hevc) != 0;
      if (auto sets = corvane::H264ParameterSets::decode(frame->payload)) w.sets = std::move(*sets);
      pushWork(std::move(w));
      return;
    }
    if (frame->kind != corvane::FrameKind::video) return;
    auto parsed = corvane::VideoFramePrefix::parse(frame->payload);
    if (!parsed) return;
    FrameArrival a;
    a.at = arrivedAt;
    a.bytes = int64_t(bytes.size());
    a.seq = parsed->prefix.seq;
    a.sentAtMs = parsed->prefix.sentAtMs;
    a.keyframe = (frame->flags & corvane::VideoFrameFlags::keyframe) != 0;
    // Keyframes go at once; so do large frames while automatic quality is on.
    const bool urgent = a.keyframe || (settings.autoQuality && parsed->payload.size() >= 32'000);
    if (auto ack = pacer.offer(a.seq, a.sentAtMs, HostClock::now(), urgent)) {
      sendAck(*ack);
    } else {
      armFlush();
    }
    Work w;
    w.accessUnit.assign(parsed->payload.begin(), parsed->payload.end());
    pushWork(std::move(w));
    std::lock_guard l(mutex);
    arrivals.push_back(a);
    changed.notify_all();
  }

  void sendAck(const tethra::AckPacer::Ack& ack) {
    queueWrite(ack.json());
    std::lock_guard l(mutex);
    ++acks;
  }

  void armFlush() {
    const auto at = pacer.flushTime();
    if (flushArmed || !at) return;
    flushArmed = true;
    flushTimer.expires_after(std::max(HostClock::duration::zero(), *at - HostClock::now()));
    flushTimer.async_wait([self = this](beast::error_code ec) {
      self->flushArmed = false;
      if (ec) return;
      if (auto ack = self->pacer.flushDue(HostClock::now())) self->sendAck(*ack);
      if (self->pacer.pending) self->armFlush();
    });
  }

  void pushWork(Work w) {
    std::lock_guard l(mutex);
    decodeQueue.push_back(std::move(w));
    changed.notify_all();
  }

  void decodeLoop() {
    tethra::VideoFrameDecoder decoder;
    for (;;) {
      Work w;
      {
        std::unique_lock l(mutex);
        changed.wait(l, [&] { return stopping || !decodeQueue.empty(); });
        if (stopping) return;
        w = std::move(decodeQueue.front());
        decodeQueue.pop_front();
      }
      if (w.config) {
        decoder.configure(w.sets, w.hevc);
        continue;
      }
      // A device shows pictures without turning them into RGB; the size is
      // read from the first picture and every 15th after it, so the count
      // measures decoding rather than the conversion.
      const auto before = decoder.picturesDecoded();
      const bool sample = before % 15 == 0;
      std::optional<tethra::DecodedPicture> picture;
      if (decoder.isConfigured()) picture = decoder.decode(w.accessUnit, sample);
      std::lock_guard l(mutex);
      if (decoder.picturesDecoded() > before && (picture || !sample)) {
        ++counts.pictures;
        if (picture) {
          counts.width = picture->width;
          counts.height = picture->height;
        }
      } else {
        ++counts.errors;
      }
    }
  }
};

namespace {

json::array shapedCodecs(const DeviceSettings& s) {
  json::array codecs;
  if (s.decodesHevc) codecs.emplace_back("hevc");
  if (s.decodesH264 || !s.decodesHevc) codecs.emplace_back("h264");
  return codecs;
}


// The first tab of the newest tab list that `pick` accepts.
template <class Pick>
std::optional<WatchedTab> shapedNewestTab(const std::vector<std::string>& lists, Pick pick) {
  for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
    boost::system::error_code ec;
    const auto v = json::parse(*it, ec);
    const auto* items = ec || !v.is_object() ? nullptr : v.as_object().if_contains("items");
    if (!items || !items->is_array()) continue;
    for (const auto& item : items->as_array()) {
      if (!item.is_object()) continue;
      const auto& o = item.as_object();
      const auto* id = o.if_contains("id");
      const auto* width = o.if_contains("width");
      const auto* height = o.if_contains("height");
      const auto* window = o.if_contains("windowId");
      if (!id || !id->is_int64() || !width || !width->is_int64() || !height || !height->is_int64()) continue;
      const int64_t windowId = window && window->is_int64() ? window->as_int64() : -1;
      if (pick(id->as_int64(), windowId))
        return WatchedTab{id->as_int64(), width->as_int64(), height->as_int64(), ""};
    }
  }
  return std::nullopt;
}

}  // namespace

ShapedDevice::ShapedDevice(int socketFd, DeviceSettings settings)
    : impl_(std::make_shared<Impl>(socketFd, std::move(settings))) {}

ShapedDevice::~ShapedDevice() { stop(); }

bool ShapedDevice::start(std::string& why, std::chrono::seconds patience) {
  auto& d = *impl_;
  const int fd = beast::get_lowest_layer(*d.ws).native_handle();
  // The steps below block; a host that stays silent is cut off.
  std::promise<void> finished;
  auto done = finished.get_future();
  std::thread watchdog([&] {
    if (done.wait_for(patience) != std::future_status::ready) ::shutdown(fd, SHUT_RDWR);
  });
  bool ok = false;
  try {
    d.ws->next_layer().handshake(asio::ssl::stream_base::client);
    std::string seen;
    if (X509* cert = SSL_get1_peer_certificate(d.ws->next_layer().native_handle())) {
      unsigned char* der = nullptr;
      const int len = i2d_X509(cert, &der);
      if (len > 0) seen = corvane::TLSIdentity::fingerprintOf(std::span<const uint8_t>(der, std::size_t(len)));
      OPENSSL_free(der);
      X509_free(cert);
    }
    if (seen.empty() || seen != d.settings.fingerprint) {
      why = "the host's certificate is not the pinned one";
    } else {
      d.ws->handshake("host", "/");
      d.ws->text(true);
      json::object hello{{"type", "hello"},     {"token", d.settings.token}, {"device", d.settings.deviceName},
                         {"protocol", 3},       {"screenWidth", 1180},       {"screenHeight", 820}};
      if (!d.settings.deviceId.empty()) hello["deviceId"] = d.settings.deviceId;
      d.writeNow(json::serialize(hello));
      for (;;) {
        beast::flat_buffer buf;
        d.ws->read(buf);
        if (d.ws->got_binary()) continue;
        const auto v = json::parse(beast::buffers_to_string(buf.data()));
        const auto type = v.as_object().at("type").as_string();
        if (type == "auth_ok") break;
        if (type == "auth_failed" || type == "error") {
          why = "the host refused the hello: " + json::serialize(v);
          break;
        }
      }
      if (why.empty()) {
        d.writeNow(json::serialize(json::object{{"type", "video"}, {"paused", false}}));
        d.writeNow(json::serialize(json::object{
            {"type", "viewer_info"},
            {"maxFps", d.settings.maxFps},
            {"codecs", shapedCodecs(d.settings)}}));
        d.writeNow(json::serialize(
            json::object{{"type", "net"}, {"iface", "wifi"}, {"expensive", false}, {"ipv4", true}}));
        // Automatic quality through the stream limits; otherwise a fixed quality,
        // so the host's own default (which may be automatic) does not decide the mode.
        if (d.settings.autoQuality)
          d.writeNow(json::serialize(json::object{{"type", "limits"}, {"auto", true}}));
        else
          d.writeNow(json::serialize(json::object{{"type", "quality"}, {"mode", "balanced"}}));
        if (!d.settings.priority.empty()) {
          json::object limits{{"type", "limits"}, {"priority", d.settings.priority}};
          if (d.settings.autoQuality) limits["auto"] = true;
          d.writeNow(json::serialize(limits));
        }
        ok = true;
      }
    }
  } catch (const std::exception& e) {
    why = std::string("the link failed: ") + e.what();
  }
  finished.set_value();
  watchdog.join();
  if (!ok) return false;
  // Pongs are timed as they come.
  std::weak_ptr<Impl> weak = impl_;
  d.ws->control_callback([weak](beast::websocket::frame_type kind, beast::string_view) {
    auto self = weak.lock();
    if (!self || kind != beast::websocket::frame_type::pong) return;
    std::lock_guard l(self->mutex);
    if (self->pingSentAt) self->lastPong = HostClock::now() - *self->pingSentAt;
    self->pingSentAt.reset();
    self->changed.notify_all();
  });
  d.readNext();
  d.ioThread = std::thread([impl = impl_.get()] { impl->io.run(); });
  d.decodeThread = std::thread([impl = impl_.get()] { impl->decodeLoop(); });
  return true;
}

std::optional<std::chrono::steady_clock::duration> ShapedDevice::ping(std::chrono::milliseconds patience) {
  auto& d = *impl_;
  {
    std::lock_guard l(d.mutex);
    d.pingSentAt = HostClock::now();
    d.lastPong.reset();
  }
  asio::post(d.io, [impl = impl_.get()] {
    impl->ws->async_ping({}, [impl](beast::error_code ec) {
      if (ec) impl->markClosed();
    });
  });
  std::unique_lock l(d.mutex);
  if (!d.changed.wait_for(l, patience, [&] { return d.lastPong.has_value() || d.isClosed; })) return std::nullopt;
  if (!d.lastPong) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(*d.lastPong);
}

std::optional<WatchedTab> ShapedDevice::watch(std::chrono::milliseconds desktopPatience,
                                              std::chrono::milliseconds patience) {
  auto& d = *impl_;
  const auto waitFor = [&](auto pick, std::chrono::milliseconds within) -> std::optional<WatchedTab> {
    std::unique_lock l(d.mutex);
    std::optional<WatchedTab> found;
    d.changed.wait_for(l, within, [&] {
      auto it = d.texts.find("tabs");
      if (it != d.texts.end()) found = shapedNewestTab(it->second, pick);
      return found.has_value() || d.isClosed;
    });
    return found;
  };
  // The desktop tab, opened by window id 0, then made the front tab.
  if (desktopPatience.count() > 0) {
    send(json::serialize(json::object{{"type", "tab"}, {"action", "open"}, {"windowId", 0}}));
    send(json::serialize(json::object{{"type", "tab"}, {"action", "activate"}, {"tabId", 0}}));
    if (auto tab = waitFor([](int64_t id, int64_t) { return id == 0; }, desktopPatience)) {
      tab->what = "desktop tab";
      return tab;
    }
  }
  const int64_t window = d.settings.fallbackWindow;
  send(json::serialize(json::object{{"type", "tab"}, {"action", "open"}, {"windowId", window}, {"adapt", false}}));
  auto tab = waitFor([window](int64_t, int64_t windowId) { return windowId == window; }, patience);
  if (!tab) return std::nullopt;
  send(json::serialize(json::object{{"type", "tab"}, {"action", "activate"}, {"tabId", tab->id}}));
  tab->what = "window " + std::to_string(window);
  return tab;
}

std::optional<WatchedTab> ShapedDevice::listed(int64_t tabId) const {
  std::lock_guard l(impl_->mutex);
  auto it = impl_->texts.find("tabs");
  if (it == impl_->texts.end()) return std::nullopt;
  return shapedNewestTab(it->second, [tabId](int64_t id, int64_t) { return id == tabId; });
}

void ShapedDevice::send(const std::string& text) {
  asio::post(impl_->io, [impl = impl_.get(), text] { impl->queueWrite(text); });
}

std::vector<FrameArrival> ShapedDevice::arrivals() const {
  std::lock_guard l(impl_->mutex);
  return impl_->arrivals;
}

std::size_t ShapedDevice::arrivalCount() const {
  std::lock_guard l(impl_->mutex);
  return impl_->arrivals.size();
}

DecodeCounts ShapedDevice::decoded() const {
  std::lock_guard l(impl_->mutex);
  return impl_->counts;
}

std::vector<std::string> ShapedDevice::texts(const std::string& type) const {
  std::lock_guard l(impl_->mutex);
  auto it = impl_->texts.find(type);
  return it == impl_->texts.end() ? std::vector<std::string>{} : it->second;
}

int64_t ShapedDevice::acksSent() const {
  std::lock_guard l(impl_->mutex);
  return impl_->acks;
}

bool ShapedDevice::closed() const {
  std::lock_guard l(impl_->mutex);
  return impl_->isClosed;
}

void ShapedDevice::stop() {
  auto& d = *impl_;
  {
    std::lock_guard l(d.mutex);
    if (d.stopping) return;
    d.stopping = true;
    d.changed.notify_all();
  }
  beast::error_code ec;
  ::shutdown(beast::get_lowest_layer(*d.ws).native_handle(), SHUT_RDWR);
  d.io.stop();
  if (d.ioThread.joinable()) d.ioThread.join();
  if (d.decodeThread.joinable()) d.decodeThread.join();
  beast::get_lowest_layer(*d.ws).close(ec);
}

}  // namespace shaped
