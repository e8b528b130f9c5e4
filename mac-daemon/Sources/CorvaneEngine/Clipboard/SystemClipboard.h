#pragma once
// The host's one access to the Mac's general pasteboard. Every pasteboard
// call runs on the pasteboard's own thread (the Mac's main thread, here one
// thread of this object), callers waiting for it; that thread runs nothing
// else, so it never waits for a caller. Image files are loaded on threads of
// this object's own, the caller waiting a bounded time (a read still going
// then is waited for when the object goes), and images converted on the
// caller's thread afterwards. Nothing is kept between calls.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneEngine/Clipboard/ClipboardAccess.h"
#include "platform/Pasteboard.h"

namespace boost::asio {
class execution_context;
}

namespace corvane {

class SystemClipboard final : public ClipboardAccess {
 public:
  // The wait for an image file's bytes; a read that finishes later is dropped.
  static constexpr std::chrono::seconds fileReadTimeout{2};

  // An image file's bytes, at most `maxBytes`; nothing when it cannot be read.
  using FileReader = std::function<std::optional<std::string>(const std::string& path, std::size_t maxBytes)>;

  // Without a pasteboard every read is empty and every write answers 0. Image files are read
  // from the file system unless `readFile` is given.
  explicit SystemClipboard(std::shared_ptr<platform::Pasteboard> pasteboard, FileReader readFile = {});
  ~SystemClipboard() override;
  SystemClipboard(const SystemClipboard&) = delete;
  SystemClipboard& operator=(const SystemClipboard&) = delete;

  int64_t count() override;
  ClipboardSnapshot read() override;
  int64_t write(const std::string& text) override;
  int64_t writeImage(const std::string& data, const std::string& uti) override;
  ClipboardFiles readFiles() override;
  int64_t writeFiles(const std::vector<std::string>& paths) override;
  // "pergunta", "permitido", "negado", "padrão", or "sem controle de acesso"
  // where the system has no such setting.
  std::string accessLabel() override;

  // The file's image, as `read` offers it: nothing when its size cannot be
  // read, it is over the limit, it cannot be loaded within `timeout`, or it
  // is no image.
  std::optional<ClipboardImage> imageFile(const std::string& path, std::chrono::milliseconds timeout = fileReadTimeout);
  // The path of a "file://" URL (percent escapes decoded), and back.
  static std::optional<std::string> pathOfFileURL(const std::string& url);
  static std::string fileURL(const std::string& path);

 private:
  void onMain(std::function<void(platform::Pasteboard&)> body);

  std::shared_ptr<platform::Pasteboard> pasteboard_;
  FileReader readFile_;
  struct Thread;
  std::unique_ptr<Thread> thread_;
  // Owns the file reads' threads: its end waits for a read still under way.
  std::unique_ptr<boost::asio::execution_context> reads_;
};

}  // namespace corvane
