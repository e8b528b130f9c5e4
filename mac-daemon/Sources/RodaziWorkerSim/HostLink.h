#pragma once
// The stand-in worker's own connection to the host of its user, as the
// assistant's connection (hello role "agent"): the port and token of the host's
// config.json, TLS pinned to the host's own certificate, on loopback. It carries
// her questions to the owner's devices and brings their answers back. All of its
// network work runs on a thread of its own; what arrives waits in a queue whose
// descriptor the worker's loop polls.
#include <boost/json/object.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace rodazi_sim {

class HostLink {
 public:
  // Connects and says hello; none, with `why`, when the host cannot be reached or refuses.
  static std::unique_ptr<HostLink> open(const std::filesystem::path& hostFolder, std::string& why);
  ~HostLink();
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  void send(const boost::json::object& message);
  // Readable while a message waits or the link has ended.
  int descriptor() const;
  // The next message the host sent, taken from the queue; none when nothing waits.
  std::optional<boost::json::object> next();
  bool ended() const;

  struct State;

 private:
  explicit HostLink(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace rodazi_sim
