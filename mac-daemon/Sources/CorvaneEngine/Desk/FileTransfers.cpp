#include "CorvaneEngine/Desk/FileTransfers.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <utility>

#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Transfers/ClipboardItem.h"
#include "CorvaneEngine/Files/FileOpener.h"
#include "CorvaneEngine/Files/FilePutService.h"

namespace corvane {

FileTransfers::FileTransfers(EngineCore& core, Services services) : core_(core), services_(std::move(services)) {}

std::shared_ptr<FileTransfers> FileTransfers::make(EngineCore& core, Services services) {
  std::shared_ptr<FileTransfers> out(new FileTransfers(core, std::move(services)));
  out->join();
  return out;
}

void FileTransfers::spawn(std::function<boost::asio::awaitable<void>()> task) {
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

void FileTransfers::join() {
  std::weak_ptr<FileTransfers> weak = weak_from_this();
  // A device's requests: dropped from the assistant's link.
  auto person = [weak](ViewerId viewer) {
    auto self = weak.lock();
    return self && !self->core_.viewerIsAgent(viewer) ? self : nullptr;
  };
  auto assistant = [weak](ViewerId viewer) {
    auto self = weak.lock();
    return self && self->core_.viewerIsAgent(viewer) ? self : nullptr;
  };
  core_.route(ClientKind::filePut, [person](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::FilePut>();
    if (auto self = person(viewer); self && m) self->filePut(viewer, *m);
  });
  core_.route(ClientKind::fileOp, [person](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::FileOp>();
    if (auto self = person(viewer); self && m) self->fileOp(viewer, *m);
  });
  core_.route(ClientKind::shelve, [person](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::Shelve>();
    if (auto self = person(viewer); self && m) self->shelve(viewer, *m);
  });
  core_.route(ClientKind::fileFetch, [person](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::FileFetch>();
    if (auto self = person(viewer); self && m) self->fileFetch(viewer, *m);
  });
  // Clipboard items are fetched in parts too: their ids go where they went before.
  auto previous = core_.handler(ClientKind::filePart);
  core_.route(ClientKind::filePart, [person, previous](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::FilePart>();
    if (!m) return;
    if (ClipboardItemInfo::isClipboard(m->id)) {
      if (previous) previous(viewer, message);
      return;
    }
    if (auto self = person(viewer)) self->filePart(viewer, *m);
  });
  core_.route(ClientKind::agentShare, [assistant](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::AgentShare>();
    if (auto self = assistant(viewer); self && m) {
      std::optional<AgentCard::Kind> kind;
      if (m->kind) kind = AgentCard::Kind(*m->kind);
      self->shareFile(m->id, m->path, m->name, m->caption, kind, viewer);
    }
  });
  core_.route(ClientKind::agentOpenFile, [assistant](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::AgentOpenFile>();
    if (auto self = assistant(viewer); self && m) self->openFile(viewer, *m);
  });
  core_.route(ClientKind::agentShowFolder, [assistant](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::AgentShowFolder>();
    if (auto self = assistant(viewer); self && m) self->showFolder(m->id, m->path, viewer);
  });
  core_.hooks.onDeparture(DepartureStep::filePuts, [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (!self) return;
    if (self->services_.filePuts) self->services_.filePuts->drop(UploadOwner(viewer));
    self->linkGone(viewer);
  });
}

namespace {
// One answer under way: once every copy of the function holding it is gone (the message written,
// dropped with its link, or never sent), the next waiting request of its viewer may start.
struct FileAnswerOut {
  std::function<void()> done;
  ~FileAnswerOut() {
    if (done) done();
  }
};
}  // namespace

std::function<void()> FileTransfers::ticket(const std::string& device) {
  std::weak_ptr<FileTransfers> weak = weak_from_this();
  auto out = std::make_shared<FileAnswerOut>();
  out->done = [weak, device] {
    if (auto self = weak.lock()) self->answered(device);
  };
  return [out] {};
}

bool FileTransfers::whenRoom(ViewerId viewer, Answer answer) {
  const auto device = services_.deviceKey ? services_.deviceKey(viewer) : "viewer-" + std::to_string(viewer);
  enum class Turn { now, later, refused };
  const auto turn = fileAnswers_.with([&](std::map<std::string, FileAnswers>& all) {
    auto& a = all[device];
    if (a.out < maxFileAnswers) {
      ++a.out;
      return Turn::now;
    }
    if (a.waiting.size() >= maxWaitingFileRequests) return Turn::refused;
    a.waiting.emplace_back(viewer, std::move(answer));
    return Turn::later;
  });
  if (turn == Turn::now) answer(ticket(device));
  return turn != Turn::refused;
}

void FileTransfers::answered(const std::string& device) {
  Answer next;
  fileAnswers_.with([&](std::map<std::string, FileAnswers>& all) {
    auto it = all.find(device);
    if (it == all.end()) return;
    auto& a = it->second;
    if (!a.waiting.empty()) {
      next = std::move(a.waiting.front().second);
      a.waiting.pop_front();
      return;
    }
    if (a.out > 0) --a.out;
    if (a.out == 0) all.erase(it);
  });
  if (!next) return;
  // On the context, not inside the link's completion that got here.
  std::weak_ptr<FileTransfers> weak = weak_from_this();
  boost::asio::post(core_.context, [weak, device, next = std::move(next)] {
    if (auto self = weak.lock()) next(self->ticket(device));
  });
}

void FileTransfers::linkGone(ViewerId viewer) {
  fileAnswers_.with([&](std::map<std::string, FileAnswers>& all) {
    for (auto it = all.begin(); it != all.end();) {
      std::erase_if(it->second.waiting, [&](const auto& w) { return w.first == viewer; });
      if (it->second.out == 0 && it->second.waiting.empty())
        it = all.erase(it);
      else
        ++it;
    }
  });
}

// ---------------------------------------------------------------- uploads

void FileTransfers::filePut(ViewerId viewer, const client::FilePut& put) {
  const auto& part = put.part;
  if (part.offset == 0) {
    std::weak_ptr<FileTransfers> weak = weak_from_this();
    core_.serial.enqueue([weak, viewer, put]() -> boost::asio::awaitable<void> {
      auto self = weak.lock();
      if (!self) co_return;
      bool allowed = false;
      if (self->services_.takesTheMac) {
        std::string what = "arquivo do aparelho";
        allowed = co_await self->services_.takesTheMac(viewer, put.takeover, std::move(what));
      }
      if (!allowed) {
        self->core_.channel->send(viewer,
                                  sm::FilePutResult{put.part.id, 0, std::nullopt, std::string(driverRefusal)});
        co_return;
      }
      self->core_.log("arquivos · " + put.part.name + " (" + std::to_string(put.part.size / 1024) + " kB) chegando de " +
                      self->label(viewer) + " para " + put.part.folder);
      self->dropUploadsOfOthers(viewer);
      self->receiveFilePut(put.part, viewer);
    });
    return;
  }
  if (part.offset > 0) {
    const auto decision =
        services_.decision ? services_.decision(viewer, false) : ViewerPolicy::Decision::proceed;
    if (decision != ViewerPolicy::Decision::proceed) {
      if (services_.filePuts) services_.filePuts->drop(UploadOwner(viewer));
      core_.log("arquivos · " + part.name + " do aparelho interrompido: " + label(viewer) + " já não conduz o Mac");
      core_.channel->send(viewer, sm::FilePutResult{part.id, 0, std::nullopt, std::string(driverRefusal)});
      return;
    }
  }
  receiveFilePut(part, viewer);
}

// Only the device driving the Mac uploads: the uploads of devices that no
// longer drive it would be refused at their next part, so the driver's new
// file does not wait behind their reservations.
void FileTransfers::dropUploadsOfOthers(ViewerId driver) {
  auto puts = services_.filePuts;
  if (!puts || !services_.decision) return;
  std::set<UploadOwner> owners;
  for (const auto& [id, upload] : puts->uploads().entries)
    if (upload.owner != UploadOwner(driver)) owners.insert(upload.owner);
  for (const auto owner : owners) {
    const auto viewer = ViewerId(owner);
    if (services_.decision(viewer, false) == ViewerPolicy::Decision::proceed) continue;
    puts->drop(owner);
    core_.log("arquivos · envios de " + label(viewer) + " liberados: já não conduz o Mac");
  }
}

void FileTransfers::receiveFilePut(FilePutPart part, ViewerId from) {
  std::weak_ptr<FileTransfers> weak = weak_from_this();
  spawn([weak, part = std::move(part), from]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    auto puts = self->services_.filePuts;
    FilePutAnswer answer;
    if (puts) {
      self.reset();
      answer = co_await puts->receive(part, UploadOwner(from));
      self = weak.lock();
      if (!self) co_return;
    } else {
      answer.error = "the Mac takes no uploads";
    }
    if (answer.error) self->core_.log("arquivos · " + part.name + " do aparelho falhou: " + *answer.error);
    if (answer.path) self->core_.log("arquivos · " + part.name + " do aparelho gravado em " + *answer.path);
    self->core_.channel->send(from, sm::FilePutResult{part.id, answer.next, answer.path, answer.error});
    if (!answer.touched.empty() && self->services_.refresh) {
      auto refresh = self->services_.refresh;
      self.reset();
      co_await refresh(std::move(answer.touched));
    }
  });
}

// ---------------------------------------------------------------- file operations

void FileTransfers::fileOp(ViewerId viewer, const client::FileOp& op) {
  std::weak_ptr<FileTransfers> weak = weak_from_this();
  core_.serial.enqueue([weak, viewer, op]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    const std::string name(op.op.label());
    bool allowed = false;
    if (self->services_.takesTheMac) {
      std::string what = "arquivos · " + name;
      allowed = co_await self->services_.takesTheMac(viewer, op.takeover, std::move(what));
    }
    if (!allowed) {
      self->core_.channel->send(viewer, sm::FileResult{op.id, std::nullopt, std::string(driverRefusal)});
      co_return;
    }
    self->core_.log("arquivos · " + name + " a pedido de " + self->label(viewer));
    if (std::holds_alternative<FileOperation::Trash>(op.op.value) && self->services_.noteFinderAsk) {
      const auto device = self->services_.deviceKey ? self->services_.deviceKey(viewer) : std::to_string(viewer);
      self->services_.noteFinderAsk(FinderAsk{device, HostClock::now()});
    }
    if (!self->services_.perform) {
      self->core_.channel->send(viewer, sm::FileResult{op.id, std::nullopt, "the Mac's file operations are not available"});
      co_return;
    }
    auto perform = self->services_.perform;
    self.reset();
    co_await perform(viewer, op.id, op.op);
  });
}

// ---------------------------------------------------------------- the shelf

void FileTransfers::shelve(ViewerId viewer, const client::Shelve& request) {
  if (!services_.shelf) {
    core_.channel->send(viewer, sm::Shelved{request.id, std::nullopt, std::string(noShelf)});
    return;
  }
  const auto device = label(viewer);
  core_.log("prateleira · " + device + " pede " + request.path);
  std::weak_ptr<FileTransfers> weak = weak_from_this();
  auto shelf = services_.shelf;
  auto channel = core_.channel;
  spawn([weak, shelf, channel, viewer, request, device]() -> boost::asio::awaitable<void> {
    std::function<void(double)> progress = [weak, channel, viewer, id = request.id, path = request.path](double f) {
      if (weak.lock()) channel->send(viewer, sm::FileProgress{id, path, f});
    };
    auto result = co_await shelf->shelve(request.path, largestShelved, std::move(progress));
    auto self = weak.lock();
    if (!self) co_return;
    if (const auto* card = std::get_if<AgentCard>(&result)) {
      self->core_.log("prateleira · " + card->name.value_or("") + " · " + std::to_string(card->size.value_or(0)) +
                      " bytes para " + device);
      self->core_.channel->send(viewer, sm::Shelved{request.id, card->withoutPreview().json(), std::nullopt});
      co_return;
    }
    const auto& error = std::get<ShelfError>(result);
    self->core_.log("prateleira falhou · " + request.path + " · " + error.reason +
                    (error.detail ? " · " + *error.detail : std::string()));
    self->core_.channel->send(viewer, sm::Shelved{request.id, std::nullopt, error.reason});
  });
}

void FileTransfers::fileFetch(ViewerId viewer, const client::FileFetch& request) {
  if (!services_.shelf) {
    core_.channel->send(viewer, sm::FileError{request.id, std::string(noShelf)});
    return;
  }
  std::weak_ptr<FileTransfers> weak = weak_from_this();
  auto shelf = services_.shelf;
  auto answer = [weak, shelf, viewer, id = request.id](std::function<void()> ticket) {
    auto self = weak.lock();
    if (!self) return;
    self->spawn([weak, shelf, viewer, id, ticket = std::move(ticket)]() -> boost::asio::awaitable<void> {
      auto result = co_await shelf->file(id);
      auto self = weak.lock();
      if (!self) co_return;
      if (const auto* error = std::get_if<ShelfError>(&result)) {
        self->core_.channel->sendTracked(viewer, sm::FileError{id, error->reason}, ticket);
        co_return;
      }
      auto& file = std::get<ShelfFile>(result);
      const auto bytes = int64_t(file.data.size());
      if (bytes > FileTransfer::largestFile) {
        self->core_.log("arquivo " + file.name + " · " + std::to_string(bytes) +
                        " bytes · grande demais para uma mensagem · recusado");
        self->core_.channel->sendTracked(viewer, sm::FileError{id, FileTransfer::tooLarge(bytes)}, ticket);
        co_return;
      }
      self->core_.log("arquivo " + file.name + " · " + std::to_string(bytes) + " bytes para " + self->label(viewer));
      self->core_.channel->sendTracked(
          viewer, sm::File{id, std::move(file.name), std::move(file.mime), std::move(file.data)}, ticket);
    });
  };
  if (!whenRoom(viewer, std::move(answer)))
    core_.channel->send(viewer, sm::FileError{request.id, std::string(tooManyFetches)});
}

void FileTransfers::filePart(ViewerId viewer, const client::FilePart& request) {
  if (!services_.shelf) {
    core_.channel->send(viewer, sm::FilePartError{request.id, request.offset, std::string(noShelf)});
    return;
  }
  std::weak_ptr<FileTransfers> weak = weak_from_this();
  auto shelf = services_.shelf;
  const int64_t length = std::min<int64_t>(request.length.value_or(FileTransfer::partBytes), FileTransfer::partBytes);
  auto answer = [weak, shelf, viewer, request, length](std::function<void()> ticket) {
    auto self = weak.lock();
    if (!self) return;
    self->spawn([weak, shelf, viewer, request, length, ticket = std::move(ticket)]() -> boost::asio::awaitable<void> {
      auto result = co_await shelf->part(request.id, request.offset, length);
      auto self = weak.lock();
      if (!self) co_return;
      if (const auto* error = std::get_if<ShelfError>(&result)) {
        self->core_.channel->sendTracked(viewer, sm::FilePartError{request.id, request.offset, error->reason}, ticket);
        co_return;
      }
      auto& part = std::get<ShelfPart>(result);
      if (request.offset == 0)
        self->core_.log("arquivo " + part.name + " · " + std::to_string(part.size) + " bytes em partes para " +
                        self->label(viewer));
      self->core_.channel->sendTracked(viewer,
                                       sm::FilePart{request.id, std::move(part.name), std::move(part.mime), part.size,
                                                    request.offset, std::move(part.data)},
                                       ticket);
    });
  };
  if (!whenRoom(viewer, std::move(answer)))
    core_.channel->send(viewer, sm::FilePartError{request.id, request.offset, std::string(tooManyFetches)});
}

// ---------------------------------------------------------------- the assistant

void FileTransfers::shareFile(std::string id, std::string path, std::optional<std::string> name,
                              std::optional<std::string> caption, std::optional<AgentCard::Kind> kind, ViewerId from) {
  if (!services_.shelf) {
    core_.channel->send(from, sm::AgentShareResult{id, std::nullopt, std::string(noShelf)});
    return;
  }
  core_.log("Rodazi compartilha · " + path);
  std::weak_ptr<FileTransfers> weak = weak_from_this();
  auto shelf = services_.shelf;
  spawn([weak, shelf, from, id = std::move(id), path = std::move(path), name = std::move(name),
         caption = std::move(caption), kind]() -> boost::asio::awaitable<void> {
    auto result = co_await shelf->share(path, name, kind, caption, std::nullopt);
    auto self = weak.lock();
    if (!self) co_return;
    if (const auto* error = std::get_if<ShelfError>(&result)) {
      self->core_.log("compartilhar falhou · " + path + " · " + error->reason);
      self->core_.channel->send(from, sm::AgentShareResult{id, std::nullopt, error->reason});
      co_return;
    }
    const auto& card = std::get<AgentCard>(result);
    self->core_.log("cartão · " + std::string(card.kind.raw()) + " · " + card.name.value_or("") + " · " +
                    std::to_string(card.size.value_or(0)) + " bytes");
    self->core_.channel->send(from, sm::AgentShareResult{id, card.withoutPreview().json(), std::nullopt});
    if (self->services_.broadcastAgentCard) self->services_.broadcastAgentCard(card);
  });
}

void FileTransfers::openFile(ViewerId viewer, const client::AgentOpenFile& open) {
  core_.log(std::string("Rodazi ") + (open.reveal ? "revela" : "abre") + " · " + open.path +
            (open.app ? " · " + *open.app : std::string()));
  std::weak_ptr<FileTransfers> weak = weak_from_this();
  auto done = [weak, viewer, id = open.id, path = open.path](std::optional<std::string> error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) self->core_.log("abrir arquivo falhou · " + path + " · " + *error);
    self->core_.channel->send(viewer, sm::AgentOpenFileResult{id, std::move(error)});
  };
  if (!services_.opener) {
    done(std::string("the Mac cannot open files"));
    return;
  }
  services_.opener->open(open.path, open.reveal, open.app, std::move(done));
}

void FileTransfers::showFolder(std::string id, std::string path, ViewerId from) {
  if (services_.allowsFind && !services_.allowsFind()) {
    core_.log("mostrar pasta recusado · Find desligado para esta conta");
    core_.channel->send(from, sm::AgentShowFolderResult{id, std::string(findOff)});
    return;
  }
  auto folder = services_.folder ? services_.folder(path) : FolderOutcome(FolderError("no folder service"));
  if (!folder) {
    core_.log("mostrar pasta falhou · " + path + " · " + folder.error().reason);
    core_.channel->send(from, sm::AgentShowFolderResult{id, folder.error().reason});
    return;
  }
  core_.log("Rodazi mostra a pasta no Find · " + folder.value().string());
  sm::AgentEvent event;
  event.kind = AgentEventKind::find;
  event.text = folder.value().string();
  core_.channel->broadcastText(event);
  core_.channel->send(from, sm::AgentShowFolderResult{id, std::nullopt});
}

}  // namespace corvane
