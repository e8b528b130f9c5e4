#include "CorvaneCore/Transfers/AgentShelving.h"

#include <algorithm>

namespace corvane {

boost::asio::awaitable<ShelfResult<ShelfPart>> AgentShelving::part(std::string id, int64_t offset, int64_t length) {
  auto whole = co_await file(std::move(id));
  auto* got = std::get_if<ShelfFile>(&whole);
  if (!got) co_return std::get<ShelfError>(std::move(whole));
  const auto count = static_cast<int64_t>(got->data.size());
  // A negative offset names no byte of the file either.
  if (offset > count || offset < 0)
    co_return ShelfError{"offset " + std::to_string(offset) + " is past the end of " + got->name, std::nullopt};
  const int64_t end = length > 0 ? offset + std::min(length, count - offset) : offset;
  co_return ShelfPart{std::move(got->name), std::move(got->mime), count,
                      UninitializedBytes(got->data.begin() + offset, got->data.begin() + end)};
}

}  // namespace corvane
