#include "platform/audio/SampleRing.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace platform {

namespace {

std::size_t bytesFor(uint32_t capacity) { return sizeof(SampleRing::Header) + std::size_t(capacity) * sizeof(float); }

// Microphone slots are read while the server may be storing into them; each is
// a relaxed atomic so that the copy is well defined, the sequence says whether
// it came out whole.
void putSample(float& slot, float value) { std::atomic_ref<float>(slot).store(value, std::memory_order_relaxed); }
float getSample(float& slot) { return std::atomic_ref<float>(slot).load(std::memory_order_relaxed); }

}  // namespace

std::unique_ptr<SampleRing> SampleRing::map(int fd, bool writable, std::size_t size) {
  void* at = ::mmap(nullptr, size, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
  ::close(fd);
  if (at == MAP_FAILED) return nullptr;
  std::unique_ptr<SampleRing> ring(new SampleRing);
  ring->header_ = static_cast<Header*>(at);
  ring->samples_ = reinterpret_cast<float*>(static_cast<char*>(at) + sizeof(Header));
  ring->size_ = size;
  return ring;
}

std::unique_ptr<SampleRing> SampleRing::create(const std::string& name, uint32_t capacity) {
  if (capacity == 0 || (capacity & (capacity - 1)) != 0) return nullptr;
  ::shm_unlink(name.c_str());
  int fd = ::shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, off_t(bytesFor(capacity))) != 0) {
    ::close(fd);
    ::shm_unlink(name.c_str());
    return nullptr;
  }
  auto ring = map(fd, true, bytesFor(capacity));
  if (!ring) return nullptr;
  new (ring->header_) Header{kMagic, capacity, {0}, {0}, {0}, {0}};
  return ring;
}

std::unique_ptr<SampleRing> SampleRing::open(const std::string& name, bool writable) {
  int fd = ::shm_open(name.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Only the user's own segment: another user's could feed or read anything.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || std::size_t(st.st_size) < sizeof(Header)) {
    ::close(fd);
    return nullptr;
  }
  Header peek{};
  if (::pread(fd, &peek, sizeof peek, 0) != ssize_t(sizeof peek) || peek.magic != kMagic ||
      peek.capacity == 0 || (peek.capacity & (peek.capacity - 1)) != 0 ||
      std::size_t(st.st_size) < bytesFor(peek.capacity)) {
    ::close(fd);
    return nullptr;
  }
  return map(fd, writable, bytesFor(peek.capacity));
}

void SampleRing::remove(const std::string& name) { ::shm_unlink(name.c_str()); }

SampleRing::~SampleRing() {
  if (header_) ::munmap(header_, size_);
}

void SampleRing::attach() { header_->writer.store(int32_t(::getpid()), std::memory_order_release); }
void SampleRing::detach() { header_->writer.store(0, std::memory_order_release); }

bool SampleRing::writerPresent() const {
  const int32_t pid = header_->writer.load(std::memory_order_acquire);
  // A writer that died without detaching has left.
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

uint32_t SampleRing::append(const float* samples, uint32_t count) {
  const uint32_t cap = capacity();
  const uint64_t end = header_->written.load(std::memory_order_relaxed);
  const uint64_t used = end - header_->consumed.load(std::memory_order_acquire);
  const uint32_t n = uint32_t(std::min<uint64_t>(count, cap - std::min<uint64_t>(used, cap)));
  for (uint32_t i = 0; i < n; ++i) samples_[(end + i) & (cap - 1)] = samples[i];
  header_->written.store(end + n, std::memory_order_release);
  return n;
}

uint32_t SampleRing::take(float* out, uint32_t count) {
  const uint32_t cap = capacity();
  const uint64_t start = header_->consumed.load(std::memory_order_relaxed);
  const uint64_t end = header_->written.load(std::memory_order_acquire);
  const uint32_t n = uint32_t(std::min<uint64_t>(count, end - start));
  for (uint32_t i = 0; i < n; ++i) out[i] = samples_[(start + i) & (cap - 1)];
  std::fill(out + n, out + count, 0.0f);
  header_->consumed.store(start + n, std::memory_order_release);
  return n;
}

void SampleRing::store(uint64_t position, const float* samples, uint32_t count) {
  const uint32_t cap = capacity();
  // One writer: the odd count goes out before any slot changes.
  const uint32_t sequence = header_->sequence.load(std::memory_order_relaxed);
  header_->sequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  const uint64_t end = header_->written.load(std::memory_order_relaxed);
  if (position > end) {
    const uint64_t from = std::max<uint64_t>(end, position > cap ? position - cap : 0);
    for (uint64_t p = from; p < position; ++p) putSample(samples_[p & (cap - 1)], 0.0f);
  }
  for (uint32_t i = 0; i < count; ++i) putSample(samples_[(position + i) & (cap - 1)], samples[i]);
  header_->written.store(std::max(end, position + count), std::memory_order_release);
  header_->sequence.store(sequence + 2, std::memory_order_release);
}

uint32_t SampleRing::copy(uint64_t position, float* out, uint32_t count) const {
  const uint32_t cap = capacity();
  for (int attempt = 0; attempt < kCopyTries; ++attempt) {
    if (attempt > 0) std::this_thread::yield();
    const uint32_t before = header_->sequence.load(std::memory_order_acquire);
    if (before & 1u) continue;  // a store is under way
    const uint64_t end = header_->written.load(std::memory_order_relaxed);
    const uint64_t low = end > cap ? end - cap : 0;
    uint32_t real = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t p = position + i;
      const bool kept = p >= low && p < end;
      out[i] = kept ? getSample(samples_[p & (cap - 1)]) : 0.0f;
      real += kept;
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (header_->sequence.load(std::memory_order_relaxed) == before) return real;
  }
  std::fill(out, out + count, 0.0f);
  return 0;
}

}  // namespace platform
