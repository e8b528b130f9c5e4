#include "FileCommands.h"

#include <boost/asio/co_spawn.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "ExitCodes.h"
#include "TabPicture.h"
#include "TethraKit/Assistant/AgentFileCache.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Files/FindStore.h"
#include "TethraKit/Settings/KitDefaults.h"

namespace tethra::cli {

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Runs one request of the client to its end (every request has a time-out of its own).
template <class T>
std::optional<T> finish(DriveSession& session, asio::awaitable<T> request) {
  auto result = std::make_shared<std::optional<T>>();
  asio::co_spawn(session.client->mainContext(), std::move(request), [result](std::exception_ptr error, T value) {
    if (!error) *result = std::move(value);
  });
  session.runUntil([&] { return result->has_value(); }, std::chrono::hours(2));
  return std::move(*result);
}

template <class V, class E>
bool failed(const std::optional<std::variant<V, E>>& outcome) {
  if (!outcome) {
    std::cerr << "tethra: the request did not finish\n";
    return true;
  }
  if (const auto* error = std::get_if<E>(&*outcome)) {
    std::cerr << "tethra: " << error->text() << "\n";
    return true;
  }
  return false;
}

// Runs one piece of the browser's work on the client's strand to its end.
bool finishWork(DriveSession& session, asio::awaitable<void> work) {
  auto done = std::make_shared<bool>(false);
  asio::co_spawn(session.client->mainContext(), std::move(work), [done](std::exception_ptr) { *done = true; });
  session.runUntil([&] { return *done; }, std::chrono::hours(2));
  return *done;
}

std::shared_ptr<FindStore> browserOn(DriveSession& session, std::shared_ptr<FindClient> client, std::string path,
                                     FindSort sort) {
  return FindStore::make(session.client->mainContext().get_executor(), std::move(client), std::move(path), sort,
                         FindTiming::standard(), KitDefaults::standard());
}

std::shared_ptr<FindClient> unwatched(DriveSession& session) {
  return std::make_shared<UnwatchedFindClient>(session.client);
}

// The failure the store holds, printed; true when there was one.
bool storeFailed(const FindStore& store) {
  if (!store.error.get()) return false;
  std::cerr << "tethra: " << *store.error.get() << "\n";
  return true;
}

void printListing(const FindStore& store) {
  std::string trail;
  for (const auto& crumb : store.trail()) {
    if (!trail.empty()) trail += " \u203A ";
    trail += crumb.title;
  }
  std::cout << trail << "\n";
  for (const auto& item : store.items.get()) {
    std::cout << (item.isFolder() ? "d " : "- ") << item.name;
    if (auto detail = item.detailText(); !detail.empty()) std::cout << "  " << detail;
    std::cout << "\n";
  }
  std::cout.flush();
}

struct ListOptions {
  std::string path;
  FindSort sort;
  std::optional<std::string> filter;
  bool all = false;
  bool watch = false;
};

std::optional<ListOptions> listOptions(const std::vector<std::string>& args) {
  ListOptions options;
  std::optional<FindSort::Field> field;
  bool descending = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto& word = args[i];
    if (word == "--sort" && i + 1 < args.size()) {
      field = FindSort::fieldFromWire(args[++i]);
      if (!field) return std::nullopt;
    } else if (word == "--filter" && i + 1 < args.size()) {
      options.filter = args[++i];
    } else if (word == "--desc") {
      descending = true;
    } else if (word == "--all") {
      options.all = true;
    } else if (word == "--watch") {
      options.watch = true;
    } else if (options.path.empty() && !word.starts_with("--")) {
      options.path = word;
    } else {
      return std::nullopt;
    }
  }
  if (options.path.empty()) return std::nullopt;
  options.sort = FindSort(field.value_or(FindSort::Field::name), !descending);
  return options;
}

// Loads the first page, and with `all` every further one.
bool loadListing(DriveSession& session, FindStore& store, bool all) {
  if (!finishWork(session, store.reload(1)) || storeFailed(store)) return false;
  while (all && store.page.get() && store.page.get()->hasMore()) {
    const auto before = store.page.get()->page;
    if (!finishWork(session, store.loadMore()) || storeFailed(store)) return false;
    if (store.page.get()->page == before) break;  // the Mac answered the same page again
  }
  return true;
}

int list(DriveSession& session, const std::vector<std::string>& args) {
  auto options = listOptions(args);
  if (!options) return exitUsage;
  auto client = options->watch ? std::shared_ptr<FindClient>(session.client) : unwatched(session);
  auto store = browserOn(session, client, options->path, options->sort);
  if (options->filter) store->filter = *options->filter;
  if (!loadListing(session, *store, options->all)) return exitFailed;
  printListing(*store);
  if (!options->watch) return exitOk;
  // Prints the folder again after each change notice, until the Mac goes away.
  auto seen = session.client->folderChanged();
  while (session.client->isConnected()) {
    session.runUntil([&] { return session.client->folderChanged() != seen || !session.client->isConnected(); },
                     std::chrono::hours(24));
    if (!session.client->isConnected()) break;
    seen = session.client->folderChanged();
    if (!finishWork(session, store->receiveChange(seen))) break;
    if (options->all) loadListing(session, *store, true);
    if (storeFailed(*store)) store->error = std::nullopt;
    printListing(*store);
  }
  store->close();
  std::cerr << "tethra: the Mac went away\n";
  return exitFailed;
}

int places(DriveSession& session, const std::vector<std::string>& args) {
  const bool moving = args.size() == 4 && args[1] == "move";
  if (args.size() != 1 && !moving) return exitUsage;
  auto store = browserOn(session, unwatched(session), "~", FindSort::standard());
  if (!finishWork(session, store->loadPlaces())) return exitFailed;
  if (moving) {
    int64_t from = 0;
    int64_t to = 0;
    try {
      from = std::stoll(args[2]);
      to = std::stoll(args[3]);
    } catch (const std::exception&) {
      return exitUsage;
    }
    store->movePlace(from, to);
  }
  for (const auto& place : store->places.get()) std::cout << place.title << "  " << place.path << "\n";
  return exitOk;
}

// A file name for a picture of the Mac's item: only the name's own text, never a path.
std::string pictureName(std::string name) {
  for (auto& c : name)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  if (name.empty() || name == "." || name == "..") name = "_";
  return name + ".png";
}

int thumbs(DriveSession& session, const std::vector<std::string>& args) {
  if (args.size() != 4 || args[2] != "--out") return exitUsage;
  auto store = browserOn(session, unwatched(session), args[1], FindSort::standard());
  if (!loadListing(session, *store, true)) return exitFailed;
  std::vector<std::string> paths;
  for (const auto& item : store->items.get())
    if (item.hasThumbnail) paths.push_back(item.path);
  if (!finishWork(session, store->visible(paths))) return exitFailed;
  std::error_code ignored;
  std::filesystem::create_directories(args[3], ignored);
  int written = 0;
  for (const auto& item : store->items.get()) {
    auto image = store->thumbnail(item);
    if (!image) continue;
    DecodedPicture picture{image->width, image->height, {}, image->rgba};
    const auto file = (std::filesystem::path(args[3]) / pictureName(item.name)).string();
    if (auto failure = TabPicture::writePng(file, picture)) {
      std::cerr << "tethra: " << *failure << "\n";
      return exitFailed;
    }
    std::cout << file << "\n";
    ++written;
  }
  if (written == 0) std::cerr << "tethra: no thumbnails in " << args[1] << "\n";
  return exitOk;
}

// A transfer's progress on standard error, one line for each tenth reached.
class TenthsShown {
 public:
  void operator()(double fraction) {
    const int tenths = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 10);
    if (tenths != shown_) std::cerr << "  " << tenths * 10 << "%\n";
    shown_ = tenths;
  }

 private:
  int shown_ = -1;
};

// The first name free in `folder` for `name`: the name itself, then "stem 2.ext", "stem 3.ext" and so on.
std::optional<std::filesystem::path> freeTarget(const std::filesystem::path& folder, const std::filesystem::path& name) {
  const auto stem = name.stem().string();
  const auto ext = name.extension().string();
  for (int k = 1; k <= 9999; ++k) {
    const auto candidate = folder / (k == 1 ? name.string() : stem + " " + std::to_string(k) + ext);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) return candidate;
  }
  return std::nullopt;
}

// The file comes through the kit's shelf cache and then moves to FOLDER/name,
// so nothing but the file itself is left in the folder.
int get(DriveSession& session, const std::string& macPath, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::create_directories(folder, error); error || !fs::is_directory(folder, error)) {
    std::cerr << "tethra: could not make the folder " << folder << " on this device"
              << (error ? " (" + error.message() + ")" : std::string()) << " · name a folder this user can write\n";
    return exitFailed;
  }
  TenthsShown shown;
  auto progress = [&shown](double fraction) { shown(fraction); };
  auto fetched = finish(session, session.client->fetchToDevice(macPath, AgentFileCache::directory().string(), progress));
  // The Mac lists any folder outside its owner's, but gives out only what lies
  // inside them: a file `ls` showed there is refused, which the line says.
  if (const auto* refused = fetched ? std::get_if<1>(&*fetched) : nullptr;
      refused && refused->text() == "only the owner's folders (outside Library) and mounted disks are open to Wendrel") {
    std::cerr << "tethra: " << refused->text() << " · " << macPath
              << " is outside them: the Mac lists folders there (tethra ls) but sends no file from them\n";
    return exitFailed;
  }
  if (failed(fetched)) return exitFailed;
  const fs::path cached = std::get<std::string>(*fetched);
  const auto target = freeTarget(folder, cached.filename());
  if (!target) {
    std::cerr << "tethra: no free name for " << cached.filename().string() << " in " << folder
              << " · clear some of its numbered copies\n";
    return exitFailed;
  }
  fs::rename(cached, *target, error);
  if (error) {
    // Another file system: copied, then the cached copy goes.
    error.clear();
    fs::copy_file(cached, *target, fs::copy_options::none, error);
    if (error) {
      std::cerr << "tethra: could not save " << target->string() << " (" << error.message()
                << ") · name a folder this user can write\n";
      return exitFailed;
    }
    fs::remove(cached, error);
  }
  // The cache's folder for this file is empty now.
  fs::remove(cached.parent_path(), error);
  std::cout << "saved " << target->string() << "\n";
  return exitOk;
}

// Why a local file cannot go up, with what to do; none when it can be read.
std::optional<std::string> unsendable(const std::string& local) {
  namespace fs = std::filesystem;
  std::error_code error;
  const auto status = fs::status(local, error);
  if (!fs::exists(status)) return "no file " + local + " on this device · check its path";
  if (fs::is_directory(status)) return local + " is a folder · put sends one file; name a file in it";
  if (!fs::is_regular_file(status)) return local + " is not a plain file · put sends one file";
  std::ifstream in(local, std::ios::binary);
  if (!in) return "could not read " + local + " · check that this user may read it";
  return std::nullopt;
}

int put(DriveSession& session, const std::string& local, const std::string& macFolder) {
  const auto name = std::filesystem::path(local).filename().string();
  std::error_code sizeError;
  const auto size = static_cast<double>(std::filesystem::file_size(local, sizeError));
  TenthsShown shown;
  // Each part the Mac took; the client refuses a file it cannot read before any part goes.
  auto progress = [&shown, size](int64_t taken) {
    if (size > 0) shown(static_cast<double>(taken) / size);
  };
  auto landed = finish(session, session.client->putFile(local, name, macFolder, progress));
  // The Mac names only the last part of a folder it cannot put into; the line keeps the whole path asked for.
  if (const auto* error = landed ? std::get_if<FindError>(&*landed) : nullptr;
      error && error->text().starts_with("not a folder: ")) {
    const auto parent = std::filesystem::path(macFolder).parent_path().string();
    std::cerr << "tethra: " << macFolder << " is no folder on the Mac (" << error->text() << ") · check the path"
              << (parent.empty() ? std::string() : "; tethra ls " + parent + " lists what is there") << "\n";
    return exitFailed;
  }
  if (failed(landed)) return exitFailed;
  if (size > 0) shown(1.0);
  std::cout << "sent to " << std::get<std::string>(*landed) << "\n";
  return exitOk;
}

// ---- changes to the Mac's files ----------------------------------------------------

// The session's requests unwatched, with a line for each change as it goes to the Mac.
class AnnouncingFindClient final : public FindClient {
 public:
  explicit AnnouncingFindClient(std::shared_ptr<MirrorClient> client) : inner_(std::move(client)) {}
  const std::optional<FindChange>& folderChanged() const override { return inner_.folderChanged(); }
  const Downloads& downloads() const override { return inner_.downloads(); }
  std::optional<bool> macIsDark() const override { return inner_.macIsDark(); }
  Asked<FindPage> requestFolder(std::string path, FindSort sort, int64_t page, std::optional<std::string> filter) override {
    return inner_.requestFolder(std::move(path), sort, page, std::move(filter));
  }
  Asked<FindPage> browseFolder(std::string path, FindSort sort, int64_t page, std::optional<std::string> filter) override {
    return inner_.browseFolder(std::move(path), sort, page, std::move(filter));
  }
  void closeFolder() override {}
  Asked<Images> requestThumbnails(std::vector<std::string> paths) override {
    return inner_.requestThumbnails(std::move(paths));
  }
  Asked<std::optional<FindItem>> requestItemInfo(std::string path) override {
    return inner_.requestItemInfo(std::move(path));
  }
  Asked<std::optional<std::string>> fileOp(FindOperation op) override {
    announce(op);
    return inner_.fileOp(std::move(op));
  }
  Asked<int64_t> copyFilesOnMac(std::vector<std::string> paths) override {
    return inner_.copyFilesOnMac(std::move(paths));
  }
  Asked<std::string> putFile(std::string localPath, std::string name, std::string folder, Progress progress) override {
    return inner_.putFile(std::move(localPath), std::move(name), std::move(folder), std::move(progress));
  }
  KitImage icon(const std::string& key) override { return inner_.icon(key); }
  void emptyTrash() override {
    std::cout << "emptying the Trash\n" << std::flush;
    inner_.emptyTrash();
  }
  Asked<std::monostate> eject(std::string path) override { return inner_.eject(std::move(path)); }

 private:
  static void announce(const FindOperation& op) {
    const auto count = std::to_string(op.paths.size()) + (op.paths.size() == 1 ? " item" : " items");
    switch (op.kind) {
      case FindOperation::Kind::move: std::cout << "moving " << count << " to " << op.target << "\n"; break;
      case FindOperation::Kind::trash: std::cout << "trashing " << count << "\n"; break;
      case FindOperation::Kind::duplicate: std::cout << "duplicating " << count << "\n"; break;
      case FindOperation::Kind::download: std::cout << "downloading " << op.paths.front() << " on the Mac\n"; break;
      default: break;
    }
    std::cout.flush();
  }
  UnwatchedFindClient inner_;
};

struct ChangeWords {
  std::vector<std::string> paths;  // the words that are not flags, the command left out
  bool yes = false;
  bool download = false;
};

ChangeWords changeWords(const std::vector<std::string>& args) {
  ChangeWords out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--yes") out.yes = true;
    else if (args[i] == "--download") out.download = true;
    else out.paths.push_back(args[i]);
  }
  return out;
}

// Whether the owner agreed: on a terminal by asking, else only with --yes.
bool agreed(const ChangeWords& words, const std::string& question) {
  if (words.yes || confirmedOnTerminal(question)) return true;
  std::cerr << "tethra: " << question << " Nothing was sent; add --yes to go ahead.\n";
  return false;
}

std::string parentOfPath(const std::string& path) {
  auto trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.rfind('/');
  if (slash == std::string::npos) return "~";
  return slash == 0 ? std::string("/") : trimmed.substr(0, slash);
}

FindItem itemAt(const std::string& path, bool cloud = false) {
  FindItem item;
  item.path = path;
  auto trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  item.name = trimmed.substr(trimmed.rfind('/') == std::string::npos ? 0 : trimmed.rfind('/') + 1);
  item.cloud = cloud;
  return item;
}

// The Finder gets two minutes on the Mac before the host answers for it.
constexpr std::chrono::minutes emptyTrashWait{3};

int changed(DriveSession& session, FindStore& store, asio::awaitable<void> work, const std::string& done) {
  if (!finishWork(session, std::move(work))) return exitFailed;
  if (storeFailed(store)) return exitFailed;
  if (!done.empty()) std::cout << done << "\n";
  return exitOk;
}

int changeFiles(DriveSession& session, const std::vector<std::string>& args) {
  const auto& command = args[0];
  auto words = changeWords(args);
  auto& p = words.paths;
  auto client = std::make_shared<AnnouncingFindClient>(session.client);
  auto storeAt = [&](std::string folder) { return browserOn(session, client, std::move(folder), FindSort::standard()); };
  if (command == "mkdir") {
    if (p.size() != 1) return exitUsage;
    auto name = itemAt(p[0]).name;
    auto made = finish(session, client->fileOp(FindOperation::newFolder(parentOfPath(p[0]), name)));
    if (failed(made)) return exitFailed;
    std::cout << "made " << std::get<0>(*made).value_or(p[0]) << "\n";
    return exitOk;
  }
  if (command == "rename") {
    if (p.size() != 2) return exitUsage;
    auto store = storeAt(parentOfPath(p[0]));
    // The one entry stands in for the listing: the store puts the Mac's answer in its place.
    store->items = std::vector<FindItem>{itemAt(p[0])};
    if (changed(session, *store, store->rename(itemAt(p[0]), p[1]), "") != exitOk) return exitFailed;
    const auto& now = store->items.get().front().path;
    if (now == p[0]) std::cout << "unchanged " << now << "\n";
    else std::cout << "renamed to " << now << "\n";
    return exitOk;
  }
  if (command == "mv") {
    if (p.size() < 2) return exitUsage;
    const auto destination = p.back();
    std::vector<std::string> moving(p.begin(), p.end() - 1);
    if (moving.size() > FindStore::operationBatch &&
        !agreed(words, "Move " + std::to_string(moving.size()) + " items to " + destination + "?"))
      return exitUsage;
    auto store = storeAt(parentOfPath(moving.front()));
    std::optional<bool> movable;
    finishWork(session, [](std::shared_ptr<FindStore> s, std::vector<std::string> list, std::string to,
                           std::optional<bool>& out) -> asio::awaitable<void> {
      out = co_await s->move(std::move(list), std::move(to));
    }(store, moving, destination, movable));
    if (storeFailed(*store)) return exitFailed;
    if (movable == false) {
      std::cerr << "tethra: nothing there to move into " << destination << "\n";
      return exitFailed;
    }
    if (const auto& pending = store->pendingCloudMove.get()) {
      std::cout << FindCloudMove::title << "\n" << pending->message() << "\n";
      if (!words.download) {
        std::cerr << "tethra: nothing was moved; add --download to download and move\n";
        return exitFailed;
      }
      return changed(session, *store, store->confirmCloudMove(), "moved to " + destination);
    }
    std::cout << "moved to " << destination << "\n";
    return exitOk;
  }
  if (command == "dup") {
    if (p.empty()) return exitUsage;
    std::vector<FindItem> items;
    for (const auto& path : p) items.push_back(itemAt(path));
    auto store = storeAt(parentOfPath(p.front()));
    return changed(session, *store, store->duplicate(std::move(items)), "duplicated");
  }
  if (command == "trash") {
    if (p.empty()) return exitUsage;
    if (p.size() > 1 && !agreed(words, "Move " + std::to_string(p.size()) + " items to the Trash?")) return exitUsage;
    auto store = storeAt(parentOfPath(p.front()));
    return changed(session, *store, store->trashPaths(p), "moved to the Trash");
  }
  if (command == "empty-trash") {
    if (!p.empty()) return exitUsage;
    if (!agreed(words, "Empty the Trash? Its items are erased for good.")) return exitUsage;
    auto store = storeAt(std::string(FindPlace::trashPath));
    const auto answers = session.client->trashAnswers();
    if (changed(session, *store, store->emptyTrash(), "") != exitOk) return exitFailed;
    // The Mac answers once the Finder is done; a full Trash can take a while.
    session.runUntil([&] { return session.client->trashAnswers() != answers || !session.client->isConnected(); },
                     emptyTrashWait);
    if (const auto& error = session.client->trashError()) {
      std::cerr << "tethra: " << *error << " · check the Trash on the Mac, then try again\n";
      return exitFailed;
    }
    if (session.client->trashAnswers() == answers) {
      std::cerr << "tethra: the Mac did not say whether the Trash was emptied · list it with tethra ls "
                << FindPlace::trashPath << "\n";
      return exitFailed;
    }
    std::cout << "emptied the Trash\n";
    return exitOk;
  }
  if (command == "download") {
    if (p.size() != 1) return exitUsage;
    auto store = storeAt(parentOfPath(p[0]));
    return changed(session, *store, store->download(itemAt(p[0], true)), "downloaded " + p[0]);
  }
  if (command == "eject") {
    if (p.size() != 1) return exitUsage;
    auto store = storeAt("~");
    std::optional<bool> ejected;
    finishWork(session, [](std::shared_ptr<FindStore> s, std::string volume,
                           std::optional<bool>& out) -> asio::awaitable<void> {
      out = co_await s->eject(std::move(volume));
    }(store, p[0], ejected));
    if (ejected != true) {
      if (!storeFailed(*store)) std::cerr << "tethra: the Mac did not eject " << p[0] << "\n";
      return exitFailed;
    }
    std::cout << "ejected " << p[0] << "\n";
    return exitOk;
  }
  return exitUsage;
}

bool changesFiles(const std::string& command) {
  for (const char* name : {"mkdir", "rename", "mv", "dup", "trash", "empty-trash", "download", "eject"})
    if (command == name) return true;
  return false;
}

}  // namespace

const char* fileUsage() {
  return "  tethra ls <mac-path> [--sort name|date|size|kind] [--desc] [--filter TEXT] [--all] [--watch]\n"
         "  tethra places [move <from> <to>]\n"
         "  tethra thumbs <mac-folder> --out <folder>\n"
         "  tethra get <mac-path> <folder>\n"
         "  tethra put <file> <mac-folder>\n"
         "  tethra mkdir <mac-folder>\n"
         "  tethra rename <mac-path> <new-name>\n"
         "  tethra mv <mac-path>... <mac-folder> [--yes] [--download]\n"
         "  tethra dup <mac-path>...\n"
         "  tethra trash <mac-path>... [--yes]\n"
         "  tethra empty-trash [--yes]\n"
         "  tethra download <mac-path>\n"
         "  tethra eject <volume>\n";
}

std::optional<int> runFileCommand(const std::vector<std::string>& args,
                                  const std::function<std::optional<DriveSession>()>& open) {
  if (args.empty()) return std::nullopt;
  const auto& command = args[0];
  if (changesFiles(command)) {
    // A name the Mac would refuse is refused here, before any connection.
    if (command == "rename" && args.size() == 3 && args[2].find('/') != std::string::npos) {
      std::cerr << "tethra: " << FindStore::slashRefusal << "\n";
      return exitFailed;
    }
    auto session = open();
    if (!session) return exitFailed;
    return changeFiles(*session, args);
  }
  const bool browsing = command == "ls" || command == "places" || command == "thumbs";
  if (!browsing && command != "get" && command != "put") return std::nullopt;
  if (!browsing && args.size() != 3) return exitUsage;
  if (command == "ls" && !listOptions(args)) return exitUsage;
  // A local file that cannot be read is named before connecting.
  if (command == "put")
    if (auto why = unsendable(args[1])) {
      std::cerr << "tethra: " << *why << "\n";
      return exitFailed;
    }
  auto session = open();
  if (!session) return exitFailed;
  if (command == "ls") return list(*session, args);
  if (command == "places") return places(*session, args);
  if (command == "thumbs") return thumbs(*session, args);
  if (command == "get") return get(*session, args[1], args[2]);
  return put(*session, args[1], args[2]);
}

}  // namespace tethra::cli
