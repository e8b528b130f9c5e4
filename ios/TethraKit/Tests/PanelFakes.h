#pragma once
// Fakes of the assistant panel's client session and live voice session, for
// the panel model's tests and the drawn panel's: observable fields a test
// sets, and a record of every call the panel makes.
#include <string>
#include <vector>

#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Panel/PanelModel.h"
#include "TethraKit/Panel/PanelPorts.h"
#include "TethraKit/Voice/VoiceText.h"

namespace tethra::panelfakes {

using Phase = PanelLive::Phase;
using LiveMode = PanelLive::Mode;

class FakeClient : public PanelClient {
 public:
  const std::shared_ptr<ObservationRegistrar>& registrar() const override { return reg; }
  bool isConnected() const override { return connected.get(); }
  bool hostMirroring() const override { return mirroring.get(); }
  const AgentTranscript& agentTranscript() const override { return transcript.get(); }
  std::optional<std::string> modelProvider() const override { return provider.get(); }
  bool sayToAgent(std::string_view text) override {
    said.push_back(VoiceText::trimmed(text));
    return sayAnswers;
  }
  void stopAgent(std::string_view origin) override { stops.emplace_back(origin); }

  void busy(bool question = false) {
    AgentTranscript t;
    t.isBusy = true;
    AgentLine l;
    l.id = 1;
    l.role = question ? AgentLine::Role::question : AgentLine::Role::step;
    l.text = question ? "Which file?" : "vorn_status \u00b7 Reading mail";
    t.lines = {l};
    transcript = t;
  }
  void idle() { transcript = AgentTranscript{}; }

  std::shared_ptr<ObservationRegistrar> reg = ObservationRegistrar::make();
  Observed<bool> connected{reg, "isConnected", true};
  Observed<bool> mirroring{reg, "hostMirroring", false};
  Observed<AgentTranscript> transcript{reg, "agentTranscript", AgentTranscript{}};
  Observed<std::optional<std::string>> provider{reg, "rodaziSetup", std::nullopt};
  std::vector<std::string> said, stops;
  bool sayAnswers = true;
};

class FakeLive : public PanelLive {
 public:
  const std::shared_ptr<ObservationRegistrar>& registrar() const override { return reg; }
  Phase phase() const override { return phase_.get(); }
  LiveMode mode() const override { return mode_.get(); }
  float level() const override { return level_.get(); }
  bool isHolding() const override { return holding_.get(); }
  std::string heardLive() const override { return heard_.get(); }
  void beginHold() override {
    calls.push_back("beginHold");
    holding_ = true;
    phase_ = Phase::listening;
  }
  std::string endHold() override {
    calls.push_back("endHold");
    holding_ = false;
    return "hi";
  }
  void cancelHold() override {
    calls.push_back("cancelHold");
    holding_ = false;
  }
  void placeHeldLine(bool force) override { calls.push_back(force ? "placeHeldLine(true)" : "placeHeldLine(false)"); }
  void start(LiveMode m) override {
    calls.push_back(m == LiveMode::free ? "start(free)" : "start(push)");
    mode_ = m;
    phase_ = Phase::connecting;
  }
  void stop() override {
    calls.push_back("stop");
    phase_ = Phase::idle;
  }
  void set(Phase p, LiveMode m) {
    phase_ = p;
    mode_ = m;
  }

  std::shared_ptr<ObservationRegistrar> reg = ObservationRegistrar::make();
  Observed<Phase> phase_{reg, "phase", Phase::idle};
  Observed<LiveMode> mode_{reg, "mode", LiveMode::push};
  Observed<float> level_{reg, "level", 0.0f};
  Observed<bool> holding_{reg, "isHolding", false};
  Observed<std::string> heard_{reg, "heardLive", std::string()};
  std::vector<std::string> calls;
};

// What a panel tells its host, recorded.
struct PanelReports {
  std::vector<PanelModel::Shape> shapes;
  int holdsBegan = 0;
  int pressesBegan = 0;
  int keyboardWishes = 0;
  std::vector<bool> focusReports;
  std::vector<MotionRect> frames;

  PanelModel::Callbacks callbacks() {
    PanelModel::Callbacks cb;
    cb.onShape = [this](PanelModel::Shape s) { shapes.push_back(s); };
    cb.onHoldBegan = [this] { ++holdsBegan; };
    cb.onPressBegan = [this] { ++pressesBegan; };
    cb.onFieldFocus = [this](bool f) { focusReports.push_back(f); };
    cb.onWantsKeyboard = [this] { ++keyboardWishes; };
    cb.onBarFrame = [this](MotionRect r) { frames.push_back(r); };
    return cb;
  }
};

}  // namespace tethra::panelfakes
