#pragma once
// The awake helper's socket: accepts connections on a Unix-domain stream
// socket (mode 0660), lets through only the host program named in the
// helper's own settings file, run by the user named there, and answers its
// hold and release lines from the one shared service.
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneCore/Services/AwakeHelperWire.h"
#include "CorvaneCore/Services/LidAwakeService.h"

namespace vorn {

// The settings file, only when it is a regular file owned by the helper's own
// user and writable by nobody else (anyone who can write it chooses the caller).
std::optional<corvane::AwakeHelperSettings> readAwakeSettings(const std::filesystem::path& file);

// Why the peer on a connected socket may not call, or nothing when it may:
// its user id must be the settings' one and its running executable the
// settings' program (read through a process descriptor, so a peer that exits
// and leaves its id to another process is refused).
std::optional<std::string> peerRefusal(int socket, const corvane::AwakeHelperSettings& settings);

class AwakeListener {
 public:
  using Log = std::function<void(const std::string&)>;
  AwakeListener(boost::asio::io_context& ctx, corvane::LidAwakeService& service, std::filesystem::path root, Log log);
  ~AwakeListener();
  AwakeListener(const AwakeListener&) = delete;
  AwakeListener& operator=(const AwakeListener&) = delete;

  // Binds the socket (replacing a stale one) and starts accepting; false, with
  // a log line, when it cannot.
  bool listen();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn
