#include "CorvaneCore/Services/PowerProbe.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "CorvaneCore/Files.h"

namespace vorn::PowerProbe {

namespace fs = std::filesystem;
using corvane::LidThermal;

namespace {

std::optional<std::string> word(const fs::path& file) {
  auto text = corvane::Files::read(file, 4096);
  if (!text) return std::nullopt;
  auto end = text->find_last_not_of(" \t\r\n");
  text->resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::optional<int64_t> number(const fs::path& file) {
  auto text = word(file);
  if (!text || text->empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// The entries of a folder in name order (the kernel lists them in no fixed order).
std::optional<std::vector<fs::path>> entries(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> out;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  if (ec) return std::nullopt;
  std::sort(out.begin(), out.end());
  return out;
}

fs::path supplies(const fs::path& root) { return root / "sys/class/power_supply"; }

// The machine's own battery: a battery supply that powers the system, not one inside a device
// attached to it (a wireless mouse or keyboard, a game controller), which the kernel lists with
// the scope "Device".
bool machineBattery(const fs::path& supply) {
  return word(supply / "type") == "Battery" && word(supply / "scope") != "Device";
}

}  // namespace

std::optional<std::string> providingSource(const fs::path& root) {
  auto all = entries(supplies(root));
  if (!all) return std::nullopt;
  bool battery = false;
  for (const auto& supply : *all) {
    auto type = word(supply / "type");
    if (type == "Mains" && number(supply / "online") == 1) return std::string(corvane::LidAwake::acPower);
    if (machineBattery(supply)) battery = true;
  }
  // Without any battery the machine runs from the wall whatever its supplies say.
  return battery ? std::string("Battery Power") : std::string(corvane::LidAwake::acPower);
}

bool onBattery(const fs::path& root) { return corvane::LidAwake::onBattery(providingSource(root)); }

std::optional<int64_t> batteryPercent(const fs::path& root) {
  auto all = entries(supplies(root));
  if (!all) return std::nullopt;
  for (const auto& supply : *all) {
    if (!machineBattery(supply)) continue;
    if (auto capacity = number(supply / "capacity"); capacity && *capacity >= 0 && *capacity <= 100) return capacity;
    for (auto [now, full] : {std::pair{"charge_now", "charge_full"}, std::pair{"energy_now", "energy_full"}}) {
      auto current = number(supply / now), max = number(supply / full);
      if (current && max && *max > 0 && *current >= 0) return std::min<int64_t>(*current * 100 / *max, 100);
    }
  }
  return std::nullopt;
}

std::optional<LidThermal> thermalReading(const fs::path& root) {
  auto zones = entries(root / "sys/class/thermal");
  if (!zones) return std::nullopt;
  std::optional<LidThermal> worst;
  auto raise = [&](LidThermal t) {
    if (!worst || int(t) > int(*worst)) worst = t;
  };
  for (const auto& zone : *zones) {
    if (zone.filename().string().rfind("thermal_zone", 0) != 0) continue;
    auto temp = number(zone / "temp");
    if (!temp) continue;
    raise(LidThermal::nominal);
    for (int trip = 0; trip < 32; ++trip) {
      auto type = word(zone / ("trip_point_" + std::to_string(trip) + "_type"));
      if (!type) break;
      auto at = number(zone / ("trip_point_" + std::to_string(trip) + "_temp"));
      if (!at || *at <= 0 || *temp < *at) continue;
      if (*type == "critical") raise(LidThermal::critical);
      if (*type == "hot") raise(LidThermal::serious);
      if (*type == "passive") raise(LidThermal::fair);
    }
  }
  return worst;
}

LidThermal thermal(const fs::path& root) {
  // The awake service knows no fair state: a passive trip alone stays nominal for it.
  const auto t = thermalReading(root).value_or(LidThermal::nominal);
  return t == LidThermal::fair ? LidThermal::nominal : t;
}

corvane::PowerReading reading(const fs::path& root) { return {onBattery(root), batteryPercent(root), thermal(root)}; }

}  // namespace vorn::PowerProbe
