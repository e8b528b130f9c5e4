#include "CorvaneEngine/Rodazi/AgentTurnStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <future>
#include <system_error>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Hex.h"

namespace fs = std::filesystem;

namespace corvane {

namespace {

constexpr std::string_view notWritten = "histórico: não gravei os cartões e passos · ";
constexpr std::string_view notRemoved = "histórico: não apaguei um arquivo de cartões e passos · ";

int64_t millisFloor(HostClock::WallTime t) {
  return std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
}

int64_t millisCeil(HostClock::WallTime t) {
  return std::chrono::ceil<std::chrono::milliseconds>(t).time_since_epoch().count();
}

}  // namespace

// Everything below runs on the store's queue only.
struct AgentTurnStore::State {
  struct Current {
    fs::path file;
    AgentTurnSegment segment;
  };

  fs::path directory;
  std::size_t maxFiles;
  std::function<void(const std::string&)> onError;
  std::optional<Current> current;
  bool startsNew = false;

  void report(std::string_view head, std::string_view why) const {
    if (onError) onError(std::string(head) + std::string(why));
  }

  // The ".json" files of the folder in ascending name order; a folder that cannot be listed whole
  // is empty (a part of it would have the pruning take newer files for the oldest).
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& item : Files::folderItems(directory, ec)) {
      const auto name = item.path().filename().string();
      if (name.size() >= 5 && name.ends_with(".json")) out.push_back(item.path());
    }
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
      return a.filename().string() < b.filename().string();
    });
    return out;
  }

  static std::optional<AgentTurnSegment> load(const fs::path& file) {
    auto data = Files::read(file);
    if (!data) return std::nullopt;
    return AgentTurnSegment::decode(*data);
  }

  bool write(const AgentTurnSegment& segment, const fs::path& file) const {
    // The folder is owner-only before every write; the file is owner-only from its first byte
    // (made 0600 and renamed into place), never written and then narrowed.
    if (!Files::ensureFolder(directory)) {
      report(notWritten, "cannot create folder " + directory.string());
      return false;
    }
    if (::chmod(directory.c_str(), 0700) != 0) {
      report(notWritten, "cannot restrict folder " + directory.string() + ": " +
                             std::error_code(errno, std::generic_category()).message());
      return false;
    }
    std::string bytes;
    try {
      bytes = segment.encoded();
    } catch (const std::exception& e) {
      report(notWritten, e.what());
      return false;
    }
    if (auto error = Files::writeAtomically(file, bytes, Files::Access::ownerOnly)) {
      report(notWritten, *error);
      return false;
    }
    return true;
  }

  void remove(const fs::path& file) const {
    std::error_code ec;
    if (!fs::remove(file, ec) || ec) report(notRemoved, ec ? ec.message() : "no such file " + file.string());
  }

  void prune() const {
    auto list = files();
    if (list.size() <= maxFiles) return;
    for (std::size_t i = 0; i < list.size() - maxFiles; ++i) remove(list[i]);
  }

  void append(AgentTurnItem item) {
    std::optional<Current> target = current;
    if (!target && !startsNew) {
      auto list = files();
      if (!list.empty())
        if (auto segment = load(list.back())) target = Current{list.back(), std::move(*segment)};
    }
    const bool made = !target;
    if (made) target = Current{directory / newFileName(item.at), AgentTurnSegment(item.at, {})};
    auto next = target->segment.appending(std::move(item));
    if (!write(next, target->file)) return;
    current = Current{target->file, std::move(next)};
    startsNew = false;
    if (made) prune();
  }

  void forgetAll() {
    for (const auto& f : files()) remove(f);
    current.reset();
    startsNew = true;
  }

  void forget(const std::vector<AgentConversationWindow>& windows) {
    for (const auto& f : files()) {
      auto segment = load(f);
      if (!segment) continue;
      auto rest = segment->removing(windows);
      if (rest == *segment) continue;
      if (!rest.items.empty()) write(rest, f);
      else remove(f);
    }
    if (current) {
      if (auto segment = load(current->file)) {
        current->segment = std::move(*segment);
      } else {
        current.reset();
        startsNew = true;
      }
    }
  }

  // The files whose names say they can hold items of the window; unnamed ones always can.
  std::vector<fs::path> candidates(const AgentConversationWindow& w) const {
    const int64_t low = millisFloor(w.start - AgentConversationWindow::slack);
    const std::optional<int64_t> high = w.end ? std::optional(millisCeil(*w.end)) : std::nullopt;
    auto list = files();
    std::vector<fs::path> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto own = stamp(list[i]);
      if (!own) {
        out.push_back(list[i]);
        continue;
      }
      if (high && *own >= *high) continue;  // began after the window ended
      if (i + 1 < list.size()) {
        const auto next = stamp(list[i + 1]);
        if (next && *next <= low) continue;  // followed by one that began before the window
      }
      out.push_back(list[i]);
    }
    return out;
  }

  std::vector<AgentTurnItem> itemsIn(const AgentConversationWindow& w) const {
    std::vector<AgentTurnItem> out;
    for (const auto& f : candidates(w)) {
      auto segment = load(f);
      if (!segment) continue;
      auto some = segment->itemsIn(w);
      out.insert(out.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    return out;
  }
};

AgentTurnStore::AgentTurnStore(boost::asio::io_context& ctx, fs::path directory, std::size_t maxFiles)
    : state_(std::make_shared<State>()), queue_(std::make_unique<SerialQueue>(ctx, queueName, QueuePriority::utility)) {
  state_->directory = std::move(directory);
  state_->maxFiles = maxFiles;
}

AgentTurnStore::~AgentTurnStore() = default;

void AgentTurnStore::setOnError(std::function<void(const std::string&)> onError) {
  state_->onError = std::move(onError);
}

void AgentTurnStore::record(AgentTurnItem item) {
  queue_->post([s = state_, item = std::move(item)]() mutable { s->append(std::move(item)); });
}

void AgentTurnStore::startNewConversation() {
  queue_->post([s = state_] {
    s->current.reset();
    s->startsNew = true;
  });
}

void AgentTurnStore::forget(std::vector<AgentConversationWindow> windows) {
  if (windows.empty()) return;
  queue_->post([s = state_, windows = std::move(windows)] { s->forget(windows); });
}

void AgentTurnStore::forgetAll() {
  queue_->post([s = state_] { s->forgetAll(); });
}

std::vector<AgentTurnItem> AgentTurnStore::items(const AgentConversationWindow& window) {
  // Waiting for the queue from the queue itself would never end.
  if (queue_->executor().running_in_this_thread()) return state_->itemsIn(window);
  std::promise<std::vector<AgentTurnItem>> result;
  auto done = result.get_future();
  queue_->post([s = state_, window, &result] { result.set_value(s->itemsIn(window)); });
  return done.get();
}

const fs::path& AgentTurnStore::directory() const { return state_->directory; }

std::size_t AgentTurnStore::maxFiles() const { return state_->maxFiles; }

std::string AgentTurnStore::newFileName(HostClock::WallTime startedAt) {
  char stampText[32];
  std::snprintf(stampText, sizeof stampText, "%015lld", static_cast<long long>(millisFloor(startedAt)));
  return std::string(stampText) + "-" + Hex::encode(Crypto::randomBytes(4)) + ".json";
}

std::optional<int64_t> AgentTurnStore::stamp(const fs::path& file) {
  const std::string base = file.stem().string();
  std::string_view rest = base;
  std::string_view first;
  while (!rest.empty()) {
    auto dash = rest.find('-');
    first = rest.substr(0, dash);
    if (!first.empty()) break;
    rest = dash == std::string_view::npos ? std::string_view{} : rest.substr(dash + 1);
  }
  if (first.empty()) return std::nullopt;
  for (char c : first)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), value);
  if (ec != std::errc() || end != first.data() + first.size()) return std::nullopt;
  return value;
}

}  // namespace corvane
