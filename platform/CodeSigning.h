#pragma once
// Code signatures as the host checks them: the signing team of the running
// host itself, and whether the code at a path is validly signed and meets a
// requirement (strict validation, nested code, every architecture).
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class CodeSigning {
 public:
  virtual ~CodeSigning() = default;
  // The team identifier of the running host's own signature; none when unsigned or without a team.
  virtual std::optional<std::string> ownTeam() = 0;
  // 0 when valid and meeting the requirement, else the failure's status.
  virtual int32_t checkValidity(const std::string& path, const std::string& requirement) = 0;
};

}  // namespace platform
