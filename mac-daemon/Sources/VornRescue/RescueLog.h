#pragma once
// The rescue agent's one log writer. Each message goes at once to standard
// error (a user unit's standard error reaches the journal, which keeps each
// line's level, under the subsystem "com.qorm.vorn.host.rescue" and the
// category "rescue") and, in call order
// on the log's own strand, to ~/Library/Logs/VornRescue.log as the UTC time of
// the call in ISO 8601, a blank and the message. The file is rotated into five
// generations once it holds 8,000,000 bytes. Failures of the file reach
// standard error only, at error level; the caller never waits and never sees them.
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vorn {

class RescueLog {
 public:
  // Where every message and the file's failures go as they happen.
  using Sink = std::function<void(std::string_view)>;

  static constexpr int64_t rotationLimit = 8'000'000;
  static constexpr std::string_view fileName = "VornRescue.log";

  // ~/Library/Logs/VornRescue.log, writing messages to standard error.
  explicit RescueLog(boost::asio::io_context& ctx);
  // `failures` takes the file's failures; `sink` when none is given.
  RescueLog(boost::asio::io_context& ctx, std::filesystem::path url, Sink sink, Sink failures = {});
  RescueLog(const RescueLog&) = delete;
  RescueLog& operator=(const RescueLog&) = delete;

  // Callable from any thread.
  void operator()(std::string_view message) const;

  const std::filesystem::path& url() const { return url_; }
  static std::filesystem::path defaultURL();
  // Standard error, one message a line, at the default level or at error level.
  static void toStandardError(std::string_view message);
  static void errorToStandardError(std::string_view message);

 private:
  std::filesystem::path url_;
  Sink sink_;
  Sink failures_;
  mutable boost::asio::strand<boost::asio::io_context::executor_type> queue_;
};

}  // namespace vorn
