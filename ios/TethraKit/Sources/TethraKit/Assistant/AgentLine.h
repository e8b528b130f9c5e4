#pragma once
// One line of the device's transcript of the conversation with the assistant.
#include <boost/json/object.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Assistant/AgentCard.h"
#include "TethraKit/Assistant/SharedBytes.h"

namespace tethra {

struct AgentLine {
  enum class Role { user, rodazi, step, image, question, error, notice, card };
  static constexpr std::array<Role, 8> allRoles{Role::user,     Role::rodazi, Role::step,   Role::image,
                                                Role::question, Role::error,  Role::notice, Role::card};
  static std::string_view rawValue(Role r);
  static std::optional<Role> roleFromRaw(std::string_view raw);

  int64_t id = 0;
  Role role = Role::user;
  std::string text{};
  corvane::HostClock::WallTime at{};
  std::optional<SharedBytes> image{};
  std::optional<std::string> questionId{};
  std::vector<std::string> options{};
  std::optional<std::string> answer{};
  bool isThought = false;
  std::optional<AgentCard> card{};

  AgentLine replacingText(std::string newText) const;
  AgentLine asThought(bool flag) const;
  AgentLine withoutCardPreview() const;
  bool isOpenQuestion() const { return role == Role::question && !answer; }

  // The saved form: instants as seconds since 2001, bytes as Base64, the card in its stored form.
  boost::json::object storedJson() const;
  // Needs "id", "role", "text" and "at"; nothing on any malformed value.
  static std::optional<AgentLine> fromStored(const boost::json::object& o);

  friend bool operator==(const AgentLine&, const AgentLine&) = default;
};

}  // namespace tethra
