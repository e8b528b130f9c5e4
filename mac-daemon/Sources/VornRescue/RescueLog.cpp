#include "VornRescue/RescueLog.h"

#include <boost/asio/post.hpp>

#include <cstdio>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/Services/LevelledLog.h"
#include "CorvaneCore/Services/LogFile.h"
#include "CorvaneCore/Services/LogLine.h"

namespace vorn {

using namespace corvane;

RescueLog::RescueLog(boost::asio::io_context& ctx)
    : RescueLog(ctx, defaultURL(), toStandardError, errorToStandardError) {}

RescueLog::RescueLog(boost::asio::io_context& ctx, std::filesystem::path url, Sink sink, Sink failures)
    : url_(std::move(url)),
      sink_(std::move(sink)),
      failures_(failures ? std::move(failures) : sink_),
      queue_(boost::asio::make_strand(ctx)) {
  // A Mac always has its Logs folder; a fresh Linux home does not.
  Files::ensureFolder(url_.parent_path());
}

std::filesystem::path RescueLog::defaultURL() { return Paths::logs() / std::string(fileName); }

namespace {
constexpr std::string_view subsystem = "com.qorm.vorn.host.rescue";
constexpr std::string_view category = "rescue";
}  // namespace

void RescueLog::toStandardError(std::string_view message) {
  LevelledLog::write(subsystem, category, LevelledLog::Level::standard, message);
}

void RescueLog::errorToStandardError(std::string_view message) {
  LevelledLog::write(subsystem, category, LevelledLog::Level::error, message);
}

void RescueLog::operator()(std::string_view raw) const {
  // One event, one line, whatever a device's id or name holds.
  const std::string message = LogLine::escaped(raw);
  if (sink_) sink_(message);
  // The time is the caller's, not the moment the queue gets to the line.
  std::string line = IsoDate::format(HostClock::wallNow()) + " " + message + "\n";
  boost::asio::post(queue_, [url = url_, sink = failures_, line = std::move(line)] {
    if (auto note = LogFile::rotateIfNeeded(url, rotationLimit); note && sink)
      sink("rotação do log falhou: " + *note);
    if (auto failed = LogFile::append(line, url); failed && sink) sink("gravar o log falhou: " + *failed);
  });
}

}  // namespace vorn
