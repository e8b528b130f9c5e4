#include "FileCommands.h"

#include <boost/asio/co_spawn.hpp>

#include <filesystem>
#include <iostream>

#include "TabPicture.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Files/FindStore.h"
#include "TethraKit/Settings/KitDefaults.h"

namespace tethra::cli {

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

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

int get(DriveSession& session, const std::string& macPath, const std::string& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  int shownTenths = -1;
  auto progress = [&shownTenths](double fraction) {
    const int tenths = static_cast<int>(fraction * 10);
    if (tenths != shownTenths) std::cerr << "  " << tenths * 10 << "%\n";
    shownTenths = tenths;
  };
  auto fetched = finish(session, session.client->fetchToDevice(macPath, folder, progress));
  if (failed(fetched)) return exitFailed;
  std::cout << "saved " << std::get<std::string>(*fetched) << "\n";
  return exitOk;
}

int put(DriveSession& session, const std::string& local, const std::string& macFolder) {
  const auto name = std::filesystem::path(local).filename().string();
  auto landed = finish(session, session.client->putFile(local, name, macFolder, nullptr));
  if (failed(landed)) return exitFailed;
  std::cout << "sent to " << std::get<std::string>(*landed) << "\n";
  return exitOk;
}

}  // namespace

const char* fileUsage() {
  return "  tethra ls <mac-path> [--sort name|date|size|kind] [--desc] [--filter TEXT] [--all] [--watch]\n"
         "  tethra places [move <from> <to>]\n"
         "  tethra thumbs <mac-folder> --out <folder>\n"
         "  tethra get <mac-path> <folder>\n"
         "  tethra put <file> <mac-folder>\n";
}

std::optional<int> runFileCommand(const std::vector<std::string>& args,
                                  const std::function<std::optional<DriveSession>()>& open) {
  if (args.empty()) return std::nullopt;
  const auto& command = args[0];
  const bool browsing = command == "ls" || command == "places" || command == "thumbs";
  if (!browsing && command != "get" && command != "put") return std::nullopt;
  if (!browsing && args.size() != 3) return exitUsage;
  if (command == "ls" && !listOptions(args)) return exitUsage;
  auto session = open();
  if (!session) return exitFailed;
  if (command == "ls") return list(*session, args);
  if (command == "places") return places(*session, args);
  if (command == "thumbs") return thumbs(*session, args);
  if (command == "get") return get(*session, args[1], args[2]);
  return put(*session, args[1], args[2]);
}

}  // namespace tethra::cli
