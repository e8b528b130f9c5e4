#pragma once
// The assistant's saved recipes: scripted actions on one app with typed
// arguments, published by the worker into the instance's recipes.json. The
// host reads them (to offer each to the request judges as a route), groups
// them by app for the settings panel and removes one by name when the owner
// asks; it never adds or edits one. Every call reads the file afresh.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace boost::json {
class object;
}

namespace corvane {

struct Recipe {
  struct Arg {
    std::string name;
    std::string description;
    std::string kind = "text";
    std::vector<std::string> criteria;
    std::optional<std::string> defaultValue;  // "default": an argument with one is optional
    std::string example;
    bool operator==(const Arg&) const = default;
  };

  std::string name;
  std::string app;
  std::string description;
  std::string script;
  std::vector<Arg> args;
  bool verified = false;
  bool destructive = false;
  int64_t uses = 0;
  double created = 0;
  std::optional<double> lastUsed;  // "last_used", Unix seconds
  std::string source = "rodazi";

  const std::string& id() const { return name; }
  // "send_note(to, body?)": a "?" marks an argument with a default.
  std::string signature() const;
  // Made by the owner (exact "owner"): shown as a seed.
  bool isOwners() const;

  // Missing or null keys take their defaults; a present key of the wrong type
  // makes the whole entry unreadable (nothing).
  static std::optional<Recipe> decode(const boost::json::object& o);
  boost::json::object json() const;

  bool operator==(const Recipe&) const = default;
};

struct RecipeGroup {
  std::string app;
  std::vector<Recipe> recipes;
  bool operator==(const RecipeGroup&) const = default;
};

struct RecipeCatalog {
  // Never fails: a missing, unreadable or malformed file is empty, a malformed
  // entry is left out. Sorted stably by lower-cased app, then by name.
  static std::vector<Recipe> load(const std::filesystem::path& file);
  // Groups by exact app, in the order each app first appears.
  static std::vector<RecipeGroup> grouped(const std::vector<Recipe>& recipes);

  struct Removal {
    enum class Outcome { removed, nothing, failed };
    Outcome outcome = Outcome::nothing;
    std::string failure;  // for `failed`: what went wrong, the file as it was
    bool operator==(const Removal&) const = default;
  };
  // Drops every object whose "name" is exactly `name`, keeping all else as
  // read (unknown keys, unreadable entries); rewritten atomically, pretty, keys
  // sorted. Nothing to remove (no file, not an array, no such name) leaves the
  // file untouched; a file that is not JSON is a failure.
  static Removal remove(std::string_view name, const std::filesystem::path& file);
};

}  // namespace corvane
