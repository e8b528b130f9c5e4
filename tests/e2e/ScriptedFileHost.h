#pragma once
// A scripted Mac host on loopback that serves one temporary folder to a
// device over a plain WebSocket: it welcomes any hello, lists folders
// ("folder"), shelves a file ("shelve", the card's id is its path), hands out
// parts ("file_fetch") and takes uploads ("file_put"); with `panelOffer` set it
// offers that save panel right after the welcome and answers it ("file_panel":
// a name already in the folder is "exists" until the answer says "replace").
// With `history` set it replays that conversation of the assistant after the
// welcome. Everything else is ignored. Devices are served one after another. For end-to-end checks of the device's file road and its benchmark.
#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CorvaneCore/Base64.h"
#include "ScriptedWebSocketHost.h"

namespace corvane::e2e {

class ScriptedFileHost {
 public:
  // A "file_panel" offer sent after each welcome; set before a device connects.
  std::optional<boost::json::object> panelOffer;
  // The assistant's conversation, replayed as the Mac's "agent_history" after each welcome.
  std::optional<boost::json::array> history;

  explicit ScriptedFileHost(std::filesystem::path root) : root_(std::move(root)) {}
  uint16_t port() const { return link_.port(); }
  std::atomic<int64_t> putMessages{0};

 private:
  using object = boost::json::object;

  // Devices' messages get the answer, and a welcome the panel offer after it.
  std::vector<object> answer(const object& m) {
    auto reply = respond(m);
    if (reply.empty()) return {};
    // A Mac with a conversation to replay is a Mac with an assistant.
    if (history && text(reply, "type") == "auth_ok") reply["agent"] = true;
    std::vector<object> out{reply};
    if (panelOffer && text(reply, "type") == "auth_ok") out.push_back(*panelOffer);
    if (history && text(reply, "type") == "auth_ok")
      out.push_back({{"type", "agent_history"}, {"id", "h-1"}, {"entries", *history}});
    return out;
  }

  static std::string text(const object& m, const char* key) { return ScriptedWebSocketHost::text(m, key); }
  static int64_t number(const object& m, const char* key) {
    const auto* v = m.if_contains(key);
    return v && v->is_int64() ? v->as_int64() : 0;
  }
  // A path inside the served folder, or nothing for one that would leave it.
  std::optional<std::filesystem::path> inside(const std::string& path) const {
    auto p = std::filesystem::weakly_canonical(path);
    auto rel = p.lexically_relative(std::filesystem::weakly_canonical(root_));
    if (rel.empty() || rel.native().starts_with("..")) return std::nullopt;
    return p;
  }

  object respond(const object& m) {
    namespace fs = std::filesystem;
    const auto type = text(m, "type");
    const auto id = text(m, "id");
    if (type == "hello") return {{"type", "auth_ok"}, {"name", "Scripted Mac"}, {"capabilities", {"item.info"}}};
    if (type == "folder") {
      auto dir = inside(text(m, "path"));
      if (!dir || !fs::is_directory(*dir)) return {{"type", "folder"}, {"id", id}, {"ok", false}, {"error", "no folder"}};
      boost::json::array items;
      for (const auto& e : fs::directory_iterator(*dir)) {
        object item{{"name", e.path().filename().string()}, {"path", e.path().string()},
                    {"kind", e.is_directory() ? "folder" : "file"}};
        if (e.is_regular_file()) item["size"] = static_cast<int64_t>(e.file_size());
        items.push_back(std::move(item));
      }
      return {{"type", "folder"}, {"id", id}, {"ok", true}, {"path", dir->string()}, {"items", std::move(items)}};
    }
    if (type == "shelve") {
      auto file = inside(text(m, "path"));
      if (!file || !fs::is_regular_file(*file)) return {{"type", "shelved"}, {"id", id}, {"ok", false}, {"error", "no file"}};
      object card{{"kind", "file"}, {"id", file->string()}, {"name", file->filename().string()},
                  {"size", static_cast<int64_t>(fs::file_size(*file))}};
      return {{"type", "shelved"}, {"id", id}, {"ok", true}, {"card", std::move(card)}};
    }
    if (type == "file_fetch") {
      auto file = inside(id);
      const auto offset = number(m, "offset");
      if (!file || !fs::is_regular_file(*file)) return {{"type", "file"}, {"id", id}, {"offset", offset}, {"ok", false}};
      const auto size = static_cast<int64_t>(fs::file_size(*file));
      const auto length = std::max<int64_t>(0, std::min(number(m, "length"), size - offset));
      std::string bytes(static_cast<std::size_t>(length), '\0');
      std::ifstream in(*file, std::ios::binary);
      in.seekg(offset);
      in.read(bytes.data(), length);
      return {{"type", "file"},   {"id", id},         {"ok", true},
              {"name", file->filename().string()}, {"size", size}, {"offset", offset},
              {"data", corvane::Base64::encode(bytes)}};
    }
    if (type == "file_panel") {
      object result{{"type", "file_panel_result"}, {"id", id}, {"panel", number(m, "panel")}};
      if (text(m, "action") != "save") {
        result["ok"] = true;
        return result;
      }
      auto folder = inside(text(m, "directory"));
      const auto name = fs::path(text(m, "name")).filename();
      const auto* replace = m.if_contains("replace");
      if (!folder || name.empty()) {
        result["ok"] = false;
        result["error"] = "wrong_folder";
      } else if (fs::exists(*folder / name) && !(replace && replace->is_bool() && replace->as_bool())) {
        result["ok"] = false;
        result["error"] = "exists";
        result["question"] = "\u201C" + name.string() + "\u201D already exists. Do you want to replace it?";
      } else {
        std::ofstream(*folder / name, std::ios::binary | std::ios::trunc) << "saved";
        result["ok"] = true;
      }
      return result;
    }
    if (type == "file_put") {
      ++putMessages;
      auto folder = inside(text(m, "folder"));
      const auto name = fs::path(text(m, "name")).filename();
      auto bytes = corvane::Base64::decode(text(m, "data"));
      if (!folder || name.empty() || !bytes)
        return {{"type", "file_put_result"}, {"id", id}, {"ok", false}, {"next", 0}, {"error", "refused"}};
      const auto target = *folder / name;
      const auto offset = number(m, "offset");
      if (offset != held_) return {{"type", "file_put_result"}, {"id", id}, {"ok", false}, {"next", held_}, {"error", "out_of_order"}};
      std::ofstream out(target, offset == 0 ? std::ios::binary | std::ios::trunc : std::ios::binary | std::ios::app);
      out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
      held_ = offset + static_cast<int64_t>(bytes->size());
      object answer{{"type", "file_put_result"}, {"id", id}, {"ok", true}, {"next", held_}};
      if (held_ >= number(m, "size")) {
        answer["path"] = target.string();
        held_ = 0;
      }
      return answer;
    }
    return {};
  }

  std::filesystem::path root_;
  int64_t held_ = 0;
  // Last: its thread answers through the members above.
  ScriptedWebSocketHost link_{[this](const object& m) { return answer(m); }, 64u << 20};
};

}  // namespace corvane::e2e
