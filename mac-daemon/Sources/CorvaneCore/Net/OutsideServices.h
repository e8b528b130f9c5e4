#pragma once
// Where the host's outside services live: the product's cloud service, the
// skill judge, the skills registry (and the name the owner knows it by), the
// audit service and the public skills index, plus one more certificate
// authority to trust. The defaults lie under ".invalid", so nothing outside
// is reached until the package's info file names the real addresses.
#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct OutsideServices {
  std::string cloud = "https://cloud.vorn.invalid";
  std::string judge = "https://judge.vorn.invalid";
  std::string registry = "https://registry.vorn.invalid";
  std::string audit = "https://audit.vorn.invalid";
  std::string skillsIndex = "https://skills.vorn.invalid";
  std::string registryName = "the skills registry";
  std::optional<std::string> extraAuthorityFile;  // PEM file

  // The info file's keys.
  static constexpr std::string_view cloudKey = "VornCloudURL";
  static constexpr std::string_view judgeKey = "VornJudgeURL";
  static constexpr std::string_view registryKey = "VornRegistryURL";
  static constexpr std::string_view auditKey = "VornAuditURL";
  static constexpr std::string_view skillsIndexKey = "VornSkillsIndexURL";
  static constexpr std::string_view registryNameKey = "VornRegistryName";
  static constexpr std::string_view extraAuthorityKey = "VornExtraAuthorityFile";

  // These settings with the info file's values laid over them: an address is
  // taken only when it is an "https" URL with a host; a name when not blank.
  OutsideServices overriddenBy(const boost::json::object& info) const;

  // The settings of this process: the defaults until `install` (at launch).
  static OutsideServices current();
  static void install(OutsideServices services);

  bool operator==(const OutsideServices&) const = default;
};

// Whether the text is an absolute "https" URL with a host.
bool isHttpsURL(std::string_view text);

}  // namespace corvane
