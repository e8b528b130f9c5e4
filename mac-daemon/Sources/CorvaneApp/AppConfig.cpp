#include "CorvaneApp/AppConfig.h"

#include <boost/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <variant>

#include "CorvaneApp/NetworkInterfaces.h"
#include "CorvaneApp/TokenGenerator.h"
#include "CorvaneCore/RandomUUID.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Pairing/PairingLink.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"
#include "CorvaneEngine/Rodazi/ToolsetCatalog.h"

namespace corvane {

namespace bj = boost::json;
namespace fs = std::filesystem;

namespace {

AppConfig::Error decodingError(const fs::path& source, const std::string& what) {
  return {std::string(AppConfig::decodingDomain), 1, source.string() + ": " + what};
}
AppConfig::Error fileError(const std::string& what) { return {std::string(AppConfig::fileDomain), 1, what}; }

// A present, non-null member; null counts as absent, as the file's optional keys allow.
const bj::value* member(const bj::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return nullptr;
  return &it->value();
}

std::optional<int64_t> wholeNumber(const bj::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) {
    if (v.get_uint64() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(v.get_uint64());
  }
  if (v.is_double()) {
    double d = v.get_double();
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> finiteNumber(const bj::value& v) {
  if (!v.is_number()) return std::nullopt;
  double d = v.to_number<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// Reads the members of one object in turn; the first problem ends the decoding.
struct Reader {
  const bj::object& o;
  const fs::path& source;
  std::optional<AppConfig::Error> failure;

  void fail(std::string_view key, std::string_view what) {
    if (!failure) failure = decodingError(source, "key \"" + std::string(key) + "\" " + std::string(what));
  }
  const bj::value* required(std::string_view key) {
    const bj::value* v = member(o, key);
    if (!v) fail(key, "is missing");
    return v;
  }
  std::optional<std::string> text(const bj::value* v, std::string_view key) {
    if (!v) return std::nullopt;
    if (!v->is_string()) return fail(key, "is not text"), std::nullopt;
    return std::string(v->get_string());
  }
  std::optional<int64_t> integer(const bj::value* v, std::string_view key) {
    if (!v) return std::nullopt;
    auto n = wholeNumber(*v);
    if (!n) fail(key, "is not an integer");
    return n;
  }
  std::optional<double> number(const bj::value* v, std::string_view key) {
    if (!v) return std::nullopt;
    auto n = finiteNumber(*v);
    if (!n) fail(key, "is not a number");
    return n;
  }
  std::optional<bool> flag(const bj::value* v, std::string_view key) {
    if (!v) return std::nullopt;
    if (!v->is_bool()) return fail(key, "is not true or false"), std::nullopt;
    return v->get_bool();
  }
  std::optional<std::vector<std::string>> textList(const bj::value* v, std::string_view key) {
    if (!v) return std::nullopt;
    if (!v->is_array()) return fail(key, "is not a list of texts"), std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : v->get_array()) {
      if (!e.is_string()) return fail(key, "is not a list of texts"), std::nullopt;
      out.emplace_back(e.get_string());
    }
    return out;
  }
  std::optional<std::map<std::string, std::string>> textMap(const bj::value* v, std::string_view key) {
    if (!v) return std::nullopt;
    if (!v->is_object()) return fail(key, "is not an object of texts"), std::nullopt;
    std::map<std::string, std::string> out;
    for (const auto& [k, e] : v->get_object()) {
      if (!e.is_string()) return fail(key, "is not an object of texts"), std::nullopt;
      out.emplace(std::string(k), std::string(e.get_string()));
    }
    return out;
  }
};

std::string numberText(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc{} ? std::string(buf, end) : std::string("0");
}

// The file's bytes; nothing for a file that does not exist; an error for one
// that exists but cannot be read (it is then never replaced by fresh defaults).
using ReadOutcome = std::variant<std::monostate, std::string, AppConfig::Error>;
ReadOutcome readIfPresent(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::monostate{};
  if (auto bytes = Files::read(path)) return *bytes;
  return fileError("cannot read " + path.string());
}

}  // namespace

fs::path AppConfig::fileURL() { return Paths::applicationSupport() / fileName; }
fs::path AppConfig::legacyFileURL() {
  return Paths::applicationSupport().parent_path() / legacyFolderName / fileName;
}
fs::path AppConfig::cloudTokenBootstrapFile() { return Paths::applicationSupport() / cloudTokenBootstrapName; }
fs::path AppConfig::agentModeFile() { return Paths::applicationSupport() / agentModeName; }

std::string AppConfig::newMacId() { return randomUUID(); }

AppConfig AppConfig::fresh() {
  AppConfig c;
  c.token = TokenGenerator::make();
  c.host = std::string(autoHost);
  c.bitrate = defaultBitrate;
  c.macId = newMacId();
  return c;
}

AppConfig::Loaded AppConfig::decode(std::string_view bytes, const fs::path& source) {
  bj::error_code ec;
  bj::value root = bj::parse(bytes, ec);
  if (ec || !root.is_object()) return decodingError(source, "is not one JSON object");
  Reader r{root.get_object(), source, std::nullopt};
  AppConfig c;
  auto token = r.text(r.required("token"), "token");
  auto host = r.text(r.required("host"), "host");
  auto port = r.integer(r.required("port"), "port");
  auto fps = r.integer(r.required("fps"), "fps");
  auto width = r.integer(r.required("width"), "width");
  auto quality = r.number(r.required("quality"), "quality");
  c.bitrate = r.integer(member(r.o, "bitrate"), "bitrate");
  c.macId = r.text(member(r.o, "macId"), "macId");
  c.agentCommand = r.text(member(r.o, "agentCommand"), "agentCommand");
  c.tls = r.flag(member(r.o, "tls"), "tls");
  c.agentToolsets = r.textList(member(r.o, "agentToolsets"), "agentToolsets");
  c.scriptPolicies = r.textMap(member(r.o, "scriptPolicies"), "scriptPolicies");
  if (r.failure) return *r.failure;
  c.token = std::move(*token);
  c.host = std::move(*host);
  c.port = *port;
  c.fps = *fps;
  c.width = *width;
  c.quality = *quality;
  return c;
}

std::optional<std::string> AppConfig::encoded() const {
  if (!std::isfinite(quality)) return std::nullopt;
  // Numbers are written by hand so that 0.6 stays "0.6" for anyone reading the file.
  auto text = [](std::string_view s) { return bj::serialize(bj::value(s)); };
  std::string out = "{\"token\":" + text(token) + ",\"host\":" + text(host) + ",\"port\":" + std::to_string(port) +
                    ",\"fps\":" + std::to_string(fps) + ",\"width\":" + std::to_string(width) +
                    ",\"quality\":" + numberText(quality);
  if (bitrate) out += ",\"bitrate\":" + std::to_string(*bitrate);
  if (macId) out += ",\"macId\":" + text(*macId);
  if (agentCommand) out += ",\"agentCommand\":" + text(*agentCommand);
  if (tls) out += std::string(",\"tls\":") + (*tls ? "true" : "false");
  if (agentToolsets) {
    bj::array a;
    for (const auto& t : *agentToolsets) a.emplace_back(t);
    out += ",\"agentToolsets\":" + bj::serialize(a);
  }
  if (scriptPolicies) {
    bj::object o;
    for (const auto& [k, v] : *scriptPolicies) o[k] = v;
    out += ",\"scriptPolicies\":" + bj::serialize(o);
  }
  out += "}";
  return out;
}

std::optional<AppConfig::Error> AppConfig::save() const {
  auto bytes = encoded();
  if (!bytes) return fileError("cannot encode the configuration: quality is not a finite number");
  const fs::path target = fileURL();
  if (!Files::ensureFolder(target.parent_path())) return fileError("cannot create folder " + target.parent_path().string());
  if (auto err = Files::writeAtomically(target, *bytes, Files::Access::ownerOnly)) return fileError(*err);
  // The temporary file was created 0600; make sure of it after the rename too.
  std::error_code ec;
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  if (ec) return fileError("cannot set the permissions of " + target.string() + ": " + ec.message());
  return std::nullopt;
}

AppConfig AppConfig::ensuringMacId(const Log& log) const {
  if (macId) return *this;
  AppConfig next = *this;
  next.macId = newMacId();
  if (auto err = next.save()) {
    if (log)
      log("macId não gravou em " + fileURL().string() + ": " + err->description +
          " · nada vai ao iCloud até persistir");
    return *this;
  }
  return next;
}

AppConfig AppConfig::upgradingFps(const Log& log) const {
  if (fps != legacyFps) return *this;
  AppConfig next = *this;
  next.fps = defaultFps;
  if (auto err = next.save()) {
    if (log)
      log("fps " + std::to_string(legacyFps) + " \u2192 " + std::to_string(defaultFps) + " não gravou em " +
          fileURL().string() + ": " + err->description);
    return *this;
  }
  if (log)
    log("fps " + std::to_string(legacyFps) + " gravado pelo default antigo · agora " + std::to_string(defaultFps) +
        ", o aparelho decide o teto");
  return next;
}

AppConfig::Loaded AppConfig::load(const Environment& env, const Log& log) {
  if (env.contains("CORVANE_TOKEN")) {
    auto fromEnv = DaemonConfig::from(env);
    if (auto* e = std::get_if<DaemonConfig::ConfigError>(&fromEnv))
      return Error{std::string(environmentDomain), static_cast<int64_t>(*e), std::string(DaemonConfig::name(*e))};
    const auto& d = std::get<DaemonConfig>(fromEnv);
    AppConfig c;
    c.token = d.token;
    c.host = d.host;
    c.port = d.port;
    c.fps = d.fps;
    c.width = d.width;
    c.quality = d.jpegQuality;
    c.bitrate = d.bitrate;
    return c;
  }

  const fs::path current = fileURL();
  auto read = readIfPresent(current);
  if (auto* e = std::get_if<Error>(&read)) return *e;
  if (auto* bytes = std::get_if<std::string>(&read)) {
    auto decoded = decode(*bytes, current);
    if (!decoded) return decoded;
    return decoded.value().ensuringMacId(log).upgradingFps(log);
  }

  const fs::path legacy = legacyFileURL();
  auto legacyRead = readIfPresent(legacy);
  if (auto* e = std::get_if<Error>(&legacyRead)) return *e;
  if (auto* bytes = std::get_if<std::string>(&legacyRead)) {
    auto decoded = decode(*bytes, legacy);
    if (!decoded) return decoded;
    AppConfig migrated = decoded.value().ensuringMacId(log).upgradingFps(log);
    if (auto err = migrated.save()) {
      if (log) log("config migrada não gravou em " + current.string() + ": " + err->description);
    }
    return migrated;
  }

  AppConfig c = fresh();
  if (auto err = c.save()) return *err;
  return c;
}

std::optional<std::string> AppConfig::repairAccess(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::symlink_status(file, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  const auto others = fs::perms::group_all | fs::perms::others_all;
  if ((status.permissions() & others) == fs::perms::none) return std::nullopt;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.permissions() & fs::perms::mask));
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  if (ec)
    return std::string(fileName) + " legível por outros (modo " + mode + ") · não consegui corrigir: " + ec.message();
  return std::string(fileName) + " legível por outros (modo " + mode + ") · corrigido para 0600";
}

DaemonConfig AppConfig::daemonConfig() const {
  return DaemonConfig(token, listensEverywhere() ? std::string(PairingAddresses::anyInterface) : host, port, fps,
                      width, quality, bitrate.value_or(defaultBitrate), agentCommand, agentPointerApproachMs,
                      agentHoldMinutes);
}

std::vector<std::string> AppConfig::advertisedHosts(std::optional<std::string> tailscale,
                                                    const std::vector<std::string>& lan,
                                                    std::optional<std::string> bonjourHost) const {
  if (!listensEverywhere()) return {host};
  auto ordered = PairingAddresses::ordered(tailscale, lan, bonjourHost);
  // With no address a device could reach, a device on this machine still can: loopback comes last.
  const bool anyAddress = std::any_of(ordered.begin(), ordered.end(),
                                      [&](const std::string& h) { return !bonjourHost || h != *bonjourHost; });
  if (!anyAddress) ordered.emplace_back("127.0.0.1");
  return ordered;
}

std::vector<std::string> AppConfig::advertisedHosts(bool bonjourAnnounced) const {
  if (!listensEverywhere()) return {host};
  auto addresses = NetworkInterfaces::ipv4Addresses();
  return advertisedHosts(NetworkInterfaces::tailscaleIPv4(addresses), NetworkInterfaces::lanIPv4Addresses(addresses),
                         bonjourAnnounced ? NetworkInterfaces::bonjourHostName() : std::nullopt);
}

std::vector<std::string> AppConfig::agentLaunchArguments() const {
  // The active MCP servers of the instance's config.yaml; none without an instance or a
  // configuration that reads as UTF-8 text.
  std::vector<std::string> servers;
  if (auto instance = RodaziInstance::fromAgentCommand(agentCommand))
    if (auto config = InstanceConfig::load(instance->configFile())) servers = config.value().activeMCPServerNames;
  return ToolsetCatalog::launchArguments(agentToolsets, servers);
}

}  // namespace corvane
