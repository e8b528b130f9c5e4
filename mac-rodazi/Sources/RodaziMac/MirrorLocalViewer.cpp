#include "RodaziMac/LocalViewer.h"

#include "TethraKit/Client/MirrorClient.h"

namespace rodazi {

namespace {

class MirrorLocalViewer final : public LocalViewer, public std::enable_shared_from_this<MirrorLocalViewer> {
 public:
  explicit MirrorLocalViewer(std::shared_ptr<tethra::MirrorClient> client) : client_(std::move(client)) {}

  void watch() {
    auto& registrar = client_->registrar();
    std::weak_ptr<MirrorLocalViewer> weak = shared_from_this();
    // Every announcement after the store: the handler reads the value then in force.
    auto after = [weak](auto read) {
      return [weak, read](std::string_view, corvane::ObservationRegistrar::Phase phase) {
        if (phase != corvane::ObservationRegistrar::Phase::didSet) return;
        if (auto self = weak.lock()) read(*self);
      };
    };
    connectedWatch_ = registrar->observe("isConnected", after([](MirrorLocalViewer& v) {
      if (v.onConnectedChange) v.onConnectedChange(v.client_->isConnected());
    }));
    moveWatch_ = registrar->observe("voiceMove", after([](MirrorLocalViewer& v) {
      if (auto move = v.client_->voiceMove(); move && v.onVoiceMove) v.onVoiceMove(*move);
    }));
    yieldWatch_ = registrar->observe("localYield", after([](MirrorLocalViewer& v) {
      if (auto yield = v.client_->localYield(); yield && v.onLocalYield) v.onLocalYield(*yield);
    }));
  }

  bool isConnected() const override { return client_->isConnected(); }
  bool isConnecting() const override { return client_->isConnecting(); }
  void connect(const std::vector<std::string>& hosts, int64_t port, const std::string& token,
               const std::optional<std::string>& fingerprint) override {
    client_->connect(hosts, port, token, fingerprint);
  }
  void sendLocalPanels(const std::vector<PanelArea>& rects, bool chatOpen) override {
    std::vector<tethra::MirrorClient::PanelRect> out;
    out.reserve(rects.size());
    for (const auto& r : rects) out.push_back({r.x, r.y, r.width, r.height});
    client_->sendLocalPanels(out, chatOpen);
  }
  void sendLocalFocus(bool on) override { client_->sendLocalFocus(on); }

 private:
  std::shared_ptr<tethra::MirrorClient> client_;
  corvane::ObservationRegistrar::Observation connectedWatch_, moveWatch_, yieldWatch_;
};

}  // namespace

std::shared_ptr<LocalViewer> makeMirrorLocalViewer(std::shared_ptr<tethra::MirrorClient> client) {
  auto viewer = std::make_shared<MirrorLocalViewer>(std::move(client));
  viewer->watch();
  return viewer;
}

}  // namespace rodazi
