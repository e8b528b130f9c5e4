// Files between the Mac and its devices: the file operations with the
// Finder's trash, the upload receiver, the opener, the folder service's file
// requests, and the transfers component over the driver's seat, the prompt
// watch, the Find switch and the shelf.

#include "CorvaneCore/ContextThreads.h"
#include "CorvaneEngine/Access/SystemPromptWatch.h"
#include "CorvaneEngine/Clipboard/ClipboardFeed.h"
#include "CorvaneEngine/Desk/FileTransfers.h"
#include "CorvaneEngine/Desk/NativeAppSwitches.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Folders/FolderPictures.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Files/CloudDownloads.h"
#include "CorvaneEngine/Files/FileOpener.h"
#include "CorvaneEngine/Files/FilePutService.h"
#include "CorvaneEngine/Files/FinderTrash.h"
#include "CorvaneEngine/Folders/FolderService.h"
#include "CorvaneEngine/Sessions/DriverSeat.h"

namespace corvane::engine_files {

void build(Engine& engine, std::shared_ptr<const FileOperations> operations, std::shared_ptr<AgentShelving> shelf,
           std::function<void(std::function<void()>)> runBlocking) {
  std::weak_ptr<Engine> weak = engine.weak_from_this();
  auto& core = engine.core();
  // Blocking file work runs away from the engine's threads: a thread of its own each time by default, one the
  // context's end waits for.
  if (!runBlocking) runBlocking = ContextThreads::runner(core.context);
  const auto& mac = engine.platform();
  auto* folders = engine.component<FolderService>();
  const FolderPolicy policy = folders ? folders->reader().policy() : FolderPolicy::owner(mac.volumes.get());
  if (!operations) {
    auto with = FinderTrash::defaults(policy, mac.processes, mac.workspace);
    operations = std::make_shared<const FileOperations>(
        policy, [with](const std::vector<FileOperations::Path>& items) { return FinderTrash::move(items, with); });
  }
  if (folders) {
    FolderService::FileServices services;
    services.operations = operations;
    services.cloud = std::make_shared<const CloudDownloads>(
        CloudDownloads::system(policy, mac.workspace, std::chrono::seconds(600)));
    if (auto* clipboard = engine.component<ClipboardFeed>()) services.clipboard = clipboard->access();
    services.runBlocking = runBlocking;
    folders->setFileServices(std::move(services));
  }

  FileTransfers::Services s;
  s.filePuts = FilePutService::make(core.context, *operations);
  s.shelf = std::move(shelf);
  s.opener = std::make_shared<const FileOpener>(mac.workspace, policy);
  s.takesTheMac = [weak](ViewerId viewer, bool takeover, std::string what) -> boost::asio::awaitable<bool> {
    auto self = weak.lock();
    auto* seat = self ? self->component<DriverSeat>() : nullptr;
    if (!seat) co_return false;
    const bool ok = co_await seat->takesTheMac(viewer, takeover, std::move(what));
    co_return ok;
  };
  s.decision = [weak](ViewerId viewer, bool takeover) {
    auto self = weak.lock();
    auto* seat = self ? self->component<DriverSeat>() : nullptr;
    return seat ? seat->decision(viewer, takeover) : ViewerPolicy::Decision::busy;
  };
  s.refresh = [weak](std::set<std::string> paths) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* service = self ? self->component<FolderService>() : nullptr;
    if (!service) co_return;
    auto keep = service->shared_from_this();
    self.reset();
    co_await keep->refresh(std::move(paths));
  };
  // The operation starts a task of its own, and the serial job ends at the
  // hand-off: a long download or paste holds up no later request.
  s.perform = [weak](ViewerId viewer, std::string id, FileOperation op) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (auto* service = self ? self->component<FolderService>() : nullptr) service->perform(viewer, id, op);
    co_return;
  };
  s.noteFinderAsk = [weak](FinderAsk ask) {
    auto self = weak.lock();
    if (auto* watch = self ? self->component<SystemPromptWatch>() : nullptr) watch->noteFinderAsk(std::move(ask));
  };
  s.deviceKey = [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* feed = self ? self->component<ClipboardFeed>() : nullptr;
    return feed ? feed->clipboardDevice(viewer) : std::string(ClipboardFeed::devicePrefix) + std::to_string(viewer);
  };
  s.allowsFind = [weak] {
    auto self = weak.lock();
    auto* switches = self ? self->component<NativeAppSwitches>() : nullptr;
    return !switches || switches->allows(GatedApp::find);
  };
  s.folder = [policy](std::string_view path) { return policy.folder(path); };
  // One road for the shelf's shares and her own cards.
  s.broadcastAgentCard = [weak](const AgentCard& card) {
    auto self = weak.lock();
    if (auto* agent = self ? self->component<AgentIntegration>() : nullptr) agent->broadcastAgentCard(card);
  };
  engine.adopt(FileTransfers::make(core, std::move(s)));
}

}  // namespace corvane::engine_files

namespace corvane {

void Engine::buildFolders() {
  auto& core = *core_;
  if (!collaborators_->files.folderReader) {
    FolderReader::Options folders;
    folders.icons = FolderPictures::systemIcon(collaborators_->platform.workspace);
    folders.policy = FolderPolicy::owner(collaborators_->platform.volumes.get());
    if (auto workspace = collaborators_->platform.workspace)
      folders.cloud = [workspace](const std::filesystem::path& p) { return workspace->ubiquitousItemStatus(p.string()); };
    collaborators_->files.folderReader = FolderReader::make(core.context, std::move(folders));
  }
  adopt(FolderService::make(core, collaborators_->files.folderReader));
}

}  // namespace corvane
