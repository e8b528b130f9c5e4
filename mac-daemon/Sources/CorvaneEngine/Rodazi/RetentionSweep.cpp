#include "CorvaneEngine/Rodazi/RetentionSweep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

constexpr const char* sweepPosixDomain = "NSPOSIXErrorDomain";
constexpr int64_t sweepWriteUnknown = 512;  // NSFileWriteUnknownError

platform::PlatformError sweepErrno(int error, const std::string& what) {
  return {sweepPosixDomain, error, what + ": " + std::strerror(error)};
}

double sweepSeconds(HostClock::WallTime t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// The line's time in Unix seconds: a number as it stands, a text as an internet
// date-time without fractions; nothing for anything else.
std::optional<double> lineMoment(const boost::json::value& v) {
  if (v.is_number()) return v.to_number<double>();
  if (const auto* s = v.if_string()) {
    if (auto t = IsoDate::parseInternet(std::string_view(*s))) return sweepSeconds(*t);
  }
  return std::nullopt;
}

bool lineIsOld(std::string_view line, double cutoff, std::string_view timeKey) {
  auto o = jr::parseObject(line);
  if (!o) return false;
  const auto* v = o->if_contains(timeKey);
  if (!v) return false;
  auto t = lineMoment(*v);
  return t && *t < cutoff;
}

HostClock::WallTime sweepModified(const struct stat& st) {
  using namespace std::chrono;
  return HostClock::WallTime(duration_cast<HostClock::WallTime::duration>(seconds(st.st_mtim.tv_sec) +
                                                                          nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

std::mutex& RetentionSweep::fileLock() {
  static std::mutex lock;
  return lock;
}

std::vector<RetentionSweep::TrimmedLog> RetentionSweep::trimmedLogs(const RodaziInstance& instance) {
  return {
      {instance.toolLog(), days, "ts", "log de ferramentas"},
      {instance.actionLog(), days, "ts", "log de a\xC3\xA7\xC3\xB5" "es"},
      {instance.judgeLog(), days, "at", "log do juiz"},
      {instance.effortLog(), days, "ts", "log de esfor\xC3\xA7o"},
      {instance.dispatchLog(), dispatchDays, "at",
       "sombra do despacho (" + std::to_string(dispatchDays) + " dias, sem conte\xC3\xBA" "do)"},
  };
}

HostClock::WallTime RetentionSweep::cutoff(HostClock::WallTime now, int days) {
  return now - std::chrono::seconds(int64_t{days} * 86'400);
}

platform::Result<int64_t> RetentionSweep::trimJSONL(const fs::path& file, HostClock::WallTime keepingAfter,
                                                    std::string_view timeKey) {
  std::lock_guard guard(fileLock());
  // Read as bytes: a line that is not UTF-8 does not parse and so stays, and the
  // rest of the log is still trimmed.
  auto text = Files::read(file, std::numeric_limits<std::size_t>::max());
  if (!text) return int64_t{0};
  struct stat st {};
  const auto perms = ::stat(file.c_str(), &st) == 0 ? fs::perms(st.st_mode & 07777) : fs::perms(0600);

  const double cut = sweepSeconds(keepingAfter);
  std::string kept;
  kept.reserve(text->size());
  int64_t dropped = 0;
  std::string_view rest(*text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.empty()) continue;
    if (lineIsOld(line, cut, timeKey)) {
      ++dropped;
      continue;
    }
    kept.append(line);
    kept.push_back('\n');
  }
  if (dropped == 0) return int64_t{0};
  if (auto failure = Files::writeAtomically(file, kept, perms))
    return platform::PlatformError{"NSCocoaErrorDomain", sweepWriteUnknown, *failure};
  return dropped;
}

platform::Result<int64_t> RetentionSweep::purgeFiles(const fs::path& folder, HostClock::WallTime before) {
  // The whole listing first: a folder that cannot be listed is purged of nothing.
  std::vector<fs::path> entries;
  {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) return int64_t{0};
  }
  int64_t count = 0;
  for (const auto& entry : entries) {
    // lstat: a link is no regular file, whatever it points to, and stays.
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) return sweepErrno(errno, "cannot read the attributes of " + entry.string());
    if (!S_ISREG(st.st_mode) || sweepModified(st) >= before) continue;
    if (::unlink(entry.c_str()) != 0) return sweepErrno(errno, "cannot delete " + entry.string());
    ++count;
  }
  return count;
}

std::optional<platform::PlatformError> RetentionSweep::appendLine(std::string_view data, const fs::path& file) {
  std::lock_guard guard(fileLock());
  if (file.has_parent_path() && !Files::ensureFolder(file.parent_path()))
    return sweepErrno(errno ? errno : EIO, "cannot create the folder " + file.parent_path().string());
  // A log this creates is owner-only: it holds the owner's requests and the assistant's tool calls.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return sweepErrno(errno, "cannot open " + file.string());
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return sweepErrno(error, "cannot write " + file.string());
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);  // a failed close is ignored: the bytes were already handed to the system
  return std::nullopt;
}

}  // namespace corvane
