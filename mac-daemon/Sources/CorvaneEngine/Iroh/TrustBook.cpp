#include "CorvaneEngine/Iroh/TrustBook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Services/LogLine.h"

namespace corvane {
namespace fs = std::filesystem;
namespace {

enum class ReadOutcome { ok, missing, failed };

// Reads the whole file; tells a missing file apart from any other failure.
ReadOutcome readWhole(const fs::path& path, std::string& out, std::string& error) {
  // Only a regular file, opened without waiting: a FIFO in the book's place is an unreadable book.
  int fd = Files::openRegular(path);
  if (fd < 0) {
    if (errno == ENOENT) return ReadOutcome::missing;
    error = errno == EINVAL ? "não é um arquivo comum" : std::strerror(errno);
    return ReadOutcome::failed;
  }
  out.clear();
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      return ReadOutcome::failed;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > TrustBook::readLimit) {
      error = "arquivo grande demais";
      ::close(fd);
      return ReadOutcome::failed;
    }
  }
  ::close(fd);
  return ReadOutcome::ok;
}

}  // namespace

TrustBook::TrustBook(std::optional<fs::path> file, Log log) : file_(std::move(file)), log_(std::move(log)) {
  std::vector<std::string> lines;
  state_.with([&](State& s) { load(s, lines); });
  emit(lines);
}

fs::path TrustBook::defaultFile() { return Paths::applicationSupport() / std::string(TrustedDevices::fileName); }

void TrustBook::load(State& state, std::vector<std::string>& lines) const {
  state.book = TrustedDevices{};
  state.unread = false;
  if (!file_) return;
  std::string bytes, error;
  switch (readWhole(*file_, bytes, error)) {
    case ReadOutcome::missing:
      return;
    case ReadOutcome::failed:
      // An empty book here would drop the block lists silently, and the next
      // change would overwrite them on disk: refuse and keep the file as it is.
      state.unread = true;
      if (state.readError != error) {
        lines.push_back("iroh: não li os aparelhos confiáveis · " + error + " · recuso o túnel até conseguir ler");
      }
      state.readError = error;
      return;
    case ReadOutcome::ok:
      break;
  }
  state.readError.reset();
  ::chmod(file_->c_str(), 0600);
  std::string why;
  if (auto book = TrustedDevices::fromBytes(bytes, why)) {
    state.book = std::move(*book);
    return;
  }
  fs::path aside = *file_;
  aside += ".unreadable";
  std::error_code ec;
  fs::remove(aside, ec);
  fs::rename(*file_, aside, ec);
  lines.push_back("iroh: aparelhos confiáveis ilegíveis · guardei em " + aside.filename().string() +
                  " e comecei uma lista nova · " + why);
}

void TrustBook::retryIfUnread(State& state, std::vector<std::string>& lines) const {
  if (state.unread) load(state, lines);
}

std::optional<std::string> TrustBook::save(const TrustedDevices& book) const {
  if (!file_) return std::nullopt;
  std::error_code ec;
  fs::create_directories(file_->parent_path(), ec);
  if (ec) return ec.message();
  // Never more than the reader takes back: the file stays as it was.
  const auto bytes = book.serialized();
  if (bytes.size() > readLimit)
    return "o livro teria " + std::to_string(bytes.size()) + " bytes, mais do que a leitura aceita";
  if (auto error = Files::writeAtomically(*file_, bytes, Files::Access::ownerOnly)) return error;
  if (::chmod(file_->c_str(), 0600) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

void TrustBook::emit(const std::vector<std::string>& lines) const {
  if (!log_) return;
  for (const auto& l : lines) log_(l);
}

TrustedDevices TrustBook::current() const {
  std::vector<std::string> lines;
  auto book = state_.with([&](State& s) {
    retryIfUnread(s, lines);
    return s.book;
  });
  emit(lines);
  return book;
}

void TrustBook::record(std::string_view client, std::string_view deviceId, std::optional<std::string> name) {
  std::vector<std::string> lines;
  bool changed = state_.with([&](State& s) {
    retryIfUnread(s, lines);
    if (s.unread) {
      lines.push_back("iroh: não gravei os aparelhos confiáveis · o arquivo atual não pôde ser lido");
      return false;
    }
    auto next = s.book.recording(client, deviceId, name, HostClock::wallNow());
    if (next == s.book) return false;
    s.book = std::move(next);
    name = s.book.byClient.at(std::string(client)).name;  // as kept, cut to its bound
    if (auto error = save(s.book)) lines.push_back("iroh: não gravei os aparelhos confiáveis · " + *error);
    return true;
  });
  if (changed) lines.push_back("iroh: " + (name ? LogLine::field(*name) : std::string("aparelho")) + " passa a ser confiável");
  emit(lines);
}

bool TrustBook::enteringTunnel(std::string_view client) {
  std::vector<std::string> lines;
  bool first = state_.with([&](State& s) {
    retryIfUnread(s, lines);
    if (s.unread) return false;
    auto [next, isFirst] = s.book.enteringTunnel(client);
    if (!isFirst) return false;
    s.book = std::move(next);
    if (auto error = save(s.book)) lines.push_back("iroh: não gravei os aparelhos confiáveis · " + *error);
    return true;
  });
  emit(lines);
  return first;
}

bool TrustBook::knows(std::string_view client) const {
  std::vector<std::string> lines;
  bool known = state_.with([&](State& s) {
    retryIfUnread(s, lines);
    return !s.unread && s.book.knows(client);
  });
  emit(lines);
  return known;
}

bool TrustBook::isBlocked(std::string_view client) const {
  std::vector<std::string> lines;
  bool blocked = state_.with([&](State& s) {
    retryIfUnread(s, lines);
    return s.unread || s.book.blocks(client, std::nullopt);
  });
  emit(lines);
  return blocked;
}

bool TrustBook::allows(std::string_view peer, std::optional<std::string_view> helloClient,
                       std::optional<std::string_view> deviceId) const {
  std::vector<std::string> lines;
  bool ok = state_.with([&](State& s) {
    retryIfUnread(s, lines);
    return !s.unread && s.book.allows(peer, helloClient, deviceId);
  });
  emit(lines);
  return ok;
}

void TrustBook::forget(std::string_view deviceId) {
  change([&](const TrustedDevices& book) { return book.forgetting(deviceId); });
}

void TrustBook::drop(std::string_view deviceId) {
  change([&](const TrustedDevices& book) { return book.dropping(deviceId); });
}

void TrustBook::change(const std::function<TrustedDevices(const TrustedDevices&)>& operation) {
  std::vector<std::string> lines;
  state_.with([&](State& s) {
    retryIfUnread(s, lines);
    if (s.unread) {
      lines.push_back("iroh: não gravei os aparelhos confiáveis · o arquivo atual não pôde ser lido");
      return;
    }
    auto next = operation(s.book);
    if (next == s.book) return;
    s.book = std::move(next);
    if (auto error = save(s.book)) lines.push_back("iroh: não gravei os aparelhos confiáveis · " + *error);
  });
  emit(lines);
}

bool TrustBook::isUnread() const {
  return state_.read([](const State& s) { return s.unread; });
}

}  // namespace corvane
