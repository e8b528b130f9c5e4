#pragma once
// What the engine contributes around a device's microphone on the Mac: whether
// a device has a use for its microphone (it holds a tab and its app is in
// front), the review that stops a feed that lost that use, the devices'
// microphone switch and frames, the request to install the driver, and two
// rules devices share in talking to the assistant: who holds the voice
// conversation, and that only the first answer to one of her questions counts.
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneEngine/Core/EngineCollaborators.h"
#include "CorvaneEngine/Core/EngineCore.h"

namespace corvane {

class MicDriverService;

class EngineMic : public std::enable_shared_from_this<EngineMic> {
 public:
  static constexpr std::size_t answeredKept = 64;

  struct Services {
    std::shared_ptr<MicCoordinating> mic;
    std::shared_ptr<MicDriverService> driver;
    std::function<std::set<int64_t>(ViewerId)> tabsOwned;
    std::function<std::set<ViewerId>()> background;  // connections whose device app is in the background
    std::function<std::vector<ViewerId>()> audience;  // the person's main viewers
    std::function<bool()> feedPresent;                 // the driver's feed device exists
  };

  // Routes `micEnabled` and `micInstall`, fills the gate's `micHasUse`, the
  // frames' `micData` and the departure step `mic`, and wires the coordinator
  // and the driver service. The core must outlive it.
  static std::shared_ptr<EngineMic> make(EngineCore& core, Services services);

  std::set<int64_t> tabsOwned(ViewerId viewer) const;
  bool micHasUse(ViewerId viewer) const;
  void reviewMic();
  void requestMicInstall(ViewerId from);
  void noteVoiceHolder(ViewerId viewer);
  bool isFirstAnswer(const std::string& questionId);

  bool feedPresent() const;
  bool driverBundled() const;
  // A person's main viewer just authenticated: the install under way, if any.
  void welcomeExtras(ViewerId viewer);

 private:
  EngineMic(EngineCore& core, Services services) : core_(core), services_(std::move(services)) {}
  void join();

  EngineCore& core_;
  const Services services_;
  Box<std::deque<std::string>> answeredQuestions_;
};

}  // namespace corvane
