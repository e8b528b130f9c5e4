#pragma once
// One kernel watch (inotify) over a set of folders, each under a key of its
// owner's choosing: changes directly inside a folder and the folder's own
// rename or deletion report its key. The first change after a quiet spell of
// 0.2 s is reported at once; what follows within 0.2 s of a report comes as
// one batch 0.2 s after it. Made to watch
// files too, a regular file in the set reports its own writes, attributes,
// rename and deletion. A lost queue
// (the kernel's overflow) reports every followed folder. Folders are matched
// by their canonical path (links resolved, Unicode NFC).
//
// Lives on its owner's strand: `follow` is called there and reports are made
// there. Settling bursts is the owner's business.
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Async.h"

namespace corvane {

class FolderEventStream : public std::enable_shared_from_this<FolderEventStream> {
 public:
  using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
  using OnChange = std::function<void(const std::string& key)>;

  struct Event {
    std::string path;
    uint32_t flags = 0;
  };
  // The kernel lost detail for a whole subtree (its queue overflowed).
  static constexpr uint32_t mustScanSubDirs = 0x1;
  static constexpr HostClock::duration latency = std::chrono::milliseconds(200);

  // `batches` false: every event is reported as it comes, for an owner that settles each one itself.
  static std::shared_ptr<FolderEventStream> make(Strand strand, OnChange onChange, bool watchesFiles = false,
                                                 bool batches = true);
  ~FolderEventStream();

  // Watches exactly these folders (key to folder) from now on; an empty map
  // stops watching, and a key given another folder moves its watch there. A
  // folder not there yet is watched through its nearest existing parent and
  // reported when it appears (made to watch files, a missing path is left out
  // instead). Gives the keys now watched: a folder the kernel will not watch
  // (not a folder, no permission) is left out.
  std::set<std::string> follow(const std::map<std::string, std::filesystem::path>& folders);
  // One delivered batch: each distinct key it touches is reported once.
  void received(const std::vector<Event>& events);
  // Events as the kernel hands them over: reported at once after a quiet spell, else batched.
  void arrived(std::vector<Event> events);

  // The key of the watched folder an event concerns, if any.
  static std::optional<std::string> touched(std::string_view path, uint32_t flags,
                                            const std::map<std::string, std::string>& folders);
  // realpath (the path unchanged when that fails), then NFC.
  static std::string canonical(const std::filesystem::path& path);
  static std::string composed(std::string_view text);

  // Canonical path to key.
  const std::map<std::string, std::string>& folders() const { return folders_; }

 private:
  FolderEventStream(Strand strand, OnChange onChange, bool watchesFiles, bool batches);
  void open();
  void close();
  void read();
  void consume(const char* bytes, std::size_t size);
  void forget(const std::string& key, const std::string& path);
  bool watchOne(const std::string& key, const std::string& path);
  std::vector<std::string> waitForMissing();

  Strand strand_;
  OnChange onChange_;
  const bool watchesFiles_;
  const bool batches_;
  std::map<std::string, std::string> folders_;
  std::set<std::string> watchedKeys_;
  std::map<std::string, std::string> byKey_;  // followed key to canonical path
  std::map<std::string, std::string> waiting_;  // followed keys whose folder is not there yet
  std::set<std::string> watchingAncestors_;     // folders watched only on the way to those
  struct Kernel;
  std::unique_ptr<Kernel> kernel_;
  std::vector<Event> batch_;
  Scheduled flush_;
  std::optional<HostClock::time_point> lastReport_;
  // The set last asked for while no kernel watch could be had: the same set again does not retry.
  std::optional<std::map<std::string, std::filesystem::path>> unopened_;
  void flush();
};

}  // namespace corvane
