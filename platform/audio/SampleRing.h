#pragma once
// A ring of mono 32-bit float samples in POSIX shared memory, owner-only.
// Positions count frames from the ring's start and only grow; frame p lives in
// slot p mod capacity. Two uses:
// - the feed: one writer (the host's feed player) appends, the stand-in audio
//   server consumes; the writer marks itself attached while it plays;
// - the microphone: the server writes each cycle at its timeline position and
//   any number of local readers map it read-only and copy what they need.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class SampleRing {
 public:
  static constexpr uint32_t kMagic = 0x57524E47;  // "WRNG"

  struct Header {
    uint32_t magic;
    uint32_t capacity;
    std::atomic<int32_t> writer;  // the attached writer's process id, 0 when none
    std::atomic<uint64_t> written;   // one past the newest frame's position
    std::atomic<uint64_t> consumed;  // the feed: one past the newest frame taken
    // The microphone: odd while the server stores a cycle, bumped again when it
    // is done, so a reader can tell that slots changed under its copy.
    std::atomic<uint32_t> sequence;
  };

  // Creates (or replaces) the segment, mode 0600. Nothing when that fails.
  static std::unique_ptr<SampleRing> create(const std::string& name, uint32_t capacity);
  // Maps an existing segment; nothing when it is missing, not a ring, or not the caller's own.
  static std::unique_ptr<SampleRing> open(const std::string& name, bool writable);
  static void remove(const std::string& name);
  ~SampleRing();
  SampleRing(const SampleRing&) = delete;
  SampleRing& operator=(const SampleRing&) = delete;

  uint32_t capacity() const { return header_->capacity; }
  uint64_t written() const { return header_->written.load(std::memory_order_acquire); }

  // Feed writer: attaches this process, appends what fits before the consumer
  // (the rest is dropped and the count of frames kept returned), detaches.
  void attach();
  void detach();
  uint32_t append(const float* samples, uint32_t count);
  // Feed consumer: whether an attached writer still runs, and the next frames
  // (silence where the writer fell behind). Returns the frames that were real.
  bool writerPresent() const;
  uint32_t take(float* out, uint32_t count);

  // Microphone: stores count frames at `position` (a later position than the
  // last write leaves silence in between).
  void store(uint64_t position, const float* samples, uint32_t count);
  // Copies frame positions [position, position + count) still in the ring;
  // frames outside it read as silence. Returns how many were in the ring.
  // A copy that a store overlapped is made again; when no copy comes out whole
  // in kCopyTries (a server that died mid-store), it is all silence and 0.
  uint32_t copy(uint64_t position, float* out, uint32_t count) const;
  static constexpr int kCopyTries = 64;

 private:
  SampleRing() = default;
  static std::unique_ptr<SampleRing> map(int fd, bool writable, std::size_t size);
  Header* header_ = nullptr;
  float* samples_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
