#include "DeskCommands.h"

#include <boost/asio/co_spawn.hpp>

#include <filesystem>
#include <iostream>

#include "TabPicture.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Desk/DeskStacks.h"
#include "TethraKit/Desk/DeskThumbnails.h"
#include "TethraKit/Desk/DockFolderModel.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "platform/UserDefaults.h"

namespace tethra::cli {

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

constexpr int deskExitOk = 0;
constexpr int deskExitFailed = 1;
constexpr int deskExitUsage = 2;

std::string_view kindWord(DeskItem::Kind kind) {
  switch (kind) {
    case DeskItem::Kind::volume: return "volume";
    case DeskItem::Kind::folder: return "folder";
    case DeskItem::Kind::file: return "file";
    case DeskItem::Kind::stack: return "stack";
  }
  return "file";
}

void printDeskItems(const std::vector<DeskItem>& items, const std::string& indent) {
  for (const auto& item : items) {
    std::cout << indent << kindWord(item.kind) << " " << item.name << " · " << item.path << "\n";
    if (item.kind == DeskItem::Kind::stack) printDeskItems(item.items, indent + "  ");
  }
}

void collectFiles(const std::vector<DeskItem>& items, std::vector<DeskItem>& out) {
  for (const auto& item : items) {
    if (item.kind == DeskItem::Kind::file) out.push_back(item);
    if (item.kind == DeskItem::Kind::stack) collectFiles(item.items, out);
  }
}

std::string previewFileName(std::string name) {
  for (auto& c : name)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  if (name.empty() || name == "." || name == "..") name = "_";
  return name + ".png";
}

std::optional<std::string> flagValue(const std::vector<std::string>& args, std::string_view flag) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == flag) return args[i + 1];
  return std::nullopt;
}

bool flagGiven(const std::vector<std::string>& args, std::string_view flag) {
  for (const auto& a : args)
    if (a == flag) return true;
  return false;
}

// Shows every file at the standard side, waits until nothing is due or asked, and writes what landed.
int savePreviews(DriveSession& session, const std::vector<DeskItem>& files, const std::string& folder) {
  auto& previews = *session.client->deskPreviews();
  for (const auto& file : files) previews.show(file, DeskThumbnails::fallbackSide, DeskThumbnails::deskPlace);
  // Each batch waits at most its own time-out; a generous bound covers them all.
  const auto batches = static_cast<int64_t>(files.size() / DeskThumbnails::batch + 1);
  session.runUntil([&] { return previews.pending() == 0 && !previews.pumping(); },
                   std::chrono::duration_cast<std::chrono::milliseconds>(DeskThumbnails::timeout * (batches + 1)));
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  int written = 0;
  for (const auto& file : files) {
    auto image = previews.image(file);
    if (!image) continue;
    DecodedPicture picture{image->width, image->height, {}, image->rgba};
    const auto path = (std::filesystem::path(folder) / previewFileName(file.name)).string();
    if (auto failure = TabPicture::writePng(path, picture)) {
      std::cerr << "tethra: " << *failure << "\n";
      return deskExitFailed;
    }
    std::cout << path << "\n";
    ++written;
  }
  std::cout << "previews: " << written << " of " << files.size() << " · " << previews.asked() << " asked in "
            << previews.requests() << " requests\n";
  previews.forget(DeskThumbnails::deskPlace);
  return deskExitOk;
}

void printStack(const DockFolderModel& model) {
  if (const auto& failure = model.failure.get()) {
    std::cout << failure->title() << std::endl;
    return;
  }
  const auto& stack = model.stack.get();
  if (!stack) return;
  std::cout << stack->name << " · " << stack->path << "\n" << stack->headerTitle() << "\n";
  for (const auto& item : stack->items) std::cout << "  " << item.name << " · " << item.path << "\n";
  // A watcher reads each state as it comes, not when the program ends.
  std::cout.flush();
}

int dockFolder(DriveSession& session, const std::vector<std::string>& args) {
  std::optional<std::string> path;
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] != "--watch") {
      if (path) return deskExitUsage;
      path = args[i];
    }
  if (!path) path = DockFolderPreference::path(*KitDefaults::standard());
  const std::shared_ptr<DockFolderClient> client = session.client;
  auto model = DockFolderModel::make(session.client->mainContext().get_executor());
  constexpr int64_t capacity = 5;
  auto done = std::make_shared<bool>(false);
  auto work = [](std::shared_ptr<DockFolderModel> m, std::shared_ptr<DockFolderClient> c, std::string p,
                 int64_t room) -> asio::awaitable<void> {
    co_await m->show(std::move(p), c);
    co_await m->open(std::move(c), room);
  };
  asio::co_spawn(session.client->mainContext(), work(model, client, *path, capacity),
                 [done](std::exception_ptr) { *done = true; });
  // The opening waits at most its request's 30 s.
  session.runUntil([&] { return *done; }, 65s);
  if (!model->isOpen.get()) {
    std::cerr << "tethra: the Dock folder did not open\n";
    return deskExitFailed;
  }
  printStack(*model);
  if (flagGiven(args, "--watch")) {
    bool changed = false;
    auto watching = model->registrar()->observe("stack", [&](std::string_view, ObservationRegistrar::Phase phase) {
      if (phase == ObservationRegistrar::Phase::didSet) changed = true;
    });
    auto failing = model->registrar()->observe("failure", [&](std::string_view, ObservationRegistrar::Phase phase) {
      if (phase == ObservationRegistrar::Phase::didSet) changed = true;
    });
    while (model->isOpen.get()) {
      session.runUntil([&] { return changed || !model->isOpen.get(); }, std::chrono::hours(24));
      if (changed) printStack(*model);
      changed = false;
    }
    std::cerr << "tethra: the Dock folder closed (the Mac is no longer connected)\n";
    return deskExitFailed;
  }
  model->close(false);
  return model->failure.get() ? deskExitFailed : deskExitOk;
}

}  // namespace

const char* deskUsage() {
  return "  tethra desk [--stacks] [--thumbs DIR]\n"
         "  tethra dock-folder [PATH] [--watch]\n";
}

int printDesk(DriveSession& session, const std::vector<std::string>& args) {
  auto& client = *session.client;
  const auto thumbs = flagValue(args, "--thumbs");
  if (flagGiven(args, "--thumbs") && !thumbs) return deskExitUsage;
  const auto before = client.received("desk");
  client.requestDesk();
  // The Mac answers with its desk, or "same" when this device holds it already; an empty desk is an answer too.
  if (!session.awaitAnswer([&] { return client.received("desk") != before; }, "its desktop", std::nullopt))
    return deskExitFailed;
  const auto items = flagGiven(args, "--stacks") ? DeskStacks::shown(client.desk(), true) : client.desk();
  printDeskItems(items, "");
  if (!thumbs) return deskExitOk;
  std::vector<DeskItem> files;
  collectFiles(client.desk(), files);
  return savePreviews(session, files, *thumbs);
}

std::optional<int> runDeskCommand(const std::vector<std::string>& args,
                                  const std::function<std::optional<DriveSession>()>& open) {
  if (args.empty() || args[0] != "dock-folder") return std::nullopt;
  auto session = open();
  if (!session) return deskExitFailed;
  return dockFolder(*session, args);
}

}  // namespace tethra::cli
