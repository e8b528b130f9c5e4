#pragma once
// Files a device uploads into a Mac folder in parts. The book of uploads
// decides whether a part starts, continues or is refused; the bytes go into a
// partial file inside an owner-only folder of its own on the target folder's
// disk, so that the finished file is placed by a rename under the first free
// name, never copied and never replacing anything. Partial folders of uploads
// that fail, go stale (swept every 60 s) or whose connection goes are deleted.
//
// One serial queue ("vorn.file-put") owns the book, the partial files and
// every file action: parts from all devices are handled one at a time. The
// stale sweep runs every 60 s from the service's making on.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <vector>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Transfers/FileUploads.h"
#include "CorvaneEngine/Files/FileOperations.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class SerialQueue;

// The reply to one part.
struct FilePutAnswer {
  int64_t next = 0;                 // the offset to send next; the size once the file is placed
  std::optional<std::string> path;  // where the finished file landed
  std::optional<std::string> error;
  std::set<std::string> touched;  // the target folder of a finished file

  bool operator==(const FilePutAnswer&) const = default;
};

class FilePutService : public std::enable_shared_from_this<FilePutService> {
 public:
  using Path = std::filesystem::path;

  static constexpr HostClock::duration sweepEvery = std::chrono::seconds(60);
  static constexpr std::string_view queueLabel = "vorn.file-put";

  static std::shared_ptr<FilePutService> make(boost::asio::io_context& ctx, FileOperations operations,
                                              HostClock::duration sweepEvery = FilePutService::sweepEvery);
  ~FilePutService();
  FilePutService(const FilePutService&) = delete;
  FilePutService& operator=(const FilePutService&) = delete;

  // Handles the part on the queue and answers it.
  boost::asio::awaitable<FilePutAnswer> receive(FilePutPart part, UploadOwner owner);
  // Forgets the owner's uploads and deletes their partial folders, on the
  // queue after every part already handed to it.
  void drop(UploadOwner owner);

  FileUploads uploads() const { return uploads_.get(); }
  // Each upload's partial file.
  std::map<std::string, Path> temps() const { return temps_.get(); }

  // A new owner-only folder for one upload's partial file, on the disk of
  // `target`: the owner's upload cache when it is on that disk, else a
  // hidden folder at that disk's root, else a hidden folder in `target`.
  // Where none can be made, `error` (when given) takes the system's error
  // number of the last attempt.
  static std::optional<Path> partialFolder(const Path& target, const Path& home, int* error = nullptr);
  // The owner's upload cache, where partial files go first.
  static Path uploadCache(const Path& home);
  // Deletes every partial folder left by a host that ended mid-upload
  // (killed, crashed, powered off), in the owner's upload cache, in the
  // fallback folder at the root of each of `disks` (the mounted disks' own
  // folders) and in every fallback folder the staging ledger names (a disk
  // the volume list does not show, a target's own hidden folder): called once
  // as the host starts, when no session, and so no upload, is live yet.
  // Returns the folders deleted.
  static std::vector<Path> sweepLeftovers(const Path& home, const std::vector<Path>& disks = {});
  // The fallback folder for partial files at the root of a disk other than the home's.
  static Path diskFallback(const Path& diskRoot);
  // The ledger, in the upload cache, of the fallback folders outside it that
  // held a partial file: one absolute path a line, so that the start-up sweep
  // finds them whatever disk they are on.
  static Path stagingLedger(const Path& home);
  // The fallback folder a partial file goes to when the target's disk root cannot hold it.
  static constexpr std::string_view targetFallbackName = ".vorn-uploads";

 private:
  FilePutService(boost::asio::io_context& ctx, FileOperations operations, HostClock::duration sweepEvery);
  void startSweeper();
  FilePutAnswer step(const FilePutPart& part, UploadOwner owner);
  std::optional<std::string> create(const FilePutPart& part);
  std::optional<std::string> append(const FilePutPart& part);
  FolderResult<FilePutAnswer> finish(const std::string& id, const FileUpload& upload);
  void discard(const std::string& id);
  void sweep();

  const FileOperations operations_;
  const HostClock::duration sweepEvery_;
  std::unique_ptr<SerialQueue> queue_;
  Box<FileUploads> uploads_;
  Box<std::map<std::string, Path>> temps_;
};

}  // namespace corvane
