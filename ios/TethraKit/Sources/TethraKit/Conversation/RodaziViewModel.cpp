#include "TethraKit/Conversation/RodaziViewModel.h"

#include <unicode/locid.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <utility>

#include "TethraKit/Assistant/LocaleText.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Conversation/ChatWarmup.h"
#include "TethraKit/Panel/PanelPorts.h"
#include "TethraKit/Panel/RodaziBar.h"
#include "TethraKit/Video/FrameHitches.h"
#include "TethraKit/Voice/OwnerVoice.h"

namespace tethra {

namespace asio = boost::asio;

std::shared_ptr<RodaziViewModel> RodaziViewModel::make(Setup setup) {
  auto model = std::shared_ptr<RodaziViewModel>(new RodaziViewModel(std::move(setup)));
  model->follow();
  return model;
}

RodaziViewModel::RodaziViewModel(Setup setup) : setup_(std::move(setup)) {
  main_ = setup_.client->mainContext().get_executor();
  if (!setup_.biometry) setup_.biometry = [] { return Biometry::available(); };
  if (!setup_.confirm) setup_.confirm = [](std::string reason) { return Biometry::confirm(std::move(reason)); };
  if (!setup_.warmUp)
    setup_.warmUp = [main = main_](const std::vector<AgentLine>& lines) { ChatWarmup::prepare(lines, main); };
  if (!setup_.hitches) setup_.hitches = &FrameHitches::shared();
  if (!setup_.ownerVoice) setup_.ownerVoice = setup_.client->ownerVoice();
  if (setup_.locale.empty()) setup_.locale = icu::Locale::getDefault().getName();
  const auto& transcript = setup_.client->agentTranscript();
  lineCount_ = transcript.lines.size();
  busy_ = transcript.isBusy;
  // The turn there is now is the one the first showing pins, not a new one.
  scroller_ = TranscriptScroller::make(main_);
  scroller_->turn(TranscriptRows::turnIdOf(transcript.lines));
  open_ = setup_.isOpen;
  scroller_->setOpen(open_);
  rebuild();
}

RodaziViewModel::~RodaziViewModel() = default;

void RodaziViewModel::follow() {
  auto on = [this](const std::shared_ptr<ObservationRegistrar>& registrar, std::string property,
                   void (RodaziViewModel::*react)()) {
    watches_.push_back(registrar->observe(
        std::move(property), [weak = weak_from_this(), react](std::string_view, ObservationRegistrar::Phase phase) {
          if (phase != ObservationRegistrar::Phase::didSet) return;
          if (auto self = weak.lock()) ((*self).*react)();
        }));
  };
  const auto& client = setup_.client->registrar();
  on(client, "agentTranscript", &RodaziViewModel::transcriptChanged);
  on(client, "streamed", &RodaziViewModel::streamedChanged);
  for (const char* p : {"isConnected", "hostName"}) on(client, p, &RodaziViewModel::changed);
  on(client, "rodaziWindowIds", &RodaziViewModel::clearHerScreen);
  if (setup_.live) {
    on(setup_.live->registrar(), "phase", &RodaziViewModel::rebuildAndChange);
    on(setup_.live->registrar(), "mode", &RodaziViewModel::changed);
  }
  on(setup_.ownerVoice->registrar(), "voiceprint", &RodaziViewModel::changed);
}

void RodaziViewModel::changed() {
  if (onChange) onChange();
}

void RodaziViewModel::rebuildAndChange() {
  rebuild();
  changed();
}

void RodaziViewModel::rebuild() {
  TranscriptRows::Voice voice;
  if (setup_.live) {
    voice.thinking = setup_.live->phase() == RodaziLive::Phase::thinking;
    voice.speaking = setup_.live->phase() == RodaziLive::Phase::speaking;
  }
  const auto& streamed = setup_.client->streamed();
  rows_ =
      TranscriptRows::make(setup_.client->agentTranscript(), streamed.ids, voice, open_, corvane::HostClock::wallNow());
  streamedIds_ = streamed.ids;
  streamedSizes_.clear();
  for (const auto& [id, text] : streamed.texts) streamedSizes_[id] = text.size();
  rowOfLine_.clear();
  auto index = [this](const std::vector<TranscriptRows::Row>& rows) {
    for (const auto& row : rows)
      if (const auto* line = std::get_if<AgentLine>(&row.item.content)) rowOfLine_[line->id] = &row;
  };
  index(rows_.history);
  index(rows_.turn);
}

void RodaziViewModel::transcriptChanged() {
  const auto& transcript = setup_.client->agentTranscript();
  if (transcript.lines.size() != lineCount_) {
    lineCount_ = transcript.lines.size();
    setup_.warmUp(transcript.lines);
  }
  if (transcript.isBusy != busy_) {
    busy_ = transcript.isBusy;
    setup_.hitches->setActivity(busy_ ? FrameHitches::Activity::streaming : FrameHitches::Activity::idle);
  }
  scroller_->turn(TranscriptRows::turnIdOf(transcript.lines));
  rebuildAndChange();
}

void RodaziViewModel::streamedChanged() {
  const auto& streamed = setup_.client->streamed();
  if (streamed.ids != streamedIds_) return rebuildAndChange();
  // Only texts grew: each grown line's row redraws on its own, nothing else is worked out again.
  for (const auto& [id, text] : streamed.texts) {
    auto& size = streamedSizes_[id];
    if (size == text.size()) continue;
    size = text.size();
    if (onStreamed) onStreamed(id);
  }
}

const TranscriptRows::Row* RodaziViewModel::rowOfLine(int64_t lineId) const {
  const auto it = rowOfLine_.find(lineId);
  return it == rowOfLine_.end() ? nullptr : it->second;
}

// ---- the top bar

RodaziViewModel::Button RodaziViewModel::leadingButton() const {
  const bool inCall =
      setup_.live && setup_.live->phase() != RodaziLive::Phase::idle && setup_.live->mode() == RodaziLive::Mode::free;
  if (setup_.minimize && inCall) return {"chevron.down", "Minimize, the call goes on", false};
  return {"xmark", "Close", false};
}

bool RodaziViewModel::freeModeOn(WallTime now) const {
  const auto& until = setup_.client->agentTranscript().freeUntil;
  return until && *until > now;
}

std::string RodaziViewModel::statusLine(WallTime now) const {
  const auto& client = *setup_.client;
  if (!client.isConnected()) return std::string(notConnected);
  const auto& transcript = client.agentTranscript();
  if (freeModeOn(now)) return std::string(freeUntilPrefix) + LocaleText::shortTime(*transcript.freeUntil);
  if (transcript.isBusy) return RodaziBar::status(transcript);
  // A Mac that gave no name (the client keeps it empty) reads as one without.
  const auto& name = client.hostName();
  return name && !name->empty() ? *name : std::string(ready);
}

std::string RodaziViewModel::voiceLine() const {
  return Voiceprint::macLine(setup_.ownerVoice->voiceprint(), setup_.locale);
}

RodaziViewModel::Button RodaziViewModel::freeModeButton(WallTime now) const {
  if (freeModeOn(now)) return {"bolt.fill", "Turn free mode off", true};
  return {"bolt", "Free mode for 30 minutes", false};
}

// ---- rows

RodaziLineView RodaziViewModel::lineView(const TranscriptRows::Row& row) const {
  const auto& line = std::get<AgentLine>(row.item.content);
  RodaziLineView view;
  view.line = line;
  view.settled = row.settled;
  view.ledger = ledger_;
  view.streamed = row.streamed ? &setup_.client->streamed() : nullptr;
  view.thoughtOpen = false;
  view.questionOpen = row.questionOpen;
  view.onOption = AgentQuestionCard::answering(setup_.client, line);
  // The tap opens the sheet, a change of the view's own state.
  std::weak_ptr<RodaziViewModel> weak = std::const_pointer_cast<RodaziViewModel>(shared_from_this());
  view.onImageTap = [weak, line] {
    if (auto self = weak.lock()) self->tapPicture(line);
  };
  view.client = setup_.client;
  view.isLiveCard = row.liveCard;
  return view;
}

ActivityRow RodaziViewModel::activityRow(const TranscriptRows::Row& row) const {
  return ActivityRow(std::get<ActivityGroup>(row.item.content), row.live);
}

std::optional<ThinkingRow> RodaziViewModel::thinkingRow() const {
  if (!rows_.thinkingRow) return std::nullopt;
  return ThinkingRow{RodaziBar::status(setup_.client->agentTranscript())};
}

// ---- alerts

std::optional<RodaziViewModel::Alert> RodaziViewModel::freeModeAlert() const {
  if (!freeModeFailed_) return std::nullopt;
  const auto biometry = setup_.biometry();
  const std::string name(biometry ? biometry->name() : noBiometryName);
  return Alert{"Free mode could not be confirmed",
               "Confirm with " + name + " to let Rodazi act without a question per action.",
               {"OK"},
               false};
}

std::optional<RodaziViewModel::Alert> RodaziViewModel::resetAlert() const {
  if (!confirmingReset_) return std::nullopt;
  return Alert{"Start a new conversation?",
               "Rodazi forgets this conversation. A running task is stopped.",
               {"New conversation", "Cancel"},
               true};
}

// ---- her windows

std::optional<int64_t> RodaziViewModel::herWindow() const {
  const auto& ids = setup_.client->rodaziWindowIds();
  if (chosenWindow_ && ids.count(*chosenWindow_)) return chosenWindow_;
  if (ids.empty()) return std::nullopt;
  return *ids.rbegin();
}

void RodaziViewModel::clearHerScreen() {
  if ((galleryShown_ || herScreenExpanded_) && (!open_ || !herWindow())) {
    galleryShown_ = false;
    herScreenExpanded_ = false;
  }
  changed();
}

void RodaziViewModel::pickWindow(int64_t windowId) {
  chosenWindow_ = windowId;
  galleryShown_ = false;
  changed();
}

void RodaziViewModel::setGalleryShown(bool shown) {
  galleryShown_ = shown && open_ && herWindow();
  changed();
}

void RodaziViewModel::setHerScreenExpanded(bool expanded) {
  herScreenExpanded_ = expanded && open_ && herWindow();
  changed();
}

// ---- what the owner does

void RodaziViewModel::setOpen(bool open) {
  if (open == open_) return;
  open_ = open;
  setup_.hitches->setWatching(open);
  scroller_->setOpen(open);
  if (open) {
    // Lines already there show at once; only later ones appear. Every row re-enters.
    ledger_ = std::make_shared<RevealLedger>();
    ++entrance_;
    scroller_->scrollToEnd(false);
  }
  rebuild();
  clearHerScreen();
}

void RodaziViewModel::appear() {
  if (appeared_) return;
  appeared_ = true;
  setup_.warmUp(setup_.client->agentTranscript().lines);
  scroller_->scrollToEnd(false);
}

void RodaziViewModel::tapLeading() {
  if (setup_.minimize && leadingButton().symbol == "chevron.down") return setup_.minimize();
  if (setup_.dismiss) setup_.dismiss();
}

void RodaziViewModel::tapFreeMode(WallTime now) {
  // Off goes out at once; on waits for the owner on a task of its own.
  if (freeModeOn(now)) return setup_.client->setAgentFreeMode(false, freeMinutes);
  asio::co_spawn(main_, switching(weak_from_this(), now), asio::detached);
}

asio::awaitable<RodaziViewModel::FreeModeOutcome> RodaziViewModel::switchFreeMode(WallTime now) {
  return switching(weak_from_this(), now);
}

asio::awaitable<RodaziViewModel::FreeModeOutcome> RodaziViewModel::switching(std::weak_ptr<RodaziViewModel> weak,
                                                                             WallTime now) {
  // The switch follows only what the Mac reports: nothing here changes until it does.
  auto self = weak.lock();
  if (!self) co_return FreeModeOutcome::refused;
  if (self->freeModeOn(now)) {
    self->setup_.client->setAgentFreeMode(false, freeMinutes);
    co_return FreeModeOutcome::off;
  }
  ++self->confirmationsAsked_;
  auto confirm = self->setup_.confirm;
  // The view is not kept alive while the owner answers; one gone by then sends nothing.
  self.reset();
  const bool approved = co_await confirm(std::string(freeModeReason));
  self = weak.lock();
  if (!self) co_return FreeModeOutcome::refused;
  if (approved) {
    self->setup_.client->setAgentFreeMode(true, freeMinutes);
    co_return FreeModeOutcome::on;
  }
  self->freeModeFailed_ = true;
  self->changed();
  co_return FreeModeOutcome::refused;
}

void RodaziViewModel::closeFreeModeAlert() {
  freeModeFailed_ = false;
  changed();
}

void RodaziViewModel::tapNewConversation() {
  confirmingReset_ = true;
  changed();
}

void RodaziViewModel::confirmReset() {
  confirmingReset_ = false;
  setup_.client->resetAgent();
  changed();
}

void RodaziViewModel::cancelReset() {
  confirmingReset_ = false;
  changed();
}

void RodaziViewModel::tapHandBack() { setup_.client->resumeAgent(); }

void RodaziViewModel::answer(const AgentLine& line, const std::string& option) {
  setup_.client->answerAgent(line.questionId.value_or(""), option);
}

void RodaziViewModel::tapPicture(const AgentLine& line) {
  viewing_ = line;
  changed();
}

void RodaziViewModel::closePicture() {
  viewing_.reset();
  changed();
}

// ---- in words

std::string RodaziViewModel::topBarText(WallTime now) const {
  std::string out = std::string(title) + " \u00b7 " + statusLine(now) + "\n" + voiceLine();
  return out;
}

std::string RodaziViewModel::plainText(WallTime now, bool withHistory, MarkdownCache& markdown,
                                       AgentImageDecoder& pictures) const {
  std::string out = topBarText(now);
  auto block = [&out](const std::string& text) { out += "\n" + text; };
  if (rows_.empty) block("\u2726 " + std::string(emptyTitle) + "\n" + std::string(emptyBody));
  auto rowText = [&](const TranscriptRows::Row& row) {
    if (std::holds_alternative<ActivityGroup>(row.item.content)) return activityRow(row).plainText(now, markdown);
    return lineView(row).plainText(markdown, pictures);
  };
  if (withHistory)
    for (const auto& row : rows_.history) block(rowText(row));
  for (const auto& row : rows_.turn) block(rowText(row));
  if (auto thinking = thinkingRow()) block(thinking->plainText());
  if (rows_.handBack) block(std::string(handBackText) + "   [" + std::string(handBackButton) + "]");
  return out;
}

}  // namespace tethra
