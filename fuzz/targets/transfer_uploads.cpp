// File and clipboard uploads driven by random parts, owners and clock steps:
// whatever arrives, the bookkeeping keeps its limits. Then the reader of the
// Finder's trash failures on the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Transfers/ClipboardUpload.h"
#include "CorvaneCore/Transfers/FileUploads.h"
#include "CorvaneCore/Transfers/FinderTrashScript.h"

using namespace corvane;

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint32_t word() { return uint32_t(byte()) | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24; }
};

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr int64_t kMiB = 1'048'576;

int64_t pick(Bytes& in, std::initializer_list<int64_t> edges) {
  uint8_t b = in.byte();
  if (b < 160) return std::data(edges)[b % edges.size()];
  return static_cast<int64_t>(in.word() % 4096);
}

// Part lengths: mostly a few bytes; the limits themselves now and then (large
// parts cost an allocation each, which would slow every run).
size_t length(Bytes& in, int64_t limit) {
  uint8_t b = in.byte();
  if (b >= 248) return static_cast<size_t>(b & 1 ? limit + 1 : limit);
  return b % 9;
}

HostClock::duration step(Bytes& in) {
  switch (in.byte() % 5) {
    case 0: return {};
    case 1: return std::chrono::seconds(1);
    case 2: return HostClock::fromSeconds(299.9);
    case 3: return std::chrono::seconds(300);
    default: return std::chrono::milliseconds(in.word() % 400'000);
  }
}

void checkFiles(const FileUploads& u) {
  std::map<UploadOwner, int> perOwner;
  for (const auto& [id, e] : u.entries) {
    check(e.received >= 0 && e.received <= e.size && e.size <= FileUploads::maxBytes);
    check(++perOwner[e.owner] <= FileUploads::maxPerOwner);
  }
}

// A new upload is let in only while what it shares the Mac with fits: the
// owner's own uploads and the others' that moved lately. Another device's
// stalled upload no longer holds room, so the sum of every kept upload may
// pass the limit until the sweep drops the stalled ones.
void checkRoomAtCreate(const FileUploads& u, UploadOwner owner, HostClock::WallTime now) {
  int64_t counted = 0;
  for (const auto& [id, e] : u.entries)
    if (e.owner == owner || now - e.touchedAt < FileUploads::reservationLapse) counted += e.size;
  check(counted <= FileUploads::maxBytesInFlight);
}

void checkDropped(const std::vector<std::string>& dropped, const FileUploads& after, const std::string* restarted) {
  for (size_t i = 1; i < dropped.size(); ++i) check(dropped[i - 1] < dropped[i]);
  for (const auto& id : dropped) check(!after.entries.count(id) || (restarted && *restarted == id));
}

void checkClipboard(const ClipboardUploads& u) {
  std::set<UploadOwner> owners;
  for (const auto& [id, e] : u.entries) {
    check(e.total >= 1 && e.total <= ClipboardUploads::maxTotal);
    check(static_cast<int64_t>(e.data.size()) <= e.total);
    check(owners.insert(e.owner).second);  // one clipboard upload per connection
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  FileUploads files;
  ClipboardUploads clips;
  // The file uploads' book is dated on the calendar; the clipboard's on the host clock.
  HostClock::time_point now{};
  HostClock::WallTime date{};
  const std::string ids[] = {"a", "b", "c", "d"};
  for (int ops = 0; in.more() && ops < 96; ++ops) {
    const auto elapsed = step(in);
    now += elapsed;
    date += std::chrono::duration_cast<HostClock::WallTime::duration>(elapsed);
    const uint8_t op = in.byte();
    const UploadOwner owner = in.byte() % 3;
    const std::string& id = ids[in.byte() % 4];
    switch (op % 6) {
      case 0:
      case 1: {
        FilePutPart part{id, "/f", (in.byte() & 1) ? "n" : "m", 0, 0, {}};
        part.size = pick(in, {0, 1, 100, 100 * kMiB, 101 * kMiB, 200 * kMiB, 209'715'201,
                              std::numeric_limits<int64_t>::max()});
        auto held = files.entries.find(id);
        part.offset = (in.byte() & 1) && held != files.entries.end() ? held->second.received
                                                                     : pick(in, {0, 1, std::numeric_limits<int64_t>::max()});
        part.data.resize(length(in, FileUploads::maxPartBytes));
        auto turn = files.receiving(part, owner, date);
        check(turn.error.has_value() != turn.write.has_value());
        if (turn.error) check(turn.next == 0);
        if (turn.write) check(turn.next == turn.uploads.entries.at(id).received);
        checkFiles(turn.uploads);
        const bool created = turn.write == FileUploadWrite::create;
        if (created) checkRoomAtCreate(turn.uploads, owner, date);
        checkDropped(turn.dropped, turn.uploads, created ? &id : nullptr);
        files = std::move(turn.uploads);
        if (turn.write && files.entries.at(id).isComplete()) files = files.finishing(id);
        break;
      }
      case 2: {
        auto swept = files.sweeping(date);
        checkDropped(swept.dropped, swept.uploads, nullptr);
        files = std::move(swept.uploads);
        break;
      }
      case 3: {
        auto gone = files.droppingOwner(owner);
        checkDropped(gone.dropped, gone.uploads, nullptr);
        for (const auto& [key, e] : gone.uploads.entries) check(e.owner != owner);
        files = std::move(gone.uploads);
        clips = std::move(clips).droppingOwner(owner);
        break;
      }
      case 4: {
        const int64_t total = pick(in, {0, 1, 10, 262'144, 41'943'040, 41'943'041, -1});
        auto held = clips.entries.find(id);
        const int64_t offset = (in.byte() & 1) && held != clips.entries.end()
                                   ? static_cast<int64_t>(held->second.data.size())
                                   : pick(in, {0, 1, std::numeric_limits<int64_t>::max()});
        std::vector<uint8_t> part(length(in, ClipboardUploads::maxPartBytes), 0x5a);
        auto turn = std::move(clips).receiving(id, owner, offset, total, "public.png", part, now);
        if (!turn.error) check(turn.next == static_cast<int64_t>(turn.uploads.entries.at(id).data.size()));
        checkClipboard(turn.uploads);
        clips = std::move(turn.uploads);
        break;
      }
      default: {
        auto taken = std::move(clips).taking(id, owner);
        if (taken.upload) check(taken.upload->isComplete() && taken.upload->owner == owner && !taken.uploads.entries.count(id));
        clips = std::move(taken.uploads);
        break;
      }
    }
  }
  checkFiles(files);
  checkClipboard(clips);

  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& [path, message] : FinderTrashScript::failures(text)) {
    check(!path.empty() && path.find('\n') == std::string::npos && path.find('\t') == std::string::npos);
    check(message.find('\n') == std::string::npos);
  }
  return 0;
}
