#pragma once
// An outside skill as text files, named by a hash of exactly its content. The
// limits bound what one skill may make the host hold and hash.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct SkillFile {
  std::string path;  // "/" between folders, as the registry gives it; not validated here
  std::string contents;

  static std::optional<SkillFile> from(const boost::json::value& v);
  boost::json::object json() const;
  bool operator==(const SkillFile&) const = default;
};

struct SkillPackage {
  std::vector<SkillFile> files;  // in the given order, duplicates kept
  std::string hash;              // 64 lower-case hex digits

  static constexpr std::size_t largestFileCount = 200;
  static constexpr std::size_t largestSize = 500'000;       // bytes of contents, paths not counted
  static constexpr std::size_t largestDocument = 1'000'000;  // bytes of JSON `decode` reads

  SkillPackage() = default;
  // Any files, without limits.
  explicit SkillPackage(std::vector<SkillFile> files);
  // 1 to `largestFileCount` files of at most `largestSize` content bytes in all; otherwise nothing.
  static std::optional<SkillPackage> checked(std::vector<SkillFile> files);
  // A package document {"files": [{"path", "contents"}...]}; nothing when it breaks a limit or a rule.
  static std::optional<SkillPackage> decode(std::string_view data);
  // SHA-256 over the files sorted stably by canonical path, each as the 8-byte
  // little-endian length and bytes of its path, then of its contents.
  static std::string digest(const std::vector<SkillFile>& files);

  bool operator==(const SkillPackage&) const = default;
};

}  // namespace corvane
