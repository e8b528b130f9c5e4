#pragma once
// A byte range of a file a device fetches in parts: the file's name and media
// type, its whole size, and the bytes of the range.
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct ShelfPart {
  std::string name;
  std::string mime;
  int64_t size = 0;  // the whole file
  std::vector<uint8_t> data;

  bool operator==(const ShelfPart&) const = default;
};

}  // namespace corvane
