#pragma once
// The copy button of text and code cards, without a screen: a tap puts the
// whole text on the pasteboard as plain text and the button says "Copied"
// until 1.5 s after the first of a run of taps (a later tap never lengthens
// it). The reset runs on the main strand through the host clock and holds
// the model weakly. Main strand only.
#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Observed.h"

namespace platform {
class Pasteboard;
}

namespace tethra {

namespace AgentClipboard {
inline constexpr corvane::HostClock::duration copiedFor = std::chrono::milliseconds(1500);
// Replaces what the pasteboard holds with `text` as plain text.
void put(platform::Pasteboard& pasteboard, const std::string& text);
}  // namespace AgentClipboard

class AgentCopyButtonModel : public std::enable_shared_from_this<AgentCopyButtonModel> {
 public:
  static std::shared_ptr<AgentCopyButtonModel> make(std::string text, std::shared_ptr<platform::Pasteboard> pasteboard,
                                                    boost::asio::any_io_executor main);
  const std::shared_ptr<corvane::ObservationRegistrar>& registrar() const { return registrar_; }
  bool copied() const { return copied_.get(); }
  std::string_view title() const { return copied() ? "Copied" : "Copy"; }
  std::string_view systemImage() const { return copied() ? "checkmark" : "doc.on.doc"; }
  void tap();

  AgentCopyButtonModel(std::string text, std::shared_ptr<platform::Pasteboard> pasteboard,
                       boost::asio::any_io_executor main);

 private:
  std::string text_;
  std::shared_ptr<platform::Pasteboard> pasteboard_;
  boost::asio::any_io_executor main_;
  std::shared_ptr<corvane::ObservationRegistrar> registrar_ = corvane::ObservationRegistrar::make();
  corvane::Observed<bool> copied_{registrar_, "copied", false};
};

}  // namespace tethra
