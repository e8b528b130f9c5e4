#pragma once
// The engine's interface to the shelf of files the Mac shares with the
// owner's devices: the assistant's shares, a device's request to set a file
// aside, and reads of a shelved file whole or by byte range.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneCore/Agent/AgentCard.h"
#include "CorvaneCore/Transfers/ShelfPart.h"

namespace corvane {

// A shelf failure: the sentence for the device, and a detail for the log.
// Two failures are the same when their sentences are: the detail is the log's.
struct ShelfError {
  std::string reason;
  std::optional<std::string> detail;

  bool operator==(const ShelfError& other) const { return reason == other.reason; }
};

// A whole shelved file.
struct ShelfFile {
  std::string name;
  std::string mime;
  UninitializedBytes data;

  bool operator==(const ShelfFile&) const = default;
};

template <class T>
using ShelfResult = std::variant<T, ShelfError>;

class AgentShelving {
 public:
  virtual ~AgentShelving() = default;

  // Copies the file to the shelf and gives its card; no `maxBytes`: the shelf's own limit.
  virtual boost::asio::awaitable<ShelfResult<AgentCard>> share(std::string path, std::optional<std::string> name,
                                                               std::optional<AgentCard::Kind> kind,
                                                               std::optional<std::string> caption,
                                                               std::optional<int64_t> maxBytes) = 0;
  // Copies the file to the shelf, reporting the fraction done, and gives its card.
  virtual boost::asio::awaitable<ShelfResult<AgentCard>> shelve(std::string path, int64_t maxBytes,
                                                                std::function<void(double)> progress) = 0;
  virtual boost::asio::awaitable<ShelfResult<ShelfFile>> file(std::string id) = 0;
  // `length` bytes (fewer at the end, none for 0 or less) from `offset`, with
  // the whole size. This general form, for a shelf that reads only whole
  // files, fetches the file with `file` and cuts the range from it.
  virtual boost::asio::awaitable<ShelfResult<ShelfPart>> part(std::string id, int64_t offset, int64_t length);

  // A shelve with no progress to report.
  boost::asio::awaitable<ShelfResult<AgentCard>> shelve(std::string path, int64_t maxBytes) {
    return shelve(std::move(path), maxBytes, [](double) {});
  }
};

}  // namespace corvane
