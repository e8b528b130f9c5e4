#pragma once
// One event of the Mac's assistant as the device reads it from "agent_event".
// The host also sends "paused" and "resumed"; the device does not read them.
#include <boost/json/object.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Assistant/AgentCard.h"
#include "TethraKit/Assistant/SharedBytes.h"

namespace tethra {

struct AgentEvent {
  enum class Kind {
    accepted, step, reply, image, question, answered, error, done, stopped, reset, takenOver,
    mode, delta, busy, thinking, said, asked, heard, spoken, card, find
  };
  static constexpr std::size_t kindCount = 21;
  static const std::array<Kind, kindCount> allKinds;
  static std::string_view rawValue(Kind k);                 // "taken_over" for takenOver
  static std::optional<Kind> kindFromRaw(std::string_view raw);  // exact, case-sensitive

  Kind kind = Kind::step;
  std::optional<std::string> text;
  std::optional<SharedBytes> image;
  std::optional<std::string> id;
  std::vector<std::string> options;
  std::optional<AgentCard> card;

  // Needs "type" "agent_event" and a known "kind"; a bad picture, option list
  // or card leaves only that field empty.
  static std::optional<AgentEvent> fromJson(const boost::json::object& message);

  friend bool operator==(const AgentEvent&, const AgentEvent&) = default;
};

}  // namespace tethra
