#include "VornAwakeHelper/AwakeListener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>

#include <cstdio>
#include <cstring>
#include <istream>
#include <system_error>

#include "CorvaneCore/Files.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace vorn {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using asio::local::stream_protocol;
using corvane::AwakeCall;
using corvane::AwakeHelperSettings;
namespace Wire = corvane::AwakeHelperWire;

std::optional<AwakeHelperSettings> readAwakeSettings(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::nullopt;
  auto text = corvane::Files::read(file, 64 * 1024);
  if (!text) return std::nullopt;
  boost::system::error_code ec;
  auto value = boost::json::parse(*text, ec);
  if (ec) return std::nullopt;
  return AwakeHelperSettings::from(value);
}

namespace {

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The process a process descriptor stands for, or nothing once it has ended.
std::optional<pid_t> pidOf(int pidfd) {
  auto info = corvane::Files::read("/proc/self/fdinfo/" + std::to_string(pidfd), 4096);
  if (!info) return std::nullopt;
  auto at = info->find("\nPid:");
  if (at == std::string::npos) return std::nullopt;
  long pid = std::strtol(info->c_str() + at + 5, nullptr, 10);
  if (pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

bool ended(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}

}  // namespace

std::optional<std::string> peerRefusal(int socket, const AwakeHelperSettings& settings) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return "sem credenciais do par";
  if (static_cast<int64_t>(cred.uid) != settings.uid) return "usuário " + std::to_string(cred.uid) + " não autorizado";
  Descriptor pidfd;
  len = sizeof pidfd.fd;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &pidfd.fd, &len) != 0) {
    // Older kernels: a descriptor opened now, checked below to be the same process.
    pidfd.fd = static_cast<int>(::syscall(SYS_pidfd_open, cred.pid, 0));
  }
  if (pidfd.fd < 0) return "processo do par não encontrado";
  auto pid = pidOf(pidfd.fd);
  if (!pid || (*pid != cred.pid)) return "processo do par não encontrado";
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/" + std::to_string(*pid) + "/exe", ec);
  // Read before checking that the process still runs: its id then cannot belong to another.
  if (ec || ended(pidfd.fd)) return "programa do par ilegível";
  auto wanted = fs::weakly_canonical(settings.hostExecutable, ec);
  if (ec || exe != wanted) return "programa " + exe.string() + " não autorizado";
  return std::nullopt;
}

struct AwakeListener::Impl {
  asio::io_context& ctx;
  corvane::LidAwakeService& service;
  fs::path root;
  Log log;
  std::optional<stream_protocol::acceptor> acceptor;

  asio::awaitable<void> serve(stream_protocol::socket socket) {
    auto settings = readAwakeSettings(Wire::settingsPath(root));
    auto refusal = settings ? peerRefusal(socket.native_handle(), *settings)
                            : std::optional<std::string>("ajustes do ajudante ausentes ou inseguros");
    if (refusal) {
      log("conexão recusada · " + *refusal);
      co_return;
    }
    asio::streambuf buffer(Wire::maxLine + 1);
    boost::system::error_code ec;
    for (;;) {
      auto token = asio::redirect_error(asio::use_awaitable, ec);
      std::size_t n = co_await asio::async_read_until(socket, buffer, '\n', token);
      if (ec) break;
      std::string line(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + n);
      buffer.consume(n);
      auto call = Wire::readCall(line);
      if (!call) {
        log("chamada ilegível · conexão fechada");
        break;
      }
      std::string reply;
      if (*call == AwakeCall::hold) {
        reply = Wire::holdReplyLine(service.hold());
      } else {
        service.release("o host soltou");
        reply = Wire::releaseReplyLine();
      }
      co_await asio::async_write(socket, asio::buffer(reply), token);
      if (ec) break;
    }
    service.hostGone();
  }

  asio::awaitable<void> accept() {
    for (;;) {
      boost::system::error_code ec;
      auto token = asio::redirect_error(asio::use_awaitable, ec);
      stream_protocol::socket socket = co_await acceptor->async_accept(token);
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) continue;
      auto served = serve(std::move(socket));
      asio::co_spawn(ctx, std::move(served), asio::detached);
    }
  }
};

AwakeListener::AwakeListener(asio::io_context& ctx, corvane::LidAwakeService& service, fs::path root, Log log)
    : impl_(new Impl{ctx, service, std::move(root), std::move(log), std::nullopt}) {}

AwakeListener::~AwakeListener() = default;

bool AwakeListener::listen() {
  auto path = Wire::socketPath(impl_->root);
  // Bound and listening under a name of its own first, then moved into place:
  // a client that finds the socket's name is never refused for coming between
  // the bind and the listen.
  auto staging = path;
  staging += ".new";
  std::error_code fsError;
  fs::create_directories(path.parent_path(), fsError);
  fs::remove(staging, fsError);
  boost::system::error_code ec;
  stream_protocol::acceptor acceptor(impl_->ctx);
  acceptor.open(stream_protocol(), ec);
  // Created with no rights for others, so no one connects before the mode is set.
  mode_t old = ::umask(0117);
  if (!ec) acceptor.bind(stream_protocol::endpoint(staging.string()), ec);
  ::umask(old);
  if (!ec && ::chmod(staging.c_str(), 0660) != 0) ec.assign(errno, boost::system::system_category());
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec && ::rename(staging.c_str(), path.c_str()) != 0) ec.assign(errno, boost::system::system_category());
  if (ec) fs::remove(staging, fsError);
  if (ec) {
    impl_->log("soquete " + path.string() + " não aberto: " + ec.message());
    return false;
  }
  impl_->acceptor.emplace(std::move(acceptor));
  auto accepting = impl_->accept();
  asio::co_spawn(impl_->ctx, std::move(accepting), asio::detached);
  return true;
}

}  // namespace vorn
