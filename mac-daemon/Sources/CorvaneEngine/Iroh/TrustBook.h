#pragma once
// The host's keeper of the tunnel's trusted-device book: loaded once from
// "iroh-trusted.json" (shared with the rescue agent), held in memory under a
// lock, written back whole after every change that alters it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Pairing/TrustedDevices.h"

namespace corvane {

class TrustBook {
 public:
  using Log = std::function<void(const std::string&)>;
  // The most the book reads back, and so the most it writes.
  static constexpr std::size_t readLimit = 16u << 20;

  // With no file the book lives in memory only.
  TrustBook(std::optional<std::filesystem::path> file, Log log);

  // "Vorn/iroh-trusted.json" under the application-support folder.
  static std::filesystem::path defaultFile();

  TrustedDevices current() const;
  void record(std::string_view client, std::string_view deviceId, std::optional<std::string> name);
  bool enteringTunnel(std::string_view client);
  bool knows(std::string_view client) const;
  bool isBlocked(std::string_view client) const;
  bool allows(std::string_view peer, std::optional<std::string_view> helloClient,
              std::optional<std::string_view> deviceId) const;
  void forget(std::string_view deviceId);
  // The device's entries go, nothing is blocked (its place went to a new device).
  void drop(std::string_view deviceId);

  // True while an existing file could not be read (not merely missing): the
  // book then refuses every tunnel peer and writes nothing, so that the block
  // lists on disk are neither ignored nor overwritten. Each call retries.
  bool isUnread() const;

 private:
  struct State {
    TrustedDevices book;
    bool unread = false;
    std::optional<std::string> readError;
  };
  enum class Load { loaded, missing, unreadable };
  // Loads into `state`; logs through `lines` (sent after the lock is released).
  void load(State& state, std::vector<std::string>& lines) const;
  void retryIfUnread(State& state, std::vector<std::string>& lines) const;
  std::optional<std::string> save(const TrustedDevices& book) const;
  // Applies one operation to the book and saves what changed.
  void change(const std::function<TrustedDevices(const TrustedDevices&)>& operation);
  void emit(const std::vector<std::string>& lines) const;

  std::optional<std::filesystem::path> file_;
  Log log_;
  mutable Box<State> state_;
};

}  // namespace corvane
