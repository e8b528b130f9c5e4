#include "TethraKit/Cards/AgentFileFetch.h"

#include <exception>
#include <filesystem>

#include "TethraKit/Client/MirrorClient.h"

namespace tethra {

std::optional<std::string> AgentFileFetch::failureText() const {
  if (const auto* f = std::get_if<Failed>(&phase())) return f->text;
  return std::nullopt;
}

std::optional<std::string> AgentFileFetch::readyPath() const {
  if (const auto* r = std::get_if<Ready>(&phase())) return r->path;
  return std::nullopt;
}

boost::asio::awaitable<std::optional<std::string>> AgentFileFetch::load(AgentCard card,
                                                                      std::shared_ptr<MirrorClient> client) {
  LocalFile localFile = [client](AgentCard c) { return client->localFile(std::move(c)); };
  co_return co_await load(std::move(card), localFile);
}

boost::asio::awaitable<std::optional<std::string>> AgentFileFetch::load(AgentCard card, const LocalFile& localFile) {
  auto self = weak_from_this().lock();
  if (auto ready = readyPath()) co_return ready;
  if (isLoading()) co_return std::nullopt;
  phase_ = Loading{};
  std::variant<std::string, AgentFileError> outcome;
  try {
    outcome = co_await localFile(std::move(card));
  } catch (const std::exception& e) {
    // A fetch that throws must not stay loading: the spinner would never stop and
    // every later tap would be refused as a second load.
    phase_ = Failed{e.what()};
    co_return std::nullopt;
  }
  if (auto* error = std::get_if<AgentFileError>(&outcome)) {
    phase_ = Failed{error->text()};
    co_return std::nullopt;
  }
  auto path = std::get<std::string>(std::move(outcome));
  phase_ = Ready{path};
  co_return path;
}

std::string AgentQuickLookSheet::title() const { return std::filesystem::path(path).filename().string(); }

}  // namespace tethra
