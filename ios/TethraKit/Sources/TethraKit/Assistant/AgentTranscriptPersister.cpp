// The transcript's file: where it lives, reading it back and writing it
// whole, away from the main thread.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

// Writes `bytes` to a fresh owner-only file beside `path`, then renames it
// over `path`; the reason of a failure, else nothing.
std::optional<std::string> writeAtomically(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  const fs::path target(path);
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return "could not create " + target.parent_path().string() + ": " + ec.message();
  }
  std::string aside = path + ".XXXXXX";
  int fd = ::mkstemp(aside.data());  // 0600
  if (fd < 0) return "could not create a file beside " + path + ": " + std::strerror(errno);
  auto fail = [&](std::string reason) {
    ::close(fd);
    ::unlink(aside.c_str());
    return std::optional<std::string>(std::move(reason));
  };
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("could not write " + path + ": " + std::strerror(errno));
    done += std::size_t(n);
  }
  if (::fsync(fd) != 0) return fail("could not write " + path + ": " + std::strerror(errno));
  if (::close(fd) != 0) {
    ::unlink(aside.c_str());
    return "could not write " + path + ": " + std::strerror(errno);
  }
  if (::rename(aside.c_str(), path.c_str()) != 0) {
    std::string reason = "could not replace " + path + ": " + std::strerror(errno);
    ::unlink(aside.c_str());
    return reason;
  }
  return std::nullopt;
}

}  // namespace

std::string AgentTranscriptStore::supportDirectory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return (fs::path(home) / "Library" / "Application Support" / "Rodazi").string();
  std::error_code ec;
  auto temp = fs::temp_directory_path(ec);
  return ((ec ? fs::path("/tmp") : temp) / "Rodazi").string();
}

std::string AgentTranscriptStore::legacyFile(const std::string& folder) {
  return (fs::path(folder) / "transcript.json").string();
}

AgentTranscriptStore AgentTranscriptStore::forMac(std::string_view macId, const std::string& folder,
                                                  bool adoptsLegacy) {
  std::string name(macId);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
  AgentTranscriptStore store;
  store.url = (fs::path(folder) / "transcripts" / (name + ".json")).string();
  if (adoptsLegacy) store.fallback = legacyFile(folder);
  return store;
}

AgentTranscriptStore AgentTranscriptStore::standard() { return {legacyFile(supportDirectory()), std::nullopt}; }

AgentTranscript AgentTranscriptStore::load(WallTime now) const {
  const std::string& source = exists(url) || !fallback ? url : *fallback;
  auto text = readWhole(source);
  if (!text) return {};
  boost::system::error_code ec;
  auto parsed = json::parse(*text, ec);
  if (ec || !parsed.is_object()) return {};
  auto saved = AgentTranscript::fromJson(parsed.get_object());
  if (!saved) return {};
  return std::move(*saved).pruned(now);
}

void AgentTranscriptStore::save(const AgentTranscript& transcript) const {
  // The owner's conversation: the file is readable by the owner alone.
  if (auto failure = writeAtomically(url, json::serialize(transcript.json())))
    ViewerLog::log(std::string(notSavedLine) + *failure);
}

struct AgentTranscriptPersister::Shared {
  AgentTranscriptStore store;
  Worker worker;
  std::mutex lock;
  std::optional<AgentTranscript> pending;
};

AgentTranscriptPersister::AgentTranscriptPersister(AgentTranscriptStore store, Worker worker)
    : shared_(std::make_shared<Shared>()) {
  shared_->store = std::move(store);
  shared_->worker = worker ? std::move(worker) : Worker([](Job job) { KitBackground::transcript(std::move(job)); });
}

const AgentTranscriptStore& AgentTranscriptPersister::store() const { return shared_->store; }

void AgentTranscriptPersister::submit(AgentTranscript transcript) const {
  {
    std::lock_guard guard(shared_->lock);
    shared_->pending = std::move(transcript);
  }
  shared_->worker([shared = shared_] {
    std::optional<AgentTranscript> taken;
    {
      std::lock_guard guard(shared->lock);
      taken.swap(shared->pending);
    }
    if (taken) shared->store.save(*taken);
  });
}

void AgentTranscriptPersister::load(std::function<void(AgentTranscript)> done) const {
  shared_->worker([shared = shared_, done = std::move(done)] {
    done(shared->store.load(corvane::HostClock::wallNow()));
  });
}

}  // namespace tethra
