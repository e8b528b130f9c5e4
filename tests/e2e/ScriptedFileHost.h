#pragma once
// A scripted Mac host on loopback that serves one temporary folder to a
// device over a plain WebSocket: it welcomes any hello, lists folders
// ("folder"), shelves a file ("shelve", the card's id is its path), hands out
// parts ("file_fetch") and takes uploads ("file_put"); with `panelOffer` set it
// offers that save panel right after the welcome and answers it ("file_panel":
// a name already in the folder is "exists" until the answer says "replace").
// Everything else is ignored. Devices are served one after another. For end-to-end checks of the device's file road and its benchmark.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/Base64.h"

namespace corvane::e2e {

class ScriptedFileHost {
 public:
  // A "file_panel" offer sent after each welcome; set before a device connects.
  std::optional<boost::json::object> panelOffer;

  explicit ScriptedFileHost(std::filesystem::path root) : root_(std::move(root)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedFileHost() {
    stopping_ = true;
    // Shutting the listening socket wakes an accept blocked on it; closing alone would not.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    // A device still connected: its socket is shut so the blocked read ends.
    if (const int fd = connected_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    boost::beast::error_code ec;
    acceptor_.close(ec);
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::atomic<int64_t> putMessages{0};

 private:
  using object = boost::json::object;

  // One device at a time, until the host is destroyed.
  void serve() {
    while (!stopping_) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::beast::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      connected_ = socket.native_handle();
      talk(std::move(socket));
      connected_ = -1;
    }
  }

  void talk(boost::asio::ip::tcp::socket socket) {
    namespace websocket = boost::beast::websocket;
    boost::beast::error_code ec;
    websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
    ws.read_message_max(64u << 20);
    ws.accept(ec);
    boost::beast::flat_buffer buffer;
    while (!ec && !stopping_) {
      buffer.consume(buffer.size());
      ws.read(buffer, ec);
      if (ec || !ws.got_text()) continue;
      boost::system::error_code parsed;
      auto value = boost::json::parse(boost::beast::buffers_to_string(buffer.data()), parsed);
      if (parsed || !value.is_object()) continue;
      auto answer = respond(value.as_object());
      if (answer.empty()) continue;
      ws.text(true);
      ws.write(boost::asio::buffer(boost::json::serialize(answer)), ec);
      if (!ec && panelOffer && text(answer, "type") == "auth_ok")
        ws.write(boost::asio::buffer(boost::json::serialize(*panelOffer)), ec);
    }
  }

  static std::string text(const object& m, const char* key) {
    const auto* v = m.if_contains(key);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
  }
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
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_, {boost::asio::ip::make_address("127.0.0.1"), 0}};
  std::atomic<bool> stopping_{false};
  std::atomic<int> connected_{-1};
  int64_t held_ = 0;
  std::thread thread_;
};

}  // namespace corvane::e2e
