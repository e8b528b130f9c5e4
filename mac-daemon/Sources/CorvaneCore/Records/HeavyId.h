#pragma once
// Content ids of the heavy, rarely changing payloads (wallpaper, desk,
// assistant history): a viewer echoes the ids it holds and the host skips or
// shortens what it already has. An id is the first 16 lower-case hex digits of
// the SHA-256 of the payload's bytes; for objects, of their canonical (sorted,
// compact) JSON text without "id". The encoder uses the same canonical form,
// so an id in a message always equals the one computed here.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "CorvaneCore/Records/DeskInfo.h"

namespace corvane {

namespace HeavyId {
std::string ofText(std::string_view text);
// Nothing when the object cannot be written as JSON (a number that is not finite).
std::optional<std::string> of(const boost::json::object& fields);
boost::json::object deskFields(const DeskInfo& info);
std::optional<std::string> desk(const DeskInfo& info);
// `history` is the object written by the assistant history's own writer.
boost::json::object historyFields(const boost::json::object& history, const std::optional<std::string>& mode,
                                  const std::optional<std::string>& freeUntil);
// The same, taking the history's object over instead of copying it (a full history holds megabytes of pictures).
boost::json::object historyFields(boost::json::object&& history, const std::optional<std::string>& mode,
                                  const std::optional<std::string>& freeUntil);
std::optional<std::string> history(const boost::json::object& history, const std::optional<std::string>& mode,
                                   const std::optional<std::string>& freeUntil);
}  // namespace HeavyId

struct HeavyHave {
  std::optional<std::string> wallpaper;
  std::optional<std::string> history;

  bool operator==(const HeavyHave&) const = default;

  struct FullIfDifferent {
    std::string id;
    bool operator==(const FullIfDifferent&) const = default;
  };
  struct PreviewThenFull {
    bool operator==(const PreviewThenFull&) const = default;
  };
  using WallpaperPlan = std::variant<FullIfDifferent, PreviewThenFull>;

  // Never fails: anything but an object holds nothing; keys that are not text are absent.
  static HeavyHave decode(const boost::json::value* v);
  boost::json::object json() const;

  WallpaperPlan wallpaperPlan() const;
  bool needsWallpaper(std::string_view current) const;
  HeavyHave having(std::optional<std::string> wallpaper, std::optional<std::string> history) const;
};

}  // namespace corvane
