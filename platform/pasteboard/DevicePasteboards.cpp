#include "platform/DevicePasteboards.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <mutex>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Files.h"

namespace platform {

namespace {

// What a pasteboard holds: its items and its change count.
struct BoardContents {
  int64_t count = 0;
  std::vector<PasteboardItem> items;
};

std::optional<std::string> firstOfType(const BoardContents& board, const std::string& type) {
  if (board.items.empty()) return std::nullopt;
  auto it = board.items.front().data.find(type);
  if (it == board.items.front().data.end()) return std::nullopt;
  return it->second;
}

// Keeps the contents somewhere; every call reads them afresh and writes them back whole.
class StoredPasteboard : public Pasteboard {
 public:
  int64_t changeCount() override {
    std::lock_guard lock(mutex_);
    return load().count;
  }
  int64_t clearContents() override {
    std::lock_guard lock(mutex_);
    auto board = load();
    board.count += 1;
    board.items.clear();
    store(board);
    return board.count;
  }
  bool writeItems(const std::vector<PasteboardItem>& items) override {
    std::lock_guard lock(mutex_);
    auto board = load();
    board.count += 1;
    board.items.insert(board.items.end(), items.begin(), items.end());
    return store(board);
  }
  std::vector<PasteboardItem> items() override {
    std::lock_guard lock(mutex_);
    return load().items;
  }
  std::optional<std::string> string(const std::string& type) override {
    std::lock_guard lock(mutex_);
    return firstOfType(load(), type);
  }

 protected:
  virtual BoardContents load() = 0;
  virtual bool store(const BoardContents& board) = 0;

 private:
  std::mutex mutex_;
};

class MemoryPasteboard final : public StoredPasteboard {
  BoardContents board_;
  BoardContents load() override { return board_; }
  bool store(const BoardContents& board) override {
    board_ = board;
    return true;
  }
};

class FilePasteboard final : public StoredPasteboard {
 public:
  explicit FilePasteboard(std::filesystem::path file) : file_(std::move(file)) {}

 private:
  static constexpr std::size_t maxFileBytes = 256u << 20;
  BoardContents load() override {
    BoardContents board;
    auto text = corvane::Files::read(file_, maxFileBytes);
    if (!text) return board;
    boost::system::error_code ec;
    auto parsed = boost::json::parse(*text, ec);
    if (ec || !parsed.is_object()) return board;
    const auto& root = parsed.get_object();
    if (const auto* count = root.if_contains("count"); count && count->is_int64()) board.count = count->get_int64();
    const auto* items = root.if_contains("items");
    if (!items || !items->is_array()) return board;
    for (const auto& entry : items->get_array()) {
      if (!entry.is_object()) continue;
      PasteboardItem item;
      for (const auto& [type, value] : entry.get_object()) {
        if (!value.is_string()) continue;
        auto bytes = corvane::Base64::decode(value.get_string());
        if (bytes) item.data.emplace(std::string(type), std::string(bytes->begin(), bytes->end()));
      }
      board.items.push_back(std::move(item));
    }
    return board;
  }
  bool store(const BoardContents& board) override {
    boost::json::array items;
    for (const auto& item : board.items) {
      boost::json::object entry;
      for (const auto& [type, bytes] : item.data) entry[type] = corvane::Base64::encode(std::string_view(bytes));
      items.push_back(std::move(entry));
    }
    auto text = boost::json::serialize(boost::json::object{{"count", board.count}, {"items", std::move(items)}});
    return !corvane::Files::writeAtomically(file_, text, corvane::Files::Access::ownerOnly);
  }
  std::filesystem::path file_;
};

}  // namespace

std::shared_ptr<Pasteboard> makeMemoryPasteboard() { return std::make_shared<MemoryPasteboard>(); }

std::shared_ptr<Pasteboard> makeFilePasteboard(std::filesystem::path file) {
  return std::make_shared<FilePasteboard>(std::move(file));
}

}  // namespace platform
