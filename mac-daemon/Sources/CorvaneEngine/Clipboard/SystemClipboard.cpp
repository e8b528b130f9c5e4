#include "CorvaneEngine/Clipboard/SystemClipboard.h"

#include <boost/asio/execution_context.hpp>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "CorvaneCore/ContextThreads.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneEngine/Clipboard/ClipboardImageCodec.h"
#include "platform/UniformTypes.h"

namespace corvane {

// ---------------------------------------------------------------- values

std::optional<ClipboardImage> ClipboardImage::make(std::string data, std::string uti) {
  if (int64_t(data.size()) > ClipboardItemInfo::maxBytes) return std::nullopt;
  const auto size = ClipboardImageCodec::pixelSize(data);
  if (!size) return std::nullopt;
  return ClipboardImage{std::move(data), std::move(uti), size->width, size->height};
}

std::optional<ClipboardImage> ClipboardSnapshot::converted(std::string data, const std::string& uti) {
  // The size limit is the offered image's (make); a large TIFF often re-encodes to a PNG that fits.
  // Pixel sizes that would not fit in memory are refused by the decoder itself.
  auto asPng = [&]() -> std::optional<ClipboardImage> {
    auto png = ClipboardImageCodec::pngRendition(data);
    if (!png) return std::nullopt;
    return ClipboardImage::make(std::move(*png), platform::kPasteboardTypePNG);
  };
  if (uti == "public.tiff") return asPng();
  if (!platform::UniformTypes::withIdentifier(uti)) return ClipboardImage::make(std::move(data), uti);
  if (platform::UniformTypes::conforms(uti, "public.image")) return ClipboardImage::make(std::move(data), uti);
  return asPng();
}

// ---------------------------------------------------------------- the pasteboard's thread

struct SystemClipboard::Thread {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  std::thread worker;

  Thread() {
    worker = std::thread([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock l(m);
          cv.wait(l, [&] { return stopping || !jobs.empty(); });
          if (jobs.empty()) return;
          job = std::move(jobs.front());
          jobs.pop_front();
        }
        job();
      }
    });
  }
  ~Thread() {
    {
      std::lock_guard l(m);
      stopping = true;
    }
    cv.notify_all();
    worker.join();
  }
};

SystemClipboard::SystemClipboard(std::shared_ptr<platform::Pasteboard> pasteboard, FileReader readFile)
    : pasteboard_(std::move(pasteboard)),
      readFile_(readFile ? std::move(readFile)
                         : [](const std::string& path, std::size_t maxBytes) { return Files::read(path, maxBytes); }),
      thread_(std::make_unique<Thread>()),
      reads_(std::make_unique<boost::asio::execution_context>()) {}

SystemClipboard::~SystemClipboard() = default;

void SystemClipboard::onMain(std::function<void(platform::Pasteboard&)> body) {
  if (!pasteboard_) return;
  if (std::this_thread::get_id() == thread_->worker.get_id()) {
    body(*pasteboard_);
    return;
  }
  std::packaged_task<void()> task([&] { body(*pasteboard_); });
  auto done = task.get_future();
  {
    std::lock_guard l(thread_->m);
    thread_->jobs.emplace_back([&task] { task(); });
  }
  thread_->cv.notify_one();
  done.get();
}

// ---------------------------------------------------------------- file URLs

std::optional<std::string> SystemClipboard::pathOfFileURL(const std::string& url) {
  constexpr std::string_view scheme = "file://";
  if (url.rfind(scheme, 0) != 0) return std::nullopt;
  std::string rest = url.substr(scheme.size());
  if (rest.rfind("localhost/", 0) == 0) rest.erase(0, std::string_view("localhost").size());
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      out.push_back(char(std::stoi(rest.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(rest[i]);
    }
  }
  // A decoded NUL would cut the path short where the file system reads it.
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

std::string SystemClipboard::fileURL(const std::string& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

namespace {

// The path of the first file URL whose extension names an image type.
std::optional<std::string> imageFileOn(const std::vector<platform::PasteboardItem>& items) {
  for (const auto& item : items) {
    auto it = item.data.find(platform::kPasteboardTypeFileURL);
    if (it == item.data.end()) continue;
    auto path = SystemClipboard::pathOfFileURL(it->second);
    if (!path) continue;
    const auto ext = platform::UniformTypes::pathExtension(*path);
    if (!ext.empty() && platform::UniformTypes::withExtension(ext, "public.image")) return path;
  }
  return std::nullopt;
}

std::vector<std::string> filesOn(const std::vector<platform::PasteboardItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    auto it = item.data.find(platform::kPasteboardTypeFileURL);
    if (it == item.data.end()) continue;
    if (auto path = SystemClipboard::pathOfFileURL(it->second)) out.push_back(std::move(*path));
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- reading

int64_t SystemClipboard::count() {
  int64_t out = 0;
  onMain([&](platform::Pasteboard& p) { out = p.changeCount(); });
  return out;
}

std::optional<ClipboardImage> SystemClipboard::imageFile(const std::string& path, std::chrono::milliseconds timeout) {
  // The read runs on a thread of this object's, at the utility level; a late one finishes into a slot nobody reads.
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::optional<std::string> bytes;
  };
  auto slot = std::make_shared<Slot>();
  ContextThreads::run(*reads_, [slot, path, readFile = readFile_] {
    constexpr auto level = QueuePriority::utility;
    ThreadPriority::applyToThisThread(level, std::string(GlobalQueue::threadName(level)));
    auto bytes = readFile(path, std::size_t(ClipboardItemInfo::maxBytes));
    {
      std::lock_guard l(slot->m);
      slot->bytes = std::move(bytes);
      slot->done = true;
    }
    slot->cv.notify_all();
  });
  std::optional<std::string> bytes;
  {
    std::unique_lock l(slot->m);
    // A guard against a file system that hangs: real time, not the host clock.
    if (!slot->cv.wait_for(l, timeout, [&] { return slot->done; })) return std::nullopt;
    bytes = std::move(slot->bytes);
  }
  if (!bytes) return std::nullopt;
  const auto ext = platform::UniformTypes::pathExtension(path);
  const auto* type = platform::UniformTypes::withExtension(ext, "public.data");
  const std::string uti = type ? std::string(type->identifier) : "public.image";
  return ClipboardSnapshot::converted(std::move(*bytes), uti);
}

ClipboardSnapshot SystemClipboard::read() {
  ClipboardSnapshot snapshot;
  std::optional<std::string> file;
  std::optional<std::pair<std::string, std::string>> picked;  // uti, data
  onMain([&](platform::Pasteboard& p) {
    snapshot.text = p.string(platform::kPasteboardTypeString);
    if (snapshot.text && snapshot.text->size() > ClipboardSnapshot::maxTextBytes) snapshot.text.reset();
    const auto types = p.types();
    if (ClipboardOriginType::isRemote(types)) {
      // Content from another device is offered as text only; its image data is never asked for.
      snapshot.remote = true;
      snapshot.count = p.changeCount();
      return;
    }
    const auto items = p.items();
    file = imageFileOn(items);
    if (!file) {
      if (const auto uti = ClipboardImageType::pick(types)) {
        for (const auto& item : items) {
          auto it = item.data.find(std::string(*uti));
          if (it == item.data.end()) continue;
          picked.emplace(std::string(*uti), it->second);
          break;
        }
      }
    }
    snapshot.count = p.changeCount();
  });
  if (file)
    snapshot.image = imageFile(*file);
  else if (picked)
    snapshot.image = ClipboardSnapshot::converted(std::move(picked->second), picked->first);
  return snapshot;
}

ClipboardFiles SystemClipboard::readFiles() {
  ClipboardFiles out;
  onMain([&](platform::Pasteboard& p) {
    out.paths = filesOn(p.items());
    const auto types = p.types();
    if (!out.paths.empty())
      out.kind = ClipboardOriginType::isRemote(types) ? ClipboardFiles::Kind::remoteFiles : ClipboardFiles::Kind::files;
    else
      out.kind = types.empty() ? ClipboardFiles::Kind::empty : ClipboardFiles::Kind::other;
  });
  return out;
}

std::string SystemClipboard::accessLabel() {
  auto behavior = platform::PasteboardAccessBehavior::unsupported;
  onMain([&](platform::Pasteboard& p) { behavior = p.accessBehavior(); });
  switch (behavior) {
    case platform::PasteboardAccessBehavior::unsupported:
      return std::string(noAccessControl);
    case platform::PasteboardAccessBehavior::ask:
      return "pergunta";
    case platform::PasteboardAccessBehavior::alwaysAllow:
      return "permitido";
    case platform::PasteboardAccessBehavior::alwaysDeny:
      return "negado";
    case platform::PasteboardAccessBehavior::defaultBehavior:
      break;
  }
  return "padrão";
}

// ---------------------------------------------------------------- writing

namespace {

// Replaces the contents, kept on this Mac, and answers the change count after.
int64_t replaceContents(platform::Pasteboard& p, const std::vector<platform::PasteboardItem>& items) {
  p.prepareForNewContents(true);
  p.writeItems(items);
  return p.changeCount();
}

}  // namespace

int64_t SystemClipboard::write(const std::string& text) {
  int64_t out = 0;
  onMain([&](platform::Pasteboard& p) {
    out = replaceContents(p, {platform::PasteboardItem{{{platform::kPasteboardTypeString, text}}}});
  });
  return out;
}

int64_t SystemClipboard::writeImage(const std::string& data, const std::string& uti) {
  // The rendition is made before the hop: the pasteboard's thread only touches the pasteboard.
  std::optional<std::string> png;
  if (uti != platform::kPasteboardTypePNG && int64_t(data.size()) <= ClipboardItemInfo::maxBytes)
    png = ClipboardImageCodec::pngRendition(data);
  platform::PasteboardItem item;
  item.data[uti] = data;
  if (png) item.data[platform::kPasteboardTypePNG] = std::move(*png);
  int64_t out = 0;
  onMain([&](platform::Pasteboard& p) { out = replaceContents(p, {item}); });
  return out;
}

int64_t SystemClipboard::writeFiles(const std::vector<std::string>& paths) {
  std::vector<platform::PasteboardItem> items;
  items.reserve(paths.size());
  for (const auto& path : paths) items.push_back(platform::PasteboardItem{{{platform::kPasteboardTypeFileURL, fileURL(path)}}});
  int64_t out = 0;
  onMain([&](platform::Pasteboard& p) { out = replaceContents(p, items); });
  return out;
}

}  // namespace corvane
