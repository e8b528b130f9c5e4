#pragma once
// How large a device's text message may be, by its type, and what reading one may cost.
//
// A link takes messages of up to 16 MiB after the hello, but no message type needs that much:
// the largest a device sends is a file part (1 MiB as base64 with its fields). A full parse costs
// many times a message's size for some shapes (an array of small numbers), so a large message's
// type is found first by a scan that builds nothing, and one larger than its type can need is
// not parsed at all. The parse of one that passes is held to a memory budget of a few times its
// size.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/memory_resource.hpp>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane::MessageBounds {

// Messages up to this size are parsed without a scan first: whatever their shape, they cost little.
inline constexpr std::size_t scanFrom = 65'536;
// Room for a message's own fields beside its one large value.
inline constexpr std::size_t envelope = 65'536;
// The bound of a type with no large value of its own.
inline constexpr std::size_t ordinary = 1'048'576;
// At least every type's bound: the largest message a device's link takes after its hello.
inline constexpr std::size_t largestOfAll = 2'097'152;

// The largest text message of `type` a device can need to send.
std::size_t largest(std::string_view type);

// The top-level "type" and "id" texts of a message, read without building it; nothing when the
// bytes are no JSON object.
struct Head {
  std::optional<std::string> type;
  std::optional<std::string> id;
};
std::optional<Head> scan(std::string_view bytes);

// Whether a message of this size may be parsed at all: small ones always; larger ones when their
// type is known and they are within its bound. `head` receives the scan when one ran.
bool admits(std::string_view bytes, std::optional<Head>* head = nullptr);

// The memory a parse of `bytes` may take, tree and parser stack together.
inline std::size_t parseBudget(std::size_t bytes) { return 4 * bytes + 1'048'576; }

// Parses a message the bounds admit, within its budget, and hands its top-level object to `read`
// while the tree lives; false (and `read` not called) for a message not admitted, no JSON object,
// or one whose parse would take more than its budget.
bool parse(std::string_view bytes, const std::function<void(const boost::json::object&)>& read);

}  // namespace corvane::MessageBounds

namespace corvane::MessageBounds {

// Hands out memory from `inner` until `budget` bytes were taken, then refuses (std::bad_alloc):
// a parse that would cost more than its message can justify ends there. Memory given back is
// not counted again: the inner resource is a monotonic one, freed as a whole.
class BudgetResource final : public boost::json::memory_resource {
 public:
  BudgetResource(boost::json::memory_resource& inner, std::size_t budget) : inner_(inner), left_(budget) {}

 private:
  void* do_allocate(std::size_t n, std::size_t align) override;
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const boost::json::memory_resource& other) const noexcept override { return this == &other; }
  boost::json::memory_resource& inner_;
  std::size_t left_;
};

}  // namespace corvane::MessageBounds
