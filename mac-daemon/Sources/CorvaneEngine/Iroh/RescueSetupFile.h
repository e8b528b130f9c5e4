#pragma once
// The rescue agent's setup file "rescue.json": the host keeps it current at
// every tunnel start and derives from its key the route it advertises for the
// rescue agent. The key stays the same once a good file exists, so the agent's
// endpoint id only changes when the file was missing or damaged; the file is
// rewritten only when its content changes. Nothing here logs: the file holds
// the rescue endpoint's secret key.
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "CorvaneCore/Pairing/Rescue.h"
#include "VornTunnel/Tunnel/IrohRelaySetting.h"
#include "platform/SecureRandom.h"

namespace corvane {

struct RescueSetupFile {
  struct Failure {
    enum class Kind { random, write, key };
    Kind kind = Kind::write;
    int32_t status = 0;  // random
    std::string text;    // write: the system's description, or "create"

    // "random(-1)", "write(Not a directory)" or "key", for the caller's log line.
    std::string description() const;
    friend bool operator==(const Failure&, const Failure&) = default;
  };
  using Result = std::variant<RescueRoute, Failure>;

  // Reads the file in `directory`, keeps its key when it holds one, writes the
  // setup of this relay setting when it differs, and gives the agent's route.
  static Result prepare(const std::filesystem::path& directory, const IrohRelaySetting& relay,
                        const platform::SecureRandom& random = platform::systemRandom);
};

}  // namespace corvane
