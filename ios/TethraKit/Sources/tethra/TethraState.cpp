#include "TethraState.h"

#include <boost/json.hpp>

#include <unistd.h>

#include <fstream>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Macs/LocalMacs.h"

namespace tethra::cli {

namespace json = boost::json;

TethraState::TethraState(std::shared_ptr<platform::UserDefaults> defaults, std::shared_ptr<platform::SecretStore> secrets)
    : defaults_(std::move(defaults)), secrets_(std::move(secrets)) {}

std::optional<TethraState> TethraState::openUnderHome(std::string& error) {
  auto defaults = platform::openFileDefaults(platform::defaultsFolder(), domain);
  auto secrets = platform::openFileSecretStore(platform::secretsFolder());
  if (!defaults || !secrets) {
    error = "cannot open the device's storage under HOME";
    return std::nullopt;
  }
  return TethraState(std::move(defaults), std::move(secrets));
}

std::string TethraState::newId() { return corvane::Hex::encode(corvane::Crypto::randomBytes(8)); }

std::vector<MacEntry> TethraState::olderMacs() const {
  std::vector<MacEntry> out;
  auto text = defaults_->text(olderMacsKey);
  if (!text) return out;
  boost::system::error_code ec;
  auto parsed = json::parse(*text, ec);
  if (ec || !parsed.is_array()) return out;
  for (const auto& v : parsed.get_array()) {
    if (!v.is_object()) continue;
    const auto& o = v.get_object();
    auto str = [&](std::string_view k) -> std::optional<std::string> {
      auto it = o.find(k);
      if (it == o.end() || !it->value().is_string()) return std::nullopt;
      return std::string(it->value().get_string());
    };
    auto id = str("id");
    auto host = str("host");
    auto port = o.if_contains("port");
    if (!id || !host || !port || !port->is_int64()) continue;
    std::vector<std::string> hosts;
    if (auto list = o.if_contains("hosts"); list && list->is_array())
      for (const auto& h : list->get_array())
        if (h.is_string()) hosts.emplace_back(h.get_string());
    std::optional<IrohRoute> route;
    if (auto stored = secrets_->secret(routeService, *id)) {
      boost::system::error_code routeError;
      auto read = json::parse(*stored, routeError);
      if (!routeError) route = IrohRoute::fromStored(read);
    }
    // The secrets of the older list were kept under its own ids.
    MacEntry mac(MacUuid::random(), *host, port->get_int64(), secrets_->secret(tokenService, *id).value_or(""),
                 str("name"), hosts, false, StreamQuality::automatic, StreamLimits::standard, str("fingerprint"),
                 route);
    if (auto link = o.if_contains("addedByLink"); link && link->is_bool()) mac.addedByLink = link->get_bool();
    out.push_back(std::move(mac));
  }
  return out;
}

std::vector<MacEntry> TethraState::macs() {
  if (!defaults_->object(MacStore::listKey) && defaults_->object(olderMacsKey)) {
    auto older = olderMacs();
    if (!older.empty())
      if (auto error = save(older)) return older;
  }
  auto list = MacStore::load(*defaults_);
  bool tokenInList = false;
  for (auto& mac : list) {
    // A record that came with its token in the list (the single connection
    // setting of earlier versions, taken in by the load) keeps it, and the
    // token moves to the secret store below.
    auto kept = secrets_->secret(tokenService, mac.id);
    if (!kept && !mac.token.empty()) tokenInList = true;
    else mac.token = kept.value_or("");
    mac.iroh.reset();
    if (auto route = secrets_->secret(routeService, mac.id)) {
      boost::system::error_code routeError;
      auto stored = json::parse(*route, routeError);
      if (!routeError) mac.iroh = IrohRoute::fromStored(stored);
    }
  }
  if (tokenInList)
    if (auto error = save(list)) ViewerLog::log("pareamento antigo · o token não foi para o cofre: " + *error);
  return list;
}

std::optional<std::string> TethraState::save(const std::vector<MacEntry>& macs) {
  std::vector<MacEntry> kept;
  kept.reserve(macs.size());
  for (const auto& m : macs) {
    if (secrets_->write(tokenService, m.id, m.token) != platform::SecretStore::success)
      return std::string("cannot keep the pairing token in the secret store");
    if (m.iroh)
      if (auto error = saveRoute(m.id, *m.iroh)) return error;
    // The token and the route's relay tokens stay in the secret store only;
    // `tunnelAuth` keeps what the route told of the proof scheme.
    MacEntry stored = m.announcing(m.iroh ? m.iroh->auth : std::nullopt);
    stored.token.clear();
    stored.iroh.reset();
    kept.push_back(std::move(stored));
  }
  return MacStore::save(*defaults_, kept);
}

std::optional<std::string> TethraState::activeId() const { return MacStore::activeId(*defaults_); }

void TethraState::setActive(const std::optional<std::string>& id) { MacStore::setActive(*defaults_, id); }

std::optional<MacEntry> TethraState::activeMac() {
  auto list = macs();
  auto id = LocalMacFilter::activeId(activeId(), list);
  for (auto& m : list)
    if (id && m.id == *id) return m;
  return std::nullopt;
}

std::optional<std::string> TethraState::saveRoute(const std::string& macId, const IrohRoute& route) {
  if (secrets_->write(routeService, macId, json::serialize(route.json())) != platform::SecretStore::success)
    return std::string("cannot keep the Mac's tunnel route in the secret store");
  return std::nullopt;
}

std::optional<std::string> TethraState::deviceId() {
  if (auto stored = defaults_->text(deviceIdKey); stored && !stored->empty()) return stored;
  auto made = newId() + newId();
  if (defaults_->set(deviceIdKey, platform::StoredValue(made))) return std::nullopt;
  return made;
}

namespace {
std::string frontTabKey(const std::string& macId) { return "tethra.frontTab." + macId; }
}  // namespace

namespace {
std::string viewsKey(const std::string& macId) { return "tethra.views." + macId; }

// Whether the process is a running `tethra view` window (tethra-view), not
// one that ended or another program that took its number since.
bool viewRuns(const std::string& pid) {
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return false;
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string name;
  std::getline(comm, name);
  return name == "tethra-view";
}
}  // namespace


std::optional<TethraState::FrontTab> TethraState::frontTab(const std::string& macId) const {
  if (macId.empty()) return std::nullopt;
  // While a view runs, the tab it shows is the one in front for this device.
  if (const auto shown = viewShowing(macId, std::nullopt)) return shown->tab;
  const auto stored = defaults_->object(frontTabKey(macId));
  const auto* fields = stored ? stored->as<platform::StoredDictionary>() : nullptr;
  if (!fields) return std::nullopt;
  auto field = [&](const char* name) -> std::optional<int64_t> {
    auto it = fields->find(name);
    return it == fields->end() ? std::nullopt : it->second.integer();
  };
  const auto tab = field("tab"), window = field("window");
  if (!tab || !window || *tab < 0) return std::nullopt;
  return FrontTab{*tab, *window};
}

void TethraState::setFrontTab(const std::string& macId, const FrontTab& front) {
  if (macId.empty()) return;
  // Only a convenience: a value that cannot be kept leaves the Mac's own choice next time.
  if (front.tab >= 0)
    (void)defaults_->set(frontTabKey(macId),
                         platform::StoredValue(platform::StoredDictionary{{"tab", front.tab}, {"window", front.window}}));
  else
    (void)defaults_->remove(frontTabKey(macId));
}

void TethraState::setViewShows(const std::string& macId, const std::optional<ViewShows>& shown) {
  if (macId.empty()) return;
  const auto stored = defaults_->object(viewsKey(macId));
  const auto* before = stored ? stored->as<platform::StoredDictionary>() : nullptr;
  platform::StoredDictionary views;
  if (before)
    for (const auto& [pid, view] : *before)
      if (viewRuns(pid)) views.insert_or_assign(pid, view);
  const auto own = std::to_string(::getpid());
  if (shown)
    views.insert_or_assign(own, platform::StoredValue(platform::StoredDictionary{{"tab", shown->tab.tab},
                                                                                 {"window", shown->tab.window},
                                                                                 {"width", shown->width},
                                                                                 {"height", shown->height}}));
  else
    views.erase(own);
  // Only a courtesy to the commands: a record that cannot be kept lets them fit the tab as a phone.
  if (views.empty()) (void)defaults_->remove(viewsKey(macId));
  else (void)defaults_->set(viewsKey(macId), platform::StoredValue(std::move(views)));
}

std::optional<TethraState::ViewShows> TethraState::viewShowing(const std::string& macId,
                                                                const std::optional<FrontTab>& front) const {
  if (macId.empty()) return std::nullopt;
  const auto stored = defaults_->object(viewsKey(macId));
  const auto* views = stored ? stored->as<platform::StoredDictionary>() : nullptr;
  if (!views) return std::nullopt;
  for (const auto& [pid, view] : *views) {
    const auto* fields = view.as<platform::StoredDictionary>();
    if (!fields || !viewRuns(pid)) continue;
    auto field = [&](const char* name) -> int64_t {
      auto it = fields->find(name);
      return it == fields->end() ? -1 : it->second.integer().value_or(-1);
    };
    const ViewShows shown{FrontTab{field("tab"), field("window")}, field("width"), field("height")};
    if (shown.tab.tab < 0 || shown.width <= 0 || shown.height <= 0) continue;
    if (!front || (shown.tab.tab == front->tab && shown.tab.window == front->window)) return shown;
  }
  return std::nullopt;
}

std::optional<std::array<uint8_t, 32>> TethraState::deviceKey() {
  if (auto stored = secrets_->secret(keyService, "ed25519")) {
    auto bytes = corvane::Hex::decode(*stored);
    if (bytes && bytes->size() == 32) {
      std::array<uint8_t, 32> key{};
      std::copy(bytes->begin(), bytes->end(), key.begin());
      return key;
    }
  }
  auto pair = corvane::Crypto::ed25519Generate();
  if (secrets_->write(keyService, "ed25519", corvane::Hex::encode(pair.privateKey)) != platform::SecretStore::success)
    return std::nullopt;
  return pair.privateKey;
}

}  // namespace tethra::cli
