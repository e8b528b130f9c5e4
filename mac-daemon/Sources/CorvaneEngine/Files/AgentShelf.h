#pragma once
// The shelf of files shared with the owner's devices. The assistant's shares
// and a device's shelve requests copy a file into a folder of the shelf's own
// under a fresh random id, record it in "index.json" and answer a card; a
// device later fetches the copy whole or by byte range, whatever happened to
// the source since. Every addition drops copies older than 48 hours and keeps
// the rest, newest first, while they fit within 400 MiB.
//
// The shelf is an actor: its operations run one at a time on its own strand.
// An addition waits twice without holding the shelf (an iCloud download and
// the copy), so fetches and other additions go on meanwhile; its index update
// (append, prune, save) runs with no wait in between, so additions that
// overlap never lose each other's entries.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Transfers/AgentShelving.h"
#include "CorvaneEngine/Folders/FolderPolicy.h"

namespace corvane {

class CloudDownloads;

class AgentShelf : public AgentShelving, public std::enable_shared_from_this<AgentShelf> {
 public:
  using Path = std::filesystem::path;

  static constexpr int64_t maxFileBytes = 41'943'040;
  static constexpr int64_t findMaxBytes = 209'715'200;
  static constexpr int64_t maxTotalBytes = 419'430'400;
  static constexpr std::chrono::seconds retention{172'800};
  static constexpr std::chrono::seconds copyTimeout{20};
  static constexpr std::chrono::seconds cloudCopyTimeout{120};
  static constexpr std::string_view stillInCloud =
      "the file is only in iCloud and is still coming down to the Mac; share it again in a moment";
  static constexpr int previewSide = 512;
  static constexpr double previewQuality = 0.7;
  static constexpr int64_t textPreviewBytes = 4'096;
  static constexpr int64_t wholeTextBytes = 32'768;
  static constexpr std::string_view waitingForAccess =
      "the Mac is waiting for the owner to allow Wendrel Host to read that folder (System Settings \u203a Privacy & "
      "Security \u203a Files and Folders)";
  static constexpr std::string_view indexName = "index.json";
  // The most of the index that is read; a larger one is none the shelf wrote and reads as broken.
  static constexpr std::size_t indexReadLimit = 16u << 20;

  struct Entry {
    std::string id;
    std::string name;  // the copy's file name, shown to the owner
    std::string mime;
    int64_t size = 0;  // of the source when it was shelved
    std::string path;  // the source, resolved
    HostClock::WallTime at;

    bool operator==(const Entry&) const = default;
  };

  struct Index {
    std::vector<Entry> entries;  // oldest first

    // Nothing unless the whole text decodes, every key of every entry present.
    static std::optional<Index> decode(std::string_view text);
    std::string json() const;
    bool operator==(const Index&) const = default;
  };

  // Copies a file to a new path; nothing on success, else the error number.
  using Copier = std::function<std::optional<int>(const Path& from, const Path& to)>;

  struct Options {
    // Where blocking copies run; unset: a thread of their own each, that the end of the
    // executor's io_context waits for.
    std::function<void(std::function<void()>)> runBlocking;
    // Unset: the file manager's copy.
    Copier copy;
    // The iCloud downloads over the device policy; none: no file counts as cloud-only.
    std::shared_ptr<const CloudDownloads> cloud;
    // Unset: the host clock's wall time.
    std::function<HostClock::WallTime()> now;
    // Fills the id bytes; unset: the system's secure random source.
    std::function<void(std::span<uint8_t>)> random;
  };

  // Loads the index; creates nothing on disk. `roots` absent: the owner's home.
  static std::shared_ptr<AgentShelf> make(boost::asio::any_io_executor executor, Path directory,
                                          std::optional<std::vector<Path>> roots, FolderPolicy devicePolicy,
                                          int64_t maxFileBytes, Options options = {});

  boost::asio::awaitable<ShelfResult<AgentCard>> share(std::string path, std::optional<std::string> name,
                                                       std::optional<AgentCard::Kind> kind,
                                                       std::optional<std::string> caption,
                                                       std::optional<int64_t> maxBytes) override;
  using AgentShelving::shelve;
  boost::asio::awaitable<ShelfResult<AgentCard>> shelve(std::string path, int64_t maxBytes,
                                                        std::function<void(double)> progress) override;
  boost::asio::awaitable<ShelfResult<ShelfFile>> file(std::string id) override;
  boost::asio::awaitable<ShelfResult<ShelfPart>> part(std::string id, int64_t offset, int64_t length) override;

  // Deletes the copies a host that ended mid-copy left in `directory`: the
  // folders named in the shelf's id form that the index does not hold (so
  // never pruned). Called once as the host starts, before any shelf copies.
  // A shelf whose index exists but cannot be read is left as it is. Returns
  // the folders deleted.
  static std::vector<Path> sweepStrays(const Path& directory);

  // A copy of the index as it stands.
  boost::asio::awaitable<Index> index();
  const Path& directory() const { return directory_; }

  // The shelf's id form: the first 24 hex digits of a random UUID.
  static std::string newId(const std::function<void(std::span<uint8_t>)>& random);
  // The list with `latest` appended, pruned: too old or past the total, newest first.
  static std::vector<Entry> pruned(std::vector<Entry> entries, HostClock::WallTime now);
  // A caller's display name as a file name, or the source's own name.
  static std::string displayName(const std::optional<std::string>& asked, const Path& source);
  // The log note of a platform error number.
  static std::string detail(int error);
  // `length` bytes of the file at `offset`, with its whole size; a file that is not a regular
  // one, or larger than `largest` bytes, is gone.
  static ShelfResult<ShelfPart> readPart(const Path& file, const std::string& name, const std::string& mime,
                                         int64_t offset, int64_t length,
                                         std::optional<int64_t> largest = std::nullopt);

  // The card details of a copy.
  struct Picture {
    std::optional<std::string> preview;  // base64 JPEG
    std::optional<int64_t> width, height;  // the image's own
  };
  static std::optional<std::string> typeIdentifier(std::string_view extension);
  static AgentCard::Kind inferredKind(const std::optional<std::string>& type);
  static AgentCard::Kind finalKind(std::optional<AgentCard::Kind> asked, AgentCard::Kind inferred);
  static std::string mimeType(const std::optional<std::string>& type);
  static Picture picture(const Path& file);
  static std::optional<std::string> text(const Path& file, int64_t size);
  static std::optional<std::string> language(const std::optional<std::string>& extension);
  // The whole card of a copy on the shelf.
  static AgentCard card(const Entry& entry, const Path& copy, std::optional<AgentCard::Kind> asked,
                        std::optional<std::string> caption);

 private:
  AgentShelf(boost::asio::any_io_executor executor, Path directory, std::vector<Path> roots,
             FolderPolicy devicePolicy, int64_t maxFileBytes, Options options);

  struct Source {
    Path url;
    std::optional<ShelfError> error;
  };
  Source allowedSource(const std::string& path) const;
  Source deviceSource(const std::string& path) const;
  boost::asio::awaitable<ShelfResult<AgentCard>> put(Path source, std::optional<std::string> name,
                                                     std::optional<AgentCard::Kind> kind,
                                                     std::optional<std::string> caption, int64_t limit,
                                                     std::function<void(double)> progress);
  // The copy within a time limit: the copy's own failure, or `late`; a
  // copy still running at the limit goes on, its result dropped.
  boost::asio::awaitable<std::optional<ShelfError>> copy(Path from, Path to, HostClock::duration within,
                                                         std::string_view late, std::string name);
  std::optional<std::string> saveIndex() const;
  const Entry* find(const std::string& id) const;
  template <class T, class Body>
  boost::asio::awaitable<T> onStrand(Body body);

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  Path directory_;
  std::vector<Path> roots_;
  FolderPolicy devicePolicy_;
  int64_t maxFileBytes_;
  Options options_;
  Index index_;  // reached only on the strand
};

}  // namespace corvane
