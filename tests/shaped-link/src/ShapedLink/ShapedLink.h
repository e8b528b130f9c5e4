#pragma once
// A link between the device and the host whose rate, delay, loss and
// bottleneck buffer we set. Two forms:
// - namespaces and TUN: the device lives in a network namespace of its own,
//   joined to the host's by two TUN devices and our delay line; tbf on the
//   host-side device shapes the host's sending;
// - loopback relay, where namespaces or TUN are refused: a TCP relay with the
//   same delay line and a token bucket with a bounded buffer (a byte stream
//   cannot lose, so loss is left out).
// Everything the link made is removed when it is destroyed.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ShapedLink/LinkProfile.h"

namespace shaped {

class ShapedLink {
 public:
  virtual ~ShapedLink() = default;

  // Which form runs, for the output.
  virtual std::string form() const = 0;
  // A TCP connection from the device's side to `port` of the host (which
  // listens on every interface); -1 on failure.
  virtual int connect(uint16_t port) = 0;
  // The host-to-device rate from now on.
  virtual bool setRate(int64_t bitsPerSecond) = 0;
  // Whether packets can be lost on this form.
  virtual bool losesPackets() const = 0;
  // Packets (or chunks) the delay line dropped so far.
  virtual int64_t dropped() const = 0;

  const LinkProfile& profile() const { return profile_; }

  // The namespaces form where the machine allows it, else the relay. `only`
  // ("netns" or "relay") asks for one form; `why` says why the first failed.
  static std::unique_ptr<ShapedLink> open(const LinkProfile& profile, std::string& why, std::string_view only = "");

 protected:
  explicit ShapedLink(LinkProfile p) : profile_(std::move(p)) {}
  LinkProfile profile_;
};

// Runs a program (no shell) and waits; its exit code, -1 when it did not run.
// `output` gets what it wrote to stdout and stderr.
int runTool(const std::vector<std::string>& args, std::string* output = nullptr);

}  // namespace shaped
