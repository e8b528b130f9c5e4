#pragma once
// A viewer channel double for engine tests: connections are marked by the
// test, every send and lifecycle call is recorded, and the engine's callbacks
// can be fired as the server would.
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "CorvaneEngine/Server/ViewerChannel.h"

namespace corvane::test {

class RecordingChannel : public ViewerChannel {
 public:
  struct Sent {
    ViewerId to;
    std::string json;
  };

  // Test setup.
  void authenticate(ViewerId id) { with([&] { authed_.insert(id); order_.push_back(id); }); }
  // The connection ended.
  void leave(ViewerId id) {
    with([&] {
      authed_.erase(id);
      std::erase(order_, id);
    });
  }
  void makeLocal(ViewerId id) { with([&] { locals_.insert(id); }); }
  void makeAccountless(ViewerId id) { with([&] { accountless_.insert(id); }); }
  void name(ViewerId id, std::string n) { with([&] { names_[id] = std::move(n); }); }

  std::vector<Sent> sent() const {
    std::lock_guard l(m_);
    return sent_;
  }
  std::vector<std::string> calls() const {
    std::lock_guard l(m_);
    return calls_;
  }
  // The messages one viewer received, parsed, and their types.
  std::vector<boost::json::object> objectsTo(ViewerId id) const {
    std::vector<boost::json::object> out;
    for (const auto& s : sent())
      if (s.to == id) out.push_back(boost::json::parse(s.json).as_object());
    return out;
  }
  std::vector<std::string> typesTo(ViewerId id) const {
    std::vector<std::string> out;
    for (const auto& o : objectsTo(id)) out.emplace_back(o.at("type").as_string());
    return out;
  }

  void start() override { record("start"); }
  void disconnectAll() override { record("disconnectAll"); }
  void disconnect(ViewerId id) override { record("disconnect " + std::to_string(id)); }
  void send(ViewerId id, const ServerMessage& message) override {
    std::lock_guard l(m_);
    sent_.push_back({id, message.encode().value_or("")});
  }
  // While `holdsTracked`, tracked messages stay "on the link", unwritten, until `writeTracked`.
  void sendTracked(ViewerId id, const ServerMessage& message, std::function<void()> processed) override {
    send(id, message);
    {
      std::lock_guard l(m_);
      if (holdsTracked_) {
        unwritten_.push_back(std::move(processed));
        return;
      }
    }
    if (processed) processed();
  }
  void holdTracked(bool on) { with([&] { holdsTracked_ = on; }); }
  std::size_t unwrittenCount() const {
    std::lock_guard l(m_);
    return unwritten_.size();
  }
  // Writes (or, dropping them with a link, lets go of) every tracked message held so far.
  void writeTracked(bool written = true) {
    std::vector<std::function<void()>> held;
    with([&] { held.swap(unwritten_); });
    if (written)
      for (auto& f : held)
        if (f) f();
  }
  void broadcastText(const ServerMessage& message, const std::set<ViewerId>&) override {
    record("broadcastText");
    std::lock_guard l(m_);
    broadcasts_.push_back(message.encode().value_or(""));
  }
  // The messages broadcast to every viewer, parsed.
  std::vector<boost::json::object> broadcasts() const {
    std::lock_guard l(m_);
    std::vector<boost::json::object> out;
    for (const auto& b : broadcasts_) out.push_back(boost::json::parse(b).as_object());
    return out;
  }
  void broadcastFrame(std::span<const uint8_t>, int64_t, FrameKind, bool) override {}
  void sendFrame(std::span<const uint8_t>, int64_t, FrameKind, const std::vector<ViewerId>&) override {}
  void sendShot(std::span<const uint8_t>, ViewerId, std::function<void()>) override {}
  int64_t unackedFrames(ViewerId) const override { return 0; }
  void broadcastVideo(const EncodedVideoFrame&, int64_t, const std::vector<ViewerId>&) override {}
  void broadcastAudio(std::span<const uint8_t>, int64_t) override {}
  std::vector<ViewerId> authedIDs() const override {
    std::lock_guard l(m_);
    return order_;
  }
  std::optional<std::string> deviceName(ViewerId id) const override {
    std::lock_guard l(m_);
    auto it = names_.find(id);
    if (it == names_.end()) return std::nullopt;
    return it->second;
  }
  bool isAuthed(ViewerId id) const override { return has(authed_, id); }
  void markAuthed(ViewerId id, int64_t) override { authenticate(id); }
  void markAccountless(ViewerId id) override { makeAccountless(id); }
  bool isAccountless(ViewerId id) const override { return has(accountless_, id); }
  std::vector<ViewerId> accountlessIDs() const override { return list(accountless_); }
  void markLocal(ViewerId id) override { makeLocal(id); }
  bool isLocal(ViewerId id) const override { return has(locals_, id); }
  std::vector<ViewerId> localIDs() const override { return list(locals_); }
  void setDevice(ViewerId id, std::optional<std::string> n) override {
    if (n) name(id, *n);
  }
  void setMaxFps(ViewerId, int64_t) override {}
  void setCodecs(ViewerId, std::set<VideoCodec>) override {}
  void setFeatures(ViewerId id, std::set<ViewerFeature::Value> f) override {
    with([&] { features_[id] = std::move(f); });
  }
  bool hasFeature(ViewerId id, ViewerFeature feature) const override {
    std::lock_guard l(m_);
    auto it = features_.find(id);
    return it != features_.end() && it->second.contains(feature.value);
  }
  void sendTerminal(ViewerId, std::span<const uint8_t>) override {}
  bool allDecodeHEVC(const std::vector<ViewerId>&) const override { return false; }
  std::vector<ViewerId> jpegViewers(const std::vector<ViewerId>&) const override { return {}; }
  std::vector<ViewerId> videoViewers(const std::vector<ViewerId>&) const override { return {}; }
  std::vector<ViewerId> watchingVideoViewers(const std::vector<ViewerId>&) const override { return {}; }
  void setVideoPaused(ViewerId, bool) override {}
  void recordAck(ViewerId, int64_t, int64_t) override {}
  FlowMeter takeTraffic() override { return {}; }
  bool keyframeInTransit(const std::vector<ViewerId>&, HostClock::time_point) const override { return false; }
  VideoPressure videoPressure(const std::vector<ViewerId>&) const override { return {}; }
  std::optional<int64_t> goodputCap(const std::vector<ViewerId>&, int64_t) override { return std::nullopt; }
  void resetGoodput() override {}
  std::optional<std::string> remoteAddress(ViewerId id) const override {
    return "192.168.1.9:" + std::to_string(50000 + id);
  }
  std::optional<std::string> remoteHost(ViewerId) const override { return "192.168.1.9"; }
  bool isStalled(ViewerId) const override { return false; }
  void noteAcksEveryFrame(ViewerId) override {}
  void collectTransfer(ViewerId, std::function<void(TransferSample)>) override {}
  ViewerCodecs viewerCodecs() const override { return {}; }
  VideoPressure videoPressure() const override { return {}; }
  std::optional<int64_t> maxFps(const std::vector<ViewerId>&) const override { return std::nullopt; }
  bool hasViewers() const override { return !authedIDs().empty(); }
  bool hasUnpausedViewers() const override { return hasViewers(); }

 private:
  template <class F>
  void with(F&& f) {
    std::lock_guard l(m_);
    f();
  }
  void record(std::string call) {
    std::lock_guard l(m_);
    calls_.push_back(std::move(call));
  }
  bool has(const std::set<ViewerId>& s, ViewerId id) const {
    std::lock_guard l(m_);
    return s.count(id) > 0;
  }
  std::vector<ViewerId> list(const std::set<ViewerId>& s) const {
    std::lock_guard l(m_);
    return {s.begin(), s.end()};
  }

  mutable std::mutex m_;
  std::set<ViewerId> authed_, locals_, accountless_;
  std::vector<ViewerId> order_;
  std::map<ViewerId, std::string> names_;
  std::map<ViewerId, std::set<ViewerFeature::Value>> features_;
  std::vector<Sent> sent_;
  std::vector<std::string> broadcasts_;
  std::vector<std::string> calls_;
  bool holdsTracked_ = false;
  std::vector<std::function<void()>> unwritten_;
};

}  // namespace corvane::test
