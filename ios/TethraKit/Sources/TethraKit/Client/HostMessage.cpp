#include "TethraKit/Client/HostMessage.h"

#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>

#include <cstddef>
#include <mutex>
#include <vector>

namespace tethra {

namespace host_message_detail {

// A bump arena for the values of one message while it is parsed.
//
// Copies of a message's values share its storage. Such a copy is made after
// the parse (by a handler, say), so its bytes come from the heap: the arena
// hands out its own bytes only to the parse running on this thread. A copy may
// outlive the message, so it keeps using the arena object for its later
// allocations and frees; that is why arenas are never destroyed, only lent
// again once the message that filled them is gone. A piece is returned to the
// heap unless it lies in the arena's own bytes.
class MessageArena final : public boost::json::memory_resource {
 public:
  static constexpr std::size_t capacity = 8 * 1024;

  // The parse on the calling thread fills this arena from its start.
  void beginParse() {
    used_ = 0;
    parsing = this;
  }
  static void endParse() { parsing = nullptr; }

 private:
  static thread_local MessageArena* parsing;

  void* do_allocate(std::size_t n, std::size_t align) override {
    if (parsing == this) {
      const std::size_t at = (used_ + align - 1) & ~(align - 1);
      if (at <= capacity && n <= capacity - at) {
        used_ = at + n;
        return bytes_ + at;
      }
    }
    return heap()->allocate(n, align);
  }
  void do_deallocate(void* p, std::size_t n, std::size_t align) override {
    const auto* at = static_cast<const unsigned char*>(p);
    if (at >= bytes_ && at < bytes_ + capacity) return;
    heap()->deallocate(p, n, align);
  }
  bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }
  static boost::json::memory_resource* heap() {
    static const boost::json::storage_ptr standard;
    return standard.get();
  }

  alignas(std::max_align_t) unsigned char bytes_[capacity];
  std::size_t used_ = 0;
};

thread_local MessageArena* MessageArena::parsing = nullptr;

namespace {

// The arenas lent and free. Their number is bounded: when all are lent (a long
// queue of unhandled messages), a message is parsed into the heap instead.
struct ArenaPool {
  static constexpr std::size_t most = 32;
  std::mutex lock;
  std::vector<MessageArena*> free;
  std::size_t made = 0;
};

ArenaPool& arenaPool() {
  static auto* pool = new ArenaPool;  // lives as long as the copies that use its arenas
  return *pool;
}

MessageArena* lend() {
  auto& pool = arenaPool();
  std::lock_guard guard(pool.lock);
  if (!pool.free.empty()) {
    auto* arena = pool.free.back();
    pool.free.pop_back();
    return arena;
  }
  if (pool.made == ArenaPool::most) return nullptr;
  ++pool.made;
  return new MessageArena;
}

void giveBack(MessageArena* arena) {
  auto& pool = arenaPool();
  std::lock_guard guard(pool.lock);
  pool.free.push_back(arena);
}

}  // namespace

}  // namespace host_message_detail

namespace hmd = host_message_detail;

HostMessage HostMessage::parse(std::string_view text, boost::system::error_code& ec) {
  if (text.size() > reusedParserLimit) return HostMessage(nullptr, boost::json::parse(text, ec));
  // Each thread keeps one parser and its working stack.
  thread_local boost::json::parser parser;
  auto* arena = hmd::lend();
  if (arena) {
    arena->beginParse();
    parser.reset(boost::json::storage_ptr(arena));
  } else {
    parser.reset();
  }
  parser.write(text, ec);
  // Made in place: assigning would copy the values out of the arena.
  boost::json::value value = ec ? boost::json::value() : parser.release();
  // Whatever a failed parse left half built goes now, while the arena is still lent.
  parser.reset();
  hmd::MessageArena::endParse();
  return HostMessage(arena, std::move(value));
}

HostMessage::HostMessage(host_message_detail::MessageArena* arena, boost::json::value&& value) noexcept
    : arena_(arena), value_(std::move(value)) {}

HostMessage::HostMessage(HostMessage&& other) noexcept : arena_(other.arena_), value_(std::move(other.value_)) {
  other.arena_ = nullptr;
}

HostMessage::~HostMessage() {
  if (!arena_) return;
  value_ = nullptr;
  hmd::giveBack(arena_);
}

}  // namespace tethra
