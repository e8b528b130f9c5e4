#pragma once
// Brings one card's file from the Mac on the owner's request and tells its
// card how far it got: idle, loading, ready with the local copy's path, or
// failed with a sentence for the owner. One fetch per card view; the client's
// shelf cache is what separate fetches of one card share. Main strand only:
// the check of the phase and the change to loading happen in one stretch, so
// two overlapping loads never start two downloads.
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "CorvaneCore/Observed.h"
#include "TethraKit/Assistant/AgentCard.h"
#include "TethraKit/Assistant/AgentRecords.h"

namespace tethra {

class MirrorClient;

class AgentFileFetch : public std::enable_shared_from_this<AgentFileFetch> {
 public:
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Loading {
    friend bool operator==(const Loading&, const Loading&) = default;
  };
  struct Ready {
    std::string path;
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  struct Failed {
    std::string text;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  using Phase = std::variant<Idle, Loading, Ready, Failed>;
  // The client's fetch of a card's local copy (MirrorClient::localFile).
  using LocalFile =
      std::function<boost::asio::awaitable<std::variant<std::string, AgentFileError>>(AgentCard card)>;

  // Made shared: a running load keeps its fetch alive until it ends.
  static std::shared_ptr<AgentFileFetch> make() { return std::make_shared<AgentFileFetch>(); }
  const std::shared_ptr<corvane::ObservationRegistrar>& registrar() const { return registrar_; }
  const Phase& phase() const { return phase_.get(); }
  bool isLoading() const { return std::holds_alternative<Loading>(phase()); }
  // The failure's text while failed, else nothing.
  std::optional<std::string> failureText() const;
  std::optional<std::string> readyPath() const;

  // The local copy's path: at once when ready; nothing at once while another
  // load runs; otherwise fetched (nothing when that fails, its text kept).
  boost::asio::awaitable<std::optional<std::string>> load(AgentCard card, std::shared_ptr<MirrorClient> client);
  boost::asio::awaitable<std::optional<std::string>> load(AgentCard card, const LocalFile& localFile);

 private:
  std::shared_ptr<corvane::ObservationRegistrar> registrar_ = corvane::ObservationRegistrar::make();
  corvane::Observed<Phase> phase_{registrar_, "phase", Idle{}};
};

// A fetched file a card raises a sheet for; its identity is the path.
struct AgentSheetURL {
  std::string path;
  const std::string& id() const { return path; }
  friend bool operator==(const AgentSheetURL&, const AgentSheetURL&) = default;
};

// The sheet of one fetched file: titled with the file's name (spaces kept,
// nothing percent-encoded), a link of the same title that opens the file with
// its default application, "Done", and the share control.
struct AgentQuickLookSheet {
  std::string path;
  static constexpr std::string_view done = "Done";
  std::string title() const;
  std::string linkTitle() const { return title(); }
};

}  // namespace tethra
