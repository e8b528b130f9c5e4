#pragma once
// What the input pieces say, recorded for tests: log lines and the messages
// each viewer was sent, as the objects they are written as.
#include <boost/json/object.hpp>

#include <mutex>
#include <string>
#include <vector>

#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Server/ViewerLink.h"

namespace corvane::test {

class InputRecorder {
 public:
  struct Sent {
    ViewerId to = 0;
    boost::json::object json;
  };

  std::function<void(const std::string&)> logger() {
    return [this](const std::string& line) {
      std::lock_guard l(m_);
      logs_.push_back(line);
    };
  }
  std::function<void(ViewerId, const ServerMessage&)> sender() {
    return [this](ViewerId to, const ServerMessage& message) {
      std::lock_guard l(m_);
      sent_.push_back({to, message.json()});
    };
  }

  std::vector<std::string> logs() const {
    std::lock_guard l(m_);
    return logs_;
  }
  std::vector<Sent> sent() const {
    std::lock_guard l(m_);
    return sent_;
  }
  std::vector<std::string> types(ViewerId to) const {
    std::vector<std::string> out;
    for (const auto& s : sent())
      if (s.to == to) out.emplace_back(s.json.at("type").as_string());
    return out;
  }
  // The messages of one type a viewer got.
  std::vector<boost::json::object> of(ViewerId to, std::string_view type) const {
    std::vector<boost::json::object> out;
    for (const auto& s : sent())
      if (s.to == to && s.json.at("type").as_string() == type) out.push_back(s.json);
    return out;
  }
  bool logged(std::string_view line) const {
    for (const auto& l : logs())
      if (l == line) return true;
    return false;
  }
  bool loggedContaining(std::string_view part) const {
    for (const auto& l : logs())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> logs_;
  std::vector<Sent> sent_;
};

}  // namespace corvane::test
