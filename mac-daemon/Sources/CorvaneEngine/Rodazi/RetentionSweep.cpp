#include "CorvaneEngine/Rodazi/RetentionSweep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/basic_parser_impl.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/IsoDate.h"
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

// What a line's top-level member under the time key holds, gathered while the
// line is parsed, without building the line's value: the line is read by the
// rules of the core's JSON reading (valid UTF-8, no trailing bytes, at most 64
// levels deep), and only that one member is kept. A later member of the same
// name replaces an earlier one.
struct LineTimeHandler {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  using sv = boost::json::string_view;
  using ec_t = boost::json::error_code;

  enum class Found { none, number, text, other };
  explicit LineTimeHandler(std::string_view key) : timeKey(key) {}

  std::string_view timeKey;
  int depth = 0;
  bool isObject = false;
  bool wanted = false;  // the member being read at depth 1 is the time key
  Found found = Found::none;
  double number = 0;
  std::string key, text;

  void clear() {
    depth = 0;
    isObject = wanted = false;
    found = Found::none;
    key.clear();
    text.clear();
  }
  // A value at depth 1 (or the start of one): taken when it belongs to the time key.
  void value(Found kind) {
    if (depth != 1 || !wanted) return;
    found = kind;
    wanted = false;
  }
  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_array_begin(ec_t&) {
    if (depth == 0) return false;  // not an object: the line is kept whatever it holds
    value(Found::other);
    ++depth;
    return true;
  }
  bool on_array_end(std::size_t, ec_t&) {
    --depth;
    return true;
  }
  bool on_object_begin(ec_t&) {
    if (depth == 0) isObject = true;
    value(Found::other);
    ++depth;
    return true;
  }
  bool on_object_end(std::size_t, ec_t&) {
    --depth;
    return true;
  }
  bool on_string_part(sv s, std::size_t n, ec_t&) {
    if (depth == 1 && wanted) {
      if (n == s.size()) text.clear();
      text.append(s.data(), s.size());
    }
    return true;
  }
  bool on_string(sv s, std::size_t n, ec_t& ec) {
    if (depth == 0) return false;
    if (depth == 1 && wanted) {
      on_string_part(s, n, ec);
      value(Found::text);
    }
    return true;
  }
  bool on_key_part(sv s, std::size_t n, ec_t&) {
    if (depth == 1) {
      if (n == s.size()) key.clear();
      key.append(s.data(), s.size());
    }
    return true;
  }
  bool on_key(sv s, std::size_t n, ec_t& ec) {
    if (depth != 1) return true;
    if (n == s.size()) {  // the whole key in one piece: no copy
      wanted = std::string_view(s.data(), s.size()) == timeKey;
      return true;
    }
    on_key_part(s, n, ec);
    wanted = key == timeKey;
    return true;
  }
  bool on_number_part(sv, ec_t&) { return true; }
  bool numberValue(double d) {
    if (depth == 0) return false;
    if (depth == 1 && wanted) {
      number = d;
      value(Found::number);
    }
    return true;
  }
  bool on_int64(int64_t i, sv, ec_t&) { return numberValue(static_cast<double>(i)); }
  bool on_uint64(uint64_t u, sv, ec_t&) { return numberValue(static_cast<double>(u)); }
  bool on_double(double d, sv, ec_t&) { return numberValue(d); }
  bool on_bool(bool, ec_t&) {
    if (depth == 0) return false;
    value(Found::other);
    return true;
  }
  bool on_null(ec_t&) {
    if (depth == 0) return false;
    value(Found::other);
    return true;
  }
  bool on_comment_part(sv, ec_t&) { return true; }
  bool on_comment(sv, ec_t&) { return true; }
};

// Judges the lines of one log with one parser, whose memory is reused from line to line.
class LineJudge {
 public:
  LineJudge(double cutoff, std::string_view timeKey) : parser_(options(), timeKey), cutoff_(cutoff) {}

  bool isOld(std::string_view line) {
    parser_.reset();
    auto& h = parser_.handler();
    h.clear();
    boost::json::error_code ec;
    const auto used = parser_.write_some(false, line.data(), line.size(), ec);
    if (ec || used != line.size() || !parser_.done() || !h.isObject) return false;
    std::optional<double> moment;
    if (h.found == LineTimeHandler::Found::number) {
      moment = h.number;
    } else if (h.found == LineTimeHandler::Found::text) {
      if (auto t = IsoDate::parseInternet(h.text)) moment = sweepSeconds(*t);
    }
    return moment && *moment < cutoff_;
  }

 private:
  static boost::json::parse_options options() {
    boost::json::parse_options opts;
    opts.max_depth = 64;
    return opts;
  }

  boost::json::basic_parser<LineTimeHandler> parser_;
  double cutoff_;
};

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

  LineJudge judge(sweepSeconds(keepingAfter), timeKey);
  std::string kept;
  kept.reserve(text->size());
  int64_t dropped = 0;
  std::string_view rest(*text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.empty()) continue;
    if (judge.isOld(line)) {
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
    for (const auto& item : Files::folderItems(folder, ec)) entries.push_back(item.path());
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
