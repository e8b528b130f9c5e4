#include "TethraKit/Panel/PanelPorts.h"

#include "TethraKit/Client/MirrorClient.h"

namespace tethra {

namespace {

class MirrorPanelClient : public PanelClient {
 public:
  explicit MirrorPanelClient(std::shared_ptr<MirrorClient> c) : client_(std::move(c)) {}
  const std::shared_ptr<ObservationRegistrar>& registrar() const override { return client_->registrar(); }
  bool isConnected() const override { return client_->isConnected(); }
  bool hostMirroring() const override { return client_->hostMirroring(); }
  const AgentTranscript& agentTranscript() const override { return client_->agentTranscript(); }
  std::optional<std::string> modelProvider() const override {
    const auto& setup = client_->rodaziSetup();
    return setup ? setup->modelProvider : std::nullopt;
  }
  bool sayToAgent(std::string_view text) override { return client_->sayToAgent(text); }
  void stopAgent(std::string_view origin) override { client_->stopAgent(origin); }

 private:
  std::shared_ptr<MirrorClient> client_;
};

class RodaziPanelLive : public PanelLive {
 public:
  RodaziPanelLive(std::shared_ptr<RodaziLive> live, std::weak_ptr<MirrorClient> client)
      : live_(std::move(live)), client_(std::move(client)) {}
  const std::shared_ptr<ObservationRegistrar>& registrar() const override { return live_->registrar(); }
  Phase phase() const override { return live_->phase(); }
  Mode mode() const override { return live_->mode(); }
  float level() const override { return live_->level(); }
  bool isHolding() const override { return live_->isHolding(); }
  std::string heardLive() const override { return live_->heardLive(); }
  void beginHold() override {
    if (auto c = client_.lock()) live_->beginHold(c);
  }
  std::string endHold() override { return live_->endHold(); }
  void cancelHold() override { live_->cancelHold(); }
  void placeHeldLine(bool force) override { live_->placeHeldLine(force); }
  void start(Mode mode) override {
    if (auto c = client_.lock()) live_->start(c, mode);
  }
  void stop() override { live_->stop(); }

 private:
  std::shared_ptr<RodaziLive> live_;
  std::weak_ptr<MirrorClient> client_;
};

}  // namespace

std::shared_ptr<PanelClient> panelClient(std::shared_ptr<MirrorClient> client) {
  return std::make_shared<MirrorPanelClient>(std::move(client));
}

PanelVoice panelVoice(std::shared_ptr<Speaker> speaker, std::shared_ptr<RodaziLive> live,
                      std::weak_ptr<MirrorClient> client) {
  return {std::move(speaker), std::make_shared<RodaziPanelLive>(std::move(live), std::move(client))};
}

}  // namespace tethra
