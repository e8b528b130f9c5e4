#pragma once
// The toggles and music cards: frozen forms drawn from the card's own payload
// and the line's time, and live forms over the Mac's control-center state,
// which hold the client's control feed while they are on screen. Main strand
// only. The widgets draw these values; `tethra agent card` prints them.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Observed.h"
#include "TethraKit/Assistant/AgentCard.h"
#include "TethraKit/Client/MacDesktopRecords.h"
#include "TethraKit/Client/PendingToggles.h"

namespace tethra {

class MirrorClient;

// One switch of the toggles card as drawn.
struct AgentTogglePill {
  using Key = PendingToggles::Key;
  Key key = Key::wifi;
  bool on = false;
  bool tappable = false;  // a pill without an action is drawn disabled

  static std::string_view name(Key key);
  // "wifi" / "wifi.slash", the Bluetooth rune, the half-filled circle.
  std::string_view symbol() const;
  std::string_view stateText() const { return on ? "On" : "Off"; }
  // The name, ", " and "on" or "off".
  std::string accessibilityLabel() const;
  friend bool operator==(const AgentTogglePill&, const AgentTogglePill&) = default;
};
using AgentTogglePills = std::array<AgentTogglePill, 3>;

// "As of " and the line's time, hour and minute.
std::string agentAsOf(corvane::HostClock::WallTime at);
// The pills as lines ("Wi-Fi: on") for the command line.
std::string agentPillsText(const AgentTogglePills& pills);

// The card's own values with its line's time; never tappable.
struct AgentTogglesSnapshot {
  AgentCard card;
  corvane::HostClock::WallTime at{};

  static bool cardValue(const AgentCard& card, PendingToggles::Key key);
  AgentTogglePills pills() const;
  std::string plainText() const;
};

// The live toggles card. The values the owner has switched and the Mac has not
// confirmed live in storage the card shares with each tap's re-check, so a
// re-check started before the card leaves still runs to its end.
class AgentLiveToggles {
 public:
  using Key = PendingToggles::Key;
  AgentLiveToggles(AgentCard card, std::shared_ptr<MirrorClient> client);
  ~AgentLiveToggles();
  AgentLiveToggles(const AgentLiveToggles&) = delete;
  AgentLiveToggles& operator=(const AgentLiveToggles&) = delete;

  // Coming on screen holds the control feed and starts watching the Mac's
  // state; leaving gives both back. Each pairs with the other exactly once.
  void appear();
  void disappear();
  bool onScreen() const { return onScreen_; }

  // The Mac's value when a state is held, else the card's.
  bool actual(Key key) const;
  // The pending value when there is one, else `actual`.
  bool shown(Key key) const;
  // With a state held, and for a radio only while the Mac reports it available.
  bool tappable(Key key) const;
  // Flips the shown value: pending at once, the command out at once, a re-check after 3.1 s.
  void toggle(Key key);

  AgentTogglePills pills() const;
  const PendingToggles& pending() const { return shared_->pending; }
  std::string plainText() const;

  // Told after the shown values may have changed (a tap, a report, a re-check).
  void setOnChange(std::function<void()> onChange) { shared_->onChange = std::move(onChange); }

 private:
  struct Shared {
    PendingToggles pending;
    std::function<void()> onChange;
    void set(PendingToggles next);
  };
  void stateChanged();

  AgentCard card_;
  std::shared_ptr<MirrorClient> client_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  corvane::ObservationRegistrar::Observation watch_;
  bool onScreen_ = false;
};

// The music card's row.
struct AgentMusicRow {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  KitImage artwork;
  std::optional<std::string> footnote;

  static constexpr std::string_view notPlaying = "Not Playing";
  std::string_view titleText() const { return title ? std::string_view(*title) : notPlaying; }
  // Only a present, non-empty artist shows a line.
  bool showsArtist() const { return artist && !artist->empty(); }
  std::string accessibilityText() const;
  std::string plainText() const;
};

struct AgentWidgetText {
  // "Was playing at " or "Paused at " and the time, hour and minute.
  static std::string musicFootnote(const std::optional<AgentCard::Music>& music, corvane::HostClock::WallTime at);
};

struct AgentMusicSnapshot {
  AgentCard card;
  corvane::HostClock::WallTime at{};
  AgentMusicRow row() const;
  std::string plainText() const { return row().plainText(); }
};

// One transport button of the live music card; never disabled.
struct AgentMusicButton {
  enum class Which { previous, playPause, next };
  Which which = Which::playPause;
  std::string_view symbol;
  std::string_view label;
  double size = 18;
  ControlCommand command;
  static ControlCommand commandFor(Which which);
};

class AgentLiveMusic {
 public:
  using Which = AgentMusicButton::Which;
  AgentLiveMusic(AgentCard card, std::shared_ptr<MirrorClient> client);
  ~AgentLiveMusic();
  AgentLiveMusic(const AgentLiveMusic&) = delete;
  AgentLiveMusic& operator=(const AgentLiveMusic&) = delete;

  void appear();
  void disappear();
  bool onScreen() const { return onScreen_; }

  AgentMusicRow row() const;
  // The Mac player's when a state is held, else the card's.
  bool playing() const;
  std::array<AgentMusicButton, 3> buttons() const;
  // The same over a given state (none: the card's own values), for a view away from the client's strand.
  static AgentMusicRow rowOf(const AgentCard& card, const std::optional<ControlCenterState>& state);
  static bool playingOf(const AgentCard& card, const std::optional<ControlCenterState>& state);
  static std::array<AgentMusicButton, 3> buttonsFor(bool playing);
  // Sends the button's command at once; what shows waits for the Mac's next report.
  void press(Which which);
  std::string plainText() const;

  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 private:
  AgentCard card_;
  std::shared_ptr<MirrorClient> client_;
  std::function<void()> onChange_;
  corvane::ObservationRegistrar::Observation watch_;
  bool onScreen_ = false;
};

}  // namespace tethra
