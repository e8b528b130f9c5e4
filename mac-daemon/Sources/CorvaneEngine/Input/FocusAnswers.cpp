#include "CorvaneEngine/Input/FocusAnswers.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/Access/EditableFocus.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Format.h"

namespace corvane {

std::shared_ptr<FocusAnswers> FocusAnswers::make(boost::asio::io_context& ctx, SerialQueue& focusQueue,
                                                 Services services) {
  return std::shared_ptr<FocusAnswers>(new FocusAnswers(ctx, focusQueue, std::move(services)));
}

FocusAnswers::FocusAnswers(boost::asio::io_context& ctx, SerialQueue& focusQueue, Services services)
    : ctx_(ctx), focusQueue_(focusQueue), services_(std::move(services)) {}

void FocusAnswers::log(const std::string& line) const {
  if (services_.log) services_.log(line);
}

void FocusAnswers::send(ViewerId viewer, const ServerMessage& message) const {
  if (services_.send) services_.send(viewer, message);
}

void FocusAnswers::answerFocus(const std::string& id, ViewerId viewer) {
  std::weak_ptr<FocusAnswers> weak = weak_from_this();
  boost::asio::co_spawn(
      ctx_,
      [weak, id, viewer]() -> boost::asio::awaitable<void> {
        if (auto self = weak.lock()) co_await self->answering(id, viewer);
      },
      boost::asio::detached);
}

boost::asio::awaitable<void> FocusAnswers::answering(std::string id, ViewerId viewer) {
  std::weak_ptr<FocusAnswers> weak = weak_from_this();
  const auto wait = services_.waitForAgentClicks;
  const bool landed = wait ? co_await wait(viewer) : true;
  auto self = weak.lock();
  if (!self) co_return;
  if (!landed) {
    log("foco · sem leitura · o clique dela ainda não pousou");
    send(viewer, sm::Ax{id, AXResult::failure(std::string(clickPending))});
    co_return;
  }
  const auto tab = services_.keyboardTab ? services_.keyboardTab(viewer) : std::nullopt;
  if (!tab || !tab->pid) {
    log("foco · sem leitura · as teclas dela não têm janela");
    send(viewer, sm::Ax{id, AXResult::failure(std::string(noWindow))});
    co_return;
  }
  focusQueue_.post([weak, id, viewer, tab = *tab] {
    auto self = weak.lock();
    if (!self) return;
    const auto reading = self->services_.focusReader ? self->services_.focusReader(tab.pid) : std::nullopt;
    if (!reading) {
      self->log("foco · aba " + std::to_string(tab.id) + " · sem leitura · nenhum elemento em foco");
      self->send(viewer, sm::Ax{id, AXResult::failure("no focused element in '" + tab.app.value_or("Zuro") + "'")});
      return;
    }
    const std::optional<std::string_view> role =
        reading->role.empty() ? std::nullopt : std::optional<std::string_view>(reading->role);
    const std::optional<std::string_view> subrole =
        reading->subrole ? std::optional<std::string_view>(*reading->subrole) : std::nullopt;
    const bool editing = EditableFocus::isEditingText(role, subrole, reading->frame, tab.displayBounds);
    self->log(focusLine(tab.id, *reading, editing));
    AXFocusInfo info;
    info.tab = tab.id;
    info.role = reading->role;
    info.editable = reading->editable;
    info.editingText = editing;
    self->send(viewer, sm::Ax{id, AXResult{info}});
  });
}

std::string FocusAnswers::focusLine(int64_t tab, const FocusProbe::Reading& reading, bool editingText) {
  std::string roles;
  if (!reading.role.empty()) roles = reading.role;
  if (reading.subrole && !reading.subrole->empty()) roles += (roles.empty() ? "" : "/") + *reading.subrole;
  if (roles.empty()) roles = "sem papel";
  std::string size = "sem tamanho";
  if (reading.frame)
    size = std::to_string(static_cast<int64_t>(Format::roundHalfAway(reading.frame->width))) + "×" +
           std::to_string(static_cast<int64_t>(Format::roundHalfAway(reading.frame->height)));
  return "foco · aba " + std::to_string(tab) + " · " + roles + " · " + size + " · " +
         (reading.editable ? "editável" : "não editável") + " · " + (editingText ? "em edição" : "fora de texto");
}

bool FocusAnswers::readsTheFrontApp(const AXRequest& request, const FrontmostApp& front) {
  if (!request.isMenu()) return true;
  const auto app = request.app();
  if (!app) return request.is<AXRequest::Menus>();
  return front.bundleId && *front.bundleId == *app;
}

}  // namespace corvane
