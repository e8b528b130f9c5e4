#include "CorvaneEngine/Terminal/TerminalProfileReader.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <cmath>

#include "CorvaneCore/JsonRead.h"
#include "platform/UserDefaults.h"

namespace corvane::TerminalProfileReader {
namespace {

std::optional<boost::json::object> profileArchive(const StoredValue* value) {
  if (value == nullptr || value->data() == nullptr) return std::nullopt;
  const auto& bytes = *value->data();
  return jr::parseObject(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::pair<std::string, double>> profileFont(const StoredValue* value) {
  auto o = profileArchive(value);
  if (!o || o->contains("color")) return std::nullopt;
  auto name = jr::text(*o, "font");
  auto size = jr::real(*o, "size");
  if (!name || name->empty() || !size || !(*size > 0)) return std::nullopt;
  return std::pair{std::string(*name), *size};
}

const StoredValue* profileLookup(const StoredDictionary& d, std::string_view key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}

std::string profileColorOr(const StoredDictionary& d, std::string_view key, std::string_view fallback) {
  auto c = color(profileLookup(d, key));
  return c ? *c : std::string(fallback);
}

constexpr std::string_view profilePaletteKeys[16] = {
    "ANSIBlackColor",       "ANSIRedColor",         "ANSIGreenColor",        "ANSIYellowColor",
    "ANSIBlueColor",        "ANSIMagentaColor",     "ANSICyanColor",         "ANSIWhiteColor",
    "ANSIBrightBlackColor", "ANSIBrightRedColor",   "ANSIBrightGreenColor",  "ANSIBrightYellowColor",
    "ANSIBrightBlueColor",  "ANSIBrightMagentaColor", "ANSIBrightCyanColor", "ANSIBrightWhiteColor"};

}  // namespace

std::optional<std::string> color(const StoredValue* value) {
  auto o = profileArchive(value);
  if (!o) return std::nullopt;
  auto space = jr::text(*o, "color");
  const auto* parts = o->if_contains("components");
  if (!space || *space != "sRGB" || parts == nullptr || !parts->is_array() || parts->as_array().size() != 4)
    return std::nullopt;
  double c[4];
  for (std::size_t i = 0; i < 4; ++i) {
    auto v = jr::real(parts->as_array()[i]);
    if (!v) return std::nullopt;
    c[i] = *v;
  }
  return TerminalProfile::hex(c[0], c[1], c[2], c[3]);
}

TerminalProfile profile(std::string_view name, const StoredDictionary& settings, std::string_view user) {
  TerminalProfile p;
  if (auto font = profileFont(profileLookup(settings, "Font"))) {
    p.fontName = font->first;
    p.fontSize = font->second;
  } else {
    p.fontName = TerminalProfile::defaultFont;
    p.fontSize = TerminalProfile::defaultFontSize;
  }
  p.foreground = profileColorOr(settings, "TextColor", TerminalProfile::defaultForeground);
  for (std::size_t i = 0; i < 16; ++i)
    p.ansi[i] = profileColorOr(settings, profilePaletteKeys[i], TerminalProfile::terminalAppANSI[i]);
  p.bold = profileColorOr(settings, "TextBoldColor", p.foreground);
  p.background = profileColorOr(settings, "BackgroundColor", TerminalProfile::defaultBackground);
  p.cursorColor = profileColorOr(settings, "CursorColor", TerminalProfile::defaultCursorColor);
  p.selection = profileColorOr(settings, "SelectionColor", TerminalProfile::defaultSelection);
  const auto* type = profileLookup(settings, "CursorType");
  p.cursor = TerminalProfile::Cursor::fromType(type ? type->integer() : std::nullopt);
  const auto* blink = profileLookup(settings, "CursorBlink");
  p.blink = blink && blink->flag().value_or(false);
  p.name = std::string(name);
  p.user = std::string(user);
  return p;
}

std::optional<TerminalProfile> current(std::string_view user, const std::shared_ptr<platform::UserDefaults>& defaults) {
  if (!defaults) return std::nullopt;
  std::string name = defaults->text("Default Window Settings").value_or(std::string(basicName));
  StoredDictionary settings;
  if (auto all = defaults->object("Window Settings")) {
    if (const auto* d = all->as<StoredDictionary>()) {
      auto it = d->find(name);
      if (it != d->end()) {
        if (const auto* own = it->second.as<StoredDictionary>()) settings = *own;
      }
    }
  }
  return profile(name, settings, user);
}

std::optional<TerminalProfile> current(std::string_view user) {
  return current(user, platform::openFileDefaults(platform::defaultsFolder(), suite));
}

StoredValue archivedColor(double red, double green, double blue, double alpha) {
  boost::json::object o{{"color", "sRGB"}, {"components", boost::json::array{red, green, blue, alpha}}};
  return StoredValue::bytes(boost::json::serialize(o));
}

StoredValue archivedFont(std::string_view postScriptName, double size) {
  boost::json::object o{{"font", postScriptName}, {"size", size}};
  return StoredValue::bytes(boost::json::serialize(o));
}

}  // namespace corvane::TerminalProfileReader
