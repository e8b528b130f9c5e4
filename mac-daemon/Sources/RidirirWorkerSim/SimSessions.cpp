#include "RidirirWorkerSim/SimSessions.h"

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

namespace ridirir_sim {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

std::optional<json::value> readJson(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::stringstream all;
  all << in.rdbuf();
  boost::system::error_code ec;
  auto v = json::parse(all.str(), ec);
  if (ec) return std::nullopt;
  return v;
}

void writeWhole(const fs::path& file, const std::string& text) {
  const auto temporary = fs::path(file.string() + ".new");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
}

std::string text(const json::object& o, std::string_view key, std::string fallback = {}) {
  auto it = o.find(key);
  return it != o.end() && it->value().is_string() ? std::string(it->value().get_string()) : fallback;
}

}  // namespace

SimSessions::SimSessions(fs::path folder, fs::path bells) : folder_(std::move(folder)), bells_(std::move(bells)) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
}

int64_t SimSessions::nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<SimSession> SimSessions::find(const std::string& id) const {
  auto v = readJson(recordFile(id));
  if (!v || !v->is_object()) return std::nullopt;
  const auto& o = v->as_object();
  SimSession s;
  s.id = id;
  s.title = text(o, "title", "Untitled session");
  s.cwd = text(o, "cwd");
  s.mode = text(o, "mode", "default");
  if (const auto* m = o.if_contains("modified"); m && m->is_int64()) s.modified = m->as_int64();
  s.busy = text(o, "live") == "busy";
  return s;
}

std::vector<SimSession> SimSessions::all() const {
  std::vector<SimSession> out;
  std::error_code ec;
  // A folder that cannot be listed whole lists no session rather than some as if they were all.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    if (auto s = find(it->path().stem().string())) out.push_back(std::move(*s));
  }
  if (ec) out.clear();
  std::sort(out.begin(), out.end(), [](const SimSession& a, const SimSession& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.id < b.id;
  });
  return out;
}

std::vector<json::object> SimSessions::messages(const std::string& id) const {
  std::vector<json::object> out;
  std::ifstream in(messagesFile(id));
  std::string line;
  while (std::getline(in, line)) {
    boost::system::error_code ec;
    auto v = json::parse(line, ec);
    if (!ec && v.is_object()) out.push_back(v.as_object());
  }
  return out;
}

SimSession SimSessions::create(const std::string& cwd, const std::string& title) {
  static std::mt19937_64 random{std::random_device{}()};
  SimSession s;
  do {
    std::ostringstream id;
    id << "s" << std::hex << (random() & 0xffffffffffULL);
    s.id = id.str();
  } while (fs::exists(recordFile(s.id)));
  s.cwd = cwd;
  s.title = title;
  s.modified = nowMs();
  std::ofstream(messagesFile(s.id), std::ios::app);
  save(s);
  return s;
}

void SimSessions::save(SimSession s) const {
  json::object o{{"title", s.title}, {"cwd", s.cwd},      {"mode", s.mode},
                 {"modified", s.modified}, {"live", s.busy ? "busy" : "idle"}};
  writeWhole(recordFile(s.id), json::serialize(o) + "\n");
}

json::object SimSessions::append(const std::string& id, const std::string& role, json::array blocks) const {
  const auto index = static_cast<int64_t>(messages(id).size());
  json::object m{{"index", index}, {"role", role}, {"uuid", id + "-" + std::to_string(index)}, {"blocks", std::move(blocks)}};
  std::ofstream(messagesFile(id), std::ios::app) << json::serialize(m) << "\n";
  return m;
}

std::vector<std::string> SimSessions::bells() const {
  std::vector<std::string> out;
  auto v = readJson(bells_);
  if (!v || !v->is_array()) return out;
  for (const auto& e : v->as_array())
    if (e.is_string()) out.emplace_back(e.as_string());
  return out;
}

void SimSessions::setBell(const std::string& id, bool on) const {
  auto now = bells();
  std::erase(now, id);
  if (on) now.push_back(id);
  json::array a;
  for (const auto& s : now) a.emplace_back(s);
  std::error_code ec;
  fs::create_directories(bells_.parent_path(), ec);
  writeWhole(bells_, json::serialize(a) + "\n");
}

}  // namespace ridirir_sim
