#pragma once
// Which device's microphone feeds the Mac. A device that asked for its
// microphone becomes live the next time it acts on the Mac; one device is live
// at a time, so a newly live device displaces the previous one; asking alone
// never starts the feed. And which input the Mac gets back when the feed ends.
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvane {

template <class ID, class Hash = std::hash<ID>>
struct MicFeedPolicy {
  struct Action {
    enum class Kind { start, stop };
    Kind kind;
    ID id;
    static Action start(ID id) { return {Kind::start, std::move(id)}; }
    static Action stop(ID id) { return {Kind::stop, std::move(id)}; }
    bool operator==(const Action&) const = default;
  };
  using Actions = std::vector<Action>;

  std::unordered_set<ID, Hash> wanting;  // microphone switched on, live or not
  std::optional<ID> live;                // feeding the Mac now

  bool accepts(const ID& id) const { return live && *live == id; }

  Actions asked(const ID& id, bool on) {
    if (on) {
      wanting.insert(id);
      return {};
    }
    wanting.erase(id);
    return released(id);
  }

  Actions acted(const ID& id) {
    if (!wanting.contains(id) || accepts(id)) return {};
    auto previous = std::exchange(live, id);
    Actions out;
    if (previous) out.push_back(Action::stop(*previous));
    out.push_back(Action::start(id));
    return out;
  }

  // The device switched its microphone off by going away: its wish is forgotten.
  Actions gone(const ID& id) { return asked(id, false); }
  // The feed stops but the wish stays: the next `acted` starts it again.
  Actions idle(const ID& id) { return released(id); }

 private:
  Actions released(const ID& id) {
    if (!accepts(id)) return {};
    live.reset();
    return {Action::stop(id)};
  }
};

namespace MicInputRestore {
// The input to give the Mac back: the remembered one, only while the current
// default is still the virtual microphone (another choice made meanwhile stays).
inline std::optional<std::string> target(const std::optional<std::string>& previousUID,
                                         const std::optional<std::string>& currentUID, const std::string& ownUID) {
  if (!currentUID || *currentUID != ownUID) return std::nullopt;
  if (!previousUID || *previousUID == ownUID) return std::nullopt;
  return previousUID;
}
}  // namespace MicInputRestore

}  // namespace corvane
