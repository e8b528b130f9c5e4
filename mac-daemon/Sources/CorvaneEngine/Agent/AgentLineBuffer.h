#pragma once
// Cuts a worker's standard output into lines as chunks arrive.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class LineBuffer {
 public:
  // A line may not grow past this without a line feed: its bytes are dropped up to the next one.
  static constexpr std::size_t longestLine = std::size_t{8} << 20;

  struct Cut {
    std::vector<std::string> lines;  // complete lines (empty ones only when kept), invalid UTF-8 replaced by U+FFFD
    std::size_t dropped = 0;         // lines that began being dropped in this chunk
  };

  explicit LineBuffer(std::size_t limit = longestLine, bool keepEmpty = false) : limit_(limit), keepEmpty_(keepEmpty) {}

  // Appends the bytes; carriage returns stay; bytes after the last line feed wait for the next
  // chunk, and a last fragment that never gets its line feed is never delivered.
  Cut append(std::string_view bytes);

 private:
  std::mutex lock_;
  std::string pending_;
  std::size_t limit_;
  bool keepEmpty_;
  bool dropping_ = false;  // inside a line past the limit, until its line feed
};

}  // namespace corvane
