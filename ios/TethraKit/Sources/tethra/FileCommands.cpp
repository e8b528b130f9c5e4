#include "FileCommands.h"

#include <boost/asio/co_spawn.hpp>

#include <filesystem>
#include <iostream>

#include "TethraKit/Client/MirrorClient.h"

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

int list(DriveSession& session, const std::string& path) {
  auto page = finish(session, session.client->browseFolder(path, FindSort::standard(), 0, std::nullopt));
  if (failed(page)) return exitFailed;
  const auto& read = std::get<FindPage>(*page);
  std::cout << read.path << "\n";
  for (const auto& item : read.items) {
    std::cout << (item.isFolder() ? "d " : "- ") << item.name;
    if (item.size) std::cout << "  " << *item.size;
    std::cout << "\n";
  }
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
  return "  tethra ls <mac-path>\n"
         "  tethra get <mac-path> <folder>\n"
         "  tethra put <file> <mac-folder>\n";
}

std::optional<int> runFileCommand(const std::vector<std::string>& args,
                                  const std::function<std::optional<DriveSession>()>& open) {
  if (args.empty()) return std::nullopt;
  const auto& command = args[0];
  if (command != "ls" && command != "get" && command != "put") return std::nullopt;
  const std::size_t wanted = command == "ls" ? 2 : 3;
  if (args.size() != wanted) {
    std::cerr << "usage:\n" << fileUsage();
    return exitUsage;
  }
  auto session = open();
  if (!session) return exitFailed;
  if (command == "ls") return list(*session, args[1]);
  if (command == "get") return get(*session, args[1], args[2]);
  return put(*session, args[1], args[2]);
}

}  // namespace tethra::cli
