#pragma once
// What the assistant panel and its bar use of the client session and of the
// live voice session, as narrow interfaces: the app hands in adapters over
// `MirrorClient` and `RodaziVoice`, tests hand in fakes. Both are read on the
// main strand; their registrars announce the changes the panel redraws for.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TethraKit/Client/Observed.h"
#include "TethraKit/Voice/RodaziLive.h"

namespace tethra {

struct AgentTranscript;
class MirrorClient;

// A value that its host owns, lent for reading and writing.
template <class T>
struct Binding {
  std::function<T()> get;
  std::function<void(T)> set;
};

class PanelClient {
 public:
  virtual ~PanelClient() = default;
  virtual const std::shared_ptr<ObservationRegistrar>& registrar() const = 0;
  virtual bool isConnected() const = 0;
  virtual bool hostMirroring() const = 0;
  virtual const AgentTranscript& agentTranscript() const = 0;
  // The setup's `modelProvider`; none without a setup.
  virtual std::optional<std::string> modelProvider() const = 0;
  virtual bool sayToAgent(std::string_view text) = 0;
  virtual void stopAgent(std::string_view origin) = 0;
};

class PanelLive {
 public:
  using Mode = RodaziLive::Mode;
  using Phase = RodaziLive::Phase;
  virtual ~PanelLive() = default;
  virtual const std::shared_ptr<ObservationRegistrar>& registrar() const = 0;
  virtual Phase phase() const = 0;
  virtual Mode mode() const = 0;
  virtual float level() const = 0;
  virtual bool isHolding() const = 0;
  virtual std::string heardLive() const = 0;
  virtual void beginHold() = 0;
  virtual std::string endHold() = 0;
  virtual void cancelHold() = 0;
  virtual void placeHeldLine(bool force) = 0;
  virtual void start(Mode mode) = 0;
  virtual void stop() = 0;
};

struct PanelVoice {
  std::shared_ptr<Speaker> speaker;
  std::shared_ptr<PanelLive> live;
};

// Adapters over the app's objects; the client is held weakly by the live adapter.
std::shared_ptr<PanelClient> panelClient(std::shared_ptr<MirrorClient> client);
PanelVoice panelVoice(std::shared_ptr<Speaker> speaker, std::shared_ptr<RodaziLive> live,
                      std::weak_ptr<MirrorClient> client);

}  // namespace tethra
