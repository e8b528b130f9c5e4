#include "PasteCommands.h"

#include <boost/asio/co_spawn.hpp>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Files/DevicePasteboard.h"
#include "TethraKit/Files/FilePutPlan.h"
#include "TethraKit/Files/FindMenus.h"
#include "TethraKit/Files/FindStore.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "platform/UniformTypes.h"

namespace tethra::cli {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace UT = platform::UniformTypes;

constexpr int pasteExitOk = 0;
constexpr int pasteExitFailed = 1;
constexpr int pasteExitUsage = 2;

// Runs one piece of the store's work on the client's strand to its end.
template <class T>
std::optional<T> pasteFinish(DriveSession& session, asio::awaitable<T> work) {
  auto result = std::make_shared<std::optional<T>>();
  asio::co_spawn(session.client->mainContext(), std::move(work), [result](std::exception_ptr error, T value) {
    if (!error) *result = std::move(value);
  });
  session.runUntil([&] { return result->has_value(); }, std::chrono::hours(2));
  return std::move(*result);
}

// A file's address as a pasteboard carries it: "file://" and the path, bytes
// outside the unreserved set percent-encoded.
std::string pasteFileUrl(const fs::path& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : fs::absolute(path).string()) {
    const bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// tethra's pasteboard file as the device's clipboard of files.
class TethraFileBoard final : public PhoneFileBoard {
 public:
  explicit TethraFileBoard(std::shared_ptr<platform::Pasteboard> board) : board_(std::move(board)) {}

  int64_t changeCount() const override { return board_->changeCount(); }

  asio::awaitable<std::variant<PhoneFile, FindError>> file(FolderUpload upload, fs::path staging,
                                                           Fraction progress) override {
    const auto items = board_->items();
    if (upload.index < 0 || static_cast<std::size_t>(upload.index) >= items.size())
      co_return FindError::refused(std::string(FolderPaste::clipboardChanged));
    const auto& data = items[static_cast<std::size_t>(upload.index)].data;
    const auto found = data.find(upload.type);
    if (found == data.end()) co_return FindError::refused(std::string(FolderPaste::clipboardChanged));
    const auto target = staging / ("item-" + std::to_string(upload.index));
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(found->second.data(), static_cast<std::streamsize>(found->second.size()));
    out.close();
    if (!out) co_return FindError::refused(std::string(FilePutPlan::unreadable));
    if (progress) progress(1);
    co_return PhoneFile{target, std::nullopt};
  }

  // Each file goes on as a device's clipboard holds a copied file: its address
  // and its content under its own type, so that it pastes back as that file.
  std::optional<int64_t> put(const std::vector<fs::path>& files) override {
    std::vector<platform::PasteboardItem> items;
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      if (!in.is_open()) return std::nullopt;
      std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const auto* known = UT::withExtension(UT::pathExtension(file.filename().string()));
      platform::PasteboardItem item;
      item.data[std::string(known ? known->identifier : std::string_view("public.data"))] = std::move(bytes);
      item.data[platform::kPasteboardTypeFileURL] = pasteFileUrl(file);
      items.push_back(std::move(item));
    }
    board_->clearContents();
    if (!board_->writeItems(items)) return std::nullopt;
    return board_->changeCount();
  }

  std::vector<std::vector<std::string>> itemTypes() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& item : board_->items()) {
      std::vector<std::string> types;
      for (const auto& [type, bytes] : item.data) types.push_back(type);
      out.push_back(std::move(types));
    }
    return out;
  }

 private:
  std::shared_ptr<platform::Pasteboard> board_;
};

std::shared_ptr<FindStore> pasteStoreAt(DriveSession& session, std::string path) {
  return FindStore::make(session.client->mainContext().get_executor(),
                         std::make_shared<UnwatchedFindClient>(session.client), std::move(path), FindSort::standard(),
                         FindTiming::standard(), KitDefaults::standard());
}

bool pasteStoreFailed(const FindStore& store) {
  if (!store.error.get()) return false;
  std::cerr << "tethra: " << *store.error.get() << "\n";
  return true;
}

std::string parentFolderOf(const std::string& path) {
  auto trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.rfind('/');
  if (slash == std::string::npos) return "~";
  return slash == 0 ? std::string("/") : trimmed.substr(0, slash);
}

int macCopyCommand(DriveSession& session, const std::vector<std::string>& paths) {
  auto store = pasteStoreAt(session, parentFolderOf(paths.front()));
  auto count = pasteFinish(session, store->copyOnMac(paths));
  if (!count || !*count) {
    if (!pasteStoreFailed(*store)) std::cerr << "tethra: the Mac did not copy the files\n";
    return pasteExitFailed;
  }
  // The host answers with its pasteboard's count after the write, not a number of files.
  std::cout << "the Mac copied " << paths.size() << (paths.size() == 1 ? " item" : " items")
            << " onto its clipboard (count " << **count << ")\n";
  return pasteExitOk;
}

int deviceCopyCommand(DriveSession& session, const std::vector<std::string>& paths) {
  auto store = pasteStoreAt(session, parentFolderOf(paths.front()));
  auto board = std::make_shared<TethraFileBoard>(DevicePasteboard::general()->board());
  auto client = session.client;
  FindStore::FetchStep fetch = [client](std::string path, fs::path batch, FindStore::Fraction progress)
      -> asio::awaitable<std::variant<fs::path, FindError>> {
    auto fetched = co_await client->fetchToDevice(std::move(path), batch.string(), std::move(progress));
    if (const auto* error = std::get_if<AgentFileError>(&fetched)) {
      if (error->kind == AgentFileError::Kind::cancelled) co_return FindError::cancelled();
      co_return FindError::refused(error->text());
    }
    co_return fs::path(std::get<std::string>(fetched));
  };
  int shownTenths = -1;
  auto progress = [&shownTenths](double fraction) {
    const int tenths = static_cast<int>(fraction * 10);
    if (tenths != shownTenths) std::cerr << "  " << tenths * 10 << "%\n";
    shownTenths = tenths;
  };
  auto put = pasteFinish(session, store->copyToDevice(paths, DeviceCopyFolders::standard(), fetch, board, progress));
  if (!put || !*put) {
    if (!pasteStoreFailed(*store)) std::cerr << "tethra: the copy did not finish\n";
    return pasteExitFailed;
  }
  std::cout << "copied " << paths.size() << (paths.size() == 1 ? " file" : " files")
            << " onto this device's pasteboard\n";
  return pasteExitOk;
}

int macPasteCommand(DriveSession& session, const std::string& folder) {
  auto store = pasteStoreAt(session, folder);
  auto pasted = pasteFinish(session, store->pasteFromMac(folder));
  if (pasted != true) {
    if (!pasteStoreFailed(*store)) std::cerr << "tethra: the Mac did not paste\n";
    return pasteExitFailed;
  }
  std::cout << "the Mac pasted its clipboard into " << folder << "\n";
  return pasteExitOk;
}

// The subtitle the paste menu would show for this source, when it refuses one.
std::optional<std::string> pasteRefusal(const FolderPasteSource& source) {
  FileClipboardContext context;
  context.canPasteHere = true;
  context.phone = source;
  const auto item = FileClipboardMenu::items(context)[3];
  if (item.enabled) return std::nullopt;
  return item.subtitle;
}

int devicePasteCommand(const std::function<std::optional<DriveSession>()>& open, const std::string& folder) {
  auto board = std::make_shared<TethraFileBoard>(DevicePasteboard::general()->board());
  const auto types = board->itemTypes();
  const auto captured = board->changeCount();
  const auto source = FolderPaste::phoneSource(FolderPaste::content(types));
  // What the pasteboard holds decides before anything is asked of the Mac.
  if (auto why = pasteRefusal(source)) {
    std::cerr << "tethra: " << *why << "\n";
    return pasteExitFailed;
  }
  auto session = open();
  if (!session) return pasteExitFailed;
  auto store = pasteStoreAt(*session, folder);
  if (!pasteFinish(*session, [](std::shared_ptr<FindStore> s) -> asio::awaitable<bool> {
        co_await s->reload(1);
        co_return true;
      }(store)) ||
      pasteStoreFailed(*store))
    return pasteExitFailed;
  const auto plan = FolderPaste::plan(source, types, folder, store->canPasteHere());
  if (plan.kind != FolderPaste::Kind::uploads) {
    std::cerr << "tethra: " << folder << " takes no pastes\n";
    return pasteExitFailed;
  }
  std::optional<ClipboardTransfer::Stage> stage;
  int shownTenths = -1;
  auto staged = [&](ClipboardTransfer::Stage next) {
    if (stage != next) shownTenths = -1;
    stage = next;
  };
  auto progress = [&](double fraction) {
    const int tenths = static_cast<int>(fraction * 10);
    if (tenths == shownTenths || !stage) return;
    shownTenths = tenths;
    std::cout << ClipboardTransfer::title(*stage, true) << " \u00B7 " << tenths * 10 << "%\n" << std::flush;
  };
  auto landed = pasteFinish(*session, store->upload(plan.uploads, folder, board, captured, staged, progress));
  if (landed != true) {
    if (!pasteStoreFailed(*store)) std::cerr << "tethra: the paste did not finish\n";
    return pasteExitFailed;
  }
  std::cout << "pasted " << plan.uploads.size() << (plan.uploads.size() == 1 ? " item" : " items") << " into "
            << folder << "\n";
  return pasteExitOk;
}

int infoCommand(DriveSession& session, const std::string& path) {
  FindItem item;
  item.path = path;
  item.name = fs::path(path).filename().string();
  // Asked of the Mac directly: the browser's sheet keeps an entry's own facts when
  // the Mac fails, but here there is no entry, and a missing item is a failure.
  auto answer = pasteFinish(session, session.client->requestItemInfo(path));
  if (!answer) {
    std::cerr << "tethra: the Mac did not answer\n";
    return pasteExitFailed;
  }
  if (const auto* failure = std::get_if<FindError>(&*answer)) {
    std::cerr << "tethra: " << failure->text() << "\n";
    return pasteExitFailed;
  }
  // A Mac without item information leaves the path's own facts.
  const auto& info = std::get<std::optional<FindItem>>(*answer);
  const auto details = info ? item.described(*info) : item;
  std::cout << details.name << "\n";
  for (const auto& row : FindInfo::rows(details)) std::cout << "  " << row.title << ": " << row.value << "\n";
  return pasteExitOk;
}

}  // namespace

const char* pasteUsage() {
  return "  tethra copy <mac-path>... [--to-device]\n"
         "  tethra paste <mac-folder> [--from-device]\n"
         "  tethra info <mac-path>\n";
}

std::optional<int> runPasteCommand(const std::vector<std::string>& args,
                                   const std::function<std::optional<DriveSession>()>& open) {
  if (args.empty()) return std::nullopt;
  const auto& command = args[0];
  if (command != "copy" && command != "paste" && command != "info") return std::nullopt;
  std::vector<std::string> words;
  bool toDevice = false, fromDevice = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--to-device" && command == "copy") toDevice = true;
    else if (args[i] == "--from-device" && command == "paste") fromDevice = true;
    else words.push_back(args[i]);
  }
  if (words.empty() || (command != "copy" && words.size() != 1)) return pasteExitUsage;
  if (fromDevice) return devicePasteCommand(open, words[0]);
  auto session = open();
  if (!session) return pasteExitFailed;
  if (command == "info") return infoCommand(*session, words[0]);
  if (command == "paste") return macPasteCommand(*session, words[0]);
  return toDevice ? deviceCopyCommand(*session, words) : macCopyCommand(*session, words);
}

}  // namespace tethra::cli
